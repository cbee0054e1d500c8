// Light objects (kind 18) over the real dynamic-light ring and object pool: their creation, the
// fade-in, hold and fade-out of both variants, the end of their life, the stale-handle end, and
// the flicker colour drawn every frame. The light release is stood in.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "generated/routines.h"
#include "object_scene.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace light_objects_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t light_table_word = 0x801640B0;
constexpr uint32_t ring_index = 0x801640B4;
constexpr uint32_t generation_counter = 0x801640B6;
constexpr uint32_t live_count = 0x801640B8;
constexpr uint32_t random_state = 0x800A8658;
constexpr uint32_t random_scale = 0x80098FE8;
constexpr uint32_t flicker_limit = 0x80099550;
constexpr uint32_t blend_thresholds = 0x80097AFC;
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t light_table = 0x80280000;
constexpr uint32_t position = 0x80290000;
constexpr uint32_t result_word = 0x80290100;
constexpr uint32_t start_clock = 1000;

// Kind-18 fields.
constexpr uint32_t previous_clock = 0x0C, update_clock = 0x10, elapsed = 0x14, times = 0x18, place = 0x24,
                   handle_field = 0x30, colour_a = 0x34, colour_b = 0x38, radius_field = 0x3C, mode = 0x40;

class LightObjects : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        scene.emplace(rdram, &ctx);
        scene->initialise(pool);
        store_u32(rdram, light_table_word, light_table);
        // No ring reset is called here, so the counter is set by hand. Starting at 1 gives the
        // first light handle 0x00010000; 0 is the generation of a free slot.
        store_u16(rdram, generation_counter, 1);
        store_f32(rdram, 0x80098ED0, 256.0f);  // colour fade scale
        store_f32(rdram, 0x80098ED8, 256.0f);  // level fade scale
        store_u32(rdram, random_state, 12345);
        store_f32(rdram, random_scale, 1.0f / 1073741824.0f);
        store_f32(rdram, flicker_limit, 1.0f);
        for (uint32_t i = 0; i < 4; ++i) {
            store_f32(rdram, blend_thresholds + 4 * i, 2147483648.0f);
        }
        store_u32(rdram, level_clock, start_clock);
        store_f32(rdram, position, 1.0f);
        store_f32(rdram, position + 4, 2.0f);
        store_f32(rdram, position + 8, 3.0f);
    }

    // Passes radius 5, which the creators store as it is in the object and squared, 25, in the
    // light. The three times are clock ticks, in the order fade-in, hold, fade-out.
    uint32_t flickering(uint32_t a, uint32_t b, uint32_t in, uint32_t hold, uint32_t out) {
        return call_with(func_80049444, position, a, b, 5.0f, in, hold, out);
    }
    uint32_t steady(uint32_t colour, uint32_t in, uint32_t hold, uint32_t out) {
        return call_with(func_80049554, position, colour, 5.0f, in, hold, out);
    }
    // The handle's low half is the slot, so 0x00020001 gives the record 24 bytes in. The
    // generation is not checked: for an object whose light was taken over, this is the newer
    // light's record.
    uint32_t light_of(uint32_t object) const {
        return light_table + 24 * (load_u32(rdram, object + handle_field) & 0xFFFF);
    }
    // Moves the clock to `now` and runs the update; the result word starts at 0 (keep).
    uint32_t update_at(uint32_t object, uint32_t now) {
        // Ticks count from creation, not from the last update, so a `now` of 5 puts the clock at
        // 1005. The result word is cleared each time, so a 2 (finished) can only come from this
        // update.
        store_u32(rdram, level_clock, start_clock + now);
        store_u32(rdram, result_word, 0);
        call(func_800491C4, {object, result_word});
        return load_u32(rdram, result_word);
    }
    std::vector<uint32_t> colour(uint32_t object) const {
        uint32_t light = light_of(object);
        // Red, green and blue. Byte 21 after them is the level that the steady variant's fade
        // sets, and byte 22 is the kind.
        return {load_u8(rdram, light + 18), load_u8(rdram, light + 19), load_u8(rdram, light + 20)};
    }

    // Whether the light of `handle` is still live (not released, its slot not taken over).
    bool live(uint32_t handle) {
        return call(func_8003ECE0, {handle}) != 0;
    }
    uint32_t live_lights() const {
        return load_u16(rdram, live_count);
    }

    std::optional<ObjectScene> scene;
};

