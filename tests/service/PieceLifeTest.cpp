#include "DownloadTestSupport.h"

#include "errors/Errors.h"
#include "service/download/PartFile.h"
#include "service/download/ResumeRecord.h"
#include "support/ChildProcess.h"
#include "support/SystemCallFilter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

using download_testing::answerByHand;
using download_testing::contentRange;
using download_testing::fileBytes;
using download_testing::namesIn;
using download_testing::runDownloadJob;
using service_testing::messageOfThrown;

namespace
{
constexpr auto childLinkVariable = "KESTRUNE_TEST_DOWNLOAD_LINK";
constexpr auto childFolderVariable = "KESTRUNE_TEST_DOWNLOAD_FOLDER";

// Starts one (disabled) test of this program in a child that downloads link
// into folder, and returns at once with its process id.
pid_t startDownloadingChild (const std::string& testName, const std::string& link, const juce::File& folder)
{
    return testing_support::startTestInChild (testName, { { childLinkVariable, link },
                                                          { childFolderVariable, folder.getFullPathName().toStdString() } });
}

bool waitUntil (const std::function<bool()>& condition)
{
    for (int step = 0; step < 3000; ++step)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return false;
}

std::int64_t sizeOf (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (std::int64_t) info.st_size : -1;
}

// The child of the cross-process tests: one download, from and to where the parent says.
TEST (PieceLifeChild, DISABLED_Download)
{
    const auto* link = std::getenv (childLinkVariable);
    const auto* folder = std::getenv (childFolderVariable);
    ASSERT_NE (link, nullptr);
    ASSERT_NE (folder, nullptr);

    AsyncControlBlock control;
    runDownloadJob (control, juce::File (folder), link);
    testing_support::reportToParent (testing_support::childPassed);
}

class PieceLife : public ::testing::Test
{
protected:
    ~PieceLife() override { release.release(); }

    service_testing::Release release;
    testing_support::LocalHttpServer http;
    service_testing::TemporaryFolder temporary;
    AsyncControlBlock control;
    std::mutex askedLock;
    std::vector<std::string> askedRanges;
    std::atomic<std::int64_t> served { 0 };

    std::string link() const { return http.url ("/files/kestrune.run"); }
    juce::File installer() const { return temporary.folder.getChildFile ("kestrune.run"); }
    juce::File piece() const { return temporary.folder.getChildFile (".kestrune.run.part"); }

