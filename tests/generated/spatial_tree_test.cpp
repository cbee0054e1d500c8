// The spatial tree: its storage, the build into buckets with the empty-subtree bits, the walk
// with test visitors reached through the function lookup (calls counted, cell boxes checked),
// the result list sorted by element index, and the four query kinds with the world geometry's
// tests stood in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"

namespace spatial_tree_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using recomp::store_u8;

// The root record spans 88 bytes. The tests read it as the node array's address at +0x00, the
// element array at +0x04, the origin at +0x08, the lowest and highest y at +0x14 and +0x18, the
// tree flag at +0x1C, the first and last result index at +0x20 and +0x24, the two corners of the
// cell box at +0x38 and +0x44, and the element count at +0x54.
constexpr uint32_t root = 0x80164590;
// These two words lie at root +0x60 and +0x64, past the 88 bytes that the tests treat as the root.
// The queries that take two points leave the points' addresses here.
constexpr uint32_t query_word_0 = 0x801645F0;
constexpr uint32_t query_word_1 = 0x801645F4;
// One word per level gives the index of that level's first node in the single node array.
constexpr uint32_t level_first_nodes = 0x800A5AC0;
constexpr uint32_t lowest_y_start = 0x800998B0;
constexpr uint32_t bump_top = 0x8007CAD8;
constexpr uint32_t bump_end = 0x8007CADC;
constexpr uint32_t bump_start = 0x80200000;
constexpr uint32_t elements = 0x80400000;
constexpr uint32_t other_elements = 0x80480000;
// All 14 index bits set ends both a bucket chain and the result list, so no element can have this
// index.
constexpr uint32_t none = 0x3FFF;
constexpr float lowest_start = 100000.0f;

constexpr uint32_t cell_visitor = test_routine_base;
constexpr uint32_t element_visitor = test_routine_base + 4;

// What a visitor was handed: its two corners and the argument.
struct Visit {
    uint32_t corner_a;
    uint32_t corner_b;
    // The coordinates are copied out at the time of the call because every cell box is handed over
    // at the same two root addresses, so the next cell overwrites them.
    std::array<float, 3> a;
    std::array<float, 3> b;
    uint32_t argument;
};
using Answer = std::function<uint32_t(const Visit&)>;

// The answers are bit masks: 0 rejects, bit 0 alone accepts without further tests, and bit 1 asks
// for what follows (the cells below, the rest of the bucket) to be tested again. The default of 2
// therefore accepts everything while still testing each occupied cell and each placed element.
struct Visitors {
    Answer cell = [](const Visit&) {
        return 2u;
    };
    Answer element = [](const Visit&) {
        return 2u;
    };
    std::vector<Visit> cell_visits;
    std::vector<Visit> element_visits;
};
// The function lookup holds plain function pointers, which cannot capture a fixture, so the two
// visitor routines reach the running test's script through this pointer.
Visitors* visitors = nullptr;

Visit read_visit(uint8_t* rdram, recomp_context* ctx) {
    Visit visit{
        recomp::argument(rdram, ctx, 0), recomp::argument(rdram, ctx, 1), {}, {}, recomp::argument(rdram, ctx, 2)};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        visit.a[axis] = load_f32(rdram, visit.corner_a + 4 * axis);
        visit.b[axis] = load_f32(rdram, visit.corner_b + 4 * axis);
    }
    return visit;
}
void run_cell_visitor(uint8_t* rdram, recomp_context* ctx) {
    Visit visit = read_visit(rdram, ctx);
    visitors->cell_visits.push_back(visit);
    recomp::set_result(ctx, visitors->cell(visit));
}
void run_element_visitor(uint8_t* rdram, recomp_context* ctx) {
    Visit visit = read_visit(rdram, ctx);
    // The visit is recorded before the answer is asked for, so an answer can look at the count:
    // during the first call element_visits.size() is already 1.
    visitors->element_visits.push_back(visit);
    recomp::set_result(ctx, visitors->element(visit));
}

// Where an element is placed: a level and a cell, with the y range of its box.
struct Placement {
    uint8_t level;
    uint8_t x;
    uint8_t y;
    float lower_y = 0.0f;
    float upper_y = 1.0f;
};
// Cell bytes of 255 keep an element out of every bucket, and its y range out of the tree's.
constexpr Placement unplaced{0, 255, 255};

