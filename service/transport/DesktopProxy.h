#pragma once

#include "async/AsyncControlBlock.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// True when the environment names a proxy for libcurl (http_proxy,
// https_proxy or all_proxy, in the spellings libcurl reads). libcurl then
// follows them itself, and the desktop's settings are not asked. no_proxy
// alone names none.
bool environmentNamesProxy();

// Whether libcurl sends a request for address through a proxy the
// environment names: the scheme's variable or all_proxy, unless no_proxy
// leaves the address's host out, as libcurl reads it ("*" alone, or a list
// of host names and domains separated by commas or blanks).
bool environmentProxyServes (const std::string& address);

// The proxy the environment names for address, as written there; nothing
// when environmentProxyServes is false.
std::optional<std::string> environmentProxyFor (const std::string& address);

// The first of GIO's answers for one address that libcurl can use, in
// libcurl's form: "" for a direct connection, the proxy's address otherwise
// ("socks" becomes "socks5h", so that the proxy resolves names as GIO's would).
// Nothing when no answer is usable.
std::optional<std::string> curlProxyFromResolverAnswers (const std::vector<std::string>& answers);

// The proxy the desktop's settings choose for address, for libcurl's
// CURLOPT_PROXY; nothing when the environment names proxies (see above), the
// desktop says to connect directly or GLib cannot be opened. Asks GIO's default proxy resolver, whose
// GNOME back-end reads the desktop's manual settings and evaluates an automatic
// configuration script. Blocks the calling (worker) thread for at most limit;
// a cancel of the task ends it at once with TaskCancelledError. Throws
// ClientError, naming the proxy settings, when they give no usable answer.
std::optional<std::string> desktopProxyFor (const AsyncControlBlock& control,
                                            const std::string& address,
                                            std::chrono::milliseconds limit);
