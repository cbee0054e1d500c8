#pragma once
// The State's record of the texture hashes it has sent to the texture cache. It hashes each
// texture a draw call needs, queues a GPU upload only for hashes not sent yet, forgets the
// hashes the cache evicted (so those are uploaded again when next needed) and hands textures to
// the texture dumper while dumping is on.
//
// It belongs to the State and is used only on the thread that runs the State (the Gfx Thread).
#include <cstdint>
#include <set>
#include <span>

#include "ulvo/texture.h"

namespace Ulvo {

class State;
class TextureCache;

class TextureManager {
public:
    // Hashes the State's TMEM for the tile (current hash version); a new hash is queued with the
    // 4096 TMEM bytes, to be decoded. While dumping is on, the texture goes to the dumper.
    uint64_t uploadTMEM(const State& state, const LoadTile& loadTile, TextureCache& textureCache,
                        uint64_t creationSubmission, uint16_t width, uint16_t height, uint32_t tlut);
    // For tiles that sample raw TMEM (and palettes read from framebuffers): XXH3-64 of the TMEM
    // bytes [byteOffset, byteOffset + byteCount), then the offset and the count (16-bit each,
    // little-endian). A new hash is queued with the 4096 TMEM bytes, not decoded, TLUT 0 and an
    // all-zero tile. While dumping is on, a texture of width and height 1..4096 goes to the
    // dumper with the tile, size and TLUT given.
    uint64_t uploadRDRAM(const State& state, const LoadTile& loadTile, TextureCache& textureCache,
                         uint64_t creationSubmission, uint16_t byteOffset, uint16_t byteCount, uint16_t width,
                         uint16_t height, uint32_t tlut);
    // For tiles that already carry a hash: a new hash is queued without bytes, not decoded, TLUT
    // 0 and an all-zero tile. `state` is not read.
    void uploadHashOnly(const State& state, TextureCache& textureCache, uint64_t creationSubmission, uint16_t width,
                        uint16_t height, uint64_t hash);
    // Forgets the hashes; unknown ones are ignored.
    void removeHashes(std::span<const uint64_t> hashes);

    std::set<uint64_t> uploadedHashes;
    // Hashes the dumper has written; the State empties it when the user starts dumping.
    std::set<uint64_t> dumpedHashes;

private:
    void dumpTexture(uint64_t hash, const State& state, const LoadTile& loadTile, uint16_t width, uint16_t height,
                     uint32_t tlut);
};

}  // namespace Ulvo
