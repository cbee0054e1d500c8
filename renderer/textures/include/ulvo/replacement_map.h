#pragma once
// The replacement side of the texture map: which replacement each loaded pack offers for a
// texture hash, and the memory of replacement textures against their budget. The texture map
// holds one; every field is read and written under the texture cache's texture-map mutex.
//
// Loading packs, the loaded replacement textures with their use counts and their eviction
// arrive with the texture packs; until then no pack is ever loaded, and reaching an operation
// that needs loaded replacements ends the program, naming it.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ulvo/texture.h"

namespace Ulvo {

enum class ReplacementOperation : int32_t {
    Preload = 0,
    Stream = 1,
    Stall = 2,
    Auto = 3,
};

enum class ReplacementShift : int32_t {
    None = 0,
    Half = 1,
    Auto = 2,
};

// What a pack offers for one texture hash (in the pack's hash version).
struct ResolvedReplacement {
    uint32_t packIndex = 0;
    uint64_t textureHash = 0;
    std::string relativePath;  // UTF-8 with '/'
    ReplacementOperation resolvedOperation = ReplacementOperation::Preload;
    ReplacementOperation operation = ReplacementOperation::Preload;
    ReplacementShift resolvedShift = ReplacementShift::None;
    ReplacementShift shift = ReplacementShift::None;
};

struct ReplacementMap {
    // The key of a loaded replacement texture: XXH3-64 (seed 0) of the pack index's four
    // little-endian bytes followed by the path's bytes, without a terminator.
    static uint64_t hashPathKey(uint32_t packIndex, const std::string& relativePath);

    // A cached texture starts or stops using an evictable replacement texture.
    void acquireTexture(Texture* texture);
    void releaseTexture(Texture* texture);

    // One map per loaded pack, in load order: texture hash -> what the pack offers for it.
    std::vector<std::unordered_map<uint64_t, ResolvedReplacement>> resolverMaps;
    // Memory of the replacement textures that must stay resident.
    uint64_t poolUsedBytes = 0;
    // Memory of every loaded replacement texture, resident or evictable.
    uint64_t poolCachedBytes = 0;
    // The replacement memory budget.
    uint64_t poolLimit = 0;
};

}  // namespace Ulvo
