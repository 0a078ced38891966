/*
 * Runs the wizard from end to end and checks what the user would see, what lands on disk and how
 * many requests reached the service. Page 0 is Welcome, page 1 Downloading and page 2 Finished. A
 * typical test sets the service's knobs, builds the wizard, waits until the update info is ready,
 * clicks Next and pumps messages until page 2 shows. Holding the installer back freezes a download
 * after its first chunk, which gives a test time to look at the Downloading page, cancel or put
 * the computer to sleep. FailedDownloads packs the plain run into one call for tests that care
 * about how it ends.
 */
#include "WizardFixture.h"

#include "wizard/BusyIndicator.h"
#include "wizard/Downloading.h"
#include "model/FailureCause.h"
#include "service/computer/NetworkGate.h"
#include "service/download/StreamHash.h"
#include "wizard/Finished.h"
#include "wizard/PathEditor.h"
#include "wizard/Welcome.h"
#include "wizard/LangSelect.h"

#include <sys/stat.h>

using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace
{
// Holds only for the default destination; a test that chooses another folder has to take the path
// from the session's outcome or from the model.
juce::File downloadedInstaller (const juce::File& home)
{
    return home.getChildFile ("Documents/Kestrune Downloads").getChildFile (WizardFixture::installerName);
}

// A file that cannot be read gives an empty string, which then fails the comparison with the
// expected bytes. The length is passed along because the installer's pattern contains zero bytes,
// the very first one among them.
std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

bool isExecutableByUser (const juce::File& file)
{
    // Looks at the owner's execute bit itself, not at whether the current user may run the file. A
    // missing file makes stat fail and counts as not executable.
    struct stat info {};
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

// Searches depth first and returns the first bar found, or null if there is none. The pointer
// belongs to the component tree and is good only as long as the wizard lives.
const juce::ProgressBar* progressBarIn (const juce::Component& component)
{
    for (const auto* child : component.getChildren())
    {
        if (const auto* bar = dynamic_cast<const juce::ProgressBar*> (child))
            return bar;

        if (const auto* bar = progressBarIn (*child))
            return bar;
    }

    return nullptr;
}

using WizardFlow = WizardFixture;

TEST_F (WizardFlow, StartsOnTheWelcomePageAlone)
{
    auto& main = wizard();

    EXPECT_EQ (0u, main.getCurrentPageIndex());
    EXPECT_TRUE (main.getPages()[0]->isVisible());
    EXPECT_FALSE (main.getPages()[1]->isVisible());
    EXPECT_FALSE (main.getPages()[2]->isVisible());
    EXPECT_EQ (juce::String ("Welcome to Kestrune\n"), main.getPages()[0]->getTitleLabel().getText());
}

// The header takes 44 pixels, so a window 700 high leaves 656 for the page. Pages that are not
// showing are laid out as well, so each has its size before its turn comes.
TEST_F (WizardFlow, PagesFollowTheWindowSizeBelowTheHeader)
{
    auto& main = wizard();
    main.setSize (1000, 700);

    for (auto& page : main.getPages())
        EXPECT_EQ (juce::Rectangle<int> (0, 44, 1000, 656), page->getBounds());

    // A window lower than the header: the header gets all 30 pixels and the page a height of 0,
    // not of -14.
    main.setSize (300, 30);
    EXPECT_EQ (juce::Rectangle<int> (0, 30, 300, 0), main.getPages()[0]->getBounds());
}

TEST_F (WizardFlow, NextWaitsForTheUpdateInfoThenRunsToASuccessfulDownload)
{
    // Held back before the wizard exists, so the click below is sure to come while the update info
    // is still missing.
    releaseVersion = false;
    auto& main = wizard();
    auto& welcome = main.getWelcome();

    clickNext (welcome);
    EXPECT_EQ (0u, main.getCurrentPageIndex());
    EXPECT_TRUE (welcome.isWaitingForUpdateInfo());

    // No second click follows: the wizard remembers the first one and moves on by itself as soon
    // as the answer is there.
    releaseVersion = true;
    ASSERT_TRUE (waitForPage (2));

    const auto installer = downloadedInstaller (home);
    EXPECT_EQ (installer, installerModel().getSession().getOutcome().installerFile);
    EXPECT_EQ (installerBytes, contentOf (installer));
    EXPECT_TRUE (isExecutableByUser (installer));
    EXPECT_EQ (juce::String ("Downloading Success"), main.getPages()[2]->getTitleLabel().getText());
    // One request in all: clicking Next while a request is under way does not start another.
    EXPECT_EQ (1, versionRequests.load());
}

// One refusal that names no waiting time ends the request at once, without the retries that the
// busy service below gets. Next then has to do two things with one click: ask again and, when the
// answer comes, go on to the download.
TEST_F (WizardFlow, FailedRequestIsShownAndNextRetriesAndMovesOn)
{
    failVersionRequests = 1;
    auto& main = wizard();
    auto& welcome = *main.getPages()[0];

    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::failed));
    // The session's state can change before the page has been rewritten, so the loop gets a moment
    // more before the label is read.
    pumpFor (100);
    EXPECT_TRUE (welcome.getHintLabel().getText().contains ("The download server is busy or refused the request. Please try again later."));
    EXPECT_TRUE (welcome.getHintLabel().getText().contains ("HTTP error code 503"));
    EXPECT_FALSE (welcome.getHintLabel().getText().contains ("Please check your Internet connection"));

    clickNext (welcome);
    ASSERT_TRUE (waitForPage (2));
    // The refused request and the one that Next started.
    EXPECT_EQ (2, versionRequests.load());
}

