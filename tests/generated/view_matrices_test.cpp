// The library's look-at and perspective builders and their fixed-point forms.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "generated/routines.h"
#include "matrix_support.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/trigonometry_data.h"

namespace view_matrices_test {

namespace {

using namespace matrix_support;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f64;

// A matrix takes 0x40 bytes in either form, a light pair 0x20 and a set of highlight coordinates
// 0x10, so the buffers from here on do not overlap and each expected buffer can be compared with
// its partner.
constexpr uint32_t matrix = 0x80200000;
constexpr uint32_t fixed = 0x80200100;
constexpr uint32_t fixed_expected = 0x80200200;
constexpr uint32_t lights = 0x80200300;
constexpr uint32_t lights_expected = 0x80200340;
constexpr uint32_t hilite = 0x80200380;
constexpr uint32_t hilite_expected = 0x802003A0;
constexpr uint32_t normalisation = 0x80200402;  // a halfword beside 0x80200400
constexpr uint32_t normalisation_neighbour = 0x80200400;

// Doubles of the game's data that the builders read.
constexpr uint32_t look_at_numerators = 0x8009B350;  // look, then sides 8 bytes on
constexpr uint32_t reflect_numerators = 0x8009B370;
constexpr uint32_t hilite_numerators = 0x8009B380;
constexpr uint32_t light_1_threshold = 0x8009B390;
constexpr uint32_t light_2_numerator = 0x8009B398;
constexpr uint32_t light_2_threshold = 0x8009B3A0;
constexpr uint32_t float_perspective = 0x8009B3B0;  // degrees to radians, saturation, numerator
// Laid out like float_perspective, but read by the fixed-point builder, so changing one table must
// not affect the other routine.
constexpr uint32_t fixed_perspective = 0x8009B3D0;

struct Vec {
    float x, y, z;
};

struct View {
    Vec eye, target, up;
};

// The eye sits on the positive z axis and looks at the origin. With the planted numerators the
// look vector is (0, 0, 1) and right and up are the x and y axes, which lets the expected values
// be worked out by hand.
constexpr View straight_view{{0, 0, 5}, {0, 0, 0}, {0, 1, 0}};

uint32_t word(float value) {
    return std::bit_cast<uint32_t>(value);
}

class ViewMatrices : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        trigonometry_data::plant(rdram);
        // A basis vector is scaled by its numerator divided by its length. The -1.0 turns the
        // eye-to-target direction around, so the look vector points back at the eye; the 1.0 gives
        // right and up unit length.
        for (uint32_t numerators : {look_at_numerators, reflect_numerators, hilite_numerators}) {
            store_f64(rdram, numerators, -1.0);
            store_f64(rdram, numerators + 8, 1.0);
        }
        store_f64(rdram, light_1_threshold, 0.1);
        store_f64(rdram, light_2_numerator, 1.0);
        store_f64(rdram, light_2_threshold, 0.1);
        // Both builders start from equal constants, so the fixed-point result can be compared with
        // the converted float result. Tests then change one table to show which routine reads it.
        for (uint32_t data : {float_perspective, fixed_perspective}) {
            store_f64(rdram, data, std::numbers::pi / 180.0);
            store_f64(rdram, data + 8, 2.0);
            store_f64(rdram, data + 16, 131072.0);
        }
        // Both light buffers get the same filler: bytes that a routine leaves alone compare equal
        // between the two, and stand out as 0xAA in a check of single bytes.
        recomp::fill_console(rdram, lights, 0xAA, 0x20);
        recomp::fill_console(rdram, lights_expected, 0xAA, 0x20);
    }

    // Calls with the arguments set directly: a0..a3, then the stack words at stack_top + 0x10.
    void call_with_words(recomp_func_t* routine, const std::vector<uint32_t>& words) {
        // Floats have to arrive here as bit patterns from word(). In the highlight call the eye's
        // x is word 3, so it travels in a3, an integer register, and the remaining coordinates go
        // on the stack.
        for (unsigned n = 0; n < words.size(); ++n) {
            if (n < 4) {
                recomp::set_argument(&ctx, n, words[n]);
            } else {
                recomp::store_u32(rdram, recomp::stack_argument_address(&ctx, n), words[n]);
            }
        }
        call(routine);
    }

