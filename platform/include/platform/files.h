#pragma once
// File operations with the durability the project's savers need: whole writes flushed to
// disk, atomic replacement, and exclusive locks that keep a second process away.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

// A file opened for reading and writing and held under an exclusive advisory lock
// until it is closed. A second lock attempt on the same file, from any process, fails.
class ExclusiveFile {
public:
    // Opens (creating it when `create` is set) and locks without waiting. A symbolic link at
    // `path` is not followed. Returns nothing when the file cannot be opened (errno ELOOP for a
    // link) or is locked by someone else.
    static std::optional<ExclusiveFile> open(const std::filesystem::path& path, bool create);

    // Opens or creates `path` without truncating it and waits until its lock is free. A holder
    // that renamed or removed the file while this one waited leaves it no longer at `path`: the
    // file then at `path` is opened and waited for instead, so the file returned is the one the
    // name leads to. The name is never followed: a symbolic link, a hard link to another file, a
    // folder's pipe or a device at `path` is removed and a file of its own is created instead.
    // Nothing when it cannot be opened or locked.
    static std::optional<ExclusiveFile> open_waiting(const std::filesystem::path& path);

    // Creates `path` anew, empty and locked: whatever stood at the name (a file left by a crash,
    // a symbolic link, a hard link to another file) is removed first, never followed, and the
    // name is then created exclusively, so nothing written to the file can reach another one.
    // Nothing when it cannot be created (a folder at the name, no permission).
    static std::optional<ExclusiveFile> create_new(const std::filesystem::path& path);

    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ~ExclusiveFile();

    // The open file's own descriptor, valid while the object lives.
    int descriptor() const {
        return descriptor_;
    }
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

// The same for a temporary file that is about to replace another: the file is created anew as
// ExclusiveFile::create_new does, so a link planted at its name is removed, never written through.
bool write_new_file_and_flush(const std::filesystem::path& path, std::span<const uint8_t> data);

// Moves `source` over `target` in one step and flushes the folder, so that after a
// crash either the old or the new target exists. Both must be on the same file system.
bool replace_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target);

// Copies `source` to `target`, replacing it in one step: the copy is written to <target>.temp
// (created anew, as write_new_file_and_flush does), flushed to disk and renamed over `target`,
// and the folder is flushed, so that after a crash `target` holds either its old content or the
// whole copy, never part of it. A `target` that is a symbolic link is refused (false, errno
// ELOOP) and left as it is: a backup name that leads elsewhere is none of the writer's.
bool copy_file_and_flush(const std::filesystem::path& source, const std::filesystem::path& target);

// Flushes an existing file's content to disk (for files written through a stream that
// cannot flush to disk itself). False when the file cannot be opened or flushed.
bool flush_file(const std::filesystem::path& path);

// Flushes a folder's entries (after a rename or a new file) to disk.
bool flush_folder(const std::filesystem::path& folder);

// Reads a whole regular file of at most `limit` bytes; nothing when it cannot be opened or
// read, or when it is larger (its size is taken from the descriptor that is read, so a file
// swapped after a check elsewhere is measured again, and a huge or sparse file is refused
// instead of being allocated for). A named pipe is refused without waiting for a writer.
inline constexpr std::size_t default_read_limit = std::size_t{256} << 20;
std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path,
                                              std::size_t limit = default_read_limit);

// read_file with the reason when it gives nothing: the system's error of the open or the read
// (no_such_file_or_directory for a missing file, permission_denied, ...), is_a_directory for a
// folder, invalid_argument for anything else that is not a regular file, io_error for a file
// that shrank while it was read, and file_too_large for a file above the limit, whose size is
// then given.
struct FileRead {
    std::optional<std::vector<uint8_t>> content;
    std::error_code error;
    uint64_t size = 0;
};
FileRead read_file_explained(const std::filesystem::path& path, std::size_t limit);

}  // namespace platform