// Four refusals use up the request's retries; the last one names its wait.
TEST_F (WizardFlow, ABusyServiceThatSaysWhenNamesTheWaitOnTheWelcomePage)
{
    failVersionRequests = 4;
    // The waiting time sent with each refusal. It makes the request try again, and it turns up in
    // the message as "7 s" in place of the general advice to try later.
    busyRetryAfter = 7;
    auto& main = wizard();

    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::failed));
    pumpFor (100);
    EXPECT_EQ (juce::String ("The download server is busy. Please try again in 7 s.\nError details: HTTP error code 503"),
               main.getPages()[0]->getHintLabel().getText());
    // The first attempt and three retries.
    EXPECT_EQ (4, versionRequests.load());
}

TEST_F (WizardFlow, CancelEndsOnTheFinishedPageAndRemovesThePartialFile)
{
    // Keeps the download from finishing, so that the cancel meets it halfway with a piece already
    // on disk.
    releaseInstaller = false;
    auto& main = wizard();
    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::ready));

    clickNext (*main.getPages()[0]);
    ASSERT_EQ (1u, main.getCurrentPageIndex());

    const auto installer = downloadedInstaller (home);
    // Until it is complete the download writes a hidden piece beside the installer.
    const auto pieces = [&] { return installer.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.part"); };
    // Cancelling earlier could find no piece yet, and the check that it gets removed would then
    // prove nothing.
    ASSERT_TRUE (pumpUntil ([&] { return pieces() > 0; }));

    auto& downloading = main.getDownloading();
    // On this page the Next button is the one labelled Cancel.
    downloading.getNextButton().triggerClick();
    // The page has to change while the data is still held back: the user does not wait for the job
    // to stop.
    ASSERT_TRUE (waitForPage (2));

    // Data flows again: the job notices the cancel at its next chunk.
    releaseInstaller = true;

    const auto message = main.getPages()[2]->getDescriptionLabel().getText();
    EXPECT_TRUE (message.contains ("The download was cancelled.")) << message;
    // A cancel is the user's own choice and is not presented as an error.
    EXPECT_FALSE (message.contains ("Error details"));
    EXPECT_EQ (DownloadOutcome::Kind::cancelled, installerModel().getSession().getOutcome().kind);
    // The job removes its piece when it stops, which may be after the Finished page shows, so this
    // is polled and not checked once.
    EXPECT_TRUE (pumpUntil ([&] { return pieces() == 0; }));
    EXPECT_FALSE (installer.exists());
}

// A 404 gets a sentence of its own, different from the one for a busy server. The whole text is
// compared, so the blank lines and the closing hint about the folder count too.
TEST_F (WizardFlow, MissingInstallerEndsWithItsOwnExplanationAndDetails)
{
    installerStatus = 404;
    auto& main = wizard();
    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::ready));

    clickNext (*main.getPages()[0]);
    ASSERT_TRUE (waitForPage (2, 20000));

    const auto expected = juce::String ("Failed to download Kestrune\n"
                                        "The download server does not have the installer right now. Please try again later.\n"
                                        "\n"
                                        "Error details: HTTP error code 404\n"
                                        "\n"
                                        "Press Open Folder to open the installer file location.\n");
    EXPECT_EQ (expected, main.getPages()[2]->getDescriptionLabel().getText());
    EXPECT_EQ (juce::String ("Installation Failed"), main.getPages()[2]->getTitleLabel().getText());
}

