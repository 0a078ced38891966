#include "tools/fontarchive/FontArchive.h"

#include <libdeflate.h>

#include <memory>

namespace plinth
{
namespace
{
    constexpr juce::uint32 endOfCentralDirectorySignature = 0x06054b50;
    constexpr juce::uint32 centralHeaderSignature = 0x02014b50;
    constexpr juce::uint32 localHeaderSignature = 0x04034b50;
    constexpr size_t endOfCentralDirectorySize = 22;
    constexpr size_t centralHeaderSize = 46;
    constexpr size_t localHeaderSize = 30;
    constexpr size_t maxCommentSize = 0xffff;
    constexpr juce::uint16 deflateMethod = 8;
    constexpr juce::uint16 encryptedFlag = 0x1;

    // No font we carry comes near this; a larger size can only be a damaged header.
    constexpr juce::uint32 maxEntrySize = 256u * 1024u * 1024u;
    constexpr size_t maxDeflateRatio = 1032;

    struct EntryLocation
    {
        size_t dataOffset;
        size_t compressedSize;
        size_t uncompressedSize;
        juce::uint32 crc;
    };

    class ByteReader
    {
    public:
        ByteReader (const void* data, size_t size)
            : bytes (static_cast<const juce::uint8*> (data)), length (size)
        {
        }

        bool holds (size_t offset, size_t count) const noexcept
        {
            return offset <= length && count <= length - offset;
        }

        juce::uint16 u16 (size_t offset) const noexcept
        {
            return juce::ByteOrder::littleEndianShort (bytes + offset);
        }

        juce::uint32 u32 (size_t offset) const noexcept
        {
            return juce::ByteOrder::littleEndianInt (bytes + offset);
        }

        const juce::uint8* at (size_t offset) const noexcept { return bytes + offset; }
        size_t size() const noexcept { return length; }

    private:
        const juce::uint8* bytes;
        size_t length;
    };

    std::optional<size_t> findEndOfCentralDirectory (const ByteReader& zip)
    {
        if (zip.size() < endOfCentralDirectorySize)
            return std::nullopt;

        const auto last = zip.size() - endOfCentralDirectorySize;
        const auto first = last > maxCommentSize ? last - maxCommentSize : 0;

        for (auto pos = last + 1; pos-- > first;)
            if (zip.u32 (pos) == endOfCentralDirectorySignature)
                return pos;

        return std::nullopt;
    }

    std::optional<EntryLocation> locateFirstEntry (const ByteReader& zip)
    {
        const auto end = findEndOfCentralDirectory (zip);

        if (! end || zip.u16 (*end + 10) == 0)
            return std::nullopt;

        const size_t central = zip.u32 (*end + 16);

        if (! zip.holds (central, centralHeaderSize) || zip.u32 (central) != centralHeaderSignature)
            return std::nullopt;

        const auto flags = zip.u16 (central + 8);
        const auto method = zip.u16 (central + 10);
        const auto crc = zip.u32 (central + 16);
        const size_t compressedSize = zip.u32 (central + 20);
        const auto uncompressedSize = zip.u32 (central + 24);
        const size_t local = zip.u32 (central + 42);

        if ((flags & encryptedFlag) != 0 || method != deflateMethod
            || uncompressedSize == 0 || uncompressedSize > maxEntrySize)
            return std::nullopt;

        if (! zip.holds (local, localHeaderSize) || zip.u32 (local) != localHeaderSignature)
            return std::nullopt;

        const auto dataOffset = local + localHeaderSize + zip.u16 (local + 26) + zip.u16 (local + 28);

        if (! zip.holds (dataOffset, compressedSize))
            return std::nullopt;

        // Deflate expands at most 1032-fold; a larger recorded size is a lie,
        // and the block for it would be allocated before inflating starts.
        if (uncompressedSize / maxDeflateRatio > compressedSize)
            return std::nullopt;

        return EntryLocation { dataOffset, compressedSize, uncompressedSize, crc };
    }

