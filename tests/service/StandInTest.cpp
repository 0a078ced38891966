#include "ServiceTestSupport.h"

#include "errors/Errors.h"
#include "service/download/DownloadJob.h"
#include "service/updates/ServiceEndpoints.h"
#include "service/updates/UpdateInfo.h"

#include <fmt/format.h>

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is passed on so that the child gets the test's
// own environment.
extern char** environ;

namespace
{
// The built kestrune-standin, started as a child process on a free port.
class StandInProcess
{
public:
    // Returns once the child has written one line or its standard output has closed, so no test
    // has to sleep or poll for the port. Without a matching announcement port stays 0.
    explicit StandInProcess (std::vector<std::string> arguments)
    {
        // The program's path goes first because it becomes argv[0], which is also what is spawned.
        arguments.insert (arguments.begin(), { KESTRUNE_STANDIN_PATH, "--port", "0" });

        int output[2];
        EXPECT_EQ (::pipe (output), 0);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, output[0]);

        // These pointers lead into the strings of arguments, which must not change or move until
        // the spawn is done.
        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        argv.push_back (nullptr);

        const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        // The parent must give up its own write end. While it is open, a child that exits without
        // a word would cause no end of file, and readLine would block for ever.
        posix_spawn_file_actions_destroy (&actions);
        ::close (output[1]);
        EXPECT_EQ (spawned, 0) << KESTRUNE_STANDIN_PATH;

        firstLine = readLine (output[0]);
        ::close (output[0]);
        // The scheme is matched but not stored, so the %d conversion is the one that fills port.
        // If the line has another form, port keeps its 0.
        std::sscanf (firstLine.c_str(), "listening on %*[a-z]://127.0.0.1:%d", &port);
    }

    ~StandInProcess()
    {
        // After stop() has run, pid is 0 and the child is not signalled a second time.
        if (pid > 0)
            stop();
    }

    // Sends SIGTERM and returns the exit status.
    int stop()
    {
        ::kill (pid, SIGTERM);
        // This is the raw wait status, so callers take it apart with WIFEXITED and WEXITSTATUS.
        // Waiting also reaps the child.
        int status = 0;
        ::waitpid (pid, &status, 0);
        // A later kill with the old number could hit an unrelated process, and kill with pid 0
        // addresses the caller's whole process group. Hence stop() is to be called once, and the
        // destructor checks pid first.
        pid = 0;
        return status;
    }

    std::string url (const std::string& path) const { return fmt::format ("http://127.0.0.1:{}{}", port, path); }

    std::string firstLine;
    int port = 0;

private:
    static std::string readLine (int fd)
    {
        std::string line;
        char c = 0;

        // Reads single bytes, so it stops right at the newline; end of file or an error ends the
        // line as well and returns what came so far.
        while (::read (fd, &c, 1) == 1 && c != '\n')
            line += c;

        return line;
    }

    pid_t pid = 0;
};

// The order of the members matters: folder and installer are initialised from temporary. installer
// is the path at which --make-sample puts its file, so tests can compare downloads with it.
class StandIn : public ::testing::Test
{
protected:
    service_testing::TemporaryFolder temporary;
    const std::string folder = temporary.folder.getFullPathName().toStdString();
    const juce::File installer = temporary.folder.getChildFile ("kestrune-editor-installer.run");
};

TEST_F (StandIn, AnnouncesWhereItListens)
{
    StandInProcess standIn ({ "--folder", folder });

    EXPECT_GT (standIn.port, 0);
    EXPECT_EQ (standIn.firstLine, fmt::format ("listening on http://127.0.0.1:{}", standIn.port));
}

TEST_F (StandIn, AnswersWhatTheClientAsks)
{
    StandInProcess standIn ({ "--folder", folder, "--version", "1.2.3", "--make-sample", "5000" });
    const ServiceEndpoints endpoints (standIn.url ("/api/version"), standIn.url ("/api/link"));
    AsyncControlBlock control;

    const auto info = fetchUpdateInfo (endpoints, control);

    // Version 1.2.3 as one number is 1 * 10000 + 2 * 100 + 3 = 10203.
    EXPECT_EQ (info->latestVersionNumber, 10203);
    EXPECT_EQ (info->latestVersionString, "1.2.3");
    EXPECT_EQ (info->totalSize, 5000);
    EXPECT_EQ (info->downloadLink, standIn.url ("/files/kestrune-editor-installer.run"));
}