// Runs the same download twice within one test, with and without an announced length. Each pass
// stops at the first chunk to read the Downloading page, then lets the rest through and checks the
// file.
TEST_F (WizardFlow, ProgressShowsSizesAndAnUnknownLengthAsBusy)
{
    for (const bool announced : { true, false })
    {
        SCOPED_TRACE (announced ? "with Content-Length" : "without Content-Length");
        // Both knobs must be set before the click on Next, as they shape the answer to the
        // installer request.
        announceLength = announced;
        releaseInstaller = false;

        auto& main = wizard();
        ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::ready));
        clickNext (*main.getPages()[0]);
        ASSERT_EQ (1u, main.getCurrentPageIndex());

        auto& downloading = main.getDownloading();
        EXPECT_EQ (juce::String ("Downloading"), downloading.getTitleLabel().getText());
        EXPECT_EQ (juce::String ("Downloading Kestrune installer to your computer..."), downloading.getDescriptionLabel().getText());
        EXPECT_EQ (juce::String ("Cancel"), downloading.getNextButton().getButtonText());

        // The first chunk of 128 KiB has been written once the line moves.
        ASSERT_TRUE (pumpUntil ([&] { return downloading.getHintLabel().getText().startsWith ("128.0 KiB"); }));

        if (announced)
        {
            // 1000000 bytes divided by 1024 are 976.56, shown as 976.6 KiB; the first 131072 bytes
            // are exactly 128.0 KiB.
            EXPECT_EQ (juce::String ("128.0 KiB / 976.6 KiB"), downloading.getHintLabel().getText());
            EXPECT_NEAR (131072.0 / 1000000.0, downloading.getFraction(), 1e-9);
        }
        else
        {
            EXPECT_EQ (juce::String ("128.0 KiB"), downloading.getHintLabel().getText());
            // Without a total there is no fraction to show. A value below 0 makes JUCE's progress
            // bar draw itself as busy instead of filled to some point.
            EXPECT_LT (downloading.getFraction(), 0.0);
        }

        releaseInstaller = true;
        ASSERT_TRUE (waitForPage (2));
        EXPECT_EQ (installerBytes, contentOf (downloadedInstaller (home)));

        // A new wizard on a new model, which knows of no download yet.
        mainComponent.reset();
        ownedModel.reset();
        // Otherwise the second pass could find the file of the first one and succeed without
        // having written anything.
        downloadedInstaller (home).deleteFile();
    }
}

// A progress bar redraws itself on a timer for as long as it is visible
// itself, whether or not its page shows: it must hide with its page.
TEST_F (WizardFlow, TheProgressBarIsVisibleOnlyWhileItsPageShows)
{
    // Holds the wizard on the Downloading page, so the bar can be looked at while its page shows.
    releaseInstaller = false;
    auto& main = wizard();
    const auto* bar = progressBarIn (main.getDownloading());
    ASSERT_NE (nullptr, bar);
    // isVisible tells only the component's own flag and not whether its parents show. Hiding the
    // page alone would leave it true, and that is the case this test is there to catch.
    EXPECT_FALSE (bar->isVisible());

    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::ready));
    clickNext (*main.getPages()[0]);
    ASSERT_EQ (1u, main.getCurrentPageIndex());
    EXPECT_TRUE (bar->isVisible());

    releaseInstaller = true;
    ASSERT_TRUE (waitForPage (2));
    EXPECT_FALSE (bar->isVisible());
}

