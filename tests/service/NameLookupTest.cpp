/*
 * Checks how a transfer's host name is looked up when the IPv4 and IPv6 answers come late, empty
 * or not at all. The first tests call the decision functions directly, with made-up times and
 * addresses. The others make real HTTP requests in a child process with its own namespaces, where
 * the resolver files point to a stub that answers as each case says. There the resolver has to be
 * in place before the first transfer, and the child reports its pass as its last step.
 */
#include "ServiceTestSupport.h"

#include "errors/Errors.h"
#include "service/transport/ConnectionCache.h"
#include "service/transport/NameLookups.h"
#include "service/updates/UpdateInfo.h"
#include "support/Namespaces.h"
#include "support/StubResolver.h"

#include <cstdlib>

using service_testing::messageOfThrown;
using testing_support::StubResolver;
using Reply = StubResolver::Reply;

namespace
{
// Inside a child with namespaces of its own: loopback up, and a resolver
// configuration that names only the stub, with a hosts file that knows none
// of the test's names. The stub's questions go unanswered for 30 s when it
// stays silent, far longer than any look-up here may wait.
bool useStubResolver (service_testing::TemporaryFolder& temporary, StubResolver& stub)
{
    const auto folder = temporary.folder;
    const auto resolverConfiguration = folder.getChildFile ("resolv.conf");
    const auto hosts = folder.getChildFile ("hosts");
    const auto nameServices = folder.getChildFile ("nsswitch.conf");

    // The chain stops at the first step that fails, and the caller then skips the child. Each file
    // is written before it is bound over the one in /etc, and loopback is up before the stub
    // listens on it. The explicit "\n" replaces JUCE's default line ending, which would leave
    // carriage returns in the configuration.
    return testing_support::bringLoopbackUp()
           && resolverConfiguration.replaceWithText ("nameserver 127.0.0.53\noptions timeout:30 attempts:1\n", false, false, "\n")
           && hosts.replaceWithText ("127.0.0.1 localhost\n::1 localhost\n", false, false, "\n")
           && nameServices.replaceWithText ("hosts: files dns\n", false, false, "\n")
           && testing_support::bindFileOver (resolverConfiguration.getFullPathName().toStdString(), "/etc/resolv.conf")
           && testing_support::bindFileOver (hosts.getFullPathName().toStdString(), "/etc/hosts")
           && testing_support::bindFileOver (nameServices.getFullPathName().toStdString(), "/etc/nsswitch.conf")
           && stub.start ("127.0.0.53");
}

// The order in which a look-up's families answer decides when it ends.
TEST (NameLookupSteps, WaitsForTheOtherFamilyOnlyBriefly)
{
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::time_point {} + 1h;
    const std::vector<std::string> some { "192.0.2.1" };

    struct Case
    {
        const char* name;
        // For a family, nullopt means no answer yet and an empty vector means an answer without
        // addresses. The last member is the time at which addresses first came.
        LookupProgress progress;
        std::chrono::milliseconds since;
        LookupStep expected;
    };

    // The delay is 50 ms and its end counts as passed: 49 ms still waits, 50 ms uses what is
    // there. An empty answer starts no delay, so the silent family is still awaited after 10 s.
    const Case cases[] = {
        { "nothing yet", {}, 0ms, LookupStep::wait },
        { "one family has addresses, within the delay", { std::nullopt, some, start }, 49ms, LookupStep::wait },
        { "one family has addresses, the delay passed", { std::nullopt, some, start }, 50ms, LookupStep::useAddresses },
        { "one family has none, the other silent", { std::vector<std::string> {}, std::nullopt, std::nullopt }, 10s, LookupStep::wait },
        { "both answered, one with addresses", { std::vector<std::string> {}, some, start }, 0ms, LookupStep::useAddresses },
        { "both answered, none", { std::vector<std::string> {}, std::vector<std::string> {}, std::nullopt }, 0ms, LookupStep::fail },
    };

    for (const auto& c : cases)
        EXPECT_EQ (nextLookupStep (c.progress, start + c.since), c.expected) << c.name;
}

TEST (NameLookupSteps, HandsCurlBothFamiliesInTurn)
{
    // IPv6 addresses are the first list and go in brackets; the lists are taken alternately, and
    // what is left of the longer one follows. The leading + makes curl let the entry expire like
    // one it looked up itself.
    EXPECT_EQ (curlResolveEntry ("kestrune.test", 443, { { "2001:db8::1", "2001:db8::2" }, { "192.0.2.1" } }),
               "+kestrune.test:443:[2001:db8::1],192.0.2.1,[2001:db8::2]");
    EXPECT_EQ (curlResolveEntry ("kestrune.test", 80, { {}, { "192.0.2.1", "192.0.2.2" } }),
               "+kestrune.test:80:192.0.2.1,192.0.2.2");

    for (const auto* written : { "127.0.0.1", "[::1]", "localhost", "LocalHost", "a.localhost", "bücher.test", "" })
        EXPECT_FALSE (hostNeedsLookup (written)) << written;

    EXPECT_TRUE (hostNeedsLookup ("kestrune.test"));
}

// Transfers by name through a resolver that answers each family as the case
// says, to a server on both loopback addresses.
TEST (NameLookupIsolated, EachFamilyAnsweredOrNot)
{
    // The text must match the child test's full name. GoogleTest passes over DISABLED_ tests in an
    // ordinary run, so the /etc files are replaced only in a child started for it.
    EXPECT_CHILD_PASSED_IN_NAMESPACES ("NameLookupIsolatedChild.DISABLED_EachFamilyAnsweredOrNot");
}

TEST (NameLookupIsolatedChild, DISABLED_EachFamilyAnsweredOrNot)
{
    service_testing::TemporaryFolder temporary;
    StubResolver stub;
    SKIP_CHILD_UNLESS (useStubResolver (temporary, stub));

    testing_support::LocalHttpServer server;
    server.server.Get ("/version", [] (const httplib::Request&, httplib::Response& response)
                       { response.set_content ("1.0", "text/plain"); });
    // One listener serves both families, because the address in the link has a single port
    // whichever family is used.
    server.start ("::");
    SKIP_CHILD_UNLESS (server.port > 0);

    struct Case
    {
        const char* host;
        // The A reply comes first and the AAAA reply second, the reverse of the IPv6-first lists
        // given to curlResolveEntry.
        StubResolver::NameReplies replies;
        // Empty when the transfer is to succeed.
        std::string failure;
        // Far below the resolver's 30 s, so a transfer that waited for a silent family would time
        // out and fail its case. The silent case lowers it to 1000 ms, the figure in its expected
        // message.
        std::chrono::milliseconds connectLimit { 8000 };
    };

    const Case cases[] = {
        { "aaaa-dropped.test", { { Reply::address, "127.0.0.1" }, { Reply::never, {} } }, {} },
        { "a-dropped.test", { { Reply::never, {} }, { Reply::address, "::1" } }, {} },
        { "both-answered.test", { { Reply::address, "127.0.0.1" }, { Reply::address, "::1" } }, {} },
        { "ipv4-only.test", { { Reply::address, "127.0.0.1" }, { Reply::noAddress, {} } }, {} },
        { "no-address.test", { { Reply::noAddress, {} }, { Reply::noAddress, {} } }, "Could not resolve host: no-address.test" },
        { "unknown.test", {}, "Could not resolve host: unknown.test" },
        { "silent.test", { { Reply::never, {} }, { Reply::never, {} } }, "Resolving timed out after 1000 milliseconds",
          std::chrono::milliseconds (1000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);

        if (std::string (c.host) != "unknown.test")
            stub.answer (c.host, c.replies);

        // Both are new for each case, so the first request has to ask the stub; only the second
        // request of the same case can find the name in the cache.
        AsyncControlBlock control;
        ConnectionCache cache;
        const auto address = fmt::format ("http://{}:{}/version", c.host, server.port);
        auto limits = replyTransferLimits();
        limits.connectTimeout = c.connectLimit;

        if (! c.failure.empty())
        {
            try
            {
                httpGetText (control, address, limits, &cache);
                ADD_FAILURE() << "the transfer succeeded";
            }
            catch (const ClientError& e)
            {
                EXPECT_EQ (std::string (e.what()), c.failure);
                EXPECT_EQ (e.kind(), FailureKind::cannotReach);
            }

            continue;
        }

        EXPECT_EQ (httpGetText (control, address, limits, &cache), "1.0");

        // A family that never answers was asked, and the transfer went on without it.
        for (const auto& [reply, type] : { std::pair { c.replies.a.reply, StubResolver::typeA },
                                           std::pair { c.replies.aaaa.reply, StubResolver::typeAaaa } })
            if (reply == Reply::never)
                stub.waitForQuestion (c.host, type);

        // The session's cache answers the next request to the same name.
        const auto asked = stub.questionsFor (c.host, StubResolver::typeA) + stub.questionsFor (c.host, StubResolver::typeAaaa);
        // Questions to silent families were waited for before the count was taken, so a late one
        // from the first transfer cannot look like a new look-up.
        EXPECT_EQ (httpGetText (control, address, limits, &cache), "1.0");
        EXPECT_EQ (stub.questionsFor (c.host, StubResolver::typeA) + stub.questionsFor (c.host, StubResolver::typeAaaa), asked);
    }

    testing_support::reportToParent (testing_support::childPassed);
}

// A proxy named in the environment is looked up the same way; the server's
// name is the proxy's to look up, and never asked here.
TEST (NameLookupIsolated, ProxyByName)
{
    EXPECT_CHILD_PASSED_IN_NAMESPACES ("NameLookupIsolatedChild.DISABLED_ProxyByName");
}

TEST (NameLookupIsolatedChild, DISABLED_ProxyByName)
{
    service_testing::TemporaryFolder temporary;
    StubResolver stub;
    SKIP_CHILD_UNLESS (useStubResolver (temporary, stub));
    // The silent AAAA shows that a proxy's name does not wait for both families either.
    stub.answer ("proxy.test", { { Reply::address, "127.0.0.1" }, { Reply::never, {} } });

    testing_support::LocalHttpServer proxy;
    std::string forwarded;
    proxy.server.Get (".*", [&] (const httplib::Request& request, httplib::Response& response)
    {
        // A plain HTTP proxy receives the whole URL as the target, which shows that the request
        // was really sent by way of the proxy.
        forwarded = request.target;
        response.set_content ("through the proxy", "text/plain");
    });
    proxy.start();

    // The proxy variable is set only in this child process, so nothing has to restore it
    // afterwards.
    AsyncControlBlock control;
    ::setenv ("http_proxy", fmt::format ("http://proxy.test:{}", proxy.port).c_str(), 1);
    EXPECT_EQ (httpGetText (control, "http://far-away.test/version"), "through the proxy");
    EXPECT_EQ (forwarded, "http://far-away.test/version");
    stub.waitForQuestion ("proxy.test", StubResolver::typeAaaa);
    EXPECT_EQ (stub.questionsFor ("far-away.test", StubResolver::typeA), 0);

    ::setenv ("http_proxy", fmt::format ("http://unknown-proxy.test:{}", proxy.port).c_str(), 1);

    try
    {
        httpGetText (control, "http://far-away.test/version");
        ADD_FAILURE() << "the transfer succeeded";
    }
    catch (const ClientError& e)
    {
        EXPECT_EQ (std::string (e.what()), "Could not resolve proxy: unknown-proxy.test");
        // The same look-up failure for a server's own name is cannotReach; for a proxy, the kind
        // and the text must both point to the proxy.
        EXPECT_EQ (e.kind(), FailureKind::proxy);
    }

    testing_support::reportToParent (testing_support::childPassed);
}
} // namespace