// The fixture plants the game data that the tree routines read and then runs the root set-up, so
// each test starts with an allocated node array and only has to write elements and build.
class SpatialTree : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        uint32_t first_node = 0;
        for (uint32_t level = 0; level < 6; ++level) {
            store_u32(rdram, level_first_nodes + 4 * level, first_node);
            // A level has 4^level nodes, so the first indices come out as 0, 1, 5, 21, 85 and 341,
            // and the six levels need 1365 nodes in all.
            first_node += 1u << (2 * level);
        }
        store_f32(rdram, lowest_y_start, lowest_start);
        store_u32(rdram, bump_top, bump_start);
        store_u32(rdram, bump_end, bump_start + 0x10000);
        install_function_map({{cell_visitor, run_cell_visitor}, {element_visitor, run_element_visitor}});
        visitors = &script;
        // This call takes the node array from the bump allocator, so the allocator's top and end
        // words must be in place before it.
        call(func_8004F1D0);
    }
    // The script is a member of the fixture and dies with it, so the pointer must not outlive the
    // test.
    void TearDown() override {
        visitors = nullptr;
    }

    // Writes the elements (element i's box spans x and z from 10 i to 10 i + 5) and the record
    // that ends the array.
    void write_elements(uint32_t array, const std::vector<Placement>& placements) {
        for (uint32_t i = 0; i < placements.size(); ++i) {
            uint32_t element = array + 44 * i;
            // The filler makes bytes that nobody writes recognisable. The byte at +0x2B keeps its
            // 0xA5, which is why an unplaced element's last word later reads 0x00FFFFA5.
            recomp::fill_console(rdram, element, 0xA5, 44);
            store_u32(rdram, element + 0x04, 1);
            const Placement& p = placements[i];
            float corner_a[3] = {10.0f * i, p.lower_y, 10.0f * i};
            float corner_b[3] = {10.0f * i + 5, p.upper_y, 10.0f * i + 5};
            for (uint32_t axis = 0; axis < 3; ++axis) {
                store_f32(rdram, element + 0x08 + 4 * axis, corner_a[axis]);
                store_f32(rdram, element + 0x14 + 4 * axis, corner_b[axis]);
            }
            // The placement bytes share the word at +0x28 with the link that the build writes for
            // a placed element. A build uses them up, so the elements have to be written again
            // before the next one.
            store_u8(rdram, element + 0x28, p.level);
            store_u8(rdram, element + 0x29, p.x);
            store_u8(rdram, element + 0x2A, p.y);
        }
        recomp::fill_console(rdram, array + 44 * placements.size(), 0, 44);
    }
    // An origin address of 0 gives an origin of zero, and as_tree 0 keeps the array as a plain
    // list that queries return untested.
    void build(uint32_t array, const std::vector<Placement>& placements, uint32_t origin = 0, uint32_t as_tree = 1) {
        write_elements(array, placements);
        call(func_8004F590, {array, origin, as_tree});
    }
    // The answer is the index of the first element in the result list, or none.
    uint32_t query(uint32_t array, uint32_t argument = 0) {
        return call(func_8004FBF8, {array, cell_visitor, element_visitor, argument});
    }

    // Nodes are halfwords stored row by row within a level. Cell (2, 5) of level 3 is node 21 + (5
    // << 3) + 2 = 63, at byte 126 of the array. Bits 0..13 hold the bucket's first element and bit
    // 15 marks an empty subtree.
    uint32_t node(uint32_t level, uint32_t x, uint32_t y) {
        return load_u16(
            rdram, load_u32(rdram, root) + 2 * (load_u32(rdram, level_first_nodes + 4 * level) + (y << level) + x));
    }
    // Bits 0..13 of the link word hold the next element of the bucket and bits 16..29 the next one
    // in the result list. Insertion sets bit 15, and takes bit 14 from visit flag 4 and bit 31
    // from visit flag 2.
    uint32_t link(uint32_t array, uint32_t index) {
        return load_u32(rdram, array + 44 * index + 0x28);
    }
    // The result list from `first`, following bits 16..29 of the link words.
    std::vector<uint32_t> result_list(uint32_t array, uint32_t first) {
        std::vector<uint32_t> list;
        // The length cap ends the loop if broken links form a cycle, so the test fails on the
        // comparison and does not hang.
        for (uint32_t index = first; index != none && list.size() < 2000; index = (link(array, index) >> 16) & 0x3FFF) {
            list.push_back(index);
        }
        return list;
    }
    uint32_t root_word(uint32_t offset) {
        return load_u32(rdram, root + offset);
    }

    Visitors script;
};