    // The first answer (when firstBytes is not 0) sends firstBytes of body and
    // then holds the connection until released, sending the rest then. Later
    // ones answer a request for the rest of "v1" with a 206, anything else
    // with the whole body, and count what they send.
    void serveHolding (const std::string& body, std::size_t firstBytes)
    {
        http.server.Get ("/files/.*", [this, body, firstBytes] (const httplib::Request& request, httplib::Response& response)
        {
            const auto range = request.get_header_value ("Range");
            bool first = false;
            {
                const std::lock_guard<std::mutex> guard (askedLock);
                askedRanges.push_back (range);
                first = askedRanges.size() == 1;
            }

            if (first && firstBytes > 0)
            {
                response.set_header ("ETag", "\"v1\"");
                response.set_content_provider (body.size(), "application/octet-stream",
                                               [this, body, firstBytes] (size_t offset, size_t, httplib::DataSink& sink)
                                               {
                                                   if (offset == firstBytes)
                                                       release.waitAtMost (std::chrono::seconds (30));

                                                   const auto end = offset < firstBytes ? firstBytes : body.size();
                                                   return sink.write (body.data() + offset, end - offset);
                                               });
                return;
            }

            std::size_t from = 0;

            if (request.get_header_value ("If-Range") == "\"v1\"" && std::sscanf (range.c_str(), "bytes=%zu-", &from) == 1
                && from < body.size())
            {
                served += (std::int64_t) (body.size() - from);
                return answerByHand (request, response, 206, { { "ETag", "\"v1\"" }, { "Content-Range", contentRange (from, body.size() - 1, body.size()) } },
                                     body.substr (from));
            }

            served += (std::int64_t) body.size();
            answerByHand (request, response, 200, { { "ETag", "\"v1\"" } }, body);
        });
        http.start();
    }
};

// Killed at half (SIGKILL: no clean-up of any kind), the next run into the
// same folder asks for the rest of the same file and leaves only the installer.
TEST_F (PieceLife, ARunKilledAtHalfIsResumedByTheNext)
{
    const auto body = service_testing::sampleBytes (4 << 20);
    const auto half = body.size() / 2;
    serveHolding (body, half);

    const auto child = startDownloadingChild ("PieceLifeChild.DISABLED_Download", link(), temporary.folder);
    ASSERT_GT (child, 0);
    const auto reachedHalf = waitUntil ([&] { return sizeOf (piece()) == (std::int64_t) half; });
    ::kill (child, SIGKILL);
    EXPECT_EQ (testing_support::exitCodeOfChild (child), -1);
    release.release();
    ASSERT_TRUE (reachedHalf) << "the child never wrote half of the file into " << piece().getFullPathName();

    served = 0;
    runDownloadJob (control, temporary.folder, link());

    EXPECT_TRUE (fileBytes (installer()) == body);
    EXPECT_LE (served, (std::int64_t) body.size() * 55 / 100);
    EXPECT_EQ (askedRanges.back(), fmt::format ("bytes={}-", half));
    EXPECT_EQ (namesIn (temporary.folder), std::vector<std::string> { "kestrune.run" });
}

// Two copies of the program, one installer, one folder: the second says so
// and leaves the first one's piece alone.
TEST_F (PieceLife, ASecondCopyOfTheProgramIsRefused)
{
    const auto body = service_testing::sampleBytes (300000);
    serveHolding (body, 1000);

    const auto child = startDownloadingChild ("PieceLifeChild.DISABLED_Download", link(), temporary.folder);
    ASSERT_GT (child, 0);
    const auto started = waitUntil ([&] { return sizeOf (piece()) == 1000; });

    const auto message = messageOfThrown<IOError> ([&] { runDownloadJob (control, temporary.folder, link()); });

    release.release();
    const auto childEnd = testing_support::exitCodeOfChild (child);
    ASSERT_TRUE (started);
    EXPECT_EQ (message, fmt::format ("another copy of the program is downloading `{}`", installer().getFullPathName().toStdString()));
    EXPECT_EQ (askedRanges.size(), 1u) << "the second copy asked the server";
    EXPECT_EQ (childEnd, testing_support::childReportBase + testing_support::childPassed);
    EXPECT_TRUE (fileBytes (installer()) == body);
    EXPECT_EQ (namesIn (temporary.folder), std::vector<std::string> { "kestrune.run" });
}

// Try Again right after Cancel: the cancelled job still holds the piece while
// it removes it, and the new one waits for that instead of failing.
TEST_F (PieceLife, ANewJobWaitsForACancelledOneToLetGo)
{
    const auto body = service_testing::sampleBytes (300000);
    serveHolding (body, 1000);

    std::atomic<bool> holding { false };
    service_testing::Release letGo;
    std::exception_ptr firstFailure;

    std::thread first ([&]
    {
        try
        {
            runDownloadJob (control, temporary.folder, link(), 0, [&] (double done, double)
            {
                if (done < 1000)
                    return;

                holding = true;
                letGo.waitAtMost (std::chrono::seconds (30));
            });
        }
        catch (...)
        {
            firstFailure = std::current_exception();
        }
    });

    ASSERT_TRUE (waitUntil ([&] { return holding.load(); }));
    control.requestCancel();

    AsyncControlBlock secondControl;
    std::exception_ptr secondFailure;
    std::thread second ([&]
    {
        try
        {
            runDownloadJob (secondControl, temporary.folder, link());
        }
        catch (...)
        {
            secondFailure = std::current_exception();
        }
    });

    // Gives the second job time to reach the piece while the first holds it.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    letGo.release();
    release.release();
    first.join();
    second.join();

    EXPECT_THROW (std::rethrow_exception (firstFailure), TaskCancelledError);
    EXPECT_NO_THROW (if (secondFailure) std::rethrow_exception (secondFailure));
    EXPECT_TRUE (fileBytes (installer()) == body);
    EXPECT_EQ (namesIn (temporary.folder), std::vector<std::string> { "kestrune.run" });
}

struct Leftover
{
    const char* label;
    // Changes a record that would let the next run resume.
    std::function<void (ResumeRecord&)> change;
    std::int64_t announcedSize;
    bool resumed;
};

class PieceLeftByAnEarlierRun : public PieceLife, public ::testing::WithParamInterface<Leftover> {};

// A piece left by a run that ended without clean-up (a crash, a power cut) is
// resumed only when its record shows it is a part of this very file.
TEST_P (PieceLeftByAnEarlierRun, IsResumedOnlyWhenItsRecordFits)
{
    const auto body = service_testing::sampleBytes (300000);
    serveHolding (body, 0);
    release.release();

    ASSERT_TRUE (piece().replaceWithData (body.data(), 120000));
    ResumeRecord record { "kestrune.run", resumeSource (link()), "\"v1\"", 300000, {} };

    if (GetParam().change)
        GetParam().change (record);

    if (const auto text = formatResumeRecord (record))
    {
        ASSERT_EQ (::setxattr (piece().getFullPathName().toRawUTF8(), "user.kestrune.resume", text->data(), text->size(), 0), 0);
    }

    runDownloadJob (control, temporary.folder, link() + "?signature=2", GetParam().announcedSize);

    EXPECT_TRUE (fileBytes (installer()) == body);
    ASSERT_FALSE (askedRanges.empty());
    EXPECT_EQ (askedRanges.front(), GetParam().resumed ? "bytes=120000-" : "");
    EXPECT_EQ (namesIn (temporary.folder), std::vector<std::string> { "kestrune.run" });
    EXPECT_LT (::getxattr (installer().getFullPathName().toRawUTF8(), "user.kestrune.resume", nullptr, 0), 0)
        << "the installer carries the piece's record";
}

INSTANTIATE_TEST_SUITE_P (
    Records, PieceLeftByAnEarlierRun,
    ::testing::Values (
        Leftover { "OfThisFile", {}, 0, true },
        Leftover { "OfThisFileAndTheAnnouncedSize", {}, 300000, true },
        Leftover { "WithoutRecord", [] (ResumeRecord& r) { r.total = 0; }, 0, false },
        Leftover { "OfAnotherLink", [] (ResumeRecord& r) { r.source += "-other"; }, 0, false },
        Leftover { "OfAnotherInstallerName", [] (ResumeRecord& r) { r.installerName = "other.run"; }, 0, false },
        Leftover { "OfAnotherSizeThanAnnounced", [] (ResumeRecord& r) { r.total = 300001; }, 300000, false },
        Leftover { "LongerThanItsFile", [] (ResumeRecord& r) { r.total = 100000; }, 0, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

class LongInstallerName : public PieceLife, public ::testing::WithParamInterface<std::size_t> {};

// Any name a file may have (up to 255 bytes) gets a piece of its own.
TEST_P (LongInstallerName, GetsAPieceWithinTheLimit)
{
    const auto body = service_testing::sampleBytes (200000);
    const auto name = std::string (GetParam() - 4, 'k') + ".run";
    http.server.Get ("/files/.*", [&] (const httplib::Request&, httplib::Response& response)
                     { response.set_content (body, "application/octet-stream"); });
    http.start();

    std::vector<std::string> namesDuring;
    runDownloadJob (control, temporary.folder, http.url ("/files/" + name), 0, [&] (double, double)
                    { namesDuring = namesIn (temporary.folder); });

    EXPECT_EQ (namesDuring, std::vector<std::string> { pieceFileName (name) });
    EXPECT_LE (pieceFileName (name).size(), 255u);
    EXPECT_NE (pieceFileName (name), pieceFileName (name + "x"));
    EXPECT_TRUE (fileBytes (temporary.folder.getChildFile (name)) == body);
    EXPECT_EQ (namesIn (temporary.folder), std::vector<std::string> { name });
}

INSTANTIATE_TEST_SUITE_P (Lengths, LongInstallerName, ::testing::Values (12u, 249u, 250u, 255u));

enum class EntryKind { file, folder, link };

struct EarlierEntry
{
    std::string name;
    EntryKind kind;
    // Last written this long ago.
    std::chrono::minutes age;
    bool removed;
};

// Earlier versions left pieces named ".NAME.part-" and eight lower-case
// hexadecimal digits, unlocked. Opening this installer's piece removes those
// of the same installer not written for a while (a copy of such a version
// may still write a fresh one), and nothing else: not another installer's,
// not a name that only looks alike, not a folder or a link of that name.
TEST_F (PieceLife, AbandonedPiecesOfEarlierVersionsAreRemoved)
{
    const auto body = service_testing::sampleBytes (200000);
    serveHolding (body, 0);
    release.release();

    const auto old = PartFile::abandonedPieceAge + std::chrono::minutes (1);
    const auto recent = PartFile::abandonedPieceAge / 2;
    const std::vector<EarlierEntry> entries {
        { ".kestrune.run.part-0123abcd", EntryKind::file, old, true },
        { ".kestrune.run.part-89efab01", EntryKind::file, std::chrono::minutes (60 * 24 * 30), true },
        { ".kestrune.run.part-456789ab", EntryKind::file, recent, false },
        { ".kestrune.run.part-0123ABCD", EntryKind::file, old, false },
        { ".kestrune.run.part-0123abc", EntryKind::file, old, false },
        { ".kestrune.run.part-0123abcde", EntryKind::file, old, false },
        { ".kestrune.run.part-0123abcg", EntryKind::file, old, false },
        { ".kestrune.run.part-0123abcd~", EntryKind::file, old, false },
        { ".kestrune.run.part0123abcd", EntryKind::file, old, false },
        { "kestrune.run.part-0123abcd", EntryKind::file, old, false },
        { "..kestrune.run.part-0123abcd", EntryKind::file, old, false },
        { ".kestrune.runs.part-0123abcd", EntryKind::file, old, false },
        { ".other.run.part-0123abcd", EntryKind::file, old, false },
        { ".kestrune.run.part-fedcba98", EntryKind::folder, old, false },
        { ".kestrune.run.part-aaaaaaaa", EntryKind::link, old, false },
    };

    const auto linked = temporary.folder.getChildFile ("linked-file");
    ASSERT_TRUE (linked.replaceWithText ("not a piece"));
    std::vector<std::string> staying { "kestrune.run", "linked-file" };

    for (const auto& entry : entries)
    {
        const auto path = temporary.folder.getChildFile (entry.name).getFullPathName().toStdString();

        if (entry.kind == EntryKind::file)
            ASSERT_TRUE (juce::File (path).replaceWithText ("earlier piece"));
        else if (entry.kind == EntryKind::folder)
            ASSERT_EQ (::mkdir (path.c_str(), 0755), 0);
        else
            ASSERT_EQ (::symlink (linked.getFullPathName().toRawUTF8(), path.c_str()), 0);

        const auto written = std::chrono::system_clock::to_time_t (std::chrono::system_clock::now() - entry.age);
        const timespec times[2] { { written, 0 }, { written, 0 } };
        ASSERT_EQ (::utimensat (AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry.name;

        if (! entry.removed)
            staying.push_back (entry.name);
    }

    std::sort (staying.begin(), staying.end());
    runDownloadJob (control, temporary.folder, link());

    EXPECT_TRUE (fileBytes (installer()) == body);
    EXPECT_EQ (namesIn (temporary.folder), staying);
    EXPECT_EQ (fileBytes (linked), "not a piece");
}

// Makes every later fsync and fdatasync of this process fail with EIO, as a
// failing disk or a full network folder does.
bool refuseSyncs()
{
    return testing_support::refuseSystemCalls ({ SYS_fsync, SYS_fdatasync }, EIO);
}

// The piece's data must be on the disk before its name becomes the
// installer's: when the disk cannot confirm that, the earlier installer stays
// and the download fails, whether the flush before the rename or one made
// while the piece arrived (a piece of several ranges) was refused. The
// refusal lasts for the rest of the process, so it runs in a child of its own.
TEST (PieceLifeDurable, APieceReachesTheDiskBeforeItBecomesTheInstaller)
{
    EXPECT_CHILD_PASSED ("PieceLifeDurableChild.DISABLED_SyncRefused", "this system gives no seccomp filter");
}

TEST (PieceLifeDurableChild, DISABLED_SyncRefused)
{
    SKIP_CHILD_UNLESS (refuseSyncs());

    for (const auto size : { (std::size_t) 300000, (std::size_t) (3 * PartFile::writeBackStep + 1000) })
    {
        SCOPED_TRACE (size);
        service_testing::TemporaryFolder temporary;
        const auto body = service_testing::sampleBytes (size);
        testing_support::LocalHttpServer http;
        http.server.Get ("/files/kestrune.run", [&] (const httplib::Request&, httplib::Response& response)
                         { response.set_content (body, "application/octet-stream"); });
        http.start();
        const auto installer = temporary.folder.getChildFile ("kestrune.run");
        ASSERT_TRUE (installer.replaceWithText ("earlier installer"));

        AsyncControlBlock control;
        EXPECT_EQ (messageOfThrown<IOError> ([&] { runDownloadJob (control, temporary.folder, http.url ("/files/kestrune.run")); }),
                   fmt::format ("failed to write to file `{}/.kestrune.run.part`", temporary.folder.getFullPathName().toStdString()));

        EXPECT_EQ (fileBytes (installer), "earlier installer");
        EXPECT_EQ (namesIn (temporary.folder), std::vector<std::string> { "kestrune.run" });
    }

    testing_support::reportToParent (testing_support::childPassed);
}

// One call that decides what reaches the disk, as the kernel saw it: the
// thread that made it, the call, the file it names (for a rename, the new
// name), and its offset, length and flags or advice where it has them.
struct DiskCall
{
    pid_t thread = 0;
    long call = 0;
    std::string path;
    std::int64_t offset = 0, length = 0;
    unsigned flags = 0;
};

class DiskCallLog
{
public:
    void add (DiskCall call)
    {
        const std::lock_guard<std::mutex> guard (lock);
        calls.push_back (std::move (call));
    }

    std::vector<DiskCall> taken()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return calls;
    }

private:
    std::mutex lock;
    std::vector<DiskCall> calls;
};

std::string pathOfDescriptor (pid_t thread, std::uint64_t fd)
{
    char path[PATH_MAX] {};
    const auto link = "/proc/" + std::to_string (thread) + "/fd/" + std::to_string (fd);
    const auto size = ::readlink (link.c_str(), path, sizeof (path) - 1);
    return size > 0 ? std::string (path, (std::size_t) size) : std::string();
}

std::string stringInProcess (pid_t thread, std::uint64_t address)
{
    char text[PATH_MAX] {};
    const auto memory = ::open (("/proc/" + std::to_string (thread) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);

    if (memory < 0)
        return {};

    const auto got = ::pread (memory, text, sizeof (text) - 1, (off_t) address);
    ::close (memory);
    return got > 0 ? std::string (text) : std::string();
}

// The kernel stops this thread (and the threads it starts) at each of these
// calls and asks a watcher thread, started before and so not stopped itself,
// which notes the call and lets it go on. Returns false where the kernel gives
// no such filter. The watcher stays for the rest of the process: a call
// stopped with no one to let it go would never end.
bool watchDiskCalls (DiskCallLog& log)
{
    std::promise<int> listenerOf;
    auto listener = listenerOf.get_future();

    std::thread ([&log, listener = std::move (listener)]() mutable
    {
        const auto fd = listener.get();

        if (fd < 0)
            return;

        for (;;)
        {
            seccomp_notif request {};

            if (::ioctl (fd, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0)
            {
                if (errno == EINTR || errno == ENOENT)
                    continue;

                return;
            }

            const auto thread = (pid_t) request.pid;
            const auto* args = request.data.args;
            DiskCall call { thread, request.data.nr, {} };

            if (call.call == SYS_rename)
                call.path = stringInProcess (thread, args[1]);
            else if (call.call == SYS_renameat || call.call == SYS_renameat2)
                call.path = stringInProcess (thread, args[3]);
            else
                call.path = pathOfDescriptor (thread, args[0]);

            if (call.call == SYS_write)
                call.length = (std::int64_t) args[2];
            else if (call.call == SYS_sync_file_range || call.call == SYS_fadvise64)
            {
                call.offset = (std::int64_t) args[1];
                call.length = (std::int64_t) args[2];
                call.flags = (unsigned) args[3];
            }

            log.add (std::move (call));

            seccomp_notif_resp response {};
            response.id = request.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ::ioctl (fd, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
    }).detach();

    std::vector<sock_filter> filter {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
    };

    const unsigned watched[] { SYS_write, SYS_sync_file_range, SYS_fadvise64, SYS_fsync, SYS_fdatasync,
                               SYS_rename, SYS_renameat, SYS_renameat2 };

    for (const auto call : watched)
    {
        filter.push_back (BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1));
        filter.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    }

    filter.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program { (unsigned short) filter.size(), filter.data() };

    const auto fd = ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                        ? (int) ::syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program)
                        : -1;
    listenerOf.set_value (fd);
    return fd >= 0;
}

// The piece's calls told as steps, those of one thread only when thread is
// given: a run of writes is one "write".
std::vector<std::string> storyOf (const std::vector<DiskCall>& calls, const std::string& piece, const std::string& folder,
                                  const std::string& installer, pid_t thread = 0)
{
    std::vector<std::string> story;

    for (const auto& call : calls)
    {
        std::string step;

        if (thread != 0 && call.thread != thread)
            continue;

        if (call.path == piece && call.call == SYS_write)
            step = "write";
        else if (call.path == piece && call.call == SYS_sync_file_range)
            step = call.flags == SYNC_FILE_RANGE_WRITE ? "start range" : "wait for range";
        else if (call.path == piece && call.call == SYS_fadvise64)
            step = call.flags != POSIX_FADV_DONTNEED ? "other advice" : call.length == 0 ? "drop all" : "drop range";
        else if (call.path == piece && call.call == SYS_fsync)
            step = "flush piece";
        else if (call.path == piece && call.call == SYS_fdatasync)
            step = "flush data";
        else if (call.path == installer && (call.call == SYS_rename || call.call == SYS_renameat || call.call == SYS_renameat2))
            step = "rename";
        else if (call.path == folder && call.call == SYS_fsync)
            step = "flush folder";
        else
            continue;

        if (step != "write" || story.empty() || story.back() != "write")
            story.push_back (step);
    }

    return story;
}

// The piece goes to the disk while it arrives, on a thread of its own: every
// full range is started once written, the one before it waited for, dropped
// from the cache and made durable; the job's own thread only writes, flushes
// the rest before the rename, and the folder after it.
TEST (PieceLifeDurable, APieceGoesToTheDiskWhileItArrives)
{
    EXPECT_CHILD_PASSED ("PieceLifeDurableChild.DISABLED_WriteBackWatched", "this system gives no seccomp user notification");
}

TEST (PieceLifeDurableChild, DISABLED_WriteBackWatched)
{
    service_testing::TemporaryFolder temporary;
    constexpr auto step = PartFile::writeBackStep;
    const auto body = service_testing::sampleBytes ((std::size_t) (3 * step + step / 2));
    testing_support::LocalHttpServer http;
    http.server.Get ("/files/kestrune.run", [&] (const httplib::Request&, httplib::Response& response)
                     { response.set_content (body, "application/octet-stream"); });
    http.start();

    char folderPath[PATH_MAX] {};
    ASSERT_NE (::realpath (temporary.folder.getFullPathName().toRawUTF8(), folderPath), nullptr);
    const std::string folder = folderPath;
    const auto piece = folder + "/.kestrune.run.part";
    const auto installer = folder + "/kestrune.run";

    DiskCallLog log;
    SKIP_CHILD_UNLESS (watchDiskCalls (log));
    AsyncControlBlock control;
    runDownloadJob (control, temporary.folder, http.url ("/files/kestrune.run"));
    const auto calls = log.taken();

    EXPECT_TRUE (fileBytes (temporary.folder.getChildFile ("kestrune.run")) == body);

    // The job's thread is the one that renamed the piece.
    const auto renamed = std::find_if (calls.begin(), calls.end(), [&] (const DiskCall& call) { return call.path == installer; });
    ASSERT_NE (renamed, calls.end());
    const auto job = renamed->thread;
    EXPECT_EQ (storyOf (calls, piece, folder, installer, job),
               (std::vector<std::string> { "write", "flush piece", "drop all", "rename", "flush folder" }));

    // The other thread's rounds: a range started, then (from the second on)
    // the one before waited for, dropped and made durable; the ranges follow
    // one another from the first byte, each started once written and waited
    // for once started, and all of it before the rename.
    std::int64_t written = 0, started = 0, waited = 0, dropped = 0;
    std::vector<std::string> expected;

    for (auto call = calls.begin(); call != calls.end(); ++call)
    {
        if (call->path != piece)
            continue;

        if (call->call == SYS_write)
        {
            EXPECT_EQ (call->thread, job);
            written += call->length;
            continue;
        }

        if (call->thread == job)
            continue;

        EXPECT_TRUE (call < renamed);

        if (call->call == SYS_sync_file_range && call->flags == SYNC_FILE_RANGE_WRITE)
        {
            EXPECT_EQ (call->offset, started);
            EXPECT_GE (call->length, step);
            EXPECT_LE (call->offset + call->length, written);
            started = call->offset + call->length;
            expected.push_back ("start range");
        }
        else if (call->call == SYS_sync_file_range)
        {
            EXPECT_EQ (call->offset, waited);
            EXPECT_LT (call->offset + call->length, started);
            waited = call->offset + call->length;
            expected.insert (expected.end(), { "wait for range", "drop range", "flush data" });
        }
        else if (call->call == SYS_fadvise64)
        {
            EXPECT_EQ (call->offset, dropped);
            EXPECT_EQ (call->offset + call->length, waited);
            dropped = waited;
        }
    }

    EXPECT_EQ (written, (std::int64_t) body.size());
    EXPECT_GE (waited, step);
    const auto others = storyOf (calls, piece, folder, installer, [&]
    {
        const auto other = std::find_if (calls.begin(), calls.end(), [&] (const DiskCall& call)
                                         { return call.path == piece && call.thread != job; });
        return other != calls.end() ? other->thread : -1;
    }());
    EXPECT_EQ (others, expected);
    testing_support::reportToParent (testing_support::childPassed);
}
} // namespace