TEST_F(LightObjects, CreatorsFillTheObjectAndSetUpTheirLight) {
    // The creation order matters: the flickering light gets slot 0 with generation 1 and the
    // steady one slot 1 with generation 2. The times all differ, so a swapped pair would show.
    uint32_t flicker = flickering(0x11223344, 0x55667788, 4, 5, 6);
    uint32_t still = steady(0xC0804000, 7, 8, 9);
    ASSERT_NE(flicker, 0u);
    ASSERT_NE(still, 0u);
    struct Expected {
        uint32_t object, handle, times[3], mode, type;
        std::vector<uint32_t> colour;
    };
    // The flickering light starts black with kind 0, the steady one in its full colour with kind
    // 1, the kind that the glare pass draws. The steady colour is the top three bytes of
    // 0xC0804000.
    for (const Expected& e : {Expected{flicker, 0x00010000, {4, 5, 6}, 0, 0, {0, 0, 0}},
                              Expected{still, 0x00020001, {7, 8, 9}, 1, 1, {0xC0, 0x80, 0x40}}}) {
        EXPECT_EQ(load_u32(rdram, e.object + 8), 18u);
        EXPECT_EQ(load_u32(rdram, e.object + handle_field), e.handle);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(load_u32(rdram, e.object + times + 4 * i), e.times[i]);
            EXPECT_EQ(load_f32(rdram, e.object + place + 4 * i), 1.0f + i);
            EXPECT_EQ(load_f32(rdram, light_of(e.object) + 4 * i), 1.0f + i);
        }
        EXPECT_EQ(load_f32(rdram, e.object + radius_field), 5.0f);
        EXPECT_EQ(load_f32(rdram, light_of(e.object) + 12), 25.0f);
        EXPECT_EQ(load_u32(rdram, e.object + previous_clock), start_clock);
        EXPECT_EQ(load_u32(rdram, e.object + update_clock), start_clock);
        EXPECT_EQ(load_u32(rdram, e.object + elapsed), 0u);
        EXPECT_EQ(load_u8(rdram, e.object + mode), e.mode);
        EXPECT_EQ(load_u8(rdram, light_of(e.object) + 22), e.type);
        EXPECT_EQ(colour(e.object), e.colour);
    }
    EXPECT_EQ(load_u32(rdram, flicker + colour_a), 0x11223344u);
    EXPECT_EQ(load_u32(rdram, flicker + colour_b), 0x55667788u);
}

TEST_F(LightObjects, WithAFullPoolBothCreatorsReturn0AndMakeNoLight) {
    store_u16(rdram, objects::free_list, 0xFFFF);
    EXPECT_EQ(flickering(1, 2, 1, 1, 1), 0u);
    EXPECT_EQ(steady(1, 1, 1, 1), 0u);
    // An unmoved ring index shows that no light was taken for an object that could not be made;
    // such a light would have had no owner to release it.
    EXPECT_EQ(load_u16(rdram, ring_index), 0u);
}

struct PhaseCase {
    uint32_t now;
    uint32_t level;  // steady: the light's level byte; flickering: each colour channel of 200
    uint32_t result;
};

// Fade-in 4, hold 2, fade-out 4 (ticks), both fade scales 256.
TEST_F(LightObjects, BothVariantsFadeInHoldFadeOutAndFinishPastTheFadeOut) {
    // The phases end at ticks 4, 6 and 10. At 1 the fade factor is 1/4 x 256 = 64, giving 255 x 64
    // / 256 = 63; at 7 one fade-out tick of four has passed, leaving 191. At tick 10 the light is
    // still live at level 0; only 11 is past the end.
    const std::vector<PhaseCase> steady_cases = {
        {1, 255 * 64 >> 8, 0}, {4, 255, 0}, {5, 255, 0}, {7, 255 - 64, 0}, {10, 0, 0}, {11, 0, 2},
    };
    const std::vector<PhaseCase> flicker_cases = {
        {2, 100, 0}, {5, 200, 0}, {8, 100, 0}, {10, 0, 0}, {11, 0, 2},
    };
    uint32_t still = steady(0xFFFFFF00, 4, 2, 4);
    // Equal colours A and B: the flicker colour is that colour whatever the random factor.
    uint32_t flicker = flickering(0xC8C8C8FF, 0xC8C8C8FF, 4, 2, 4);
    std::vector<uint32_t> released;
    // The steady object runs to its end first, then the clock goes back to tick 2 for the
    // flickering one. That works because each object keeps its own clock fields and this one has
    // not been updated yet.
    for (const auto& [object, cases] : {std::pair{still, steady_cases}, std::pair{flicker, flicker_cases}}) {
        uint32_t handle = load_u32(rdram, object + handle_field);
        for (const PhaseCase& c : cases) {
            SCOPED_TRACE(testing::Message() << (object == still ? "steady" : "flickering") << " at " << c.now);
            EXPECT_EQ(update_at(object, c.now), c.result);
            EXPECT_EQ(load_u32(rdram, object + elapsed), c.now);
            EXPECT_EQ(load_u32(rdram, object + update_clock), start_clock + c.now);
            uint32_t value = object == still ? load_u8(rdram, light_of(object) + 21) : colour(object)[0];
            // The finishing update releases the light, so the level and the previous clock are not
            // checked then; elapsed and the update clock, checked above, are still written.
            if (c.result == 0) {
                EXPECT_EQ(value, c.level);
                EXPECT_EQ(load_u32(rdram, object + previous_clock), start_clock + c.now);
            }
        }
        released.push_back(handle);
        EXPECT_FALSE(live(handle)) << "its light is released when it finishes";
        EXPECT_EQ(live_lights(), 2 - released.size()) << "once";
    }
}

