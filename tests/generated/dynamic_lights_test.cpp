// The dynamic-light ring: handles and their generations, the ring's reuse of slots with stale
// handles answering 0, the setters and fades, and the lit-draw counter.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace dynamic_lights_test {

namespace {

using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

constexpr uint32_t table_word = 0x801640B0;
constexpr uint32_t ring_index = 0x801640B4;
constexpr uint32_t generation_counter = 0x801640B6;
constexpr uint32_t used_count = 0x801640B8;
constexpr uint32_t lit_draw_counter = 0x80164138;
constexpr uint32_t colour_fade_scale = 0x80098ED0;
constexpr uint32_t level_fade_scale = 0x80098ED8;
constexpr uint32_t table = 0x80200000;
// Offsets used in this file: position floats at 0, 4 and 8, the squared radius at 12, the u16
// generation at 16, colour bytes at 18 to 20, the level at 21 and the type at 22.
constexpr uint32_t entry_size = 24;

// Plants a 16-slot table in console memory and calls the light routines on it. A handle is the
// generation in the high half and the slot in the low half, so 0x00020001 is slot 1 at generation
// 2.
class DynamicLights : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        reset_table();
    }

    void reset_table() {
        // The level reset's state, over entries full of old values.
        recomp::fill_console(rdram, table, 0xEE, 16 * entry_size);
        // Generation 0 marks a slot as free. Left at 0xEEEE the slots would look live, and
        // creation would replace them without raising the used count.
        for (uint32_t slot = 0; slot < 16; ++slot) {
            store_u16(rdram, entry(slot) + 16, 0);
        }
        // The table is reached through this pointer word, so it has to be set before a light
        // routine is called.
        store_u32(rdram, table_word, table);
        store_u16(rdram, ring_index, 0);
        // The count starts at 1 because 0 is kept for free slots.
        store_u16(rdram, generation_counter, 1);
        store_u16(rdram, used_count, 0);
        // Different scales for the two fades, so each is seen reading its own.
        store_f32(rdram, colour_fade_scale, 256.0f);
        store_f32(rdram, level_fade_scale, 128.0f);
    }

    // Slot 1 lies at 0x80200018. The slot is not range checked, so callers keep it below 16.
    static uint32_t entry(uint32_t slot) {
        return table + entry_size * slot;
    }
    uint32_t create(uint32_t type = 0) {
        return call(func_8003E8E4, {type});
    }
    // Copies the whole 24-byte entry so that two moments can be compared, including fields that
    // have no check of their own.
    std::vector<uint8_t> bytes(uint32_t address) const {
        std::vector<uint8_t> all;
        for (uint32_t i = 0; i < entry_size; ++i) {
            all.push_back(load_u8(rdram, address + i));
        }
        return all;
    }
    std::vector<uint32_t> colour(uint32_t address) const {
        return {load_u8(rdram, address + 18), load_u8(rdram, address + 19), load_u8(rdram, address + 20)};
    }
};

TEST_F(DynamicLights, CreateHandsOutTheNextSlotWithTheNextGenerationAndResetsTheLight) {
    EXPECT_EQ(create(0x1FF), 0x00010000u);
    EXPECT_EQ(create(1), 0x00020001u);
    // Ring index and counter both point at what the next create will use: slot 2 and generation 3
    // after two lights.
    EXPECT_EQ(load_u16(rdram, ring_index), 2u);
    EXPECT_EQ(load_u16(rdram, generation_counter), 3u);
    EXPECT_EQ(load_u16(rdram, used_count), 2u);
    uint32_t first = entry(0);
    EXPECT_EQ(load_u16(rdram, first + 16), 1u);
    EXPECT_EQ(load_u8(rdram, first + 22), 0xFFu) << "the type is the argument's low byte";
    EXPECT_EQ(load_u8(rdram, entry(1) + 22), 1u);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(load_f32(rdram, first + 4 * axis), 0.0f);
    }
    EXPECT_EQ(colour(first), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(load_f32(rdram, first + 12), 100.0f) << "radius 10, stored squared";
    EXPECT_EQ(load_u8(rdram, first + 21), 0xEEu) << "the level is not set at creation";
}

