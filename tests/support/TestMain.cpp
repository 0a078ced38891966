#include "support/TestTasks.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
// Cancelled tasks end within moments; a task still running after this long
// never will, and that is a fault of its own.
constexpr int taskEndTimeoutMs = 60000;

// A plain program gets JUCE's X error handlers only when it looks like an
// application; without them a real window on a bare X server kills the process.
juce::JUCEApplicationBase* createNoApplication()
{
    return nullptr;
}
} // namespace

TaskRunner& testing_support::testTasks()
{
    static TaskRunner tasks;
    return tasks;
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::JUCEApplicationBase::createInstance = &createNoApplication;
    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();

    // Workers are never joined. One still inside curl when exit() tears the
    // TLS library down crashes the process after every test has passed.
    if (! testing_support::testTasks().waitUntilNoneRuns (taskEndTimeoutMs))
    {
        std::fprintf (stderr, "A task was still running %d ms after the tests ended.\n", taskEndTimeoutMs);
        return 1;
    }

    return result;
}
