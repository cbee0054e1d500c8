#pragma once
// The tile the texture-hash fuzz target reads from its input, for the tests that replay it.
#include <cstdint>

#include "ulvo/tmem_hash.h"

struct FuzzTile {
    Ulvo::LoadTile tile;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t tlut = 0;
};

// Reads the first 15 bytes of a fuzz input.
FuzzTile fuzzTileOf(const uint8_t* data);