// Selects each language in the running wizard and compares the texts of the Welcome page. The
// Browse button is expected to keep its English caption in all three.
TEST_F (WizardFlow, ChoosingALanguageRewritesTheWelcomePageButNotBrowse)
{
    auto& main = wizard();
    auto& welcome = main.getWelcome();
    welcome.pathEditor.setFile (home.getChildFile ("NewFolder"));
    pumpFor (50);

    struct Expected
    {
        int itemId;
        const char* title;
        const char* description;
        const char* hint;
        const char* caption;
        const char* next;
    };

    // The wizard starts in English, so English comes last: each selection is then a real change,
    // and the last one also shows that the way back works. The texts are UTF-8 and need fromUTF8,
    // since a juce::String made from a plain char pointer expects ASCII.
    const Expected languages[] {
        { 2, "ようこそ KESTRUNE へ\n", "KESTRUNEのダウンロードとインストールを行います\n", "フォルダーが存在しない場合、自動的に作成します", "言語", "次へ" },
        { 3, "欢迎使用 Kestrune\n", "本程序会将 Kestrune 下载到你的电脑中\n", "如果文件夹不存在将会被创建", "语言", "下一步" },
        { 1, "Welcome to Kestrune\n", "This will download and install Kestrune to your computer\n", "A folder will be created if it does not exist", "Language", "Next" },
    };

    for (const auto& expected : languages)
    {
        welcome.languageSelector.languageBox.setSelectedId (expected.itemId);
        // The combo box reports a new selection through the message loop, so the texts change only
        // after it has run.
        pumpFor (50);

        EXPECT_EQ (juce::String::fromUTF8 (expected.title), welcome.getTitleLabel().getText());
        EXPECT_EQ (juce::String::fromUTF8 (expected.description), welcome.getDescriptionLabel().getText());
        EXPECT_EQ (juce::String::fromUTF8 (expected.hint), welcome.getHintLabel().getText());
        EXPECT_EQ (juce::String::fromUTF8 (expected.caption), welcome.languageSelector.captionLabel.getText());
        EXPECT_EQ (juce::String::fromUTF8 (expected.next), welcome.getNextButton().getButtonText());
        EXPECT_EQ (juce::String ("Browse"), welcome.pathEditor.browseButton.getButtonText());
    }
}

// Going back from the first page and forward from the last one must leave the index alone, not
// wrap around or run past the pages.
TEST_F (WizardFlow, NavigationStopsAtBothEnds)
{
    auto& main = wizard();
    main.showPreviousPage();
    EXPECT_EQ (0u, main.getCurrentPageIndex());

    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::ready));
    // Leaving the Welcome page starts the download, and the wizard reaches page 2 by itself when
    // that ends; one call is enough for both steps.
    main.showNextPage();
    ASSERT_TRUE (waitForPage (2));

    main.showNextPage();
    EXPECT_EQ (2u, main.getCurrentPageIndex());
    EXPECT_TRUE (main.getPages()[2]->isVisible());
}
// Runs the wizard from the Welcome page to the Finished page.
bool runToFinished (MainComponent& main, const InstallerSession& session, std::function<bool (std::uint64_t)> waitForPage)
{
    // With the info ready, the click below starts the download directly. A request that fails
    // never gets there, so this runs into its timeout and returns false.
    if (! testing_support::pumpUntil ([&] { return session.getUpdateInfoState() == InstallerSession::UpdateInfoState::ready; }))
        return false;

    main.getWelcome().getNextButton().triggerClick();
    return waitForPage (2);
}

// Adds a run from start to end in one call, whether the download succeeds or fails. What the run
// depends on, such as the folder, the header fields or the status, has to be set before it.
class FailedDownloads : public WizardFixture
{
protected:
    bool runWizard()
    {
        auto& main = wizard();
        // wizard() comes first because waitForPage reads the component directly. The limit is 30
        // seconds, twice the usual one, to leave room for retries and their waits.
        return runToFinished (main, installerModel().getSession(), [this] (std::uint64_t page) { return waitForPage (page, 30000); });
    }

    // Needs a wizard that has been built, so call it after runWizard().
    juce::String finishedText() { return mainComponent->getFinished().getDescriptionLabel().getText(); }
};

TEST_F (FailedDownloads, AFolderThatCannotBeMadeSaysSoWithTheFolder)
{
    // Not even root can make a folder inside a regular file.
    const auto blocker = home.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // Chosen on the model before the wizard is built on it, so the download starts with this
    // folder and not with the default one.
    installerModel().chooseDestinationFolder (blocker.getChildFile ("inside"));

    ASSERT_TRUE (runWizard());

    const auto text = finishedText();
    const auto folder = blocker.getChildFile ("inside").getFullPathName();
    EXPECT_TRUE (text.startsWith ("Failed to download Kestrune\nThe installer cannot be saved in " + folder
                                  + ". Please choose another folder.\n\nError details: ")) << text;
    // The trouble is on this computer, so advice about the connection would send the user the
    // wrong way.
    EXPECT_FALSE (text.contains ("Internet connection")) << text;
    EXPECT_EQ (FailureKind::folderNotWritable, failureCauseOf (*installerModel().getSession().getOutcome().failure).kind);
}

// Writes the digest the way the Repr-Digest header wants it: the algorithm's name, then the raw
// digest in Base64 between two colons. For SHA-256 that is 32 bytes, or 44 characters of Base64.
std::string reprDigestOf (const std::string& bytes)
{
    StreamHash hash (DigestAlgorithm::sha256);
    hash.update (bytes.data(), bytes.size());
    const auto digest = hash.finish();
    return "sha-256=:" + juce::Base64::toBase64 (digest.data(), digest.size()).toStdString() + ":";
}

