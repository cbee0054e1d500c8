// Shape objects (kind 6): the update's end of a descriptor (duration 0, the hold bit, chaining
// or freeing), its scale, motion (fall limit, climb floor, the no-motion bit), spin wraps, speed,
// and the trail effects it drops through the real effect creators; and the draw scale vector.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effect_fixture.h"
#include "generated/routines.h"
#include "recomp/recomp.h"

namespace shape_objects_test {

namespace {

using namespace effect_testing;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// SetUp fills four consecutive words here with descriptor addresses; an object finds its
// descriptor through the index byte it holds, so every index a test reaches must have an entry.
constexpr uint32_t descriptor_table = 0x800A0648;
constexpr uint32_t descriptors = 0x80330000;  // 0x40 bytes each
constexpr uint32_t object = 0x80334000;
// This and the next two are bits of the descriptor's flags word at +0x28, not of the object's own
// flags halfword at +0x8C.
constexpr uint32_t hold_bit = 0x4000000;
constexpr uint32_t chain_bit = 0x200;
constexpr uint32_t no_motion_bit = 0x80000;

namespace shape {
// Byte offsets into the object. Scale, position, spin, the two trail points, tail and spin rate
// are three floats each; heading, pitch and flags are halfwords; descriptor, chain_count and
// visible are single bytes, so the load and store widths must match.
constexpr uint32_t started = 0x0C, now = 0x10, last = 0x14, step_time = 0x18, duration = 0x1C, scale = 0x20,
                   position = 0x2C, spin = 0x38, trail_mark = 0x44, trail_limit = 0x50, tail = 0x5C, spin_rate = 0x68,
                   heading = 0x74, pitch = 0x76, speed = 0x78, acceleration = 0x7C, gravity = 0x80, fall = 0x84,
                   flags = 0x8C, descriptor = 0x90, chain_count = 0x91, visible = 0x93;
}  // namespace shape

// The game-data constants, with values that show which one was used.
constexpr float two_point_spacing = 5.0f;
// Share of the way travelled by which a two-point effect starts behind the mark: mark 10 and
// position 20 give 10 - 0.5 * 10 = 5.
constexpr float trail_pull = 0.5f;
constexpr float single_point_spacing = 3.0f;
// The limit and the value it is replaced with differ on purpose: a fall above 20 becomes 15, so a
// result of 15 shows that the limit was applied. The climb pair works alike: below -10 becomes -9.
constexpr float fall_limit = 20.0f;
constexpr float terminal_fall = 15.0f;
constexpr float rise_floor = -10.0f;
constexpr float lowest_rise = -9.0f;

uint32_t descriptor(uint32_t index) {
    return descriptors + 0x40 * index;
}

// Holds one shape object on descriptor 0, with all game constants planted by hand. Tests change
// single fields, then step the object through update().
class ShapeObjects : public EffectTest {
protected:
    // Also called directly by the trail test to start each of its cases afresh, so it must stay
    // repeatable.
    void SetUp() override {
        EffectTest::SetUp();
        store_f32(rdram, 0x800973A4, two_point_spacing);
        store_f32(rdram, 0x800973A8, trail_pull);
        store_f32(rdram, 0x800973AC, single_point_spacing);
        store_f32(rdram, 0x800973B8, 1.0f);
        store_f64(rdram, 0x800973E8, fall_limit);
        store_f32(rdram, 0x800973F0, terminal_fall);
        store_f64(rdram, 0x800973F8, rise_floor);
        store_f32(rdram, 0x80097400, lowest_rise);
        // Spin wraps: W1 added below 0, W2 taken off above W2, different per axis.
        const float wraps[3][2] = {{6.0f, 6.5f}, {10.0f, 10.5f}, {20.0f, 20.5f}};
        // The rows are not in axis order: the first pair wraps the third angle, the second pair
        // the first angle and the third pair the second angle, as the spin test's expected values
        // show.
        const uint32_t wrap_words[3] = {0x80097418, 0x80097428, 0x80097438};
        for (int k = 0; k < 3; ++k) {
            store_f32(rdram, wrap_words[k], wraps[k][0]);
            store_f32(rdram, wrap_words[k] + 4, wraps[k][1]);
        }
        // More than one descriptor is needed because chaining moves the object from index 0 to
        // index 1. All get the same scales, start at +0x08 and end at +0x14; halfway between them
        // is (2, 4, 7).
        for (uint32_t i = 0; i < 4; ++i) {
            store_u32(rdram, descriptor_table + 4 * i, descriptor(i));
            set_vector(descriptor(i) + 0x08, {1.0f, 2.0f, 3.0f});
            set_vector(descriptor(i) + 0x14, {3.0f, 6.0f, 11.0f});
        }
        // Clears through the last field, the visible byte at +0x93, so heading, speed, flags and
        // descriptor index all start at 0 and a test sets only what it is about.
        recomp::fill_console(rdram, object, 0, 0x94);
        store_u32(rdram, object + 0x08, 6);
        store_u32(rdram, object + shape::started, start_clock);
        store_u32(rdram, object + shape::last, start_clock);
        // The duration is read from the object, not from the descriptor, so a chained descriptor
        // also runs for 10 ticks unless a test changes this.
        store_u32(rdram, object + shape::duration, 10);
    }

