/*
 * Owns the replacement textures that are loaded and keeps the evictable ones within a memory
 * budget. Textures are found by a hash of pack index and path; evictable ones are also indexed by
 * pointer, which is how acquiring and releasing reach their use count. An evictable texture sits
 * in the unused list while its count is zero, and eviction takes from that list alone. Nothing
 * here locks, so callers have to serialise access.
 */
#include "ulvo/replacement_map.h"

#define XXH_STATIC_LINKING_ONLY  // the streaming state on the stack
#include <xxhash.h>

#include <array>
#include <utility>

namespace Ulvo {

// The index goes in as four bytes, lowest first (pack 1 is 01 00 00 00), so the key does not
// depend on the host's byte order. The path is hashed as given: a difference in case or slashes
// gives another key.
uint64_t ReplacementMap::hashPathKey(uint32_t packIndex, const std::string& relativePath) {
    const std::array<uint8_t, 4> indexBytes{static_cast<uint8_t>(packIndex), static_cast<uint8_t>(packIndex >> 8),
                                            static_cast<uint8_t>(packIndex >> 16),
                                            static_cast<uint8_t>(packIndex >> 24)};
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, indexBytes.data(), indexBytes.size());
    XXH3_64bits_update(&state, relativePath.data(), relativePath.size());
    return XXH3_64bits_digest(&state);
}

void ReplacementMap::addLoadedTexture(std::unique_ptr<Texture> texture, uint32_t packIndex,
                                      const std::string& relativePath, bool evictable) {
    LoadedTexture& entry = loadedTextures[hashPathKey(packIndex, relativePath)];
    if (entry.texture != nullptr) {
        // The key held another texture: it must not stay reachable from the index or the list.
        textureIndex.erase(entry.texture.get());
        if (entry.inUnusedList) {
            unusedReplacements.erase(entry.unusedPosition);
            entry.inUnusedList = false;
        }
    }
    entry.packIndex = packIndex;
    entry.relativePath = relativePath;
    entry.texture = std::move(texture);
    // A texture added as not evictable gets no textureIndex entry, so acquireTexture and
    // releaseTexture ignore it and it never counts toward the pool.
    if (evictable) {
        Texture* added = entry.texture.get();
        unusedReplacements.push_front(added);
        entry.unusedPosition = unusedReplacements.begin();
        entry.inUnusedList = true;
        // Stores the entry's address, so loadedTextures must not move its elements when it grows.
        textureIndex[added] = &entry;
        poolCachedBytes += added->memory;
    }
}

Texture* ReplacementMap::findLoadedTexture(uint32_t packIndex, const std::string& relativePath) const {
    auto found = loadedTextures.find(hashPathKey(packIndex, relativePath));
    return found != loadedTextures.end() ? found->second.texture.get() : nullptr;
}

void ReplacementMap::acquireTexture(Texture* texture) {
    auto found = textureIndex.find(texture);
    if (found == textureIndex.end()) {
        return;
    }
    LoadedTexture& entry = *found->second;
    if (entry.useCount == 0) {
        if (entry.inUnusedList) {
            unusedReplacements.erase(entry.unusedPosition);
            entry.inUnusedList = false;
        }
        poolUsedBytes += texture->memory;
    }
    entry.useCount++;
}

// Each call needs an earlier acquireTexture, since the count is lowered unchecked. The last
// release puts the texture at the front, which leaves the longest unused one at the back for
// eviction.
void ReplacementMap::releaseTexture(Texture* texture) {
    auto found = textureIndex.find(texture);
    if (found == textureIndex.end()) {
        return;
    }
    LoadedTexture& entry = *found->second;
    entry.useCount--;
    if (entry.useCount == 0) {
        unusedReplacements.push_front(texture);
        entry.unusedPosition = unusedReplacements.begin();
        entry.inUnusedList = true;
        poolUsedBytes -= texture->memory;
    }
}

// With a limit of 100, 130 bytes cached and unused textures of 20 each, two are evicted, leaving
// 90. Textures in use are not in the list, so the pool can stay above its limit.
void ReplacementMap::evictToBudget(std::vector<std::unique_ptr<Texture>>& deletionList) {
    while (poolLimit < poolCachedBytes && !unusedReplacements.empty()) {
        Texture* texture = unusedReplacements.back();
        unusedReplacements.pop_back();
        auto indexed = textureIndex.find(texture);
        LoadedTexture& entry = *indexed->second;
        if (entry.packIndex < requestedPaths.size()) {
            requestedPaths[entry.packIndex].erase(entry.relativePath);
        }
        poolCachedBytes -= texture->memory;
        deletionList.push_back(std::move(entry.texture));
        textureIndex.erase(indexed);
        // Comes last because packIndex and relativePath are read from the entry that this
        // destroys.
        loadedTextures.erase(hashPathKey(entry.packIndex, entry.relativePath));
    }
}

// Textures are handed to the caller before the maps are emptied, so none is destroyed here.
// poolLimit keeps its value.
void ReplacementMap::clear(std::vector<std::unique_ptr<Texture>>& deletionList) {
    for (auto& [key, entry] : loadedTextures) {
        deletionList.push_back(std::move(entry.texture));
    }
    for (auto& [path, lowMip] : lowMipTextures) {
        deletionList.push_back(std::move(lowMip.texture));
    }
    loadedTextures.clear();
    textureIndex.clear();
    unusedReplacements.clear();
    hashVersions.clear();
    lowMipTextures.clear();
    fileSystems.clear();
    resolverMaps.clear();
    packHashVersions.clear();
    requestedPaths.clear();
    waitingMatches.clear();
    replacementDirectories.clear();
    poolUsedBytes = 0;
    poolCachedBytes = 0;
    database = ReplacementDatabase{};
    editable = false;
}

}  // namespace Ulvo