// Over plain http any box on the way could send its own file with a digest to
// match: the installer is checked, never said to be verified.
TEST_F (FailedDownloads, AnInstallerTheServerVouchesForOverHttpIsSaidToBeChecked)
{
    service.setInstallerFields ({ { "Repr-Digest", reprDigestOf (installerBytes) } });
    ASSERT_TRUE (runWizard());

    EXPECT_EQ (DigestAlgorithm::sha256, installerModel().getSession().getOutcome().checkedDigest);
    // The digest matched, but it came over plain http. The outcome keeps the two facts apart, and
    // the wording on the page depends on both.
    EXPECT_FALSE (installerModel().getSession().getOutcome().digestOverHttps);
    EXPECT_TRUE (finishedText().startsWith ("Kestrune installer is successfully downloaded to your computer.\n"
                                            "Please run the installer manually.\n"
                                            "The installer was checked against the download server's SHA-256 checksum.\n\n"))
        << finishedText();
    EXPECT_EQ (installerBytes, contentOf (downloadedInstaller (home)));
}

// Twice a file that is not the one vouched for: no installer, and a sentence of its own.
TEST_F (FailedDownloads, AnInstallerThatArrivesDamagedTwiceIsNotKept)
{
    // A well-formed digest of other content, one byte longer: the header can be read, but no
    // download of installerBytes can ever match it.
    service.setInstallerFields ({ { "Repr-Digest", reprDigestOf (installerBytes + "x") } });
    ASSERT_TRUE (runWizard());

    EXPECT_EQ (FailureKind::damagedFile, failureCauseOf (*installerModel().getSession().getOutcome().failure).kind);
    EXPECT_TRUE (finishedText().startsWith ("Failed to download Kestrune\n"
                                            "The installer arrived damaged. Please try again later.\n\n"
                                            "Error details: the downloaded file does not match the server's digest: SHA-256 "))
        << finishedText();
    // The damaged file is fetched once more before the wizard gives up.
    EXPECT_EQ (2, installerRequests.load());
    EXPECT_FALSE (downloadedInstaller (home).exists());
}

// The server refuses without naming a waiting time, so the page gives the general advice to try
// later. Compare the next test, where the wait is known and appears in the text.
TEST_F (FailedDownloads, AServerErrorSaysTheServerIsBusyWithItsStatus)
{
    installerStatus = 503;
    ASSERT_TRUE (runWizard());

    EXPECT_EQ (juce::String ("Failed to download Kestrune\n"
                             "The download server is busy or refused the request. Please try again later.\n"
                             "\n"
                             "Error details: HTTP error code 503\n"
                             "\n"
                             "Press Open Folder to open the installer file location.\n"),
               finishedText());
}

// Four refusals use up the download's retries; the last one names its wait.
TEST_F (FailedDownloads, ABusyServerThatSaysWhenNamesTheWait)
{
    // Both statuses are treated alike when they come with a waiting time; only the error details
    // tell them apart.
    for (const int status : { 503, 429 })
    {
        SCOPED_TRACE (status);
        failingStatus = status;
        // Set anew in each pass, together with the counter below, so that the second pass also
        // gets its four refusals and counts from zero.
        failInstallerRequests = 4;
        installerRequests = 0;
        busyRetryAfter = 7;
        ASSERT_TRUE (runWizard());

        EXPECT_EQ (juce::String ("Failed to download Kestrune\n"
                                 "The download server is busy. Please try again in 7 s.\n"
                                 "\n"
                                 "Error details: HTTP error code " + juce::String (status) + "\n"
                                 "\n"
                                 "Press Open Folder to open the installer file location.\n"),
                   finishedText());
        EXPECT_EQ (4, installerRequests.load());

        // The next status needs a wizard that starts on the Welcome page again. The component goes
        // first, as it was built on the model.
        mainComponent.reset();
        ownedModel.reset();
    }
}