TEST_F(SpatialTree, TheNodeArrayComesFromTheBumpAllocatorAndTheRestOfTheRootIsCleared) {
    // SetUp has already cleared the root once, so it is filled with a pattern first. Otherwise the
    // zero checks would pass even if the second call cleared nothing.
    recomp::fill_console(rdram, root, 0x5A, 88);
    store_u32(rdram, bump_top, 0x80201004);
    call(func_8004F1D0);
    EXPECT_EQ(root_word(0x00), 0x80201004u);
    EXPECT_EQ(load_u32(rdram, bump_top), 0x80201004u + 2732);  // 1365 halfwords, rounded to words
    // The loop starts at +0x04 because the word at +0x00 now holds the node array's address.
    for (uint32_t offset = 0x04; offset < 88; offset += 4) {
        EXPECT_EQ(root_word(offset), 0u) << "root +" << offset;
    }
}

TEST_F(SpatialTree, TheBuildFillsBucketsInIndexOrderAndMarksEveryEmptySubtree) {
    const float origin[3] = {-4096.0f, 12.5f, 250.0f};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, 0x80100000 + 4 * axis, origin[axis]);
    }
    build(elements,
          {{3, 2, 5, -7.5f, 3.0f},
           {0, 255, 255, -100.0f, 500.0f},
           {3, 2, 5, 2.0f, 40.0f},
           {0, 0, 0, 1.0f, 2.0f},
           {5, 31, 0, -1.0f, 9.0f},
           {3, 2, 5, 0.0f, 1.0f}},
          0x80100000);

    EXPECT_EQ(root_word(0x04), elements);
    EXPECT_EQ(root_word(0x1C), 1u);
    // The count takes in the whole array, including the unplaced element 1.
    EXPECT_EQ(root_word(0x54), 6u);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(load_f32(rdram, root + 0x08 + 4 * axis), origin[axis]);
    }
    EXPECT_EQ(load_f32(rdram, root + 0x14), -7.5f);  // the unplaced element's y is not taken in
    EXPECT_EQ(load_f32(rdram, root + 0x18), 40.0f);

    // One bucket chains 0, 2, 5; the unplaced element 1 is in none.
    EXPECT_EQ(node(3, 2, 5) & 0x3FFF, 0u);
    EXPECT_EQ(link(elements, 0) & 0x3FFF, 2u);
    EXPECT_EQ(link(elements, 2) & 0x3FFF, 5u);
    EXPECT_EQ(link(elements, 5) & 0x3FFF, none);
    // Comparing the whole halfword also shows that bit 15 is clear and that the bucket starts with
    // the right element.
    EXPECT_EQ(node(0, 0, 0), 3u);
    EXPECT_EQ(node(5, 31, 0), 4u);

    // Bit 15 is clear exactly on the occupied cells' ancestors.
    std::set<std::array<uint32_t, 3>> occupied_subtrees;
    const std::array<uint32_t, 3> occupied_cells[] = {{3, 2, 5}, {0, 0, 0}, {5, 31, 0}};
    for (auto [level, x, y] : occupied_cells) {
        // Each step up halves the coordinates. Cell (2, 5) of level 3 adds (1, 2) on level 2, (0,
        // 1) on level 1 and (0, 0) on level 0.
        for (uint32_t up = 0; up <= level; ++up) {
            occupied_subtrees.insert({level - up, x >> up, y >> up});
        }
    }
    for (uint32_t level = 0; level < 6; ++level) {
        for (uint32_t y = 0; y < (1u << level); ++y) {
            for (uint32_t x = 0; x < (1u << level); ++x) {
                bool occupied = occupied_subtrees.count({level, x, y}) != 0;
                // All 1365 nodes are compared in both directions, so a missing mark on an empty
                // subtree fails just as a wrong mark on an occupied one does.
                EXPECT_EQ((node(level, x, y) & 0x8000) == 0, occupied) << level << " " << x << " " << y;
            }
        }
    }
}

