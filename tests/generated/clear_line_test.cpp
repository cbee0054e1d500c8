// The clear-line test over the level's world cells, and the input sequence matcher, on cells,
// lists and game data written into console memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"

namespace clear_line_test {

namespace {

using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using test_support::GeometryList;
using test_support::WorldCell;
using Vec = std::array<float, 3>;

// A non-zero word here makes the routine report every line as clear, so the fixture has to clear
// it before any geometry is tested.
constexpr uint32_t clear_line_override = 0x8009BF7C;
constexpr uint32_t point_a = 0x80330000;
constexpr uint32_t point_b = 0x80330010;
constexpr uint32_t hit = 0x80330020;
constexpr uint32_t vertices = 0x80334000;
constexpr uint32_t lists = 0x80340000;
constexpr uint32_t table = 0x80360000;

// No crossing in these cases can have this coordinate, so a hit that still holds it was not
// written.
constexpr float sentinel = -12345.0f;
constexpr uint32_t never_blocks = 1u << 30;
// The first list takes commands 0 to 2 (vertices, triangle, end), so command 3 is where the second
// list loads its vertices.
constexpr uint32_t collision_from_command_3 = 0x01003000;  // selector 1, offset 3

class ClearLine : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        for (uint32_t k : {0x80096398u, 0x800963A0u, 0x800963A8u}) {
            recomp::store_f64(rdram, k, 0.0);
        }
        store_u32(rdram, clear_line_override, 0);
        // A triangle in the plane z = 0 over x, y >= 0, x + y <= 10, then (from command 3) one
        // far to the side.
        test_support::write_list_vertices(rdram, vertices, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
        // The first three vertices take 16 bytes each, 0x30 in all, so an offset of 0x40 does not
        // overlap them.
        test_support::write_list_vertices(rdram, vertices + 0x40, {{50, 50, 0}, {60, 50, 0}, {50, 60, 0}});
        GeometryList(rdram, lists)
            .vertices(vertices, 3)
            .triangle(2, 1, 0)
            .end()
            .vertices(vertices + 0x40, 3)
            .triangle(2, 1, 0)
            .end();
    }
    void set_vec(uint32_t address, const Vec& v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    Vec vec_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    // The cells, ended by one without a display list.
    void write_cells(std::vector<WorldCell> cells) {
        // The vector is taken by value, so the terminator is added to a copy and the caller's case
        // stays as it was. Without the terminator the routine would read on past the last cell.
        cells.push_back(WorldCell{});
        test_support::write_world_cells(rdram, table, cells);
    }
    // The result is 1 for a clear line and 0 for a blocked one. The hit is filled with the
    // sentinel before each call, so a crossing left by an earlier call cannot be taken for a new
    // one. Passing 0 for the cells stands for a level without a table.
    uint32_t clear(const Vec& a, const Vec& b, uint32_t cells = table) {
        set_vec(point_a, a);
        set_vec(point_b, b);
        set_vec(hit, {sentinel, sentinel, sentinel});
        return call(func_80010D90, {point_a, point_b, cells, 0, hit});
    }
};

// A box is its lowest x, y, z followed by its highest. The lines at x = 2 pass through this one,
// but miss the other, which begins at x = 20.
constexpr std::array<float, 6> around_triangle{0, 0, -5, 10, 10, 5};
constexpr std::array<float, 6> elsewhere{20, 0, -5, 30, 10, 5};
const Vec untouched{sentinel, sentinel, sentinel};

TEST_F(ClearLine, ALineIsBlockedOnlyByTrianglesOfCellsWhoseBoxItCrosses) {
    struct Case {
        std::string what;
        std::vector<WorldCell> cells;
        Vec a, b;
        uint32_t clear;
        Vec hit;
    };
    const WorldCell blocking{lists, around_triangle};
    // The main line runs from z = 4 to z = -4 at x = y = 2. Since 2 + 2 is at most 10 it meets the
    // triangle, at z = 0. At x = y = 9 the sum is 18, so the line crosses the plane inside the box
    // but beside the triangle.
    const std::vector<Case> cases = {
        {"through the triangle", {blocking}, {2, 2, 4}, {2, 2, -4}, 0, {2, 2, 0}},
        {"after a cell that never blocks",
         {{lists, around_triangle, never_blocks}, blocking},
         {2, 2, 4},
         {2, 2, -4},
         0,
         {2, 2, 0}},
        {"only cells that never block", {{lists, around_triangle, never_blocks}}, {2, 2, 4}, {2, 2, -4}, 1, untouched},
        {"a box the line misses", {{lists, elsewhere}}, {2, 2, 4}, {2, 2, -4}, 1, untouched},
        // The sub-list's triangle lies in the same plane, far to the side: its plane is crossed.
        {"the cell's collision sub-list misses",
         {{lists, around_triangle, collision_from_command_3}},
         {2, 2, 4},
         {2, 2, -4},
         1,
         {2, 2, 0}},
        {"A = B on the triangle", {blocking}, {2, 2, 0}, {2, 2, 0}, 1, untouched},
        {"short of the plane", {blocking}, {2, 2, 4}, {2, 2, 1}, 1, untouched},
        // The triangle query writes the plane's crossing even beside the triangle; the line is
        // clear and callers read the hit only after a 0.
        {"across the plane beside the triangle", {blocking}, {9, 9, 4}, {9, 9, -4}, 1, {9, 9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_cells(c.cells);
        EXPECT_EQ(clear(c.a, c.b), c.clear);
        EXPECT_EQ(vec_at(hit), c.hit);
    }
}

TEST_F(ClearLine, TheOverrideWordAndAMissingTableMakeEveryLineClear) {
    write_cells({WorldCell{lists, around_triangle}});
    EXPECT_EQ(clear({2, 2, 4}, {2, 2, -4}, 0), 1u);
    store_u32(rdram, clear_line_override, 1);
    EXPECT_EQ(clear({2, 2, 4}, {2, 2, -4}), 1u);
    EXPECT_EQ(vec_at(hit), untouched);
    store_u32(rdram, clear_line_override, 0);
    // The same line is blocked once the word is back to 0, which proves that the earlier results
    // of 1 came from the missing table and the override, not from the geometry.
    EXPECT_EQ(clear({2, 2, 4}, {2, 2, -4}), 0u);
}

// --- the input sequence matcher -----------------------------------------------------------------

constexpr uint32_t sequence = 0x8009BC30;
// An empty mask sets this word, and the next non-empty mask uses it up whether it matches or not.
// That is how a button held over several frames counts once.
constexpr uint32_t armed = 0x8009BC28;
// This is the index of the entry expected next. It goes back to 0 after a wrong mask and after the
// last entry.
constexpr uint32_t position = 0x8009BC2C;

class InputSequence : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        reset();
    }
    // The sequence 0x10, 0x21, 0x10; disarmed, at its first entry.
    void reset() {
        // The 0 ends the sequence. It cannot be an entry itself, because an empty mask only arms
        // the matcher.
        const uint32_t masks[] = {0x0010, 0x0021, 0x0010, 0};
        for (uint32_t k = 0; k < 4; ++k) {
            store_u32(rdram, sequence + 4 * k, masks[k]);
        }
        store_u32(rdram, armed, 0);
        store_u32(rdram, position, 0);
    }
};

TEST_F(InputSequence, EntriesMatchOnlyWholeMasksWithAnEmptyFrameBetweenThem) {
    using Steps = std::vector<std::pair<uint32_t, uint32_t>>;  // mask fed, result expected
    struct Case {
        std::string what;
        Steps steps;
        uint32_t position_after;
    };
    // In the repeated-mask case, the second 0x10 and 0x7777 arrive while the matcher is disarmed,
    // so they neither advance nor reset it. When 0x21 is expected, an armed 0x20 or 0x10 resets
    // the position to 0; that 0x10 is not tried again as the first entry, so the 0x21 after it is
    // wrong too. In the 16-bit case 0xFFFF0000 counts as empty and arms the matcher.
    const std::vector<Case> cases = {
        {"the whole sequence", {{0, 0}, {0x10, 0}, {0, 0}, {0x21, 0}, {0, 0}, {0x10, 1}}, 0},
        {"not armed at first", {{0x10, 0}, {0, 0}, {0x10, 0}}, 1},
        {"a mask right after another is ignored",
         {{0, 0}, {0x10, 0}, {0x10, 0}, {0x7777, 0}, {0, 0}, {0x21, 0}, {0, 0}, {0x10, 1}},
         0},
        {"part of a several-button entry is wrong", {{0, 0}, {0x10, 0}, {0, 0}, {0x20, 0}}, 0},
        {"a wrong mask equal to the first entry does not count as it",
         {{0, 0}, {0x10, 0}, {0, 0}, {0x10, 0}, {0, 0}, {0x21, 0}},
         0},
        {"only the low 16 bits count",
         {{0xFFFF0000, 0}, {0xABCD0010, 0}, {0x10000, 0}, {0x10021, 0}, {0, 0}, {0x10, 1}},
         0},
        {"a completed sequence starts over",
         {{0, 0}, {0x10, 0}, {0, 0}, {0x21, 0}, {0, 0}, {0x10, 1}, {0, 0}, {0x10, 0}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The matcher keeps its state in console memory between calls, so each case has to start
        // from a disarmed matcher at entry 0.
        reset();
        for (uint32_t n = 0; n < c.steps.size(); ++n) {
            EXPECT_EQ(call(func_80006F28, {c.steps[n].first}), c.steps[n].second) << "step " << n;
        }
        EXPECT_EQ(load_u32(rdram, position), c.position_after);
    }
}

}  // namespace

}  // namespace clear_line_test