TEST_F(DynamicLights, TheGenerationCounterPassesFrom0xFFFFTo1) {
    // Starting two short of the wrap and on the last slot makes both wraps show: generation 0xFFFE
    // goes to slot 15, 0xFFFF to slot 0, and the next light gets generation 1 in slot 1. A
    // generation of 0 would make a live light look free.
    store_u16(rdram, generation_counter, 0xFFFE);
    store_u16(rdram, ring_index, 15);
    EXPECT_EQ(create(), 0xFFFE000Fu);
    EXPECT_EQ(create(), 0xFFFF0000u);
    EXPECT_EQ(load_u16(rdram, generation_counter), 1u);
    EXPECT_EQ(create(), 0x00010001u);
    EXPECT_EQ(call(func_8003ECE0, {0xFFFF0000}), entry(0));
}

TEST_F(DynamicLights, TheSeventeenthCreateTakesSlot0OverAndTheFirstHandleGoesStale) {
    uint32_t first = create();
    for (int i = 1; i < 16; ++i) {
        create();
    }
    EXPECT_EQ(load_u16(rdram, used_count), 16u);
    uint32_t newest = create(1);
    // The seventeenth generation is 0x11, and the ring index has wrapped from 15 back to slot 0.
    EXPECT_EQ(newest, 0x00110000u);
    EXPECT_EQ(load_u16(rdram, used_count), 16u) << "a live slot is replaced without counting";
    EXPECT_EQ(load_u16(rdram, ring_index), 1u);
    // The lookup compares the handle's generation with the slot's: the old handle carries 1, the
    // slot now holds 0x11, so the answer is 0 instead of an entry address.
    EXPECT_EQ(call(func_8003ECE0, {first}), 0u);
    EXPECT_EQ(call(func_8003ECE0, {newest}), entry(0));

    // Taken after the newest light is set up, so a difference later can only come from one of the
    // setters or fades called with the old handle.
    std::vector<uint8_t> before = bytes(entry(0));
    EXPECT_EQ(call_with(func_8003E9CC, first, 1.0f, 2.0f, 3.0f), 0u);
    EXPECT_EQ(call(func_8003EA2C, {first, 9, 9, 9}), 0u);
    EXPECT_EQ(call_with(func_8003EC9C, first, 4.0f), 0u);
    EXPECT_EQ(call_with(func_8003EA88, first, 1u, 2u, 3u, 4u, 5u, 6u, 1.0f, 1.0f), 0u);
    EXPECT_EQ(call_with(func_8003EBC8, first, 0u, 255u, 1.0f, 1.0f), 0u);
    EXPECT_EQ(bytes(entry(0)), before) << "no setter writes through a stale handle";
}

TEST_F(DynamicLights, CreatingInAFreedSlotCountsItAgain) {
    uint32_t first = create();
    store_u16(rdram, entry(0) + 16, 0);  // released by the light pass, which also uncounts it
    store_u16(rdram, used_count, 0);
    // Rewinds the ring so that the next create lands on the freed slot 0 again. It gets generation
    // 2, which is why the first handle, with generation 1, stays stale.
    store_u16(rdram, ring_index, 0);
    create();
    EXPECT_EQ(load_u16(rdram, used_count), 1u);
    EXPECT_EQ(call(func_8003ECE0, {first}), 0u);
}

