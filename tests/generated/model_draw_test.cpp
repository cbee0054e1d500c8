// The model draw routines reached through cartridge data: the projection-sequence draw with its
// matrix in the frame's next slot, and the interleaved copy of a display list.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"

namespace {

using test_support::Command;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using Commands = std::vector<Command>;

constexpr uint32_t matrix_area_word = 0x801013E0;
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t matrix_slot_count = 0x801013FC;
constexpr uint32_t matrix_area = 0x80300000;
constexpr uint32_t list = 0x80310000;
constexpr uint32_t model_list = 0x80320000;
constexpr uint32_t angles = 0x80330000;
constexpr uint32_t translation = 0x80330010;
constexpr uint32_t reference = 0x80330100;
constexpr uint32_t counter = 0x80330200;

class ModelDraw : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, matrix_area_word, matrix_area);
        store_u32(rdram, matrix_slot_count, 5);
        store_u32(rdram, display_list_head, list);
    }
    Commands written() const { return test_support::commands_up_to_head(rdram, list); }
    std::vector<uint8_t> bytes(uint32_t address) const {
        std::vector<uint8_t> all;
        for (uint32_t i = 0; i < 64; ++i) all.push_back(recomp::load_u8(rdram, address + i));
        return all;
    }
};

TEST_F(ModelDraw, TheProjectionSequenceReloadsTheProjectionThenUsesTheNextSlotAndCallsTheList) {
    constexpr uint32_t slot_5 = matrix_area + 0x140 + 64 * 5;
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::store_u16(rdram, angles + 4 * i + 2, static_cast<uint16_t>(0x1000 * (i + 1)));
        store_f32(rdram, translation + 4 * i, 10.0f * (i + 1));
    }
    call(func_80027824, {reference, angles, translation});
    struct Case {
        uint32_t flag;
        uint32_t slot_command;
    };
    for (Case c : {Case{0, 0xDA380003}, Case{1, 0xDA380005}, Case{0x100, 0xDA380005}}) {
        SetUp();
        recomp::fill_console(rdram, slot_5, 0x5A, 64);
        call(func_80023668, {model_list, angles, translation, c.flag});
        EXPECT_EQ(written(), (Commands{{0xDA380007, 0x00300000},
                                       {c.slot_command, slot_5 - 0x80000000},
                                       {0xDE000000, 0x00320000}}))
            << "flag " << c.flag;
        EXPECT_EQ(load_u32(rdram, matrix_slot_count), 6u);
        EXPECT_EQ(bytes(slot_5), bytes(reference)) << "the matrix of the angles and translation, fixed point";
    }
}

TEST_F(ModelDraw, TheInterleavedCopyPutsTheFirstCommandBeforeEachFollowingOneUpToTheEnd) {
    const Command first{0xFD100000, 0x01000000};
    struct Case {
        const char* name;
        Commands source;
        Commands expected;
        uint32_t pairs;
    };
    const Case cases[] = {
        {"two commands after the first",
         {first, {0xE7000000, 0}, {0xF5100000, 0x07000000}, {0xDF000000, 0}, {0x11111111, 0}},
         {first, {0xE7000000, 0}, first, {0xF5100000, 0x07000000}},
         2},
        {"the second command ends the list", {first, {0xDF000000, 0}, {0xE7000000, 0}}, {}, 0},
        {"only the first byte marks the end", {first, {0xDE000000, 0}, {0xDF123456, 0x1}}, {first, {0xDE000000, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (size_t i = 0; i < c.source.size(); ++i) {
            store_u32(rdram, model_list + 8 * i, c.source[i].w0);
            store_u32(rdram, model_list + 8 * i + 4, c.source[i].w1);
        }
        store_u32(rdram, counter, 7);
        call(func_800235E0, {model_list, counter});
        EXPECT_EQ(written(), c.expected);
        EXPECT_EQ(load_u32(rdram, counter), 7 + c.pairs);
    }
}

}  // namespace