TEST_F (StandIn, RefusesABadQuery)
{
    StandInProcess standIn ({ "--folder", folder });
    httplib::Client client ("127.0.0.1", standIn.port);

    // In turn: no query at all, a missing platform, an unknown product and an unknown platform.
    for (const auto* path : { "/api/version", "/api/link?product=KestruneEditor", "/api/version?product=Other&platform=linux",
                              "/api/link?product=KestruneEditor&platform=windows" })
    {
        const auto result = client.Get (path);
        // A result without a response must not be dereferenced, so the test ends here instead of
        // going on to the status.
        ASSERT_TRUE (result) << path;
        EXPECT_EQ (result->status, 400) << path;
    }
}

TEST_F (StandIn, ServesTheSampleWithItsLength)
{
    StandInProcess standIn ({ "--folder", folder, "--make-sample", "300000" });
    httplib::Client client ("127.0.0.1", standIn.port);

    const auto result = client.Get ("/files/kestrune-editor-installer.run");

    ASSERT_TRUE (result);
    EXPECT_EQ (result->status, 200);
    EXPECT_EQ (result->get_header_value ("Content-Length"), "300000");
    juce::MemoryBlock sample;
    ASSERT_TRUE (installer.loadFileAsData (sample));
    // The sample is binary and may hold zero bytes, so the string is built with an explicit
    // length.
    EXPECT_EQ (result->body, std::string ((const char*) sample.getData(), sample.getSize()));
}

TEST_F (StandIn, FeedsTheDownloadJob)
{
    StandInProcess standIn ({ "--folder", folder, "--make-sample", "300000" });
    // The download has the same file name as its source, so it needs a folder of its own. Nothing
    // here creates that folder; the job has to.
    const auto target = temporary.folder.getChildFile ("downloads/kestrune-editor-installer.run");
    AsyncControlBlock control;

    service_testing::downloadInto (control, target.getParentDirectory(), standIn.url ("/files/kestrune-editor-installer.run"));

    EXPECT_TRUE (target.hasIdenticalContentTo (installer));
}

TEST_F (StandIn, RefusesWhatIsNotAPlainFileInItsFolder)
{
    StandInProcess standIn ({ "--folder", folder, "--make-sample", "10" });
    httplib::Client client ("127.0.0.1", standIn.port);

    // %2F is an encoded slash, so the first name climbs out of the folder once decoded. Forbidden
    // names get 403, while an acceptable name with no file behind it gets 404.
    const std::pair<const char*, int> cases[] = {
        { "/files/..%2F..%2Fetc%2Fpasswd", 403 },
        { "/files/.hidden", 403 },
        { "/files/missing.run", 404 },
    };

    for (const auto& [path, status] : cases)
    {
        const auto result = client.Get (path);
        ASSERT_TRUE (result) << path;
        EXPECT_EQ (result->status, status) << path;
    }
}

TEST_F (StandIn, AnswersTheChosenStatusForTheInstaller)
{
    StandInProcess standIn ({ "--folder", folder, "--make-sample", "10", "--installer-status", "503" });
    const auto target = temporary.folder.getChildFile ("out/kestrune-editor-installer.run");
    AsyncControlBlock control;

    EXPECT_EQ (service_testing::messageOfThrown<HttpError> ([&]
               {
                   service_testing::downloadInto (control, target.getParentDirectory(), standIn.url ("/files/kestrune-editor-installer.run"));
               }),
               "HTTP error code 503");
}

// The wait goes with the chosen status only; the service's own answers carry none.
TEST_F (StandIn, SaysWhenToComeBackWithTheChosenStatus)
{
    StandInProcess standIn ({ "--folder", folder, "--make-sample", "10", "--installer-status", "503", "--retry-after", "7" });
    httplib::Client client ("127.0.0.1", standIn.port);

    const auto refused = client.Get ("/files/kestrune-editor-installer.run");
    ASSERT_TRUE (refused);
    EXPECT_EQ (refused->status, 503);
    EXPECT_EQ (refused->get_header_value ("Retry-After"), "7");

    const auto version = client.Get ("/api/version?product=KestruneEditor&platform=linux");
    ASSERT_TRUE (version);
    EXPECT_EQ (version->status, 200);
    EXPECT_FALSE (version->has_header ("Retry-After"));
}