TEST_F(LightObjects, ALightWithZeroTimesFinishesAtItsFirstUpdateWithTimePassed) {
    uint32_t still = steady(0xFFFFFF00, 0, 0, 0);
    uint32_t flicker = flickering(0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0);
    // At elapsed exactly 0 both fade out from full over a zero duration: level 0 / black.
    recomp::store_u8(rdram, light_of(still) + 21, 0x77);
    // An object finishes when elapsed exceeds the sum of its times. With a sum of 0, elapsed 0
    // does not finish it and 1 does.
    EXPECT_EQ(update_at(still, 0), 0u);
    EXPECT_EQ(load_u8(rdram, light_of(still) + 21), 0u);
    EXPECT_EQ(update_at(flicker, 0), 0u);
    EXPECT_EQ(colour(flicker), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_TRUE(live(load_u32(rdram, still + handle_field)));
    EXPECT_TRUE(live(load_u32(rdram, flicker + handle_field)));
    EXPECT_EQ(update_at(still, 1), 2u);
    EXPECT_EQ(update_at(flicker, 1), 2u);
    EXPECT_FALSE(live(load_u32(rdram, still + handle_field)));
    EXPECT_FALSE(live(load_u32(rdram, flicker + handle_field)));
    EXPECT_EQ(live_lights(), 0u);
}

TEST_F(LightObjects, AnObjectWhoseLightWasTakenOverFreesItselfAndReleasesItsStaleHandle) {
    uint32_t still = steady(0xFFFFFF00, 4, 2, 4);
    uint32_t stale = load_u32(rdram, still + handle_field);
    // The ring has 16 slots and the steady light took slot 0, so the sixteenth of these lands
    // there again with generation 17.
    for (int i = 0; i < 16; ++i) {
        call(func_8003E8E4, {0});
    }
    uint32_t newer = light_table;  // slot 0 again
    // Covers bytes 20 to 23, and so the level byte 21 that the steady fade writes.
    store_u32(rdram, newer + 20, 0x5A5A5A5A);
    uint32_t newer_handle = 17u << 16;
    ASSERT_TRUE(live(newer_handle));
    // With these times tick 1 lies in the fade-in and would give 0, so the 2 comes from the stale
    // handle.
    EXPECT_EQ(update_at(still, 1), 2u);
    EXPECT_FALSE(live(stale));
    EXPECT_TRUE(live(newer_handle)) << "the release through the stale handle left the newer light alone";
    EXPECT_EQ(live_lights(), 16u);
    EXPECT_EQ(load_u32(rdram, newer + 20), 0x5A5A5A5Au) << "the fade did not reach the newer light";
}

TEST_F(LightObjects, TheFlickerColourIsDrawnAnewEveryFrameAlsoDuringTheHold) {
    // Black and white make each channel of the blend 255 times the factor. A hold of 100 ticks
    // keeps ticks 2 to 7 at full level, with no fade mixed in.
    uint32_t flicker = flickering(0x000000FF, 0xFFFFFFFF, 1, 100, 1);
    std::vector<uint32_t> states;
    std::vector<uint32_t> reds;
    for (uint32_t now = 2; now < 8; ++now) {  // all in the hold
        update_at(flicker, now);
        states.push_back(load_u32(rdram, random_state));
        reds.push_back(colour(flicker)[0]);
        // The light shows the blend of A and B by the factor the generator gave this frame.
        float factor = static_cast<float>(states.back()) * load_f32(rdram, random_scale);
        EXPECT_EQ(reds.back(), static_cast<uint32_t>(255.0f * factor));
    }
    for (size_t i = 1; i < states.size(); ++i) {
        EXPECT_NE(states[i], states[i - 1]) << "frame " << i << " drew no new factor";
    }
    // Different states can be cut to the same byte, so the colours need only show more than two
    // values in six frames.
    EXPECT_GT(std::set<uint32_t>(reds.begin(), reds.end()).size(), 2u);
}

}  // namespace

}  // namespace light_objects_test