    // Reads exactly three elements without a bounds check, so v must hold at least three.
    void set_vector(uint32_t address, const std::vector<float>& v) {
        for (uint32_t i = 0; i < 3; ++i) {
            store_f32(rdram, address + 4 * i, v[i]);
        }
    }
    // Replaces the whole flags word; bits set by an earlier call do not survive.
    void set_descriptor_flags(uint32_t index, uint32_t flags) {
        store_u32(rdram, descriptor(index) + 0x28, flags);
    }

    // The shape update at `clock`; the result word it leaves (0 before). Its v0 is the clock.
    uint32_t update(uint32_t clock) {
        set_clock(clock);
        // Cleared before each call so that a 2 left by an earlier ending update cannot be taken
        // for this one's result.
        store_u32(rdram, result_word, 0);
        EXPECT_EQ(call(func_8001BE8C, {object, result_word}), clock);
        return load_u32(rdram, result_word);
    }
    std::vector<float> field(uint32_t offset) const {
        return vector_at(object + offset);
    }
    // The effect created last (the head of the new-object list), or 0.
    uint32_t newest_effect() const {
        // The list head is a signed index, negative when the list is empty. Records are 148 bytes
        // apart, so index 2 gives pool + 296.
        int16_t index = load_s16(rdram, address::new_list_a);
        return index < 0 ? 0 : pool + 148 * static_cast<uint32_t>(index);
    }
};

// The end needs an elapsed time greater than the duration, not equal to it: 0 ticks against 0
// still shows the object, 1 tick ends it. A result of 2 reports the end, and the last-update time
// is written even then.
TEST_F(ShapeObjects, ADescriptorOfDuration0EndsAtTheFirstUpdateWhoseClockHasMoved) {
    store_u32(rdram, object + shape::duration, 0);
    EXPECT_EQ(update(start_clock), 0u);
    EXPECT_EQ(load_u8(rdram, object + shape::visible), 1u);
    EXPECT_EQ(update(start_clock + 1), 2u);
    EXPECT_EQ(load_u32(rdram, object + shape::last), start_clock + 1);
}

// At 5 of 10 ticks the plain scale is (2, 4, 7). Flag 0x20 multiplies x by the tail's 2, giving 4,
// and 0x60 also multiplies y by the tail's 4, giving 16; z stays as it is.
TEST_F(ShapeObjects, TheScaleGoesFromTheStartToTheEndScaleAndTheTailMultipliesXAndY) {
    store_f32(rdram, object + shape::tail, 2.0f);
    store_f32(rdram, object + shape::tail + 4, 4.0f);
    struct Case {
        uint16_t flags;
        std::vector<float> scale;
    };
    for (const Case& c :
         {Case{0, {2.0f, 4.0f, 7.0f}}, Case{0x20, {4.0f, 4.0f, 7.0f}}, Case{0x60, {4.0f, 16.0f, 7.0f}}}) {
        store_u16(rdram, object + shape::flags, c.flags);
        // The same clock serves every case: the scale is worked out anew from the descriptor on
        // each update, so x is 4 in both tail cases and does not grow to 8.
        EXPECT_EQ(update(start_clock + 5), 0u);
        EXPECT_EQ(field(shape::scale), c.scale) << "flags " << c.flags;
    }
}

TEST_F(ShapeObjects, TheHoldBitKeepsTheEndScaleUntilItIsClearedThenTheObjectEnds) {
    // The chain bit is set as well, to show that holding takes precedence over chaining.
    set_descriptor_flags(0, hold_bit | chain_bit);
    store_f32(rdram, object + shape::speed, 1.0f);
    // Both clocks lie far beyond the 10 ticks. The real gaps are 50 and 350, but a held object
    // steps by its duration, which is why it moves only 10 units each time.
    for (uint32_t clock : {start_clock + 50, start_clock + 400}) {
        EXPECT_EQ(update(clock), 0u);
        EXPECT_EQ(field(shape::scale), (std::vector<float>{3.0f, 6.0f, 11.0f}));
        EXPECT_EQ(load_u32(rdram, object + shape::step_time), 10u) << "held: steps by the duration";
        EXPECT_EQ(load_u8(rdram, object + shape::descriptor), 0u) << "no chaining while held";
        EXPECT_EQ(load_u32(rdram, object + shape::last), clock);
    }
    EXPECT_EQ(load_f32(rdram, object + shape::position + 8), -20.0f) << "two moves of 10 ticks at speed 1";
    // Clears the chain bit together with the hold bit, so the object ends instead of moving on to
    // descriptor 1. Its start time never moved during the hold, so the very next update is already
    // past the end.
    set_descriptor_flags(0, 0);
    EXPECT_EQ(update(start_clock + 401), 2u);
}

TEST_F(ShapeObjects, AtTheEndTheChainBitStartsTheNextDescriptorNowAndWithoutItTheObjectIsFreed) {
    set_descriptor_flags(0, chain_bit);
    store_u8(rdram, object + shape::chain_count, 4);
    // A speed is set so that the unchanged position below proves the ending update skips the
    // motion.
    store_f32(rdram, object + shape::speed, 1.0f);
    EXPECT_EQ(update(start_clock + 11), 0u);
    EXPECT_EQ(load_u8(rdram, object + shape::descriptor), 1u);
    EXPECT_EQ(load_u8(rdram, object + shape::chain_count), 5u);
    // The new start is the current clock, not the moment the old descriptor ran out, so the tick
    // of overshoot is not carried over.
    EXPECT_EQ(load_u32(rdram, object + shape::started), start_clock + 11);
    EXPECT_EQ(load_u8(rdram, object + shape::visible), 0u) << "nothing else happens in the ending update";
    EXPECT_EQ(field(shape::position), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // The next descriptor plays from its start; then, without the chain bit, the object is freed.
    EXPECT_EQ(update(start_clock + 12), 0u);
    // One of ten ticks into descriptor 1: 1 + 0.1 * 2, 2 + 0.1 * 4 and 3 + 0.1 * 8.
    EXPECT_EQ(field(shape::scale), (std::vector<float>{1.2f, 2.4f, 3.8f}));
    // Eleven ticks after the restart at 11, one more than the duration.
    EXPECT_EQ(update(start_clock + 22), 2u);
    EXPECT_EQ(load_u8(rdram, object + shape::descriptor), 1u);
}

// Gravity is added to the fall before the move: 1 + 2 * 0.5 = 2, and 2 ticks at 2 lower y from 100
// to 96. With gravity 10 the fall reaches 21, is cut to 15, and the resulting climb of -15 is then
// raised to -9, so y drops by 18. The stored fall keeps its 15; the climb floor affects only the
// move.
TEST_F(ShapeObjects, MotionFallsClimbsAndTravelsAlongTheHeadingWithTheFloorAndTerminalFallOnEveryUpdate) {
    struct Case {
        const char* name;
        uint32_t descriptor_flags;
        float gravity;
        float fall;
        float speed;
        float expected_fall;
        std::vector<float> position;  // after 2 ticks from (0, 100, 0), heading and pitch 0
    };
    const Case cases[] = {
        {"falling", 0, 0.5f, 1.0f, 3.0f, 2.0f, {0.0f, 96.0f, -6.0f}},
        {"terminal fall, then the climb floor", 0, 10.0f, 1.0f, 0.0f, terminal_fall, {0.0f, 100.0f - 2 * 9.0f, 0.0f}},
        {"climb floor", 0, 0.0f, 12.0f, 0.0f, 12.0f, {0.0f, 100.0f - 2 * 9.0f, 0.0f}},
        {"no motion: the fall still changes", no_motion_bit, 0.5f, 1.0f, 3.0f, 2.0f, {0.0f, 100.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_descriptor_flags(0, c.descriptor_flags);
        set_vector(object + shape::position, {0.0f, 100.0f, 0.0f});
        set_vector(object + shape::tail, {1.0f, 50.0f, 1.0f});
        store_f32(rdram, object + shape::gravity, c.gravity);
        store_f32(rdram, object + shape::fall, c.fall);
        store_f32(rdram, object + shape::speed, c.speed);
        // The previous case left the last-update time at start_clock + 2; without this reset the
        // step would be 0 ticks and nothing would move.
        store_u32(rdram, object + shape::last, start_clock);
        for (int pass = 0; pass < 2; ++pass) {
            // The second update moves no clock: the limits still hold on a 0-tick step.
            EXPECT_EQ(update(start_clock + 2), 0u);
        }
        EXPECT_EQ(load_f32(rdram, object + shape::fall), c.expected_fall);
        EXPECT_EQ(field(shape::position), c.position);
        // With heading 0 all the sideways travel is along z, so the tail's z must shift by the
        // same amount while its y of 50 ignores the fall.
        float travelled = c.position[2];
        EXPECT_EQ(field(shape::tail), (std::vector<float>{1.0f, 50.0f, 1.0f + travelled}))
            << "the tail moves only sideways";
    }
}

// Angles are halfwords with 0x10000 to the full turn. Speed 2 over 4 ticks covers 8 units, which
// the pitch splits equally into climb on y and ground travel, and the heading puts the ground part
// on x. The sines are rounded, hence the tolerance.
TEST_F(ShapeObjects, TheHeadingTurnsTheTravelAndThePitchSplitsItIntoClimbAndGround) {
    store_u16(rdram, object + shape::heading, 0x4000);  // a quarter turn: along +x
    store_u16(rdram, object + shape::pitch, 0x2000);    // an eighth turn up
    store_f32(rdram, object + shape::speed, 2.0f);
    EXPECT_EQ(update(start_clock + 4), 0u);
    std::vector<float> p = field(shape::position);
    EXPECT_NEAR(p[0], 8.0f * 0.70710678f, 1e-3f);
    EXPECT_NEAR(p[1], 8.0f * 0.70710678f, 1e-3f);
    EXPECT_NEAR(p[2], 0.0f, 1e-3f);
}

// Each angle gains its rate times the ticks: 1 + 2 * 3 = 7 stays under 10.5, while 1 - 2 = -1 is
// below 0 and becomes 19. Angles whose bit is clear keep their value in spite of a rate.
TEST_F(ShapeObjects, SpinAnglesTurnByTheirDescriptorBitsAndWrapByTheirOwnConstants) {
    struct Case {
        const char* name;
        uint32_t descriptor_flags;
        std::vector<float> spin;  // from (1, 1, 1) at rates (3, -1, 1) over 2 ticks
    };
    const Case cases[] = {
        {"none", 0, {1.0f, 1.0f, 1.0f}},
        {"third angle (0x80): above 6.5 takes 6.5 off", 0x80, {1.0f, 1.0f, 3.0f - 0.0f}},
        {"first angle (0x20)", 0x20, {7.0f, 1.0f, 1.0f}},
        {"all three (0x800000): below 0 adds 20", 0x800000, {7.0f, -1.0f + 20.0f, 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_descriptor_flags(0, c.descriptor_flags);
        set_vector(object + shape::spin, {1.0f, 1.0f, 1.0f});
        set_vector(object + shape::spin_rate, {3.0f, -1.0f, 1.0f});
        store_u32(rdram, object + shape::last, start_clock);
        EXPECT_EQ(update(start_clock + 2), 0u);
        EXPECT_EQ(field(shape::spin), c.spin);
    }
    // Past the full turn of each axis: the first wraps by 10.5, the third by 6.5.
    set_descriptor_flags(0, 0x800000);
    // One tick gives 11 - 10.5 = 0.5 and 7 - 6.5 = 0.5. The middle angle lands exactly on 0, which
    // is not below 0 and so is not wrapped.
    set_vector(object + shape::spin, {10.0f, 1.0f, 6.0f});
    set_vector(object + shape::spin_rate, {1.0f, -1.0f, 1.0f});
    store_u32(rdram, object + shape::last, start_clock);
    EXPECT_EQ(update(start_clock + 1), 0u);
    EXPECT_EQ(field(shape::spin), (std::vector<float>{0.5f, 0.0f, 0.5f}));
}

// The acceleration counts once per update, not per tick: the clock does not move here, yet 1
// becomes 1.5. A sum of -1 zeroes both values, while a speed already at 0 is skipped and leaves
// the acceleration as it was.
TEST_F(ShapeObjects, SpeedGrowsByTheAccelerationWhilePositiveAndStopsBothOnceNegative) {
    struct Case {
        float speed, acceleration, expected_speed, expected_acceleration;
    };
    for (const Case& c : {Case{1.0f, 0.5f, 1.5f, 0.5f}, Case{1.0f, -2.0f, 0.0f, 0.0f}, Case{0.0f, 0.5f, 0.0f, 0.5f}}) {
        store_f32(rdram, object + shape::speed, c.speed);
        store_f32(rdram, object + shape::acceleration, c.acceleration);
        store_u32(rdram, object + shape::last, start_clock);
        EXPECT_EQ(update(start_clock), 0u);
        EXPECT_EQ(load_f32(rdram, object + shape::speed), c.expected_speed);
        EXPECT_EQ(load_f32(rdram, object + shape::acceleration), c.expected_acceleration);
    }
}

// The distance runs from the trail mark to the position: 10 exceeds the two-point spacing of 5,
// and for a single point 4 exceeds 3 but 2 does not. From mark -20 the pulled start would be -40,
// beyond the limit, so it stops at -15.
TEST_F(ShapeObjects, TrailEffectsAreDroppedOnlyOnceTheObjectHasTravelledFarEnough) {
    struct Case {
        const char* name;
        uint16_t flags;
        std::vector<float> mark;  // the position is (20, 0, 0)
        uint32_t variant;         // 0: nothing created
        std::vector<float> effect_position;
    };
    const Case cases[] = {
        {"stationary: nothing", 0x206, {20.0f, 0.0f, 0.0f}, 0, {}},
        {"two-point, the mark pulled by half the way", 0x2, {10.0f, 0.0f, 0.0f}, 14, {5.0f, 0.0f, 0.0f}},
        {"flags 2 and 4: variant 16", 0x6, {10.0f, 0.0f, 0.0f}, 16, {5.0f, 0.0f, 0.0f}},
        {"two-point, stopped at the limit", 0x4, {-20.0f, 0.0f, 0.0f}, 16, {-15.0f, 0.0f, 0.0f}},
        {"single point", 0x200, {16.0f, 0.0f, 0.0f}, 29, {20.0f, 0.0f, 0.0f}},
        {"single point, not far enough", 0x200, {18.0f, 0.0f, 0.0f}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh start the effect of the previous case would still head the list, and the
        // cases that expect nothing would find it.
        SetUp();
        store_u16(rdram, object + shape::flags, c.flags);
        set_vector(object + shape::position, {20.0f, 0.0f, 0.0f});
        set_vector(object + shape::trail_mark, c.mark);
        set_vector(object + shape::trail_limit, {-15.0f, 0.0f, 0.0f});
        EXPECT_EQ(update(start_clock + 1), 0u);
        uint32_t effect = newest_effect();
        if (c.variant == 0) {
            EXPECT_EQ(effect, 0u);
            // The mark stays put when nothing is dropped, so short steps add up until the spacing
            // is passed.
            EXPECT_EQ(field(shape::trail_mark), c.mark);
            continue;
        }
        // Stops the whole test on failure, since the reads below would otherwise use offsets from
        // address 0.
        ASSERT_NE(effect, 0u);
        // Before the double colon a function name is ignored in lookup, so this field is the scope
        // with the effect offsets, not the fixture's method of the same name.
        EXPECT_EQ(load_u8(rdram, effect + field::variant), c.variant);
        EXPECT_EQ(vector_at(effect + field::position), c.effect_position);
        if (c.variant != 29) {
            EXPECT_EQ(vector_at(effect + field::target), (std::vector<float>{20.0f, 0.0f, 0.0f}));
        }
        // A drop moves the mark to the object's position, from which the next distance is
        // measured.
        EXPECT_EQ(field(shape::trail_mark), (std::vector<float>{20.0f, 0.0f, 0.0f}));
    }
}

// A component without a bit gets the default 1.5. A copy bit takes the scale itself, an inverting
// bit divides a constant by it: 8 / 2 = 4 for x, 10 / 4 = 2.5 for z. With both 0x800 and 0x4000
// set, x is the inverted 4, not the copied 2.
TEST_F(ShapeObjects, TheScaleVectorCopiesOrInvertsTheScaleByTheDescriptorBitsLaterBitsWinning) {
    store_f32(rdram, 0x80097598, 1.5f);
    store_f64(rdram, 0x800975A0, 8.0);
    store_f64(rdram, 0x800975A8, 9.0);
    store_f64(rdram, 0x800975B0, 10.0);
    set_vector(object + shape::scale, {2.0f, 3.0f, 4.0f});
    struct Case {
        uint32_t flags;
        std::vector<float> vector;
    };
    const Case cases[] = {
        {0, {1.5f, 1.5f, 1.5f}},
        {0x800, {2.0f, 1.5f, 1.5f}},
        {0x1000 | 0x2000, {1.5f, 3.0f, 4.0f}},
        {0x4000 | 0x10000, {4.0f, 1.5f, 2.5f}},
        {0x800 | 0x4000 | 0x1000 | 0x8000, {4.0f, 3.0f, 1.5f}},
    };
    // Not cleared between cases: each call must write all three components, or a value from the
    // case before would show.
    constexpr uint32_t out = 0x80336000;
    for (const Case& c : cases) {
        set_descriptor_flags(0, c.flags);
        call(func_8001E0B8, {object, descriptor(0), out});
        EXPECT_EQ(vector_at(out), c.vector) << "flags " << std::hex << c.flags;
    }
}

}  // namespace

}  // namespace shape_objects_test
