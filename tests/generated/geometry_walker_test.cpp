// The display-list geometry walker: its call, return and matrix steps, the next-matrix search,
// the bounds step and the world vertex loader, and the two bounding-box walks over lists built
// with the geometry list builder; damaged lists (vertex loads too long for the buffer, triangles
// past it, a list calling itself) end without writing outside the walk's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"
#include "support/trigonometry_data.h"
#include "world/display_list_walk.h"

namespace geometry_walker_test {

namespace {

using generated::world::store_identity;
using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using test_support::FloatMatrix;
using test_support::GeometryList;
using Vector = std::array<float, 3>;

// func_80008B64 takes its starting box from the first two words, func_80008CE4 from the other two.
// A test that changes one pair therefore affects one kind of walk only.
constexpr uint32_t list_bounds_minimum = 0x80096150;
constexpr uint32_t list_bounds_maximum = 0x80096154;
constexpr uint32_t placed_bounds_minimum = 0x80096158;
constexpr uint32_t placed_bounds_maximum = 0x8009615C;

constexpr uint32_t lists = 0x80300000;
constexpr uint32_t inner_lists = 0x80301000;
constexpr uint32_t matrices = 0x80310000;
constexpr uint32_t vertices = 0x80320000;
// A vector takes 12 bytes, so the two outputs do not overlap at 0x10 apart.
constexpr uint32_t minimum = 0x80330000;
constexpr uint32_t maximum = 0x80330010;
constexpr uint32_t walk_words = 0x80340000;  // cursor, depth, call stack
constexpr uint32_t buffer = 0x80350000;

// An inverted box: the minimum starts above the maximum, so the first vertex with coordinates
// between -30000 and 30000 sets both ends on every axis.
constexpr float start_minimum = 30000.0f;
constexpr float start_maximum = -30000.0f;

// Places lists, matrices, vertices and outputs at fixed console addresses that do not overlap, so
// that a test can build a list, call one routine and read the results back from memory.
class GeometryWalker : public test_support::ConsoleTest {
protected:
    // The walks read their start values from console memory, so both pairs are planted before each
    // test; a test that needs other values overwrites them afterwards.
    void SetUp() override {
        ConsoleTest::SetUp();
        store_f32(rdram, list_bounds_minimum, start_minimum);
        store_f32(rdram, list_bounds_maximum, start_maximum);
        store_f32(rdram, placed_bounds_minimum, start_minimum);
        store_f32(rdram, placed_bounds_maximum, start_maximum);
    }
    Vector vector(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    void set_vector(uint32_t address, const Vector& v) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, address + 4 * axis, v[axis]);
        }
    }
    // Writes the matrix as fixed point at matrices + 64 n and returns that address.
    uint32_t fixed_matrix(uint32_t n, const FloatMatrix& m) {
        uint32_t address = matrices + 64 * n;
        test_support::write_fixed_matrix(rdram, address, m);
        return address;
    }
    // Writes the vertices at vertices + 0x100 n and returns that address.
    uint32_t vertex_block(uint32_t n, const std::vector<std::array<int16_t, 3>>& v) {
        // A list vertex is 16 bytes, so a slot of 0x100 holds 16 of them. A longer block runs on
        // over the following slots: 255 vertices in block 0 take 0xFF0 bytes and reach into slot
        // 15.
        uint32_t address = vertices + 0x100 * n;
        test_support::write_list_vertices(rdram, address, v);
        return address;
    }
    // Leaves the box in minimum and maximum. Nothing here resets the start values, so they are
    // whatever the two list_bounds words hold at the time.
    void bounds_of(uint32_t list) {
        call(func_80008B64, {list, minimum, maximum});
    }
};

// --- the steps ------------------------------------------------------------------------------

