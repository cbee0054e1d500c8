#pragma once
// A texture pack that is a zip archive (".uvz"). The archive is mapped once; its members
// under a base folder that are stored, deflated or zstd-compressed are listed once from the
// central directory, and are then decompressed straight from the mapping into the caller's
// memory. Paths are looked up exactly as given: byte for byte, case-sensitive, with '/' as
// the separator (backslashes of member names are turned into '/' when listing).
//
// Thread safety: nothing changes after create, so every operation may run on several threads
// at once; each load keeps its decompressor state to itself.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ulvo/file_system.h"

namespace Ulvo {

class FileSystemZip final : public FileSystem {
public:
    // Members claiming more bytes than this (far above any replacement image) are listed but
    // cannot be read: their size is reported as 0 and they fail to load, so a few bytes of
    // archive cannot make a reader allocate gigabytes.
    static constexpr uint64_t maxMemberSize = uint64_t{2} << 30;

    // Opens `archivePath` with the members under `baseDirectory` ("" for the root; no
    // trailing '/'), listed relative to it. Null when the archive cannot be mapped (with a
    // message), is not a zip archive or has a damaged central directory.
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path& archivePath,
                                                 const std::string& baseDirectory);
    ~FileSystemZip() override;

    FileSystemIterator begin() const override;
    // Every call returns the same end iterator.
    FileSystemIterator end() const override;
    // Decompresses the whole member into `buffer`. False for an unknown path, a buffer smaller
    // than the member, or a member that cannot be read whole (see extractZipMember).
    bool load(const std::string& path, uint8_t* buffer, uint64_t bufferSize) const override;
    uint64_t getSize(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    // The path unchanged: member names are already canonical.
    std::string makeCanonical(const std::string& path) const override;

private:
    struct Implementation;
    FileSystemZip(const std::filesystem::path& archivePath, const std::string& baseDirectory);

    std::unique_ptr<Implementation> implementation_;
};

}  // namespace Ulvo
