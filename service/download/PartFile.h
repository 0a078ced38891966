#pragma once

#include "errors/Errors.h"
#include "service/download/BackgroundWriteBack.h"
#include "service/download/ResumeRecord.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The file a download writes into before it is complete: one hidden file per
// installer name beside the installer (see pieceFileName), never opened
// through a link or as a second name of another file, so that neither an
// earlier installer nor anything a link points to is touched until the
// download is complete. What a later run needs to resume it is kept with it
// as an extended attribute, which goes wherever the piece goes.
//
// The piece is locked (flock) while a job holds it: a second copy of the
// program downloading the same installer into the same folder is refused, and
// a second job of this program waits until the first has let go. Where the
// file system takes no locks, only the second holds. Removed by the
// destructor unless put in place.
//
// Earlier versions named their pieces ".NAME.part-XXXXXXXX" (eight random
// lower-case hexadecimal digits), never locked them, and left them behind
// when killed. Opening the piece for NAME removes those of NAME that have not
// been written for abandonedPieceAge.
class PartFile
{
public:
    // How long a job waits for another job of this program to let go of the piece.
    static constexpr std::chrono::milliseconds waitLimit { 10000 };

    // Those versions wrote their piece with every chunk that arrived, gave up
    // on an attempt after 8 s without a byte (8 s more to connect), paused
    // 1 s between attempts and made at most four that brought nothing: a copy
    // still at work leaves its piece unwritten for a minute or two at most.
    // Ten minutes leave a wide margin; a piece that old belongs to a copy
    // that was killed, or one stopped so long that it has lost its transfer.
    static constexpr std::chrono::minutes abandonedPieceAge { 10 };

    // The piece goes to the disk while it arrives, in ranges of at least
    // this many bytes, on a thread of its own (see BackgroundWriteBack). The
    // flush before the rename then finds little left, and a large download
    // neither fills memory with dirty pages nor pushes the user's other files
    // out of the cache. The writer waits only when the disk is more than
    // writeBackLimit bytes behind it.
    static constexpr std::int64_t writeBackStep = 8 * 1024 * 1024;
    static constexpr std::int64_t writeBackLimit = 4 * writeBackStep;

    // Opens the piece for installerName in folder, creating it when missing.
    // whileWaiting is called every tenth of a second while another job of this
    // program holds the piece, or while write() waits for the disk, and may
    // throw to stop waiting. Throws IOError when another program holds it, or
    // when it cannot be opened.
    PartFile (const std::string& folder, const std::string& installerName, const std::function<void()>& whileWaiting = {});
    ~PartFile();

    PartFile (const PartFile&) = delete;
    PartFile& operator= (const PartFile&) = delete;

    const std::string& path() const { return filePath; }

    // The bytes the piece held when it was opened, and the record kept with it.
    std::int64_t heldBytes() const { return bytesAtOpening; }
    std::optional<ResumeRecord> keptRecord() const;

    // Keeps record with the piece for a later run. False where the file
    // system keeps no extended attributes: the piece then cannot outlive
    // this run usefully, and a later run starts it over.
    bool keep (const ResumeRecord& record);

    // Both throw IOError with "failed to write to file `{}`". empty() also
    // drops the kept record, before the bytes. write() starts the write-back
    // of each full range (see writeBackStep), and reports a failure of the
    // write-back of those before.
    void write (const char* data, std::size_t size);
    void empty();

    // Makes the file executable for its owner (false when that fails), forces
    // its data to the disk, calls beforeRename (which may throw to leave the
    // piece where it is), renames it to target, replacing what stood there
    // (a link itself, never what it points to), and asks for the folder's new
    // entry to reach the disk. Throws IOError when anything before the rename
    // fails; once renamed, the installer is in place.
    bool putInPlace (const std::string& target, const std::function<void()>& beforeRename = {});

    // Removes the file; returns false when it stays.
    bool remove();

    // Lets go of the file and leaves it, with its record, for a later job.
    void leave();

private:
    struct Claim
    {
        ~Claim();
        std::string key;
    };

    Claim claim;
    std::string folderPath;
    std::string installerPath;
    std::string filePath;
    int descriptor = -1;
    bool present = false;
    // This job made the file (it was missing when opened).
    bool created = false;
    std::int64_t bytesAtOpening = 0;
    std::int64_t writtenUpTo = 0;
    std::int64_t offeredUpTo = 0;
    const std::function<void()> whileWaiting;
    BackgroundWriteBack writeBack { writeBackStep, writeBackLimit };

    void claimInThisProcess();
    bool openAndLock();
    bool lockAgainstOtherPrograms();
    IOError openFailure (int error) const;
    IOError writeFailure (int error, const std::string& path) const;
    void closeDescriptor();
    void removeAbandonedPieces (const std::string& installerName) const;
};

// Free bytes for an unprivileged writer in folder, or -1 when unknown.
std::int64_t freeBytesIn (const std::string& folder);