    void look_at(uint32_t destination, const View& v) {
        call_with(func_800847D0, destination, v.eye.x, v.eye.y, v.eye.z, v.target.x, v.target.y, v.target.z, v.up.x,
                  v.up.y, v.up.z);
    }

    void look_at_reflect(recomp_func_t* routine, uint32_t destination, uint32_t light_pair, const View& v) {
        call_with(routine, destination, light_pair, v.eye.x, v.eye.y, v.eye.z, v.target.x, v.target.y, v.target.z,
                  v.up.x, v.up.y, v.up.z);
    }

    // The order of the words fixes the slot numbers that slot_vector() is given: after three
    // addresses and three vectors, light_1 starts at word 12 and light_2 at word 15, with the size
    // in words 18 and 19. A word added before them would shift those numbers.
    void look_at_hilite(recomp_func_t* routine, uint32_t destination, uint32_t light_pair, uint32_t coordinates,
                        const View& v, Vec light_1, Vec light_2, int32_t width = 32, int32_t height = 16) {
        call_with_words(routine, {destination,
                                  light_pair,
                                  coordinates,
                                  word(v.eye.x),
                                  word(v.eye.y),
                                  word(v.eye.z),
                                  word(v.target.x),
                                  word(v.target.y),
                                  word(v.target.z),
                                  word(v.up.x),
                                  word(v.up.y),
                                  word(v.up.z),
                                  word(light_1.x),
                                  word(light_1.y),
                                  word(light_1.z),
                                  word(light_2.x),
                                  word(light_2.y),
                                  word(light_2.z),
                                  static_cast<uint32_t>(width),
                                  static_cast<uint32_t>(height)});
    }

    // Used after a call to see whether the routine changed its caller's argument words. The first
    // slot must be 4 or higher, since call_with_words() puts words 0 to 3 in registers.
    Vec slot_vector(unsigned first_slot) {
        uint32_t address = recomp::stack_argument_address(&ctx, first_slot);
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }

    // The words are read as signed because a wrapped or negative texture size gives negative
    // coordinates.
    std::array<int32_t, 4> hilite_coordinates(uint32_t coordinates) {
        std::array<int32_t, 4> values{};
        for (uint32_t i = 0; i < 4; ++i) {
            values[i] = static_cast<int32_t>(load_u32(rdram, coordinates + 4 * i));
        }
        return values;
    }

    // Despite its name, normalisation_value is an address: the routine stores a halfword there,
    // and stores nothing when it is 0.
    void perspective(recomp_func_t* routine, uint32_t destination, uint32_t normalisation_value, float fovy,
                     float aspect, float near_plane, float far_plane, float scale) {
        call_with(routine, destination, normalisation_value, fovy, aspect, near_plane, far_plane, scale);
    }

    // The expected value goes through the console's own routines and the same rounding steps, a
    // double product narrowed to float and then halved, so that the results can be compared bit
    // for bit. For 60 degrees the half angle is about 0.5236 and the result about 1.732.
    float cotangent(float fovy, uint32_t degrees_to_radians) {
        float half = static_cast<float>(static_cast<double>(fovy) * recomp::load_f64(rdram, degrees_to_radians)) / 2.0f;
        call_with(func_80084650, half);
        // The second call leaves its own result in f0, so the cosine must be saved before it.
        float cosine = f0();
        call_with(func_80086E50, half);
        return cosine / f0();
    }
};

