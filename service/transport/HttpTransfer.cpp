#include "service/transport/HttpTransfer.h"

#include "errors/Errors.h"
#include "platform/CurlLibrary.h"
#include "service/transport/CurlHandles.h"
#include "service/transport/TransferCallbacks.h"
#include "service/transport/TransferResult.h"
#include "service/transport/TransferSetup.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace
{
constexpr long longestPollMs = 100;

void initialiseCurlOnce()
{
    openCurlLibrary();
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

// Throws ClientError when a time limit has passed; else how long the poll may wait.
long checkLimits (TransferCallbacks& callbacks, const TransferLimits& limits, TransferClock::time_point started)
{
    const auto now = TransferClock::now();
    callbacks.takeArrivals();
    const auto untilLimit = callbacks.watch.check (now);

    if (limits.deadline.count() > 0 && now - started >= limits.deadline)
        throw ClientError (fmt::format ("Operation timed out: no complete answer within {} seconds", wholeSeconds (limits.deadline)));

    return (long) std::min<long long> (longestPollMs, untilLimit.count());
}

// The result curl ended the transfer with, once it has.
std::optional<CURLcode> finishedResult (CURLM* multi)
{
    std::optional<CURLcode> result;
    int queued = 0;

    while (auto* message = curl_multi_info_read (multi, &queued))
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;

    return result;
}

// Runs the transfer until curl ends it, a handler or a limit fails it (kept
// in callbacks.failure), or the task is cancelled.
CURLcode runTransfer (const AsyncControlBlock& control, CURLM* multi, TransferCallbacks& callbacks, const TransferLimits& limits,
                      const HttpTransfer::IdleHandler& onIdle)
{
    // The cancelling thread only wakes the poll below; this thread sees
    // the flag and ends the transfer itself.
    ScopedInterruption interruption (control, [multi] { curl_multi_wakeup (multi); });
    const auto started = TransferClock::now();

    while (! control.isCancelled())
    {
        int running = 0;
        curl_multi_perform (multi, &running);

        if (callbacks.failure != nullptr)
            break;

        try
        {
            if (onIdle)
                onIdle();
        }
        catch (...)
        {
            callbacks.failure = std::current_exception();
            break;
        }

        if (running == 0)
            return finishedResult (multi).value_or (CURLE_OK);

        auto waitMs = longestPollMs;

        try
        {
            waitMs = checkLimits (callbacks, limits, started);
        }
        catch (...)
        {
            callbacks.failure = std::current_exception();
            callbacks.failedItself = true;
            break;
        }

        curl_multi_poll (multi, nullptr, 0, (int) waitMs, nullptr);
    }

    return CURLE_OK;
}
} // namespace

bool isAllowedTransferScheme (const std::string& address)
{
    const auto scheme = schemeOf (address);
    return (scheme == "https" || scheme == "http") && address.compare (scheme.size(), 3, "://") == 0;
}

HttpTransfer::HttpTransfer (const AsyncControlBlock& controlToUse,
                            std::string addressToGet,
                            std::vector<std::string> headersToSend,
                            TransferLimits limitsToUse)
    : control (controlToUse),
      address (std::move (addressToGet)),
      requestHeaders (std::move (headersToSend)),
      limits (limitsToUse)
{
    if (! isAllowedTransferScheme (address))
        throw ServerError (fmt::format ("refused the address `{}`: only https and http are allowed", address));

    // Read as curl will read it, so that an address that can never work
    // fails here once instead of as a network failure on every attempt.
    openCurlLibrary();
    UrlHandle url (curl_url());

    if (url == nullptr)
        throw ClientError ("the transfer could not be set up");

    if (const auto problem = curl_url_set (url.get(), CURLUPART_URL, address.c_str(), 0); problem != CURLUE_OK)
        throw ServerError (fmt::format ("refused the address `{}`: {}", address, curl_url_strerror (problem)));
}

HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::perform (const HeadHandler& onHead, const BodyHandler& onBody, const IdleHandler& onIdle)
{
    belowSpeedFloor = false;
    brokeOffItself = false;
    control.throwIfCancelled();
    initialiseCurlOnce();

    // Declared before the handles, so that they outlive curl's clean-up.
    TransferCallbacks callbacks (limits, onHead, onBody);
    PreparedTransfer prepared;
    prepareTransfer (prepared, control, address, requestHeaders, limits, connections, callbacks, onIdle);

    auto* multi = prepared.multi.get();
    auto* easy = prepared.easy.get();
    curl_multi_add_handle (multi, easy);
    const auto result = runTransfer (control, multi, callbacks, limits, onIdle);
    curl_multi_remove_handle (multi, easy);
    belowSpeedFloor = callbacks.watch.fellBelowFloor();

    control.throwIfCancelled();

    if (callbacks.failure != nullptr)
    {
        brokeOffItself = callbacks.failedItself;
        std::rethrow_exception (callbacks.failure);
    }

    if (result != CURLE_OK)
    {
        brokeOffItself = ! isRefusedAnswer (result, prepared.errorText, easy);
        throwTransferFailure (result, prepared.errorText, easy, prepared.throughProxy);
    }

    callbacks.deliverHead();
}
