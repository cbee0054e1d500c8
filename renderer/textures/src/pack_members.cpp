/*
 * Guards the reading of pack files with a size limit for each kind of member. The size is asked
 * for and compared before the vector is allocated, so an oversized member costs a message on
 * stderr and no memory.
 */
#include "ulvo/pack_members.h"

#include <cstdio>

namespace Ulvo {
namespace {

const char* kindName(PackMemberKind kind) {
    switch (kind) {
        case PackMemberKind::Database:
            return "a pack database";
        case PackMemberKind::LowMipCache:
            return "a low mip cache";
        case PackMemberKind::Image:
            return "a replacement image";
    }
    // Reached only by a value outside the enumeration.
    return "a pack file";
}

}  // namespace

uint64_t packMemberSizeLimit(PackMemberKind kind) {
    switch (kind) {
        case PackMemberKind::Database:
            return packDatabaseSizeLimit;
        case PackMemberKind::LowMipCache:
            return lowMipCacheSizeLimit;
        case PackMemberKind::Image:
            return replacementImageSizeLimit;
    }
    // With a limit of 0, a kind outside the enumeration admits nothing but empty members.
    return 0;
}

bool packMemberFits(uint64_t size, const std::filesystem::path& packPath, const std::string& path,
                    PackMemberKind kind) {
    const uint64_t limit = packMemberSizeLimit(kind);
    // The limit itself still fits.
    if (size <= limit) {
        return true;
    }
    std::fprintf(stderr, "Skipped %s of texture pack %s: %llu bytes, more than the %llu bytes of %s.\n", path.c_str(),
                 packPath.string().c_str(), static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(limit), kindName(kind));
    return false;
}

bool readPackMember(const FileSystem& fileSystem, const std::filesystem::path& packPath, const std::string& path,
                    PackMemberKind kind, std::vector<uint8_t>& bytes) {
    const uint64_t size = fileSystem.getSize(path);
    // The order matters: an absent or empty member fails silently, an oversized one with a
    // message, and in both cases bytes stays untouched.
    return size != 0 && packMemberFits(size, packPath, path, kind) && fileSystem.loadToVector(path, bytes);
}

}  // namespace Ulvo