// While the download waits to retry, the line under the bar counts down; a
// screen reader gets the line without the count-down, and the retry once,
// from the focused Cancel button, whose words stay while the seconds pass.
TEST_F (FailedDownloads, ARetryCountsDownOnScreenAndIsToldOnce)
{
    failingStatus = 503;
    failInstallerRequests = 1;
    // Long enough for the count-down to change on screen at least once before the retry, which the
    // test waits for below.
    busyRetryAfter = 3;
    auto& main = wizard();
    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::ready));
    clickNext (main.getWelcome());
    auto& downloading = main.getDownloading();
    // Read only: JUCE makes an accessibility handler from a component that is not const.
    auto& hint = const_cast<StatusLabel&> (downloading.getHintLabel());
    const auto told = [&] { return downloading.getNextButton().getDescription(); };

    // The button has a description only while there is a retry to tell, so its first text marks
    // the start of the wait.
    ASSERT_TRUE (pumpUntil ([&] { return told().isNotEmpty(); }, 10000));
    const auto notice = told();
    EXPECT_TRUE (notice.startsWith ("trying again in ") && notice.endsWith (" s (retry 1 of 3)")) << notice;

    // A copy of the line at this moment; the check further down waits until the label shows
    // something else.
    const auto counting = hint.getText();
    EXPECT_TRUE (counting.contains (" - trying again in ")) << counting;
    // The window is not on the desktop here, where JUCE hands out no handler.
    const auto handler = hint.createAccessibilityHandler();
    // The handler's title is the line up to the count-down, so it does not change with each
    // second; the full line is still there as the value.
    EXPECT_EQ (counting.upToFirstOccurrenceOf (" - trying again in ", false, false), handler->getTitle());
    EXPECT_EQ (counting, handler->getValueInterface()->getCurrentValueAsString());

    ASSERT_TRUE (pumpUntil ([&] { return hint.getText() != counting; }, 10000));
    // The line changes either because a second has passed or because the wait is over. Only in the
    // first case must the button still say the same words.
    if (hint.getText().contains ("trying again in "))
    {
        EXPECT_EQ (notice, told());
    }

    ASSERT_TRUE (waitForPage (2, 30000));
    EXPECT_EQ (juce::String ("Downloading Success"), main.getFinished().getTitleLabel().getText());
    // Once the download goes on, the notice is taken back and does not linger on the button.
    EXPECT_EQ (juce::String(), told());
}

// Listens to the session during a run with one refusal and sorts what it hears into progress,
// retries and ends. A retry must arrive as a retry only and never be mixed into the progress
// figures.
TEST_F (FailedDownloads, RetryNoticesNeverShowAsProgress)
{
    failInstallerRequests = 1;

    // What the session tells its listeners, as the desktop hears it.
    struct Heard : InstallerSession::Listener
    {
        // Has to be set before the listener is added, since downloadProgressed reads through it
        // without a check.
        std::atomic<int>* requests = nullptr;
        std::vector<double> fractions;
        std::vector<double> beforeTheSecondAttempt;
        std::vector<int> retries;
        std::vector<DownloadOutcome::Kind> ends;

        void downloadProgressed (double done, double total) override
        {
            // An unknown total counts as 0, which avoids a division by zero and keeps the series
            // comparable.
            const auto fraction = total > 0.0 ? done / total : 0.0;
            fractions.push_back (fraction);

            // The service counts a request when it arrives, so a count below 2 means that only the
            // refused attempt has been made.
            if (requests->load() < 2)
                beforeTheSecondAttempt.push_back (fraction);
        }

        void downloadRetrying (const RetryNotice& notice) override { retries.push_back (notice.retry); }
        void downloadEnded (const DownloadOutcome& outcome) override { ends.push_back (outcome.kind); }
    } heard;
    heard.requests = &installerRequests;
    // Added before the wizard runs, so that nothing the session tells is missed.
    installerModel().getSession().addListener (&heard);

    const auto ran = runWizard();
    // Removed before the ASSERT below, which leaves the function when it fails: the session must
    // not keep a pointer to a local object that is gone.
    installerModel().getSession().removeListener (&heard);
    ASSERT_TRUE (ran);
    const auto& fractions = heard.fractions;
    const auto& beforeTheSecondAttempt = heard.beforeTheSecondAttempt;
    const auto& ends = heard.ends;

    EXPECT_EQ (juce::String ("Downloading Success"), mainComponent->getFinished().getTitleLabel().getText());
    EXPECT_EQ (2, installerRequests.load());
    ASSERT_FALSE (fractions.empty());

    // The bar only ever moves forward, and no byte has arrived before the
    // second attempt: a notice taken for bytes would show there as 1 of 3.
    for (std::size_t i = 1; i < fractions.size(); ++i)
        EXPECT_LE (fractions[i - 1], fractions[i]) << "sample " << i;

    EXPECT_EQ (std::vector<int> { 1 }, heard.retries) << "the retry is told as a retry";

    for (const auto fraction : beforeTheSecondAttempt)
        EXPECT_LE (fraction, 0.0);

    // The refused attempt is not reported as an end; listeners hear of exactly one, the success.
    EXPECT_EQ (std::vector<DownloadOutcome::Kind> { DownloadOutcome::Kind::succeeded }, ends);
}

