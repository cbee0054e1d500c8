#pragma once
// Whole files mapped into memory read-only, for readers that work on a file's bytes in place
// (zip archives) instead of reading them into buffers.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace platform {

// The steps of mapping a file, in order; a failure names the step that failed.
enum class MappingStep {
    OpenFile,       // opening the file for reading
    QuerySize,      // reading the file's size
    EmptyFile,      // the file holds no bytes: there is nothing to map (error EINVAL)
    CreateMapping,  // checking that the file can be mapped (a regular file)
    MapView,        // mapping its bytes
};

struct MappingFailure {
    MappingStep step;
    int error;  // the system's error code (errno)
};

// A read-only view of one whole file. The view stays valid while the object maps it; the
// file's descriptor is closed as soon as the view exists.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // Maps all of `path` read-only, replacing any view held before. Nothing on success;
    // otherwise the object holds no view and the failed step and error are returned.
    // An empty file cannot be mapped: it fails at EmptyFile. A named pipe is refused at
    // CreateMapping without waiting for a writer.
    std::optional<MappingFailure> map_read_only(const std::filesystem::path& path);

    // Releases the view (nothing happens when there is none).
    void unmap();

    bool is_mapped() const {
        return view_ != nullptr;
    }
    // The mapped bytes; empty when nothing is mapped.
    std::span<const uint8_t> bytes() const {
        return {view_, size_};
    }

private:
    const uint8_t* view_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace platform
