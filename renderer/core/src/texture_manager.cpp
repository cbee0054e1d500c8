/*
 * Names textures by a 64-bit hash and queues an upload to the texture cache the first time a hash
 * is seen. The three upload methods differ in where the hash comes from: the tile with its TMEM
 * contents, a plain TMEM byte range, or the caller. They share one set of uploaded hashes, and a
 * hash stays there until removeHashes takes it out, after which the next request queues it again.
 * When a dump path is set, the two methods that read TMEM also dump each hash once.
 */
#include "ulvo/texture_manager.h"

#define XXH_STATIC_LINKING_ONLY  // the streaming state on the stack
#include <xxhash.h>

#include <algorithm>
#include <array>

#include "ulvo/rdp.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"
#include "ulvo/texture_dumper.h"
#include "ulvo/tmem_hash.h"

namespace Ulvo {
namespace {

constexpr uint32_t largestDumpedSize = 4096;

std::span<const uint8_t, tmemBytes> tmemOf(const State& state) {
    return state.rdp->tmem;
}

bool dumping(const State& state) {
    return !state.textureDumpPath.empty();
}

// The bytes [offset, offset + count) of TMEM, then offset and count. A range reaching past
// TMEM hashes only the bytes inside it.
uint64_t hashTMEMRange(std::span<const uint8_t, tmemBytes> tmem, uint16_t offset, uint16_t count) {
    // Clamping both ends keeps end - start from going below zero. With 4096 bytes of TMEM, offset
    // 4090 and count 16 hash 6 bytes, and offset 5000 hashes none.
    const uint32_t start = std::min<uint32_t>(offset, tmemBytes);
    const uint32_t end = std::min<uint32_t>(uint32_t{offset} + count, tmemBytes);
    // Splitting the values into bytes by hand fixes their order whatever the host's. Hashing them
    // too separates equal bytes found at different offsets.
    const std::array<uint8_t, 4> parameters{static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                                            static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, tmem.data() + start, end - start);
    XXH3_64bits_update(&state, parameters.data(), parameters.size());
    return XXH3_64bits_digest(&state);
}

bool dumpableSize(uint16_t width, uint16_t height) {
    return width >= 1 && width <= largestDumpedSize && height >= 1 && height <= largestDumpedSize;
}

}  // namespace

uint64_t TextureManager::uploadTMEM(const State& state, const LoadTile& loadTile, TextureCache& textureCache,
                                    uint64_t creationSubmission, uint16_t width, uint16_t height, uint32_t tlut) {
    const std::span<const uint8_t, tmemBytes> tmem = tmemOf(state);
    const uint64_t hash = hashTMEM(tmem, loadTile, width, height, tlut, currentTextureHashVersion);
    if (uploadedHashes.insert(hash).second) {
        textureCache.queueGPUUpload(hash, creationSubmission, tmem.data(), tmemBytes, width, height, tlut, loadTile,
                                    true);
    }
    if (dumping(state)) {
        dumpTexture(hash, state, loadTile, width, height, tlut);
    }
    return hash;
}

uint64_t TextureManager::uploadRDRAM(const State& state, const LoadTile& loadTile, TextureCache& textureCache,
                                     uint64_t creationSubmission, uint16_t byteOffset, uint16_t byteCount,
                                     uint16_t width, uint16_t height, uint32_t tlut) {
    const std::span<const uint8_t, tmemBytes> tmem = tmemOf(state);
    const uint64_t hash = hashTMEMRange(tmem, byteOffset, byteCount);
    if (uploadedHashes.insert(hash).second) {
        // The hash covers neither the tile nor tlut, so the cache gets a default tile and 0; the
        // real values serve only the dump below.
        textureCache.queueGPUUpload(hash, creationSubmission, tmem.data(), tmemBytes, width, height, 0, LoadTile{},
                                    false);
    }
    // The size check limits dumping alone; the upload above is queued for any size.
    if (dumping(state) && dumpableSize(width, height)) {
        dumpTexture(hash, state, loadTile, width, height, tlut);
    }
    return hash;
}

void TextureManager::uploadHashOnly(const State&, TextureCache& textureCache, uint64_t creationSubmission,
                                    uint16_t width, uint16_t height, uint64_t hash) {
    if (uploadedHashes.insert(hash).second) {
        // No bytes accompany the request, only the caller's hash and the dimensions.
        textureCache.queueGPUUpload(hash, creationSubmission, nullptr, 0, width, height, 0, LoadTile{}, false);
    }
}

void TextureManager::removeHashes(std::span<const uint64_t> hashes) {
    for (uint64_t hash : hashes) {
        // Erasing an absent hash does nothing. dumpedHashes is left alone, so a texture that comes
        // back is uploaded again but not dumped twice.
        uploadedHashes.erase(hash);
    }
}

void TextureManager::dumpTexture(uint64_t hash, const State& state, const LoadTile& loadTile, uint16_t width,
                                 uint16_t height, uint32_t tlut) {
    // Kept apart from uploadedHashes so that a texture uploaded before dumping was switched on is
    // still dumped at its next request.
    if (dumpedHashes.insert(hash).second) {
        TextureDumper(hash, state, loadTile, width, height, tlut);
    }
}

}  // namespace Ulvo
