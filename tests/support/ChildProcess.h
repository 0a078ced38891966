#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

extern char** environ;

namespace testing_support
{
// One change to the child's environment; no value removes the variable.
struct EnvironmentChange
{
    std::string name;
    std::optional<std::string> value;
};

constexpr uid_t nobodyId = 65534;

// A child reports a small value through its exit code, offset so that neither
// a failed test (1) nor a filter that matched nothing (0) can be mistaken for it.
constexpr int childReportBase = 40;

// What a child run reports through reportToParent: it passed, or it could not
// set up what it needs (then the parent skips).
constexpr int childPassed = 0;
constexpr int childCannotIsolate = 1;

[[noreturn]] inline void reportToParent (int value)
{
    std::fflush (stdout);
    std::_Exit (::testing::Test::HasFailure() ? 1 : childReportBase + value);
}

// Starts one test of this test program again in a fresh process (disabled
// tests included), with the given environment changes and, when asked, as
// the unprivileged user "nobody", and returns at once with its process id
// (negative when it could not be started). Used for what a process can only
// do once or only without root rights (start in a locale, meet permissions),
// and for a second copy of the program running beside this one.
inline pid_t startTestInChild (const std::string& testName,
                               const std::vector<EnvironmentChange>& changes,
                               bool asNobody = false)
{
    std::vector<std::string> environment;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        const auto name = variable.substr (0, variable.find ('='));
        bool changed = false;

        for (const auto& change : changes)
            changed = changed || change.name == name;

        if (! changed)
            environment.push_back (variable);
    }

    for (const auto& change : changes)
        if (change.value.has_value())
            environment.push_back (change.name + "=" + *change.value);

    std::vector<std::string> arguments { "/proc/self/exe",
                                         "--gtest_filter=" + testName,
                                         "--gtest_also_run_disabled_tests" };

    // Everything the child needs is built before fork: after it, only system calls.
    std::vector<char*> argv, envp;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    for (auto& variable : environment)
        envp.push_back (variable.data());

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    const auto pid = ::fork();

    if (pid == 0)
    {
        if (asNobody && (::setgroups (0, nullptr) != 0 || ::setgid (nobodyId) != 0 || ::setuid (nobodyId) != 0))
            ::_exit (126);

        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    return pid;
}

// Waits for a child started by startTestInChild; its exit code, or -1 when
// it did not exit normally.
inline int exitCodeOfChild (pid_t pid)
{
    int status = 0;

    if (pid < 0 || ::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
        return -1;

    return WEXITSTATUS (status);
}

// startTestInChild, waiting for the child's exit code (-1 when it did not exit normally).
inline int runTestInChild (const std::string& testName,
                           const std::vector<EnvironmentChange>& changes,
                           bool asNobody = false)
{
    return exitCodeOfChild (startTestInChild (testName, changes, asNobody));
}

// Ends a child run that cannot set up what it needs: the parent skips.
#define SKIP_CHILD_UNLESS(condition)                                                              \
    do                                                                                            \
    {                                                                                             \
        if (! (condition))                                                                        \
        {                                                                                         \
            std::printf ("cannot isolate: %s failed (%s)\n", #condition, std::strerror (errno)); \
            testing_support::reportToParent (testing_support::childCannotIsolate);               \
        }                                                                                         \
    } while (false)

// Turns a child run's exit code into the parent's verdict; whyNot says what the
// machine lacks when the child could not set itself up.
#define EXPECT_CHILD_REPORTED_PASS(exitCode, testName, whyNot)                              \
    do                                                                                      \
    {                                                                                       \
        const auto code = (exitCode);                                                       \
        if (code == testing_support::childReportBase + testing_support::childCannotIsolate) \
            GTEST_SKIP() << whyNot;                                                         \
        EXPECT_EQ (code, testing_support::childReportBase + testing_support::childPassed)   \
            << "the child run of " << testName << " failed; its output is above";          \
    } while (false)

// Runs one test again in a child of its own and gives the parent's verdict.
#define EXPECT_CHILD_PASSED(testName, whyNot) \
    EXPECT_CHILD_REPORTED_PASS (testing_support::runTestInChild (testName, {}), testName, whyNot)

// As EXPECT_CHILD_PASSED, without root rights (as "nobody" when this process
// has them; runTestInChild ends with 126 when it cannot become "nobody", 127
// when "nobody" cannot run this program).
#define EXPECT_CHILD_PASSED_WITHOUT_ROOT(testName)                                                          \
    do                                                                                                      \
    {                                                                                                       \
        const auto asUser = testing_support::runTestInChild (testName, {}, ::geteuid() == 0);              \
        if (asUser == 126)                                                                                  \
            GTEST_SKIP() << "cannot become the unprivileged user here";                                     \
        if (asUser == 127)                                                                                  \
            GTEST_SKIP() << "the unprivileged user cannot run this test program from where it was built";   \
        EXPECT_CHILD_REPORTED_PASS (asUser, testName, "the child could not set itself up");                 \
    } while (false)
} // namespace testing_support