// Fails first, then repairs the server and tries again on the same wizard. The second run has to
// clear the traces of the first: the failure in the outcome, the title and the Try Again button.
TEST_F (FailedDownloads, TryAgainDownloadsIntoTheSameFolderAndCanSucceed)
{
    installerStatus = 503;
    ASSERT_TRUE (runWizard());
    auto& finished = mainComponent->getFinished();
    ASSERT_TRUE (finished.getBackButton().isVisible());
    EXPECT_EQ (juce::String ("Try Again"), finished.getBackButton().getButtonText());
    const auto folder = installerModel().getDestinationFolder();

    installerStatus = 200;
    // The key is handed straight to the button, as without a window there is no keyboard focus to
    // send it through. True means that the button took it.
    EXPECT_TRUE (finished.getBackButton().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // The wizard is still on page 2 when the key is pressed, so the index alone would be satisfied
    // at once; the new title shows that the second download has ended.
    ASSERT_TRUE (pumpUntil ([&] { return mainComponent->getCurrentPageIndex() == 2 && finished.getTitleLabel().getText() == "Downloading Success"; }, 30000));

    EXPECT_EQ (folder, installerModel().getDestinationFolder());
    const auto& outcome = installerModel().getSession().getOutcome();
    EXPECT_EQ (folder.getChildFile (installerName), outcome.installerFile);
    EXPECT_EQ (installerBytes, contentOf (outcome.installerFile));
    EXPECT_FALSE (outcome.failure.has_value());
    EXPECT_FALSE (finished.getBackButton().isVisible());
}

// Signed links expire, so a failed download is tried again with a link the
// service gives anew, not with the one that failed.
TEST_F (FailedDownloads, TryAgainAsksTheServiceForTheLinkAgain)
{
    installerStatus = 403;
    ASSERT_TRUE (runWizard());
    auto& finished = mainComponent->getFinished();
    // Copied as a plain number, because the counter itself goes on counting.
    const int requestsBefore = versionRequests;

    installerStatus = 200;
    EXPECT_TRUE (finished.getBackButton().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpUntil ([&] { return mainComponent->getCurrentPageIndex() == 2 && finished.getTitleLabel().getText() == "Downloading Success"; }, 30000));

    // Exactly one request more: the link is asked for anew, but not more than once.
    EXPECT_EQ (requestsBefore + 1, versionRequests.load());
    EXPECT_EQ (installerBytes, contentOf (installerModel().getSession().getOutcome().installerFile));
}

// Starts a second download while the cancelled one may still be cleaning up, with both aiming at
// the same installer name.
TEST_F (FailedDownloads, TryAgainRightAfterCancelKeepsTheNewInstaller)
{
    releaseInstaller = false;
    auto& main = wizard();
    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::ready));
    clickNext (main.getWelcome());

    const auto installer = downloadedInstaller (home);
    const auto pieces = [&] { return installer.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.part"); };
    // Makes sure that the first job has something to remove when it stops.
    ASSERT_TRUE (pumpUntil ([&] { return pieces() > 0; }));
    main.getDownloading().cancelDownload();
    ASSERT_TRUE (waitForPage (2));

    // The cancelled job removes its file when it stops: that must never be
    // the file the new job writes under the same name.
    releaseInstaller = true;
    main.getFinished().getBackButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return main.getCurrentPageIndex() == 2 && main.getFinished().getTitleLabel().getText() == "Downloading Success"; }, 30000));
    // The cancelled request and the new one; the new job neither joins the old one nor needs a
    // retry.
    EXPECT_EQ (2, installerRequests.load());
    EXPECT_EQ (installerBytes, contentOf (installer));
}

TEST_F (WizardFlow, EscapeOnTheDownloadingPageCancels)
{
    // Keeps the download from ending by itself before the key is pressed.
    releaseInstaller = false;
    auto& main = wizard();
    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::ready));
    clickNext (main.getWelcome());
    ASSERT_EQ (1u, main.getCurrentPageIndex());

    EXPECT_TRUE (main.getDownloading().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (waitForPage (2));
    // Let go only after the page has changed, so that the cancel and not a finished download
    // brought the wizard there.
    releaseInstaller = true;

    EXPECT_TRUE (main.getFinished().getDescriptionLabel().getText().contains ("The download was cancelled."));
}

