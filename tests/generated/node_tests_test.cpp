// Box and rectangle tests: a point in a box, and the spatial tree's node tests of a point, a
// rectangle and a segment against a rectangle in the ground plane (the segment test driven by
// the game's crossing table), with the segment-against-box test over three projections.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "generated/routines.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace node_tests_test {

namespace {

using recomp::store_f32;
using recomp::store_u8;
using Point = std::array<float, 3>;
using Box = std::array<float, 6>;

// One byte for each of the 256 values an outcode can take. The segment tests below write their own
// entries here, so expected results follow from those and not from the game's data.
constexpr uint32_t crossing_table = 0x800A5810;
// The four points sit 16 bytes apart and take 12 bytes each. The box needs 24 bytes, so it comes
// last, where it overlaps none of them.
constexpr uint32_t a = 0x80330000;
constexpr uint32_t b = 0x80330010;
constexpr uint32_t p = 0x80330020;
constexpr uint32_t q = 0x80330030;
constexpr uint32_t box = 0x80330040;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Writes the operands of the routines into console memory, since those routines take addresses.
// Each test sets every operand it passes, and segment tests also fill the crossing table before
// calling.
class NodeTests : public test_support::ConsoleTest {
protected:
    void set_point(uint32_t address, const Point& point) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, address + 4 * axis, point[axis]);
        }
    }
    // The order is minimum x, y, z and then maximum x, y, z, all as consecutive floats.
    void set_box(const Box& values) {
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, box + 4 * k, values[k]);
        }
    }
    // Ground-plane points: x and z, with a y that the rectangle tests must not read.
    void set_ground(uint32_t address, float x, float z) {
        // Comparisons with NaN are false, so a routine that let y take part in its range checks
        // would turn an expected hit into a miss.
        set_point(address, {x, nan, z});
    }
    void fill_crossing_table(uint8_t value) {
        recomp::fill_console(rdram, crossing_table, value, 256);
    }
};

TEST_F(NodeTests, APointIsInABoxUpToItsFaces) {
    set_box({0, 10, 20, 5, 15, 25});
    struct Case {
        const char* what;
        Point point;
        uint32_t inside;
    };
    // Both ends of each range count as inside. The NaN case shows that a coordinate must compare
    // as within its range: it is neither below 10 nor above 15, yet the point is refused.
    const Case cases[] = {
        {"inside", {2, 12, 22}, 1},
        {"on the minimum corner", {0, 10, 20}, 1},
        {"on the maximum corner", {5, 15, 25}, 1},
        {"beyond x", {5.5f, 12, 22}, 0},
        {"below y", {2, 9.5f, 22}, 0},
        {"beyond z", {2, 12, 25.5f}, 0},
        {"not a number", {2, nan, 22}, 0},
    };
    for (const Case& c : cases) {
        set_point(a, c.point);
        EXPECT_EQ(call(func_8000B990, {a, box}), c.inside) << c.what;
    }
}

// The point's x sits in the last word of writable console memory, so its y and z lie in
// memory that cannot be read: a test that stops at x returns, one that reads on faults.
TEST_F(NodeTests, APointOutsideOnXIsRefusedWithoutReadingItsYOrZ) {
    // With x at this address, y would be at 0xA0000000, just past the writable range.
    constexpr uint32_t last_word = 0x9FFFFFFC;
    set_box({0, 0, 0, 5, 5, 5});
    // Against the box's x range of 0 to 5, 9 is outside and must return early, while 2 is inside
    // and forces a further read.
    for (float x : {9.0f, 2.0f}) {
        // The fault expected for x = 2 would end the whole test run, so each call gets a process
        // of its own. The result comes back through the child's printed output.
        test_support::ChildOutcome outcome = test_support::run_in_child([&] {
            store_f32(rdram, last_word, x);
            std::printf("v0 %u\n", call(func_8000B990, {last_word, box}));
        });
        if (x == 9.0f) {
            EXPECT_TRUE(outcome.exited && outcome.exit_status == 0) << outcome.err;
            EXPECT_EQ(outcome.out, "v0 0\n");
        } else {
            // This is the control: if x = 2 also exited normally, the memory after the last word
            // would be readable and the x = 9 case would prove nothing.
            EXPECT_FALSE(outcome.exited && outcome.exit_status == 0) << "x inside reads z: the guard is real";
        }
    }
}

