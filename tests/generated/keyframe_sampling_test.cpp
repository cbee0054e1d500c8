// Keyframe sampling: the animation's time against its end time (wrapped by repeated
// subtraction, clamped, restarted), the key search in both directions, the root translation
// between two keys and its end handling, and the parts posed along the parent table (checked
// against the quaternion and matrix routines it calls).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/memory.h"
#include "support/trigonometry_data.h"

namespace keyframe_sampling_test {

namespace {

using namespace matrix_support;
using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using Vector = std::array<float, 3>;

// The tables the globals point at.
constexpr uint32_t key_table = 0x80280000;
constexpr uint32_t translations = 0x80281000;
constexpr uint32_t rotations = 0x80282000;
constexpr uint32_t parents = 0x80283000;
constexpr uint32_t offsets = 0x80284000;
// The caller's records.
constexpr uint32_t animation = 0x80285000;
constexpr uint32_t time_word = 0x80285100;
constexpr uint32_t root = 0x80285200;
constexpr uint32_t matrices = 0x80286000;
constexpr uint32_t scratch = 0x80287000;
constexpr uint32_t marker = 0xDEADBEEF;

constexpr uint32_t hold = 0x4, clamp = 0x8, relative = 0x80, restart = 0x200;
constexpr uint32_t pose = 0x400;
constexpr uint32_t parts = 3;

// Constants of the game's data, distinct so that a wrong one shows: with length 30 and rate 2
// the end time is 30 / 2 x 4 = 60, two time units a frame.
constexpr float c0 = 4.0f, c1 = 1.0f, c2 = 1.0f, c3 = 1.0f, f_weight = 5.0f;
constexpr double d1 = 0.5, d2 = 0.25, d3 = 2.0, d4 = 3.0;

// Keys at frames 0, 10 and 20 of 30, with these root translations; a fourth translation lies
// behind the table (read only by a direction without end handling).
constexpr std::array<Vector, 4> key_translations = {{{1, 2, 3}, {4, 6, 8}, {10, 20, 30}, {100, 200, 300}}};

class KeyframeSampling : public MathTest {
protected:
    void SetUp() override {
        MathTest::SetUp();
        trigonometry_data::plant(rdram);
        store_f64(rdram, 0x80099008, 1.0);              // the rotation matrix's one
        store_f32(rdram, 0x80099010, 1.0f);             // and its element (3, 3)
        store_f32(rdram, 0x80099028, 1.0f / 16384.0f);  // packed keys: 0x4000 is 1.0
        store_f64(rdram, 0x80099030, 1.0);
        store_f64(rdram, 0x80099038, 1e-3);
        store_f32(rdram, 0x80097A8C, c0);
        store_f32(rdram, 0x80097A98, c1);
        store_f32(rdram, 0x80097AB8, c2);
        store_f32(rdram, 0x80097AC8, c3);
        store_f32(rdram, 0x80097AF0, f_weight);
        store_f64(rdram, 0x80097AD0, d1);
        store_f64(rdram, 0x80097AD8, d2);
        store_f64(rdram, 0x80097AE0, d3);
        store_f64(rdram, 0x80097AE8, d4);
        store_u32(rdram, 0x8015FCC0, key_table);
        store_u32(rdram, 0x801599D8, translations);
        store_u32(rdram, 0x8015FCE8, rotations);
        store_u32(rdram, 0x8015FBF0, parents);
        store_u32(rdram, 0x8015968C, offsets);
        store_u32(rdram, key_table, 3);
        store_u32(rdram, key_table + 4, 30);
        for (uint32_t k = 0; k < 3; ++k) {
            store_u32(rdram, key_table + 0x10 + 4 * k, 10 * k);
        }
        for (uint32_t k = 0; k < 4; ++k) {
            for (uint32_t axis = 0; axis < 3; ++axis) {
                store_f32(rdram, translations + 12 * k + 4 * axis, key_translations[k][axis]);
            }
        }
        // Rotation keys: turns about z growing with the key and the part, all distinct.
        for (uint32_t k = 0; k < 3; ++k) {
            for (uint32_t p = 0; p < parts; ++p) {
                uint32_t key = rotations + 8 * (k * parts + p);
                int16_t z = static_cast<int16_t>(1000 * (k + 1) + 300 * p);
                store_u16(rdram, key, static_cast<uint16_t>(500 * p));
                store_u16(rdram, key + 2, 0);
                store_u16(rdram, key + 4, static_cast<uint16_t>(z));
                store_u16(rdram, key + 6, 15000);
            }
        }
        // Part 0 the root, part 1 its child, part 2 the child of part 1.
        const int32_t parent_of[parts] = {-1, 0, 1};
        for (uint32_t p = 0; p < parts; ++p) {
            store_u32(rdram, parents + 4 * p, static_cast<uint32_t>(parent_of[p]));
            for (uint32_t axis = 0; axis < 3; ++axis) {
                store_f32(rdram, offsets + 12 * p + 4 * axis, 1.0f + p + 0.5f * axis);
            }
        }
        set_animation(2, 1, 0);
        mark_outputs();
    }

