/*
 * Checks which folder is offered for the download: the candidates are tried in order and the first
 * usable one is taken. Each test arranges its own temporary home and temp folders through modes,
 * files and the user-dirs configuration. Where permissions decide, the choice runs in a child
 * process as an unprivileged user, which reports the index of its candidate; the parent then looks
 * at the same folders to see what was created.
 */
#include "errors/Errors.h"
#include "model/DefaultDestination.h"
#include "support/ChildProcess.h"
#include "support/JucePrinters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using testing_support::TemporaryUserFolders;

// There are five candidates, indices 0 to 4, so 5 is the end position that std::find gives when
// none was chosen.
constexpr int noCandidate = 5;

class DefaultDestination : public ::testing::Test
{
protected:
    // Points XDG_DOCUMENTS_DIR of ~/.config/user-dirs.dirs at a folder of the given name in home.
    juce::File useDocumentsFolder (const juce::String& name)
    {
        const auto documents = folders.home.getChildFile (name);
        TemporaryUserFolders::makeFolder (documents, 0777);
        const auto config = folders.home.getChildFile (".config");
        TemporaryUserFolders::makeFolder (config, 0755);
        // $HOME stays literal in the file and is resolved by whoever reads it. For "Papers" the
        // line is XDG_DOCUMENTS_DIR="$HOME/Papers".
        config.getChildFile ("user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/" + name + "\"\n");
        return documents;
    }

    // Runs the choice as an unprivileged user; returns the index of the chosen candidate.
    static int chooseAsNobody()
    {
        // Takes the base off again: a child reporting childReportBase + 3 gives 3.
        return testing_support::runTestInChild ("DefaultDestinationChild.DISABLED_ReportChoice",
                                                { { "DISPLAY", {} } }, true)
               - testing_support::childReportBase;
    }

    TemporaryUserFolders folders;
};

// Passes only if an IOError with exactly this message is thrown. Exceptions of other types are not
// caught here and fail the test through GoogleTest.
void expectIOError (const juce::File& candidate, const std::string& message)
{
    try
    {
        prepareDestinationCandidate (candidate);
        ADD_FAILURE() << "no IOError for " << candidate.getFullPathName();
    }
    catch (const IOError& error)
    {
        EXPECT_EQ (std::string (error.what()), message);
    }
}
} // namespace

// Run as "nobody" in a child process: root may write anywhere.
TEST (DefaultDestinationChild, DISABLED_ReportChoice)
{
    const auto chosen = chooseDefaultDestinationFolder();
    const auto candidates = defaultDestinationCandidates();
    const auto found = std::find (candidates.begin(), candidates.end(), chosen);

    // The empty File must go together with "not in the list", so a folder from outside the
    // candidates is an error too.
    EXPECT_EQ (chosen == juce::File(), found == candidates.end());
    testing_support::reportToParent (static_cast<int> (found - candidates.begin()));
}

TEST (DefaultDestinationChild, DISABLED_RejectHomeWithoutWriteAccess)
{
    // Looked up inside the child, whose home is the folder that the parent test made read-only.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    expectIOError (home, "directory `" + home.getFullPathName().toStdString() + "` has no write permission");
    testing_support::reportToParent (0);
}

TEST_F (DefaultDestination, CandidatesFollowTheUserFolders)
{
    const auto documents = useDocumentsFolder ("Papers");

    // The order is the order of preference, and the indices reported by the child refer to it.
    const std::vector<juce::File> expected { documents.getChildFile ("Kestrune Downloads"),
                                             documents,
                                             folders.home,
                                             folders.temp.getChildFile ("KestruneInstaller"),
                                             folders.temp };
    EXPECT_EQ (defaultDestinationCandidates(), expected);
}

TEST_F (DefaultDestination, MissingDocumentsFolderIsCreatedWithItsParent)
{
    // No user-dirs.dirs is written here and home has no Documents yet, so two levels have to be
    // created.
    const auto expected = folders.home.getChildFile ("Documents/Kestrune Downloads");

    EXPECT_EQ (chooseDefaultDestinationFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());
}

TEST_F (DefaultDestination, RegularFileNamedLikeTheFolderIsSkipped)
{
    const auto documents = useDocumentsFolder ("Papers");
    const auto file = documents.getChildFile ("Kestrune Downloads");
    // The file occupies the name of candidate 0, so the choice must move on to candidate 1 and
    // leave the file's content alone.
    ASSERT_TRUE (file.replaceWithText ("not a folder"));

    EXPECT_EQ (chooseDefaultDestinationFolder(), documents);
    EXPECT_EQ (file.loadFileAsString(), "not a folder");
    expectIOError (file, "file `" + file.getFullPathName().toStdString() + "` is not a dir");
}

TEST_F (DefaultDestination, ReadOnlyHomeAndDocumentsFallBackToTheTemporaryFolder)
{
    // Candidates 0 and 1 fail on Documents and candidate 2 on home itself, which leaves index 3,
    // the new folder in temp.
    TemporaryUserFolders::makeFolder (folders.home.getChildFile ("Documents"), 0555);
    TemporaryUserFolders::setMode (folders.home, 0555);

    EXPECT_EQ (chooseAsNobody(), 3);
    EXPECT_TRUE (folders.temp.getChildFile ("KestruneInstaller").isDirectory());
}

TEST_F (DefaultDestination, ReadOnlyFolderIsRejectedWithItsMessage)
{
    TemporaryUserFolders::setMode (folders.home, 0555);

    // The message is checked in the child; the bare base is its report of 0.
    EXPECT_EQ (testing_support::runTestInChild ("DefaultDestinationChild.DISABLED_RejectHomeWithoutWriteAccess",
                                                { { "DISPLAY", {} } }, true),
               testing_support::childReportBase);
}

TEST_F (DefaultDestination, NoUsableCandidateGivesTheEmptyFile)
{
    // A read-only home rules out candidates 0 to 2, as Documents cannot even be created, and a
    // read-only temp rules out 3 and 4.
    TemporaryUserFolders::setMode (folders.home, 0555);
    TemporaryUserFolders::setMode (folders.temp, 0555);

    EXPECT_EQ (chooseAsNobody(), noCandidate);
    // Failed attempts must leave no folders behind.
    EXPECT_FALSE (folders.home.getChildFile ("Documents").exists());
    EXPECT_FALSE (folders.temp.getChildFile ("KestruneInstaller").exists());
}
