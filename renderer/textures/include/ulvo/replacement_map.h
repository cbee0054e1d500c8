#pragma once
// The replacement side of the texture map: the loaded packs (their file systems, what each
// offers per texture hash, the files asked for and the matches waiting for them), the loaded
// replacement textures with their use counts, the packs' low-mip placeholders, and their memory
// against the budget. The texture map holds one; every field is read and written under the
// texture cache's texture-map mutex, but for what the texture cache's own threads read without
// it (texture_cache.h says which and why that is safe).
//
// Per-pack vectors (file systems, resolver maps, pack hash versions, requested paths, waiting
// matches) have one element per loaded pack, indexed by the pack's position in the load list.
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ulvo/file_system.h"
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

    // While the cached bytes exceed the limit, moves the least recently released unused
    // texture to `deletionList` and forgets it (its path may be requested again). Textures in
    // use, resident ones and low-mip placeholders stay, so the cached bytes may stay above the
    // limit.
    void evictToBudget(std::vector<std::unique_ptr<Texture>>& deletionList);

    // Moves every loaded texture and every low-mip placeholder to `deletionList` and forgets
    // every pack: no pack is loaded afterwards, both pool counters are 0 and nothing is
    // editable. The pool limit stays.
    void clear(std::vector<std::unique_ptr<Texture>>& deletionList);

    // Loaded replacement textures by hashPathKey.
    std::unordered_map<uint64_t, LoadedTexture> loadedTextures;
    // The evictable loaded textures.
    std::unordered_map<Texture*, LoadedTexture*> textureIndex;
    // Evictable textures no cached texture uses: the most recently released at the front.
    std::list<Texture*> unusedReplacements;
    // The hash versions of every pack whose database was accepted, ascending, each once.
    std::vector<uint32_t> hashVersions;
    // The packs' low-mip placeholders by path; resident, never evicted.
    LowMipTextureMap lowMipTextures;
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    // Per pack: texture hash (in the pack's hash version) -> what the pack offers for it.
    std::vector<ResolvedReplacementMap> resolverMaps;
    // Per pack: the hash version of its database; 0 until one is accepted.
    std::vector<uint32_t> packHashVersions;
    // Per pack: the paths whose load has been requested or performed.
    std::vector<std::unordered_set<std::string>> requestedPaths;
    // Per pack: matches waiting for a path to finish streaming, by that path.
    std::vector<std::unordered_multimap<std::string, ResolvedReplacement>> waitingMatches;
    // The list given to the last load.
    std::vector<ReplacementDirectory> replacementDirectories;
    // Memory of the replacement textures that must stay resident: preloaded and low-mip
    // textures, and evictable ones while in use.
    uint64_t poolUsedBytes = 0;
    // Memory of every loaded replacement texture, resident or evictable, and low-mip texture.
    uint64_t poolCachedBytes = 0;
    // The replacement memory budget.
    uint64_t poolLimit = 0;
    // The database of the editable pack.
    ReplacementDatabase database;
    // The last load was given exactly one entry, and that entry is a folder.
    bool editable = false;
};

}  // namespace Ulvo
