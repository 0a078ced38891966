#pragma once

#include "support/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>

namespace testing_support
{
// What a child run in namespaces reports through reportToParent.
constexpr int childPassed = 0;
constexpr int childCannotIsolate = 1;

// Runs one test of this program again in a fresh process that has a private
// mount namespace and a private network (with only its own loopback), so that
// the test can bind files over the machine's (a certificate store, a resolver
// configuration), mount a small file system or run a resolver of its own
// without changing anything outside. Returns the child's exit code, or -1.
inline int runTestInNamespaces (const std::string& testName)
{
    std::vector<std::string> arguments { "/proc/self/exe", "--gtest_filter=" + testName, "--gtest_also_run_disabled_tests" };
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    const auto pid = ::fork();

    if (pid == 0)
    {
        if (::unshare (CLONE_NEWNS | CLONE_NEWNET) != 0
            || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit (childReportBase + childCannotIsolate);

        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    int status = 0;

    if (pid < 0 || ::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
        return -1;

    return WEXITSTATUS (status);
}

// Turns the exit code of runTestInNamespaces into the parent's verdict.
#define EXPECT_CHILD_PASSED_IN_NAMESPACES(testName)                                                           \
    do                                                                                                        \
    {                                                                                                         \
        const auto code = testing_support::runTestInNamespaces (testName);                                    \
        if (code == testing_support::childReportBase + testing_support::childCannotIsolate)                   \
            GTEST_SKIP() << "this environment gives no private mount and network namespace (or mount failed)"; \
        EXPECT_EQ (code, testing_support::childReportBase + testing_support::childPassed)                     \
            << "the child run of " << testName << " failed; its output is above";                            \
    } while (false)

// Inside the private network the loopback interface starts down.
inline bool bringLoopbackUp()
{
    const auto fd = ::socket (AF_INET, SOCK_DGRAM, 0);

    if (fd < 0)
        return false;

    ifreq request {};
    std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
    const auto ok = ::ioctl (fd, SIOCGIFFLAGS, &request) == 0
                    && (request.ifr_flags |= IFF_UP, ::ioctl (fd, SIOCSIFFLAGS, &request) == 0);
    ::close (fd);
    return ok;
}

inline bool bindFileOver (const std::string& source, const std::string& target)
{
    return ::mount (source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// Ends a child run that cannot set up what it needs: the parent skips.
#define SKIP_CHILD_UNLESS(condition)                                                                        \
    do                                                                                                      \
    {                                                                                                       \
        if (! (condition))                                                                                  \
        {                                                                                                   \
            std::printf ("cannot isolate: %s failed (%s)\n", #condition, std::strerror (errno));           \
            testing_support::reportToParent (testing_support::childCannotIsolate);                         \
        }                                                                                                   \
    } while (false)
} // namespace testing_support
