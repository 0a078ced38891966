#include "service/download/PartFile.h"

#include "errors/Errors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
constexpr const char* recordAttribute = "user.kestrune.resume";
constexpr std::size_t longestRecord = 4096;
constexpr int openTries = 10;
constexpr auto waitStep = std::chrono::milliseconds (100);

// The pieces jobs of this process hold. flock cannot tell a job of this
// process from another program, and only the first may be waited for.
struct HeldPieces
{
    std::mutex lock;
    std::condition_variable released;
    std::set<std::string> keys;
};

HeldPieces& heldPieces()
{
    static HeldPieces pieces;
    return pieces;
}

std::string reasonOf (int error)
{
    return std::strerror (error);
}

// A piece an earlier version left for installerName: "." + installerName +
// ".part-" and eight digits of 0-9 and a-f, exactly.
bool isEarlierVersionPiece (const std::string& name, const std::string& installerName)
{
    const auto prefix = "." + installerName + ".part-";
    constexpr std::size_t digits = 8;

    return name.size() == prefix.size() + digits && name.compare (0, prefix.size(), prefix) == 0
        && std::all_of (name.begin() + (std::ptrdiff_t) prefix.size(), name.end(),
                        [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
} // namespace

PartFile::Claim::~Claim()
{
    if (key.empty())
        return;

    auto& pieces = heldPieces();
    {
        const std::lock_guard<std::mutex> guard (pieces.lock);
        pieces.keys.erase (key);
    }
    pieces.released.notify_all();
}

PartFile::PartFile (const std::string& folder, const std::string& installerName, const std::function<void()>& whileWaitingToUse)
    : folderPath (folder),
      installerPath (folder + "/" + installerName),
      filePath (folder + "/" + pieceFileName (installerName)),
      whileWaiting (whileWaitingToUse)
{
    claimInThisProcess();

    try
    {
        for (int attempt = 0; attempt < openTries; ++attempt)
        {
            if (openAndLock())
            {
                removeAbandonedPieces (installerName);
                return;
            }
        }
    }
    catch (...)
    {
        closeDescriptor();
        throw;
    }

    closeDescriptor();
    throw fileError (FailureKind::fileProblem, folderPath,
                     fmt::format ("failed to open file `{}`, reason is: `{}`", filePath, "it keeps being replaced"));
}

PartFile::~PartFile()
{
    remove();
}

void PartFile::claimInThisProcess()
{
    struct stat folderInfo {};

    if (::stat (folderPath.c_str(), &folderInfo) != 0)
        throw openFailure (errno);

    // The same folder may be written in more than one way.
    const auto key = fmt::format ("{}:{}:{}", folderInfo.st_dev, folderInfo.st_ino, filePath.substr (folderPath.size() + 1));
    auto& pieces = heldPieces();
    std::unique_lock<std::mutex> guard (pieces.lock);
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;

    while (pieces.keys.count (key) != 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            throw fileError (FailureKind::anotherDownload, folderPath,
                             fmt::format ("an earlier download of `{}` did not end", installerPath));

        pieces.released.wait_for (guard, waitStep);

        if (whileWaiting)
        {
            guard.unlock();
            whileWaiting();
            guard.lock();
        }
    }

    pieces.keys.insert (key);
    claim.key = key;
}

// False when the name no longer leads to the file that was locked (its holder
// removed or renamed it meanwhile), or something that is not ours stood there
// and was taken away: the caller tries again.
bool PartFile::openAndLock()
{
    closeDescriptor();
    created = false;
    descriptor = ::open (filePath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);

    // Made here only when missing, so that a piece this job cannot use is
    // removed again without touching one another holds.
    if (descriptor < 0 && errno == ENOENT)
    {
        descriptor = ::open (filePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (descriptor < 0 && errno == EEXIST)
            return false;

        created = descriptor >= 0;
    }

    // A link at the piece's name is removed, never followed.
    if (descriptor < 0 && errno == ELOOP && ::unlink (filePath.c_str()) == 0)
        return false;

    if (descriptor < 0)
        throw openFailure (errno);

    struct stat info {};

    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        closeDescriptor();
        throw fileError (FailureKind::fileProblem, folderPath,
                         fmt::format ("failed to open file `{}`, reason is: `not a regular file`", filePath));
    }

    if (! lockAgainstOtherPrograms())
        return false;

    struct stat named {};

    if (::lstat (filePath.c_str(), &named) != 0 || named.st_dev != info.st_dev || named.st_ino != info.st_ino)
        return false;

    // A second name of another file (a hard link) is taken away, never written.
    if (info.st_nlink != 1)
    {
        ::unlink (filePath.c_str());
        return false;
    }

    present = true;
    bytesAtOpening = (std::int64_t) info.st_size;
    writtenUpTo = offeredUpTo = bytesAtOpening;
    writeBack.stop (bytesAtOpening);

    if (::lseek (descriptor, 0, SEEK_END) < 0)
        throw openFailure (errno);

    return true;
}

// Some file systems (NFS without its lock daemon, some network and FUSE
// folders) take no locks at all; there the piece goes without the lock
// between programs, as versions before it did, and only the guard within
// this process stays.
bool PartFile::lockAgainstOtherPrograms()
{
    if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
        return true;

    const auto error = errno;

    if (error == ENOLCK || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL)
        return true;

    if (created)
        ::unlink (filePath.c_str());

    closeDescriptor();

    if (error == EWOULDBLOCK)
        throw fileError (FailureKind::anotherDownload, folderPath,
                         fmt::format ("another copy of the program is downloading `{}`", installerPath));

    throw openFailure (error);
}

IOError PartFile::openFailure (int error) const
{
    return fileError (failureKindOfSystemError (error), folderPath,
                      fmt::format ("failed to open file `{}`, reason is: `{}`", filePath, reasonOf (error)));
}

IOError PartFile::writeFailure (int error, const std::string& path) const
{
    return fileError (failureKindOfSystemError (error), folderPath, fmt::format ("failed to write to file `{}`", path));
}

// Only regular files are taken, never a link or a folder of that name. One
// that cannot be removed stays as it was: it does not stand in this
// download's way, and the next download tries again.
void PartFile::removeAbandonedPieces (const std::string& installerName) const
{
    const std::unique_ptr<DIR, int (*) (DIR*)> folder (::opendir (folderPath.c_str()), &::closedir);

    if (folder == nullptr)
        return;

    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> abandoned;

    while (const auto* entry = ::readdir (folder.get()))
    {
        struct stat info {};

        if (isEarlierVersionPiece (entry->d_name, installerName)
            && ::fstatat (::dirfd (folder.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode)
            && now - std::chrono::system_clock::from_time_t (info.st_mtim.tv_sec) >= abandonedPieceAge)
            abandoned.emplace_back (entry->d_name);
    }

    for (const auto& name : abandoned)
        ::unlinkat (::dirfd (folder.get()), name.c_str(), 0);
}

std::optional<ResumeRecord> PartFile::keptRecord() const
{
    std::vector<char> text (longestRecord);
    const auto size = ::fgetxattr (descriptor, recordAttribute, text.data(), text.size());

    if (size <= 0)
        return std::nullopt;

    return parseResumeRecord (std::string (text.data(), (std::size_t) size));
}

bool PartFile::keep (const ResumeRecord& record)
{
    const auto text = formatResumeRecord (record);

    return text && text->size() <= longestRecord
        && ::fsetxattr (descriptor, recordAttribute, text->data(), text->size(), 0) == 0;
}

void PartFile::write (const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (descriptor, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        // A write that takes nothing and names no reason has met a full disk.
        if (written <= 0)
            throw writeFailure (written == 0 ? ENOSPC : errno, filePath);

        data += written;
        size -= (std::size_t) written;
        writtenUpTo += (std::int64_t) written;
    }

    // A failure is reported here, not left to the fsync before the rename:
    // the write-back that met it has taken its write error, and that fsync
    // would no longer see it.
    if (writtenUpTo - offeredUpTo >= writeBackStep)
    {
        offeredUpTo = writtenUpTo;

        if (const auto error = writeBack.offer (descriptor, writtenUpTo, whileWaiting); error != 0)
            throw writeFailure (error, filePath);
    }
}

void PartFile::empty()
{
    writeBack.stop (0);

    // The record goes first: bytes of another file never stand under it.
    if ((::fremovexattr (descriptor, recordAttribute) != 0 && errno != ENODATA && errno != ENOTSUP)
        || ::ftruncate (descriptor, 0) != 0 || ::lseek (descriptor, 0, SEEK_SET) != 0)
        throw writeFailure (errno, filePath);

    writtenUpTo = offeredUpTo = 0;
}

bool PartFile::putInPlace (const std::string& target, const std::function<void()>& beforeRename)
{
    struct stat info {};
    const auto executable = ::fstat (descriptor, &info) == 0 && ::fchmod (descriptor, info.st_mode | S_IXUSR) == 0;

    // The installer carries no record of ours; a failed fsync can mean lost
    // data (a full disk, a network folder).
    if (::fremovexattr (descriptor, recordAttribute) != 0 && errno != ENODATA && errno != ENOTSUP)
        throw writeFailure (errno, filePath);

    // A write-back still running on the other thread goes on beside this
    // flush; either may be the one told of an error, so both are asked.
    writeBack.askNoMore();

    if (::fsync (descriptor) != 0)
        throw writeFailure (errno, filePath);

    if (const auto error = writeBack.stop (writtenUpTo); error != 0)
        throw writeFailure (error, filePath);

    // The flush may take seconds on a slow disk: whoever waits may still
    // change their mind, up to the rename and not after it.
    if (beforeRename)
        beforeRename();

    // What the write-back left in the cache goes too: the installer is not
    // read again by this program.
    ::posix_fadvise (descriptor, 0, 0, POSIX_FADV_DONTNEED);

    // Renamed while still locked, so that no other job can take the name's
    // file for a piece of its own between the two.
    if (::rename (filePath.c_str(), target.c_str()) != 0)
    {
        const auto error = errno;
        throw fileError (failureKindOfSystemError (error), folderPath,
                         fmt::format ("failed to move the downloaded installer from `{}` to `{}`, reason is: `{}`",
                                      filePath, target, reasonOf (error)));
    }

    present = false;
    closeDescriptor();

    // The rename reaches the disk only with the folder. Once it is done the
    // installer stands in place and is what the user finds: a folder that
    // cannot be flushed (some network file systems) does not undo that.
    if (const auto folder = ::open (folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }

    return executable;
}

bool PartFile::remove()
{
    // Unlinked before the lock goes with the descriptor, for the same reason
    // as the rename above.
    if (present && (::unlink (filePath.c_str()) == 0 || errno == ENOENT))
        present = false;

    closeDescriptor();
    return ! present;
}

void PartFile::leave()
{
    present = false;
    closeDescriptor();
}

void PartFile::closeDescriptor()
{
    // A piece left or removed does not wait for its write-back: a cancel is
    // not held up by a slow disk.
    writeBack.abandon();

    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;
}

std::int64_t freeBytesIn (const std::string& folder)
{
    struct statvfs info {};

    if (::statvfs (folder.c_str(), &info) != 0)
        return -1;

    return (std::int64_t) info.f_bavail * (std::int64_t) info.f_frsize;
}