    void set_animation(int32_t rate, int32_t direction, uint16_t flags) {
        store_u32(rdram, animation + 8, static_cast<uint32_t>(rate));
        store_u32(rdram, animation + 0xC, static_cast<uint32_t>(direction));
        store_u16(rdram, animation + 0x14, flags);
    }
    void mark_outputs() {
        for (uint32_t offset = 0; offset < 12; offset += 4) {
            store_u32(rdram, root + offset, marker);
        }
        for (uint32_t offset = 0; offset < 64 * parts; offset += 4) {
            store_u32(rdram, matrices + offset, marker);
        }
    }
    uint32_t sample(uint32_t time, uint32_t options = 0) {
        store_u32(rdram, time_word, time);
        return call(func_80025770, {parts, animation, time_word, root, options, matrices});
    }
    Vector root_translation() const {
        return {load_f32(rdram, root), load_f32(rdram, root + 4), load_f32(rdram, root + 8)};
    }
    bool matrices_untouched() const {
        for (uint32_t offset = 0; offset < 64 * parts; offset += 4) {
            if (load_u32(rdram, matrices + offset) != marker) {
                return false;
            }
        }
        return true;
    }

    // The root translation between keys i and j at fraction q, as the sampler forms it.
    static Vector between(uint32_t i, uint32_t j, float q, bool from_key_0 = false) {
        Vector v{};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            float ti = key_translations[i][axis];
            float tj = key_translations[j][axis];
            v[axis] = static_cast<float>(static_cast<double>((tj - ti) * q + ti) * d3);
            if (from_key_0) {
                v[axis] = static_cast<float>(v[axis] - static_cast<double>(key_translations[0][axis]) * d3);
            }
        }
        return v;
    }