TEST_F(NodeTests, APointIsInARectangleGivenByItsCornersInEitherOrder) {
    struct Case {
        const char* what;
        float x, z;
        uint32_t result;
    };
    // A hit is 2 here, not the 1 that the box test returns. The rectangle spans x 1 to 4 and z 5
    // to 9, edges included.
    const Case cases[] = {
        {"inside", 3, 7, 2},      {"on the low x edge", 1, 7, 2}, {"on the high z corner", 4, 9, 2},
        {"beyond x", 4.5f, 7, 0}, {"before z", 3, 4, 0},          {"z not a number", 3, nan, 0},
    };
    for (const Case& c : cases) {
        set_ground(a, c.x, c.z);
        set_ground(p, 1, 5);
        set_ground(q, 4, 9);
        EXPECT_EQ(call(func_8002F6DC, {a, p, q}), c.result) << c.what;
        // The other diagonal of the same rectangle: (4, 5) and (1, 9) still span x 1 to 4 and z 5
        // to 9, so the answer may not change.
        set_ground(p, 4, 5);
        set_ground(q, 1, 9);
        EXPECT_EQ(call(func_8002F6DC, {a, p, q}), c.result) << c.what << ", other corners";
        EXPECT_EQ(call(func_8002F6DC, {a, q, p}), c.result) << c.what << ", swapped";
    }
}

TEST_F(NodeTests, RectanglesOverlapByACornerOrByCrossing) {
    struct Rectangle {
        float x0, z0, x1, z1;
    };
    struct Case {
        const char* what;
        Rectangle query, node;
        uint32_t result;
    };
    // In the two crosses neither rectangle has a corner inside the other, so looking for contained
    // corners is not enough. For the query x 4 to 6, z -5 to 15, its corners miss the node on z
    // and the node's corners miss it on x.
    const Case cases[] = {
        {"identical", {0, 0, 10, 10}, {0, 0, 10, 10}, 2},
        {"a node corner in the query", {0, 0, 10, 10}, {8, 8, 20, 20}, 2},
        {"touching at an edge", {0, 0, 10, 10}, {10, 2, 20, 4}, 2},
        {"the node inside the query", {0, 0, 10, 10}, {2, 2, 3, 3}, 2},
        {"the query inside the node", {2, 2, 3, 3}, {0, 0, 10, 10}, 2},
        {"a cross, the query long on z", {4, -5, 6, 15}, {0, 0, 10, 10}, 2},
        {"a cross, the query long on x", {-5, 4, 15, 6}, {0, 0, 10, 10}, 2},
        {"apart on x", {0, 0, 10, 10}, {10.5f, 0, 20, 10}, 0},
        {"apart on z", {0, 0, 10, 10}, {0, -8, 10, -0.5f}, 0},
        {"side by side, overlapping only in x", {0, 0, 10, 10}, {2, 11, 8, 20}, 0},
    };
    for (const Case& c : cases) {
        for (bool swap_corners : {false, true}) {
            const Rectangle& r = c.query;
            const Rectangle& n = c.node;
            set_ground(a, swap_corners ? r.x1 : r.x0, r.z0);
            set_ground(b, swap_corners ? r.x0 : r.x1, r.z1);
            // The node is passed from its maximum x corner in both rounds, while the query starts
            // from its minimum x corner unless swapped. The two arguments are therefore never
            // given in the same corner order.
            set_ground(p, n.x1, swap_corners ? n.z0 : n.z1);
            set_ground(q, n.x0, swap_corners ? n.z1 : n.z0);
            EXPECT_EQ(call(func_8002F788, {a, b, p, q}), c.result)
                << c.what << (swap_corners ? ", corners swapped" : "");
        }
    }
}

// --- the segment against a rectangle -------------------------------------------------------

TEST_F(NodeTests, TheOutcodeOfTheSegmentsEndsPicksTheCrossingTableEntry) {
    set_ground(p, 10, 0);
    set_ground(q, 0, 10);
    struct Case {
        Point from, to;
        // The first end fills the low four bits and the second end the high four. Within each
        // half, 1 is below minimum x, 2 above maximum x, 4 below minimum z and 8 above maximum z.
        uint32_t outcode;
    };
    // For 0x69, the first end (-1, 11) gives 1 + 8 = 9 and the second (11, -1) gives 2 + 4 = 6.
    // Ends on a corner of the rectangle add no bits, as the last case shows.
    const Case cases[] = {
        {{5, nan, 5}, {5, nan, 5}, 0x00},     {{-1, nan, 5}, {5, nan, 5}, 0x01},  {{11, nan, 5}, {5, nan, 5}, 0x02},
        {{5, nan, -1}, {5, nan, 5}, 0x04},    {{5, nan, 11}, {5, nan, 5}, 0x08},  {{5, nan, 5}, {-1, nan, -1}, 0x50},
        {{-1, nan, 11}, {11, nan, -1}, 0x69}, {{10, nan, 0}, {0, nan, 10}, 0x00},
    };
    for (const Case& c : cases) {
        set_point(a, c.from);
        set_point(b, c.to);
        // Only the expected entry accepts, so reading any other one gives 0. The second half
        // inverts the table, which shows that the same entry can also refuse.
        fill_crossing_table(0);
        store_u8(rdram, crossing_table + c.outcode, 1);
        EXPECT_EQ(call(func_8002F4F4, {a, b, p, q}), 2u) << std::hex << c.outcode;
        fill_crossing_table(1);
        store_u8(rdram, crossing_table + c.outcode, 0);
        EXPECT_EQ(call(func_8002F4F4, {a, b, p, q}), 0u) << std::hex << c.outcode;
    }
}

