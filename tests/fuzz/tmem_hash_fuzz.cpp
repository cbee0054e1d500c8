// Fuzz target for texture hashing: the first 15 bytes of the input are a load tile's fmt, siz,
// line, tmem and palette, the width, height and TLUT (little-endian, cut to what a tile can
// hold); the rest fills TMEM (zeros beyond the input). Every hash version runs over a heap copy of exactly the 4096
// TMEM bytes, so that AddressSanitizer sees any read outside them. Built with libFuzzer it runs as a fuzzer; the
// texture tests replay generated tiles through it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_entry.h"
#include "tmem_hash_fuzz.h"
#include "ulvo/tmem_hash.h"

namespace {

constexpr std::size_t parameterBytes = 15;
// A tile size's coordinates are 10.2 fixed point in 12 bits: at most 1024 texels a side.
constexpr uint16_t largestTileSide = 1024;

uint16_t read16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t read32(const uint8_t* bytes) {
    return read16(bytes) | (static_cast<uint32_t>(read16(bytes + 2)) << 16);
}

}  // namespace

// The tile the first parameterBytes of an input describe, each field cut to the bits a tile
// command carries (fmt 3, siz 2, line and tmem 9, palette 4) and the sides to a tile's largest,
// so that the fuzzer spends its time on tiles the texture cache can meet.
FuzzTile fuzzTileOf(const uint8_t* data) {
    FuzzTile fuzzTile;
    fuzzTile.tile.fmt = data[0] & 0x7;
    fuzzTile.tile.siz = data[1] & 0x3;
    fuzzTile.tile.line = read16(data + 2) & 0x1FF;
    fuzzTile.tile.tmem = read16(data + 4) & 0x1FF;
    fuzzTile.tile.palette = data[6] & 0xF;
    fuzzTile.width = static_cast<uint16_t>(read16(data + 7) % (largestTileSide + 1));
    fuzzTile.height = static_cast<uint16_t>(read16(data + 9) % (largestTileSide + 1));
    fuzzTile.tlut = read32(data + 11);
    return fuzzTile;
}

KORVEL_FUZZ_TARGET(fuzz_tmem_hash) {
    if (size < parameterBytes) {
        return 0;
    }
    const FuzzTile fuzzTile = fuzzTileOf(data);
    std::vector<uint8_t> tmem(Ulvo::tmemBytes, 0);
    std::copy_n(data + parameterBytes, std::min(size - parameterBytes, tmem.size()), tmem.begin());
    const std::span<const uint8_t, Ulvo::tmemBytes> view(tmem.data(), tmem.size());
    for (uint32_t version = 0; version <= Ulvo::currentTextureHashVersion; version++) {
        Ulvo::hashTMEM(view, fuzzTile.tile, fuzzTile.width, fuzzTile.height, fuzzTile.tlut, version);
    }
    return 0;
}
