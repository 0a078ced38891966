/*
 * Drives the welcome page as a user would, by typing, browsing and pressing keys, then compares
 * the folder in the model, the hint and whether Next is available. Editor and button notifications
 * arrive through the message loop, so the tests pump it between an action and its checks. The
 * folder chooser is replaced by a function that returns a prepared answer, so no dialog opens. The
 * path tests need no page: they call PathEditor::fileForText directly, with HOME replaced for the
 * length of the test.
 */
#include "WizardFixture.h"

#include "wizard/LangSelect.h"
#include "wizard/PathEditor.h"
#include "wizard/Welcome.h"

#include <pwd.h>

using testing_support::pumpFor;

namespace
{
class WelcomePage : public WizardFixture
{
protected:
    // Setting the text with notification only posts the change, so the loop is pumped until the
    // page has handled it. Checks made without the pump would see the previous folder and hint.
    void type (Welcome& page, const juce::String& text)
    {
        auto& editor = page.pathEditor.textEditor;
        editor.setText (text, true);
        pumpFor (50);
    }

    InstallerModel& model() { return installerModel(); }
};

TEST_F (WelcomePage, StartsWithTheDefaultFolderAndNoHint)
{
    Welcome page (installerModel());
    page.updateUI();
    pumpFor (50);

    const auto defaultFolder = home.getChildFile ("Documents/Kestrune Downloads");
    EXPECT_EQ (defaultFolder, model().getDestinationFolder());
    EXPECT_EQ (defaultFolder.getFullPathName(), page.pathEditor.textEditor.getText());
    EXPECT_EQ (juce::String(), page.getHintLabel().getText());
    EXPECT_TRUE (page.canGoNext());
    EXPECT_EQ (juce::String ("Next"), page.getNextButton().getButtonText());
    EXPECT_EQ (juce::String ("Browse"), page.pathEditor.browseButton.getButtonText());
}

TEST_F (WelcomePage, TypedTextDecidesTheFolderAndTheHint)
{
    struct Case
    {
        juce::String typed;
        juce::File folder;
        juce::String hint;
        bool canGoNext;
    };

    // The rows run on one page in this order, so they also show that it recovers: the home folder
    // row follows two that name no folder, and must clear the hint and enable Next again. A
    // relative name such as "Downloads" is not resolved against the working directory; it gives an
    // empty File.
    const std::vector<Case> cases {
        { "~/NewFolder", home.getChildFile ("NewFolder"), "A folder will be created if it does not exist", true },
        { "Downloads", {}, "Please select a location to save downloaded files", false },
        { "", {}, "Please select a location to save downloaded files", false },
        { home.getFullPathName() + "/", home, "", true },
        { "/", juce::File ("/"), "", true },
    };

    Welcome page (installerModel());

    for (const auto& c : cases)
    {
        type (page, c.typed);
        EXPECT_EQ (c.folder, model().getDestinationFolder()) << c.typed;
        EXPECT_EQ (c.hint, page.getHintLabel().getText()) << c.typed;
        EXPECT_EQ (c.canGoNext, page.canGoNext()) << c.typed;
        // The page must not write the resolved folder back into the editor, or the trailing slash
        // would vanish while the user is still typing the next part.
        EXPECT_EQ (c.typed, page.pathEditor.textEditor.getText());
    }
}

TEST_F (WelcomePage, BrowseReplacesTheTextOnlyWhenTheFolderDiffers)
{
    Welcome page (installerModel());
    auto& editor = page.pathEditor;
    int changes = 0;
    // The page's own handler is kept and called from the counter; replacing it outright would cut
    // the model and the hint off from the editor.
    auto original = editor.onChange;
    editor.onChange = [&] (juce::File f) { ++changes; original (f); };

    // Captured by reference, so each step below changes what the chooser returns by assigning
    // here. No value stands for a cancelled chooser.
    std::optional<juce::File> answer;
    editor.chooseFolder = [&] (const juce::File&) { return answer; };

    // Cancelled chooser: nothing changes.
    const auto before = editor.textEditor.getText();
    editor.browseButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (before, editor.textEditor.getText());
    EXPECT_EQ (0, changes);

    // The same folder with a trailing separator: the text is normalised, the folder is the same.
    type (page, home.getFullPathName() + "/");
    // Typing a different folder reports a change too; the reset leaves only what the browse button
    // causes.
    changes = 0;
    answer = home;
    editor.browseButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (home.getFullPathName(), editor.textEditor.getText());
    EXPECT_EQ (0, changes);

    // The folder already shown: nothing at all happens.
    editor.browseButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (0, changes);

    // Another folder: text, model and hint follow.
    answer = home.getChildFile ("Elsewhere");
    // triggerClick posts the click, so the chooser is not asked until the loop runs.
    editor.browseButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (1, changes);
    EXPECT_EQ (home.getChildFile ("Elsewhere"), model().getDestinationFolder());
    EXPECT_EQ (juce::String ("A folder will be created if it does not exist"), page.getHintLabel().getText());
}

TEST_F (WelcomePage, BrowseStartsInTheShownFolderOrTheDocuments)
{
    Welcome page (installerModel());
    auto& editor = page.pathEditor;
    juce::File start;
    // Records the proposed start folder and then cancels, so the shown text stays as it was.
    editor.chooseFolder = [&] (const juce::File& s) { start = s; return std::optional<juce::File>(); };

    editor.browseButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (home.getChildFile ("Documents/Kestrune Downloads"), start);

    type (page, "~/not-there");
    editor.browseButton.triggerClick();
    pumpFor (50);
    // The typed path is absolute but names a folder that does not exist, so the chooser starts in
    // the documents folder instead.
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), start);
}