TEST_F(GeometryWalker, CallAndReturnStepsPushAndPopTheCallCommand) {
    const uint32_t cursor = walk_words;
    const uint32_t depth = walk_words + 4;
    const uint32_t stack = walk_words + 8;
    GeometryList outer(rdram, lists);
    // The command in front puts the call at lists + 8, so a push that stored the start of the list
    // instead of the cursor would be noticed.
    outer.command(0xE7000000, 0).call(inner_lists).end();
    const uint32_t call_command = lists + 8;
    store_u32(rdram, cursor, call_command);
    // With two calls already open, the push goes to stack + 4 * 2 = stack + 8 and the new depth,
    // 3, is returned.
    store_u32(rdram, depth, 2);
    EXPECT_EQ(call(func_80008E20, {cursor, stack, depth}), 3u);
    EXPECT_EQ(load_u32(rdram, stack + 8), call_command) << "pushed at the old depth";
    EXPECT_EQ(load_u32(rdram, depth), 3u);
    EXPECT_EQ(load_u32(rdram, cursor), inner_lists);

    // A return value of 0 means the walk goes on. The depth drops to 2 first and then selects the
    // word to restore, and the caller still has to step past the call command.
    EXPECT_EQ(call(func_80008E50, {cursor, stack, depth}), 0u);
    EXPECT_EQ(load_u32(rdram, depth), 2u);
    EXPECT_EQ(load_u32(rdram, cursor), call_command) << "back on the call command itself";

    store_u32(rdram, depth, 0);
    // An address that appears nowhere else in the test, so a cursor reloaded from the stack at
    // depth 0 would show.
    store_u32(rdram, cursor, 0x80123450);
    EXPECT_EQ(call(func_80008E50, {cursor, stack, depth}), 1u) << "end of the outermost list";
    EXPECT_EQ(load_u32(rdram, depth), 0u);
    EXPECT_EQ(load_u32(rdram, cursor), 0x80123450u);
    EXPECT_EQ(load_u32(rdram, stack + 8), call_command) << "the stack keeps its words";
}

TEST_F(GeometryWalker, TheMatrixStepConvertsTheCommandsFixedPointMatrix) {
    FloatMatrix m = test_support::translation_matrix(1.5f, -2.25f, 300.0f);
    // These changes give the matrix a fraction off the translation row and a negative entry off
    // the diagonal. All the values are multiples of 1/65536 within the 16.16 range, so the
    // conversion can be compared exactly.
    m[0] = 0.5f;
    m[6] = -4.0f;
    GeometryList list(rdram, lists);
    list.matrix(fixed_matrix(0, m));
    call(func_80008E84, {lists, buffer});
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(load_f32(rdram, buffer + 4 * i), m[i]) << i;
    }
}

TEST_F(GeometryWalker, NextMatrixFindsEachMatrixInTurnAndStopsOnTheEndOfTheList) {
    const uint32_t first = fixed_matrix(0, test_support::identity_matrix());
    const uint32_t second = fixed_matrix(1, test_support::identity_matrix());
    GeometryList list(rdram, lists);
    // Commands are 8 bytes long: the matrices lie at lists and lists + 32, the call at lists + 16
    // and the end at lists + 48.
    list.matrix(first)
        .vertices(vertices, 1)
        .call(inner_lists)
        .command(0xE7000000, 0)
        .matrix(second)
        .vertices(vertices, 1)
        .end();
    // The called list holds a matrix that the search must not find.
    GeometryList(rdram, inner_lists).matrix(fixed_matrix(2, test_support::identity_matrix())).end();
    const uint32_t cursor = walk_words;
    store_u32(rdram, cursor, lists);
    struct Step {
        uint32_t result;
        uint32_t cursor_after;
    };
    const Step steps[] = {
        {first, lists + 8},    // on a matrix command: past it at once
        {second, lists + 40},  // steps over the call without following it
        {0, lists + 48},       // left on the end of the list
        {0, lists + 48},       // and again at once
    };
    // The cursor is not reset between steps, so the rows depend on their order: each search starts
    // where the one before it stopped.
    for (const Step& step : steps) {
        EXPECT_EQ(call(func_80008CA8, {cursor}), step.result);
        EXPECT_EQ(load_u32(rdram, cursor), step.cursor_after);
    }
}

