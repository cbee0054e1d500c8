// Scene lights in the display list: the setters of the scene's lights, the writer that fills a
// model's light block (scene directions and the dynamic lights near the model) and loads it, and
// the writer of the lights' colours.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"

namespace scene_lights_test {

namespace {

using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using test_support::Command;
using Commands = std::vector<Command>;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t default_light_block = 0x801640C0;
// Four bytes an entry: red, green, blue, then an alpha that holds a dynamic light's intensity.
// Entry 0 is the ambient colour and entries 1 to 8 are lights, which fills 36 bytes and ends
// exactly at scene_light_count, so a write to entry 9 would change the count.
constexpr uint32_t colour_table = 0x80164140;
constexpr uint32_t scene_light_count = 0x80164164;
constexpr uint32_t dynamic_light_count = 0x80164166;
constexpr uint32_t light_block_pool = 0x80164160;
constexpr uint32_t light_block_index = 0x80164138;
constexpr uint32_t dynamic_light_table = 0x801640B0;
// The slot after the newest light: with the cursor at 3, slot 2 is taken first, then slot 1.
constexpr uint32_t dynamic_light_cursor = 0x801640B4;
constexpr uint32_t dynamic_light_live_count = 0x801640B8;

// Cartridge data the routines read, and the values planted for them.
constexpr uint32_t direction_scale = 0x80098EE0;
constexpr uint32_t direction_bounds[3] = {0x80098EE4, 0x80098EE8, 0x80098EEC};
constexpr uint32_t intensity_bound = 0x80098EF0;
constexpr uint32_t intensity_factor = 0x80098EF4;
constexpr uint32_t unit_length = 0x80099078;  // the normalisation's length
constexpr uint32_t zero_length_factor = 0x8009907C;

constexpr uint32_t list = 0x80300000;
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t block_index = 3;
// A block is 120 bytes: 8 for the ambient light, then seven directional lights of 16. Light n
// starts at 8 + 16 * (n - 1) and has its direction 8 bytes in, at 16 * n; light 7's is at 112,
// while light 8's would be at 128, past the end.
constexpr uint32_t block = pool + 120 * block_index;
constexpr uint32_t lights = 0x80210000;
constexpr uint32_t position = 0x80220000;  // the model at (10, 20, 30)
constexpr uint32_t vector = 0x80220100;

// Fixture for the light routines, which share their state through fixed console addresses. Tests
// plant lights and counts there, call a routine and read back the block, the colour table and the
// commands. SetUp plants no scene light count, so a test sets that before fill_block or
// write_colours.
class SceneLights : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_f32(rdram, direction_scale, 100.0f);
        for (uint32_t bound : direction_bounds) {
            store_f32(rdram, bound, 2147483648.0f);
        }
        store_f32(rdram, intensity_bound, 2147483648.0f);
        store_f32(rdram, intensity_factor, 255.0f);
        store_f32(rdram, unit_length, 1.0f);
        store_f32(rdram, zero_length_factor, 1.0f);
        store_u32(rdram, display_list_head, list);
        store_u32(rdram, light_block_pool, pool);
        store_u16(rdram, light_block_index, block_index);
        store_u32(rdram, dynamic_light_table, lights);
        store_u16(rdram, dynamic_light_cursor, 0);
        store_u16(rdram, dynamic_light_live_count, 0);
        store_f32(rdram, position, 10.0f);
        store_f32(rdram, position + 4, 20.0f);
        store_f32(rdram, position + 8, 30.0f);
        // Scene directions 1..7 in the default block: bytes n, n + 0x10, n + 0x20 and a pad of 0xEE.
        for (uint32_t n = 1; n <= 7; ++n) {
            store_u32(rdram, default_light_block + 16 * n, n << 24 | (n + 0x10) << 16 | (n + 0x20) << 8 | 0xEE);
        }
    }

