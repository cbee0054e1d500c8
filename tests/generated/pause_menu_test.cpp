// The in-game menu: selection through the item handlers (none on a page without items), page
// switches, resume and closing a record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "support/console_fixture.h"

namespace {

using namespace generated_test;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

constexpr uint32_t current_page = 0x80159684;
constexpr uint32_t page_table = 0x800AA688;
constexpr uint32_t selection_sound = 0x800AA6A4;
constexpr uint32_t ownership_flag = 0x800A8AD0;
constexpr uint32_t owner_index = 0x800A8AD2;
constexpr uint32_t status_list_open = 0x80164170;
constexpr uint32_t resumed = 0x800AB2AC;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t next_level = 0x800B9818;
constexpr uint32_t sound_volume = 0x80163EDC;
constexpr uint32_t music_volume = 0x80164034;
constexpr uint32_t clock_2_stopped = 0x8016B550 + 2 * 20;

constexpr uint32_t records = 0x80200000;  // page k's record at records + 0x200 k

// The item handlers are the level jumps: item i jumps to level i.
constexpr uint32_t level_jumps[] = {0x80044DC0, 0x80044DD8, 0x80044DF4, 0x80044E10, 0x80044E2C, 0x80044E48};

uint32_t record(uint32_t page) { return records + 0x200 * page; }

class PauseMenu : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({});  // the item handlers are reached through the function lookup
        store_u16(rdram, selection_sound, 0x33);
        for (uint32_t page = 1; page <= 6; ++page) {
            store_u32(rdram, page_table + 4 * page, record(page));
            make_page(page, 6, page == 1 ? 0 : 1);
        }
        store_u32(rdram, current_page, 1);
        store_u32(rdram, record(1), 1);
        store_u32(rdram, next_level, 99);
        store_u32(rdram, game_mode, 3);
    }

    void make_page(uint32_t page, uint32_t items, uint32_t parent) {
        uint32_t r = record(page);
        store_u32(rdram, r + 0x00, 0);
        store_u32(rdram, r + 0x08, 0);
        store_u32(rdram, r + 0x0C, parent);
        store_u32(rdram, r + 0x10, items);
        for (uint32_t i = 0; i < 6; ++i) store_u32(rdram, r + 0x1C + 24 * i + 4, level_jumps[i]);
    }

    uint32_t cursor(uint32_t page) const { return load_u32(rdram, record(page) + 0x08); }
    void set_cursor(uint32_t page, uint32_t value) { store_u32(rdram, record(page) + 0x08, value); }
    uint32_t open(uint32_t page) const { return load_u32(rdram, record(page)); }
    // The item handler that ran (the level it jumped to), 99 when none did.
    uint32_t selected() const { return load_u32(rdram, next_level); }

    CallLog log{{0x8007D1E0, 5}, {0x8007D7E0, 1}, {0x8007DA04, 1}, {0x8007CEB4, 2}, {0x800450E4, 0}};
    Lines sounds() const { return log.calls_to(0x8007D1E0); }
};

TEST_F(PauseMenu, SelectionRunsTheItemsHandlerWithTheSelectionSound) {
    set_cursor(1, 3);
    call(func_800451C8, {record(1)});
    EXPECT_EQ(selected(), 3u);
    EXPECT_EQ(load_u32(rdram, game_mode), 6u);
    EXPECT_EQ(sounds(), Lines{"8007D1E0(33,80,80,0,FFFFFFFF)"});
    EXPECT_EQ(open(1), 1u);
}

TEST_F(PauseMenu, APageWithoutItemsSelectsNothing) {
    make_page(2, 0, 1);
    call(func_800451C8, {record(2)});
    EXPECT_EQ(selected(), 99u) << "no handler is taken from outside the items";
    EXPECT_TRUE(sounds().empty());
}

TEST_F(PauseMenu, PageSwitchesCloseTheCurrentPageAndOpenTheirOwnOnItsFirstItem) {
    struct Case {
        recomp_func_t* handler;
        uint32_t page;
    };
    for (Case c : {Case{func_80045FF8, 2}, Case{func_80045FB4, 3}, Case{func_8004603C, 4}, Case{func_80045F2C, 5},
                   Case{func_80045F70, 6}}) {
        store_u32(rdram, current_page, 1);
        store_u32(rdram, record(1), 1);
        set_cursor(1, 2);
        set_cursor(c.page, 5);
        store_u8(rdram, status_list_open, 0);
        log.clear();
        log.on_call(0x800450E4, [](uint8_t* memory, recomp_context*) {
            EXPECT_EQ(load_u32(memory, current_page), 1u) << "the current page closes first";
        });
        call(c.handler);
        EXPECT_EQ(log.calls_to(0x800450E4), Lines{"800450E4()"});
        EXPECT_EQ(load_u32(rdram, current_page), c.page);
        EXPECT_EQ(open(c.page), 1u);
        EXPECT_EQ(cursor(c.page), 0u);
        EXPECT_EQ(load_u8(rdram, status_list_open), c.page == 4 ? 1u : 0u);
    }
}

TEST_F(PauseMenu, ResumeClosesTheMenuRestartsTheClockAndRestoresTheVolumes) {
    store_u32(rdram, current_page, 2);
    Lines closed_pages;
    log.on_call(0x800450E4, [&closed_pages](uint8_t* memory, recomp_context*) {
        closed_pages.push_back(std::to_string(load_u32(memory, current_page)));
    });
    store_u32(rdram, clock_2_stopped, 1);
    store_u32(rdram, sound_volume, 10);
    store_u32(rdram, music_volume, 6);
    static Lines music_settings;
    music_settings.clear();
    generated::install_game_music_hooks({.volume_setting = [](uint8_t* memory, recomp_context* context) {
        music_settings.push_back(hex(recomp::argument(memory, context, 0)));
    }});
    store_u16(rdram, ownership_flag, 1);
    store_u16(rdram, owner_index, 2);
    call(func_80046088);
    EXPECT_EQ(closed_pages, (Lines{"2", "1"})) << "the current page, then the top page";
    EXPECT_EQ(load_u32(rdram, current_page), 1u);
    EXPECT_EQ(load_u32(rdram, clock_2_stopped), 0u);
    generated::install_game_music_hooks({});
    EXPECT_EQ(log.calls_to(0x8007CEB4).front(), "8007CEB4(1,7FFF)") << "effects at setting 10";
    EXPECT_EQ(music_settings, Lines{"6"});
    EXPECT_EQ(load_u8(rdram, resumed), 1u);
    EXPECT_EQ(load_u16(rdram, ownership_flag), 0u);
    EXPECT_EQ(load_u16(rdram, owner_index), 0u);
}

TEST_F(PauseMenu, ClosingARecordActsOnlyWhileAPageNumberIsSet) {
    for (uint32_t page : {0u, 3u}) {
        store_u32(rdram, current_page, page);
        store_u32(rdram, record(2), 1);
        set_cursor(2, 4);
        call(func_80045120, {record(2)});
        EXPECT_EQ(open(2), page == 0 ? 1u : 0u) << page;
        EXPECT_EQ(cursor(2), page == 0 ? 4u : 0u) << page;
    }
}

}  // namespace