    // Where juce::ZipFile finds the central directory and how many entries it
    // expects, searched the way it searches (the last end record within the
    // final MiB, read in steps of 22 bytes from the end).
    std::optional<std::pair<size_t, int>> centralDirectoryAsZipFileFindsIt (const ByteReader& zip)
    {
        const auto lowest = zip.size() > 1048576 ? zip.size() - 1048576 : 0;

        for (auto pos = zip.size(); pos > lowest;)
        {
            // Near the start the window is clamped to the first byte.
            pos = pos > endOfCentralDirectorySize ? pos - endOfCentralDirectorySize : 0;

            // The window also covers the first bytes of the one read before it.
            for (size_t i = 0; i < endOfCentralDirectorySize; ++i)
            {
                if (! zip.holds (pos + i, 4) || zip.u32 (pos + i) != endOfCentralDirectorySignature)
                    continue;

                if (! zip.holds (pos + i, endOfCentralDirectorySize))
                    return std::nullopt;

                size_t offset = zip.u32 (pos + i + 16);

                if (offset >= 4 && zip.holds (offset, 4) && zip.u32 (offset) != centralHeaderSignature
                    && zip.u32 (offset - 4) == centralHeaderSignature)
                    offset -= 4;

                return std::make_pair (offset, (int) zip.u16 (pos + i + 10));
            }
        }

        return std::nullopt;
    }

    // juce::ZipFile reads every entry's name as UTF-8 and asserts that it is;
    // an archive with a name that is not (or a directory it cannot find) is
    // refused before it gets there.
    bool zipFileReadsNamesSafely (const ByteReader& zip)
    {
        const auto directory = centralDirectoryAsZipFileFindsIt (zip);

        if (! directory)
            return false;

        const auto [start, entries] = *directory;

        if (start >= zip.size())
            return true;

        const auto size = zip.size() - start;

        for (size_t i = 0, pos = 0; i < (size_t) entries && pos + centralHeaderSize <= size; ++i)
        {
            const auto* header = zip.at (start + pos);
            const size_t nameLength = juce::ByteOrder::littleEndianShort (header + 28);

            if (pos + centralHeaderSize + nameLength > size)
                break;

            if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (header + centralHeaderSize), (int) nameLength))
                return false;

            pos += centralHeaderSize + nameLength + juce::ByteOrder::littleEndianShort (header + 30)
                   + juce::ByteOrder::littleEndianShort (header + 32);
        }

        return true;
    }

    struct DecompressorDeleter
    {
        void operator() (libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor (d); }
    };
} // namespace

std::optional<juce::MemoryBlock> inflateFirstEntryDirectly (const void* archive, size_t archiveSize)
{
    const ByteReader zip (archive, archiveSize);
    const auto entry = locateFirstEntry (zip);

    if (! entry)
        return std::nullopt;

    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor (libdeflate_alloc_decompressor());

    if (decompressor == nullptr)
        return std::nullopt;

    juce::MemoryBlock content (entry->uncompressedSize);

    // Without an actual-size argument libdeflate insists on filling the block exactly.
    if (libdeflate_deflate_decompress (decompressor.get(), zip.at (entry->dataOffset), entry->compressedSize,
                                       content.getData(), content.getSize(), nullptr) != LIBDEFLATE_SUCCESS)
        return std::nullopt;

    if (libdeflate_crc32 (0, content.getData(), content.getSize()) != entry->crc)
        return std::nullopt;

    return content;
}

juce::MemoryBlock inflateFirstEntryWithZipFile (juce::MemoryBlock archive)
{
    if (! zipFileReadsNamesSafely (ByteReader (archive.getData(), archive.getSize())))
        return {};

    const auto archiveSize = archive.getSize();
    juce::ZipFile zip (new juce::MemoryInputStream (std::move (archive)), true);
    const auto* entry = zip.getEntry (0);

    if (entry == nullptr)
        return {};

    // The stream reports the recorded size and the block is zeroed to it before
    // reading, so a size no part of this archive could inflate to is refused first.
    if (entry->uncompressedSize <= 0 || entry->uncompressedSize > maxEntrySize
        || (size_t) entry->uncompressedSize / maxDeflateRatio > archiveSize)
        return {};

    const std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (0));
    juce::MemoryBlock content;

    // One byte more than recorded is enough to tell that the entry is longer.
    if (stream == nullptr
        || stream->readIntoMemoryBlock (content, (ssize_t) entry->uncompressedSize + 1) != (size_t) entry->uncompressedSize)
        return {};

    return content;
}

juce::MemoryBlock inflateFirstEntry (juce::MemoryBlock archive)
{
    // A parameter may outlive the caller's whole expression; a local is gone
    // when this returns, so the archive and the font are never kept together
    // with the typeface's own copy of the font.
    auto owned = std::move (archive);

    if (auto content = inflateFirstEntryDirectly (owned.getData(), owned.getSize()))
        return std::move (*content);

    return inflateFirstEntryWithZipFile (std::move (owned));
}
} // namespace plinth
