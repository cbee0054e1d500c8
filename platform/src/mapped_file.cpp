/*
 * Maps a whole regular file read-only into memory and owns that view until it is unmapped,
 * replaced, moved away or destroyed. A failed attempt returns the step that failed with an error
 * number, while success returns nothing and sets the pointer and size together.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

// Closes the descriptor on every way out of map_read_only. The mapping outlives it, because mmap
// keeps its own reference to the file.
class OpenDescriptor {
public:
    explicit OpenDescriptor(int value) : value_(value) {}
    ~OpenDescriptor() {
        if (value_ >= 0) {
            ::close(value_);
        }
    }
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;
    int get() const {
        return value_;
    }

private:
    int value_;
};

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept
    : view_(std::exchange(other.view_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // Releases the current view first, since overwriting the pointer would leak it.
        unmap();
        view_ = std::exchange(other.view_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    unmap();
}

std::optional<MappingFailure> MappedFile::map_read_only(const std::filesystem::path& path) {
    // The old view goes before the new file is tried, so after any failure the object is empty and
    // pointers into the former view are invalid.
    unmap();
    // O_NONBLOCK keeps a named pipe from waiting for a writer, so the file type check below is
    // reached.
    OpenDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return MappingFailure{MappingStep::OpenFile, errno};
    }
    struct stat information {};
    if (fstat(file.get(), &information) != 0) {
        return MappingFailure{MappingStep::QuerySize, errno};
    }
    if (!S_ISREG(information.st_mode)) {
        return MappingFailure{MappingStep::CreateMapping, ENODEV};  // what mmap says of such files
    }
    if (information.st_size == 0) {
        return MappingFailure{MappingStep::EmptyFile, EINVAL};  // a zero-length mapping is refused
    }
    std::size_t size = static_cast<std::size_t>(information.st_size);
    void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (view == MAP_FAILED) {
        return MappingFailure{MappingStep::MapView, errno};
    }
    view_ = static_cast<const uint8_t*>(view);
    size_ = size;
    return std::nullopt;
}

// Clearing both members makes a second call, or the destructor after it, do nothing.
void MappedFile::unmap() {
    if (view_ != nullptr) {
        munmap(const_cast<uint8_t*>(view_), size_);
        view_ = nullptr;
        size_ = 0;
    }
}

}  // namespace platform
