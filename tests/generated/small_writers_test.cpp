// The small writers of the model-drawing code: triangle lists in a caller's buffer and the
// sixteen two-triangle lists, the colour commands, the colour interpolation with its unsigned
// conversion, the owner hand-over of the state pair, and the write-pointer getters.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"

namespace small_writers_test {

namespace {

using test_support::Command;
using Commands = std::vector<Command>;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t pointer_word = 0x80200000;
constexpr uint32_t buffer = 0x80210000;
constexpr uint32_t vertices = 0x80220000;
constexpr uint32_t colour_from = 0x80230000;
constexpr uint32_t colour_to = 0x80230004;
constexpr uint32_t colour_result = 0x80230008;
constexpr uint32_t thresholds = 0x80097AFC;

uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// The ten G_TRI1 words of a 30-vertex block.
const uint32_t block_triangles[10] = {0x05040200, 0x050A0806, 0x05100E0C, 0x05161412, 0x051C1A18,
                                      0x0522201E, 0x05282624, 0x052E2C2A, 0x05343230, 0x053A3836};

// The triangle list of n triangles from `first_vertex`, as the routine is expected to write it.
Commands triangle_list(uint32_t n, uint32_t first_vertex) {
    Commands commands;
    uint32_t vertex = first_vertex;
    for (; n >= 10; n -= 10, vertex += 480) {
        commands.push_back({0x0101E03C, vertex});
        for (uint32_t word : block_triangles)
            commands.push_back({word, 0});
    }
    for (; n > 0; --n, vertex += 48) {
        commands.push_back({0x01003006, vertex});
        commands.push_back({0x05040200, 0});
    }
    commands.push_back({0xDF000000, 0});
    return commands;
}

using SmallWriters = test_support::ConsoleTest;

TEST_F(SmallWriters, TriangleListsLoadTenTrianglesAtATimeThenOneByOne) {
    for (uint32_t n : {25u, 9u, 10u, 0u}) {
        store_u32(rdram, pointer_word, buffer);
        call(func_80026130, {pointer_word, n, vertices});
        Commands written = test_support::commands_between(rdram, buffer, load_u32(rdram, pointer_word));
        EXPECT_EQ(written, triangle_list(n, vertices)) << n << " triangles";
    }
    // 25: two blocks, then five single triangles from the 61st vertex on.
    Commands list = triangle_list(25, vertices);
    ASSERT_EQ(list.size(), 2 * 11 + 5 * 2 + 1u);
    EXPECT_EQ(list[22], (Command{0x01003006, vertices + 60 * 16}));
}

TEST_F(SmallWriters, SixteenTwoTriangleListsAndTheTableOfTheirStarts) {
    recomp::fill_console(rdram, 0x80101518, 0x5A, 16 * 40 + 8);
    call(func_800260B4);
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t start = 0x80101518 + 40 * i;
        EXPECT_EQ(load_u32(rdram, 0x80141C58 + 4 * i), start) << i;
        EXPECT_EQ(test_support::read_commands(rdram, start, 5), triangle_list(2, 0x8016E6D0 + 96 * i)) << i;
    }
    EXPECT_EQ(load_u32(rdram, 0x80101518 + 16 * 40), 0x5A5A5A5Au) << "nothing past the last list";
}

TEST_F(SmallWriters, ColourCommandsTakeTheFourBytesInOrder) {
    constexpr uint32_t colour = 0x80240001;  // bytes need no alignment
    const uint8_t rgba[4] = {0x12, 0x34, 0x56, 0x78};
    for (uint32_t i = 0; i < 4; ++i) {
        store_u8(rdram, colour + i, rgba[i]);
    }
    store_u32(rdram, display_list_head, buffer);
    call(func_80026380, {colour});
    call(func_800263F8, {colour});
    EXPECT_EQ(test_support::commands_up_to_head(rdram, buffer),
              (Commands{{0xFA000000, 0x12345678}, {0xFB000000, 0x12345678}}));
    EXPECT_EQ(call(func_80026350, {}), buffer + 16);
    EXPECT_EQ(call(func_80026368, {}), buffer + 16);
}

TEST_F(SmallWriters, InterpolatedColoursConvertAsUnsignedWordsKeepingTheLowByte) {
    constexpr float two_to_the_31 = 2147483648.0f;
    constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t i = 0; i < 4; ++i) {
        store_f32(rdram, thresholds + 4 * i, two_to_the_31);
    }
    auto interpolate = [&](uint32_t from, uint32_t to, float t) {
        store_u32(rdram, colour_from, from);
        store_u32(rdram, colour_to, to);
        store_u32(rdram, colour_result, 0x5A5A5A5A);
        call(func_80026470, {colour_result, colour_from, colour_to, bits(t)});
        return load_u32(rdram, colour_result);
    };
    struct Case {
        uint32_t from, to;
        float t;
        uint32_t result;
    };
    const Case cases[] = {
        {0x10203040, 0xF0E0D0C0, 0.0f, 0x10203040},
        {0x10203040, 0xF0E0D0C0, 1.0f, 0xF0E0D0C0},
        {0x00000000, 0xFFFFFFFF, 0.5f, 0x7F7F7F7F},
        {0xFF000000, 0x00000000, 0.25f, 0xBF000000},         // 255 - 63.75 truncated
        {0x00000000, 0xFF000000, 2.0f, 0xFE000000},          // 510: the low byte
        {0x10000000, 0x20000000, -2.0f, 0xF0000000},         // -16 as a word
        {0x00000000, 0xFF000000, not_a_number, 0xFFFFFFFF},  // invalid conversions give 0x7FFFFFFF
        {0x01000000, 0x02000000, 1e10f, 0xFF000000},         // past the threshold: 0x7FFFFFFF | bit 31
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interpolate(c.from, c.to, c.t), c.result) << std::hex << c.from << " " << c.to << " " << c.t;
    }
    // Each byte has its own threshold: 127.5 at or above 100 converts as 27 | bit 31.
    store_f32(rdram, thresholds + 4, 100.0f);
    EXPECT_EQ(interpolate(0, 0xFFFFFFFF, 0.5f), 0x7F1B7F7Fu);
}