// The link reply announces another size than the file has, and the download
// job, told that size, refuses the file.
TEST_F (StandIn, AnnouncesTheChosenSize)
{
    StandInProcess standIn ({ "--folder", folder, "--make-sample", "5000", "--announce-size", "4000" });
    const ServiceEndpoints endpoints (standIn.url ("/api/version"), standIn.url ("/api/link"));
    AsyncControlBlock control;

    const auto info = fetchUpdateInfo (endpoints, control);
    EXPECT_EQ (info->totalSize, 4000);

    const auto target = temporary.folder.getChildFile ("out/kestrune-editor-installer.run");
    EXPECT_EQ (service_testing::messageOfThrown<ServerError> ([&]
               {
                   service_testing::downloadInto (control, target.getParentDirectory(), info->downloadLink, info->totalSize);
               }),
               "the server announced 5000 bytes where the update service announced 4000");
    // The refusal leaves nothing under the final name; other names in the folder are not looked
    // at.
    EXPECT_FALSE (target.exists());
}

// The stand-in vouches for its file with a SHA-256 Repr-Digest unless told
// to send none or a wrong one; the job checks it, or refuses the file.
TEST_F (StandIn, VouchesForItsFileAsChosen)
{
    // The second value is the algorithm the job should report as checked. For "wrong" it is not
    // used, because that download throws before there is a result.
    const std::pair<const char*, DigestAlgorithm> choices[] = {
        { "sha-256", DigestAlgorithm::sha256 }, { "none", DigestAlgorithm::none }, { "wrong", DigestAlgorithm::none } };

    for (const auto& [choice, checked] : choices)
    {
        StandInProcess standIn ({ "--folder", folder, "--make-sample", "300000", "--digest", choice });
        // Each choice downloads into its own folder, so a file left by an earlier round can't
        // satisfy a later one.
        const auto target = temporary.folder.getChildFile (std::string ("out-") + choice + "/kestrune-editor-installer.run");
        const auto link = standIn.url ("/files/kestrune-editor-installer.run");
        AsyncControlBlock control;

        if (std::string (choice) == "wrong")
        {
            const auto message = service_testing::messageOfThrown<ServerError> ([&]
            {
                service_testing::downloadInto (control, target.getParentDirectory(), link);
            });
            // A position of 0 means the message starts with this text; the digests after it are
            // not compared.
            EXPECT_EQ (message.rfind ("the downloaded file does not match the server's digest: SHA-256 ", 0), 0u) << message;
            EXPECT_FALSE (target.exists());
        }
        else
        {
            EXPECT_EQ (service_testing::downloadInto (control, target.getParentDirectory(), link).checkedDigest, checked) << choice;
            EXPECT_TRUE (target.hasIdenticalContentTo (installer)) << choice;
        }
    }
}

// A command line that asks for what cannot be is refused before anything is served.
TEST_F (StandIn, RefusesAnImpossibleCommandLine)
{
    // In turn: a wait without a status to go with it, a wait that is no number, a negative size,
    // two ways of failing at once, and a certificate named alone.
    const std::vector<std::vector<std::string>> cases = {
        { "--retry-after", "7" },
        { "--installer-status", "503", "--retry-after", "soon" },
        { "--announce-size", "-1" },
        { "--break-after", "10", "--stall-after", "10" },
        { "--tls-cert", "cert.pem" },
    };

    for (const auto& options : cases)
    {
        auto arguments = options;
        // The folder is supplied each time, so a refusal can't be blamed on its absence.
        arguments.insert (arguments.begin(), { "--folder", folder });
        StandInProcess standIn (arguments);

        EXPECT_EQ (standIn.port, 0) << options.front();
        // The child may have ended already. Until it is waited for it remains as a zombie, so the
        // signal does no harm and waitpid still delivers its own exit code.
        const auto status = standIn.stop();
        EXPECT_TRUE (WIFEXITED (status)) << options.front();
        EXPECT_EQ (WEXITSTATUS (status), 2) << options.front();
    }
}

