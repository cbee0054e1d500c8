#pragma once
// One zip archive opened for reading members by name: either a whole file mapped read-only,
// or a range of memory the caller keeps alive (the bytes are not copied). Members are found
// by their exact, case-sensitive whole name. After opening the archive is only read, so
// several threads may read members at once.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/mapped_file.h"
#include "zip_reader/zip_archive.h"

namespace zip_reader {

enum class ZipOpenResult {
    Opened,
    FileError,   // the file could not be opened or mapped
    InvalidZip,  // the bytes are not an archive this reader accepts (an empty file included)
};

class ZipReader {
public:
    ZipReader() = default;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Maps the whole file and reads its central directory.
    ZipOpenResult open_file(const std::filesystem::path& path);
    // Reads the central directory of an archive held in `bytes`, which must outlive the reader.
    ZipOpenResult open_memory(std::span<const uint8_t> bytes);

    // The member of exactly this name (folder entries are not members); null when there is none
    // or its compression method is not read. Of two members with one name the later one counts.
    const ZipEntry* find(const std::string& name) const;

    // The member's bytes, or nothing when its recorded size is above `max_size` or it cannot be
    // extracted at exactly its recorded size. Nothing is allocated for a refused member.
    std::optional<std::vector<uint8_t>> read(const ZipEntry& entry, uint64_t max_size) const;

private:
    ZipOpenResult list_members();

    platform::MappedFile mapping_;
    std::span<const uint8_t> bytes_;
    std::unordered_map<std::string, ZipEntry> members_;
};

}  // namespace zip_reader