TEST_F(SpatialTree, ABuildWithoutOriginOrArrayStartsFromTheGameDataAndBuildsNothing) {
    // The 0x14 bytes cover the origin and both y bounds, so the values checked below must have
    // been written by this build.
    recomp::fill_console(rdram, root + 0x08, 0x77, 0x14);
    call(func_8004F590, {0, 0, 1});
    EXPECT_EQ(root_word(0x04), 0u);
    // The tree flag stays 0 although the call asked for a tree, because there is no array to build
    // from.
    EXPECT_EQ(root_word(0x1C), 0u);
    EXPECT_EQ(root_word(0x08) | root_word(0x0C) | root_word(0x10), 0u);
    EXPECT_EQ(load_f32(rdram, root + 0x14), lowest_start);
    EXPECT_EQ(load_f32(rdram, root + 0x18), 0.0f);
    // 0xFFFF is the empty-subtree bit together with an index of none. The root and the last node
    // of level 5 stand for the two ends of the array.
    EXPECT_EQ(node(0, 0, 0), 0xFFFFu);
    EXPECT_EQ(node(5, 31, 31), 0xFFFFu);
    EXPECT_EQ(query(0), none);
}

TEST_F(SpatialTree, AWalkReturnsTheAcceptedElementsInIndexOrderAndNeverAnUnplacedOne) {
    // The placed elements are spread over levels 0, 1, 2 and 5, so the index order of the result
    // cannot come from the order in which the cells are walked.
    build(elements, {{5, 3, 3}, unplaced, {1, 1, 1}, {0, 0, 0}, {5, 3, 3}, {2, 0, 3}});
    uint32_t first = query(elements, 0x1234);
    EXPECT_EQ(result_list(elements, first), (std::vector<uint32_t>{0, 2, 3, 4, 5}));
    EXPECT_EQ(link(elements, 1), 0x00FFFFA5u) << "the unplaced element keeps its placement bytes";
    for (uint32_t index : {0u, 2u, 3u, 4u, 5u}) {
        EXPECT_EQ(link(elements, index) & 0xC0008000, 0x80008000u) << index;  // accepted, result bit 1
    }
    EXPECT_EQ(root_word(0x20), 0u);
    EXPECT_EQ(root_word(0x24), 5u);
    EXPECT_EQ(script.element_visits.size(), 5u);
    for (const Visit& visit : script.element_visits) {
        EXPECT_EQ(visit.argument, 0x1234u);
        // Elements are tested in place: the corners point at +0x08 and +0x14 of the element record
        // itself, whereas cells share one box in the root.
        EXPECT_EQ(visit.corner_b, visit.corner_a + 12);
        EXPECT_EQ((visit.corner_a - elements - 8) % 44, 0u);
    }
    for (const Visit& visit : script.cell_visits) {
        EXPECT_EQ(visit.corner_a, root + 0x38);
        EXPECT_EQ(visit.corner_b, root + 0x44);
        EXPECT_EQ(visit.argument, 0x1234u);
    }
}

TEST_F(SpatialTree, AQueryOnAnotherArrayOrAPlainListReturnsTheWholeArrayInIndexOrderUntested) {
    struct Case {
        const char* what;
        uint32_t built;
        uint32_t as_tree;
        uint32_t queried;
    };
    const Case cases[] = {{"another array than the tree's", elements, 1, other_elements},
                          {"a plain list", elements, 0, elements},
                          {"another array than the list's", elements, 0, other_elements}};
    for (const Case& c : cases) {
        script.cell_visits.clear();
        script.element_visits.clear();
        build(c.built, {{2, 1, 1}, {2, 1, 1}, {2, 1, 1}}, 0, c.as_tree);
        // These elements are written after the build, so the tree knows nothing of them. They are
        // all unplaced, yet the query has to return all four.
        write_elements(other_elements, {unplaced, unplaced, unplaced, unplaced});
        if (c.queried == other_elements) {
            for (uint32_t i = 0; i < 4; ++i) {
                // The old word has bits 14 and 15 set, bit 31 clear and a next index of none, so
                // the query must rewrite the flags and the result link of every element to pass.
                store_u32(rdram, other_elements + 44 * i + 0x28, 0x7FFFC000);  // stale flags and next
            }
        }
        uint32_t count = c.queried == other_elements ? 4 : 3;
        EXPECT_EQ(query(c.queried), 0u) << c.what;
        std::vector<uint32_t> expected(count);
        for (uint32_t i = 0; i < count; ++i) {
            expected[i] = i;
            uint32_t word = link(c.queried, i);
            // A list returned untested leaves bit 15 clear, unlike a walk, where each accepted
            // element gets it.
            EXPECT_EQ(word & 0x8000C000, 0x80000000u) << c.what << ": bit 31 set, bits 14 and 15 clear";
        }
        EXPECT_EQ(result_list(c.queried, 0), expected) << c.what;
        EXPECT_TRUE(script.cell_visits.empty() && script.element_visits.empty()) << c.what;
    }
}

