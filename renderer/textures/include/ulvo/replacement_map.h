#pragma once
// The replacement side of the texture map: which replacement each loaded pack offers for a
// texture hash, the loaded replacement textures with their use counts, and their memory against
// the budget. The texture map holds one; every field is read and written under the texture
// cache's texture-map mutex.
//
// Loading packs, resolving their files and evicting loaded replacements to the budget arrive
// with the texture packs; until then no pack is ever loaded.
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ulvo/low_mip_cache.h"
#include "ulvo/replacement_database.h"
#include "ulvo/texture.h"

namespace Ulvo {

// One pack of a load request: a folder, or an archive with the folder inside it that serves as
// the pack's root (empty for the archive's root; ignored for folders).
struct ReplacementDirectory {
    std::filesystem::path path;
    std::string archiveBase;
};

class ReplacementMap {
public:
    // A replacement texture loaded from a pack. An evictable one sits in the unused list exactly
    // while no cached texture uses it.
    struct LoadedTexture {
        uint32_t packIndex = 0;
        std::string relativePath;
        std::unique_ptr<Texture> texture;
        int32_t useCount = 0;
        std::list<Texture*>::iterator unusedPosition;  // valid while the texture is unused
        bool inUnusedList = false;
    };

    ReplacementMap() = default;
    ReplacementMap(const ReplacementMap&) = delete;
    ReplacementMap& operator=(const ReplacementMap&) = delete;

    // The key of a loaded replacement texture: XXH3-64 (seed 0) of the pack index's four
    // little-endian bytes followed by the path's bytes, without a terminator.
    static uint64_t hashPathKey(uint32_t packIndex, const std::string& relativePath);

    // Keeps `texture` as the replacement loaded from (pack, path), replacing what that key held.
    // An evictable texture starts unused: it goes to the front of the unused list and its memory
    // counts as cached. A resident texture's memory is counted by the caller that adds it.
    void addLoadedTexture(std::unique_ptr<Texture> texture, uint32_t packIndex, const std::string& relativePath,
                          bool evictable);
    // The texture loaded from (pack, path), or null.
    Texture* findLoadedTexture(uint32_t packIndex, const std::string& relativePath) const;

    // A cached texture starts or stops using an evictable replacement texture. The first user
    // takes it out of the unused list and counts its memory as used; when the last one leaves,
    // it goes to the front of the unused list and its memory no longer counts as used. Textures
    // that were not added as evictable are left alone.
    void acquireTexture(Texture* texture);
    void releaseTexture(Texture* texture);

    // Loaded replacement textures by hashPathKey.
    std::unordered_map<uint64_t, LoadedTexture> loadedTextures;
    // The evictable loaded textures.
    std::unordered_map<Texture*, LoadedTexture*> textureIndex;
    // Evictable textures no cached texture uses: the most recently released at the front.
    std::list<Texture*> unusedReplacements;
    // The packs' low-mip placeholders by path; resident, never evicted.
    LowMipTextureMap lowMipTextures;
    // One map per loaded pack, in load order: texture hash -> what the pack offers for it.
    std::vector<ResolvedReplacementMap> resolverMaps;
    // Memory of the replacement textures that must stay resident.
    uint64_t poolUsedBytes = 0;
    // Memory of every loaded replacement texture, resident or evictable.
    uint64_t poolCachedBytes = 0;
    // The replacement memory budget.
    uint64_t poolLimit = 0;
};

}  // namespace Ulvo
