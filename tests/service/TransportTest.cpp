/*
 * Sends requests through httpGetText and downloadInto to servers on loopback, and checks which
 * addresses, redirects, proxies and certificates the transport accepts and what its errors say.
 * The Transport fixture's handlers count requests on the server's side, so a test can tell how far
 * a refused or cancelled request got. Proxy tests name a second server in environment variables
 * through ScopedEnvironment, and HTTPS tests pair a fresh self-signed certificate with
 * LocalHttpsServer. The two TransportIsolated tests each run a DISABLED_ child in namespaces of
 * its own, where files under /etc can be bound over, and the child reports to its parent as its
 * last step.
 */
#include "RawHttpServer.h"
#include "ServiceTestSupport.h"

#include "errors/Errors.h"
#include "service/download/DownloadJob.h"
#include "service/download/StreamHash.h"
#include "service/transport/DesktopProxy.h"
#include "service/updates/UpdateInfo.h"
#include "support/Namespaces.h"

#include <fmt/format.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using service_testing::messageOfThrown;
using service_testing::secondsOf;

namespace
{
// Requests over the program's transport against servers on loopback.
class Transport : public ::testing::Test
{
protected:
    // A destructor's body runs before its members are destroyed, so a handler still held in
    // waitAtMost is let go before the server is taken down. Without this, /silent could hold its
    // thread for up to 60 seconds.
    ~Transport() override { release.release(); }

    // Declared before http and so destroyed after it: a handler that is just leaving waitAtMost
    // still finds this object alive.
    service_testing::Release release;
    testing_support::LocalHttpServer http;
    service_testing::TemporaryFolder temporary;
    AsyncControlBlock control;
    // Raised on the server's threads and read or reset on the test's, hence atomic. Redirect
    // answers count as well as the final one.
    std::atomic<int> requests { 0 };
    std::string lastTarget;

    void SetUp() override
    {
        http.server.Get ("/file.*", [this] (const httplib::Request& request, httplib::Response& response)
        {
            ++requests;
            lastTarget = request.target;
            response.set_content ("{\"a\": 1}", "application/json");
        });
        // /hop/N redirects to /hop/N-1, and /hop/0 to the file.
        http.server.Get ("/hop/(\\d+)", [this] (const httplib::Request& request, httplib::Response& response)
        {
            // Each hop counts. A chain from /hop/N takes N + 1 redirects and N + 2 requests:
            // /hop/0 makes 2 requests, /hop/4 makes 6.
            ++requests;
            const auto left = std::stoi (request.matches[1]);
            response.set_redirect (left == 0 ? "/file" : fmt::format ("/hop/{}", left - 1), 302);
        });
        http.server.Get ("/to-ftp", [this] (const httplib::Request&, httplib::Response& response)
        {
            ++requests;
            // Host and port are the fixture's own, so the target differs from an acceptable one in
            // its scheme alone.
            response.set_redirect (fmt::format ("ftp://127.0.0.1:{}/file", http.port), 302);
        });
        http.server.Get ("/silent", [this] (const httplib::Request&, httplib::Response& response)
        {
            ++requests;
            // Keeps the answer back until the fixture releases it or 60 seconds pass, so a request
            // that ends sooner was ended by the client.
            release.waitAtMost (std::chrono::seconds (60));
            response.set_content ("{}", "application/json");
        });
        http.start();
    }

