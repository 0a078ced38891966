/*
 * Runs one GET through libcurl's multi interface on the calling thread, so that a cancel, a stall
 * and the idle handler can be dealt with between steps. The loop in perform lets curl make what
 * progress it can; curl calls the static callbacks, which gather the head, pass on body pieces and
 * note the last activity, and the loop then checks that shared state and polls. An exception
 * thrown by a handler inside the loop is parked until the loop has ended. Only then is the outcome
 * chosen, in this order: cancel, handler failure, stall, curl error, success.
 */
#include "service/HttpTransfer.h"

#include "errors/Errors.h"
#include "service/ConnectionCache.h"
#include "service/DesktopProxy.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace
{
constexpr long redirectLimit = 5;
// Upper bound of one poll, so that the idle handler and the stall check get their turn even when
// the sockets are silent.
constexpr long longestPollMs = 100;

using Clock = std::chrono::steady_clock;

// call_once makes a second worker wait until the first has finished the global set-up, which must
// precede other use of curl.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

// Gives an empty string when there is no colon, which no allowed scheme equals.
std::string schemeOf (const std::string& address)
{
    const auto colon = address.find (':');
    return colon == std::string::npos ? std::string() : lowerCase (address.substr (0, colon));
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\r\n");

    if (first == std::string::npos)
        return {};

    return text.substr (first, text.find_last_not_of (" \t\r\n") - first + 1);
}

struct EasyDeleter
{
    void operator() (CURL* easy) const { curl_easy_cleanup (easy); }
};

struct MultiDeleter
{
    void operator() (CURLM* multi) const { curl_multi_cleanup (multi); }
};

struct HeaderListDeleter
{
    void operator() (curl_slist* list) const { curl_slist_free_all (list); }
};
} // namespace

bool isAllowedTransferScheme (const std::string& address)
{
    const auto scheme = schemeOf (address);
    return (scheme == "https" || scheme == "http") && address.compare (scheme.size(), 3, "://") == 0;
}

// State the C callbacks share with perform(); they never let an exception
// through curl, but keep it for perform() to throw.
struct HttpTransfer::Callbacks
{
    CURL* easy = nullptr;
    const HeadHandler* onHead = nullptr;
    const BodyHandler* onBody = nullptr;
    ResponseHead head;
    // Set before the head handler runs, so that a handler that throws is not called a second time.
    bool headDelivered = false;
    bool connected = false;
    Clock::time_point lastActivity = Clock::now();
    // Holds the first exception of a handler called inside the loop; while it is set, the idle
    // handler is not called.
    std::exception_ptr failure;

    // Reached from the first body piece, and again from the end of perform for an answer that had
    // no body; the later calls do nothing.
    void deliverHead()
    {
        if (headDelivered)
            return;

        headDelivered = true;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &head.status);
        // curl reports -1 for a length the server did not send, the same mark ResponseHead uses.
        curl_off_t length = -1;

        if (curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            head.contentLength = length;

        (*onHead) (head);
    }

    void takeHeaderLine (const std::string& line)
    {
        lastActivity = Clock::now();

        // Every answer (an interim one, a redirect, the final one) starts
        // with its status line: only the last answer's fields count.
        if (line.rfind ("HTTP/", 0) == 0)
        {
            head = {};
            return;
        }

        const auto colon = line.find (':');

        if (colon == std::string::npos)
            return;

        const auto name = lowerCase (line.substr (0, colon));
        const auto value = trimmed (line.substr (colon + 1));

        if (name == "etag")
            head.etag = value;
        else if (name == "last-modified")
            head.lastModified = value;
        else if (name == "content-range")
            head.contentRange = value;
    }

    // The data is not null-terminated, hence the explicit length. Returning any other number than
    // size * count would make curl abort the transfer.
    static size_t onHeaderLine (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Callbacks*> (user);
        self.takeHeaderLine (std::string (data, size * count));
        return size * count;
    }

    static size_t onBodyPiece (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Callbacks*> (user);
        self.lastActivity = Clock::now();

        try
        {
            self.deliverHead();
            (*self.onBody) (data, size * count);
            return size * count;
        }
        catch (...)
        {
            self.failure = std::current_exception();
            // Makes curl end the transfer with a write error; perform rethrows the stored
            // exception before it looks at that result.
            return CURL_WRITEFUNC_ERROR;
        }
    }

    // Runs once a connection stands, before the request goes out: from here
    // on the stall limit applies (the connect time-out before).
    static int onConnected (void* user, char*, char*, int, int)
    {
        auto& self = *static_cast<Callbacks*> (user);
        self.connected = true;
        self.lastActivity = Clock::now();
        return CURL_PREREQFUNC_OK;
    }
};

HttpTransfer::HttpTransfer (const AsyncControlBlock& controlToUse,
                            std::string addressToGet,
                            std::vector<std::string> headersToSend,
                            TransferLimits limitsToUse)
    : control (controlToUse),
      address (std::move (addressToGet)),
      requestHeaders (std::move (headersToSend)),
      limits (limitsToUse)
{
    // Tests the member, because the parameter has already been moved from.
    if (! isAllowedTransferScheme (address))
        throw ServerError (fmt::format ("refused the address `{}`: only https and http are allowed", address));
}

HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::perform (const HeadHandler& onHead, const BodyHandler& onBody, const IdleHandler& onIdle)
{
    control.throwIfCancelled();
    initialiseCurlOnce();

    // Declared before the handles, so that they outlive curl's clean-up.
    char errorText[CURL_ERROR_SIZE] = {};
    Callbacks callbacks;
    std::unique_ptr<curl_slist, HeaderListDeleter> headerList;

    // Appending returns the list's head, the same node once the list has one. Ownership is
    // therefore released first; a reset without it would free the nodes still in use.
    for (const auto& header : requestHeaders)
        headerList.reset (curl_slist_append (headerList.release(), header.c_str()));

    std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());

    if (easy == nullptr || multi == nullptr)
        throw ClientError ("the transfer could not be set up");

    callbacks.easy = easy.get();
    callbacks.onHead = &onHead;
    callbacks.onBody = &onBody;
    auto* handle = easy.get();

    curl_easy_setopt (handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt (handle, CURLOPT_PROTOCOLS_STR, "https,http");
    // A secure link stays secure through its redirects.
    curl_easy_setopt (handle, CURLOPT_REDIR_PROTOCOLS_STR, schemeOf (address) == "https" ? "https" : "https,http");
    curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (handle, CURLOPT_MAXREDIRS, redirectLimit);
    curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectTimeout.count());
    // Keeps curl from using signals for its time-outs, which is not safe in a program with several
    // threads.
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
    // A cancelled look-up is left to finish on its own instead of being waited for.
    curl_easy_setopt (handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt (handle, CURLOPT_BUFFERSIZE, downloadBufferSize);
    curl_easy_setopt (handle, CURLOPT_ERRORBUFFER, errorText);
    // curl keeps only the pointer to this list and to the error buffer, so both must stay alive
    // until the transfer is over.
    curl_easy_setopt (handle, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt (handle, CURLOPT_HEADERFUNCTION, &Callbacks::onHeaderLine);
    curl_easy_setopt (handle, CURLOPT_HEADERDATA, &callbacks);
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, &Callbacks::onBodyPiece);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, &callbacks);
    curl_easy_setopt (handle, CURLOPT_PREREQFUNCTION, &Callbacks::onConnected);
    curl_easy_setopt (handle, CURLOPT_PREREQDATA, &callbacks);

    // Redirects keep the proxy chosen for the first address.
    if (const auto proxy = desktopProxyFor (control, address, limits.connectTimeout))
        curl_easy_setopt (handle, CURLOPT_PROXY, proxy->c_str());

    if (connections != nullptr)
        connections->shareWith (handle);

    curl_multi_add_handle (multi.get(), handle);

    // Stays CURLE_OK when the loop is left by a cancel, a stall or an idle handler's exception, so
    // those cases have to be checked before it.
    CURLcode result = CURLE_OK;
    bool stalled = false;

    {
        // The cancelling thread only wakes the poll below; this thread sees
        // the flag and ends the transfer itself.
        ScopedInterruption interruption (control, [m = multi.get()] { curl_multi_wakeup (m); });

        for (;;)
        {
            // Checked ahead of each step, so a cancel that woke the poll ends the loop before curl
            // does more work.
            if (control.isCancelled())
                break;

            int running = 0;
            // Does not wait for the network; the header, body and connection callbacks run inside
            // this call, on this thread.
            curl_multi_perform (multi.get(), &running);

            if (onIdle && callbacks.failure == nullptr)
            {
                try
                {
                    onIdle();
                }
                catch (...)
                {
                    callbacks.failure = std::current_exception();
                    break;
                }
            }

            if (running == 0)
            {
                int queued = 0;

                // The multi handle holds a single transfer, so its completion message carries the
                // result of the whole request.
                while (auto* message = curl_multi_info_read (multi.get(), &queued))
                    if (message->msg == CURLMSG_DONE)
                        result = message->data.result;

                break;
            }

            auto waitMs = longestPollMs;

            // Before the first connection stands, silence is not counted here and curl's own
            // connect time-out applies.
            if (callbacks.connected)
            {
                const auto quiet = Clock::now() - callbacks.lastActivity;

                if (quiet >= limits.stallTimeout)
                {
                    stalled = true;
                    break;
                }

                // The cast cuts off fractions, so 1 is added to wake after the limit and not just
                // before it. With a limit of 8000 ms and 7950.4 ms of quiet, 49.6 becomes 49, then
                // 50, and the poll waits 50 ms; with 1000 ms of quiet the 100 ms bound wins.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (limits.stallTimeout - quiet).count() + 1;
                waitMs = std::min<long> (waitMs, (long) left);
            }

            // Returns early on socket activity or a wake-up. A wake-up sent just before this call
            // is not lost: it makes the poll return at once.
            curl_multi_poll (multi.get(), nullptr, 0, (int) waitMs, nullptr);
        }
    }

    // The handles are destroyed in reverse order of declaration, multi first, so the easy handle
    // is detached before either is cleaned up.
    curl_multi_remove_handle (multi.get(), handle);

    // A cancel wins over whatever else went wrong at the same time.
    control.throwIfCancelled();

    if (callbacks.failure != nullptr)
        std::rethrow_exception (callbacks.failure);

    if (stalled)
        throw ClientError (fmt::format ("Operation timed out: no data received for {} seconds",
                                        std::chrono::duration_cast<std::chrono::seconds> (limits.stallTimeout).count()));

    if (result != CURLE_OK)
    {
        // The buffer was zeroed at the start, so an empty one means curl left no details and its
        // general text for the code is used.
        const std::string reason = errorText[0] != '\0' ? errorText : curl_easy_strerror (result);

        // The constructor has already checked the first address, so a refused protocol at this
        // point comes from a redirect.
        if (result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_TOO_MANY_REDIRECTS)
            throw ServerError (fmt::format ("refused to follow the server's redirect: {}", reason));

        throw ClientError (reason);
    }

    callbacks.deliverHead();
}