TEST_F (WelcomePage, KeystrokesCoalesceIntoOneRefresh)
{
    Welcome page (installerModel());
    pumpFor (50);
    auto& editor = page.pathEditor.textEditor;

    // The loop is not pumped between the texts, so the notifications are handled when the editor
    // already holds "/tmp". The folder and hint must match that last text, not one of the
    // prefixes.
    for (auto text : { "/", "/t", "/tm", "/tmp" })
        editor.setText (text, true);

    pumpFor (100);
    EXPECT_EQ (juce::File ("/tmp"), model().getDestinationFolder());
    EXPECT_EQ (juce::String(), page.getHintLabel().getText());
}
TEST (PathText, NamesAFolderOnlyWhenAbsoluteAfterTildeExpansion)
{
    const testing_support::ScopedEnvironmentVariable homeVariable ("HOME", std::string ("/home/tester"));
    // The home of a named user comes from the user database, not from HOME, and differs between
    // systems, so the expected path is looked up and not written out.
    const auto rootHome = juce::String::fromUTF8 (getpwnam ("root") != nullptr ? getpwnam ("root")->pw_dir : "/root");

    // The folders need not exist, since only the text is judged. A trailing slash is dropped
    // except for the root itself, an unknown user gives no folder, and text is not trimmed: the
    // space before "/opt/x" makes it a relative path.
    const struct
    {
        const char* typed;
        juce::String expected;
    } cases[] = {
        { "/opt/x", "/opt/x" },
        { "/opt/x/", "/opt/x" },
        { "/", "/" },
        { "~", "/home/tester" },
        { "~/", "/home/tester" },
        { "~/Downloads", "/home/tester/Downloads" },
        { "~root", rootHome },
        { "~root/x", rootHome + "/x" },
        { "~nosuchuser-kestrune", "" },
        { "~nosuchuser-kestrune/x", "" },
        { "Downloads", "" },
        { "./x", "" },
        { "", "" },
        { " /opt/x", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.expected, PathEditor::fileForText (c.typed).getFullPathName()) << c.typed;
}

// A tilde path is only as absolute as HOME: "relative/home" would turn "~/x" into
// "relative/home/x", which must not be taken as a folder below the working directory.
TEST (PathText, AnUnsetOrRelativeHomeNamesNoFolder)
{
    for (const auto* home : { "", "relative/home" })
    {
        const testing_support::ScopedEnvironmentVariable homeVariable ("HOME", std::string (home));
        EXPECT_EQ (juce::File(), PathEditor::fileForText ("~/x")) << home;
    }
}

TEST_F (WelcomePage, UnknownUserKeepsNextDisabledWithTheSelectHint)
{
    Welcome page (installerModel());
    type (page, "~nosuchuser-kestrune/x");

    // An unknown user ends in the same state as a relative path, so there is no separate message
    // for it.
    EXPECT_EQ (juce::File(), model().getDestinationFolder());
    EXPECT_FALSE (page.canGoNext());
    EXPECT_EQ (juce::String ("Please select a location to save downloaded files"), page.getHintLabel().getText());
}

TEST_F (WelcomePage, ReturnInTheFolderFieldAndSpaceOnNextPressNext)
{
    Welcome page (installerModel());
    int nexts = 0;
    page.onNext = [&] { ++nexts; };

    // The default folder already allows Next, so nothing has to be typed first. The true result
    // says the editor consumed the key, and the press itself arrives through the loop.
    EXPECT_TRUE (page.pathEditor.textEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    pumpFor (50);
    EXPECT_EQ (1, nexts);

    EXPECT_TRUE (page.getNextButton().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    pumpFor (50);
    EXPECT_EQ (2, nexts);

    // No folder, no Next, whatever the key.
    type (page, "relative");
    // Starts the count again, so that 0 at the end means the key was ignored while no folder is
    // set.
    nexts = 0;
    page.pathEditor.textEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpFor (50);
    EXPECT_EQ (0, nexts);
}

TEST_F (WelcomePage, FailedUpdateInfoShowsItsDetailsLine)
{
    // Set before the model is first asked for, so that the failure is in place when the update
    // information is requested.
    failVersionRequests = 1;
    Welcome page (installerModel());
    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::failed));
    // Refreshes directly, so the hint can be read without pumping. The error is shown although the
    // default folder is valid and would otherwise leave the hint empty.
    page.updateUI();

    EXPECT_EQ (juce::String ("The download server is busy or refused the request. Please try again later.\n"
                             "Error details: HTTP error code 503"),
               page.getHintLabel().getText());
}
} // namespace