    // The part matrices posed between keys i and j at fraction q, from the routines the poser
    // uses, into `at`.
    void reference_pose(uint32_t i, uint32_t j, float q, uint32_t at) {
        const uint32_t quaternion = scratch;
        const uint32_t rotation = scratch + 0x100;
        for (uint32_t p = 0; p < parts; ++p) {
            call_with(func_80041D1C, rotations + 8 * (i * parts + p), rotations + 8 * (j * parts + p), q, quaternion);
            call(func_80041A2C, {quaternion, rotation});
            Matrix r = load_matrix(rdram, rotation);
            if (p == 0) {
                Matrix m{};
                for (uint32_t e = 0; e < 12; ++e) {
                    m[e] = static_cast<float>(static_cast<double>(r[e]) * d4);
                }
                m[15] = f_weight;
                store_matrix(rdram, at, m);
            } else {
                for (uint32_t axis = 0; axis < 3; ++axis) {
                    r[12 + axis] = load_f32(rdram, offsets + 12 * p + 4 * axis);
                }
                store_matrix(rdram, rotation, r);
                call(func_800861B0, {rotation, at + 64 * (p - 1), at + 64 * p});
            }
        }
    }
    std::vector<uint8_t> posed() const {
        return console_bytes(rdram, matrices, 64 * parts);
    }
};

TEST_F(KeyframeSampling, RateZeroReturnsZeroAndWritesNothing) {
    set_animation(0, 1, restart | clamp);
    EXPECT_EQ(sample(1000, pose), 0u);
    EXPECT_EQ(load_u32(rdram, time_word), 1000u);
    EXPECT_EQ(load_u32(rdram, root), marker);
    EXPECT_TRUE(matrices_untouched());
}

TEST_F(KeyframeSampling, ForwardTimeFindsTheKeysAroundItsFrame) {
    struct Case {
        uint32_t time;
        uint16_t flags;
        Vector root;
    };
    const Case cases[] = {
        {0, 0, between(0, 1, 0.0f)},
        {30, 0, between(1, 2, 0.5f)},               // frame 15: halfway from key 1 to key 2
        {36, 0, between(1, 2, 0.8f)},               // frame 18
        {50, 0, between(2, 0, 0.5f)},               // frame 25: from the last key toward the end, then key 0
        {30, relative, between(1, 2, 0.5f, true)},  // relative to key 0
        {50, relative, between(2, 0, 0.5f, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " flags " << c.flags);
        set_animation(2, 1, c.flags);
        EXPECT_EQ(sample(c.time), 0u);
        EXPECT_EQ(root_translation(), c.root);
        EXPECT_EQ(load_u32(rdram, time_word), c.time);
        EXPECT_TRUE(matrices_untouched()) << "no parts without the option";
    }
}

TEST_F(KeyframeSampling, TheTimeWrapsClampsOrRestartsAtTheEnd) {
    struct Case {
        uint16_t flags;
        uint32_t time;
        uint32_t result;
        uint32_t time_after;
        Vector root;
    };
    const Case cases[] = {
        {0, 59, 0, 59, between(2, 0, 0.95f)},
        {0, 60, 1, 0, between(0, 1, 0.0f)},
        {0, 130, 1, 10, between(0, 1, 0.5f)},      // beyond twice the end: below it in one call
        {clamp, 60, 1, 59, between(2, 0, 0.95f)},  // just before the end: E - C1
        {clamp, 500, 1, 59, between(2, 0, 0.95f)},
        {restart, 50, 0, 0, between(0, 1, 0.0f)},
        {restart | clamp, 500, 0, 0, between(0, 1, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " flags " << c.flags);
        set_animation(2, 1, c.flags);
        EXPECT_EQ(sample(c.time), c.result);
        EXPECT_EQ(load_u32(rdram, time_word), c.time_after);
        EXPECT_EQ(root_translation(), c.root);
    }
}

TEST_F(KeyframeSampling, AWrapThatCannotShortenTheTimeRestartsItInsteadOfLooping) {
    // An end time far below the time's precision (a huge rate) or not above zero (a negative
    // rate): subtracting it never brings the time below it.
    for (int32_t rate : {0x40000000, -2}) {
        SCOPED_TRACE(rate);
        set_animation(rate, 1, 0);
        EXPECT_EQ(sample(1000), 1u);
        EXPECT_EQ(load_u32(rdram, time_word), 0u);
    }
}

TEST_F(KeyframeSampling, HoldAtTheEndReturnsTheEndKeysTranslationAndPosesNothing) {
    auto scaled = [](uint32_t key, double factor, bool from_key_0) {
        Vector v{};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            v[axis] = static_cast<float>(key_translations[key][axis] * factor);
            if (from_key_0) {
                v[axis] = static_cast<float>(v[axis] - key_translations[0][axis] * factor);
            }
        }
        return v;
    };
    struct Case {
        int32_t direction;
        uint16_t flags;
        uint32_t time;
        Vector root;
    };
    const Case cases[] = {
        {1, hold, 40, scaled(2, d2, false)},  // frame 20, the last key's
        {1, hold, 50, scaled(2, d2, false)},      {1, hold | relative, 50, scaled(2, d2, true)},
        {0, hold, 0, scaled(0, d1, false)},  // backward: frame 29 at the start
        {0, hold | relative, 0, Vector{0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " time " << c.time << " flags " << c.flags);
        set_animation(2, c.direction, c.flags);
        mark_outputs();
        EXPECT_EQ(sample(c.time, pose), 1u);
        EXPECT_EQ(root_translation(), c.root);
        EXPECT_TRUE(matrices_untouched());
        EXPECT_EQ(load_u32(rdram, time_word), c.time);
    }
    // Before the last key the hold changes nothing.
    set_animation(2, 1, hold);
    EXPECT_EQ(sample(30), 0u);
    EXPECT_EQ(root_translation(), between(1, 2, 0.5f));
}

TEST_F(KeyframeSampling, BackwardPlaysTheKeysFromTheEndTowardTheStart) {
    // Frame position 29 - time / 2.
    struct Case {
        uint32_t time;
        Vector root;
    };
    const Case cases[] = {
        {0, between(2, 0, 0.9f)},   // frame 29: the last key, then key 0 (no hold)
        {18, between(2, 0, 0.0f)},  // frame 20
        {20, between(1, 2, 0.9f)},  // frame 19
        {38, between(1, 2, 0.0f)},  // frame 10
        {58, between(0, 1, 0.0f)},  // frame 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        set_animation(2, 0, 0);
        EXPECT_EQ(sample(c.time), 0u);
        EXPECT_EQ(root_translation(), c.root);
    }
}

TEST_F(KeyframeSampling, AnotherDirectionReadsTheKeyAfterTheLastAndIgnoresTheHold) {
    set_animation(2, 2, hold);
    EXPECT_EQ(sample(50), 0u);
    EXPECT_EQ(root_translation(), between(2, 3, 0.5f));
}

TEST_F(KeyframeSampling, PartsArePosedAlongTheParentTable) {
    constexpr uint32_t expected = 0x80288000;
    struct Case {
        uint32_t key;
        uint32_t next;
        float fraction;
    };
    for (Case c : {Case{0, 1, 0.25f}, Case{1, 2, 0.5f}, Case{2, 0, 0.75f}}) {
        SCOPED_TRACE(c.key);
        mark_outputs();
        call_with(func_80025CF8, parts, c.key, c.fraction, matrices);
        reference_pose(c.key, c.next, c.fraction, expected);
        EXPECT_EQ(posed(), console_bytes(rdram, expected, 64 * parts));
    }
    // The root part: the rotation's rows times D4 and the row (0, 0, 0, F), no translation.
    Matrix root_part = load_matrix(rdram, matrices);
    EXPECT_EQ(root_part[12], 0.0f);
    EXPECT_EQ(root_part[13], 0.0f);
    EXPECT_EQ(root_part[14], 0.0f);
    EXPECT_EQ(root_part[15], f_weight);

    // The sampler poses with the key and fraction it found: frame 15, key 1 halfway to key 2.
    mark_outputs();
    set_animation(2, 1, 0);
    EXPECT_EQ(sample(30, pose), 0u);
    reference_pose(1, 2, 0.5f, expected);
    EXPECT_EQ(posed(), console_bytes(rdram, expected, 64 * parts));
}

}  // namespace

}  // namespace keyframe_sampling_test