    void set_scene_lights(int16_t count) {
        // The count is a signed halfword: -1 is stored as 0xFFFF, and the writers must emit
        // nothing for it rather than take it for 65535 lights.
        store_u16(rdram, scene_light_count, static_cast<uint16_t>(count));
    }

    // A model-lighting light at `offset` from the model, with the squared radius given.
    void place_light(uint32_t slot, float dx, float squared_radius, std::array<uint8_t, 3> colour, uint8_t kind = 0,
                     uint16_t generation = 7) {
        // Slots are 24 bytes apart. The light differs from the model in x alone, so its squared
        // distance is dx * dx: 36 for dx = 6, to be compared with squared_radius.
        uint32_t light = lights + 24 * slot;
        store_f32(rdram, light + 0x00, 10.0f + dx);
        store_f32(rdram, light + 0x04, 20.0f);
        store_f32(rdram, light + 0x08, 30.0f);
        store_f32(rdram, light + 0x0C, squared_radius);
        store_u16(rdram, light + 0x10, generation);
        store_u8(rdram, light + 0x12, colour[0]);
        store_u8(rdram, light + 0x13, colour[1]);
        store_u8(rdram, light + 0x14, colour[2]);
        store_u8(rdram, light + 0x16, kind);
    }

    void fill_block(uint32_t model_position) {
        call(func_8003EEF4, {0x12345678, model_position});
    }
    void write_colours(uint32_t ambient_tint, uint32_t light_tint) {
        call(func_8003F824, {ambient_tint, light_tint});
    }
    Commands written() const {
        return test_support::commands_up_to_head(rdram, list);
    }
    uint32_t direction_word(uint32_t light) const {
        return load_u32(rdram, block + 16 * light);
    }
    uint32_t colour_entry(uint32_t entry) const {
        return load_u32(rdram, colour_table + 4 * entry);
    }

    // The loads of n directional lights of the block and of its ambient light.
    static Commands light_loads(uint32_t n) {
        // The light count goes out as a byte size, 24 a light, so one light gives 0x18 and seven
        // give 0xA8.
        Commands loads = {{0xDB020000, 24 * n}};
        for (uint32_t i = 1; i <= n; ++i) {
            // The destination is counted in units of 8 bytes, 3 units a light, starting at 6 for
            // light 1: i = 1 gives 0xDC08060A. The source is the light's 16 bytes in the block.
            loads.push_back({0xDC08000A | (3 * i + 3) << 8, block + 8 + 16 * (i - 1)});
        }
        // The ambient light sits first in the block but is loaded into the slot after the last
        // directional light: for n = 1 the offset field is 9, giving 0xDC08090A.
        loads.push_back({0xDC08000A | (3 * (n + 1) + 3) << 8, block});
        return loads;
    }
};

TEST_F(SceneLights, SettersStoreTheCountTheColourBytesAndTheNegatedScaledDirection) {
    call(func_8003ED50, {0x0001FFFF});
    EXPECT_EQ(load_u16(rdram, scene_light_count), 0xFFFF);

    call(func_8003EEBC, {0x00010002, 0x1DC, 0x180, 0x7F, 0x2FF});  // entry 2; only the low bytes
    EXPECT_EQ(colour_entry(2), 0xDC807FFFu);

    // The light travels along (3, 0, -4): normalised, scaled to length 100 and stored back; the
    // block holds the direction toward the light: (-60, 0, 80) as bytes.
    store_f32(rdram, vector, 3.0f);
    store_f32(rdram, vector + 4, 0.0f);
    store_f32(rdram, vector + 8, -4.0f);
    // A block address of 0 selects the default block. The vector is overwritten with its scaled
    // form, (60, 0, -80), so a caller can't reuse the original afterwards.
    call(func_8003ED5C, {0, 2, vector});
    // -60 is 0xC4 and 80 is 0x50. The pad, planted as 0xEE, comes out 0, so this setter writes the
    // fourth byte too, unlike the copy in the light writer.
    EXPECT_EQ(load_u32(rdram, default_light_block + 32), 0xC4005000u);
    EXPECT_FLOAT_EQ(load_f32(rdram, vector), 60.0f);
    EXPECT_FLOAT_EQ(load_f32(rdram, vector + 8), -80.0f);

    store_f32(rdram, vector, 0.0f);
    store_f32(rdram, vector + 4, -1.0f);
    store_f32(rdram, vector + 8, 0.0f);
    call(func_8003ED5C, {block, 5, vector});
    EXPECT_EQ(direction_word(5), 0x00640000u) << "a given block, straight up toward the light";
}