TEST_F(SpatialTree, AQueryOnAnEmptyTreeReturnsNoneWithoutVisiting) {
    build(elements, {unplaced, unplaced});
    // The root node's own empty bit is what ends the walk before the first visitor call.
    EXPECT_EQ(node(0, 0, 0), 0xFFFFu);
    EXPECT_EQ(query(elements), none);
    EXPECT_TRUE(script.cell_visits.empty() && script.element_visits.empty());
}

TEST_F(SpatialTree, ACellAcceptedWholeTakesItsDescendantsWithoutCallingTheVisitorAgain) {
    // Elements 0..2 lie under level-1 cell (0, 0), element 3 under (1, 1).
    build(elements, {{3, 1, 2}, {5, 7, 7}, {2, 0, 1}, {4, 15, 15}});
    // Corner a holds the low x and corner b the low z, and a level-1 cell is 4096 wide. The
    // condition therefore accepts cell (0, 0) and rejects (1, 1), whose a[0] and b[2] are both
    // 4096.
    script.cell = [](const Visit& visit) {
        return visit.a[0] < 4096.0f && visit.b[2] < 4096.0f ? 1u : 0u;
    };
    uint32_t first = query(elements);
    EXPECT_EQ(result_list(elements, first), (std::vector<uint32_t>{0, 1, 2}));
    // Cells (1, 0) and (0, 1) are empty and are skipped without a visit.
    ASSERT_EQ(script.cell_visits.size(), 2u);  // the two occupied level-1 cells only, in walk order
    EXPECT_EQ(script.cell_visits[0].a[0], 0.0f);
    EXPECT_EQ(script.cell_visits[1].a[0], 4096.0f);
    EXPECT_TRUE(script.element_visits.empty());
    for (uint32_t index : {0u, 1u, 2u}) {
        // The elements inherit the cell's answer of 1, which sets bit 15 and neither bit 31 nor
        // bit 14.
        EXPECT_EQ(link(elements, index) & 0xC0008000, 0x00008000u) << "accepted with flags 1";
    }
}

TEST_F(SpatialTree, TheCellVisitorReceivesEachCellsBoxFromTheOriginTheCellSizeAndTheVerticalRange) {
    struct Case {
        uint8_t level, x, y;
    };
    const float origin[3] = {-1000.25f, 5.0f, 333.5f};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, 0x80100000 + 4 * axis, origin[axis]);
    }
    // With a single element, only its own cell and the ancestors of that cell are occupied, so the
    // visits form one path downwards.
    for (Case c : {Case{1, 1, 0}, Case{2, 3, 1}, Case{3, 5, 6}, Case{4, 15, 0}, Case{5, 31, 31}, Case{5, 0, 17}}) {
        script.cell_visits.clear();
        build(elements, {{c.level, c.x, c.y, -20.0f, 75.5f}}, 0x80100000);
        query(elements);
        // The root cell itself is never handed to the visitor, so an element on level 5 gives five
        // visits.
        ASSERT_EQ(script.cell_visits.size(), c.level) << "one visit per level below the root";
        for (uint32_t level = 1; level <= c.level; ++level) {
            uint32_t x = c.x >> (c.level - level);
            uint32_t y = c.y >> (c.level - level);
            // The tree spans 8192 units a side, so a cell of level 3 measures 1 << 10 = 1024.
            uint32_t s = 13 - level;
            const Visit& visit = script.cell_visits[level - 1];
            // Corner a pairs the low x with the high z, and corner b the reverse. Cell (5, 6) of
            // level 3 has x from -1000.25 + 5120 = 4119.75 and a high z of 333.5 + 7168 = 7501.5.
            // The y values are the tree's own range, without the origin's y of 5 added.
            EXPECT_EQ(visit.a, (std::array<float, 3>{origin[0] + static_cast<float>(x << s), -20.0f,
                                                     origin[2] + static_cast<float>((y + 1) << s)}))
                << int(level) << " " << x << " " << y;
            EXPECT_EQ(visit.b, (std::array<float, 3>{origin[0] + static_cast<float>((x + 1) << s), 75.5f,
                                                     origin[2] + static_cast<float>(y << s)}))
                << int(level) << " " << x << " " << y;
        }
    }
}