    std::string get (const std::string& address) { return httpGetText (control, address); }
};

struct RefusedScheme
{
    // Becomes part of the test's name in googletest, so it must be unique and hold only letters,
    // digits and underscores.
    const char* label;
    // A format string: a {} in it takes the fixture's port. The file address has none, and fmt
    // ignores the argument left over.
    std::string address;
};

class TransportRefusesScheme : public Transport, public ::testing::WithParamInterface<RefusedScheme> {};

// Each of these once reached curl: a file read until memory ran out, a
// telnet or dict session blocking the worker, gopher sending the reply's bytes
// to any port.
TEST_P (TransportRefusesScheme, BeforeAnyConnection)
{
    // The pattern is a run-time value, which fmt accepts only through runtime(). The port is
    // filled in here because it is known only once SetUp has started the server.
    const auto address = fmt::format (fmt::runtime (GetParam().address), http.port);
    const auto expected = fmt::format ("refused the address `{}`: only https and http are allowed", address);

    EXPECT_EQ (messageOfThrown<ServerError> ([&] { get (address); }), expected);

    // The download path must refuse in the same words as the text request, so neither entrance is
    // left without the check.
    EXPECT_EQ (messageOfThrown<ServerError> ([&] { service_testing::downloadInto (control, temporary.folder, address); }),
               expected);

    // No handler ran and the folder is still empty, so the download did not leave so much as an
    // empty file behind before it refused.
    EXPECT_EQ (requests, 0);
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The last entry has no scheme. curl by itself would guess http for such an address, but the
// transport refuses it like a foreign scheme.
INSTANTIATE_TEST_SUITE_P (
    Schemes, TransportRefusesScheme,
    ::testing::Values (RefusedScheme { "File", "file:///dev/zero" },
                       RefusedScheme { "Telnet", "telnet://127.0.0.1:{}/kestrune.run" },
                       RefusedScheme { "Gopher", "gopher://127.0.0.1:{}/_GET%20/file" },
                       RefusedScheme { "Dict", "dict://127.0.0.1:{}/kestrune.run" },
                       RefusedScheme { "Ftp", "ftp://127.0.0.1:{}/kestrune.run" },
                       RefusedScheme { "NoScheme", "127.0.0.1:{}/file" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

TEST_F (Transport, SchemeIsComparedWithoutCase)
{
    EXPECT_EQ (get (fmt::format ("HTTP://127.0.0.1:{}/file", http.port)), "{\"a\": 1}");
}

// Signed and tokenised links carry queries that must arrive byte for byte.
TEST_F (Transport, SendsTheAddressExactlyAsWritten)
{
    // The query mixes a key without a value, a plus, an escaped plus and a star. Decoding or
    // escaping any of them once more on the way would change the raw target that the server
    // recorded.
    get (http.url ("/file?a&b=c+d%2Be&sig=x*y"));

    EXPECT_EQ (lastTarget, "/file?a&b=c+d%2Be&sig=x*y");
}

TEST_F (Transport, FollowsRedirectsUpToFive)
{
    EXPECT_EQ (get (http.url ("/hop/0")), "{\"a\": 1}");
    EXPECT_EQ (requests, 2);

    // The counter runs on through the test, so it is set back before the second chain. /hop/4 uses
    // all five redirects allowed and reaches /file with the sixth request.
    requests = 0;
    EXPECT_EQ (get (http.url ("/hop/4")), "{\"a\": 1}");
    EXPECT_EQ (requests, 6);
}

TEST_F (Transport, RefusesTheSixthRedirect)
{
    // /hop/5 would need six redirects. The answer of /hop/0 still arrives as the sixth request,
    // but its redirect to /file is not followed. The count is thus the same as for the successful
    // /hop/4, and only the error tells the two apart.
    EXPECT_EQ (messageOfThrown<ServerError> ([&] { get (http.url ("/hop/5")); }),
               "refused to follow the server's redirect: Maximum (5) redirects followed");
    EXPECT_EQ (requests, 6);
}

TEST_F (Transport, RefusesARedirectToAnotherScheme)
{
    const auto message = messageOfThrown<ServerError> ([&] { get (http.url ("/to-ftp")); });

    // Looks for the program's own prefix and the refused scheme only, so the rest of the wording
    // may change without failing the test.
    EXPECT_NE (message.find ("refused to follow the server's redirect"), std::string::npos) << message;
    EXPECT_NE (message.find ("ftp"), std::string::npos) << message;
    EXPECT_EQ (requests, 1);
}

TEST_F (Transport, RefusedConnectionSaysSo)
{
    const auto port = service_testing::closedPort();

    // A refused connection is a ClientError, whereas an address or redirect that the transport
    // itself refuses is a ServerError.
    const auto message = messageOfThrown<ClientError> ([&] { get (fmt::format ("http://127.0.0.1:{}/file", port)); });
    EXPECT_TRUE (service_testing::saysConnectionRefused (message, port)) << message;
}

// A listener whose queue is full drops new connection requests, so the
// connect itself never completes: only the connection time-out ends it.
TEST_F (Transport, ConnectionThatNeverCompletesEndsAfterTheTimeOut)
{
    const auto listener = ::socket (AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind takes a free one. getsockname below writes the real port back into
    // this structure, which the fillers and the request then use; it must therefore run before
    // both.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (listener, (sockaddr*) &address, sizeof (address)), 0);
    // With a backlog of 0 Linux keeps room for about one finished connection, and as nothing here
    // calls accept, that room is never given back.
    ASSERT_EQ (::listen (listener, 0), 0);
    ASSERT_EQ (::getsockname (listener, (sockaddr*) &address, &length), 0);

    std::vector<int> fillers;

    for (int i = 0; i < 4; ++i)
    {
        // Four attempts are more than the queue holds. The sockets are non-blocking because a
        // connect that finds the queue full would otherwise hold up the test itself; their results
        // do not matter.
        fillers.push_back (::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect (fillers.back(), (sockaddr*) &address, sizeof (address));
    }

    const auto port = ntohs (address.sin_port);
    std::string message;
    const auto seconds = secondsOf ([&]
    {
        message = messageOfThrown<ClientError> ([&] { get (fmt::format ("http://127.0.0.1:{}/file", port)); });
    });

    // curl words it one of two ways, depending on which of its own checks
    // notices the expired time-out first; both name the time-out.
    EXPECT_TRUE (std::regex_match (message, std::regex (fmt::format ("Failed to connect to 127\\.0\\.0\\.1 port {} after 80\\d\\d ms: "
                                                                     "Timeout was reached|Connection timeout after 80\\d\\d ms", port))))
        << message;
    // In the pattern above, the bar splits the whole expression, so either wording must match the
    // message from start to end. The message speaks of 8000 to 8099 ms; these bounds check the
    // time that really passed, with 0.1 s of slack below 8 s and 3 s above.
    EXPECT_GE (seconds, 7.9);
    EXPECT_LT (seconds, 11.0);

    // The sockets must stay open until the request is over: with the listener closed, the
    // connection would be refused at once instead of timing out.
    for (const auto fd : fillers)
        ::close (fd);

    ::close (listener);
}

TEST_F (Transport, CancelEndsARequestThatWaitsForAnAnswerAtOnce)
{
    // Written by the canceller and read only after join, which puts the two accesses in order
    // without a lock.
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller ([&]
    {
        // Waits until the handler has counted the request. The cancel then meets a request that
        // has been sent and is waiting for its answer, not one that has yet to start.
        while (requests == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        // Taken before the cancel is asked for, so the measured span includes the time
        // requestCancel itself takes.
        cancelledAt = std::chrono::steady_clock::now();
        control.requestCancel();
    });

    EXPECT_EQ (messageOfThrown<TaskCancelledError> ([&] { get (http.url ("/silent")); }), "async task is cancelled");
    const auto endedAt = std::chrono::steady_clock::now();
    canceller.join();

    // Two seconds is well below the handler's 60 and the client's own limit of 8 seconds without
    // data, so neither of these can pass for the cancel.
    EXPECT_LT (endedAt - cancelledAt, std::chrono::seconds (2));
}

// Sets environment variables for the life of the object.
class ScopedEnvironment
{
public:
    // A value sets the variable and nullopt removes it. Name each variable once: for a name given
    // twice the second saved value is the first change, and restoring in the same order would end
    // on that.
    ScopedEnvironment (std::vector<std::pair<std::string, std::optional<std::string>>> changes)
    {
        for (const auto& [name, value] : changes)
        {
            // The pointer leads into the environment itself and may be invalid after setenv or
            // unsetenv, so the old text is copied into saved before set is called.
            const auto* old = std::getenv (name.c_str());
            saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
            set (name, value);
        }
    }

    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved)
            set (name, value);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

    // Tells an empty value from an absent one: an empty string leaves the variable set to nothing,
    // while nullopt takes it out. The restore depends on this to bring back a variable that did
    // not exist.
    static void set (const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
};

TEST_F (Transport, UsesTheProxyFromTheEnvironment)
{
    testing_support::LocalHttpServer proxy;
    std::string proxied;
    // Matches every path, and answers with a body unlike the fixture's, so the text alone shows
    // which server replied.
    proxy.server.Get (".*", [&] (const httplib::Request& request, httplib::Response& response)
    {
        proxied = request.target;
        response.set_content ("{\"via\": \"proxy\"}", "application/json");
    });
    proxy.start();

    // Both spellings of no_proxy are removed, or a value from the surroundings could keep the
    // proxy out. As this is declared after the proxy, the variables are restored before the proxy
    // is taken down.
    const ScopedEnvironment environment ({ { "http_proxy", proxy.url ("") },
                                           { "no_proxy", std::nullopt },
                                           { "NO_PROXY", std::nullopt } });

    // Names under .invalid never resolve, so an answer shows that the look-up was left to the
    // proxy.
    EXPECT_EQ (get ("http://kestrune.invalid/file?x=1"), "{\"via\": \"proxy\"}");
    // A proxy is given the whole address in the request line, where a server would be given only
    // the path and query.
    EXPECT_EQ (proxied, "http://kestrune.invalid/file?x=1");
    EXPECT_EQ (requests, 0);
}

// no_proxy as libcurl 7.88 reads it (curl's own answers, measured with the
// same variables): the program's reading decides whether it looks the name
// up itself, and a name only the proxy can resolve fails wherever the two
// differ.
TEST_F (Transport, ReadsNoProxyAsLibcurlDoes)
{
    testing_support::LocalHttpServer proxy;
    proxy.server.Get (".*", [&] (const httplib::Request&, httplib::Response& response)
    {
        response.set_content ("{\"via\": \"proxy\"}", "application/json");
    });
    proxy.start();

    struct NoProxyCase
    {
        const char* noProxy;
        std::string address;
        bool viaProxy;
    };

    // Has an answer only by way of the proxy. Asked directly, the name fails to resolve and the
    // error's text then fails the comparison.
    const auto onlyTheProxyKnows = std::string ("http://kestrune.invalid/file");
    // Can be answered both ways: the fixture gives one body and the proxy another, so the body
    // shows the way taken.
    const auto local = fmt::format ("http://localhost:{}/file", http.port);
    // Two entries traced: "nvalid" does end kestrune.invalid, but the character before it is an i
    // and not a dot, so the proxy is used. In "example.org;localhost" the semicolon separates
    // nothing, so the whole is one name that does not match localhost.
    const NoProxyCase cases[] = {
        // Only a star alone leaves every host out; one in a list or beside a blank is a name.
        { "*", local, false },
        { "localhost,*", onlyTheProxyKnows, true },
        { "*,localhost", onlyTheProxyKnows, true },
        { " *", onlyTheProxyKnows, true },
        { "* ", onlyTheProxyKnows, true },
        { "*.invalid", onlyTheProxyKnows, true },
        // Blanks separate entries as commas do.
        { "example.org localhost", local, false },
        { "example.org\tlocalhost", local, false },
        { " example.org ,  localhost ", local, false },
        { "example.org;localhost", local, true },
        // A leading and a trailing dot are taken off; a domain matches at a dot only.
        { ".localhost.", local, false },
        { "LOCALHOST", local, false },
        { "calhost", local, true },
        { "kestrune.invalid.example", onlyTheProxyKnows, true },
        { "nvalid", onlyTheProxyKnows, true },
    };

    for (const auto& c : cases)
    {
        // Made anew in each round and undone at its end, so no case sees the list of the one
        // before.
        const ScopedEnvironment environment ({ { "http_proxy", proxy.url ("") },
                                               { "no_proxy", std::string (c.noProxy) },
                                               { "NO_PROXY", std::nullopt } });
        requests = 0;
        std::string text;

        try
        {
            // A failure is turned into the compared text, so it shows up beside its no_proxy value
            // and the remaining cases still run.
            text = get (c.address);
        }
        catch (const std::exception& e)
        {
            text = e.what();
        }

        EXPECT_EQ (text, c.viaProxy ? "{\"via\": \"proxy\"}" : "{\"a\": 1}") << "[" << c.noProxy << "] " << c.address;
        EXPECT_EQ (requests, c.viaProxy ? 0 : 1) << "[" << c.noProxy << "]";
        // Compares the program's own reading with the way the request really went. It has to run
        // while environment is alive, since it reads the same variables.
        EXPECT_EQ (environmentProxyServes (c.address), c.viaProxy) << "[" << c.noProxy << "]";
    }
}

// A certificate and key for 127.0.0.1, made fresh for the test.
struct TestCertificate
{
    explicit TestCertificate (const juce::File& folder)
        : certificate (folder.getChildFile ("server.crt").getFullPathName().toStdString()),
          key (folder.getChildFile ("server.key").getFullPathName().toStdString())
    {
        // The alternative names cover the address that LocalHttpsServer uses, so the certificate
        // fits its host and lacks only trust. The key is left without a passphrase because the
        // server is given none. Both paths stand in single quotes, so the folder's path must not
        // contain one.
        const auto command = fmt::format ("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                          "-addext subjectAltName=IP:127.0.0.1,DNS:localhost "
                                          "-keyout '{}' -out '{}' >/dev/null 2>&1", key, certificate);
        // The output of openssl is thrown away, so this flag is all that tells of a failure; check
        // it before using the two paths.
        made = std::system (command.c_str()) == 0;
    }

    std::string certificate, key;
    bool made = false;
};

// An HTTPS server with a thread of its own. Add the handlers to server first, then call start;
// port is 0 until then, so url is of use only afterwards.
class LocalHttpsServer
{
public:
    explicit LocalHttpsServer (const TestCertificate& identity)
        : server (identity.certificate.c_str(), identity.key.c_str()) {}

    ~LocalHttpsServer()
    {
        // The thread is joinable only if start was called. The stop has to come before the join,
        // because listen_after_bind returns only once the server is stopped.
        if (thread.joinable())
        {
            server.stop();
            thread.join();
        }
    }

    void start()
    {
        // Binding on the caller's thread fixes the port before the listening thread exists, so url
        // is right as soon as start returns.
        port = server.bind_to_any_port ("127.0.0.1");
        thread = std::thread ([this] { server.listen_after_bind(); });

        // httplib's stop does nothing on a server that is not yet running, so a destructor that
        // came too early would wait for a thread that never ends.
        while (! server.is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    std::string url (const std::string& path) const { return fmt::format ("https://127.0.0.1:{}{}", port, path); }

    httplib::SSLServer server;
    int port = 0;

private:
    std::thread thread;
};

TEST_F (Transport, RefusesAServerWhoseCertificateIsNotTrusted)
{
    const TestCertificate identity (temporary.folder);
    ASSERT_TRUE (identity.made) << "openssl could not make a certificate";
    LocalHttpsServer https (identity);
    https.server.Get ("/file", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("{}", "application/json"); });
    https.start();

    EXPECT_EQ (messageOfThrown<ClientError> ([&] { get (https.url ("/file")); }),
               "SSL certificate problem: self-signed certificate");
}

// Copies bytes both ways between a proxy's client and a connection to port
// on loopback until either side closes.
void relay (int client, int port)
{
    // This socket belongs to the function and is closed at its end; client is left open for the
    // caller. If the connect fails, nothing is copied.
    const auto server = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((std::uint16_t) port);

    if (::connect (server, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
    {
        pollfd ends[] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
        char buffer[16384];

        // Ten seconds without a byte from either side end the loop as a close does, so a stuck
        // tunnel cannot hold its thread for good.
        for (bool open = true; open && ::poll (ends, 2, 10000) > 0;)
        {
            for (int from = 0; from < 2 && open; ++from)
            {
                // poll also reports a hang-up or an error, which were not asked for. Any event
                // therefore leads to a recv, whose result of 0 or less ends the loop.
                if (ends[from].revents == 0)
                    continue;

                const auto got = ::recv (ends[from].fd, buffer, sizeof (buffer), 0);
                // 1 - from picks the other end: 0 sends to 1, and 1 to 0. A send that takes fewer
                // bytes than were received ends the relay, since the rest would be lost from the
                // stream. MSG_NOSIGNAL keeps a closed peer from ending the process with SIGPIPE.
                open = got > 0 && ::send (ends[1 - from].fd, buffer, (size_t) got, MSG_NOSIGNAL) == got;
            }
        }
    }

    ::close (server);
}

struct TunnelCase
{
    const char* label;
    bool opensTheTunnel;
    // An error text in both cases: even an opened tunnel ends at the certificate check, and that
    // error can only come from beyond the proxy.
    const char* expected;
};

// A secure link through a proxy goes through the tunnel the proxy opens
// (CONNECT); the proxy's answer to CONNECT is never the server's. Through
// an open tunnel the server's own certificate is met; a refused tunnel says
// so in curl's words.
TEST_F (Transport, HttpsGoesThroughTheProxysTunnel)
{
    const TestCertificate identity (temporary.folder);
    ASSERT_TRUE (identity.made) << "openssl could not make a certificate";
    LocalHttpsServer https (identity);
    https.server.Get ("/file", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("{}", "application/json"); });
    https.start();

    const TunnelCase cases[] = {
        { "tunnel opened", true, "SSL certificate problem: self-signed certificate" },
        { "tunnel refused", false, "CONNECT tunnel failed, response 403" },
    };

    for (const auto& c : cases)
    {
        // Declared before the proxy, whose handler writes to it, and so still there when the proxy
        // is destroyed.
        std::string asked;
        service_testing::RawHttpServer proxy ([&] (service_testing::RawHttpServer& self, int socket, const std::string& head)
        {
            asked = head.substr (0, head.find ("\r\n"));

            if (! c.opensTheTunnel)
            {
                self.send (socket, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
                return;
            }

            // From here on the socket carries TLS bytes that the proxy passes along unread. relay
            // returns only when the tunnel is over, which keeps the handler busy for as long as
            // the tunnel is needed.
            if (self.send (socket, "HTTP/1.1 200 Connection established\r\n\r\n"))
                relay (socket, https.port);
        });
        // curl chooses the variable by the scheme of the address asked for, not by the proxy's
        // own, hence https_proxy for a proxy that speaks plain HTTP.
        const ScopedEnvironment environment ({ { "https_proxy", proxy.url ("") },
                                               { "no_proxy", std::nullopt },
                                               { "NO_PROXY", std::nullopt } });

        EXPECT_EQ (messageOfThrown<ClientError> ([&] { get (https.url ("/file")); }), c.expected) << c.label;
        EXPECT_EQ (asked, fmt::format ("CONNECT 127.0.0.1:{} HTTP/1.1", https.port)) << c.label;
    }
}

// Trusting the test's certificate takes binding a bundle with it over the
// system's store, in a mount namespace of the test's own.
TEST (TransportIsolated, TrustedHttpsServer)
{
    EXPECT_CHILD_PASSED_IN_NAMESPACES ("TransportIsolatedChild.DISABLED_TrustedHttpsServer");
}

TEST (TransportIsolatedChild, DISABLED_TrustedHttpsServer)
{
    service_testing::TemporaryFolder temporary;
    const TestCertificate identity (temporary.folder);
    SKIP_CHILD_UNLESS (identity.made);
    SKIP_CHILD_UNLESS (testing_support::bringLoopbackUp());
    // A self-signed certificate is its own authority, so its file alone can stand in for the whole
    // bundle. It must be in place before the first HTTPS request.
    SKIP_CHILD_UNLESS (testing_support::bindFileOver (identity.certificate, "/etc/ssl/certs/ca-certificates.crt"));

    const auto body = service_testing::sampleBytes (200000);
    StreamHash hash (DigestAlgorithm::sha256);
    hash.update (body.data(), body.size());
    const auto digest = hash.finish();
    // The header's form is the algorithm's name, an equals sign and the base64 of the raw digest
    // between two colons.
    const auto reprDigest = "sha-256=:" + juce::Base64::toBase64 (digest.data(), digest.size()).toStdString() + ":";
    const auto serveFile = [&] (const httplib::Request&, httplib::Response& response)
    {
        response.set_header ("Repr-Digest", reprDigest);
        response.set_content (body, "application/octet-stream");
    };

    // Serves the same bytes with the same digest as the HTTPS server, so the two downloads differ
    // in their scheme alone.
    testing_support::LocalHttpServer plain;
    plain.server.Get ("/file", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("plain", "text/plain"); });
    plain.server.Get ("/files/kestrune.run", serveFile);
    plain.start();

    LocalHttpsServer https (identity);
    https.server.Get ("/files/kestrune.run", serveFile);
    // Leads to a page that does exist and answers, so only the change of scheme can make the
    // request fail.
    https.server.Get ("/down", [&] (const httplib::Request&, httplib::Response& response)
                      { response.set_redirect (plain.url ("/file"), 302); });
    https.start();

    AsyncControlBlock control;
    const auto target = temporary.folder.getChildFile ("kestrune.run");
    const auto secure = service_testing::downloadInto (control, temporary.folder, https.url ("/files/kestrune.run"),
                                                       (std::int64_t) body.size());

    juce::MemoryBlock written;
    target.loadFileAsData (written);
    // The string is built with its size, so zero bytes in the sample are compared too and do not
    // end it early.
    EXPECT_EQ (std::string ((const char*) written.getData(), written.getSize()), body);

    // Only a digest that came over https vouches for the file.
    EXPECT_EQ (secure.checkedDigest, DigestAlgorithm::sha256);
    EXPECT_TRUE (secure.digestOverHttps);
    // The digest is still checked here, but digestOverHttps stays false. The first file was read
    // back beforehand, as this download uses the same folder.
    const auto overHttp = service_testing::downloadInto (control, temporary.folder, plain.url ("/files/kestrune.run"),
                                                         (std::int64_t) body.size());
    EXPECT_EQ (overHttp.checkedDigest, DigestAlgorithm::sha256);
    EXPECT_FALSE (overHttp.digestOverHttps);

    // A secure link never continues over plain http.
    const auto message = messageOfThrown<ServerError> ([&] { httpGetText (control, https.url ("/down")); });
    EXPECT_NE (message.find ("refused to follow the server's redirect"), std::string::npos) << message;

    // Stands last, so a child that ended early has not reported a pass.
    testing_support::reportToParent (testing_support::childPassed);
}

// A resolver of the test's own on the private loopback: first none (the name
// is unknown at once), then one that takes the question and never answers.
TEST (TransportIsolated, NameLookUps)
{
    EXPECT_CHILD_PASSED_IN_NAMESPACES ("TransportIsolatedChild.DISABLED_NameLookUps");
}

TEST (TransportIsolatedChild, DISABLED_NameLookUps)
{
    service_testing::TemporaryFolder temporary;
    const auto resolverConfiguration = temporary.folder.getChildFile ("resolv.conf");
    // One question with a wait of 30 seconds: a look-up that the cancel did not break off would
    // far exceed the 2 seconds allowed below. The line ending is given because JUCE writes CR LF
    // by default.
    SKIP_CHILD_UNLESS (resolverConfiguration.replaceWithText ("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n", false, false, "\n"));
    SKIP_CHILD_UNLESS (testing_support::bringLoopbackUp());
    SKIP_CHILD_UNLESS (testing_support::bindFileOver (resolverConfiguration.getFullPathName().toStdString(), "/etc/resolv.conf"));

    AsyncControlBlock control;
    // Nothing is bound to port 53 yet, so the question is rejected by the loopback at once and the
    // 30 seconds do not run.
    EXPECT_EQ (messageOfThrown<ClientError> ([&] { httpGetText (control, "http://kestrune.test/api/version"); }),
               "Could not resolve host: kestrune.test");

    // Opened only after the first look-up: bound any earlier, it would take that question too and
    // leave it waiting.
    const auto resolver = ::socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons (53);
    // Ports below 1024 usually need a privilege, so whether this works depends on the machine.
    SKIP_CHILD_UNLESS (::bind (resolver, (sockaddr*) &address, sizeof (address)) == 0);

    AsyncControlBlock waiting;
    std::string outcome;
    std::chrono::steady_clock::time_point endedAt;
    std::thread worker ([&]
    {
        try
        {
            httpGetText (waiting, "http://kestrune.test/api/version");
        }
        catch (const std::exception& e)
        {
            // An exception that left the thread's function would end the whole process, so its
            // text is kept for the test to read after join.
            outcome = e.what();
        }

        endedAt = std::chrono::steady_clock::now();
    });

    // The question arrives; it is never answered.
    char question[512];
    // Blocks until the look-up has sent its question, so the cancel below meets a request that is
    // waiting for the resolver.
    ASSERT_GT (::recv (resolver, question, sizeof (question), 0), 0);

    const auto cancelledAt = std::chrono::steady_clock::now();
    waiting.requestCancel();
    worker.join();

    EXPECT_EQ (outcome, "async task is cancelled");
    EXPECT_LT (endedAt - cancelledAt, std::chrono::seconds (2));

    testing_support::reportToParent (testing_support::childPassed);
}
} // namespace
