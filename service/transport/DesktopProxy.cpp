#include "service/transport/DesktopProxy.h"

#include "errors/Errors.h"
#include "platform/GLibLibrary.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace
{
struct ObjectUnref
{
    void operator() (gpointer object) const { g_object_unref (object); }
};

struct ContextRelease
{
    void operator() (GMainContext* context) const
    {
        g_main_context_pop_thread_default (context);
        g_main_context_unref (context);
    }
};

// What the resolver's callback leaves for the waiting thread.
struct Lookup
{
    GCancellable* cancellable = nullptr;
    bool done = false;
    bool timedOut = false;
    std::vector<std::string> answers;
    std::string failure;

    static void onAnswered (GObject* resolver, GAsyncResult* result, gpointer user)
    {
        auto& self = *static_cast<Lookup*> (user);
        GError* error = nullptr;

        if (auto** list = g_proxy_resolver_lookup_finish (G_PROXY_RESOLVER (resolver), result, &error))
        {
            for (auto** entry = list; *entry != nullptr; ++entry)
                self.answers.emplace_back (*entry);

            g_strfreev (list);
        }
        else
        {
            self.failure = error != nullptr ? error->message : "no answer";
            g_clear_error (&error);
        }

        self.done = true;
    }

    static gboolean onTimeUp (gpointer user)
    {
        auto& self = *static_cast<Lookup*> (user);
        self.timedOut = true;
        g_cancellable_cancel (self.cancellable);
        return G_SOURCE_REMOVE;
    }
};

std::string joined (const std::vector<std::string>& answers)
{
    std::string text;

    for (const auto& answer : answers)
        text += (text.empty() ? "" : ", ") + answer;

    return text;
}

const char* environmentValue (std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (const char* value = std::getenv (name); value != nullptr && *value != '\0')
            return value;

    return nullptr;
}

std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

// The host of an address: between "://" (and any user information) and the
// port, path, query or fragment, brackets of an IPv6 address taken off.
std::string hostOf (const std::string& address)
{
    const auto separator = address.find ("://");
    auto rest = separator == std::string::npos ? address : address.substr (separator + 3);
    rest = rest.substr (0, rest.find_first_of ("/?#"));

    if (const auto at = rest.rfind ('@'); at != std::string::npos)
        rest = rest.substr (at + 1);

    if (! rest.empty() && rest.front() == '[')
        return lowerCase (rest.substr (1, rest.find (']') - 1));

    return lowerCase (rest.substr (0, rest.find (':')));
}

bool isAddress (const std::string& host)
{
    in6_addr address {};
    return ::inet_pton (AF_INET, host.c_str(), &address) == 1 || ::inet_pton (AF_INET6, host.c_str(), &address) == 1;
}

// libcurl's reading of no_proxy, as its noproxy.c has it: only a value that
// is "*" and nothing else leaves every host out ("localhost,*" or " *" leave
// out none by the star). Entries are separated by commas and blanks; an
// entry matches the host itself or a domain it lies in, one leading and one
// trailing dot taken off, and a host name's trailing dot is not compared. An
// address is only matched by the same text here (libcurl reads networks as
// well): an address is never looked up by the program, so a proxy thought to
// be used where libcurl goes direct costs nothing.
bool excludedByNoProxy (std::string host, const std::string& list)
{
    if (list == "*")
        return true;

    const auto address = isAddress (host);

    if (! address && ! host.empty() && host.back() == '.')
        host.pop_back();

    const auto isSeparator = [] (char c) { return c == ',' || c == ' ' || c == '\t'; };
    std::size_t start = 0;

    while (start < list.size())
    {
        auto end = start;

        while (end < list.size() && ! isSeparator (list[end]))
            ++end;

        auto entry = lowerCase (list.substr (start, end - start));
        start = end + 1;

        if (address)
        {
            if (entry == host)
                return true;

            continue;
        }

        if (! entry.empty() && entry.back() == '.')
            entry.pop_back();

        if (! entry.empty() && entry.front() == '.')
            entry.erase (0, 1);

        if (! entry.empty()
            && (host == entry || (host.size() > entry.size() && host.compare (host.size() - entry.size(), entry.size(), entry) == 0
                                  && host[host.size() - entry.size() - 1] == '.')))
            return true;
    }

    return false;
}
} // namespace

