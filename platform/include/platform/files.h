#pragma once
// File operations with the durability the project's savers need: whole writes flushed to
// disk, atomic replacement, and exclusive locks that keep a second process away.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A file opened for reading and writing and held under an exclusive advisory lock
// until it is closed. A second lock attempt on the same file, from any process, fails.
class ExclusiveFile {
public:
    // Opens (creating it when `create` is set) and locks without waiting.
    // Returns nothing when the file cannot be opened or is locked by someone else.
    static std::optional<ExclusiveFile> open(const std::filesystem::path& path, bool create);

    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ~ExclusiveFile();

    std::optional<uint64_t> size() const;
    // Reads exactly data.size() bytes from `offset`; false on a short read or error.
    bool read_at(uint64_t offset, std::span<uint8_t> data) const;
    // Writes all of `data` at `offset` and flushes it to disk.
    bool write_at_and_flush(uint64_t offset, std::span<const uint8_t> data);
    bool truncate(uint64_t size);

private:
    explicit ExclusiveFile(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

// Creates or truncates `path`, writes all of `data`, flushes it to disk and closes it.
// False on any failure (the file may then hold partial content).
bool write_file_and_flush(const std::filesystem::path& path, std::span<const uint8_t> data);

// Moves `source` over `target` in one step and flushes the folder, so that after a
// crash either the old or the new target exists. Both must be on the same file system.
bool replace_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target);

// Copies `source` to `target` (replacing it) and flushes the copy to disk.
bool copy_file_and_flush(const std::filesystem::path& source, const std::filesystem::path& target);

// Flushes an existing file's content to disk (for files written through a stream that
// cannot flush to disk itself). False when the file cannot be opened or flushed.
bool flush_file(const std::filesystem::path& path);

// Flushes a folder's entries (after a rename or a new file) to disk.
bool flush_folder(const std::filesystem::path& folder);

// Reads a whole file; nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path);

}  // namespace platform
