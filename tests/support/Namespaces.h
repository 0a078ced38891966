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

// Runs one test again in namespaces of its own and gives the parent's verdict.
#define EXPECT_CHILD_PASSED_IN_NAMESPACES(testName)                                  \
    EXPECT_CHILD_REPORTED_PASS (testing_support::runTestInNamespaces (testName), testName, \
                                "this environment gives no private mount and network namespace (or mount failed)")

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
} // namespace testing_support
