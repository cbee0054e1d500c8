#pragma once
// Reading zip archives held whole in memory (a mapped file): the central directory, and the
// members straight from the archive's bytes into caller memory. Every offset and length read
// from the archive is checked against the archive's size, so a damaged or hostile archive
// gives an error and never a read outside its bytes.
//
// Supported: single-disk archives, ZIP64 sizes and offsets, members stored, deflated or
// compressed with zstd (method 93). No CRC-32 is checked.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zip_reader {

enum class ZipCompression : uint32_t {
    Stored = 0,   // zip method 0
    Deflate = 1,  // zip method 8
    Zstd = 2,     // zip method 93
};

// What a pack keeps of one member.
struct ZipEntry {
    uint64_t localHeaderOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0;  // kept, never verified
    ZipCompression compression = ZipCompression::Stored;
    bool encrypted = false;  // such members cannot be read: there is no password
};

// One member as the central directory records it.
struct ZipCentralDirectoryRecord {
    std::string name;  // the stored bytes, unconverted
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0;
    uint32_t externalAttributes = 0;

    // A folder entry: its name ends with a separator or it carries the DOS folder attribute.
    bool isDirectory() const;
};

// The central directory's records in their order. Nothing when the bytes hold no end record,
// the directory lies outside them, spans disks, or a record is damaged or runs past it.
std::optional<std::vector<ZipCentralDirectoryRecord>> readZipCentralDirectory(std::span<const uint8_t> archive);

// The entry of a record, or nothing for a compression method other than 0, 8 and 93.
std::optional<ZipEntry> zipEntryFromRecord(const ZipCentralDirectoryRecord& record);

// Writes the member's uncompressedSize bytes to `destination`, which must hold that many.
// True only when exactly that many bytes came out. False for an encrypted member, a local
// header without its signature, member data that runs past the archive, a stored member
// shorter than its recorded size, and a compressed stream that is damaged, ends early or
// decodes to another size.
bool extractZipMember(std::span<const uint8_t> archive, const ZipEntry& entry, uint8_t* destination);

}  // namespace zip_reader
