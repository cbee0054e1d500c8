#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace platform {
namespace {

bool write_all(int descriptor, std::span<const uint8_t> data, uint64_t offset) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t written = pwrite(descriptor, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool read_all(int descriptor, std::span<uint8_t> data, uint64_t offset) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t got = pread(descriptor, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Copies from the current position of `from` to its end.
bool copy_all(int from, int to) {
    std::vector<uint8_t> chunk(64 * 1024);
    for (uint64_t offset = 0;;) {
        ssize_t got = read(from, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!write_all(to, std::span<const uint8_t>(chunk.data(), static_cast<std::size_t>(got)), offset)) {
            return false;
        }
        offset += static_cast<uint64_t>(got);
    }
}

class Descriptor {
public:
    explicit Descriptor(int value) : value_(value) {}
    ~Descriptor() {
        if (value_ >= 0) {
            close(value_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const {
        return value_;
    }
    // Closes now and reports whether the close succeeded (a failed close can lose data).
    bool close_checked() {
        return close(std::exchange(value_, -1)) == 0;
    }

private:
    int value_;
};

// Whether the open file is still the one `path` names.
bool names_open_file(int descriptor, const std::filesystem::path& path) {
    struct stat held {};
    struct stat named {};
    return fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Whether the open file is a regular file that no other name shares: one this program may write
// without reaching anything else.
bool is_file_of_its_own(int descriptor) {
    struct stat held {};
    return fstat(descriptor, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink == 1;
}

// Whether `path` names nothing, or a regular file that no other name shares. A symbolic link, a
// hard link to another file, a pipe or a device does not qualify.
bool names_nothing_or_a_file_of_its_own(const std::filesystem::path& path) {
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(named.st_mode) && named.st_nlink == 1;
}

// Writers give up on a name that keeps being replaced by something else after this many removals.
constexpr int planted_name_removals = 8;

// Removes whatever stands at `path` without following it; true when nothing stands there now.
// A folder is never removed.
bool remove_name(const std::filesystem::path& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// A new file at `path`, opened for reading and writing: what stood at the name is removed first,
// then the name is created exclusively and without following a link. -1 with errno set when it
// cannot be.
int create_new_descriptor(const std::filesystem::path& path) {
    for (int removal = 0; removal < planted_name_removals; ++removal) {
        if (!remove_name(path)) {
            return -1;
        }
        int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    errno = EEXIST;
    return -1;
}

// `descriptor` once it is locked, if that succeeds without waiting; otherwise it is closed and
// -1 returned. A descriptor of -1 (a failed open) stays -1.
int locked_without_waiting(int descriptor) {
    if (descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

bool lock_waiting(int descriptor) {
    while (flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<ExclusiveFile> ExclusiveFile::open(const std::filesystem::path& path, bool create) {
    int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    int descriptor = locked_without_waiting(::open(path.c_str(), flags, 0644));
    if (descriptor < 0) {
        return std::nullopt;
    }
    return ExclusiveFile(descriptor);
}

std::optional<ExclusiveFile> ExclusiveFile::open_waiting(const std::filesystem::path& path) {
    int removals = 0;
    // Something other than a file of its own at the name is removed, never opened or followed.
    auto remove_planted = [&] {
        return ++removals <= planted_name_removals && remove_name(path);
    };
    for (;;) {
        if (!names_nothing_or_a_file_of_its_own(path)) {
            if (!remove_planted()) {
                return std::nullopt;
            }
            continue;
        }
        int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            if (errno == ELOOP && remove_planted()) {
                continue;
            }
            return std::nullopt;
        }
        if (!lock_waiting(descriptor)) {
            close(descriptor);
            return std::nullopt;
        }
        if (!names_open_file(descriptor, path)) {
            close(descriptor);  // the previous holder renamed or removed it: take the one there now
            continue;
        }
        if (!is_file_of_its_own(descriptor)) {
            close(descriptor);
            if (!remove_planted()) {
                return std::nullopt;
            }
            continue;
        }
        return ExclusiveFile(descriptor);
    }
}

std::optional<ExclusiveFile> ExclusiveFile::create_new(const std::filesystem::path& path) {
    int descriptor = locked_without_waiting(create_new_descriptor(path));
    if (descriptor < 0) {
        return std::nullopt;
    }
    return ExclusiveFile(descriptor);
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile() {
    if (descriptor_ >= 0) {
        close(descriptor_);  // closing releases the lock
    }
}

std::optional<uint64_t> ExclusiveFile::size() const {
    struct stat info {};
    if (fstat(descriptor_, &info) != 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.st_size);
}

bool ExclusiveFile::read_at(uint64_t offset, std::span<uint8_t> data) const {
    return read_all(descriptor_, data, offset);
}

bool ExclusiveFile::write_at_and_flush(uint64_t offset, std::span<const uint8_t> data) {
    return write_all(descriptor_, data, offset) && fsync(descriptor_) == 0;
}

bool ExclusiveFile::truncate(uint64_t size) {
    return ftruncate(descriptor_, static_cast<off_t>(size)) == 0;
}

bool write_file_and_flush(const std::filesystem::path& path, std::span<const uint8_t> data) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0) {
        return false;
    }
    bool written = write_all(file.get(), data, 0) && fsync(file.get()) == 0;
    return file.close_checked() && written;
}

bool write_new_file_and_flush(const std::filesystem::path& path, std::span<const uint8_t> data) {
    Descriptor file(create_new_descriptor(path));
    if (file.get() < 0) {
        return false;
    }
    bool written = write_all(file.get(), data, 0) && fsync(file.get()) == 0;
    return file.close_checked() && written;
}

bool flush_file(const std::filesystem::path& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return file.get() >= 0 && fsync(file.get()) == 0;
}

bool flush_folder(const std::filesystem::path& folder) {
    std::filesystem::path target = folder.empty() ? std::filesystem::path(".") : folder;
    Descriptor directory(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return directory.get() >= 0 && fsync(directory.get()) == 0;
}

bool replace_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (rename(source.c_str(), target.c_str()) != 0) {
        return false;
    }
    return flush_folder(target.parent_path());
}

bool copy_file_and_flush(const std::filesystem::path& source, const std::filesystem::path& target) {
    struct stat named {};
    if (lstat(target.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
        errno = ELOOP;
        return false;
    }
    Descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) {
        return false;
    }
    std::filesystem::path temporary = target;
    temporary += ".temp";
    bool copied = false;
    {
        Descriptor to(create_new_descriptor(temporary));
        if (to.get() < 0) {
            return false;
        }
        copied = copy_all(from.get(), to.get()) && fsync(to.get()) == 0;
        copied = to.close_checked() && copied;
    }
    if (!copied || !replace_file_atomically(temporary, target)) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& path, std::size_t limit) {
    return read_file_explained(path, limit).content;
}

FileRead read_file_explained(const std::filesystem::path& path, std::size_t limit) {
    FileRead result;
    // Without O_NONBLOCK a named pipe would wait for a writer; regular files read the same.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        result.error = std::error_code(errno, std::generic_category());
        return result;
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0) {
        result.error = std::error_code(errno, std::generic_category());
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error =
            std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
        return result;
    }
    result.size = static_cast<uint64_t>(info.st_size);
    if (result.size > limit) {
        result.error = std::make_error_code(std::errc::file_too_large);
        return result;
    }
    std::vector<uint8_t> content(static_cast<std::size_t>(result.size));
    errno = 0;
    if (!read_all(file.get(), content, 0)) {
        result.error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        return result;
    }
    result.content = std::move(content);
    return result;
}

}  // namespace platform
