#pragma once
// Builds zip archives byte by byte for tests: local headers, member data, central directory
// and end record, optionally in the ZIP64 layout. Tests damage the result through the layout,
// which tells where every header was put.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_zip {

struct Member {
    std::string name;
    std::string content;  // the member's bytes before compression
    uint16_t method = 0;  // 8 is deflated with zlib, 93 compressed with zstd, any other stored as is
    uint16_t flags = 0;
    uint32_t externalAttributes = 0;
    // The data written for the member, in place of the compressed content.
    std::optional<std::string> data;
    // The uncompressed size written in the headers, in place of the content's size.
    std::optional<uint64_t> recordedSize;
};

struct Layout {
    std::vector<std::size_t> localHeaders;    // offset of each member's local header
    std::vector<std::size_t> centralRecords;  // offset of each member's central record
    std::size_t centralDirectory = 0;
    std::size_t zip64EndRecord = 0;  // ZIP64 layout only
    std::size_t zip64Locator = 0;    // ZIP64 layout only
    std::size_t endRecord = 0;
};

struct Archive {
    std::vector<uint8_t> bytes;
    Layout layout;
};

// In the ZIP64 layout every size and offset lives in ZIP64 fields and records.
Archive buildZip(const std::vector<Member>& members, bool zip64 = false, const std::string& comment = "");

std::string deflateRaw(const std::string& content);
std::string zstdCompress(const std::string& content);

// Overwrites a little-endian field of `bytes`.
void put16(std::vector<uint8_t>& bytes, std::size_t offset, uint16_t value);
void put32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value);
void put64(std::vector<uint8_t>& bytes, std::size_t offset, uint64_t value);

}  // namespace test_zip
