/*
 * Keeps the cached textures in numbered slots, with parallel arrays for what belongs to each slot.
 * A hash leads to its slot through hashMap, and useList orders the occupied slots with the latest
 * use in front, so eviction walks from the back. Freed slots are reused, and version counters tell
 * readers that a slot's content has changed. The map takes no lock itself: the cache calls it
 * under its texture-map mutex.
 */
#include "ulvo/texture_map.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Ulvo {
namespace {

// A slot waits at least this many submissions after its last use before it can be evicted,
// and never more than the longest: in between, as long as it had been in use before.
constexpr uint64_t shortestIdleTime = 8;
constexpr uint64_t longestIdleTime = 128;

constexpr float2 unitScale{1.0f, 1.0f};

}  // namespace

TextureMap::~TextureMap() {
    textures.clear();
    evictedTextures.clear();
}

// Prefers the slot freed last; otherwise all the arrays grow by one element together, so that one
// index fits them all. A reused slot keeps its version count, which therefore never repeats a
// value seen for the earlier texture.
uint32_t TextureMap::takeSlot() {
    if (!freeSlots.empty()) {
        uint32_t slot = freeSlots.back();
        freeSlots.pop_back();
        return slot;
    }
    textures.emplace_back();
    textureSizes.emplace_back();
    replacements.push_back(nullptr);
    replacementSizes.emplace_back();
    halfShiftFlags.push_back(false);
    managedFlags.push_back(false);
    scales.push_back(unitScale);
    hashes.push_back(0);
    versions.push_back(0);
    creationSubmissions.push_back(0);
    // The end position marks a slot that is not in the use list.
    usePositions.push_back(useList.end());
    return static_cast<uint32_t>(textures.size() - 1);
}

void TextureMap::countVersion(uint32_t slot) {
    versions[slot]++;
    globalVersion++;
}

void TextureMap::add(uint64_t hash, uint64_t creationSubmission, std::unique_ptr<Texture> texture) {
    uint32_t slot = takeSlot();
    hashMap[hash] = slot;
    // Read before the move below empties the pointer.
    textureSizes[slot] = {texture->width, texture->height, 1};
    textures[slot] = std::move(texture);
    replacements[slot] = nullptr;
    halfShiftFlags[slot] = false;
    managedFlags[slot] = false;
    scales[slot] = unitScale;
    hashes[slot] = hash;
    creationSubmissions[slot] = creationSubmission;
    countVersion(slot);
    // Creation counts as the first use, so an unused texture has age 0 and gets the shortest idle
    // time.
    usePositions[slot] = useList.insert(useList.begin(), {slot, creationSubmission});
}

bool TextureMap::use(uint64_t hash, uint64_t submission, uint32_t& textureIndex, float2& textureScale,
                     uint3& textureDimensions, bool& textureReplaced, bool& hasMipmaps, bool& shiftedByHalf) {
    textureScale = unitScale;
    hasMipmaps = false;
    shiftedByHalf = false;
    auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        // Slot 0 can be a real texture, so callers must go by the return value. The replaced flag
        // and the dimensions are left untouched on this path.
        textureIndex = 0;
        return false;
    }
    uint32_t slot = found->second;
    textureIndex = slot;
    if (replacementsEnabled && replacements[slot] != nullptr) {
        textureReplaced = true;
        textureScale = scales[slot];
        textureDimensions = replacementSizes[slot];
        hasMipmaps = replacements[slot]->mipmaps > 1;
        shiftedByHalf = halfShiftFlags[slot];
    } else {
        textureReplaced = false;
        textureDimensions = textureSizes[slot];
    }
    if (usePositions[slot] != useList.end()) {
        useList.erase(usePositions[slot]);
    }
    usePositions[slot] = useList.insert(useList.begin(), {slot, submission});
    return true;
}