bool environmentNamesProxy()
{
    // libcurl reads these; it ignores HTTP_PROXY on purpose (a CGI header can
    // set it). no_proxy alone names no proxy: it only narrows the others, and
    // libcurl applies it to the desktop's proxy as well.
    return environmentValue ({ "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" }) != nullptr;
}

std::optional<std::string> environmentProxyFor (const std::string& address)
{
    const auto https = address.rfind ("https:", 0) == 0;
    const char* proxy = https ? environmentValue ({ "https_proxy", "HTTPS_PROXY" }) : environmentValue ({ "http_proxy" });

    if (proxy == nullptr)
        proxy = environmentValue ({ "all_proxy", "ALL_PROXY" });

    if (proxy == nullptr)
        return std::nullopt;

    const char* exceptions = environmentValue ({ "no_proxy", "NO_PROXY" });

    if (exceptions != nullptr && excludedByNoProxy (hostOf (address), exceptions))
        return std::nullopt;

    return std::string (proxy);
}

bool environmentProxyServes (const std::string& address)
{
    return environmentProxyFor (address).has_value();
}

std::optional<std::string> curlProxyFromResolverAnswers (const std::vector<std::string>& answers)
{
    for (const auto& answer : answers)
    {
        const auto separator = answer.find ("://");

        if (separator == std::string::npos)
            continue;

        const auto scheme = answer.substr (0, separator);
        const auto rest = answer.substr (separator + 3);

        if (scheme == "direct")
            return std::string();

        if (rest.empty())
            continue;

        if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a")
            return answer;

        if (scheme == "socks" || scheme == "socks5")
            return "socks5h://" + rest;
    }

    return std::nullopt;
}

std::optional<std::string> desktopProxyFor (const AsyncControlBlock& control,
                                            const std::string& address,
                                            std::chrono::milliseconds limit)
{
    // Without GLib there are no desktop settings to read: libcurl connects
    // directly, or through the proxies the environment names.
    if (environmentNamesProxy() || ! glibLibrary().open())
        return std::nullopt;

    control.throwIfCancelled();

    // The answer arrives on a main context of this thread's own, which runs
    // only here, so the look-up can be bounded in time and cancelled.
    auto* contextHandle = g_main_context_new();
    g_main_context_push_thread_default (contextHandle);
    std::unique_ptr<GMainContext, ContextRelease> context (contextHandle);
    std::unique_ptr<GCancellable, ObjectUnref> cancellable (g_cancellable_new());
    Lookup lookup;
    lookup.cancellable = cancellable.get();

    {
        ScopedInterruption interruption (control, [c = cancellable.get()] { g_cancellable_cancel (c); });
        std::unique_ptr<GSource, decltype (&g_source_unref)> timer (g_timeout_source_new ((guint) limit.count()), &g_source_unref);
        g_source_set_callback (timer.get(), &Lookup::onTimeUp, &lookup, nullptr);
        g_source_attach (timer.get(), context.get());

        g_proxy_resolver_lookup_async (g_proxy_resolver_get_default(), address.c_str(), cancellable.get(),
                                       &Lookup::onAnswered, &lookup);

        // GIO calls back once in every case, a cancelled look-up included.
        while (! lookup.done)
            g_main_context_iteration (context.get(), TRUE);

        g_source_destroy (timer.get());
    }

    control.throwIfCancelled();

    if (lookup.timedOut && lookup.answers.empty())
        throw ClientError (fmt::format ("the desktop's proxy settings gave no answer within {} seconds",
                                        std::chrono::duration_cast<std::chrono::seconds> (limit).count()),
                           { FailureKind::proxy });

    if (! lookup.failure.empty())
        throw ClientError (fmt::format ("the desktop's proxy settings could not be used: {}", lookup.failure),
                           { FailureKind::proxy });

    const auto proxy = curlProxyFromResolverAnswers (lookup.answers);

    if (! proxy.has_value())
        throw ClientError (fmt::format ("the desktop's proxy settings name no proxy this program can use: {}",
                                        joined (lookup.answers)),
                           { FailureKind::proxy });

    if (proxy->empty())
        return std::nullopt;

    return proxy;
}
