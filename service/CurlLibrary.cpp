/*
 * Defines curl functions under their own names and passes each call on to libcurl, which is loaded
 * at the first use. openCurlLibrary() has to come first: it turns a failed load into a
 * ClientError, while a forwarder reached without the library ends the program. Each forwarder
 * looks its function up once and keeps the address in a static. The variadic ones must also read
 * their argument as the right type and hand it on as that type.
 */
#include "service/CurlLibrary.h"

#include "errors/Errors.h"

// The definitions below must see the plain declarations, not the checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <utility>

namespace
{
struct Library
{
    void* handle = nullptr;
    std::string failure;
};

const Library& library()
{
    // A function-local static: the first caller opens the library, threads arriving meanwhile wait
    // for it, and a failure is kept rather than tried again.
    static const Library opened = []
    {
        Library result;
        // RTLD_NOW makes an unresolvable function fail here rather than in the middle of a call;
        // RTLD_LOCAL keeps libcurl's symbols out of the global look-up.
        result.handle = dlopen ("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);

        // Read at once, since a later dl call can replace or clear the text.
        if (result.handle == nullptr)
            if (const char* reason = dlerror())
                result.failure = reason;

        return result;
    }();

    return opened;
}

// Every transfer opens the library first (openCurlLibrary), so a function
// missing here means a libcurl older than the one the program was built for.
template <typename Function>
Function* curlFunction (const char* name)
{
    // A null handle must not reach dlsym: glibc takes it as RTLD_DEFAULT, whose search could find
    // the program's own forwarder of this name, which would then call itself.
    void* address = library().handle != nullptr ? dlsym (library().handle, name) : nullptr;

    if (address == nullptr)
        std::abort();

    return reinterpret_cast<Function*> (address);
}

// Passes one call on to the same function in libcurl:
// KESTRUNE_FORWARD (name) (arguments...);
#define KESTRUNE_FORWARD(name)                                            \
    static auto* const forward = curlFunction<decltype (::name)> (#name); \
    return forward
} // namespace

void openCurlLibrary()
{
    if (library().handle == nullptr)
    {
        FailureFacts facts (FailureKind::libraryMissing);
        facts.package = "libcurl4";
        throw ClientError (fmt::format ("libcurl could not be opened: {}", library().failure), std::move (facts));
    }
}

extern "C"
{
CURLcode curl_global_init (long flags) { KESTRUNE_FORWARD (curl_global_init) (flags); }
time_t curl_getdate (const char* text, const time_t* unused) { KESTRUNE_FORWARD (curl_getdate) (text, unused); }
const char* curl_easy_strerror (CURLcode code) { KESTRUNE_FORWARD (curl_easy_strerror) (code); }
const char* curl_url_strerror (CURLUcode code) { KESTRUNE_FORWARD (curl_url_strerror) (code); }

CURL* curl_easy_init() { KESTRUNE_FORWARD (curl_easy_init) (); }
// Returning a void call is valid C++, so the same macro serves functions without a result.
void curl_easy_cleanup (CURL* easy) { KESTRUNE_FORWARD (curl_easy_cleanup) (easy); }

CURLM* curl_multi_init() { KESTRUNE_FORWARD (curl_multi_init) (); }
CURLMcode curl_multi_cleanup (CURLM* multi) { KESTRUNE_FORWARD (curl_multi_cleanup) (multi); }
CURLMcode curl_multi_add_handle (CURLM* multi, CURL* easy) { KESTRUNE_FORWARD (curl_multi_add_handle) (multi, easy); }
CURLMcode curl_multi_remove_handle (CURLM* multi, CURL* easy) { KESTRUNE_FORWARD (curl_multi_remove_handle) (multi, easy); }
CURLMcode curl_multi_perform (CURLM* multi, int* running) { KESTRUNE_FORWARD (curl_multi_perform) (multi, running); }
CURLMcode curl_multi_wakeup (CURLM* multi) { KESTRUNE_FORWARD (curl_multi_wakeup) (multi); }
CURLMsg* curl_multi_info_read (CURLM* multi, int* queued) { KESTRUNE_FORWARD (curl_multi_info_read) (multi, queued); }

CURLMcode curl_multi_poll (CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs, int* ready)
{
    KESTRUNE_FORWARD (curl_multi_poll) (multi, extra, extraCount, timeoutMs, ready);
}

curl_slist* curl_slist_append (curl_slist* list, const char* text) { KESTRUNE_FORWARD (curl_slist_append) (list, text); }
void curl_slist_free_all (curl_slist* list) { KESTRUNE_FORWARD (curl_slist_free_all) (list); }

CURLU* curl_url() { KESTRUNE_FORWARD (curl_url) (); }
void curl_url_cleanup (CURLU* url) { KESTRUNE_FORWARD (curl_url_cleanup) (url); }

CURLUcode curl_url_set (CURLU* url, CURLUPart part, const char* text, unsigned int flags)
{
    KESTRUNE_FORWARD (curl_url_set) (url, part, text, flags);
}

CURLSH* curl_share_init() { KESTRUNE_FORWARD (curl_share_init) (); }
CURLSHcode curl_share_cleanup (CURLSH* share) { KESTRUNE_FORWARD (curl_share_cleanup) (share); }

// The variadic ones take one argument after the option, of the type the
// option names (libcurl reads it with va_arg as that type).
CURLcode curl_easy_setopt (CURL* easy, CURLoption option, ...)
{
    // KESTRUNE_FORWARD does not fit here: it returns at once, while va_end must still follow the
    // call.
    static auto* const forward = curlFunction<decltype (::curl_easy_setopt)> ("curl_easy_setopt");
    va_list arguments;
    va_start (arguments, option);
    CURLcode result;

    // curl numbers an option as a type base, in steps of 10000, plus an index. CURLOPT_URL is
    // 10002, which rounds down to 10000, a data pointer; CURLOPT_WRITEFUNCTION is 20011, which
    // gives 20000, a function pointer.
    switch ((int) option / 10000 * 10000)
    {
        case CURLOPTTYPE_LONG:          result = forward (easy, option, va_arg (arguments, long)); break;
        case CURLOPTTYPE_OFF_T:         result = forward (easy, option, va_arg (arguments, curl_off_t)); break;
        case CURLOPTTYPE_FUNCTIONPOINT: result = forward (easy, option, va_arg (arguments, void (*)())); break;
        // Strings, objects and blobs all travel as a data pointer.
        default:                        result = forward (easy, option, va_arg (arguments, void*)); break;
    }

    va_end (arguments);
    return result;
}

CURLcode curl_easy_getinfo (CURL* easy, CURLINFO info, ...)
{
    static auto* const forward = curlFunction<decltype (::curl_easy_getinfo)> ("curl_easy_getinfo");
    va_list arguments;
    va_start (arguments, info);
    // curl_easy_getinfo writes its answer through a pointer from the caller, whatever the info's
    // type, so one case covers them all.
    const auto result = forward (easy, info, va_arg (arguments, void*));
    va_end (arguments);
    return result;
}

CURLSHcode curl_share_setopt (CURLSH* share, CURLSHoption option, ...)
{
    static auto* const forward = curlFunction<decltype (::curl_share_setopt)> ("curl_share_setopt");
    va_list arguments;
    va_start (arguments, option);
    CURLSHcode result;

    switch (option)
    {
        // The argument is a curl_lock_data value, an enum, which libcurl reads as an int.
        case CURLSHOPT_SHARE:
        case CURLSHOPT_UNSHARE:    result = forward (share, option, va_arg (arguments, int)); break;
        case CURLSHOPT_LOCKFUNC:
        case CURLSHOPT_UNLOCKFUNC: result = forward (share, option, va_arg (arguments, void (*)())); break;
        case CURLSHOPT_NONE:
        case CURLSHOPT_USERDATA:
        case CURLSHOPT_LAST:
        default:                   result = forward (share, option, va_arg (arguments, void*)); break;
    }

    va_end (arguments);
    return result;
}
}
