// The world drawing pass over a small cell table: the candidate chain of the spatial tree's
// plain list, the box test with the frustum off, the distance buckets and the commands written,
// with the near mode's projection built into the frame's matrix slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"

namespace world_drawing_test {

namespace {

using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using Command = std::pair<uint32_t, uint32_t>;
using Commands = std::vector<Command>;

constexpr uint32_t view = 0x80143458;
constexpr uint32_t list_buffer = 0x80200000;
// Room for 128 commands of 8 bytes; the fixture fills all of it with the canary.
constexpr uint32_t list_room = 0x400;
constexpr uint32_t canary = 0xC0DEFACE;
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t matrix_area_word = 0x801013E0;
constexpr uint32_t matrix_area = 0x80300000;
// Index of the next free 64-byte matrix slot. Tests start it at 2, so the first near set-up uses
// slot 2 and leaves 3 here.
constexpr uint32_t matrix_slot_count = 0x801013FC;
constexpr uint32_t parity = 0x80163D10;
// 1 while the normal mode is loaded, 0 while the near mode is; the switch routines compare against
// it and write nothing when the mode already matches.
constexpr uint32_t normal_mode_loaded = 0x80142900;
constexpr uint32_t cell_table_word = 0x8010149C;
constexpr uint32_t cell_table = 0x80250000;
constexpr uint32_t cell_size = 44;
// 200 words: 199 distance buckets, then a zero word that ends the walk.
constexpr uint32_t buckets = 0x801596B0;
constexpr uint32_t current_view_word = 0x80101510;
constexpr uint32_t cell_skip_mode = 0x80141E28;
// Tested in a cell's flags word +0x24. The same value in the packed word +0x20 means selector 2
// instead, so the two must not be mixed up.
constexpr uint32_t near_flag = 0x02000000;

constexpr uint32_t cell(uint32_t i) {
    return cell_table + cell_size * i;
}
// Lists lie 0x100 bytes apart, so a selector offset below 0x20 commands still points into the
// cell's own range.
constexpr uint32_t display_list_of(uint32_t i) {
    return 0x80260000 + 0x100 * i;
}
constexpr uint32_t physical(uint32_t address) {
    return address - 0x80000000u;
}

// One planted cell. In `packed`, bits 24 and 25 are the selector, bits 12 to 23 the offset for
// selector 1 and bits 0 to 11 the offset for selector 2, both counted in 8-byte commands; bit 31
// hides the cell.
struct CellSpec {
    float distance;       // of the box centre from the eye, along x
    uint32_t packed = 0;  // word +0x20
    uint32_t flags = 0;   // word +0x24
};

class WorldDrawing : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, display_list_head, list_buffer);
        for (uint32_t at = list_buffer; at < list_buffer + list_room; at += 4) {
            store_u32(rdram, at, canary);
        }
        store_u32(rdram, matrix_area_word, matrix_area);
        store_u32(rdram, matrix_slot_count, 2);
        // With parity 1 the pass takes the second of each pair of view matrices, hence the + 64 in
        // the expected addresses.
        store_u16(rdram, parity, 1);
        store_u32(rdram, current_view_word, view);
        store_f32(rdram, 0x8009614C, 0.5f);  // the box test's half factor: centres of the boxes
        // The field of view and aspect here, and the 2, 500 and 1 below, are repeated as arguments
        // in near_normalisation(); change both places together or the expected normalisation no
        // longer matches.
        store_f32(rdram, view + 0xBC, 60.0f);
        store_f32(rdram, view + 0xC0, 1.333f);
        store_u16(rdram, view + 0x3B8, 0x1234);
        store_f32(rdram, 0x8009613C, 2.0f);
        store_f32(rdram, 0x80096140, 500.0f);
        store_f32(rdram, 0x80096144, 1.0f);
        recomp::store_f64(rdram, 0x8009B3D0, 3.14159265358979 / 180.0);
    }

    // The cells in chain order, then the entry with no display list that ends the table.
    void plant_cells(const std::vector<CellSpec>& cells) {
        store_u32(rdram, cell_table_word, cell_table);
        for (uint32_t i = 0; i < cells.size(); ++i) {
            const CellSpec& c = cells[i];
            uint32_t at = cell(i);
            store_u32(rdram, at + 0x04, display_list_of(i));
            // A box of side 2 around (distance, 0, 0): with the half factor 0.5, corners 19 and 21
            // give back the centre 20. At 1e10 the unit is lost in rounding, but the centre stays
            // the same.
            float box[6] = {c.distance - 1.0f, -1.0f, -1.0f, c.distance + 1.0f, 1.0f, 1.0f};
            for (uint32_t k = 0; k < 6; ++k) {
                store_f32(rdram, at + 0x08 + 4 * k, box[k]);
            }
            store_u32(rdram, at + 0x20, c.packed);
            store_u32(rdram, at + 0x24, c.flags);
        }
        // The end entry is rewritten at each planting, so a shorter table planted over a longer
        // one still stops in the right place.
        store_u32(rdram, cell(static_cast<uint32_t>(cells.size())) + 0x04, 0);
    }

    uint32_t draw() {
        // Starting from 0 proves that the pass does so: with 0 left in place, a near cell drawn
        // first would count as already in near mode and get no set-up.
        store_u32(rdram, normal_mode_loaded, 0);  // the pass sets it itself
        return call(func_8000774C, {view, 0});
    }

    Commands written() const {
        Commands commands;
        // Reads from the start of the buffer up to the head, so a test that draws several times
        // must put the head back before each draw, or the earlier commands are included.
        for (uint32_t at = list_buffer; at < load_u32(rdram, display_list_head); at += 8) {
            commands.emplace_back(load_u32(rdram, at), load_u32(rdram, at + 4));
        }
        return commands;
    }

    // The room behind the commands is untouched.
    void expect_canaries_behind_commands() const {
        // Only meaningful after drawing from a fresh buffer: once the head has been put back,
        // commands of a longer earlier draw may remain behind it. The assertion ends this helper,
        // not the calling test.
        for (uint32_t at = load_u32(rdram, display_list_head); at < list_buffer + list_room; at += 4) {
            ASSERT_EQ(load_u32(rdram, at), canary) << std::hex << at;
        }
    }

    Commands view_matrices() const {
        // Projection, view matrix and perspective normalisation; 0x1234 is the halfword SetUp
        // stores at view + 0x3B8.
        return {
            {0xDA380007, physical(view + 0x110 + 64)}, {0xDA380005, physical(view + 0x250 + 64)}, {0xDB0E0000, 0x1234}};
    }

    // The perspective normalisation the near projection's builder gives for the view.
    uint32_t near_normalisation() {
        constexpr uint32_t scratch = 0x80280000;
        // Runs the real builder into scratch memory away from the command buffer: the matrix takes
        // the first 64 bytes and the normalisation is the halfword behind it.
        call_with(func_800864F0, scratch, scratch + 0x40, 60.0f, 1.333f, 2.0f, 500.0f, 1.0f);
        return recomp::load_u16(rdram, scratch + 0x40);
    }

    Commands near_set_up(uint32_t slot) {
        // The projection comes from the given slot, for slot 2 at matrix_area + 0x1C0, while the
        // view matrix is the one the normal mode uses. The second command masks out bit 16, which
        // back_to_normal() sets again.
        return {{0xE7000000, 0},
                {0xD9FEFFFF, 0},
                {0xDA380007, physical(matrix_area + 0x140 + 64 * slot)},
                {0xDA380005, physical(view + 0x250 + 64)},
                {0xDB0E0000, near_normalisation()}};
    }

    // The full return is five commands, because the near set-up replaced the projection and the
    // normalisation as well as the mode bit.
    Commands back_to_normal() const {
        Commands commands{{0xE7000000, 0}, {0xD9FFFFFF, 0x00010000}};
        for (const Command& c : view_matrices()) {
            commands.push_back(c);
        }
        return commands;
    }
};