TEST_F(ViewMatrices, LookAtPutsTheBasisInTheColumnsAndTheEyeAtTheOrigin) {
    look_at(matrix, straight_view);
    EXPECT_EQ(load_matrix(rdram, matrix), (Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}));

    std::mt19937 random(17);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    for (int round = 0; round < 100; ++round) {
        // The up vector has y = 1 and x and z of up to 5 either way, so in general it is neither
        // of unit length nor perpendicular to the look vector; the routine has to correct both for
        // the checks below to hold.
        View v{{coordinate(random), coordinate(random), coordinate(random)},
               {coordinate(random), coordinate(random), coordinate(random)},
               {0.1f * coordinate(random), 1.0f, 0.1f * coordinate(random)}};
        look_at(matrix, v);
        Matrix m = load_matrix(rdram, matrix);
        // Points are treated as row vectors, so the translation is in elements 12 to 14 and each
        // output coordinate uses one column.
        auto transform = [&](Vec p, unsigned column) {
            return p.x * m[column] + p.y * m[4 + column] + p.z * m[8 + column] + m[12 + column];
        };
        Vec d{v.target.x - v.eye.x, v.target.y - v.eye.y, v.target.z - v.eye.z};
        float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The eye must land on the origin and the target on the negative z axis at its real
        // distance. The target's tolerance grows with that distance, as the rounding error does.
        for (unsigned column = 0; column < 3; ++column) {
            EXPECT_NEAR(transform(v.eye, column), 0.0f, 1e-4);
            EXPECT_NEAR(transform(v.target, column), column == 2 ? -distance : 0.0f, 1e-4 * distance);
            for (unsigned other = 0; other < 3; ++other) {  // orthonormal columns
                float dot = m[column] * m[other] + m[4 + column] * m[4 + other] + m[8 + column] * m[8 + other];
                EXPECT_NEAR(dot, column == other ? 1.0f : 0.0f, 1e-5);
            }
            EXPECT_EQ(m[4 * column + 3], 0.0f);
        }
        EXPECT_EQ(m[15], 1.0f);
    }
}

TEST_F(ViewMatrices, EachLookAtReadsItsOwnNumerators) {
    struct Case {
        uint32_t numerators;
        double look, sides;
        float look_z, side, eye_z;
    };
    const Case cases[] = {{look_at_numerators, -1.0, 1.0, 1.0f, 1.0f, -5.0f},
                          {reflect_numerators, -2.0, 0.5, 2.0f, 0.5f, -10.0f},
                          {hilite_numerators, -4.0, 0.25, 4.0f, 0.25f, -20.0f}};
    // Different values for each routine reveal one that reads another's table. In the second row
    // the look numerator -2.0 gives a look vector of (0, 0, 2), so the eye's z term is -(5 x 2) =
    // -10, while right and up are 0.5 long however long the look vector is.
    for (const Case& c : cases) {
        store_f64(rdram, c.numerators, c.look);
        store_f64(rdram, c.numerators + 8, c.sides);
    }
    look_at(matrix, straight_view);
    Matrix plain = load_matrix(rdram, matrix);
    look_at_reflect(func_80084EE0, matrix, lights, straight_view);
    Matrix reflect = load_matrix(rdram, matrix);
    look_at_hilite(func_800854D0, matrix, lights, hilite, straight_view, {0, 0, 1}, {0, 0, 1});
    Matrix with_hilite = load_matrix(rdram, matrix);
    // The results are listed in the order of the cases, since the loop pairs them by index.
    const Matrix* results[] = {&plain, &reflect, &with_hilite};
    for (unsigned i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(*results[i], (Matrix{c.side, 0, 0, 0, 0, c.side, 0, 0, 0, 0, c.look_z, 0, 0, 0, c.eye_z, 1})) << i;
    }
}