TEST_F (StandIn, StopsCleanlyOnTerminate)
{
    StandInProcess standIn ({ "--folder", folder });

    const auto status = standIn.stop();

    EXPECT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
TEST_F (StandIn, AnswersARangeOnlyForTheSameFile)
{
    StandInProcess standIn ({ "--folder", folder, "--make-sample", "1000" });
    httplib::Client client ("127.0.0.1", standIn.port);

    const auto whole = client.Get ("/files/kestrune-editor-installer.run");
    ASSERT_TRUE (whole);
    const auto tag = whole->get_header_value ("ETag");
    ASSERT_FALSE (tag.empty());

    // With the matching tag, bytes 400 to 999 come back, 600 of 1000. With another tag the range
    // is ignored and the whole file is sent, so a client can't join parts of two different files.
    const auto rest = client.Get ("/files/kestrune-editor-installer.run", { { "Range", "bytes=400-" }, { "If-Range", tag } });
    ASSERT_TRUE (rest);
    EXPECT_EQ (rest->status, 206);
    EXPECT_EQ (rest->get_header_value ("Content-Range"), "bytes 400-999/1000");
    EXPECT_TRUE (rest->body == whole->body.substr (400));

    const auto changed = client.Get ("/files/kestrune-editor-installer.run", { { "Range", "bytes=400-" }, { "If-Range", "\"other\"" } });
    ASSERT_TRUE (changed);
    EXPECT_EQ (changed->status, 200);
    EXPECT_TRUE (changed->body == whole->body);
}

// The stand-in breaks its first answer off; the job asks for the rest.
TEST_F (StandIn, ABrokenDownloadResumes)
{
    StandInProcess standIn ({ "--folder", folder, "--make-sample", "300000", "--break-after", "100000" });
    const auto target = temporary.folder.getChildFile ("downloads/kestrune-editor-installer.run");
    AsyncControlBlock control;
    std::vector<double> done;

    service_testing::downloadInto (control, target.getParentDirectory(), standIn.url ("/files/kestrune-editor-installer.run"), 300000,
                                   [&] (double bytes, double, std::string message)
                                   {
                                       // Reports that carry a message are left out, so the order
                                       // check below sees plain byte counts.
                                       if (message.empty())
                                           done.push_back (bytes);
                                   });

    EXPECT_TRUE (target.hasIdenticalContentTo (installer));
    // Identical content would also result from starting again at zero; a drop in the counts would
    // give that away. Equal neighbours pass.
    EXPECT_TRUE (std::is_sorted (done.begin(), done.end())) << "the progress went back";
}
} // namespace

namespace
{
TEST_F (StandIn, AnswersARangeBeyondTheEndWith416)
{
    StandInProcess standIn ({ "--folder", folder, "--make-sample", "1000" });
    httplib::Client client ("127.0.0.1", standIn.port);

    for (const auto* range : { "bytes=1000-", "bytes=5000-", "bytes=2000-3000" })
    {
        const auto result = client.Get ("/files/kestrune-editor-installer.run", { { "Range", range } });
        ASSERT_TRUE (result) << range;
        EXPECT_EQ (result->status, 416) << range;
        EXPECT_EQ (result->get_header_value ("Content-Range"), "bytes */1000") << range;
    }

    const auto last = client.Get ("/files/kestrune-editor-installer.run", { { "Range", "bytes=999-" } });
    ASSERT_TRUE (last);
    EXPECT_EQ (last->status, 206);
    EXPECT_EQ (last->get_header_value ("Content-Range"), "bytes 999-999/1000");
}

// Paced from the file's start, the last 100,000 bytes of 2,100,000 at 100,000
// bytes a second would wait 20 s before their first byte.
TEST_F (StandIn, PacesARangeFromItsOwnStart)
{
    StandInProcess standIn ({ "--folder", folder, "--make-sample", "2100000", "--rate", "100000" });
    httplib::Client client ("127.0.0.1", standIn.port);
    // Ten seconds lies between the two outcomes: paced from its own start the range takes about 1
    // s, paced from the file's start it would be silent for 20 s.
    client.set_read_timeout (10, 0);

    const auto rest = client.Get ("/files/kestrune-editor-installer.run", { { "Range", "bytes=2000000-" } });

    ASSERT_TRUE (rest) << "no answer within the read time-out";
    EXPECT_EQ (rest->status, 206);
    EXPECT_EQ (rest->body.size(), 100000u);
}

TEST_F (StandIn, ServesNothingThroughASymbolicLink)
{
    service_testing::TemporaryFolder elsewhere;
    const auto secret = elsewhere.folder.getChildFile ("secret");
    ASSERT_TRUE (secret.replaceWithText ("secret"));
    // The link bears the installer's usual name, so the request itself is an ordinary one. No
    // sample is made here, as it would want the same name.
    ASSERT_EQ (::symlink (secret.getFullPathName().toRawUTF8(), (folder + "/kestrune-editor-installer.run").c_str()), 0);
    StandInProcess standIn ({ "--folder", folder });
    httplib::Client client ("127.0.0.1", standIn.port);

    const auto result = client.Get ("/files/kestrune-editor-installer.run");

    ASSERT_TRUE (result);
    EXPECT_EQ (result->status, 404);
    // The text behind the link must not appear in the error body either.
    EXPECT_EQ (result->body.find ("secret"), std::string::npos);
}
} // namespace