TEST_F(DynamicLights, SettersWriteTheirFieldsThroughALiveHandle) {
    uint32_t light = create();
    // A second live light in slot 1 gives the last check something to catch a write into the wrong
    // entry.
    create();
    EXPECT_EQ(call_with(func_8003E9CC, light, 1.5f, -2.0f, 300.0f), 1u);
    EXPECT_EQ(call(func_8003EA2C, {light, 0x1FF, 0x80, 0x2A}), 1u);
    EXPECT_EQ(call_with(func_8003EC9C, light, 3.0f), 1u);
    EXPECT_EQ(load_f32(rdram, entry(0)), 1.5f);
    EXPECT_EQ(load_f32(rdram, entry(0) + 4), -2.0f);
    EXPECT_EQ(load_f32(rdram, entry(0) + 8), 300.0f);
    EXPECT_EQ(colour(entry(0)), (std::vector<uint32_t>{0xFF, 0x80, 0x2A}));
    // The setter takes a radius and stores its square, 3 giving 9.
    EXPECT_EQ(load_f32(rdram, entry(0) + 12), 9.0f);
    EXPECT_EQ(load_f32(rdram, entry(1) + 12), 100.0f) << "the other light is untouched";
}

struct FadeCase {
    const char* name;
    float elapsed, duration;
    uint32_t start, end;
    uint32_t colour;  // the channel after the colour fade (scale 256)
    uint32_t level;   // the level after the level fade (scale 128)
};

// Below the duration the result is start + ((end - start) * factor >> 8), with factor = elapsed /
// duration * scale. From 10 to 0 at a quarter, the colour gets -640 >> 8 = -3 and the level -320
// >> 8 = -2, since the shift rounds down. From the duration on, the end value is stored directly:
// with scale 128 the formula would bring the level only halfway.
TEST_F(DynamicLights, FadesMoveByTheScaledFactorAndReachTheEndValueExactlyAtTheDuration) {
    const FadeCase cases[] = {
        // colour factor 64, level factor 32
        {"a quarter up", 1.0f, 4.0f, 0, 255, 0 + (255 * 64 >> 8), 0 + (255 * 32 >> 8)},
        {"a quarter down rounds towards less light", 1.0f, 4.0f, 10, 0, 10 - 3, 10 - 2},
        {"a quarter down from full", 1.0f, 4.0f, 255, 0, 255 - 64, 255 - 32},
        {"at the duration", 4.0f, 4.0f, 17, 201, 201, 201},
        {"past the duration", 9.0f, 4.0f, 201, 17, 17, 17},
        {"zero duration", 0.0f, 0.0f, 255, 0, 0, 0},
        {"only the low byte of start and end", 0.0f, 4.0f, 0x1FF, 0x100, 0xFF, 0xFF},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the ring back to slot 0, because the checks below read entry 0 in each case.
        reset_table();
        uint32_t light = create();
        EXPECT_EQ(
            call_with(func_8003EA88, light, c.start, c.start, c.start, c.end, c.end, c.end, c.elapsed, c.duration), 1u);
        EXPECT_EQ(colour(entry(0)), (std::vector<uint32_t>{c.colour, c.colour, c.colour}));
        EXPECT_EQ(call_with(func_8003EBC8, light, c.start, c.end, c.elapsed, c.duration), 1u);
        EXPECT_EQ(load_u8(rdram, entry(0) + 21), c.level);
    }
}

TEST_F(DynamicLights, TheColourFadeTakesEachChannelOnItsOwn) {
    uint32_t light = create();
    // Half the duration gives factor 128, so rising 0 to 200, constant 100 and falling 200 to 0
    // meet at 100. A channel using another's start or end would miss it.
    EXPECT_EQ(call_with(func_8003EA88, light, 0u, 100u, 200u, 200u, 100u, 0u, 1.0f, 2.0f), 1u);
    EXPECT_EQ(colour(entry(0)), (std::vector<uint32_t>{100, 100, 100}));
}

TEST_F(DynamicLights, TheLitDrawCounterCountsTo149AndStaysThere) {
    store_u16(rdram, lit_draw_counter, 0);
    std::vector<uint32_t> results;
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 152; ++i) {
        results.push_back(call(func_8003E8C4, {}));
        // A call answers the value from before its increment: the first 149 calls give 0 to 148,
        // and later ones give 149 without counting further.
        expected.push_back(i < 149 ? i : 149);
    }
    EXPECT_EQ(results, expected);
    EXPECT_EQ(load_u16(rdram, lit_draw_counter), 149u);
}

}  // namespace

}  // namespace dynamic_lights_test
