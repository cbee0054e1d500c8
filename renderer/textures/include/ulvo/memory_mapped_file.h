#pragma once
// A read-only mapping of one whole file (a zip texture pack), read in place.
#include <cstdint>
#include <filesystem>

#include "platform/mapped_file.h"

namespace Ulvo {

class MemoryMappedFile {
public:
    MemoryMappedFile() = default;
    // Maps `path` at once (see open).
    explicit MemoryMappedFile(const std::filesystem::path& path);
    MemoryMappedFile(const MemoryMappedFile&) = delete;
    MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;
    ~MemoryMappedFile();

    // Maps the whole file read-only. On failure prints the line of the failed step to standard
    // error ("CreateFileW for <path> failed with error <errno>." and so on; "Texture pack <path> is
    // empty." for an empty file, which the system cannot map) and holds no view.
    bool open(const std::filesystem::path& path);
    void close();

    // The first mapped byte; null when closed.
    const uint8_t* data() const {
        return mapping_.bytes().data();
    }
    // The file's size in bytes; 0 when closed.
    int64_t size() const {
        return static_cast<int64_t>(mapping_.bytes().size());
    }
    bool isOpen() const {
        return mapping_.is_mapped();
    }

private:
    platform::MappedFile mapping_;
};

}  // namespace Ulvo