TEST_F(NodeTests, TableEntriesZeroAndThirtyTwoRefuseAndOneAcceptsWithoutCornerTests) {
    set_ground(p, 0, 0);
    set_ground(q, 10, 10);
    // A segment through the middle, and one far beside the rectangle that corner tests 1 and 2
    // would refuse.
    struct Segment {
        const char* what;
        Point from, to;
    };
    const Segment segments[] = {{"through", {5, 0, -5}, {5, 0, 15}}, {"beside", {50, 0, -5}, {50, 0, 15}}};
    struct Entry {
        uint8_t value;
        uint32_t result;
    };
    for (const Segment& s : segments) {
        set_point(a, s.from);
        set_point(b, s.to);
        // The results depend on the low five bits: 32 leaves 0 and is refused, while 33 and 0xE1
        // leave 1 and are accepted. The segment at x = 50 passes too, although it never comes near
        // the rectangle.
        for (Entry e : {Entry{0, 0}, Entry{32, 0}, Entry{1, 2}, Entry{33, 2}, Entry{0xE1, 2}}) {
            fill_crossing_table(e.value);
            EXPECT_EQ(call(func_8002F4F4, {a, b, p, q}), e.result) << s.what << " entry " << int(e.value);
        }
    }
}

TEST_F(NodeTests, TheCornersTheTableNamesMustLieOnTheirSideOfTheSegmentsLine) {
    set_ground(p, 10, 10);
    set_ground(q, 0, 0);
    struct Case {
        const char* what;
        Point from, to;
        std::array<uint32_t, 5> results;  // corner 0, 1, 2, 3 alone, then all four
    };
    // Corners 0 and 3 are on the x = 0 side and corners 1 and 2 on the x = 10 side. For a line at
    // x = 15, the first pair is on its required side and the second is not. A corner exactly on
    // the line passes.
    const Case cases[] = {
        {"a line through the middle", {5, 0, -5}, {5, 0, 15}, {2, 2, 2, 2, 2}},
        {"a line beyond max x", {15, 0, -5}, {15, 0, 15}, {2, 0, 0, 2, 0}},
        {"a line before min x", {-5, 0, -5}, {-5, 0, 15}, {0, 2, 2, 0, 0}},
        // x = z + 10: corner 2 (10, 0) lies on it, corner 1 (10, 10) beyond it.
        {"a slanted line through corner 2", {0, 0, -10}, {20, 0, 10}, {2, 0, 2, 2, 0}},
    };
    // Bit k + 1 names corner k, and 30 = 2 + 4 + 8 + 16 names all four. One failing corner is
    // enough to refuse, so the last result is 2 only where the other four are.
    const uint8_t entries[] = {2, 4, 8, 16, 30};
    for (const Case& c : cases) {
        set_point(a, c.from);
        set_point(b, c.to);
        for (uint32_t i = 0; i < 5; ++i) {
            fill_crossing_table(entries[i]);
            EXPECT_EQ(call(func_8002F4F4, {a, b, p, q}), c.results[i]) << c.what << " entry " << int(entries[i]);
        }
    }
}

TEST_F(NodeTests, ASegmentPassesABoxWhenAllThreeProjectionsPass) {
    // Only both ends inside a rectangle pass: the segment passes the box test when both ends
    // lie in the box, in each of its three projections.
    fill_crossing_table(0);
    store_u8(rdram, crossing_table, 1);
    // The three axes have ranges that do not overlap, so a projection that paired a coordinate
    // with another axis's limits would refuse the points inside.
    set_box({0, 100, -50, 10, 110, -40});
    struct Case {
        const char* what;
        Point from, to;
        uint32_t result;
    };
    const Case cases[] = {
        {"both ends inside", {5, 105, -45}, {1, 109, -41}, 2},  {"on the corners", {0, 100, -50}, {10, 110, -40}, 2},
        {"beyond on x only", {5, 105, -45}, {11, 105, -45}, 0}, {"beyond on y only", {5, 105, -45}, {5, 99, -45}, 0},
        {"beyond on z only", {5, 105, -45}, {5, 105, -39}, 0},
    };
    for (const Case& c : cases) {
        set_point(a, c.from);
        set_point(b, c.to);
        EXPECT_EQ(call(func_8000BA20, {a, b, box}), c.result) << c.what;
    }
    // The inverted table refuses outcode 0 alone. Both ends are inside the box, so that is the
    // entry looked up, and a segment accepted above is now refused.
    fill_crossing_table(1);
    store_u8(rdram, crossing_table, 0);
    set_point(a, {5, 105, -45});
    set_point(b, {1, 109, -41});
    EXPECT_EQ(call(func_8000BA20, {a, b, box}), 0u) << "the table decides, not the code";
}

}  // namespace

}  // namespace node_tests_test
