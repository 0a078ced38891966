#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The file a download writes into before it is complete: a new hidden file
// beside the installer, created exclusively and never through a link, so that
// neither an earlier installer nor anything a link points to is touched until
// the download is complete. Removed by the destructor unless put in place.
class PartFile
{
public:
    // Creates the file in folder, named after installerName; throws IOError.
    PartFile (const std::string& folder, const std::string& installerName);
    ~PartFile();

    PartFile (const PartFile&) = delete;
    PartFile& operator= (const PartFile&) = delete;

    const std::string& path() const { return filePath; }

    // Both throw IOError with "failed to write to file `{}`".
    void write (const char* data, std::size_t size);
    void empty();

    // Makes the file executable for its owner (false when that fails), closes
    // it and renames it to target, replacing what stood there (a link itself,
    // never what it points to). Throws IOError when closing or renaming fails.
    bool putInPlace (const std::string& target);

    // Removes the file; returns false when it stays.
    bool remove();

private:
    std::string filePath;
    int descriptor = -1;
    bool present = true;

    void closeDescriptor();
};

// Free bytes for an unprivileged writer in folder, or -1 when unknown.
std::int64_t freeBytesIn (const std::string& folder);
