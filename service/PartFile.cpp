/*
 * Keeps a download's unfinished data in a uniquely named file and either renames it to its target
 * or deletes it. Two members carry the state: descriptor is -1 once closed, and present stays true
 * until the file has been renamed or removed, which tells the destructor whether anything is left
 * to delete.
 */
#include "service/PartFile.h"

#include "errors/Errors.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
constexpr int nameTries = 100;

std::string randomSuffix()
{
    static thread_local std::mt19937 generator (std::random_device {}());
    return fmt::format ("{:08x}", (std::uint32_t) generator());
}
} // namespace

PartFile::PartFile (const std::string& folder, const std::string& installerName)
{
    // Only a name that already exists leads to another try with a new suffix; any other error ends
    // the loop at once, with errno kept for the message.
    for (int attempt = 0; attempt < nameTries && descriptor < 0; ++attempt)
    {
        filePath = fmt::format ("{}/.{}.part-{}", folder, installerName, randomSuffix());
        descriptor = ::open (filePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (descriptor < 0 && errno != EEXIST)
            break;
    }

    if (descriptor < 0)
        throw IOError (fmt::format ("failed to open file `{}`, reason is: `{}`", filePath, std::strerror (errno)));

    struct stat info {};

    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        // The destructor does not run for an object whose constructor throws, so the new file is
        // removed here.
        remove();
        throw IOError (fmt::format ("failed to open file `{}`, reason is: `not a regular file`", filePath));
    }
}

PartFile::~PartFile()
{
    remove();
}

void PartFile::write (const char* data, std::size_t size)
{
    while (size > 0)
    {
        // A write may take fewer bytes than offered, so the loop moves on by what was taken; an
        // interrupted call is simply repeated.
        const auto written = ::write (descriptor, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            throw IOError (fmt::format ("failed to write to file `{}`", filePath));

        data += written;
        size -= (std::size_t) written;
    }
}

void PartFile::empty()
{
    // Truncating does not move the write position; without the seek, the next write would leave a
    // gap of zeros at the start.
    if (::ftruncate (descriptor, 0) != 0 || ::lseek (descriptor, 0, SEEK_SET) != 0)
        throw IOError (fmt::format ("failed to write to file `{}`", filePath));
}

bool PartFile::putInPlace (const std::string& target)
{
    struct stat info {};
    // Adds only the owner's execute bit to the existing mode: 0644 becomes 0744.
    const auto executable = ::fstat (descriptor, &info) == 0 && ::fchmod (descriptor, info.st_mode | S_IXUSR) == 0;

    const auto closed = ::close (descriptor) == 0;
    // Cleared before anything can throw, so that remove does not close the same number again.
    descriptor = -1;

    // A failed close can mean lost data (a full disk, a network folder).
    if (! closed)
        throw IOError (fmt::format ("failed to write to file `{}`", filePath));

    // On failure present is still true, so the destructor deletes the piece.
    if (::rename (filePath.c_str(), target.c_str()) != 0)
        throw IOError (fmt::format ("failed to move the downloaded installer from `{}` to `{}`, reason is: `{}`",
                                    filePath, target, std::strerror (errno)));

    present = false;
    return executable;
}

bool PartFile::remove()
{
    closeDescriptor();

    // A file that is already gone counts as removed. After a rename present is false and nothing
    // is unlinked.
    if (present && (::unlink (filePath.c_str()) == 0 || errno == ENOENT))
        present = false;

    return ! present;
}

void PartFile::closeDescriptor()
{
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
