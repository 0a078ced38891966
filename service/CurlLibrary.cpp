// libcurl is loaded when the first transfer begins, on its worker, instead of
// by the dynamic loader before main(): it brings some 35 libraries (its TLS,
// name, authentication and directory libraries) whose loading and relocation
// would otherwise delay the first frame. The program is not linked with
// libcurl; the functions it (and JUCE) calls are defined here and forward to
// the loaded library. The program exports none of them, so the library's own
// calls still reach the library.

#include "errors/Errors.h"

// The checking macros would stand in the way of the definitions below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdarg>
#include <mutex>
#include <string>
#include <type_traits>

#include <dlfcn.h>

namespace
{
constexpr const char* libraryName = "libcurl.so.4";

struct CurlFunctions
{
    bool loaded = false;
    std::string failure;

    decltype (&::curl_global_init) globalInit = nullptr;
    decltype (&::curl_easy_init) easyInit = nullptr;
    decltype (&::curl_easy_setopt) easySetopt = nullptr;
    decltype (&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype (&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype (&::curl_easy_strerror) easyStrerror = nullptr;
    decltype (&::curl_multi_init) multiInit = nullptr;
    decltype (&::curl_multi_cleanup) multiCleanup = nullptr;
    decltype (&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype (&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype (&::curl_multi_perform) multiPerform = nullptr;
    decltype (&::curl_multi_poll) multiPoll = nullptr;
    decltype (&::curl_multi_wakeup) multiWakeup = nullptr;
    decltype (&::curl_multi_info_read) multiInfoRead = nullptr;
    decltype (&::curl_multi_fdset) multiFdset = nullptr;
    decltype (&::curl_multi_timeout) multiTimeout = nullptr;
    decltype (&::curl_slist_append) slistAppend = nullptr;
    decltype (&::curl_slist_free_all) slistFreeAll = nullptr;
    decltype (&::curl_version_info) versionInfo = nullptr;
    decltype (&::curl_share_init) shareInit = nullptr;
    decltype (&::curl_share_setopt) shareSetopt = nullptr;
    decltype (&::curl_share_cleanup) shareCleanup = nullptr;

    void load()
    {
        // Kept loaded for the life of the process.
        auto* library = ::dlopen (libraryName, RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
        {
            failure = ::dlerror();
            return;
        }

        const auto find = [&] (auto& function, const char* name)
        {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (::dlsym (library, name));

            if (function == nullptr && failure.empty())
                failure = fmt::format ("{} has no {}", libraryName, name);
        };

        find (globalInit, "curl_global_init");
        find (easyInit, "curl_easy_init");
        find (easySetopt, "curl_easy_setopt");
        find (easyGetinfo, "curl_easy_getinfo");
        find (easyCleanup, "curl_easy_cleanup");
        find (easyStrerror, "curl_easy_strerror");
        find (multiInit, "curl_multi_init");
        find (multiCleanup, "curl_multi_cleanup");
        find (multiAddHandle, "curl_multi_add_handle");
        find (multiRemoveHandle, "curl_multi_remove_handle");
        find (multiPerform, "curl_multi_perform");
        find (multiPoll, "curl_multi_poll");
        find (multiWakeup, "curl_multi_wakeup");
        find (multiInfoRead, "curl_multi_info_read");
        find (multiFdset, "curl_multi_fdset");
        find (multiTimeout, "curl_multi_timeout");
        find (slistAppend, "curl_slist_append");
        find (slistFreeAll, "curl_slist_free_all");
        find (versionInfo, "curl_version_info");
        find (shareInit, "curl_share_init");
        find (shareSetopt, "curl_share_setopt");
        find (shareCleanup, "curl_share_cleanup");
        loaded = failure.empty();
    }
};

// Every handle comes from an earlier call, so only the functions that make
// a first handle (or need none) can meet an unloaded library: those that
// make one throw ClientError with the loader's reason.
const CurlFunctions& curl()
{
    static CurlFunctions functions;
    static std::once_flag once;
    std::call_once (once, [] { functions.load(); });
    return functions;
}
} // namespace

CURLcode curl_global_init (long flags)
{
    return curl().loaded ? curl().globalInit (flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init()
{
    if (! curl().loaded)
        throw ClientError (fmt::format ("the transfer could not be set up: {}", curl().failure));

    return curl().easyInit();
}

// The option's number tells the type of its one argument.
CURLcode curl_easy_setopt (CURL* easy, CURLoption option, ...)
{
    va_list arguments;
    va_start (arguments, option);
    CURLcode result;

    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = curl().easySetopt (easy, option, va_arg (arguments, long));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        result = curl().easySetopt (easy, option, va_arg (arguments, curl_off_t));
    else
        result = curl().easySetopt (easy, option, va_arg (arguments, void*));

    va_end (arguments);
    return result;
}

CURLcode curl_easy_getinfo (CURL* easy, CURLINFO info, ...)
{
    va_list arguments;
    va_start (arguments, info);
    const auto result = curl().easyGetinfo (easy, info, va_arg (arguments, void*));
    va_end (arguments);
    return result;
}

void curl_easy_cleanup (CURL* easy) { curl().easyCleanup (easy); }

const char* curl_easy_strerror (CURLcode code)
{
    return curl().loaded ? curl().easyStrerror (code) : "libcurl is not loaded";
}

CURLM* curl_multi_init()
{
    if (! curl().loaded)
        throw ClientError (fmt::format ("the transfer could not be set up: {}", curl().failure));

    return curl().multiInit();
}

CURLMcode curl_multi_cleanup (CURLM* multi) { return curl().multiCleanup (multi); }
CURLMcode curl_multi_add_handle (CURLM* multi, CURL* easy) { return curl().multiAddHandle (multi, easy); }
CURLMcode curl_multi_remove_handle (CURLM* multi, CURL* easy) { return curl().multiRemoveHandle (multi, easy); }
CURLMcode curl_multi_perform (CURLM* multi, int* running) { return curl().multiPerform (multi, running); }

CURLMcode curl_multi_poll (CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs, int* ready)
{
    return curl().multiPoll (multi, extra, extraCount, timeoutMs, ready);
}

CURLMcode curl_multi_wakeup (CURLM* multi) { return curl().multiWakeup (multi); }
CURLMsg* curl_multi_info_read (CURLM* multi, int* left) { return curl().multiInfoRead (multi, left); }

CURLMcode curl_multi_fdset (CURLM* multi, fd_set* read, fd_set* write, fd_set* error, int* highest)
{
    return curl().multiFdset (multi, read, write, error, highest);
}

CURLMcode curl_multi_timeout (CURLM* multi, long* milliseconds) { return curl().multiTimeout (multi, milliseconds); }

// Without the library, no list (as when memory runs out); the transfer's
// set-up then fails with the reason.
curl_slist* curl_slist_append (curl_slist* list, const char* text)
{
    return curl().loaded ? curl().slistAppend (list, text) : nullptr;
}

void curl_slist_free_all (curl_slist* list)
{
    if (list != nullptr)
        curl().slistFreeAll (list);
}

curl_version_info_data* curl_version_info (CURLversion version)
{
    return curl().loaded ? curl().versionInfo (version) : nullptr;
}

CURLSH* curl_share_init()
{
    if (! curl().loaded)
        throw ClientError (fmt::format ("the transfer could not be set up: {}", curl().failure));

    return curl().shareInit();
}

// Sharing and unsharing take a curl_lock_data (an int); the rest a pointer.
CURLSHcode curl_share_setopt (CURLSH* share, CURLSHoption option, ...)
{
    va_list arguments;
    va_start (arguments, option);
    CURLSHcode result;

    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
        result = curl().shareSetopt (share, option, va_arg (arguments, int));
    else
        result = curl().shareSetopt (share, option, va_arg (arguments, void*));

    va_end (arguments);
    return result;
}

CURLSHcode curl_share_cleanup (CURLSH* share) { return curl().shareCleanup (share); }
