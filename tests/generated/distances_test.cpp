// The game's fast distance estimates: each branch has its own weight pair, planted distinct so
// that the exact result tells which branch ran.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/memory.h"

namespace distances_test {

namespace {

namespace data = math_data;

uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Weight pairs in address order.
enum Pair : uint32_t {
    ground_z_larger,
    ground_x_larger,
    space_x_larger,
    space_z_larger,
    space_ground_larger,
    space_height_larger,
    plane_y_larger,
    plane_x_larger,
    points_y_larger,
    points_x_larger,
};

float weighted(float larger, float smaller, Pair pair) {
    return larger + (smaller * data::first_weight(pair)) * data::second_weight;
}

struct Vector {
    float x, y, z;
};

class FastDistances : public MathTest {
protected:
    // The vectors travel by value: a in a0..a2, b in a3 and the stack words.
    float between(recomp_func_t* routine, Vector a, Vector b) {
        call_with(routine, bits(a.x), bits(a.y), bits(a.z), bits(b.x), bits(b.y), bits(b.z));
        return f0();
    }
    float ground(Vector a, Vector b) {
        return between(func_800422A0, a, b);
    }
    float space(Vector a, Vector b) {
        return between(func_8004233C, a, b);
    }
    float plane(float x, float y) {
        call_with(func_80042440, x, y);
        return f0();
    }
    float points(float ax, float ay, float bx, float by) {
        call_with(func_800424B4, bits(ax), bits(ay), bits(bx), bits(by));
        return f0();
    }
    float sorted_length(Vector v) {
        constexpr uint32_t vector = 0x80100000;
        recomp::store_f32(rdram, vector, v.x);
        recomp::store_f32(rdram, vector + 4, v.y);
        recomp::store_f32(rdram, vector + 8, v.z);
        call_with(func_80044A14, vector);
        return f0();
    }
};

TEST_F(FastDistances, EachBranchTakesItsOwnWeightsAndATieTakesTheElseBranch) {
    struct Case {
        const char* name;
        float result;
        float expected;
    };
    const Case cases[] = {
        {"ground, x larger", ground({0, 100, 0}, {4, -50, 1}), weighted(4, 1, ground_x_larger)},
        {"ground, z larger", ground({-1, 0, 6}, {1, 9, 0}), weighted(6, 2, ground_z_larger)},
        {"ground, tie", ground({2, 0, 0}, {0, 0, 2}), weighted(2, 2, ground_z_larger)},
        {"space, x then height", space({4, 10, 1}, {0, 0, 0}),
         weighted(10, weighted(4, 1, space_x_larger), space_height_larger)},
        {"space, z then ground", space({0, 0, 0}, {-1, 1, -4}),
         weighted(weighted(4, 1, space_z_larger), 1, space_ground_larger)},
        {"space, ties", space({0, 0, 0}, {2, 2.375f, 2}),  // the ground estimate is 2.375 too
         weighted(weighted(2, 2, space_z_larger), 2.375f, space_ground_larger)},
        {"plane, x larger", plane(-5, 3), weighted(5, 3, plane_x_larger)},
        {"plane, y larger", plane(1, -7), weighted(7, 1, plane_y_larger)},
        {"plane, tie", plane(3, -3), weighted(3, 3, plane_y_larger)},
        {"points, x larger", points(8, 1, 0, 2), weighted(8, 1, points_x_larger)},
        {"points, y larger", points(1, 1, 2, -4), weighted(5, 1, points_y_larger)},
        {"points, tie", points(0, 0, 1, 1), weighted(1, 1, points_y_larger)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(c.result), bits(c.expected)) << c.name;
    }
}

TEST_F(FastDistances, EqualPointsGiveZero) {
    Vector p{3.5f, -2.0f, 1e6f};
    for (float distance : {ground(p, p), space(p, p), points(p.x, p.y, p.x, p.y), plane(0, 0)}) {
        EXPECT_EQ(distance, 0.0f);
        EXPECT_TRUE(std::signbit(distance));  // a zero difference is negated to -0.0
    }
    EXPECT_EQ(bits(sorted_length({0, -0.0f, 0})), 0u);  // here only values below 0 are negated
}

TEST_F(FastDistances, SortedLengthWeightsTheMagnitudesByRankInDouble) {
    const float expected = 3 + 2 * 0.375f + 1 * 0.25f;
    const Vector permutations[] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3},   {2, 3, 1},
                                   {3, 1, 2}, {3, 2, 1}, {-1, 2, -3}, {-3, -2, -1}};
    for (const Vector& v : permutations) {
        EXPECT_EQ(bits(sorted_length(v)), bits(expected)) << v.x << " " << v.y << " " << v.z;
    }
    // Summed in float this would stay at 2^24; in double the weights add up to more than one.
    EXPECT_EQ(sorted_length({2, 16777216.0f, -2}), 16777218.0f);
}

}  // namespace

}  // namespace distances_test
