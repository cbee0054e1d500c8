// Fuzz target for texture hashing: the first 15 bytes of the input are a load tile's fmt, siz,
// line, tmem and palette, the width, height and TLUT (little-endian); the rest fills TMEM (zeros
// beyond the input). Every hash version runs over a heap copy of exactly the 4096 TMEM bytes,
// so that AddressSanitizer sees any read outside them. Built with libFuzzer it runs as a
// fuzzer; the texture tests replay generated tiles through it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_entry.h"
#include "ulvo/tmem_hash.h"

namespace {

constexpr std::size_t parameterBytes = 15;

uint16_t read16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

uint32_t read32(const uint8_t* bytes) { return read16(bytes) | (static_cast<uint32_t>(read16(bytes + 2)) << 16); }

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_tmem_hash) {
    if (size < parameterBytes) {
        return 0;
    }
    Ulvo::LoadTile tile;
    tile.fmt = data[0];
    tile.siz = data[1];
    tile.line = read16(data + 2);
    tile.tmem = read16(data + 4);
    tile.palette = data[6];
    const uint16_t width = read16(data + 7);
    const uint16_t height = read16(data + 9);
    const uint32_t tlut = read32(data + 11);
    std::vector<uint8_t> tmem(Ulvo::tmemBytes, 0);
    std::copy_n(data + parameterBytes, std::min(size - parameterBytes, tmem.size()), tmem.begin());
    const std::span<const uint8_t, Ulvo::tmemBytes> view(tmem.data(), tmem.size());
    for (uint32_t version = 0; version <= Ulvo::currentTextureHashVersion; version++) {
        Ulvo::hashTMEM(view, tile, width, height, tlut, version);
    }
    return 0;
}