TEST_F(ViewMatrices, LookAtsWithLightsBuildTheSameMatrixAsThePlainLookAt) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    for (int round = 0; round < 50; ++round) {
        View v{{coordinate(random), coordinate(random), coordinate(random)},
               {coordinate(random), coordinate(random), coordinate(random)},
               {coordinate(random), coordinate(random), coordinate(random)}};
        // The comparison is on bit patterns, so a difference in the last place or in the sign of a
        // zero would fail. The three routines therefore have to round alike, and the light
        // directions must not influence the matrix.
        look_at(matrix, v);
        auto plain = bits_of(load_matrix(rdram, matrix));
        look_at_reflect(func_80084EE0, matrix, lights, v);
        EXPECT_EQ(bits_of(load_matrix(rdram, matrix)), plain);
        look_at_hilite(func_800854D0, matrix, lights, hilite, v, {1, 2, 3}, {-3, 2, 1});
        EXPECT_EQ(bits_of(load_matrix(rdram, matrix)), plain);
    }
}

TEST_F(ViewMatrices, ReflectionLightsCarryRightAndUpAsSignedBytes) {
    struct Case {
        Vec up;
        std::array<uint8_t, 3> right, up_bytes;
    };
    // In the last row, up (1, 1, 0) crossed with the look vector (0, 0, 1) gives right (1, -1, 0),
    // normalised to 0.7071 and -0.7071. Times 128 that is 90.5 either way, truncated to 90 and
    // -90, the bytes 0x5A and 0xA6.
    const Case cases[] = {
        {{0, 1, 0}, {0x7F, 0x00, 0x00}, {0x00, 0x7F, 0x00}},   // 1.0 x 128 clamps to 127
        {{0, -1, 0}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}},  // -1.0 gives -128: no lower clamp
        {{1, 1, 0}, {0x5A, 0xA6, 0x00}, {0x5A, 0x5A, 0x00}},   // +-0.7071 x 128 truncate to +-90
    };
    for (const Case& c : cases) {
        View v = straight_view;
        v.up = c.up;
        // Each light takes 16 bytes: a colour and its copy in the first eight, then the direction
        // in bytes 8 to 10. The first light carries right and the second carries up.
        std::array<uint8_t, 32> expected{};
        expected.fill(0xAA);  // bytes 0x0B-0x0F and 0x1B-0x1F are not written
        for (unsigned i = 0; i < 8; ++i) {
            expected[i] = 0;
            expected[0x10 + i] = (i == 1 || i == 5) ? 0x80 : 0;  // light 1: green and its copy
        }
        for (unsigned i = 0; i < 3; ++i) {
            expected[8 + i] = c.right[i];
            expected[0x18 + i] = c.up_bytes[i];
        }
        for (recomp_func_t* routine : {func_80084EE0, func_800854D0}) {
            // Both routines write the same expected bytes, so without a refill the second could
            // pass on what the first left behind.
            recomp::fill_console(rdram, lights, 0xAA, 0x20);
            if (routine == func_80084EE0) {
                look_at_reflect(routine, matrix, lights, v);
            } else {
                look_at_hilite(routine, matrix, lights, hilite, v, {0, 0, 1}, {0, 0, 1});
            }
            std::vector<uint8_t> bytes = console_bytes(rdram, lights, 0x20);
            EXPECT_EQ(bytes, std::vector<uint8_t>(expected.begin(), expected.end())) << c.up.x << "," << c.up.y;
        }
    }
}

TEST_F(ViewMatrices, HighlightsComeFromTheHalfVectorOfEachLight) {
    struct Case {
        Vec light_1, light_2;
        std::array<int32_t, 4> coordinates;  // x1, y1, x2, y2 for a 32 x 16 texture
    };
    // A coordinate is 4 x size plus 2 x size x the half vector's part along right or up. For light
    // (0, 1, 0) that part is 0.7071, so y = 64 + 32 x 0.7071 = 86.6, truncated to 86; the opposite
    // light gives 64 - 22.6, or 41. Without a half vector the result is 2 x size, here 64 and 32.
    // The lengths 3 and 2 show that the directions are normalised first.
    const Case cases[] = {
        {{0, 0, 3}, {0, 0, -1}, {128, 64, 64, 32}},  // along the look vector; against it: no half vector
        {{1, 0, 0}, {-1, 0, 0}, {173, 64, 82, 64}},  // 128 +- 2 (32 x 0.7071)
        {{0, 1, 0}, {0, -2, 0}, {128, 86, 128, 41}},
    };
    for (const Case& c : cases) {
        look_at_hilite(func_800854D0, matrix, lights, hilite, straight_view, c.light_1, c.light_2);
        EXPECT_EQ(hilite_coordinates(hilite), c.coordinates) << c.light_1.x << "," << c.light_1.y;
    }
}

