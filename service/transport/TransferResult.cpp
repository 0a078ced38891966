#include "service/transport/TransferResult.h"

#include "errors/Errors.h"

#include <fmt/format.h>

#include <cstring>
#include <string>

namespace
{
// Newer libcurl names a head over its limit by a code of its own.
constexpr int curlTooLarge = 100;

// A head over libcurl's limits: curl 7.88 ends a single line over 100 KiB as
// out of memory, once the status line has come, and a whole head over 300 KiB
// as a receive error of its own wording.
bool isOversizedHead (CURLcode result, const char* errorText, CURL* easy)
{
    if ((int) result == curlTooLarge)
        return true;

    if (result == CURLE_RECV_ERROR)
        return errorText != nullptr && std::strncmp (errorText, "Too large response headers", 26) == 0;

    if (result != CURLE_OUT_OF_MEMORY)
        return false;

    long status = 0;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
    return status != 0;
}

FailureKind failureKindOfTransfer (CURLcode result, bool throughProxy)
{
    // By number: curl has far more codes than kinds, and any other is no answer.
    switch ((int) result)
    {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return FailureKind::proxy;
        // With a proxy in the way, the connection that failed was the proxy's
        // (or its tunnel to the server).
        case CURLE_COULDNT_CONNECT:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return throughProxy ? FailureKind::proxy : FailureKind::cannotReach;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return FailureKind::secureConnection;
        default:
            return FailureKind::cannotReach;
    }
}
} // namespace

bool isRefusedAnswer (CURLcode result, const char* errorText, CURL* easy)
{
    return result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_URL_MALFORMAT
        || result == CURLE_WEIRD_SERVER_REPLY || isOversizedHead (result, errorText, easy);
}

void throwTransferFailure (CURLcode result, const char* errorText, CURL* easy, bool throughProxy)
{
    const std::string reason = errorText != nullptr && errorText[0] != '\0' ? errorText : curl_easy_strerror (result);

    // The address itself was read before the start, so these come from a redirect.
    if (result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_URL_MALFORMAT)
        throw ServerError (fmt::format ("refused to follow the server's redirect: {}", reason));

    // An answer no HTTP reader can take (a Content-Length that is no
    // number, a broken status line) will not change on another attempt.
    if (result == CURLE_WEIRD_SERVER_REPLY)
        throw ServerError (fmt::format ("server sent an unreadable answer: {}", reason));

    // The same server sends the same head again: no connection failed.
    if (isOversizedHead (result, errorText, easy))
        throw ServerError (fmt::format ("server sent an answer head over the size this program reads: {}", reason));

    long tunnelStatus = 0;
    curl_easy_getinfo (easy, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
    const auto refusedTunnel = tunnelStatus != 0 && tunnelStatus / 100 != 2;

    throw ClientError (reason, { failureKindOfTransfer (result, throughProxy || refusedTunnel) });
}
