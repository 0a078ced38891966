#include "WizardFixture.h"

#include "errors/Errors.h"
#include "wizard/Finished.h"

namespace
{
using FinishedPage = WizardFixture;

struct OutcomeCase
{
    const char* name;
    std::uint32_t flags;
    std::exception_ptr error;
    const char* message;
};

TEST_F (FinishedPage, SuccessNamesTheInstallerAndOffersOpenFolderAtTheRightEdge)
{
    auto* model = InstallerModel::getInstance();
    model->installerFile = home.getChildFile ("Downloads/kestrune.run");
    model->statusFlags = InstallerModel::downloadedFlag;

    Finished page;
    page.setSize (640, 436);
    page.updateUI();

    EXPECT_EQ (juce::String ("Downloading Success"), page.titleLabel->getText());
    EXPECT_EQ ("Kestrune installer is successfully downloaded to your computer.\n"
               "Please run the installer manually.\n"
               "\n"
               "Kestrune installer has been downloaded to: " + model->installerFile.getFullPathName() + "\n"
               "\n"
               "Press Open Folder to open the installer file location.\n",
               page.descriptionLabel->getText());

    EXPECT_EQ (juce::String ("Open Folder"), page.nextButton->getButtonText());
    EXPECT_TRUE (page.nextButton->isVisible());
    EXPECT_EQ (616, page.nextButton->getRight());
    EXPECT_GE (page.nextButtonWidth, 72);
    EXPECT_FALSE (page.backButton->isVisible());
    // The hidden Back button still reserves its place in the bottom row.
    EXPECT_EQ (592 - page.nextButtonWidth - 8 - 84 - 8, page.footerComponent->getWidth());
}

TEST_F (FinishedPage, FailureLinesFollowTheErrorCategory)
{
    const std::vector<OutcomeCase> cases {
        { "network", InstallerModel::networkFailureFlag, std::make_exception_ptr (ClientError ("HTTP error code 404")),
          "Failed to download Kestrune\nPlease check your Internet connection and try again.\n\n"
          "Error details: HTTP error code 404\n\nPress Open Folder to open the installer file location.\n" },
        { "file system", InstallerModel::fileSystemFailureFlag, std::make_exception_ptr (IOError ("failed to write to file `/x`")),
          "Failed to download Kestrune\nPlease check the path and permissions.\n\n"
          "Error details: failed to write to file `/x`\n\nPress Open Folder to open the installer file location.\n" },
        { "server", 0, std::make_exception_ptr (HttpError ("HTTP error code 503")),
          "Failed to download Kestrune\nOther error\nPlease report this incident to customer support.\n\n"
          "Error details: HTTP error code 503\n\nPress Open Folder to open the installer file location.\n" },
        { "cancelled", InstallerModel::userCancelledFlag, nullptr,
          "Failed to download Kestrune\nThe download was cancelled.\n\nPress Open Folder to open the installer file location.\n" },
    };

    auto* model = InstallerModel::getInstance();

    for (const auto& c : cases)
    {
        model->statusFlags = c.flags;
        model->downloadError = c.error;
        EXPECT_EQ (juce::String (c.message), Finished::messageText()) << c.name;
        EXPECT_EQ (juce::String ("Installation Failed"), Finished::titleText()) << c.name;
    }
}

TEST_F (FinishedPage, OpenFolderShowsTheFolderNeverTheInstaller)
{
    const auto folder = scratch.getChildFile ("downloads");
    folder.createDirectory();
    const auto installer = folder.getChildFile ("kestrune.run");
    installer.replaceWithText ("x");

    EXPECT_EQ (std::optional<juce::File> (folder), Finished::folderToOpen (installer));
    EXPECT_EQ (std::optional<juce::File> (folder), Finished::folderToOpen (folder));
    EXPECT_EQ (std::nullopt, Finished::folderToOpen (juce::File()));
    EXPECT_EQ (std::nullopt, Finished::folderToOpen (scratch.getChildFile ("gone/kestrune.run")));

    auto* model = InstallerModel::getInstance();
    model->installerFile = installer;
    model->statusFlags = InstallerModel::downloadedFlag;

    Finished page;
    std::vector<juce::File> opened;
    page.openFolderOnDesktop = [&] (const juce::File& f) { opened.push_back (f); };
    page.updateUI();
    page.nextButton->triggerClick();
    testing_support::pumpFor (50);

    ASSERT_EQ (1u, opened.size());
    EXPECT_EQ (folder, opened[0]);
}

TEST_F (FinishedPage, OpenFolderAfterFailureDoesNothing)
{
    Finished page;
    bool opened = false;
    page.openFolderOnDesktop = [&] (const juce::File&) { opened = true; };
    page.updateUI();
    page.nextButton->triggerClick();
    testing_support::pumpFor (50);

    EXPECT_FALSE (opened);
}
} // namespace
