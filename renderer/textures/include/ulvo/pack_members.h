#pragma once
// Whole-file reads of a texture pack's members, each kind bounded by what it can legitimately
// hold. A member's size is what the pack claims (a zip archive's directory can claim any size
// for a few bytes of data), and a reader sizes its buffer from it before reading; a claim above
// the bound is refused before anything is allocated for it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ulvo/file_system.h"

namespace Ulvo {

enum class PackMemberKind {
    Database,     // "ulvo.json": tens of thousands of entries fit in a few MiB
    LowMipCache,  // "ulvo-low-mip-cache.bin": a few small mips per streamed texture, 512-byte aligned
    Image,        // a DDS or PNG replacement image
};

inline constexpr uint64_t packDatabaseSizeLimit = uint64_t{8} << 20;
inline constexpr uint64_t lowMipCacheSizeLimit = uint64_t{64} << 20;
// The largest texture the renderer accepts: 16384 texels a side (the largest image side of
// the devices it runs on) of 4 bytes (8-bit RGBA, what PNG images decode to), with a full
// chain of mips (a third more), and room for a DDS file's headers.
inline constexpr uint64_t replacementImageSideLimit = 16384;
inline constexpr uint64_t replacementImageSizeLimit =
    replacementImageSideLimit * replacementImageSideLimit * 4 * 4 / 3 + 256;

uint64_t packMemberSizeLimit(PackMemberKind kind);

// Whether a member of `size` bytes is within what its kind may hold; when not, says so in one
// line naming the pack at `packPath` and the member `path`.
bool packMemberFits(uint64_t size, const std::filesystem::path& packPath, const std::string& path, PackMemberKind kind);

// Reads the member `path` of the pack at `packPath` whole into `bytes`. False, quietly, for a
// member of size 0 (missing) or one that does not load. A member claiming more than its kind
// may hold is refused with one line naming the pack and the member, `bytes` unchanged.
bool readPackMember(const FileSystem& fileSystem, const std::filesystem::path& packPath, const std::string& path,
                    PackMemberKind kind, std::vector<uint8_t>& bytes);

}  // namespace Ulvo