TEST_F (WizardFlow, TabMovesThroughTheWelcomePageInReadingOrder)
{
    auto& main = wizard();
    auto& welcome = main.getWelcome();
    juce::Component* order[] = { &welcome.pathEditor.textEditor, &welcome.pathEditor.browseButton,
                                 &welcome.languageSelector.languageBox, &welcome.getNextButton() };

    // Asks the page's own focus order, which works without a window; pressing Tab for real would
    // need one.
    const auto traverser = welcome.createKeyboardFocusTraverser();
    ASSERT_NE (traverser, nullptr);

    // Compares neighbours, so four components make three steps: folder text to Browse, Browse to
    // language, language to Next.
    for (std::size_t i = 0; i + 1 < std::size (order); ++i)
        EXPECT_EQ (order[i + 1], traverser->getNextComponent (order[i])) << i;
}
} // namespace

// Without a network the download waits between attempts and says why; when
// the network is back it goes on by itself and the sentence goes away.
TEST_F (FailedDownloads, TheDownloadingPageSaysOfflineWhileItWaitsForTheNetwork)
{
    // Breaks off one installer answer, so that the download has a reason to try again and then
    // finds the network gone.
    cutInstallerRequests = 1;
    auto gate = std::make_shared<NetworkGate>();
    // The gate and the session are told separately, here and when the network returns below. The
    // gate is closed before the wizard exists, so the download cannot slip through beforehand.
    gate->set (false);
    auto& session = installerModel().getSession();
    session.setNetworkGate (gate);
    session.networkChanged ({ false, false });
    auto& main = wizard();
    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::ready));

    clickNext (*main.getPages()[0]);
    ASSERT_TRUE (waitForPage (1));
    const auto offline = juce::String ("This computer is offline. The program will try again by itself as soon as the network is back.");
    ASSERT_TRUE (pumpUntil ([&] { return main.getPages()[1]->getHintLabel().getText().startsWith (offline); }, 20000));
    // While it is offline the download makes no further attempts, so the wait does not use up
    // requests.
    EXPECT_EQ (1, installerRequests.load());
    // Waiting for the network is not counted or announced as a retry.
    EXPECT_EQ (0, session.getLastRetry().retry);

    gate->set (true);
    session.networkChanged ({ true, false });
    ASSERT_TRUE (waitForPage (2, 30000));
    EXPECT_EQ (juce::String ("Downloading Success"), mainComponent->getFinished().getTitleLabel().getText());
    EXPECT_EQ (2, installerRequests.load());
}

// Before the computer sleeps the download stops with what it has and the page
// says why it stands still; once awake it goes on from there.
TEST_F (WizardFlow, TheDownloadingPageSaysTheDownloadIsPausedWhileTheComputerSleeps)
{
    // The ETag names this version of the file, by which a request for the rest can be tied to the
    // piece already there.
    service.setInstallerFields ({ { "ETag", "\"v1\"" } });
    // The first answer stops after its first piece; only a request for the rest gets more.
    releaseInstaller = false;
    service.resumedAnswersFlow = true;
    auto gate = std::make_shared<NetworkGate>();
    auto& session = installerModel().getSession();
    session.setNetworkGate (gate);
    auto& main = wizard();
    ASSERT_TRUE (waitForUpdateInfo (InstallerSession::UpdateInfoState::ready));

    clickNext (*main.getPages()[0]);
    auto& downloading = main.getDownloading();
    // Going to sleep before this point would leave no piece to go on from, and the text expected
    // below would show another size.
    ASSERT_TRUE (pumpUntil ([&] { return downloading.getHintLabel().getText().startsWith ("128.0 KiB"); }));

    gate->setAsleep (true);
    session.sleepChanged (true);
    // The size below the sentence stays at the first chunk: what has arrived is kept and nothing
    // more comes in.
    const auto paused = juce::String ("The download is paused while the computer sleeps.\n128.0 KiB / 976.6 KiB");
    ASSERT_TRUE (pumpUntil ([&] { return downloading.getHintLabel().getText() == paused; }));

    gate->setAsleep (false);
    session.sleepChanged (false);
    // releaseInstaller is still false, so only a resumed request can bring the download to its
    // end.
    ASSERT_TRUE (waitForPage (2));
    // Comparing all bytes also checks the seam at 131072, where the rest is joined to the first
    // piece.
    EXPECT_EQ (installerBytes, contentOf (downloadedInstaller (home)));
    EXPECT_EQ (2, installerRequests.load());
    // The request after waking up is the second one, yet the pause does not count as a retry.
    EXPECT_EQ (0, session.getLastRetry().retry);
}
