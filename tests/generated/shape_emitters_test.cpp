// The emitter-setting steps and the shape emitters, called as the update calls them on an
// effect object at (10, 20, 30) with heading 0x1000, pitch 0x0200 and parameters 3, 4, 5: the
// settings each step writes, the shape objects the emitters create (found on the pool's list
// by their serial numbers), the aim along the offset, the ring and the ground emitter. The
// random generators run as built, their states and scales planted so every draw is known; the
// ground query runs over a level without a floor, whose default height is -7.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "unit_builders.h"

namespace shape_emitters_test {

namespace {

using namespace effect_testing;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// The emitter settings.
constexpr uint32_t tail_x = 0x8014D8F8, tail_y = 0x8014D8FC, spin = 0x8014D908, heading = 0x8014D918,
                   pitch = 0x8014D91A, motion = 0x8014D91C;
// The random generators: the random word's state (state 0 gives 0 for ever, state 0xFFFFFFFF
// gives 0xFFFFFFFF for ever), the quadratic float and integer generators (from state 0 the
// next draws are 1 and 10 times the scale), and the congruential one.
constexpr uint32_t word_random_state = 0x8016B274;
constexpr uint32_t float_random_state = 0x800A8658, float_random_scale = 0x80098FE8;
constexpr uint32_t integer_random_state = 0x800A865C, integer_random_scale = 0x80098FF8;
constexpr uint32_t congruential_state = 0x800A8650;

constexpr uint32_t level_timer = 0x80141CB4;
constexpr uint32_t descriptor_table = 0x800A0648;
constexpr uint32_t descriptors = 0x80330000;  // 0x40 bytes each
constexpr uint32_t level_without_floor = 0x80680000;

namespace shape {
// Byte offsets into one pool record. Several names repeat the emitter settings above (spin,
// heading, pitch), so uses must keep the shape:: prefix: a bare heading is the setting's address.
// Vectors take twelve bytes, and speed, acceleration and gravity lie next to each other, which
// lets vector_at(s + shape::speed) read all three in the order the motion setting holds them.
// Heading and pitch are 16 bits each.
constexpr uint32_t serial = 0x04, kind = 0x08, started = 0x0C, now = 0x10, last = 0x14, duration = 0x1C, scale = 0x20,
                   position = 0x2C, spin = 0x38, trail_mark = 0x44, trail_limit = 0x50, tail = 0x5C, spin_rate = 0x68,
                   heading = 0x74, pitch = 0x76, speed = 0x78, acceleration = 0x7C, gravity = 0x80, fall = 0x84,
                   emitter_word = 0x88, flags = 0x8C, descriptor = 0x90, chain_count = 0x91, cleared = 0x92,
                   visible = 0x93;
}  // namespace shape

constexpr uint16_t effect_heading = 0x1000, effect_pitch = 0x0200;
constexpr float effect_x = 10.0f, effect_y = 20.0f, effect_z = 30.0f;

// Descriptors lie 0x40 bytes apart, so index 3 is at 0x803300C0. SetUp fills indexes 0 to 7 only;
// a test that uses a higher one must plant it first.
uint32_t descriptor(uint32_t index) {
    return descriptors + 0x40 * index;
}
// The shape emitter's first two words for descriptor `index` and offset (dx, dy, dz).
struct Words {
    uint32_t word1, word2;
};
// Each signed offset goes through uint16_t before it is widened. Without that, a negative dx would
// sign-extend over the index, and a negative dz over dy. For (3, -4, 5, -6) the words are
// 0x0003FFFC and 0x0005FFFA.
Words emit_words(uint32_t index, int16_t dx, int16_t dy, int16_t dz) {
    return {(index << 16) | static_cast<uint16_t>(dx),
            (static_cast<uint32_t>(static_cast<uint16_t>(dy)) << 16) | static_cast<uint16_t>(dz)};
}

class ShapeEmitters : public EffectTest {
protected:
    // Tests with a table of cases call this again for each case, so that only_shape and the
    // expected settings don't see what the case before left. Whatever a case plants for itself
    // must therefore come after the call.
    void SetUp() override {
        EffectTest::SetUp();
        // The angles are stored first because create is handed the address of the pair, not the
        // values.
        store_u16(rdram, angle_pair, effect_heading);
        store_u16(rdram, angle_pair + 2, effect_pitch);
        object = create(7, angle_pair, 3.0f, 4.0f, 5.0f);
        ASSERT_NE(object, 0u);
        // A marker value: the shape tests expect to find this word again in the shape's
        // emitter_word.
        store_u32(rdram, object + 0x60, 0xC0FFEE00);
        store_u32(rdram, level_timer, 777);
        // Every descriptor gets duration 100 at 0x04, scale (1, 2, 3) at 0x08 and flags 0 at 0x28.
        // With flags 0 the tail and the spin rates keep their defaults, so a test of descriptor
        // flags overwrites just the last word.
        for (uint32_t i = 0; i < 8; ++i) {
            uint32_t d = descriptor(i);
            store_u32(rdram, descriptor_table + 4 * i, d);
            store_u32(rdram, d + 0x04, 100);
            set_vector(d + 0x08, {1.0f, 2.0f, 3.0f});
            store_u32(rdram, d + 0x28, 0);
        }
        // With states and scales at 0, every word, float and integer draw is 0. A test that wants
        // a random amount plants a scale after this point.
        set_randoms(0);
        store_f32(rdram, float_random_scale, 0.0f);
        store_f32(rdram, integer_random_scale, 0.0f);
        // Emitter settings left by earlier steps.
        store_u16(rdram, heading, 0x0100);
        store_u16(rdram, pitch, 0x0020);
        // The three parts are speed, acceleration and gravity. They differ from the effect's
        // parameters 3, 4 and 5, so a shape's motion shows which source it was taken from.
        set_vector(motion, {6.0f, 7.0f, 8.0f});
        set_vector(spin, {0.5f, 0.25f, 0.125f});
        store_f32(rdram, tail_x, 40.0f);
        store_f32(rdram, tail_y, 50.0f);
    }
    // Writes three consecutive floats; v must hold at least three elements, since the loop indexes
    // it without looking at its size.
    void set_vector(uint32_t address, const std::vector<float>& v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    // Restarts the three generators but leaves their scales and the congruential state alone. Only
    // the word generator takes a chosen state; the float and integer ones go back to 0, so their
    // draws begin again at 1 and then 10 times the scale.
    void set_randoms(uint32_t word_state) {
        store_u32(rdram, word_random_state, word_state);
        store_u32(rdram, float_random_state, 0);
        store_u32(rdram, integer_random_state, 0);
    }
    // Passes the effect as the first argument and the step's words after it, as a script step
    // receives them. The result is the routine's return value, which the tests expect to be 1 even
    // when nothing could be created.
    uint32_t run(recomp_func_t* routine, uint32_t word1 = 0, uint32_t word2 = 0, uint32_t word3 = 0) {
        return call(routine, {object, word1, word2, word3});
    }
    // The shape objects (kind 6) on new list A, oldest first.
    std::vector<uint32_t> shapes() const {
        // The list is linked by index: the head and the first halfword of each 148-byte record
        // hold the next index, and a negative one ends it, so 0xFFFF read as signed is the end.
        // Records of another kind are passed over.
        std::vector<uint32_t> found;
        for (int16_t i = recomp::load_s16(rdram, address::new_list_a); i >= 0;
             i = recomp::load_s16(rdram, pool + 148 * static_cast<uint32_t>(i))) {
            uint32_t record = pool + 148 * static_cast<uint32_t>(i);
            if (load_u32(rdram, record + shape::kind) == 6) {
                found.push_back(record);
            }
        }
        // Sorting by serial number gives creation order whatever order the list is in; the ring
        // test depends on it to match shape k with the k-th angle and the k-th draw.
        std::sort(found.begin(), found.end(), [this](uint32_t a, uint32_t b) {
            return load_u32(rdram, a + shape::serial) < load_u32(rdram, b + shape::serial);
        });
        return found;
    }
    // Uses EXPECT because ASSERT can't be used in a function that returns a value. A wrong count
    // is recorded and the test goes on, with the oldest shape if there are several and with
    // address 0 if there is none.
    uint32_t only_shape() {
        std::vector<uint32_t> all = shapes();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? 0 : all[0];
    }
    // Makes the free list's head the end mark -1. Call it after SetUp, which itself needs a free
    // record for the effect.
    void exhaust_pool() {
        store_u16(rdram, address::free_list, 0xFFFF);
    }

    uint32_t object = 0;
};

// The steps run one after another on the same settings without a new SetUp, so each check also
// shows what a later step left alone. The final checks expect the zero heading and pitch written
// by the second call.
TEST_F(ShapeEmitters, TheSettingStepsWriteTheEmitterSettingsAndNothingElse) {
    store_f32(rdram, 0x800972D0, 2.0f);  // K1 of the motion
    store_f32(rdram, 0x800972E0, 4.0f);  // K2 of the gravity
    // With K1 = 2 and K2 = 4, the halves 0xFFFE and 0x0004 are -2 and 4 and give -1 and 2, and
    // 0x0010 gives 16 / 4 = 4. The high half 0xABCD of word3 must not show up in any result.
    EXPECT_EQ(run(func_8001B0EC, 0x12345678, 0xFFFE0004, 0xABCD0010), 1u);
    EXPECT_EQ(load_u16(rdram, heading), 0x1234u);
    EXPECT_EQ(load_u16(rdram, pitch), 0x5678u);
    EXPECT_EQ(vector_at(motion), (std::vector<float>{-1.0f, 2.0f, 4.0f})) << "hi(word2) and lo(word2) signed";
    // The extremes tell signed from unsigned: 0x8000 is -32768 / 2 = -16384, 0xFFFF in word2 is -1
    // / 2 = -0.5, and 0xFFFF in word3 is 65535 / 4 = 16383.75.
    run(func_8001B0EC, 0, 0x8000FFFF, 0xFFFF);
    EXPECT_EQ(vector_at(motion), (std::vector<float>{-16384.0f, -0.5f, 16383.75f})) << "lo(word3) unsigned";

    // Random tail: C 0.5, W 1.0, random limit 2.0; the draws are 0.25 × 2 and 2.5 × 2.
    store_f32(rdram, 0x800972F0, 0.5f);
    // This constant and the spin factor S are doubles, while the neighbouring constants are
    // floats. Planted with the wrong width, they would be read as other numbers.
    store_f64(rdram, 0x800972F8, 1.0);
    store_f32(rdram, 0x800972E4, 2.0f);
    store_f32(rdram, float_random_scale, 0.25f);
    // The third word sets the speed: 10 × 0.5 = 5. The second draw is 5, above 1, which is why the
    // factor 1 − 5 turns tail_y negative.
    EXPECT_EQ(run(func_8001B16C, 8, 2, 10), 1u);
    EXPECT_EQ(load_f32(rdram, tail_x), 6.0f) << "8 × 0.5 × param_a 3 × (1 − 0.5)";
    EXPECT_EQ(load_f32(rdram, tail_y), -12.0f) << "2 × 0.5 × 3 × (1 − 5)";
    EXPECT_EQ(vector_at(motion), (std::vector<float>{5.0f, -0.5f, 16383.75f})) << "only the speed";

    // Tail from the extent.
    store_f32(rdram, object + field::extent, 7.0f);
    store_f32(rdram, object + field::extent + 4, 8.0f);
    EXPECT_EQ(run(func_8001B2B8), 1u);
    EXPECT_EQ(load_f32(rdram, tail_x), 7.0f);
    EXPECT_EQ(load_f32(rdram, tail_y), 8.0f);

    // Spin: lo(word1), hi(word1), lo(word2), unsigned, times S.
    store_f64(rdram, 0x80097338, 0.5);
    // S is 0.5, so the halves 2, 3 and 0xFFFF give 1, 1.5 and 32767.5. The high half 0x1234 of
    // word2 has no effect.
    EXPECT_EQ(run(func_8001B3B8, 0x00030002, 0x1234FFFF), 1u);
    EXPECT_EQ(vector_at(spin), (std::vector<float>{1.0f, 1.5f, 32767.5f}));
    EXPECT_EQ(load_u16(rdram, heading), 0u) << "the settings keep their last values";
    EXPECT_EQ(load_u16(rdram, pitch), 0u);
}

TEST_F(ShapeEmitters, JitterAddsRandomAmountsBelowItsLimits) {
    store_f32(rdram, 0x80097348, 4.0f);
    // In the first case the heading gains 1 × 0.05 × 100 = 5, the pitch 10 × 0.05 × 20 = 10 and
    // the speed 0.25 × 16 / 4 = 1. The heading passes 0xFFFF and wraps to 3; the table subtracts
    // 0x10000 because a constant too large for uint16_t isn't allowed inside braces.
    struct Case {
        const char* name;
        uint32_t word1, word2;
        uint16_t heading, pitch;
        float speed;
    };
    // Integer draws 0.05 and 0.5 of their limits; the float draw 0.25 of word2 / 4.
    const Case cases[] = {
        {"both limits", (100u << 16) | 20, 16, 0xFFFE + 5 - 0x10000, 0x0020 + 10, 7.0f},
        {"hi(word1) 0: a limit of 0", 20, 0, 0xFFFE, 0x0020 + 10, 6.0f},
        {"word2 is unsigned", 0, 0x80000000u, 0xFFFE, 0x0020, 6.0f + 134217728.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The states go back to 0 for each case, since the expected amounts are those of the first
        // and second draws.
        set_randoms(0);
        store_f32(rdram, integer_random_scale, 0.05f);
        store_f32(rdram, float_random_scale, 0.25f);
        store_u16(rdram, heading, 0xFFFE);
        store_u16(rdram, pitch, 0x0020);
        store_f32(rdram, motion, 6.0f);
        EXPECT_EQ(run(func_8001B450, c.word1, c.word2), 1u);
        EXPECT_EQ(load_u16(rdram, heading), c.heading);
        EXPECT_EQ(load_u16(rdram, pitch), c.pitch);
        EXPECT_EQ(load_f32(rdram, motion), c.speed);
        // A limit of 0 must still use up its draw: in the second case the pitch gets its 10 only
        // because the heading's draw came first.
        EXPECT_NE(load_u32(rdram, integer_random_state), 0u) << "the draws are made whatever the limit";
    }
}

// Flag 0x1 treats the settings in two ways: heading and pitch are added to the effect's own, while
// the three motion values replace the parameters. Flag 0x80 multiplies only the speed, 3 × 6 = 18,
// and leaves acceleration and gravity to the effect.
TEST_F(ShapeEmitters, AShapeStartsFromTheEffectOrFromTheSettings) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint16_t heading, pitch;
        std::vector<float> motion;
    };
    const Case cases[] = {
        {"without flag 0x1: the effect's own", 0x0, effect_heading, effect_pitch, {3.0f, 4.0f, 5.0f}},
        {"flag 0x1: the settings", 0x1, effect_heading + 0x0100, effect_pitch + 0x0020, {6.0f, 7.0f, 8.0f}},
        {"flag 0x80: the speed times the first setting", 0x80, effect_heading, effect_pitch, {18.0f, 4.0f, 5.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Words w = emit_words(3, -4, 5, -6);
        // The high half 0xABCD of the flags word is noise that must not reach the shape or change
        // which source is used.
        EXPECT_EQ(run(func_8001B708, w.word1, w.word2, 0xABCD0000 | c.flags), 1u);
        uint32_t s = only_shape();
        EXPECT_EQ(load_u16(rdram, s + shape::heading), c.heading);
        EXPECT_EQ(load_u16(rdram, s + shape::pitch), c.pitch);
        EXPECT_EQ(vector_at(s + shape::speed), c.motion);
        // What every shape gets.
        EXPECT_EQ(load_u16(rdram, s + shape::flags), c.flags) << "the low half of the flags";
        EXPECT_EQ(load_u8(rdram, s + shape::descriptor), 3u);
        EXPECT_EQ(load_u8(rdram, s + shape::chain_count), 0u);
        EXPECT_EQ(load_u8(rdram, s + shape::cleared), 0u);
        EXPECT_EQ(load_u8(rdram, s + shape::visible), 0u);
        EXPECT_EQ(load_f32(rdram, s + shape::fall), 0.0f);
        EXPECT_EQ(load_u32(rdram, s + shape::emitter_word), 0xC0FFEE00u);
        EXPECT_EQ(vector_at(s + shape::scale), (std::vector<float>{1.0f, 2.0f, 3.0f}));
        for (uint32_t clock : {shape::started, shape::now, shape::last}) {
            EXPECT_EQ(load_u32(rdram, s + clock), 777u) << "the frame time word";
        }
        EXPECT_EQ(load_u32(rdram, s + shape::duration), 100u);
        // The offsets are signed and add to the effect's position: (10 - 4, 20 + 5, 30 - 6) = (6,
        // 25, 24). With no flag that says otherwise, the tail and both trail points begin at the
        // shape's own position.
        const std::vector<float> at{effect_x - 4, effect_y + 5, effect_z - 6};
        EXPECT_EQ(vector_at(s + shape::position), at);
        EXPECT_EQ(vector_at(s + shape::tail), at);
        EXPECT_EQ(vector_at(s + shape::trail_mark), at);
        EXPECT_EQ(vector_at(s + shape::trail_limit), at);
        EXPECT_EQ(vector_at(s + shape::spin), (std::vector<float>{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(load_f32(rdram, s + shape::spin_rate + 8), 0.0f);
    }
}

// The tail flags each replace one coordinate with the setting itself, not with an offset from the
// effect: x becomes 40, not 10 + 40. The position and the trail mark are checked in every case to
// show that only a random dx moves them.
TEST_F(ShapeEmitters, EmitterFlagsTakeTailSpinDurationAndOffsetFromTheirSources) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t word_state;
        int16_t dx;
        std::vector<float> tail, spin;
        uint32_t duration;
        float x;
    };
    const std::vector<float> at{effect_x + 8, effect_y, effect_z};
    const std::vector<float> none{0.0f, 0.0f, 0.0f};
    const Case cases[] = {
        {"tail x", 0x20, 0, 8, {40.0f, effect_y, effect_z}, none, 100, effect_x + 8},
        {"tail y", 0x40, 0, 8, {effect_x + 8, 50.0f, effect_z}, none, 100, effect_x + 8},
        {"spin", 0x8, 0, 8, at, {0.5f, 0.25f, 0.125f}, 100, effect_x + 8},
        {"duration with draw 0", 0x100, 0, 8, at, none, 100, effect_x + 8},
        {"duration with draw 0xFFFF: a quarter off", 0x100, 0xFFFFFFFF, 8, at, none, 75, effect_x + 8},
        // The integer draw is 0.25 of its limit 2 dx: x = 4 − 8.
        {"random dx", 0x400, 0, 8, {effect_x - 4, effect_y, effect_z}, none, 100, effect_x - 4},
        {"random dx of 0: a limit of 0", 0x400, 0, 0, {effect_x, effect_y, effect_z}, none, 100, effect_x},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Comes after SetUp, which puts the word state back to 0. The state of all ones makes the
        // duration draw 0xFFFF.
        set_randoms(c.word_state);
        store_f32(rdram, integer_random_scale, 0.25f);
        Words w = emit_words(2, c.dx, 0, 0);
        run(func_8001B708, w.word1, w.word2, c.flags);
        uint32_t s = only_shape();
        EXPECT_EQ(vector_at(s + shape::tail), c.tail);
        EXPECT_EQ(vector_at(s + shape::spin), c.spin);
        EXPECT_EQ(load_u32(rdram, s + shape::duration), c.duration);
        EXPECT_EQ(load_f32(rdram, s + shape::position), c.x);
        EXPECT_EQ(load_f32(rdram, s + shape::trail_mark), c.x);
    }
}

// The emitter flags stay 0 here, so each difference comes from the descriptor's flags word. The
// low half of the draw 0x3196D0BE is 0xD0BE = 53438, and times 0.5 that is the third angle 26719;
// bit 4 of the same draw picks the rate 2.5 rather than -2.5.
TEST_F(ShapeEmitters, DescriptorFlagsChooseTheTailAndTheSpinRates) {
    struct Case {
        const char* name;
        uint32_t descriptor_flags;
        uint32_t congruential;  // its state: 0 draws 1, 1 draws 0x3196D0BE (bit 4 set)
        std::vector<float> tail, rates;
        float third_angle;
    };
    const std::vector<float> at{effect_x, effect_y, effect_z};
    const Case cases[] = {
        {"the target as the tail", 0x20000, 0, {-1.0f, -2.0f, -3.0f}, {0.0f, 0.0f, 0.0f}, 0.0f},
        {"the first rate", 0x20, 0, at, {1.5f, 0.0f, 0.0f}, 0.0f},
        {"third angle and rate, bit 4 clear", 0x80, 0, at, {0.0f, 0.0f, -2.5f}, 0.5f},
        {"third angle and rate, bit 4 set", 0x80, 1, at, {0.0f, 0.0f, 2.5f}, 26719.0f},
        {"0x80 comes before 0x800000", 0x800080, 0, at, {0.0f, 0.0f, -2.5f}, 0.5f},
        // The float draws 1, 10 and 451 times 0.25, times the limit 4, less 1.
        {"three random rates", 0x800000, 0, at, {0.0f, 9.0f, 450.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // All constants are planted in every case, each with its own value, so a rate read from
        // the wrong address shows up as a wrong number.
        store_f32(rdram, 0x8009737C, 1.5f);   // first spin rate
        store_f64(rdram, 0x80097380, 0.5);    // third spin angle factor
        store_f32(rdram, 0x80097388, 2.5f);   // third rate with bit 4 of the draw
        store_f32(rdram, 0x8009738C, -2.5f);  // without
        store_f32(rdram, 0x80097390, 4.0f);   // random rate limit
        store_f64(rdram, 0x80097398, 1.0);    // its offset
        set_vector(target, {-1.0f, -2.0f, -3.0f});
        // The target is reached through a pointer, so both the vector and the word with its
        // address are needed. They are set in every case, and only 0x20000 may bring them into the
        // tail.
        store_u32(rdram, address::current_target, target);
        store_u32(rdram, congruential_state, c.congruential);
        store_f32(rdram, float_random_scale, 0.25f);
        store_u32(rdram, descriptor(1) + 0x28, c.descriptor_flags);
        run(func_8001B708, 1u << 16, 0, 0);
        uint32_t s = only_shape();
        EXPECT_EQ(vector_at(s + shape::tail), c.tail);
        EXPECT_EQ(load_f32(rdram, s + shape::spin_rate), c.rates[0]);
        // The second rate is checked only where the flag sets it; for the other cases the table's
        // middle value isn't compared.
        if (c.descriptor_flags == 0x800000) {
            EXPECT_EQ(load_f32(rdram, s + shape::spin_rate + 4), c.rates[1]);
        }
        EXPECT_EQ(load_f32(rdram, s + shape::spin_rate + 8), c.rates[2]);
        EXPECT_EQ(load_f32(rdram, s + shape::spin + 8), c.third_angle) << "the draw's low half × 0.5";
    }
}

// The step must return 1 without a free record too, or a script would stay on it for as long as
// the pool is full.
TEST_F(ShapeEmitters, AShapeWithAFullPoolIsNotCreatedAndTheStepStillAdvances) {
    exhaust_pool();
    Words w = emit_words(2, 1, 2, 3);
    EXPECT_EQ(run(func_8001B708, w.word1, w.word2, 0x1), 1u);
    EXPECT_TRUE(shapes().empty());
}

class AimedShapes : public ShapeEmitters {
protected:
    void SetUp() override {
        ShapeEmitters::SetUp();
        // The pitch limits of w = 45 (flag 0x10) and 80 (0x800): spreads (w − 20) × 100, limits
        // w × 91 and fallbacks w × 50, each converted above a threshold of 2^31.
        store_f32(rdram, 0x80097364, 100.0f);
        store_f32(rdram, 0x8009736C, 91.0f);
        store_f32(rdram, 0x80097374, 50.0f);
        // The three thresholds are 2^31 as a float. The values used here, at most 80 × 91 = 7280,
        // stay far below it and take the direct conversion.
        for (uint32_t threshold : {0x80097368u, 0x80097370u, 0x80097378u}) {
            store_f32(rdram, threshold, 2147483648.0f);
        }
    }
    // The offset's own angles from the direction routine.
    std::pair<uint16_t, uint16_t> offset_angles(float x, float y, float z) {
        // Scratch memory beyond the last descriptor: twelve bytes for the vector, then the two
        // angles, then the length. The expected heading comes from the direction routine itself,
        // so the test checks the spread and the lift, not the accuracy of the angle.
        constexpr uint32_t vector = 0x80340000, angles = 0x80340010, length = 0x80340018;
        set_vector(vector, {x, y, z});
        call(func_800447C4, {vector, angles, length});
        return {load_u16(rdram, angles), load_u16(rdram, angles + 2)};
    }
};

TEST_F(AimedShapes, AimAlongTheOffsetSpreadsTheHeadingAndLiftsOrReplacesThePitch) {
    // These checks make sure the offsets reach the intended cases: (100, 0, 100) must be level
    // with a heading other than 0, and straight down must give a pitch above 0x8000, which is
    // negative as a signed angle.
    auto [side_heading, side_pitch] = offset_angles(100.0f, 0.0f, 100.0f);
    ASSERT_NE(side_heading, 0u);
    ASSERT_EQ(side_pitch, 0u);
    ASSERT_GT(offset_angles(0.0f, -100.0f, 0.0f).second, 0x8000u) << "straight down";
    struct Case {
        const char* name;
        uint32_t flags;
        int16_t dx, dy, dz;
        uint32_t word_state;  // 0: every draw 0; 0xFFFFFFFF: every draw 0xFFFF
        uint16_t heading_change, pitch_change;
    };
    // The heading spreads about 2730 units to each side, some 15 degrees when 65536 units are a
    // full turn. Draw 0 gives the low end and draw 0xFFFF the high end; the casts keep both within
    // 16 bits.
    const uint16_t low = static_cast<uint16_t>(side_heading - 2730);
    const uint16_t high = static_cast<uint16_t>(side_heading + 2731);
    const Case cases[] = {
        {"level, draw 0: lifted 3640", 0x10, 100, 0, 100, 0, low, 3640},
        {"level, draw 0xFFFF, w 45: 6140 is beyond 4095, so 2250 + 910", 0x10, 100, 0, 100, 0xFFFFFFFF, high, 3160},
        {"level, draw 0xFFFF, w 80: 9640 is beyond 7280, so 4000 + 910", 0x800, 100, 0, 100, 0xFFFFFFFF, high, 4910},
        {"0x800 with 0x10 is the wide limit", 0x810, 100, 0, 100, 0xFFFFFFFF, high, 4910},
        {"downward, draw 0: heading 0 takes the draw, pitch 1820", 0x10, 0, -100, 0, 0, 0, 1820},
        {"downward, draw 0xFFFF", 0x10, 0, -100, 0, 0xFFFFFFFF, 0xFFFF, 5460},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_randoms(c.word_state);
        Words w = emit_words(2, c.dx, c.dy, c.dz);
        run(func_8001B708, w.word1, w.word2, c.flags);
        uint32_t s = only_shape();
        // The changes add to the effect's angles and wrap at 16 bits: in the last case 0x1000 +
        // 0xFFFF gives 0x0FFF.
        EXPECT_EQ(load_u16(rdram, s + shape::heading), static_cast<uint16_t>(effect_heading + c.heading_change));
        EXPECT_EQ(load_u16(rdram, s + shape::pitch), static_cast<uint16_t>(effect_pitch + c.pitch_change));
    }
}

// A ring works by writing the settings for each shape and then creating it with flag 0x1. That is
// why the heading left by earlier steps, 0x0100, isn't part of any shape's heading, and why the
// last shape's values remain in the settings afterwards.
TEST_F(ShapeEmitters, ARingSpreadsCountShapesAroundTheTurnAndLeavesTheLastSettings) {
    struct Case {
        const char* name;
        uint32_t word_state;
        uint16_t added, pitch_added;
    };
    // Four shapes: step 0xFFFF / 4 = 16383; each heading gains (draw × 32767) >> 16 and each
    // pitch (draw × 17) >> 16.
    for (Case c : {Case{"draw 0", 0, 0, 0}, Case{"draw 0xFFFF", 0xFFFFFFFF, 32766, 16}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_f32(rdram, 0x80097358, 2.0f);    // speed spread divisor
        store_f32(rdram, 0x8009735C, 100.0f);  // reach along x
        store_f32(rdram, 0x80097360, 50.0f);   // reach along z
        set_randoms(c.word_state);
        store_f32(rdram, float_random_scale, 0.25f);
        // The words hold count 4 and descriptor 5, pitch spread 16 and speed spread 8, then height
        // 7 and flags 0x40. The 0xAB above the descriptor must be dropped.
        EXPECT_EQ(run(func_8001B4E8, (4u << 16) | 0xAB05, (16u << 16) | 8, (7u << 16) | 0x0040), 1u);
        std::vector<uint32_t> ring = shapes();
        ASSERT_EQ(ring.size(), 4u);
        for (uint32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE("shape " + std::to_string(k));
            uint32_t s = ring[k];
            // The angles don't accumulate the random part: each is k steps plus its own draw, cut
            // to 16 bits. For k = 3 and 32766 added, 49149 + 32766 = 81915 wraps to 16379.
            uint16_t angle = static_cast<uint16_t>(16383 * k + c.added);
            EXPECT_EQ(load_u16(rdram, s + shape::heading), static_cast<uint16_t>(effect_heading + angle));
            EXPECT_EQ(load_u16(rdram, s + shape::pitch), effect_pitch + 0x0020 + c.pitch_added);
            EXPECT_EQ(load_u8(rdram, s + shape::descriptor), 5u) << "the low byte of lo(word1)";
            EXPECT_EQ(load_u16(rdram, s + shape::flags), 0x41u) << "lo(word3) with 0x1";
            // The reach is cut to a whole number before it is added, because the shape's offsets
            // are 16-bit integers. The trigonometric routines leave their result in f0, so it must
            // be read before the next call.
            call(func_80042610, {angle});
            float dx = static_cast<float>(static_cast<int32_t>(f0() * 100.0f));
            call(func_80042670, {angle});
            float dz = static_cast<float>(static_cast<int32_t>(f0() * 50.0f));
            EXPECT_EQ(vector_at(s + shape::position), (std::vector<float>{effect_x + dx, effect_y + 7, effect_z + dz}));
            EXPECT_EQ(load_f32(rdram, s + shape::acceleration), 7.0f) << "the settings' own";
        }
        // The speed: the first setting 6 plus the float draws 1 and 10 times 0.25, times the
        // limit 8 / 2.
        EXPECT_EQ(load_f32(rdram, ring[0] + shape::speed), 7.0f);
        // Each speed starts from the setting of 6, not from the shape before: 6 + 10 × 0.25 × 4 =
        // 16, where adding to the first shape's 7 would give 17.
        EXPECT_EQ(load_f32(rdram, ring[1] + shape::speed), 16.0f);
        uint16_t last = static_cast<uint16_t>(3 * 16383 + c.added);
        EXPECT_EQ(load_u16(rdram, heading), last) << "the settings keep the last shape's";
        EXPECT_EQ(load_u16(rdram, pitch), 0x0020 + c.pitch_added);
    }
}

// With 0x1000 in word3 the effect's angles become the settings, and flag 0x1 then adds them to the
// effect's once more. Each shape therefore ends at twice the angles, 0x2000 and 0x0400. The speed
// spread is 0, so every shape keeps the effect's speed of 3.
TEST_F(ShapeEmitters, ARingOnTheEffectsHeadingStartsEveryShapeFromTheEffect) {
    set_randoms(0xFFFFFFFF);
    store_f32(rdram, 0x80097358, 1.0f);
    run(func_8001B4E8, (3u << 16) | 2, 0, 0x1000);
    std::vector<uint32_t> ring = shapes();
    ASSERT_EQ(ring.size(), 3u);
    for (uint32_t s : ring) {
        // Step 0, so the draw adds (0xFFFF × 1) >> 16 = 0; the pitch spread 0 adds 0 too.
        EXPECT_EQ(load_u16(rdram, s + shape::heading), static_cast<uint16_t>(2 * effect_heading));
        EXPECT_EQ(load_u16(rdram, s + shape::pitch), static_cast<uint16_t>(2 * effect_pitch));
        EXPECT_EQ(load_f32(rdram, s + shape::speed), 3.0f) << "param_a";
    }
}

// A count of 0 must return before the settings are touched, so the heading stays at SetUp's
// 0x0100. With a full pool the loop runs to its end, and only the creation of the shapes fails.
TEST_F(ShapeEmitters, BadRingsAndAFullPoolCreateNothingAndDoNotTrap) {
    struct Case {
        const char* name;
        uint32_t word1, word3;
        bool full_pool;
        uint16_t heading_after;
    };
    const Case cases[] = {
        {"count 0 on the ring", 0x00000002, 0, false, 0x0100},
        {"count 0 on the effect's heading", 0x00000002, 0x1000, false, 0x0100},
        // The loop still runs and writes the settings: the last heading is 0xFFFF / 2 × 1.
        {"a full pool", 0x00020002, 0, true, 0x7FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Done after SetUp, as the effect must exist before the free list is emptied.
        if (c.full_pool) {
            exhaust_pool();
        }
        EXPECT_EQ(run(func_8001B4E8, c.word1, 0, c.word3), 1u);
        EXPECT_TRUE(shapes().empty());
        EXPECT_EQ(load_u16(rdram, heading), c.heading_after);
    }
}

class GroundEmitter : public ShapeEmitters {
protected:
    void SetUp() override {
        ShapeEmitters::SetUp();
        store_f32(rdram, 0x800973A0, 0.5f);  // the lift above the ground
        generated_test::units::plant_level_without_floor(rdram, level_without_floor, -7.0f);
    }
};

// The height shows the order of the work: the effect first drops from 20 to -7 + 0.5 = -6.5, and
// the shape's dy of 2 then gives -4.5. A shape made before the drop would be at 22.
TEST_F(GroundEmitter, TheEffectIsPutOnTheGroundBeforeItsShapeIsMadeAndLaterStepsSeeIt) {
    // Through a script: the ground emitter, then a step that records what it was called with.
    Words w = emit_words(4, 1, 2, 3);
    // The first entry names the ground emitter by its address and carries its three words. Both
    // entries run within the single update below, which shows that the emitter's result lets the
    // script go on at once.
    plant_script(7, {{0x8001BDF8, w.word1, w.word2, 0x1}, {step::advance}});
    // The script must start at its first entry, so the step index is set to 0 before the update.
    store_u8(rdram, object + field::step, 0);
    update_at(object, start_clock + 1);
    // The ground at -7 (the level's default, no floor found) and the lift of 0.5.
    EXPECT_EQ(real(object, field::position + 4), -6.5f);
    uint32_t s = only_shape();
    EXPECT_EQ(vector_at(s + shape::position), (std::vector<float>{effect_x + 1, -4.5f, effect_z + 3}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"advance 1"}));
}

}  // namespace

}  // namespace shape_emitters_test