TEST_F(ViewMatrices, EachHighlightReadsItsOwnNumeratorAndThreshold) {
    store_f64(rdram, light_2_threshold, 10.0);  // light 2's half vector must now be longer than 10
    store_f64(rdram, light_2_numerator, 2.0);
    // Light 2, scaled to length 2, and the unit look vector at right angles to it add up to a
    // length of about 2.24. That is below 10, so light 2 falls back to 64 and 32, while light 1
    // keeps its threshold of 0.1 and still gives 173.
    look_at_hilite(func_800854D0, matrix, lights, hilite, straight_view, {3, 0, 0}, {1, 0, 0}, 32, 16);
    EXPECT_EQ(hilite_coordinates(hilite), (std::array<int32_t, 4>{173, 64, 64, 32}));

    // The directions are normalised in the argument words: light 1 to length 1, light 2 to 2.
    Vec light_1 = slot_vector(12);
    Vec light_2 = slot_vector(15);
    EXPECT_EQ(light_1.x, 1.0f);
    EXPECT_EQ(light_2.x, 2.0f);
    EXPECT_EQ(light_1.y, 0.0f);
    EXPECT_EQ(light_2.z, 0.0f);
}

TEST_F(ViewMatrices, HighlightSizesWrapAsThirtyTwoBitIntegers) {
    // No half vector: 2 x size in integer arithmetic, wrapping.
    look_at_hilite(func_800854D0, matrix, lights, hilite, straight_view, {0, 0, -1}, {0, 0, -1}, 0x40000001, -7);
    EXPECT_EQ(hilite_coordinates(hilite), (std::array<int32_t, 4>{-2147483646, -14, -2147483646, -14}));
}

TEST_F(ViewMatrices, FixedLookAtsConvertTheFloatResultAndLeaveTheCallersWordsAlone) {
    std::mt19937 random(29);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    for (int round = 0; round < 20; ++round) {
        View v{{coordinate(random), coordinate(random), coordinate(random)},
               {coordinate(random), coordinate(random), coordinate(random)},
               {coordinate(random), coordinate(random), coordinate(random)}};
        // The expected bytes come from two steps, the float builder and then func_80085F30 to
        // convert its matrix; the fixed-point routine must produce the same bytes in one call.
        look_at_reflect(func_80084EE0, matrix, lights_expected, v);
        call(func_80085F30, {matrix, fixed_expected});
        look_at_reflect(func_80085458, fixed, lights, v);
        EXPECT_EQ(console_bytes(rdram, fixed, 0x40), console_bytes(rdram, fixed_expected, 0x40));
        EXPECT_EQ(console_bytes(rdram, lights, 0x20), console_bytes(rdram, lights_expected, 0x20));

        Vec light_1{coordinate(random), coordinate(random), coordinate(random)};
        Vec light_2{coordinate(random), coordinate(random), coordinate(random)};
        // This call normalises the light directions in the argument words themselves. The
        // wrapper's call below writes the words afresh, so the slot checks at the end show what
        // the wrapper did and not what is left from here.
        look_at_hilite(func_800854D0, matrix, lights_expected, hilite_expected, v, light_1, light_2);
        call(func_80085F30, {matrix, fixed_expected});
        look_at_hilite(func_80085E54, fixed, lights, hilite, v, light_1, light_2);
        EXPECT_EQ(console_bytes(rdram, fixed, 0x40), console_bytes(rdram, fixed_expected, 0x40));
        EXPECT_EQ(console_bytes(rdram, lights, 0x20), console_bytes(rdram, lights_expected, 0x20));
        EXPECT_EQ(hilite_coordinates(hilite), hilite_coordinates(hilite_expected));
        EXPECT_EQ(slot_vector(12).x, light_1.x);  // normalised in the wrapper's own words
        EXPECT_EQ(slot_vector(15).z, light_2.z);
    }
}