TEST_F(SpatialTree, TheElementVisitorsAnswerCarriesOnToTheRestOfTheBucket) {
    // A bucket of three: the first answer decides for the elements after it unless it asks
    // for them to be tested again (bit 1).
    struct Case {
        uint32_t first_answer;
        std::vector<uint32_t> result;
        size_t tests;
        uint32_t later_flags;  // bits 31 and 14 of the later elements' links
    };
    // Answer 0 drops the whole bucket after one test, and answers 4 and 1 take the rest untested
    // with the same flags. Answer 6 contains bit 1, so all three are tested, and the later ones
    // carry only bit 31 from their own answer of 2.
    for (const Case& c : {Case{0, {}, 1, 0}, Case{4, {0, 1, 2}, 1, 0x00004000}, Case{1, {0, 1, 2}, 1, 0},
                          Case{6, {0, 1, 2}, 3, 0x80000000}}) {
        script.element_visits.clear();
        build(elements, {{4, 9, 9}, {4, 9, 9}, {4, 9, 9}});
        script.element = [&](const Visit&) {
            return script.element_visits.size() == 1 ? c.first_answer : 2u;
        };
        uint32_t first = query(elements);
        EXPECT_EQ(result_list(elements, first), c.result) << c.first_answer;
        EXPECT_EQ(script.element_visits.size(), c.tests) << c.first_answer;
        if (!c.result.empty()) {
            EXPECT_EQ(link(elements, 2) & 0xC0004000, c.later_flags) << c.first_answer;
        }
    }
}

TEST_F(SpatialTree, SortedInsertionKeepsTheResultListInIndexOrder) {
    // The fixed orders cover appending at the end, inserting at the front, inserting in between
    // and a list of one.
    const std::vector<std::vector<uint32_t>> orders = {
        {5, 3, 9, 4}, {1, 2, 3, 4}, {9, 8, 7, 6}, {0, 20, 10, 15, 5, 12, 11, 19, 1}, {7}};
    write_elements(elements, std::vector<Placement>(21, unplaced));
    // The insertion routine receives only an index and flags, so a build must first leave the
    // array's address in the root. With every element unplaced the buckets stay empty.
    call(func_8004F590, {elements, 0, 1});
    std::mt19937 random(31);
    std::vector<std::vector<uint32_t>> all = orders;
    for (int round = 0; round < 20; ++round) {
        std::vector<uint32_t> shuffled(21);
        for (uint32_t i = 0; i < 21; ++i) {
            shuffled[i] = i;
        }
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        // The length lies between 1 and 21, never 0, so sorted.back() below has an element to
        // return.
        shuffled.resize(1 + random() % 21);
        all.push_back(shuffled);
    }
    for (const std::vector<uint32_t>& order : all) {
        // These words are reset before each order so that the insertions start from an empty list.
        // The elements keep their links from the previous order, which the insertions have to
        // overwrite.
        for (uint32_t offset : {0x20u, 0x24u, 0x28u}) {
            store_u32(rdram, root + offset, none);
        }
        for (uint32_t index : order) {
            call(func_8004F6C4, {index, 2});
        }
        std::vector<uint32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(result_list(elements, root_word(0x20)), sorted);
        EXPECT_EQ(root_word(0x24), sorted.back());
    }
}

