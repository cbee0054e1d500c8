#pragma once
// Every cached texture under a dense slot index, with the replacement attached to each, the
// order in which slots were last used, and the textures waiting to be destroyed.
//
// Per-slot data lives in parallel arrays indexed by slot, so that the workload thread can copy
// just the arrays it needs under one short lock; they grow together and never shrink. A slot
// is either live (texture set, hash non-zero, one node in the use list) or free (texture null,
// hash 0, on the free stack, use position at the end of the list). A live slot keeps its index
// until it is evicted; freed slots are reused last-freed-first, so indices stay dense.
//
// Every member is read and changed under the texture cache's texture-map mutex, except
// replacementsEnabled, which the renderer's key handler flips without it.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ulvo/replacement_map.h"
#include "ulvo/texture.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

class TextureMap {
public:
    struct UseNode {
        uint32_t slot = 0;
        uint64_t lastUse = 0;  // submission of the last use
    };
    using UseList = std::list<UseNode>;

    TextureMap() = default;
    TextureMap(const TextureMap&) = delete;
    TextureMap& operator=(const TextureMap&) = delete;
    // Destroys the slot textures, then the textures waiting for destruction, then the
    // replacement map.
    ~TextureMap();

    // Places a new texture in the last freed slot (or a new one), as the most recently used,
    // and counts the slot's version and the global version up.
    void add(uint64_t hash, uint64_t creationSubmission, std::unique_ptr<Texture> texture);

    // Finds the slot of `hash` and marks it used in `submission`. The outputs describe what the
    // slot draws with: the attached replacement while replacements are enabled (its scale
    // against the texture, its size (width, height, mipmaps), whether it has mipmaps and is
    // shifted by half a texel), else the texture itself (scale (1, 1), size (width, height, 1)).
    // False with slot 0 for an unknown hash, leaving the use list alone.
    bool use(uint64_t hash, uint64_t submission, uint32_t& textureIndex, float2& textureScale, uint3& textureDimensions,
             bool& textureReplaced, bool& hasMipmaps, bool& shiftedByHalf);

    // Walks the use list from its least recently used end and evicts every slot idle for long
    // enough: a slot last used in u and created in c goes once submission - u reaches u - c,
    // kept within 8..128 (unsigned arithmetic). The walk ends at the first slot kept that was
    // used in `submission`. Evicted textures move to evictedTextures and their slots' versions
    // count up; their hashes go to `evictedHashes` (cleared first). True when any was evicted.
    bool evict(uint64_t submission, std::vector<uint64_t>& evictedHashes);

    // Attaches `replacement` (owned by the replacement map) to the slot of `hash`; nothing when
    // the hash is unknown. The same replacement again only updates the half-shift flag;
    // another one counts the versions up. A managed replacement is acquired in the replacement
    // map, and a managed one it replaces is released.
    void setReplacement(uint64_t hash, Texture* replacement, bool shiftedByHalf, bool managed);

    // Detaches every replacement (counting each such slot's version up) and counts the global
    // version up once. Nothing is released: the replacement map is emptied right after.
    void removeAllReplacements();

    std::unordered_map<uint64_t, uint32_t> hashMap;  // live slots only
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<uint3> textureSizes;  // width, height, 1
    std::vector<Texture*> replacements;
    std::vector<uint3> replacementSizes;  // width, height, mipmaps
    std::vector<bool> halfShiftFlags;
    std::vector<bool> managedFlags;   // the replacement is an evictable one this slot acquired
    std::vector<float2> scales;       // replacement size / texture size; (1, 1) without one
    std::vector<uint64_t> hashes;     // 0 for a free slot
    std::vector<uint32_t> freeSlots;  // a stack: the last freed slot is on top
    std::vector<uint32_t> versions;   // counts every new texture, replacement or eviction of the slot
    std::vector<uint64_t> creationSubmissions;
    uint32_t globalVersion = 0;                   // counts every slot version change
    UseList useList;                              // most recently used first
    std::vector<UseList::iterator> usePositions;  // the slot's node, or useList.end()
    // Textures waiting for the end of the last outstanding cache lock to be destroyed.
    std::vector<std::unique_ptr<Texture>> evictedTextures;
    ReplacementMap replacementMap;
    std::atomic<bool> replacementsEnabled = true;

private:
    uint32_t takeSlot();
    void evictSlot(uint32_t slot, std::vector<uint64_t>& evictedHashes);
    void countVersion(uint32_t slot);
};

}  // namespace Ulvo
