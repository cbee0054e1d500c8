#include "zip_reader/zip_reader.h"

#include <utility>

namespace zip_reader {
namespace {

// Deflate yields at most 258 bytes for every 2 bits of input (one length and one distance code
// of one bit each). A zstd frame is made of blocks that each yield at most 128 KiB and take at
// least 4 bytes (a 3-byte header and one byte of a run), so zstd yields at most 32 KiB a byte.
// A member that declares more than its data can yield is refused before anything is allocated
// for it. Stored members hold their bytes as they are.
constexpr uint64_t deflate_ratio_limit = 1032;
constexpr uint64_t longest_deflate_match = 258;
constexpr uint64_t zstd_ratio_limit = (uint64_t{128} << 10) / 4;

bool yields_at_most(uint64_t data_size, uint64_t ratio, uint64_t extra, uint64_t declared_size) {
    return data_size <= (UINT64_MAX - extra) / ratio && declared_size <= data_size * ratio + extra;
}

bool data_can_hold(const ZipEntry& entry) {
    switch (entry.compression) {
        case ZipCompression::Stored:
            return entry.uncompressedSize <= entry.compressedSize;
        case ZipCompression::Deflate:
            return yields_at_most(entry.compressedSize, deflate_ratio_limit, longest_deflate_match,
                                  entry.uncompressedSize);
        case ZipCompression::Zstd:
            return yields_at_most(entry.compressedSize, zstd_ratio_limit, 0, entry.uncompressedSize);
    }
    return false;
}

}  // namespace

ZipOpenResult ZipReader::open_file(const std::filesystem::path& path) {
    std::optional<platform::MappingFailure> failure = mapping_.map_read_only(path);
    if (failure) {
        // An empty regular file opens but holds no end record: it is not an archive.
        return failure->step == platform::MappingStep::EmptyFile ? ZipOpenResult::InvalidZip : ZipOpenResult::FileError;
    }
    bytes_ = mapping_.bytes();
    return list_members();
}

ZipOpenResult ZipReader::open_memory(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    return list_members();
}

ZipOpenResult ZipReader::list_members() {
    std::optional<std::vector<ZipCentralDirectoryRecord>> records = readZipCentralDirectory(bytes_);
    if (!records) {
        return ZipOpenResult::InvalidZip;
    }
    for (ZipCentralDirectoryRecord& record : *records) {
        std::optional<ZipEntry> entry = zipEntryFromRecord(record);
        if (!record.isDirectory() && entry) {
            members_.insert_or_assign(std::move(record.name), *entry);
        }
    }
    return ZipOpenResult::Opened;
}

const ZipEntry* ZipReader::find(const std::string& name) const {
    auto found = members_.find(name);
    return found != members_.end() ? &found->second : nullptr;
}

std::optional<std::vector<uint8_t>> ZipReader::read(const ZipEntry& entry, uint64_t max_size) const {
    if (entry.uncompressedSize > max_size || !data_can_hold(entry)) {
        return std::nullopt;
    }
    std::vector<uint8_t> content(static_cast<std::size_t>(entry.uncompressedSize));
    if (!extractZipMember(bytes_, entry, content.data())) {
        return std::nullopt;
    }
    return content;
}

}  // namespace zip_reader
