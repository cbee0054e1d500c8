/*
 * Lists the members of a zip archive held in memory and unpacks single members into caller memory.
 * readZipCentralDirectory finds the end record by searching backwards, follows it to the directory
 * (through the ZIP64 records when a field is saturated) and reads the records one after another.
 * zipEntryFromRecord reduces a record to what extractZipMember needs to find the local header, the
 * data behind it and the decoder. Nothing is kept between calls, so the caller must pass the same
 * archive bytes each time. Offsets and lengths taken from the archive pass through slice before
 * the bytes they name are read.
 */
#include "zip_reader/zip_archive.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace zip_reader {
namespace {

// Signatures as read32 returns them: 0x04034B50 stands in the archive as the bytes 50 4B 03 04.
constexpr uint32_t localHeaderSignature = 0x04034B50;
constexpr uint32_t centralRecordSignature = 0x02014B50;
constexpr uint32_t endRecordSignature = 0x06054B50;
constexpr uint32_t zip64EndRecordSignature = 0x06064B50;
constexpr uint32_t zip64LocatorSignature = 0x07064B50;

// Sizes of the fixed parts only; names, extra fields and comments follow them and are counted
// separately.
constexpr uint64_t localHeaderSize = 30;
constexpr uint64_t centralRecordSize = 46;
constexpr uint64_t endRecordSize = 22;
constexpr uint64_t zip64EndRecordSize = 56;
constexpr uint64_t zip64LocatorSize = 20;
constexpr uint64_t longestEndComment = 0xFFFF;

constexpr uint16_t zip64ExtraFieldId = 0x0001;
constexpr uint16_t encryptedFlag = 0x0001;
constexpr uint32_t dosDirectoryAttribute = 0x10;

// The readers assemble little-endian values byte by byte, so they work at unaligned addresses and
// on a host of either byte order. They check no bounds: the caller must have made sure the bytes
// exist.
uint16_t read16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t read32(const uint8_t* bytes) {
    // The cast comes before the shift because a 16-bit value would be promoted to int, where
    // shifting a set top bit by 16 leaves the range.
    return static_cast<uint32_t>(read16(bytes)) | static_cast<uint32_t>(read16(bytes + 2)) << 16;
}

uint64_t read64(const uint8_t* bytes) {
    return static_cast<uint64_t>(read32(bytes)) | static_cast<uint64_t>(read32(bytes + 4)) << 32;
}

// The bytes [offset, offset + length) of `bytes`, or nothing when they do not all lie in it.
std::optional<std::span<const uint8_t>> slice(std::span<const uint8_t> bytes, uint64_t offset, uint64_t length) {
    // The length is compared with what is left, since offset + length could wrap: in 100 bytes,
    // offset 90 with length 2^64 - 1 would add up to 89, but here it is refused for exceeding 10.
    // The first test keeps the subtraction from wrapping.
    if (offset > bytes.size() || length > bytes.size() - offset) {
        return std::nullopt;
    }
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// The brace initialisers below depend on this field order. The values are the archive's own claims
// until readZipCentralDirectory checks them.
struct CentralDirectoryLocation {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t entryCount = 0;
};

// The end record is the last signature within the longest comment's reach of the end.
std::optional<uint64_t> findEndRecord(std::span<const uint8_t> archive) {
    if (archive.size() < endRecordSize) {
        return std::nullopt;
    }
    uint64_t last = archive.size() - endRecordSize;
    uint64_t first = last > longestEndComment ? last - longestEndComment : 0;
    // Visits last down to first inclusive; decrementing inside the test lets the unsigned loop end
    // at 0. With 100 bytes it tries positions 78 to 0, and each leaves room for a whole 22-byte
    // end record.
    for (uint64_t position = last + 1; position-- > first;) {
        if (read32(archive.data() + position) == endRecordSignature) {
            return position;
        }
    }
    return std::nullopt;
}

std::optional<CentralDirectoryLocation> locateZip64CentralDirectory(std::span<const uint8_t> archive,
                                                                    uint64_t endRecordOffset) {
    if (endRecordOffset < zip64LocatorSize) {
        return std::nullopt;
    }
    // The locator has no pointer to it; it is expected directly before the end record.
    const uint8_t* locator = archive.data() + (endRecordOffset - zip64LocatorSize);
    // The ZIP64 end record must be on disk 0, and the disk total may be 0 or 1.
    if (read32(locator) != zip64LocatorSignature || read32(locator + 4) != 0 || read32(locator + 16) > 1) {
        return std::nullopt;
    }
    std::optional<std::span<const uint8_t>> record = slice(archive, read64(locator + 8), zip64EndRecordSize);
    if (!record || read32(record->data()) != zip64EndRecordSignature) {
        return std::nullopt;
    }
    const uint8_t* fields = record->data();
    uint64_t entriesOnThisDisk = read64(fields + 24);
    CentralDirectoryLocation location{read64(fields + 48), read64(fields + 40), read64(fields + 32)};
    if (read32(fields + 16) != 0 || read32(fields + 20) != 0 || entriesOnThisDisk != location.entryCount) {
        return std::nullopt;
    }
    return location;
}

std::optional<CentralDirectoryLocation> locateCentralDirectory(std::span<const uint8_t> archive) {
    std::optional<uint64_t> endRecordOffset = findEndRecord(archive);
    if (!endRecordOffset) {
        return std::nullopt;
    }
    const uint8_t* end = archive.data() + *endRecordOffset;
    uint16_t disk = read16(end + 4);
    uint16_t directoryDisk = read16(end + 6);
    uint16_t entriesOnThisDisk = read16(end + 8);
    CentralDirectoryLocation location{read32(end + 16), read32(end + 12), read16(end + 10)};
    // A field with all bits set means the real value is in the ZIP64 record. From there on no
    // 16-bit or 32-bit value is used, so a missing or bad ZIP64 record gives nothing.
    bool needsZip64 = disk == 0xFFFF || directoryDisk == 0xFFFF || entriesOnThisDisk == 0xFFFF ||
                      location.entryCount == 0xFFFF || location.size == 0xFFFFFFFF || location.offset == 0xFFFFFFFF;
    if (needsZip64) {
        return locateZip64CentralDirectory(archive, *endRecordOffset);
    }
    // Tested only after the ZIP64 case, where a disk number of 0xFFFF is a marker and not a real
    // disk.
    if (disk != 0 || directoryDisk != 0 || entriesOnThisDisk != location.entryCount) {
        return std::nullopt;
    }
    return location;
}

// Replaces the record's 32-bit fields that say "see ZIP64" (all bits set) by the 64-bit values
// of its ZIP64 extra field, which holds them in this order. False when one is missing.
bool applyZip64Fields(std::span<const uint8_t> extra, ZipCentralDirectoryRecord& record) {
    // Listed in the order the extra field stores them. It holds only the saturated ones: if just
    // localHeaderOffset is wanted, its value is the first 8 bytes.
    uint64_t* wanted[] = {record.uncompressedSize == 0xFFFFFFFF ? &record.uncompressedSize : nullptr,
                          record.compressedSize == 0xFFFFFFFF ? &record.compressedSize : nullptr,
                          record.localHeaderOffset == 0xFFFFFFFF ? &record.localHeaderOffset : nullptr};
    if (std::all_of(std::begin(wanted), std::end(wanted), [](uint64_t* field) {
            return field == nullptr;
        })) {
        return true;
    }
    while (extra.size() >= 4) {
        uint16_t id = read16(extra.data());
        uint16_t length = read16(extra.data() + 2);
        std::optional<std::span<const uint8_t>> data = slice(extra, 4, length);
        if (!data) {
            return false;
        }
        if (id == zip64ExtraFieldId) {
            std::size_t position = 0;
            for (uint64_t* field : wanted) {
                if (field == nullptr) {
                    continue;
                }
                // position grows by 8 only after this test has passed, so it never exceeds the
                // size and the subtraction cannot wrap.
                if (data->size() - position < 8) {
                    return false;
                }
                *field = read64(data->data() + position);
                position += 8;
            }
            return true;
        }
        // Skips another kind of field: 4 bytes of id and length, then its data, so a length of 5
        // moves 9 bytes on. The slice above has shown that these bytes exist.
        extra = extra.subspan(4 + std::size_t{length});
    }
    return false;
}

// Reads the record at the front of `directory` and moves `directory` past it.
std::optional<ZipCentralDirectoryRecord> readCentralRecord(std::span<const uint8_t>& directory) {
    if (directory.size() < centralRecordSize || read32(directory.data()) != centralRecordSignature) {
        return std::nullopt;
    }
    const uint8_t* fields = directory.data();
    uint64_t nameLength = read16(fields + 28);
    uint64_t extraLength = read16(fields + 30);
    uint64_t commentLength = read16(fields + 32);
    std::optional<std::span<const uint8_t>> name = slice(directory, centralRecordSize, nameLength);
    std::optional<std::span<const uint8_t>> extra = slice(directory, centralRecordSize + nameLength, extraLength);
    // The comment is not kept, but its length counts towards where the next record begins. The
    // three lengths are 16-bit values, so the sum cannot overflow.
    uint64_t recordLength = centralRecordSize + nameLength + extraLength + commentLength;
    if (!name || !extra || recordLength > directory.size()) {
        return std::nullopt;
    }
    ZipCentralDirectoryRecord record;
    record.name.assign(name->begin(), name->end());
    record.flags = read16(fields + 8);
    record.method = read16(fields + 10);
    record.crc32 = read32(fields + 16);
    record.compressedSize = read32(fields + 20);
    record.uncompressedSize = read32(fields + 24);
    record.externalAttributes = read32(fields + 38);
    record.localHeaderOffset = read32(fields + 42);
    // Must follow the 32-bit reads, because it recognises the fields to replace by their saturated
    // values.
    if (!applyZip64Fields(*extra, record)) {
        return std::nullopt;
    }
    directory = directory.subspan(static_cast<std::size_t>(recordLength));
    return record;
}

// The member's data: after its local header, whose own sizes are not used.
std::optional<std::span<const uint8_t>> memberData(std::span<const uint8_t> archive, const ZipEntry& entry) {
    std::optional<std::span<const uint8_t>> header = slice(archive, entry.localHeaderOffset, localHeaderSize);
    if (!header || read32(header->data()) != localHeaderSignature) {
        return std::nullopt;
    }
    // The name and extra lengths come from the local header, as its extra field may differ from
    // the central one. A header at 1000 with an 8-byte name and 4 extra bytes puts the data at
    // 1042.
    uint64_t dataOffset =
        entry.localHeaderOffset + localHeaderSize + read16(header->data() + 26) + read16(header->data() + 28);
    return slice(archive, dataOffset, entry.compressedSize);
}

// Raw deflate (no zlib header) into exactly `size` bytes. zlib counts in 32 bits, so input and
// output are handed over in pieces.
bool inflateExactly(std::span<const uint8_t> input, uint8_t* output, uint64_t size) {
    constexpr uint64_t piece = std::numeric_limits<uInt>::max();
    z_stream stream{};
    // Negative window bits select raw deflate.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    uint8_t spare = 0;  // zlib refuses a null output even when none is wanted
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.next_out = output != nullptr ? output : &spare;
    uint64_t inputLeft = input.size();
    uint64_t outputLeft = size;
    int result = Z_OK;
    // Each side is refilled only when zlib has used it up; 5 GiB of output goes over as 4294967295
    // and then 1073741825 bytes. When input or output runs out before the stream ends, inflate can
    // make no progress and returns Z_BUF_ERROR, which ends the loop.
    while (result == Z_OK) {
        if (stream.avail_in == 0) {
            stream.avail_in = static_cast<uInt>(std::min(inputLeft, piece));
            inputLeft -= stream.avail_in;
        }
        if (stream.avail_out == 0) {
            stream.avail_out = static_cast<uInt>(std::min(outputLeft, piece));
            outputLeft -= stream.avail_out;
        }
        result = inflate(&stream, Z_NO_FLUSH);
    }
    // A stream that ends early in its output fails the size test; one with more to give fills the
    // output and never reaches Z_STREAM_END.
    bool complete = result == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return complete;
}

bool decompressZstdExactly(std::span<const uint8_t> input, uint8_t* output, uint64_t size) {
    uint8_t spare = 0;
    // size is the output capacity, so a longer result is an error. Errors come back in the same
    // integer as the byte count, hence the ZSTD_isError test first.
    std::size_t produced = ZSTD_decompress(output != nullptr ? output : &spare, size, input.data(), input.size());
    return !ZSTD_isError(produced) && produced == size;
}

}  // namespace

bool ZipCentralDirectoryRecord::isDirectory() const {
    bool endsWithSeparator = !name.empty() && (name.back() == '/' || name.back() == '\\');
    return endsWithSeparator || (externalAttributes & dosDirectoryAttribute) != 0;
}

std::optional<std::vector<ZipCentralDirectoryRecord>> readZipCentralDirectory(std::span<const uint8_t> archive) {
    std::optional<CentralDirectoryLocation> location = locateCentralDirectory(archive);
    if (!location) {
        return std::nullopt;
    }
    std::optional<std::span<const uint8_t>> directory = slice(archive, location->offset, location->size);
    // Checks the claimed count before reserve allocates for it: a record takes at least 46 bytes,
    // so a 460-byte directory can hold no more than 10.
    if (!directory || location->entryCount > location->size / centralRecordSize) {
        return std::nullopt;
    }
    std::vector<ZipCentralDirectoryRecord> records;
    records.reserve(static_cast<std::size_t>(location->entryCount));
    for (uint64_t index = 0; index < location->entryCount; ++index) {
        // Each call shortens the directory span to what follows the record; one bad record
        // discards the whole list.
        std::optional<ZipCentralDirectoryRecord> record = readCentralRecord(*directory);
        if (!record) {
            return std::nullopt;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

std::optional<ZipEntry> zipEntryFromRecord(const ZipCentralDirectoryRecord& record) {
    ZipEntry entry;
    switch (record.method) {
        case 0:
            entry.compression = ZipCompression::Stored;
            break;
        case 8:
            entry.compression = ZipCompression::Deflate;
            break;
        case 93:
            entry.compression = ZipCompression::Zstd;
            break;
        default:
            return std::nullopt;
    }
    entry.localHeaderOffset = record.localHeaderOffset;
    entry.compressedSize = record.compressedSize;
    entry.uncompressedSize = record.uncompressedSize;
    entry.crc32 = record.crc32;
    // An encrypted member still gets an entry; extractZipMember is what refuses it.
    entry.encrypted = (record.flags & encryptedFlag) != 0;
    return entry;
}

bool extractZipMember(std::span<const uint8_t> archive, const ZipEntry& entry, uint8_t* destination) {
    if (entry.encrypted) {
        return false;
    }
    std::optional<std::span<const uint8_t>> data = memberData(archive, entry);
    if (!data) {
        return false;
    }
    switch (entry.compression) {
        case ZipCompression::Stored:
            if (entry.uncompressedSize > data->size()) {
                return false;
            }
            // memcpy must not be given a null pointer even for zero bytes, and an empty member may
            // come with a null destination.
            if (entry.uncompressedSize != 0) {
                std::memcpy(destination, data->data(), static_cast<std::size_t>(entry.uncompressedSize));
            }
            return true;
        case ZipCompression::Deflate:
            return inflateExactly(*data, destination, entry.uncompressedSize);
        case ZipCompression::Zstd:
            return decompressZstdExactly(*data, destination, entry.uncompressedSize);
    }
    return false;
}

}  // namespace zip_reader
