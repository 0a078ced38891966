#include "app/QuitSignals.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace
{
using Handler = void (*) (int);

Handler currentHandler (int signalNumber)
{
    struct sigaction current {};
    ::sigaction (signalNumber, nullptr, &current);
    return current.sa_handler;
}

// Sets a signal's handling for one case and puts back what the test program
// was started with (a test run under `nohup` starts with SIGHUP ignored).
class ScopedHandling
{
public:
    ScopedHandling (int signalNumberToUse, Handler handler) : signalNumber (signalNumberToUse)
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        ::sigaction (signalNumber, &action, &inherited);
    }

    ~ScopedHandling() { ::sigaction (signalNumber, &inherited, nullptr); }

    ScopedHandling (const ScopedHandling&) = delete;
    ScopedHandling& operator= (const ScopedHandling&) = delete;

private:
    int signalNumber;
    struct sigaction inherited {};
};

// Each signal reaches the message thread as one call; afterwards the signal's
// earlier handling is back. A signal ignored from the start (`nohup`) stays
// ignored and calls nothing.
TEST (QuitSignals, TermAndHupBecomeACallOnTheMessageThreadUnlessIgnoredFromTheStart)
{
    struct Case
    {
        const char* name;
        Handler atStart;
        int expectedCalls;
    };

    const Case cases[] = {
        { "default handling", SIG_DFL, 1 },
        { "ignored", SIG_IGN, 0 },
    };

    for (const auto& c : cases)
    {
        for (const auto signalNumber : { SIGTERM, SIGHUP })
        {
            const ScopedHandling handling (signalNumber, c.atStart);
            int calls = 0;
            bool onMessageThread = false;

            {
                QuitSignals signals ([&]
                {
                    ++calls;
                    onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                });

                ASSERT_EQ (0, ::kill (::getpid(), signalNumber));

                if (c.expectedCalls > 0)
                {
                    EXPECT_TRUE (testing_support::pumpUntil ([&] { return calls > 0; }, 20000)) << c.name << ", " << strsignal (signalNumber);
                    EXPECT_TRUE (onMessageThread) << c.name << ", " << strsignal (signalNumber);
                }
                else
                {
                    // The pipe is read within one turn of the loop; an ignored signal never reaches it.
                    testing_support::pumpFor (200);
                }
            }

            EXPECT_EQ (c.expectedCalls, calls) << c.name << ", " << strsignal (signalNumber);
            EXPECT_EQ (c.atStart, currentHandler (signalNumber)) << c.name << ", " << strsignal (signalNumber);
        }
    }
}
} // namespace