Commands joined(std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST_F(WorldDrawing, NearCellsShareOneSetUpAndTheReturnToNormalReloadsTheView) {
    // Chain order: a near cell 20 units away (bucket 2), a normal one at 30 (bucket 3) with
    // selector 2, a near one at 3 (bucket 0) with selector 1; drawn front to back.
    plant_cells({{20.0f, 0, near_flag}, {30.0f, 0x02000000 | 0x005, 0}, {3.0f, 0x01000000 | 0x00A000, near_flag}});
    draw();
    // The third cell's selector 1 picks 0xA from the upper offset field, so its call goes to
    // 0x80260200 + 0x50; the second cell's selector 2 picks 5 from the lower one, giving
    // 0x80260100 + 0x28. Selector 0 calls the list from its start.
    Commands expected =
        joined({view_matrices(),
                near_set_up(2),
                {{0xDE000000, physical(display_list_of(2) + 8 * 0xA)}, {0xDE000000, physical(display_list_of(0))}},
                back_to_normal(),
                {{0xDE000000, physical(display_list_of(1) + 8 * 5)}}});
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(load_u32(rdram, matrix_slot_count), 3u) << "one matrix slot for the one switch to the near mode";
    EXPECT_EQ(load_u32(rdram, normal_mode_loaded), 1u);
    expect_canaries_behind_commands();
}

TEST_F(WorldDrawing, AlternatingModesSwitchBeforeEveryCellAndEachNearSwitchTakesASlot) {
    // Distances 4, 12 and 20 give buckets 0, 1 and 2, so near and normal cells alternate in
    // drawing order too.
    plant_cells({{4.0f, 0, near_flag}, {12.0f, 0, 0}, {20.0f, 0, near_flag}});
    draw();
    // The closing return to normal follows the last near cell although no normal cell comes after
    // it: the pass does not end in near mode.
    Commands expected = joined({view_matrices(),
                                near_set_up(2),
                                {{0xDE000000, physical(display_list_of(0))}},
                                back_to_normal(),
                                {{0xDE000000, physical(display_list_of(1))}},
                                near_set_up(3),
                                {{0xDE000000, physical(display_list_of(2))}},
                                back_to_normal()});
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(load_u32(rdram, matrix_slot_count), 4u);
    expect_canaries_behind_commands();
}

// Cells within a bucket are not sorted by distance. Each new one goes in front of those already
// there, so the cell at 18 is drawn before the one at 17.
TEST_F(WorldDrawing, CellsOfOneBucketAreDrawnInReverseChainOrderAfterLowerBuckets) {
    plant_cells({{17.0f}, {18.0f}, {9.0f}});  // buckets 2, 2, 1
    draw();
    EXPECT_EQ(written(), joined({view_matrices(),
                                 {{0xDE000000, physical(display_list_of(2))},
                                  {0xDE000000, physical(display_list_of(1))},
                                  {0xDE000000, physical(display_list_of(0))}}}));
}

TEST_F(WorldDrawing, DistancesFallIntoBucketsOfEightUnitsAndTheLastTakesEverythingBeyond) {
    struct Case {
        float distance;
        uint32_t bucket;
    };
    // The bucket is the distance divided by 8, rounded down and capped at 198: 1583.9 gives 197,
    // while 1592 would give 199 and is held at 198. NaN and infinity must also land in the last
    // bucket rather than index outside the array.
    const Case cases[] = {{0.0f, 0},
                          {7.9f, 0},
                          {8.0f, 1},
                          {1583.9f, 197},
                          {1584.0f, 198},
                          {1591.9f, 198},
                          {1592.0f, 198},
                          {1e10f, 198},
                          {std::numeric_limits<float>::quiet_NaN(), 198},
                          {std::numeric_limits<float>::infinity(), 198}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        store_u32(rdram, display_list_head, list_buffer);
        plant_cells({{c.distance}});
        draw();
        for (uint32_t b = 0; b < 199; ++b) {
            // An empty bucket holds the address of the next one, so the walk passes straight
            // through it. Checking all 199 also shows that the cell of the previous case is gone.
            uint32_t expected = b == c.bucket ? cell(0) : buckets + 4 * (b + 1);
            ASSERT_EQ(load_u32(rdram, buckets + 4 * b), expected) << "bucket " << b;
        }
        EXPECT_EQ(load_u32(rdram, buckets + 4 * 199), 0u);
        // The last cell of a bucket links on to the next bucket with bit 0 set as a mark; for
        // distance 8, in bucket 1, the link is 0x801596B8 | 1.
        EXPECT_EQ(load_u32(rdram, cell(0)), (buckets + 4 * (c.bucket + 1)) | 1u);
        EXPECT_EQ(written().back(), (Command{0xDE000000, physical(display_list_of(0))}));
    }
}

// Hiding is decided before the mode switch, selector 3 only after it: a hidden near cell costs
// nothing, while one with selector 3 still takes a matrix slot and ten commands.
TEST_F(WorldDrawing, HiddenCellsAndSelectorThreeDrawNoList) {
    struct Case {
        const char* name;
        uint32_t packed;
        bool switches;
    };
    const Case cases[] = {
        {"hidden: no switch either", 0x80000000, false},
        {"hidden with a selector", 0x81000001, false},
        {"selector 3: the switch and back, no call", 0x03000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u32(rdram, display_list_head, list_buffer);
        // The selector 3 case expects slot 2, so the count must start afresh whatever the cases
        // before it used.
        store_u32(rdram, matrix_slot_count, 2);
        plant_cells({{10.0f, c.packed, near_flag}});
        draw();
        EXPECT_EQ(written(),
                  c.switches ? joined({view_matrices(), near_set_up(2), back_to_normal()}) : view_matrices());
    }
}

TEST_F(WorldDrawing, NoCandidatesLeavesOnlyTheViewMatrices) {
    store_u32(rdram, cell_table_word, 0);  // no table: the tree query finds nothing
    draw();
    EXPECT_EQ(written(), view_matrices());
    expect_canaries_behind_commands();
}

TEST_F(WorldDrawing, TheModeThatDrawsNoCellSkipsEveryCell) {
    plant_cells({{10.0f, 0, near_flag}, {20.0f}});
    struct Case {
        uint32_t view_word;
        uint32_t world_word;
        bool drawn;
    };
    // Cells are skipped only when both words are 1; either one alone leaves the drawing as usual.
    for (Case c : {Case{1, 1, false}, Case{1, 0, true}, Case{0, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.view_word << "," << c.world_word);
        store_u32(rdram, display_list_head, list_buffer);
        store_u32(rdram, view + 0xAC, c.view_word);
        store_u32(rdram, cell_skip_mode, c.world_word);
        draw();
        // Drawn: 3 view commands, 5 for the near set-up, 1 call, 5 for the return to normal and 1
        // call, 15 in all. Only the number is compared, so the matrix slot count may grow from
        // case to case.
        EXPECT_EQ(written().size(), c.drawn ? 3u + 5u + 1u + 5u + 1u : 3u);
    }
}

TEST_F(WorldDrawing, ModeSwitchesHappenOnlyWhenTheModeChanges) {
    store_u32(rdram, normal_mode_loaded, 1);
    call(func_8000754C, {view});
    EXPECT_TRUE(written().empty()) << "normal mode already loaded";
    store_u32(rdram, normal_mode_loaded, 0);
    call(func_800075D8, {view});
    EXPECT_TRUE(written().empty()) << "near mode already loaded";
    EXPECT_EQ(load_u32(rdram, matrix_slot_count), 2u);
    // The two calls before wrote nothing, so the head is still at the start of the buffer and
    // written() shows this switch alone.
    call(func_8000754C, {view});
    EXPECT_EQ(written(), back_to_normal());
    EXPECT_EQ(load_u32(rdram, normal_mode_loaded), 1u);
}

}  // namespace

}  // namespace world_drawing_test