TEST_F(ViewMatrices, EyeOnTheTargetGivesNotANumberWithoutAFault) {
    View v{{1, 2, 3}, {1, 2, 3}, {0, 1, 0}};
    look_at_reflect(func_80084EE0, matrix, lights, v);
    // The eye-to-target distance is zero, so the numerator over it is infinite, and infinity times
    // a zero component is not a number. That spreads to right, up and the translation; the indices
    // skip column 3, which holds constants.
    Matrix m = load_matrix(rdram, matrix);
    for (unsigned i : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u, 12u, 13u, 14u}) {
        EXPECT_TRUE(std::isnan(m[i])) << i;
    }
    // The shift drops the fourth byte, which the routine does not write and which still holds the
    // filler.
    EXPECT_EQ(load_u32(rdram, lights + 8) >> 8, 0x7F7F7Fu);  // not-a-number is not below 127

    look_at_reflect(func_80085458, fixed, lights, v);
    for (unsigned i = 0; i < 16; ++i) {
        // The fixed form keeps sixteen integer halves in its first 0x20 bytes and the matching
        // fractions in the next 0x20. An element that is not a number becomes 0x7FFFFFFF, split
        // into 0x7FFF and 0xFFFF, while 1.0 is stored as 1 and 0.
        unsigned row = i / 4, column = i % 4;
        bool projective = column == 3;
        uint16_t integer = load_u16(rdram, fixed + 8 * row + 2 * column);
        uint16_t fraction = load_u16(rdram, fixed + 0x20 + 8 * row + 2 * column);
        EXPECT_EQ(integer, projective ? (row == 3 ? 1 : 0) : 0x7FFF) << i;
        EXPECT_EQ(fraction, projective ? 0 : 0xFFFF) << i;
    }
}

TEST_F(ViewMatrices, PerspectiveScalesEveryElementZerosIncluded) {
    const float near_plane = 10.0f, far_plane = 1000.0f, aspect = 4.0f / 3.0f;
    float cot = cotangent(60.0f, float_perspective);
    perspective(func_80086340, matrix, 0, 60.0f, aspect, near_plane, far_plane, 2.0f);
    Matrix expected{};
    // The grouping of these expressions matters, because the comparison is bit for bit and another
    // order could round differently. With these planes element 10 is 1010 / -990 x 2, about -2.04,
    // and element 14 is 20000 / -990 x 2, about -40.4.
    expected[0] = (cot / aspect) * 2.0f;
    expected[5] = cot * 2.0f;
    expected[10] = ((near_plane + far_plane) / (near_plane - far_plane)) * 2.0f;
    expected[11] = -2.0f;
    expected[14] = (((near_plane + near_plane) * far_plane) / (near_plane - far_plane)) * 2.0f;
    EXPECT_EQ(bits_of(load_matrix(rdram, matrix)), bits_of(expected));  // m(3, 3) stays +0

    perspective(func_80086340, matrix, 0, 60.0f, aspect, near_plane, far_plane, -1.0f);
    Matrix m = load_matrix(rdram, matrix);
    EXPECT_EQ(m[11], 1.0f);
    for (unsigned i : {1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 12u, 13u, 15u}) {
        // The bits are compared because -0 and +0 are equal as floats; the sign is the evidence
        // that the zeros were multiplied by the scale as well.
        EXPECT_EQ(std::bit_cast<uint32_t>(m[i]), 0x80000000u) << i;  // 0 x -1 is -0
    }
}