void TextureMap::evictSlot(uint32_t slot, std::vector<uint64_t>& evictedHashes) {
    uint64_t hash = hashes[slot];
    // Moved aside rather than destroyed, since work under a cache lock may still use it.
    evictedTextures.push_back(std::move(textures[slot]));
    scales[slot] = unitScale;
    hashes[slot] = 0;
    creationSubmissions[slot] = 0;
    freeSlots.push_back(slot);
    useList.erase(usePositions[slot]);
    usePositions[slot] = useList.end();
    hashMap.erase(hash);
    evictedHashes.push_back(hash);
    // Gives back what setReplacement acquired; unmanaged replacements were never acquired.
    if (managedFlags[slot] && replacements[slot] != nullptr) {
        replacementMap.releaseTexture(replacements[slot]);
    }
    replacements[slot] = nullptr;
    halfShiftFlags[slot] = false;
    managedFlags[slot] = false;
    // The renderers' texture sets still name the evicted texture in this slot: the new version
    // has each write the slot again before it next binds a set, as the texture is destroyed
    // once the last outstanding cache lock ends.
    countVersion(slot);
}

bool TextureMap::evict(uint64_t submission, std::vector<uint64_t>& evictedHashes) {
    evictedHashes.clear();
    auto node = useList.end();
    // The walk does not stop at the first slot that stays, because idle times differ. At
    // submission 170, a slot created at 100 and last used at 150 must wait 50 and stays, while one
    // created at 158 and last used at 160 waits only 8 and goes.
    while (node != useList.begin()) {
        --node;
        const uint64_t lastUse = node->lastUse;
        const uint64_t age = lastUse - creationSubmissions[node->slot];
        // Created at 100 and last used at 103, the age of 3 is raised to 8 and the slot can go
        // from 111 on. Last used at 1100, the age of 1000 is cut to 128.
        const uint64_t threshold = std::clamp(age, shortestIdleTime, longestIdleTime);
        if (submission - lastUse >= threshold) {
            // The node is erased; the walk goes on from the node in front of it.
            auto evicted = node;
            node = std::next(node);
            evictSlot(evicted->slot, evictedHashes);
        } else if (lastUse == submission) {
            // Every node in front of this one was used in this submission too.
            break;
        }
    }
    return !evictedHashes.empty();
}

void TextureMap::setReplacement(uint64_t hash, Texture* replacement, bool shiftedByHalf, bool managed) {
    auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        // The texture may have been evicted since its replacement was requested.
        return;
    }
    uint32_t slot = found->second;
    // Attaching the same replacement again must not acquire it twice, so only the shift is
    // updated.
    if (replacements[slot] == replacement) {
        halfShiftFlags[slot] = shiftedByHalf;
        return;
    }
    if (replacements[slot] != nullptr && managedFlags[slot]) {
        replacementMap.releaseTexture(replacements[slot]);
    }
    const Texture& texture = *textures[slot];
    replacements[slot] = replacement;
    halfShiftFlags[slot] = shiftedByHalf;
    managedFlags[slot] = managed;
    // A 32x32 texture with a 128x64 replacement gets the scale 4, 2.
    scales[slot] = {static_cast<float>(replacement->width) / static_cast<float>(texture.width),
                    static_cast<float>(replacement->height) / static_cast<float>(texture.height)};
    replacementSizes[slot] = {replacement->width, replacement->height, replacement->mipmaps};
    countVersion(slot);
    if (managed) {
        replacementMap.acquireTexture(replacement);
    }
}

// Scales and replacement sizes may stay stale, as use reads them only for a slot with a
// replacement. Nothing is released to replacementMap here, and the global version rises once for
// the whole pass.
void TextureMap::removeAllReplacements() {
    for (uint32_t slot = 0; slot < replacements.size(); slot++) {
        if (replacements[slot] != nullptr) {
            replacements[slot] = nullptr;
            halfShiftFlags[slot] = false;
            managedFlags[slot] = false;
            versions[slot]++;
        }
    }
    globalVersion++;
}

}  // namespace Ulvo
