#include "app/MainWindow.h"

#include "support/MessageLoop.h"
#include "wizard/WizardFixture.h"

#include <gtest/gtest.h>

namespace
{
class KeyboardInTheWindow : public WizardFixture
{
};

// Return on Next and at once Escape, through the window's own key handling:
// Escape goes to whatever has the focus when the Downloading page has just
// appeared, and must cancel.
TEST_F (KeyboardInTheWindow, EscapeRightAfterTheDownloadingPageAppearsCancels)
{
    releaseInstaller = false;
    auto& main = wizard();
    MainWindow window ("keyboard", main);
    bool drawn = false;
    window.afterFirstFrame = [&] { drawn = true; };
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return drawn; }));
    auto* peer = window.getPeer();
    ASSERT_NE (nullptr, peer);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return peer->isFocused(); }));
    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::ready));

    main.getWelcome().getNextButton().grabKeyboardFocus();
    ASSERT_TRUE (main.getWelcome().getNextButton().hasKeyboardFocus (false));
    peer->handleKeyPress (juce::KeyPress::returnKey, 0);
    ASSERT_TRUE (waitForPage (1));

    peer->handleKeyPress (juce::KeyPress::escapeKey, 0);
    ASSERT_TRUE (waitForPage (2));
    releaseInstaller = true;
    EXPECT_TRUE (main.getFinished().getDescriptionLabel().getText().contains ("The download was cancelled."));
}
} // namespace