TEST_F(SmallWriters, TheOwnerPairIsHandedOverOnlyWhenTheOwnerChanges) {
    constexpr uint32_t pair = 0x8014E670;
    constexpr uint32_t owner = 0x801014B0;
    constexpr uint32_t last_owner = 0x800A57C4;
    constexpr uint32_t record_a = 0x80250000;
    constexpr uint32_t record_b = 0x80250100;
    auto words = [&](uint32_t address) {
        return std::vector<uint32_t>{load_u32(rdram, address), load_u32(rdram, address + 4)};
    };
    auto set_words = [&](uint32_t address, uint32_t first, uint32_t second) {
        store_u32(rdram, address, first);
        store_u32(rdram, address + 4, second);
    };
    using Words = std::vector<uint32_t>;
    set_words(pair, 0x11, 0x22);
    set_words(record_a, 0xA1, 0xA2);
    set_words(record_b, 0xB1, 0xB2);

    call(func_800262E8);  // no owner, none before
    EXPECT_EQ(words(pair), (Words{0x11, 0x22}));

    store_u32(rdram, owner, record_a);  // a first owner only loads the pair
    call(func_800262E8);
    EXPECT_EQ(words(pair), (Words{0xA1, 0xA2}));
    EXPECT_EQ(load_u32(rdram, last_owner), record_a);

    set_words(pair, 0x33, 0x44);  // the pair changed while A owns it
    call(func_800262E8);          // the same owner: nothing
    EXPECT_EQ(words(pair), (Words{0x33, 0x44}));
    EXPECT_EQ(words(record_a), (Words{0xA1, 0xA2}));

    store_u32(rdram, owner, record_b);  // A gets the pair back, B gives its words
    call(func_800262E8);
    EXPECT_EQ(words(record_a), (Words{0x33, 0x44}));
    EXPECT_EQ(words(pair), (Words{0xB1, 0xB2}));
    EXPECT_EQ(load_u32(rdram, last_owner), record_b);

    store_u32(rdram, owner, 0);  // no owner: B gets the pair, the pair stays
    call(func_800262E8);
    EXPECT_EQ(words(record_b), (Words{0xB1, 0xB2}));
    EXPECT_EQ(words(pair), (Words{0xB1, 0xB2}));
    EXPECT_EQ(load_u32(rdram, last_owner), 0u);
}

}  // namespace

}  // namespace small_writers_test
