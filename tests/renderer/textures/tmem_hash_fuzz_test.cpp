// Damaged load tiles through the texture-hash fuzz target: every version, every field at its
// extremes (height 0, width 1024, line 0 to 511, tmem 511, every palette and size) over a heap
// copy of exactly the 4096 TMEM bytes. Under AddressSanitizer any read outside TMEM ends the
// run. The target cuts its fields to what a tile command carries, so that no input walks tens
// of thousands of rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fuzz/tmem_hash_fuzz.h"

int fuzz_tmem_hash(const uint8_t* data, std::size_t size);  // the fuzz target

namespace tmem_hash_fuzz_test {

namespace {

struct TileFields {
    uint8_t fmt;
    uint8_t siz;
    uint16_t line;
    uint16_t tmem;
    uint8_t palette;
    uint16_t width;
    uint16_t height;
    uint32_t tlut;
};

void append16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// The target's input: the fields, then TMEM bytes drawn from `random`.
std::vector<uint8_t> fuzzInput(const TileFields& f, std::mt19937& random) {
    std::vector<uint8_t> bytes{f.fmt, f.siz};
    append16(bytes, f.line);
    append16(bytes, f.tmem);
    bytes.push_back(f.palette);
    append16(bytes, f.width);
    append16(bytes, f.height);
    append16(bytes, static_cast<uint16_t>(f.tlut));
    append16(bytes, static_cast<uint16_t>(f.tlut >> 16));
    for (uint32_t i = 0; i < 4096; i++) {
        bytes.push_back(static_cast<uint8_t>(random()));
    }
    return bytes;
}

TEST(TMEMHashFuzz, ExtremeTilesInEveryVersionStayInsideTMEM) {
    std::mt19937 random(0x7E3A);
    const std::vector<uint16_t> widths{0, 1, 7, 33, 1024, 4096, 0xFFFF};
    const std::vector<uint16_t> heights{0, 1, 2, 3, 17, 64};
    const std::vector<uint32_t> tluts{0, 0x8000, 0xC000, 1};
    uint32_t runs = 0;
    for (uint16_t width : widths) {
        for (uint16_t height : heights) {
            for (uint16_t line : {0, 1, 2, 255, 511}) {
                TileFields fields{static_cast<uint8_t>(random() % 8),
                                  static_cast<uint8_t>(random() % 4),
                                  line,
                                  511,
                                  static_cast<uint8_t>(random() % 16),
                                  width,
                                  height,
                                  tluts[random() % tluts.size()]};
                std::vector<uint8_t> input = fuzzInput(fields, random);
                fuzz_tmem_hash(input.data(), input.size());
                runs++;
            }
        }
    }
    // Random tiles, with fields beyond a tile command's bits now and then.
    for (uint32_t i = 0; i < 1500; i++) {
        const bool wide = i % 10 == 0;
        TileFields fields{static_cast<uint8_t>(random() % (wide ? 256 : 8)),
                          static_cast<uint8_t>(random() % (wide ? 256 : 4)),
                          static_cast<uint16_t>(random() % (wide ? 65536 : 512)),
                          static_cast<uint16_t>(random() % (wide ? 65536 : 512)),
                          static_cast<uint8_t>(random() % (wide ? 256 : 16)),
                          static_cast<uint16_t>(random() % 65536),
                          static_cast<uint16_t>(random() % 70),
                          tluts[random() % tluts.size()]};
        std::vector<uint8_t> input = fuzzInput(fields, random);
        fuzz_tmem_hash(input.data(), input.size());
        runs++;
    }
    // The tallest tile: 1024 rows, each row's start wrapping around TMEM in turn.
    TileFields tallest{0, 2, 511, 511, 0, 100, 1024, 0};
    std::vector<uint8_t> input = fuzzInput(tallest, random);
    fuzz_tmem_hash(input.data(), input.size());
    // Inputs shorter than the fields are refused before anything is read.
    EXPECT_EQ(fuzz_tmem_hash(input.data(), 3), 0);
    EXPECT_EQ(runs, 210u + 1500u);
}

TEST(TMEMHashFuzz, TheTargetCutsEachFieldToTheBitsATileCommandCarries) {
    struct Case {
        TileFields input;
        TileFields read;
    };
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF}, {7, 3, 511, 511, 15, 960, 960, 0xFFFFFFFF}},
        {{7, 3, 511, 511, 15, 1024, 1024, 0x8000}, {7, 3, 511, 511, 15, 1024, 1024, 0x8000}},
        {{8, 4, 512, 512, 16, 1025, 1026, 1}, {0, 0, 0, 0, 0, 0, 1, 1}},
    };
    std::mt19937 random(1);
    for (const Case& c : cases) {
        const std::vector<uint8_t> input = fuzzInput(c.input, random);
        const FuzzTile tile = fuzzTileOf(input.data());
        EXPECT_EQ(tile.tile.fmt, c.read.fmt);
        EXPECT_EQ(tile.tile.siz, c.read.siz);
        EXPECT_EQ(tile.tile.line, c.read.line);
        EXPECT_EQ(tile.tile.tmem, c.read.tmem);
        EXPECT_EQ(tile.tile.palette, c.read.palette);
        EXPECT_EQ(tile.width, c.read.width);
        EXPECT_EQ(tile.height, c.read.height);
        EXPECT_EQ(tile.tlut, c.read.tlut);
    }
}

}  // namespace

}  // namespace tmem_hash_fuzz_test
