#include "app/QuitSignals.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace
{
bool handlerIsDefault (int signalNumber)
{
    struct sigaction current {};
    ::sigaction (signalNumber, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

// Each signal reaches the message thread as one call; afterwards the signal's
// default handling is back.
TEST (QuitSignals, TermAndHupBecomeACallOnTheMessageThread)
{
    for (const auto signalNumber : { SIGTERM, SIGHUP })
    {
        ASSERT_TRUE (handlerIsDefault (signalNumber));
        int calls = 0;
        bool onMessageThread = false;

        {
            QuitSignals signals ([&]
            {
                ++calls;
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            });

            ASSERT_EQ (0, ::kill (::getpid(), signalNumber));
            EXPECT_TRUE (testing_support::pumpUntil ([&] { return calls > 0; }, 20000)) << strsignal (signalNumber);
            EXPECT_TRUE (onMessageThread) << strsignal (signalNumber);
        }

        EXPECT_EQ (calls, 1) << strsignal (signalNumber);
        EXPECT_TRUE (handlerIsDefault (signalNumber)) << strsignal (signalNumber);
    }
}
} // namespace
