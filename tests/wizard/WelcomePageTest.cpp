#include "WizardFixture.h"

#include "localisation/LangSelect.h"
#include "wizard/PathEditor.h"
#include "wizard/Welcome.h"

using testing_support::pumpFor;

namespace
{
class WelcomePage : public WizardFixture
{
protected:
    void type (Welcome& page, const juce::String& text)
    {
        auto& editor = page.pathEditor().textEditor;
        editor.setText (text, true);
        pumpFor (50);
    }

    InstallerModel& model() { return *InstallerModel::getInstance(); }
};

TEST_F (WelcomePage, StartsWithTheDefaultFolderAndNoHint)
{
    Welcome page;
    page.updateUI();
    pumpFor (50);

    const auto defaultFolder = home.getChildFile ("Documents/Kestrune Downloads");
    EXPECT_EQ (defaultFolder, model().destinationFolder);
    EXPECT_EQ (defaultFolder.getFullPathName(), page.pathEditor().textEditor.getText());
    EXPECT_EQ (juce::String(), page.hintLabel->getText());
    EXPECT_TRUE (page.canGoNext());
    EXPECT_EQ (juce::String ("Next"), page.nextButton->getButtonText());
    EXPECT_EQ (juce::String ("Browse"), page.pathEditor().browseButton.getButtonText());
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

    const std::vector<Case> cases {
        { "~/NewFolder", home.getChildFile ("NewFolder"), "A folder will be created if it does not exist", true },
        { "Downloads", {}, "Please select a location to save downloaded files", false },
        { "", {}, "Please select a location to save downloaded files", false },
        { home.getFullPathName() + "/", home, "", true },
        { "/", juce::File ("/"), "", true },
    };

    Welcome page;

    for (const auto& c : cases)
    {
        type (page, c.typed);
        EXPECT_EQ (c.folder, model().destinationFolder) << c.typed;
        EXPECT_EQ (c.hint, page.hintLabel->getText()) << c.typed;
        EXPECT_EQ (c.canGoNext, page.canGoNext()) << c.typed;
        EXPECT_EQ (c.typed, page.pathEditor().textEditor.getText());
    }
}

TEST_F (WelcomePage, BrowseReplacesTheTextOnlyWhenTheFolderDiffers)
{
    Welcome page;
    auto& editor = page.pathEditor();
    int changes = 0;
    auto original = editor.onChange;
    editor.onChange = [&] (juce::File f) { ++changes; original (f); };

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
    editor.browseButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (1, changes);
    EXPECT_EQ (home.getChildFile ("Elsewhere"), model().destinationFolder);
    EXPECT_EQ (juce::String ("A folder will be created if it does not exist"), page.hintLabel->getText());
}

TEST_F (WelcomePage, BrowseStartsInTheShownFolderOrTheDocuments)
{
    Welcome page;
    auto& editor = page.pathEditor();
    juce::File start;
    editor.chooseFolder = [&] (const juce::File& s) { start = s; return std::optional<juce::File>(); };

    editor.browseButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (home.getChildFile ("Documents/Kestrune Downloads"), start);

    type (page, "~/not-there");
    editor.browseButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), start);
}

TEST_F (WelcomePage, KeystrokesCoalesceIntoOneRefresh)
{
    Welcome page;
    pumpFor (50);
    auto& editor = page.pathEditor().textEditor;

    for (auto text : { "/", "/t", "/tm", "/tmp" })
        editor.setText (text, true);

    pumpFor (100);
    EXPECT_EQ (juce::File ("/tmp"), model().destinationFolder);
    EXPECT_EQ (juce::String(), page.hintLabel->getText());
}
} // namespace