TEST_F(SceneLights, LightWriterLoadsTheSceneLightsAndTheAmbientAfterThem) {
    struct Case {
        int16_t scene;
        Commands expected;
    };
    // Below 1 and above 7 the writer emits nothing, not even the ambient load. The case of one
    // light is spelled out in literals, so the writer isn't checked against light_loads alone.
    const Case cases[] = {
        {-1, {}}, {0, {}}, {1, {{0xDB020000, 0x18}, {0xDC08060A, block + 8}, {0xDC08090A, block}}}, {7, light_loads(7)},
        {8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        set_scene_lights(c.scene);
        store_u32(rdram, display_list_head, list);
        fill_block(position);
        EXPECT_EQ(written(), c.expected);
    }
    EXPECT_EQ(light_loads(7).back(), (Command{0xDC081B0A, block}));
    EXPECT_EQ(light_loads(7).front(), (Command{0xDB020000, 0xA8}));
}

TEST_F(SceneLights, LightWriterCopiesTheSceneDirectionsButNotThePads) {
    recomp::fill_console(rdram, block, 0x55, 120);
    set_scene_lights(3);
    fill_block(position);
    for (uint32_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(direction_word(n), n << 24 | (n + 0x10) << 16 | (n + 0x20) << 8 | 0x55) << n;
    }
    EXPECT_EQ(direction_word(4), 0x55555555u) << "light 4 is no scene light";
}

TEST_F(SceneLights, DynamicLightsJoinNewestFirstWithinTheFreeSlots) {
    // Five scene lights leave two slots; four lights in reach, the cursor at 3: slots 2 and 1 are
    // the newest two.
    set_scene_lights(5);
    store_u16(rdram, dynamic_light_live_count, 16);
    store_u16(rdram, dynamic_light_cursor, 3);
    place_light(2, 6.0f, 100.0f, {0x11, 0x12, 0x13});
    place_light(1, -6.0f, 100.0f, {0x21, 0x22, 0x23});
    place_light(0, 1.0f, 100.0f, {0x31, 0x32, 0x33});
    place_light(15, 1.0f, 100.0f, {0x41, 0x42, 0x43});
    fill_block(position);

    EXPECT_EQ(load_u16(rdram, dynamic_light_count), 2);
    EXPECT_EQ(written(), light_loads(7));
    // d = model - light: the light at +6 x lies along +x, so the block points at it (100, 0, 0).
    EXPECT_EQ(direction_word(6), 0x64000000u);
    EXPECT_EQ(direction_word(7), 0x9C000000u);
    // Intensity (100 - 36) x 255 / 100 = 163.2 -> 163.
    EXPECT_EQ(colour_entry(6), 0x111213A3u);
    EXPECT_EQ(colour_entry(7), 0x212223A3u);
}

// More scene lights than a block holds leave no room: a light in reach is not added, so nothing
// is written past the block's 7 directional lights nor past the colour table's entries.
TEST_F(SceneLights, MoreThanSevenSceneLightsTakeNoDynamicLight) {
    set_scene_lights(8);
    store_u16(rdram, dynamic_light_live_count, 1);
    store_u16(rdram, dynamic_light_cursor, 1);
    place_light(0, 3.0f, 100.0f, {1, 2, 3});
    // These 48 bytes after the block cover the place of a light 8, whose direction would be at
    // offset 128. The free room is 7 - 8 = -1 here, which must count as none and not as a large
    // unsigned number.
    recomp::fill_console(rdram, block + 120, 0x55, 48);
    fill_block(position);
    EXPECT_EQ(load_u16(rdram, dynamic_light_count), 0);
    EXPECT_EQ(direction_word(8), 0x55555555u);
    EXPECT_EQ(load_u16(rdram, scene_light_count), 8u) << "colour entry 9 would lie over the count";
    EXPECT_EQ(written(), Commands{});
}

TEST_F(SceneLights, TheLiveCountLimitsTheDynamicLightsWhenSmaller) {
    set_scene_lights(1);
    // Both lights are in reach and six slots are free, but one live light means that one is added:
    // slot 1, just before the cursor.
    store_u16(rdram, dynamic_light_live_count, 1);
    store_u16(rdram, dynamic_light_cursor, 2);
    place_light(1, 3.0f, 100.0f, {1, 2, 3});
    place_light(0, 3.0f, 100.0f, {4, 5, 6});
    fill_block(position);
    EXPECT_EQ(load_u16(rdram, dynamic_light_count), 1);
    EXPECT_EQ(written(), light_loads(2));
    EXPECT_EQ(colour_entry(2) >> 8, 0x010203u) << "the newest light";
}

TEST_F(SceneLights, LightsOutOfReachFreeOrOfAnotherKindAreSkipped) {
    set_scene_lights(1);
    store_u16(rdram, dynamic_light_live_count, 16);
    store_u16(rdram, dynamic_light_cursor, 4);
    place_light(3, 6.0f, 36.0f, {1, 1, 1});         // squared radius equal to dist²
    place_light(2, 1.0f, 100.0f, {2, 2, 2}, 1);     // a glare light
    place_light(1, 1.0f, 100.0f, {3, 3, 3}, 2);     // a kind that takes part in neither pass
    place_light(0, 1.0f, 100.0f, {4, 4, 4}, 0, 0);  // a free slot
    fill_block(position);
    EXPECT_EQ(load_u16(rdram, dynamic_light_count), 0);
    EXPECT_EQ(written(), light_loads(1));
}

TEST_F(SceneLights, ALightAtTheModelGivesAZeroDirectionAndFullIntensity) {
    set_scene_lights(1);
    store_u16(rdram, dynamic_light_live_count, 1);
    store_u16(rdram, dynamic_light_cursor, 1);
    // Planted so that the zero direction has to be written; a writer that skipped it would leave
    // the 0xAA bytes.
    store_u32(rdram, block + 32, 0xAAAAAAAA);
    place_light(0, 0.0f, 100.0f, {9, 8, 7});
    fill_block(position);
    EXPECT_EQ(direction_word(2), 0u);
    EXPECT_EQ(colour_entry(2), 0x090807FFu);
}

TEST_F(SceneLights, WithoutAPositionNothingIsCopiedOrAdded) {
    set_scene_lights(2);
    store_u16(rdram, dynamic_light_live_count, 1);
    store_u16(rdram, dynamic_light_cursor, 1);
    store_u16(rdram, dynamic_light_count, 5);  // from an earlier model
    place_light(0, 1.0f, 100.0f, {9, 8, 7});
    recomp::fill_console(rdram, block, 0x55, 120);
    // Address 0 stands for no position. The count of added lights is still reset, so an earlier
    // model's 5 doesn't carry over to the colours, and the loads for two scene lights go out with
    // the block's contents untouched.
    fill_block(0);
    EXPECT_EQ(load_u16(rdram, dynamic_light_count), 0);
    EXPECT_EQ(direction_word(1), 0x55555555u);
    EXPECT_EQ(written(), light_loads(2));
}

TEST_F(SceneLights, ColourWriterTintsSceneLightsAndAmbientAndScalesDynamicLights) {
    for (uint32_t entry = 0; entry < 9; ++entry) {
        // Entry e is the grey 0xDC - e with alpha 0x80, entry 2 for instance 0xDADADA80, so a
        // colour taken from a wrong entry is recognised.
        store_u32(rdram, colour_table + 4 * entry, (0xDC - entry) * 0x01010100u | 0x80);
    }
    // A slot's colour is stored twice, 4 bytes apart, and slots are 24 bytes apart: slot 2 uses
    // offsets 0x18 and 0x1C.
    auto colour_commands = [](uint32_t slot, uint32_t colour) {
        uint32_t offset = 24 * (slot - 1);
        return Commands{{0xDB0A0000 | offset, colour}, {0xDB0A0000 | (offset + 4), colour}};
    };
    auto tinted = [](uint32_t entry) {
        return ((0xFF * (0xDC - entry)) >> 8) * 0x01010100u;
    };
    struct Case {
        int16_t scene;
        uint16_t dynamic;
        std::vector<std::pair<uint32_t, uint32_t>> slots;  // slot and colour, in writing order
    };
    // The ambient colour goes out first, into the slot after the scene and dynamic lights: slot 1
    // with no lights, slot 3 with one of each. With eight scene lights it is left out, and a
    // negative count writes nothing even with dynamic lights present.
    const Case cases[] = {
        {-1, 0, {}},
        {-1, 3, {}},
        {0, 0, {{1, tinted(0)}}},
        {7,
         0,
         {{8, tinted(0)},
          {1, tinted(1)},
          {2, tinted(2)},
          {3, tinted(3)},
          {4, tinted(4)},
          {5, tinted(5)},
          {6, tinted(6)},
          {7, tinted(7)}}},
        {8,
         0,
         {{1, tinted(1)},
          {2, tinted(2)},
          {3, tinted(3)},
          {4, tinted(4)},
          {5, tinted(5)},
          {6, tinted(6)},
          {7, tinted(7)},
          {8, tinted(8)}}},
        // The dynamic light of slot 2: each channel times its alpha 0x80, over 256.
        {1, 1, {{3, tinted(0)}, {1, tinted(1)}, {2, ((0xDC - 2) / 2) * 0x01010100u}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scene << " scene lights, " << c.dynamic << " dynamic");
        set_scene_lights(c.scene);
        store_u16(rdram, dynamic_light_count, c.dynamic);
        store_u32(rdram, display_list_head, list);
        // Both tints are full, yet they still cost a step of brightness through the division by
        // 256. The dynamic light isn't tinted: 218 * 128 / 256 = 109, whereas a tint first would
        // give 217 and then 108.
        write_colours(0xFFFFFF00, 0xFFFFFFFF);
        Commands expected;
        for (auto [slot, colour] : c.slots) {
            Commands pair = colour_commands(slot, colour);
            expected.insert(expected.end(), pair.begin(), pair.end());
        }
        EXPECT_EQ(written(), expected);
    }
    EXPECT_EQ(tinted(0), 0xDBDBDB00u) << "a full tint turns 220 into 219";
}

TEST_F(SceneLights, ColourWriterTintsEachChannelByItsOwn) {
    set_scene_lights(1);
    store_u16(rdram, dynamic_light_count, 0);
    store_u32(rdram, colour_table, 0xB4B4B4FF);
    store_u32(rdram, colour_table + 4, 0xDCDCDCFF);
    // The ambient 180 gives 180 * 128 / 256 = 90 (0x5A), 180 * 64 / 256 = 45 (0x2D) and 0. Light
    // 1's 220 gives 0, 219 (0xDB) and 110 (0x6E). The low bytes 0x12 and 0x34 must not reach the
    // commands.
    write_colours(0x80400012, 0x00FF8034);
    EXPECT_EQ(
        written(),
        (Commands{
            {0xDB0A0018, 0x5A2D0000}, {0xDB0A001C, 0x5A2D0000}, {0xDB0A0000, 0x00DB6E00}, {0xDB0A0004, 0x00DB6E00}}));
}

}  // namespace

}  // namespace scene_lights_test
