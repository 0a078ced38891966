/*
 * Checks the wizard's last page after a success, a failure and a cancelled download. The page is
 * built on an outcome owned by the test and reads it again on each updateUI, so several tests
 * change the outcome and refresh the same page instead of building a new one. Folder opening goes
 * through a callback that records the file, and clicks need the message loop to run before their
 * effect can be checked. Translations are process-wide and are reset after use.
 */
#include "WizardFixture.h"

#include "errors/Errors.h"
#include "localisation/TranslationTable.h"
#include "resources/EmbeddedResources.h"
#include "support/TestEnvironment.h"
#include "wizard/Finished.h"


namespace
{
using FinishedPage = WizardFixture;
using testing_support::pumpFor;

// One outcome and the complete description the page must show for it; the failure is empty for a
// cancelled download, which has no error to explain.
struct OutcomeCase
{
    const char* name;
    DownloadOutcome::Kind kind;
    std::optional<Failure> failure;
    const char* message;
};

// The page is given only the path and the executable flag, so a test decides for itself whether
// the installer file really exists.
DownloadOutcome succeededWith (const juce::File& installer, bool executable = true)
{
    DownloadOutcome outcome;
    outcome.kind = DownloadOutcome::Kind::succeeded;
    outcome.installerFile = installer;
    outcome.executable = executable;
    return outcome;
}

DownloadOutcome failedWith (Failure failure)
{
    DownloadOutcome outcome;
    outcome.kind = DownloadOutcome::Kind::failed;
    outcome.failure = std::move (failure);
    return outcome;
}

TEST_F (FinishedPage, SuccessNamesTheInstallerAndOffersOpenFolderAtTheRightEdge)
{
    auto& model = installerModel();
    home.getChildFile ("Downloads").createDirectory();
    const auto outcome = succeededWith (home.getChildFile ("Downloads/kestrune.run"));

    Finished page (model, outcome);
    // The size is set before the first update because the positions checked below depend on it.
    page.setSize (640, 436);
    page.updateUI();

    EXPECT_EQ (juce::String ("Downloading Success"), page.getTitleLabel().getText());
    EXPECT_EQ ("Kestrune installer is successfully downloaded to your computer.\n"
               "Please run the installer manually.\n"
               "\n"
               "Kestrune installer has been downloaded to: " + outcome.installerFile.getFullPathName() + "\n"
               "\n"
               "Press Open Folder to open the installer file location.\n",
               page.getDescriptionLabel().getText());

    EXPECT_EQ (juce::String ("Open Folder"), page.getNextButton().getButtonText());
    EXPECT_TRUE (page.getNextButton().isVisible());
    // The right edge lies 24 pixels inside the page: 640 - 24 = 616.
    EXPECT_EQ (616, page.getNextButton().getRight());
    // A minimum only, since the width may vary with the button's text and font.
    EXPECT_GE (page.getNextButtonWidth(), 72);
    EXPECT_FALSE (page.getBackButton().isVisible());
    EXPECT_FALSE (page.canGoBack());
    // The hidden Back button still reserves its place in the bottom row.
    EXPECT_EQ (592 - page.getNextButtonWidth() - 8 - page.getBackButtonWidth() - 8, page.getFooterComponent()->getWidth());
}

TEST_F (FinishedPage, AnInstallerThatIsNotExecutableIsASuccessWithOneMoreLine)
{
    auto& model = installerModel();
    const auto outcome = succeededWith (home.getChildFile ("kestrune.run"), false);

    Finished page (model, outcome);
    page.updateUI();

    EXPECT_EQ (juce::String ("Downloading Success"), page.getTitleLabel().getText());
    // Only the beginning is compared: the extra line must come third, directly before the empty
    // line that closes the first paragraph.
    EXPECT_TRUE (page.getDescriptionLabel().getText().startsWith (
        "Kestrune installer is successfully downloaded to your computer.\n"
        "Please run the installer manually.\n"
        "The installer could not be marked executable: please mark it executable before you run it.\n\n"));
    EXPECT_FALSE (page.getBackButton().isVisible());
}

// A SHA-2 digest that came over https verifies the installer; over http, or
// MD5 and CRC32C (they catch accidents, not forgeries), only check it;
// without a digest nothing is said.
TEST_F (FinishedPage, TheDigestLineSaysVerifiedOnlyForSha2OverHttpsInEachLanguage)
{
    // A digest, how it arrived, and the sentence expected for it in each language.
    struct DigestLine
    {
        DigestAlgorithm digest;
        bool overHttps;
        const char* english;
        const char* japanese;
        const char* chinese;
    };

    // SHA-256 and SHA-512 appear with both transports, because for them the transport decides
    // between verified and checked. MD5 stays at checked even over https, and no digest gives an
    // empty sentence in spite of the https flag.
    const DigestLine lines[] = {
        { DigestAlgorithm::sha512, true, "The installer is verified: it matches the download server's SHA-512 digest.",
          "インストーラーは検証済みです。ダウンロードサーバーのSHA-512ダイジェストと一致しています。",
          "安装程序已通过验证：与下载服务器的 SHA-512 摘要一致。" },
        { DigestAlgorithm::sha256, true, "The installer is verified: it matches the download server's SHA-256 digest.",
          "インストーラーは検証済みです。ダウンロードサーバーのSHA-256ダイジェストと一致しています。",
          "安装程序已通过验证：与下载服务器的 SHA-256 摘要一致。" },
        { DigestAlgorithm::sha256, false, "The installer was checked against the download server's SHA-256 checksum.",
          "インストーラーをダウンロードサーバーのSHA-256チェックサムで確認しました。",
          "已使用下载服务器的 SHA-256 校验和检查安装程序。" },
        { DigestAlgorithm::sha512, false, "The installer was checked against the download server's SHA-512 checksum.",
          "インストーラーをダウンロードサーバーのSHA-512チェックサムで確認しました。",
          "已使用下载服务器的 SHA-512 校验和检查安装程序。" },
        { DigestAlgorithm::md5, true, "The installer was checked against the download server's MD5 checksum.",
          "インストーラーをダウンロードサーバーのMD5チェックサムで確認しました。",
          "已使用下载服务器的 MD5 校验和检查安装程序。" },
        { DigestAlgorithm::crc32c, false, "The installer was checked against the download server's CRC32C checksum.",
          "インストーラーをダウンロードサーバーのCRC32Cチェックサムで確認しました。",
          "已使用下载服务器的 CRC32C 校验和检查安装程序。" },
        { DigestAlgorithm::none, true, "", "", "" },
    };

    auto& model = installerModel();
    auto outcome = succeededWith (home.getChildFile ("kestrune.run"));
    Finished page (model, outcome);

    // A null table clears the mappings and so selects English.
    const auto useTable = [] (const embedded::Blob* blob)
    {
        juce::LocalisedStrings::setCurrentMappings (
            blob == nullptr ? nullptr
                            : new juce::LocalisedStrings (toLocalisedStrings (
                                  parseTranslationTable (juce::String::fromUTF8 (blob->data, static_cast<int> (blob->size))))));
    };
    // Kept as named variables because the language list below stores their addresses.
    const auto japanese = embedded::japaneseTable();
    const auto chinese = embedded::simplifiedChineseTable();

    for (const auto& line : lines)
    {
        // The page was built before these fields are set; it sees them because it refers to this
        // outcome, which must therefore outlive it.
        outcome.checkedDigest = line.digest;
        outcome.digestOverHttps = line.overHttps;
        const std::pair<const embedded::Blob*, const char*> languages[] = { { nullptr, line.english }, { &japanese, line.japanese },
                                                                            { &chinese, line.chinese } };

        for (const auto& [table, expected] : languages)
        {
            // The table has to be in place before the update, which builds the description with
            // the current translations.
            useTable (table);
            page.updateUI();
            const auto sentence = juce::String::fromUTF8 (expected);
            EXPECT_EQ (sentence, page.digestSentence()) << digestName (line.digest);
            // After the two lines of the success; without a digest, the empty line that follows them.
            EXPECT_EQ (sentence, juce::StringArray::fromLines (page.getDescriptionLabel().getText())[2]) << digestName (line.digest);
        }
    }

    // Cleared so that the English texts expected by other tests are not affected.
    useTable (nullptr);
}

TEST_F (FinishedPage, FailureLinesFollowTheCause)
{
    // The first two rows throw the same class: with an explicit kind the sentence speaks of the
    // missing installer, without one it falls back on the network advice. The cancelled row has no
    // line with error details. Each text ends with the folder line, as the folder is set below.
    const std::vector<OutcomeCase> cases {
        { "not found", DownloadOutcome::Kind::failed, failureOf (ClientError ("HTTP error code 404", FailureKind::notFound)),
          "Failed to download Kestrune\nThe download server does not have the installer right now. Please try again later.\n\n"
          "Error details: HTTP error code 404\n\nPress Open Folder to open the installer file location.\n" },
        { "no answer", DownloadOutcome::Kind::failed, failureOf (ClientError ("Could not resolve host: downloads.invalid")),
          "Failed to download Kestrune\nPlease check your Internet connection and try again.\n\n"
          "Error details: Could not resolve host: downloads.invalid\n\nPress Open Folder to open the installer file location.\n" },
        { "full disk", DownloadOutcome::Kind::failed, failureOf (fileError (FailureKind::diskFull, "/d", "failed to write to file `/d/.k.part-1`")),
          "Failed to download Kestrune\nThere is not enough free space in /d. Please free some space or choose another folder.\n\n"
          "Error details: failed to write to file `/d/.k.part-1`\n\nPress Open Folder to open the installer file location.\n" },
        { "server", DownloadOutcome::Kind::failed, failureOf (HttpError ("HTTP error code 503")),
          "Failed to download Kestrune\nThe download server is busy or refused the request. Please try again later.\n\n"
          "Error details: HTTP error code 503\n\nPress Open Folder to open the installer file location.\n" },
        { "other", DownloadOutcome::Kind::failed, failureOf (std::runtime_error ("x")),
          "Failed to download Kestrune\nOther error\nPlease report this incident to customer support.\n\n"
          "Error details: x\n\nPress Open Folder to open the installer file location.\n" },
        { "cancelled", DownloadOutcome::Kind::cancelled, std::nullopt,
          "Failed to download Kestrune\nThe download was cancelled.\n\nPress Open Folder to open the installer file location.\n" },
    };

    auto& model = installerModel();
    DownloadOutcome outcome;
    Finished page (model, outcome);

    // The folder the download went into is there to be opened.
    outcome.folder = model.getDestinationFolder();

    for (const auto& c : cases)
    {
        // One page goes through all the rows, so nothing of the previous row's text may remain
        // after the update.
        outcome.kind = c.kind;
        outcome.failure = c.failure;
        page.updateUI();
        EXPECT_EQ (juce::String (c.message), page.getDescriptionLabel().getText()) << c.name;
        EXPECT_EQ (juce::String ("Installation Failed"), page.getTitleLabel().getText()) << c.name;
        EXPECT_TRUE (page.getBackButton().isVisible()) << c.name;
        EXPECT_EQ (juce::String ("Try Again"), page.getBackButton().getButtonText()) << c.name;
    }
}

// The desktop gets the installer, to show it selected in its folder; an
// installer removed since is left out, and its folder opened.
TEST_F (FinishedPage, OpenFolderShowsTheInstallerInItsFolder)
{
    const auto folder = home.getChildFile ("downloads");
    folder.createDirectory();
    const auto installer = folder.getChildFile ("kestrune.run");

    // The installer has not been written yet, and its existing parent is still found. A folder
    // gives itself, while an empty file or a path whose folder is missing gives nothing.
    EXPECT_EQ (std::optional<juce::File> (folder), Finished::folderToOpen (installer));
    EXPECT_EQ (std::optional<juce::File> (folder), Finished::folderToOpen (folder));
    EXPECT_EQ (std::nullopt, Finished::folderToOpen (juce::File()));
    EXPECT_EQ (std::nullopt, Finished::folderToOpen (home.getChildFile ("gone/kestrune.run")));

    // The file to be handed to the desktop, depending on whether the installer is still on disk
    // when the button is pressed.
    const struct
    {
        const char* name;
        bool installerThere;
        juce::File shown;
    } cases[] = {
        { "installer there", true, installer },
        { "installer removed since", false, folder },
    };

    for (const auto& c : cases)
    {
        if (c.installerThere)
            installer.replaceWithText ("x");
        else
            installer.deleteFile();

        auto& model = installerModel();
        const auto outcome = succeededWith (installer);

        std::vector<juce::File> opened;
        // The third argument takes the place of the desktop: it only records what would have been
        // opened.
        Finished page (model, outcome, [&] (const juce::File& f) { opened.push_back (f); });
        page.updateUI();
        // JUCE delivers a triggered click as a message, so the callback runs while the loop is
        // pumped and not inside this call.
        page.getNextButton().triggerClick();
        pumpFor (50);

        // Asserted before the first element is read; a count of two would mean that one click
        // opened something twice.
        ASSERT_EQ (1u, opened.size()) << c.name;
        EXPECT_EQ (c.shown, opened[0]) << c.name;
    }
}

TEST_F (FinishedPage, AfterAFailureOpenFolderShowsTheDestinationOnlyWhenItExists)
{
    auto& model = installerModel();
    auto outcome = failedWith (failureOf (IOError ("failed to create folder")));

    std::vector<juce::File> opened;
    Finished page (model, outcome, [&] (const juce::File& f) { opened.push_back (f); });

    // A folder that was never created cannot be opened, so both the button and the sentence about
    // it must disappear, while trying again stays possible.
    outcome.folder = home.getChildFile ("not-made");
    page.updateUI();
    EXPECT_FALSE (page.getNextButton().isVisible());
    EXPECT_FALSE (page.getDescriptionLabel().getText().contains ("Open Folder"));
    EXPECT_TRUE (page.getBackButton().isVisible());

    // Pointing the outcome at an existing folder brings the button and the sentence back on the
    // same page at the next update.
    outcome.folder = home;
    page.updateUI();
    EXPECT_TRUE (page.getNextButton().isVisible());
    EXPECT_TRUE (page.getDescriptionLabel().getText().endsWith ("Press Open Folder to open the installer file location.\n"));
    page.getNextButton().triggerClick();
    pumpFor (50);

    ASSERT_EQ (1u, opened.size());
    // There is no installer to select after a failure, so the folder itself is handed over.
    EXPECT_EQ (home, opened[0]);
}

TEST_F (FinishedPage, TabGoesFromTryAgainToOpenFolderAndSpacePressesThem)
{
    auto& model = installerModel();
    auto outcome = failedWith (failureOf (HttpError ("HTTP error code 503")));
    outcome.folder = home;

    std::vector<juce::File> opened;
    Finished page (model, outcome, [&] (const juce::File& f) { opened.push_back (f); });
    // Laid out before the focus order is asked for, since JUCE falls back on the position of
    // components when they have no explicit order.
    page.setSize (640, 436);
    int tries = 0;
    // Counts the presses of the Back button, which reads Try Again after a failure.
    page.onBack = [&] { ++tries; };
    page.updateUI();

    std::unique_ptr<juce::ComponentTraverser> traverser (page.createKeyboardFocusTraverser());
    // Asks for the component that follows the Back button in the focus order, without moving the
    // real focus.
    EXPECT_EQ (&page.getNextButton(), traverser->getNextComponent (&page.getBackButton()));

    // The key goes straight to each button, so neither needs the keyboard focus; a result of true
    // means that the button used the key.
    EXPECT_TRUE (page.getBackButton().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (page.getNextButton().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // Lets clicks still waiting in the message queue arrive before the results are counted.
    pumpFor (50);

    EXPECT_EQ (1, tries);
    // Comparing the whole list checks both the folder and that it was opened exactly once.
    EXPECT_EQ (std::vector<juce::File> { home }, opened);
}
} // namespace
