// The world drawing pass's projection modes: the commands of each switch, the near mode's
// projection built into the frame's matrix slots, and no commands when the mode is loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"

namespace {

using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using Command = std::pair<uint32_t, uint32_t>;
using Commands = std::vector<Command>;

constexpr uint32_t view = 0x80143458;
constexpr uint32_t list_buffer = 0x80200000;
constexpr uint32_t list_room = 0x400;
constexpr uint32_t canary = 0xC0DEFACE;
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t matrix_area_word = 0x801013E0;
constexpr uint32_t matrix_area = 0x80300000;
constexpr uint32_t matrix_slot_count = 0x801013FC;
constexpr uint32_t parity = 0x80163D10;
constexpr uint32_t normal_mode_loaded = 0x80142900;
constexpr uint32_t cell_table_word = 0x8010149C;
constexpr uint32_t cell_table = 0x80250000;
constexpr uint32_t cell_size = 44;
constexpr uint32_t buckets = 0x801596B0;
constexpr uint32_t current_view_word = 0x80101510;
constexpr uint32_t cell_skip_mode = 0x80141E28;
constexpr uint32_t near_flag = 0x02000000;

constexpr uint32_t cell(uint32_t i) { return cell_table + cell_size * i; }
constexpr uint32_t display_list_of(uint32_t i) { return 0x80260000 + 0x100 * i; }
constexpr uint32_t physical(uint32_t address) { return address - 0x80000000u; }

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
        for (uint32_t at = list_buffer; at < list_buffer + list_room; at += 4) store_u32(rdram, at, canary);
        store_u32(rdram, matrix_area_word, matrix_area);
        store_u32(rdram, matrix_slot_count, 2);
        store_u16(rdram, parity, 1);
        store_u32(rdram, current_view_word, view);
        store_f32(rdram, 0x8009614C, 0.5f);  // the box test's half factor: centres of the boxes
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
            float box[6] = {c.distance - 1.0f, -1.0f, -1.0f, c.distance + 1.0f, 1.0f, 1.0f};
            for (uint32_t k = 0; k < 6; ++k) store_f32(rdram, at + 0x08 + 4 * k, box[k]);
            store_u32(rdram, at + 0x20, c.packed);
            store_u32(rdram, at + 0x24, c.flags);
        }
        store_u32(rdram, cell(static_cast<uint32_t>(cells.size())) + 0x04, 0);
    }

    uint32_t draw() {
        store_u32(rdram, normal_mode_loaded, 0);  // the pass sets it itself
        return call(func_8000774C, {view, 0});
    }

    Commands written() const {
        Commands commands;
        for (uint32_t at = list_buffer; at < load_u32(rdram, display_list_head); at += 8) {
            commands.emplace_back(load_u32(rdram, at), load_u32(rdram, at + 4));
        }
        return commands;
    }

    // The room behind the commands is untouched.
    void expect_canaries_behind_commands() const {
        for (uint32_t at = load_u32(rdram, display_list_head); at < list_buffer + list_room; at += 4) {
            ASSERT_EQ(load_u32(rdram, at), canary) << std::hex << at;
        }
    }

    Commands view_matrices() const {
        return {{0xDA380007, physical(view + 0x110 + 64)}, {0xDA380005, physical(view + 0x250 + 64)},
                {0xDB0E0000, 0x1234}};
    }

    // The perspective normalisation the near projection's builder gives for the view.
    uint32_t near_normalisation() {
        constexpr uint32_t scratch = 0x80280000;
        call_with(func_800864F0, scratch, scratch + 0x40, 60.0f, 1.333f, 2.0f, 500.0f, 1.0f);
        return recomp::load_u16(rdram, scratch + 0x40);
    }

    Commands near_set_up(uint32_t slot) {
        return {{0xE7000000, 0},
                {0xD9FEFFFF, 0},
                {0xDA380007, physical(matrix_area + 0x140 + 64 * slot)},
                {0xDA380005, physical(view + 0x250 + 64)},
                {0xDB0E0000, near_normalisation()}};
    }

    Commands back_to_normal() const {
        Commands commands{{0xE7000000, 0}, {0xD9FFFFFF, 0x00010000}};
        for (const Command& c : view_matrices()) commands.push_back(c);
        return commands;
    }
};

TEST_F(WorldDrawing, TheNearModeTakesAMatrixSlotAndTheNormalModeReloadsTheView) {
    store_u32(rdram, normal_mode_loaded, 1);
    call(func_800075D8, {view});
    call(func_800075D8, {view});
    Commands expected = near_set_up(2);
    EXPECT_EQ(written(), expected) << "the second call finds the near mode loaded";
    EXPECT_EQ(load_u32(rdram, matrix_slot_count), 3u);
    EXPECT_EQ(load_u32(rdram, normal_mode_loaded), 0u);
    call(func_8000754C, {view});
    call(func_8000754C, {view});
    Commands normal = back_to_normal();
    expected.insert(expected.end(), normal.begin(), normal.end());
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(load_u32(rdram, normal_mode_loaded), 1u);
    call(func_800075D8, {view});
    EXPECT_EQ(load_u32(rdram, matrix_slot_count), 4u) << "every switch to the near mode takes the next slot";
    EXPECT_EQ(written()[expected.size() + 2], (Command{0xDA380007, physical(matrix_area + 0x140 + 64 * 3)}));
    expect_canaries_behind_commands();
}

TEST_F(WorldDrawing, ModeSwitchesHappenOnlyWhenTheModeChanges) {
    store_u32(rdram, normal_mode_loaded, 1);
    call(func_8000754C, {view});
    EXPECT_TRUE(written().empty()) << "normal mode already loaded";
    store_u32(rdram, normal_mode_loaded, 0);
    call(func_800075D8, {view});
    EXPECT_TRUE(written().empty()) << "near mode already loaded";
    EXPECT_EQ(load_u32(rdram, matrix_slot_count), 2u);
    call(func_8000754C, {view});
    EXPECT_EQ(written(), back_to_normal());
    EXPECT_EQ(load_u32(rdram, normal_mode_loaded), 1u);
}

}  // namespace