TEST_F(SpatialTree, SortedInsertionStoresTheVisitFlagsInTheLinkWord) {
    write_elements(elements, {unplaced, unplaced, unplaced, unplaced});
    call(func_8004F590, {elements, 0, 1});
    for (uint32_t offset : {0x20u, 0x24u, 0x28u}) {
        store_u32(rdram, root + offset, none);
    }
    const uint32_t flags[] = {1, 2, 4, 7};
    for (uint32_t index = 0; index < 4; ++index) {
        store_u32(rdram, elements + 44 * index + 0x28, 0x4000C000 | 0x123);  // stale flags, bucket link kept
        call(func_8004F6C4, {index, flags[index]});
    }
    const uint32_t expected[] = {0x00008000, 0x80008000, 0x0000C000, 0x8000C000};
    for (uint32_t index = 0; index < 4; ++index) {
        // The mask leaves out bits 16..30, since the result link depends on the neighbours and bit
        // 30 is checked separately. For flags 2 the old low half 0xC123 becomes 0x8123, because
        // bit 14 is cleared, and bit 31 is set.
        EXPECT_EQ(link(elements, index) & 0x8000FFFF, expected[index] | 0x123) << index;
        EXPECT_EQ(link(elements, index) & 0x40000000, 0x40000000u) << "bit 30 is left alone";
    }
}

TEST_F(SpatialTree, RandomPlacementsComeBackExactlyWithAcceptingVisitorsAndNotAtAllWithARejectingOne) {
    std::mt19937 random(20240531);
    for (int round = 0; round < 30; ++round) {
        std::vector<Placement> placements;
        std::vector<uint32_t> placed;
        uint32_t count = 1 + random() % 200;
        for (uint32_t i = 0; i < count; ++i) {
            if (random() % 8 == 0) {
                placements.push_back(unplaced);
                continue;
            }
            uint8_t level = random() % 6;
            uint32_t side = 1u << level;
            placements.push_back({level, static_cast<uint8_t>(random() % side), static_cast<uint8_t>(random() % side)});
            // Indices are collected in rising order, so the list can be compared with the query's
            // result without sorting.
            placed.push_back(i);
        }
        build(elements, placements);
        // None of these answers is 0, so a cell may be taken whole or tested further but no
        // subtree is lost, whichever answer each visit draws.
        std::vector<uint32_t> answers = {1, 2, 3, 6};
        script.cell = [&](const Visit&) {
            return answers[random() % answers.size()];
        };
        script.element = [](const Visit&) {
            return 2u;
        };
        EXPECT_EQ(result_list(elements, query(elements)), placed) << "round " << round;

        script.cell = [](const Visit&) {
            return 2u;
        };
        script.element = [](const Visit&) {
            return 0u;
        };
        // This second query runs on the same tree without a new build, so the links and flags left
        // by the accepting query must not bring anything back.
        EXPECT_EQ(query(elements), none) << "round " << round;
        script.element = [](const Visit&) {
            return 2u;
        };
    }
}

// --- the four query kinds ---------------------------------------------------------------------

// The queries run with the world geometry's real node tests; the segment test's crossing table
// refuses a segment whose two ends lie beyond the same side and passes every other.
class SpatialTreeQueries : public SpatialTree {
protected:
    void SetUp() override {
        SpatialTree::SetUp();
        for (uint32_t outcode = 0; outcode < 256; ++outcode) {
            // The index packs one 4-bit code for each end of the segment. For 0x11 both ends share
            // a bit and the entry is 0, while for 0x12 they share none and it is 1.
            store_u8(rdram, crossing_table + outcode, ((outcode & 0xF) & (outcode >> 4)) != 0 ? 0 : 1);
        }
        // One element (x and z 0..5) in level-1 cell (0, 0): the walk tests that cell, then the
        // element.
        build(elements, {{1, 0, 0}});
    }
    void set_point(uint32_t address, float x, float z) {
        store_f32(rdram, address, x);
        store_f32(rdram, address + 4, 0.0f);
        store_f32(rdram, address + 8, z);
    }
    static constexpr uint32_t crossing_table = 0x800A5810;
    static constexpr uint32_t p = 0x80100000;
    static constexpr uint32_t q = 0x80100010;
};