TEST_F(GeometryWalker, TheBoundsStepWidensOnlyWhereAVertexLiesStrictlyBeyond) {
    // With the identity the transformed vertices equal the stored ones, so the expected boxes can
    // be written down directly.
    store_identity(rdram, buffer);
    struct Case {
        const char* what;
        std::vector<std::array<int16_t, 3>> points;
        Vector minimum_before, maximum_before, minimum_after, maximum_after;
    };
    // In the case with several vertices the minimum z stays 0, because 7 and 32767 both lie above
    // it, while -32768 and 32767 reach the ends of the signed 16-bit range. Reading those
    // coordinates as unsigned would give a different box.
    const Case cases[] = {
        {"one vertex widens both ends", {{5, -7, 9}}, {100, 100, 100}, {-100, -100, -100}, {5, -7, 9}, {5, -7, 9}},
        {"inside the box: unchanged", {{1, 2, 3}, {-1, 0, 4}}, {-2, -2, -2}, {5, 5, 5}, {-2, -2, -2}, {5, 5, 5}},
        {"on the box: unchanged", {{-2, 5, 0}}, {-2, 0, -1}, {1, 5, 1}, {-2, 0, -1}, {1, 5, 1}},
        {"several vertices, signed",
         {{-300, 2, 7}, {12, -32768, 32767}},
         {0, 0, 0},
         {0, 0, 0},
         {-300, -32768, 0},
         {12, 2, 32767}},
        {"no vertices", {}, {1, 2, 3}, {4, 5, 6}, {1, 2, 3}, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        // The list has no end command because the step handles just the one command it is given.
        GeometryList(rdram, lists).vertices(vertex_block(0, c.points), static_cast<uint32_t>(c.points.size()));
        set_vector(minimum, c.minimum_before);
        set_vector(maximum, c.maximum_before);
        call(func_80008EA8, {lists, buffer, minimum, maximum});
        EXPECT_EQ(vector(minimum), c.minimum_after) << c.what;
        EXPECT_EQ(vector(maximum), c.maximum_after) << c.what;
    }
}

TEST_F(GeometryWalker, TheVertexLoaderFillsFromEntryZeroWhateverTheLoadPosition) {
    test_support::write_fixed_matrix(rdram, matrices, test_support::translation_matrix(10, 20, 30));
    call(func_80085FC8, {buffer + 0x1000, matrices});  // the float matrix the walk would hold
    // 0x1000 past the buffer's start, well behind its 100 entries of 12 bytes, so the loads cannot
    // overwrite the matrix they use.
    const uint32_t matrix = buffer + 0x1000;
    vertex_block(0, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    vertex_block(1, {{-1, -2, -3}});
    // The second load names position 5. If the loader followed it, the vertex would land at buffer
    // + 5 * 12 = buffer + 60.
    GeometryList(rdram, lists).vertices(vertices, 3).vertices(vertices + 0x100, 1, 5);
    call(func_8000EBB0, {lists, buffer, matrix});
    call(func_8000EBB0, {lists + 8, buffer, matrix});
    // Entry 0 first held (1, 2, 3) + (10, 20, 30) = (11, 22, 33); the second load replaces it with
    // (-1, -2, -3) + (10, 20, 30) = (9, 18, 27).
    EXPECT_EQ(vector(buffer), (Vector{9, 18, 27})) << "the second load overwrites entry 0";
    EXPECT_EQ(vector(buffer + 12), (Vector{14, 25, 36})) << "entries past it keep the first load";
    EXPECT_EQ(vector(buffer + 24), (Vector{17, 28, 39}));
    EXPECT_EQ(vector(buffer + 60), (Vector{0, 0, 0})) << "entry 5, the load position, untouched";
}

// --- the bounds walks ------------------------------------------------------------------------

TEST_F(GeometryWalker, ABoundsWalkFollowsNestedCallsAndResumesBehindEachCall) {
    // Each list loads one vertex right behind each call, so a walk that resumes anywhere else
    // misses a corner of the box.
    GeometryList(rdram, lists)
        .matrix(fixed_matrix(0, test_support::identity_matrix()))
        .vertices(vertex_block(0, {{0, 0, 0}}), 1)
        .call(inner_lists)
        .vertices(vertex_block(1, {{-50, 0, 0}}), 1)
        .end();
    // Two levels of calls: this list begins with a call of its own, so its vertex at inner_lists +
    // 8 is reached only after the innermost list has returned.
    GeometryList(rdram, inner_lists).call(inner_lists + 0x100).vertices(vertex_block(2, {{0, 60, 0}}), 1).end();
    GeometryList(rdram, inner_lists + 0x100).vertices(vertex_block(3, {{0, 0, 70}}), 1).end();
    // Behind the outer list's end: never walked.
    GeometryList(rdram, lists + 40).vertices(vertex_block(4, {{1000, 1000, 1000}}), 1);
    // The vertices come in the order (0, 0, 0), (0, 0, 70), (0, 60, 0), (-50, 0, 0), and each one
    // after the first moves a different side of the box.
    bounds_of(lists);
    EXPECT_EQ(vector(minimum), (Vector{-50, 0, 0}));
    EXPECT_EQ(vector(maximum), (Vector{0, 60, 70}));
}

TEST_F(GeometryWalker, EachSectionOfABoundsWalkUsesOnlyTheLatestMatrix) {
    const uint32_t point = vertex_block(0, {{1, 2, 3}});
    GeometryList(rdram, lists)
        .vertices(point, 1)  // before any matrix: the identity
        .matrix(fixed_matrix(0, test_support::translation_matrix(100, 0, 0)))
        .vertices(point, 1)
        .matrix(fixed_matrix(1, test_support::scale_matrix(2, 2, 2)))
        .vertices(point, 1)
        .end();
    // The point (1, 2, 3) is seen as (1, 2, 3), then (101, 2, 3), then (2, 4, 6). The minimum
    // comes from the identity, the largest x from the translation, and the largest y and z from
    // the scale.
    bounds_of(lists);
    EXPECT_EQ(vector(minimum), (Vector{1, 2, 3}));
    EXPECT_EQ(vector(maximum), (Vector{101, 4, 6})) << "a product of the matrices would reach x = 202";
}

TEST_F(GeometryWalker, AListThatEndsAtOnceLeavesTheGameStartValues) {
    // The load behind the end must not be read. Its vertex (1, 2, 3) would change the box in the
    // first round; in the second it lies inside -8.5 to 8.5 and would go unnoticed.
    GeometryList(rdram, lists).end().vertices(vertex_block(0, {{1, 2, 3}}), 1);
    // Two different starts show that the walk reads the words in memory and does not use a
    // constant of its own.
    for (float start : {30000.0f, -8.5f}) {
        store_f32(rdram, list_bounds_minimum, start);
        store_f32(rdram, list_bounds_maximum, -start);
        bounds_of(lists);
        EXPECT_EQ(vector(minimum), (Vector{start, start, start}));
        EXPECT_EQ(vector(maximum), (Vector{-start, -start, -start}));
    }
}

TEST_F(GeometryWalker, APlacedBoundsWalkUsesThePlacementForEveryVertexAndSkipsTheListsMatrices) {
    const uint32_t angles = buffer;
    const uint32_t translation = buffer + 12;
    set_vector(angles, {0, 0, 0});
    trigonometry_data::plant(rdram);            // the library's sine and cosine data
    recomp::store_f64(rdram, 0x80097B20, 1.0);  // the placement's angle conversion: radians = angle
    recomp::store_f64(rdram, 0x80097B28, 1.0);
    set_vector(translation, {10, 20, 30});
    // Both lists carry a matrix that would move the box far away if it were applied: the scale
    // would take (1, 2, 3) to (5, 10, 15), and the translation would add 1000 to x.
    GeometryList(rdram, lists)
        .matrix(fixed_matrix(0, test_support::scale_matrix(5, 5, 5)))
        .vertices(vertex_block(0, {{1, 2, 3}}), 1)
        .call(inner_lists)
        .end();
    GeometryList(rdram, inner_lists)
        .matrix(fixed_matrix(1, test_support::translation_matrix(1000, 0, 0)))
        .vertices(vertex_block(1, {{-4, 0, 0}}), 1)
        .end();
    // Different from the 30000 that SetUp leaves in the list walk's pair, so the second half of
    // the test can tell which pair was read.
    store_f32(rdram, placed_bounds_minimum, 500.0f);
    store_f32(rdram, placed_bounds_maximum, -500.0f);
    // The placement only adds (10, 20, 30) here: (1, 2, 3) becomes (11, 22, 33), and (-4, 0, 0)
    // from the called list becomes (6, 20, 30).
    call(func_80008CE4, {lists, angles, translation, minimum, maximum});
    // The library's cosine of 0 is 1 within its polynomial's error.
    const Vector expected_minimum{6, 20, 30};
    const Vector expected_maximum{11, 22, 33};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(vector(minimum)[axis], expected_minimum[axis], 1e-3) << axis;
        EXPECT_NEAR(vector(maximum)[axis], expected_maximum[axis], 1e-3) << axis;
    }

    // Puts an end over the second command, so the list is now a matrix and nothing else. No vertex
    // is transformed, and the start values come through exactly.
    GeometryList(rdram, lists + 8).end();
    call(func_80008CE4, {lists, angles, translation, minimum, maximum});
    EXPECT_EQ(vector(minimum), (Vector{500, 500, 500})) << "the placed walk's own start values";
    EXPECT_EQ(vector(maximum), (Vector{-500, -500, -500}));
}

TEST_F(GeometryWalker, TheUncalledRoutineChangesNothing) {
    std::vector<uint8_t> before(0x2000);
    // The window reaches from 0x1000 bytes below the stack pointer to 0x1000 above it, so offset
    // 0x1000 in the copies is stack_top itself.
    recomp::copy_from_console(before.data(), rdram, stack_top - 0x1000, 0x2000);
    call(func_8000D6F4);
    EXPECT_EQ(static_cast<uint32_t>(ctx.r29), stack_top);
    std::vector<uint8_t> after(0x2000);
    recomp::copy_from_console(after.data(), rdram, stack_top - 0x1000, 0x2000);
    // Only its own frame below sp may hold its counter.
    EXPECT_TRUE(std::equal(before.begin() + 0x1000, before.end(), after.begin() + 0x1000));
}

// --- damaged lists ---------------------------------------------------------------------------

// Canary words fill the stack below the walk's frames and above the caller's sp, and the words
// around the outputs; a walk over damaged data must leave them all.
class DamagedGeometry : public GeometryWalker {
protected:
    static constexpr uint32_t canary = 0xCA11AB1E;
    static constexpr uint32_t frames_room = 0x1000;  // the walks' frames stay well inside it
    static constexpr uint32_t guarded = 0x1000;

    // Call this before the walk under test. The guarded band below the stack runs from stack_top -
    // 0x2000 to stack_top - 0x1000; the space between it and stack_top is left free for the walk's
    // own frames.
    void lay_canaries() {
        for (uint32_t at = stack_top - frames_room - guarded; at < stack_top - frames_room; at += 4) {
            store_u32(rdram, at, canary);
        }
        for (uint32_t at = stack_top; at < stack_top + 0x80; at += 4) {
            store_u32(rdram, at, canary);
        }
        for (uint32_t at = minimum - 0x40; at < minimum; at += 4) {
            store_u32(rdram, at, canary);
        }
        for (uint32_t at = maximum + 12; at < maximum + 0x40; at += 4) {
            store_u32(rdram, at, canary);
        }
    }
    // Checks the same four ranges that lay_canaries fills, so the two must be changed together. It
    // also checks that the stack pointer is back where it was.
    void expect_canaries_intact(const char* what) {
        auto intact = [&](uint32_t from, uint32_t to) {
            for (uint32_t at = from; at < to; at += 4) {
                if (load_u32(rdram, at) != canary) {
                    return false;
                }
            }
            return true;
        };
        EXPECT_TRUE(intact(stack_top - frames_room - guarded, stack_top - frames_room)) << what << ": below the frames";
        EXPECT_TRUE(intact(stack_top, stack_top + 0x80)) << what << ": the caller's words";
        EXPECT_TRUE(intact(minimum - 0x40, minimum)) << what << ": before the outputs";
        EXPECT_TRUE(intact(maximum + 12, maximum + 0x40)) << what << ": after the outputs";
        EXPECT_EQ(static_cast<uint32_t>(ctx.r29), stack_top) << what;
    }
};

TEST_F(DamagedGeometry, DamagedListsEndWithoutWritingOutsideTheWalk) {
    std::vector<std::array<int16_t, 3>> many(255, {1, 1, 1});
    // Only the last vertex differs, so the expected box from (-9, 1, 1) to (1, 9, 4) comes out
    // only if all 255 are read.
    many[254] = {-9, 9, 4};
    const uint32_t long_load = vertex_block(0, many);
    struct Case {
        const char* what;
        uint32_t list;
        Vector expected_minimum, expected_maximum;
    };
    // A load of 255 vertices: the bounds step reads them all (it keeps no buffer).
    GeometryList(rdram, lists).vertices(long_load, 255).end();
    // Triangles past the buffer, between two loads.
    GeometryList(rdram, lists + 0x100)
        .vertices(vertex_block(16, {{2, 2, 2}}), 1)
        .triangle(127, 0, 1)
        .triangle(0, 1, 100)
        .vertices(vertex_block(17, {{3, 3, 3}}), 1)
        .end();
    // A list that calls itself, behind a load.
    GeometryList(rdram, lists + 0x200).vertices(vertex_block(18, {{4, 5, 6}}), 1).call(lists + 0x200).end();
    // The second list has a load behind its triangles, so (3, 3, 3) shows that the walk went on
    // past them. The third loads the same vertex in each round, so its box does not depend on how
    // many rounds the walk makes before it ends.
    const Case cases[] = {
        {"a 255-vertex load", lists, {-9, 1, 1}, {1, 9, 4}},
        {"triangles past the buffer", lists + 0x100, {2, 2, 2}, {3, 3, 3}},
        {"a list calling itself", lists + 0x200, {4, 5, 6}, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        // Laid afresh for each list, so damage done by one walk is not reported again for the
        // next.
        lay_canaries();
        bounds_of(c.list);
        EXPECT_EQ(vector(minimum), c.expected_minimum) << c.what;
        EXPECT_EQ(vector(maximum), c.expected_maximum) << c.what;
        expect_canaries_intact(c.what);
    }
}

TEST_F(DamagedGeometry, TheVertexLoaderStopsAtTheBuffersEnd) {
    // Covers the buffer's 100 entries, 100 * 12 = 0x4B0 bytes, and the space after them up to
    // 0x600.
    for (uint32_t at = buffer; at < buffer + 0x600; at += 4) {
        store_u32(rdram, at, canary);
    }
    std::vector<std::array<int16_t, 3>> many(255, {7, 8, 9});
    GeometryList(rdram, lists).vertices(vertex_block(0, many), 255);
    // Behind the canaries but within reach of an unlimited load: 255 entries of 12 bytes would run
    // to 0xBF4.
    store_identity(rdram, buffer + 0x800);
    lay_canaries();
    call(func_8000EBB0, {lists, buffer, buffer + 0x800});
    constexpr uint32_t buffer_end = buffer + 100 * 12;
    EXPECT_EQ(vector(buffer_end - 12), (Vector{7, 8, 9})) << "entry 99 is loaded";
    for (uint32_t at = buffer_end; at < buffer + 0x600; at += 4) {
        // An assertion that stops the test, since one overrun would otherwise report a failure for
        // each damaged word.
        ASSERT_EQ(load_u32(rdram, at), canary) << std::hex << at;
    }
    expect_canaries_intact("a 255-vertex load into the buffer");
}

// The shared walk loop hands a walker only triangles whose entries lie in the buffer, and a
// walker that asks to stop ends the walk at once.
TEST_F(DamagedGeometry, TheWalkLoopPassesOnlyTrianglesInsideTheBufferAndStopsWhenAsked) {
    // Keeps what the walk loop hands over. A handler that returns true ends the walk.
    struct Recorder {
        std::vector<generated::world::Triangle> triangles;
        uint32_t loads = 0;
        uint32_t stop_after_loads = 0;
        bool on_matrix(uint32_t) {
            return false;
        }
        bool on_vertices(uint32_t) {
            // The count is raised before the comparison, so it is at least 1 here and the default
            // limit of 0 never stops the walk.
            return ++loads == stop_after_loads;
        }
        bool on_triangle(const generated::world::Triangle& t) {
            triangles.push_back(t);
            return false;
        }
    };
    // Entries 0 to 99 exist, so the triangles naming 127 and 100 are left out and three of the
    // five are passed on. The one with 99 and 98 lies just inside the limit.
    GeometryList(rdram, lists)
        .triangle(127, 0, 1)
        .triangle(99, 0, 98)
        .triangle(3, 100, 4)
        .vertices(vertices, 1)
        .triangle(1, 2, 3)
        .vertices(vertices, 1)
        .triangle(4, 5, 6)
        .end();
    lay_canaries();
    {
        // The walk keeps its data 0x10 bytes into this frame, hence the extra 0x10 in the size.
        // The block ends the frame before the canary check compares the stack pointer with
        // stack_top.
        recomp::StackFrame frame(rdram, &ctx, generated::world::DisplayListWalk::size + 0x10);
        Recorder all;
        generated::world::DisplayListWalk(rdram, &ctx, frame, 0x10).run(lists, all);
        ASSERT_EQ(all.triangles.size(), 3u);
        EXPECT_EQ(all.triangles[0].a, 99u);
        EXPECT_EQ(all.triangles[0].c, 98u);
        EXPECT_EQ(all.triangles[2].a, 4u);
        // No triangles, no loads so far, and a stop after one load. Only the triangle (99, 0, 98)
        // comes before that load in the list, so it is the only one recorded.
        Recorder first_load{{}, 0, 1};
        generated::world::DisplayListWalk(rdram, &ctx, frame, 0x10).run(lists, first_load);
        EXPECT_EQ(first_load.triangles.size(), 1u) << "stopped at the first load";
    }
    expect_canaries_intact("the walk loop");
}

}  // namespace

}  // namespace geometry_walker_test
