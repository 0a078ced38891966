#pragma once

#include <curl/curl.h>

// Throws the failure a transfer that curl ended with result stands for:
// ServerError for a redirect the rules refuse, an answer no HTTP reader can
// take or a head over curl's limits, ClientError of the kind the result shows (the proxy, the secure
// connection, or no answer) for every other. errorText is curl's own reason,
// when it gave one.
[[noreturn]] void throwTransferFailure (CURLcode result, const char* errorText, CURL* easy, bool throughProxy);

// Whether result is a refusal of the answer (a redirect the rules refuse, an
// answer no reader can take, a head over curl's limits) rather than a
// connection that failed.
bool isRefusedAnswer (CURLcode result, const char* errorText, CURL* easy);
