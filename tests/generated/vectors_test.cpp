// The game's plain vector routines: interpolation, normalisation, reflection, box centre,
// segment point at a given z and line-plane intersection.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/calls.h"
#include "recomp/memory.h"

namespace vectors_test {

namespace {

namespace data = math_data;

uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

struct Vector {
    float x, y, z;
};

constexpr uint32_t first = 0x80100000;
constexpr uint32_t second = 0x80100020;
constexpr uint32_t third = 0x80100040;
constexpr uint32_t fourth = 0x80100060;

class Vectors : public MathTest {
protected:
    void put(uint32_t address, Vector v) {
        recomp::store_f32(rdram, address, v.x);
        recomp::store_f32(rdram, address + 4, v.y);
        recomp::store_f32(rdram, address + 8, v.z);
    }
    Vector get(uint32_t address) {
        return {recomp::load_f32(rdram, address), recomp::load_f32(rdram, address + 4),
                recomp::load_f32(rdram, address + 8)};
    }
    void expect_vector(uint32_t address, Vector expected) {
        Vector v = get(address);
        EXPECT_EQ(bits(v.x), bits(expected.x));
        EXPECT_EQ(bits(v.y), bits(expected.y));
        EXPECT_EQ(bits(v.z), bits(expected.z));
    }
};

TEST_F(Vectors, InterpolationReadsEachComponentBeforeWritingIt) {
    put(first, {1, -2, 10});
    put(second, {3, 2, 0});
    call_with(func_80041948, first, second, third, 0.25f);
    expect_vector(third, {1.5f, -1, 7.5f});
    call_with(func_80041948, first, second, first, 0.25f);  // out is a
    expect_vector(first, {1.5f, -1, 7.5f});
    put(first, {1, -2, 10});
    call_with(func_80041948, first, second, second, 2.0f);  // out is b, t beyond the segment
    expect_vector(second, {5, 6, -10});
    // Single precision, (b - a) t + a in that order.
    put(first, {0.1f, 0, 0});
    put(second, {0.7f, 0, 0});
    call_with(func_80041948, first, second, third, 0.3f);
    EXPECT_EQ(bits(get(third).x), bits((0.7f - 0.1f) * 0.3f + 0.1f));
}

TEST_F(Vectors, NormalisationScalesByTheDataFactorOverTheLength) {
    put(first, {3, 4, 0});
    call_with(func_80042204, first);
    EXPECT_EQ(f0(), 5.0f);
    Vector v = get(first);  // the factor is 2.0 / 5
    EXPECT_EQ(bits(v.x), bits(3 * (2.0f / 5)));
    EXPECT_EQ(bits(v.y), bits(4 * (2.0f / 5)));
    EXPECT_EQ(bits(v.z), 0u);

    put(first, {0, 0, 0});  // a zero vector is multiplied by the other constant, not divided
    call_with(func_80042204, first);
    EXPECT_EQ(bits(f0()), 0u);
    expect_vector(first, {0, 0, 0});

    put(first, {NAN, 1, 1});  // a not-a-number length is not 0: divided
    call_with(func_80042204, first);
    EXPECT_TRUE(std::isnan(f0()));
    EXPECT_TRUE(std::isnan(get(first).y));
}

TEST_F(Vectors, ReflectionUsesTheNormalAsGiven) {
    put(first, {1, -1, 0.5f});
    put(second, {0, 1, 0});
    call_with(func_80044D50, first, second, third);
    expect_vector(third, {1, 1, 0.5f});
    put(second, {0, 2, 0});  // not normalised: v - 2 (v.n) n = v + 8 y
    call_with(func_80044D50, first, second, first);
    expect_vector(first, {1, 7, 0.5f});
}

TEST_F(Vectors, BoxCentreIsReturnedAsTwoTruncatedHalfwordsAtAnyAddress) {
    put(first, {-10, 5, 3});
    put(first + 12, {2.5f, 100, -8});
    // The caller's record lies in its frame; this one also checks an unaligned result address.
    for (uint32_t record_offset : {0x18u, 0x19u}) {
        recomp::StackFrame frame(rdram, &ctx, 0x20);
        recomp::fill_console(rdram, frame.address(0x14), 0xEE, 12);
        uint32_t record = frame.call_for_record(func_800449AC, record_offset, first);
        EXPECT_EQ(recomp::result(&ctx), record);
        // x = -10 + 12.5 / 2 = -3.75 -> -3; z = 3 - 11 / 2 = -2.5 -> -2
        const uint8_t expected[4] = {0xFF, 0xFD, 0xFF, 0xFE};
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(recomp::load_u8(rdram, record + i), expected[i]) << i;
        }
        EXPECT_EQ(recomp::load_u8(rdram, record - 1), 0xEE);
        EXPECT_EQ(recomp::load_u8(rdram, record + 4), 0xEE);
    }
}

TEST_F(Vectors, SegmentPointAtAGivenZ) {
    put(first, {0, 10, 4});
    put(second, {8, 2, 0});
    call_with(func_80044C0C, first, second, 1.0f, third);
    expect_vector(third, {6, 4, 1});
    call_with(func_80044C0C, first, second, 8.0f, third);  // outside the segment
    expect_vector(third, {-8, 18, 8});
    // Equal z: the division gives infinities and not-a-number, and z is still written.
    put(second, {0, 2, 4});
    call_with(func_80044C0C, first, second, 1.0f, third);
    Vector v = get(third);
    EXPECT_TRUE(std::isnan(v.x));  // 0 times infinity
    EXPECT_TRUE(std::isinf(v.y));
    EXPECT_EQ(v.z, 1.0f);
}

TEST_F(Vectors, LineMeetsPlaneAnywhereAlongItUnlessNearlyParallel) {
    recomp::store_f32(rdram, fourth + 12, -2.0f);  // the plane y = 2
    put(fourth, {0, 1, 0});
    struct Case {
        Vector a, b;
        uint32_t met;
        Vector point;
    };
    const Vector untouched{-99, -99, -99};
    const Case cases[] = {
        {{1, 0, 1}, {1, 4, 1}, 1, {1, 2, 1}},
        {{0, 3, 0}, {2, 4, 0}, 1, {-2, 2, 0}},        // behind A: the whole line counts
        {{0, 0, 0}, {5, 0, 5}, 0, untouched},         // parallel
        {{0, 0, 0}, {5, 0.00005f, 5}, 0, untouched},  // below the limit
        {{0, 0, 0}, {5, 0.0002f, 5}, 1, {50000, 2, 50000}},
    };
    for (const Case& c : cases) {
        put(first, c.a);
        put(second, c.b);
        put(third, untouched);
        EXPECT_EQ(call_with(func_80044C5C, fourth, first, second, third), c.met);
        Vector v = get(third);
        EXPECT_FLOAT_EQ(v.x, c.point.x);
        EXPECT_FLOAT_EQ(v.y, c.point.y);
        EXPECT_FLOAT_EQ(v.z, c.point.z);
    }
}

}  // namespace

}  // namespace vectors_test