TEST_F(ViewMatrices, PerspectiveNormalisationValue) {
    struct Case {
        float near_plane, far_plane;
        double saturation, numerator;
        uint16_t value;
    };
    const float not_a_number = std::numeric_limits<float>::quiet_NaN();
    // When near + far is above the threshold, the value is the numerator divided by that sum,
    // truncated, with its low 16 bits stored; otherwise it is 0xFFFF. A sum of 2 is not above 2.0,
    // but with the threshold at 1.0 it gives 131072 / 2 = 65536. A sum that is not a number fails
    // the comparison and also ends as 0xFFFF.
    const Case cases[] = {
        {10.0f, 1000.0f, 2.0, 131072.0, 129},  // 131072 / 1010, truncated
        {1.0f, 1.0f, 2.0, 131072.0, 0xFFFF},   // near + far not above the threshold
        {0.25f, 0.5f, 2.0, 131072.0, 0xFFFF},        {1.0f, 1.0f, 1.0, 131072.0, 1},  // 65536: low 16 bits 0 become 1
        {0.25f, 0.75f, 0.0, 3.0e9, 0x5E00},  // 3e9 as an unsigned integer: 0xB2D05E00
        {not_a_number, 1.0f, 2.0, 131072.0, 0xFFFF},
    };
    for (const Case& c : cases) {
        store_f64(rdram, float_perspective + 8, c.saturation);
        store_f64(rdram, float_perspective + 16, c.numerator);
        // One word covers both halfwords: it overwrites the previous case's result, so a missing
        // store would show, and it marks the neighbour, so a store wider than a halfword would
        // show too.
        recomp::store_u32(rdram, normalisation_neighbour, 0xAAAAAAAA);
        perspective(func_80086340, matrix, normalisation, 45.0f, 1.0f, c.near_plane, c.far_plane, 1.0f);
        EXPECT_EQ(load_u16(rdram, normalisation), c.value) << c.near_plane << " " << c.far_plane;
        EXPECT_EQ(load_u16(rdram, normalisation_neighbour), 0xAAAA);
    }
    // With a1 = 0 nothing is written: console address 0 lies outside the committed memory, so a
    // write there would fault.
    perspective(func_80086340, matrix, 0, 45.0f, 1.0f, 10.0f, 1000.0f, 1.0f);
}

TEST_F(ViewMatrices, FixedPerspectiveConvertsWithConstantsOfItsOwn) {
    perspective(func_80086340, matrix, normalisation, 45.0f, 1.5f, 5.0f, 500.0f, 1.0f);
    call(func_80085F30, {matrix, fixed_expected});
    // The fixed-point call writes to the same halfword, so the float form's value is saved first.
    // Here it is 131072 / 505, truncated to 259.
    uint16_t float_value = load_u16(rdram, normalisation);
    perspective(func_800864F0, fixed, normalisation, 45.0f, 1.5f, 5.0f, 500.0f, 1.0f);
    EXPECT_EQ(console_bytes(rdram, fixed, 0x40), console_bytes(rdram, fixed_expected, 0x40));
    EXPECT_EQ(load_u16(rdram, normalisation), float_value);

    // Its own degrees-to-radians factor, doubled, turns 22.5 degrees into the float form's 45.
    store_f64(rdram, fixed_perspective, std::numbers::pi / 90.0);
    store_f64(rdram, fixed_perspective + 8, 1.0e9);  // and its own threshold
    // The fixed_expected buffer still holds the 45-degree matrix. Halving the angle and doubling
    // the factor are exact in binary, so even the bytes must match. The planes add up to 505, far
    // below the new threshold of 1.0e9, which is why the value is now 0xFFFF.
    perspective(func_800864F0, fixed, normalisation, 22.5f, 1.5f, 5.0f, 500.0f, 1.0f);
    EXPECT_EQ(console_bytes(rdram, fixed, 0x40), console_bytes(rdram, fixed_expected, 0x40));
    EXPECT_EQ(load_u16(rdram, normalisation), 0xFFFF);
}

}  // namespace

}  // namespace view_matrices_test