TEST_F(SpatialTreeQueries, SegmentPointAndRectangleQueriesKeepTheElementsTheWorldTestsAccept) {
    struct Case {
        const char* what;
        recomp_func_t* routine;
        bool sets_query_words;        // from its two points (a point query takes one)
        std::array<float, 4> points;  // p.x, p.z, q.x, q.z
        uint32_t first;
    };
    // The points that miss the element still touch cell (0, 0), which is 4096 wide, so those
    // refusals come from the element's test. The point at x = 5 lies on the box's edge and counts
    // as inside.
    const Case cases[] = {
        {"a segment across the element", func_8004FD04, true, {2, -10, 2, 20}, 0},
        {"a segment beside it", func_8004FD04, true, {7, -10, 7, 20}, none},
        {"a point on the element", func_8004FD68, false, {5, 3, 0, 0}, 0},
        {"a point beside it", func_8004FD68, false, {6, 3, 0, 0}, none},
        {"a rectangle over a corner", func_8004FDC4, true, {4, 4, 9, 9}, 0},
        {"a rectangle beside it", func_8004FDC4, true, {6, 6, 9, 9}, none},
    };
    for (const Case& c : cases) {
        set_point(p, c.points[0], c.points[1]);
        set_point(q, c.points[2], c.points[3]);
        // Both words are cleared for each case, so a value left by an earlier query cannot satisfy
        // the checks below.
        store_u32(rdram, query_word_0, 0);
        store_u32(rdram, query_word_1, 0);
        EXPECT_EQ(call(c.routine, {elements, p, q}), c.first) << c.what;
        if (c.first == 0) {
            EXPECT_EQ(link(elements, 0) & 0xC0008000, 0x80008000u) << c.what;
        }
        if (c.sets_query_words) {
            EXPECT_EQ(load_u32(rdram, query_word_0), p) << c.what;
            EXPECT_EQ(load_u32(rdram, query_word_1), q) << c.what;
        } else {
            EXPECT_EQ(load_u32(rdram, query_word_0) | load_u32(rdram, query_word_1), 0u) << c.what << " leaves them";
        }
    }
}

TEST_F(SpatialTreeQueries, AWorldTestAnsweringNoPrunesTheCell) {
    // The element's own box matches the query, but it sits in cell (1, 0), which the query
    // misses: the cell is left out with its elements.
    build(elements, {{1, 1, 0}});
    set_point(p, 0, 0);
    // The rectangle from 0 to 5 covers the element's box exactly, while cell (1, 0) begins at x =
    // 4096.
    set_point(q, 5, 5);
    EXPECT_EQ(call(func_8004FDC4, {elements, p, q}), none);
}

TEST_F(SpatialTreeQueries, TheViewBoxQuerySpansTheNinePointsAndMarksTheVisibleElements) {
    // x and z of the nine points; y of the first only.
    const float points[9][3] = {{10, 5, 20}, {-3, 99, 40}, {15, -50, -8}, {12, 0, 25},      {11, 0, 21},
                                {-1, 0, 39}, {14, 0, -7},  {13, 0, 30},   {16.5f, 7, 41.5f}};
    for (uint32_t k = 0; k < 9; ++k) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, 0x80141CBC + 12 * k + 4 * axis, points[k][axis]);
        }
    }
    // The visibility test runs as it is: with the frustum flag clear every box is visible.
    store_u32(rdram, 0x80141CB8, 0);
    // The stack pointer is kept for two checks: the query's corners must lie below it, and it must
    // be back at this value after the calls.
    uint32_t sp = static_cast<uint32_t>(ctx.r29);
    EXPECT_EQ(call(func_8004FE5C, {elements}), 0u);
    // The query box's two corners stay where the query left them, below the caller's frame.
    uint32_t low = load_u32(rdram, query_word_0);
    uint32_t high = load_u32(rdram, query_word_1);
    EXPECT_LT(high, sp);
    std::array<float, 6> query_box;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        query_box[axis] = load_f32(rdram, low + 4 * axis);
        query_box[3 + axis] = load_f32(rdram, high + 4 * axis);
    }
    // The smallest and largest x are -3 and 16.5, and for z they are -8 and 41.5. Both corners
    // take y 5 from the first point, so the 99 and -50 of later points must not show up.
    EXPECT_EQ(query_box, (std::array<float, 6>{-3, 5, -8, 16.5f, 5, 41.5f}));
    EXPECT_EQ(link(elements, 0) & 0xC000C000, 0x8000C000u) << "accepted with flags 6";

    // A frustum whose near plane lies far beyond every box: the sphere test rejects the element.
    store_u32(rdram, 0x80141CB8, 1);
    store_f32(rdram, 0x80141DAC + 12, -1.0e30f);
    EXPECT_EQ(call(func_8004FE5C, {elements}), none) << "an invisible element is left out";
    EXPECT_EQ(static_cast<uint32_t>(ctx.r29), sp);
}

}  // namespace

}  // namespace spatial_tree_test
