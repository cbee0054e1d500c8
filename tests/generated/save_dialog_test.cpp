// The save dialog over real paks: the step's page for each mode and pak state, its result
// mapping and front-end switches, the in-level flow, the continue mode's start of the saved
// level and its way out of a file that keeps failing to load, the page input's answer on every
// page, and the cursor move.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "save_dialog_fixture.h"

namespace save_dialog_test {

namespace {

using namespace generated_test;
using SaveDialog = SaveDialogTest;
using Pages = std::vector<uint32_t>;

constexpr uint32_t no_page = 0x55;  // a save page no step shows

// The flow's modes.
constexpr uint8_t pak_manager = 0;
constexpr uint8_t check_and_load = 1;
constexpr uint8_t continue_saved = 2;
constexpr uint8_t in_level_save = 3;

const Header saved_header = {4, 3, 7, 1, 1, 0};

bool is_default_block(const Bytes& block) {
    return block == save_block_bytes({1, 5, 5, 0, 0, 0}, {button_map(0xD0, 2), button_map(0xD0, 2), button_map(0xD0, 2),
                                                          button_map(0xD0, 2)});
}

// The step checks the paks itself in modes 0 to 2; B then leaves every page it shows for the
// mode's back page.
TEST_F(SaveDialog, TheStepShowsThePageOfTheModeAndThePaksStateAndBGoesToTheBackPage) {
    struct Case {
        const char* name;
        uint8_t mode;
        std::function<void()> arrange;
        uint32_t page;
        uint32_t back;
    };
    const Case cases[] = {
        {"pak manager, ready pak", pak_manager, [] {}, 0, 2},
        {"pak manager, a different pak", pak_manager,
         [this] {
             set_word(new_pak_flag, 1);
         },
         0, 2},
        {"pak manager, damaged pak", pak_manager,
         [this] {
             set_slots({SlotPak{PakKind::identity_lost, 7}, std::nullopt, std::nullopt, std::nullopt});
         },
         9, 2},
        {"check and load, no pak", check_and_load,
         [this] {
             set_slots({});
         },
         3, 5},
        {"check and load, no save file", check_and_load, [] {}, 6, 5},
        {"check and load, a different pak", check_and_load,
         [this] {
             set_word(new_pak_flag, 1);
         },
         10, 5},
        {"continue, no pak", continue_saved,
         [this] {
             set_slots({});
         },
         2, 5},
        {"continue, no save file", continue_saved, [] {}, 6, 5},
        {"continue, damaged pak", continue_saved,
         [this] {
             set_slots({SlotPak{PakKind::identity_lost, 7}, std::nullopt, std::nullopt, std::nullopt});
         },
         9, 5},
    };
    for (const Case& c : cases) {
        fresh_pak();
        set_mode(c.mode);
        c.arrange();
        set_word(save_page, no_page);
        EXPECT_EQ(step({press::b}), c.back) << c.name;
        EXPECT_EQ(word(save_page), c.page) << c.name;
        EXPECT_EQ(pages_entered(), Pages{c.back}) << c.name;
        EXPECT_EQ(frames_run(), 1u) << c.name;
        EXPECT_EQ(posted_tasks(), 1u) << c.name;  // the page's frame ended
        EXPECT_EQ(is_default_block(block()), c.page == 6) << c.name;
    }
}

// In mode 3 the step decides from the state the failed save left: port, status, free bytes,
// directory rows and the save file's row, without a new check.
TEST_F(SaveDialog, TheInLevelModeMapsTheLeftStatusAndRoomToPagesWithoutCheckingAgain) {
    struct Case {
        const char* name;
        uint32_t port;
        uint32_t status;
        uint32_t free;
        uint32_t rows;
        uint32_t save_row;
        uint32_t page;
    };
    const Case cases[] = {
        {"no port", 0, 0, 40000, 1, 0, 2},
        {"no controller", 1, 1, 40000, 1, 0, 2},
        {"a different pak", 1, 2, 40000, 1, 0, 10},
        {"no usable pak", 1, 4, 40000, 1, 0, 8},
        {"failed device check", 1, 11, 40000, 1, 0, 8},
        {"damaged identity", 1, 10, 40000, 1, 0, 9},
        {"a status without a page leaves the page shown", 1, 7, 40000, 1, 0, 11},
        {"the save file is there", 1, 0, 0, 16, 3, 7},
        {"262 free bytes: no room", 1, 0, 262, 2, 0xFFFFFFFF, 1},
        {"263 free bytes: room", 1, 0, 263, 2, 0xFFFFFFFF, 6},
        {"16 files: no room whatever is free", 1, 0, 0x7FFFFFFF, 16, 0xFFFFFFFF, 1},
    };
    const Bytes spoiled(save_block_size, 0xA5);
    for (const Case& c : cases) {
        set_mode(in_level_save);
        set_slots({});  // a check would find no pak
        set_word(pak_port, c.port);
        set_word(pak_status, c.status);
        set_word(pak_free, c.free);
        recomp::store_u8(rdram, directory_count, static_cast<uint8_t>(c.rows));
        set_word(save_file_index, c.save_row);
        set_word(save_page, 11);  // shown by no routine of the flow
        set_block(spoiled);
        // B leaves page 7 without writing (9); every other page goes back to page 7.
        EXPECT_EQ(step({press::b}), c.page == 7 ? 9u : 7u) << c.name;
        EXPECT_EQ(word(save_page), c.page) << c.name;
        EXPECT_EQ(word(pak_port), c.port) << c.name;  // nothing was checked
        EXPECT_EQ(block(), spoiled) << c.name;        // the room test builds no default block here
    }
}

TEST_F(SaveDialog, EachPageResultBecomesTheStepsReturnAndItsFrontEndSwitch) {
    struct Case {
        const char* name;
        uint8_t mode;
        std::function<void()> arrange;
        std::vector<uint16_t> presses;
        uint32_t returned;
        Pages entered;
    };
    const Case cases[] = {
        // Page 6: A creates the save file and the pak is ready: the done page (7 in mode 1).
        {"result 2", check_and_load, [] {}, {press::none, press::a}, 7, {7}},
        // Page 7: B gives up the save.
        {"result 3",
         in_level_save,
         [this] {
             put_save_file(save_block_bytes(saved_header));
             call(func_80018434, {});
         },
         {press::b},
         9,
         {}},
        // Page 3: B backs out to the back page.
        {"result 4",
         check_and_load,
         [this] {
             set_slots({});
         },
         {press::b},
         5,
         {5}},
        // Page 8 (status 4): A checks again; the step runs again.
        {"result 5",
         in_level_save,
         [this] {
             set_word(pak_port, 1);
             set_word(pak_status, 4);
         },
         {press::a},
         10,
         {}},
    };
    for (const Case& c : cases) {
        fresh_pak();
        set_mode(c.mode);
        c.arrange();
        EXPECT_EQ(step(c.presses), c.returned) << c.name;
        EXPECT_EQ(frames_run(), c.presses.size()) << c.name;
        EXPECT_EQ(pages_entered(), c.entered) << c.name;
    }
}

TEST_F(SaveDialog, CreatingTheSaveFileOnPageSixWritesTheDefaultBlock) {
    set_mode(check_and_load);
    EXPECT_EQ(step({press::a}), 7u);
    ASSERT_EQ(files().size(), 1u);
    EXPECT_TRUE(is_default_block(file_block()));
    EXPECT_EQ(word(save_file_index), 0u);
}

TEST_F(SaveDialog, ThePakManagerWithoutAPakLeavesForPageTwoWithoutAFrame) {
    set_slots({});
    set_mode(pak_manager);
    set_word(save_page, no_page);
    EXPECT_EQ(step({}), 2u);
    EXPECT_EQ(pages_entered(), Pages{2});
    EXPECT_EQ(word(save_page), no_page);
    EXPECT_EQ(posted_tasks(), 0u);
}

TEST_F(SaveDialog, CheckAndLoadWithTheSaveFileLoadsItAndOpensTheMainMenu) {
    put_save_file(save_block_bytes(saved_header));
    set_mode(check_and_load);
    EXPECT_EQ(step({}), 5u);
    EXPECT_EQ(pages_entered(), Pages{5});
    EXPECT_EQ(live_header(), saved_header);
    EXPECT_EQ(recomp::load_u8(rdram, dialog::front_end_done), 0u);
}

TEST_F(SaveDialog, ContinueWithAGoodFileStartsTheSavedLevelWithoutAPage) {
    put_save_file(save_block_bytes(saved_header));
    set_mode(continue_saved);
    set_word(save_page, no_page);
    EXPECT_EQ(step({}), 9u);
    EXPECT_EQ(recomp::load_u8(rdram, dialog::front_end_done), 1u);
    EXPECT_EQ(word(level_reached), 4u);
    EXPECT_EQ(word(dialog::current_level), 4u);
    EXPECT_EQ(word(dialog::next_level), 5u);
    EXPECT_EQ(word(save_page), no_page);
    EXPECT_EQ(frames_run(), 0u);
    EXPECT_TRUE(pages_entered().empty());
}

// The game would return 10 for ever while the file fails to load, the front end calling the
// step again without showing anything: after three failures in a row the pak-problem page is
// shown, whose B goes back to the main menu and whose A checks again.
TEST_F(SaveDialog, ContinueShowsThePakProblemPageAfterThreeFailedLoadsInARow) {
    set_mode(continue_saved);
    put_save_file(save_block_bytes(saved_header));
    ASSERT_EQ(step({}), 9u);  // a good load: no failures so far
    paks.remove_file(0, 0);
    add_game_file(0, 0, save_file_name, 256);  // one page: shorter than the block
    forget_cached_table();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(step({}), 10u) << attempt;
        EXPECT_EQ(frames_run(), 0u) << attempt;
    }
    EXPECT_EQ(step({press::none, press::b}), 5u);
    EXPECT_EQ(word(save_page), 8u);
    EXPECT_EQ(pages_entered(), Pages{5});

    // The count starts again: two more silent attempts, then the page, where A checks again.
    EXPECT_EQ(step({}), 10u);
    EXPECT_EQ(step({}), 10u);
    EXPECT_EQ(step({press::a}), 10u);
    EXPECT_EQ(frames_run(), 1u);
}

TEST_F(SaveDialog, TheInLevelFlowRunsStepsWhileTheyAskAgainThenContinuesAsAfterALevel) {
    put_save_file(save_block_bytes(saved_header));
    set_word(pak_port, 1);
    set_word(pak_status, 4);  // the failed save's status: page 8
    set_word(game_mode, 11);
    set_block(save_block_bytes({9, 9, 9, 0, 0, 0}));
    // Page 8's A checks again (the step returns 10); the next step finds the save file (page 7),
    // whose B gives up the save.
    in_level_flow({press::a, press::b});
    EXPECT_EQ(recomp::load_u8(rdram, dialog::flow_mode), in_level_save);
    EXPECT_EQ(word(save_page), 7u);
    EXPECT_EQ(word(game_mode), 5u);
    EXPECT_EQ(frames_run(), 2u);
    EXPECT_EQ(file_block(), save_block_bytes(saved_header));  // nothing written
    EXPECT_TRUE(pages_entered().empty());
}

TEST_F(SaveDialog, TheInLevelFlowWritesTheBlockWhenAAndBComeTogetherOnPageSeven) {
    put_save_file(save_block_bytes(saved_header));
    call(func_80018434, {});
    const Bytes packed = save_block_bytes({6, 1, 2, 0, 1, 1});
    set_block(packed);
    in_level_flow({press::a | press::b});
    EXPECT_EQ(word(game_mode), 5u);
    EXPECT_EQ(file_block(), packed);
}

// --- the page input -------------------------------------------------------------------------

TEST_F(SaveDialog, ThePageInputAnswersEachPagesButtons) {
    struct Case {
        const char* name;
        uint32_t page;
        uint16_t pressed;
        std::function<void()> arrange;
        uint32_t result;
        uint32_t page_after;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"nothing pressed", 6, press::none, [] {}, 0, 6, [] {}},
        {"page 0 B", 0, press::b, [] {}, 4, 0, [] {}},
        {"page 0 A asks to delete", 0, press::a, [] {}, 0, 4, [] {}},
        {"page 1 B", 1, press::b, [] {}, 4, 1, [] {}},
        {"page 1 A asks to delete", 1, press::a, [] {}, 0, 5, [] {}},
        {"page 2 B backs out", 2, press::b,
         [this] {
             recomp::store_u8(rdram, dialog::confirm_flag, 7);
         },
         4, 2,
         [this] {
             EXPECT_EQ(recomp::load_u8(rdram, dialog::confirm_flag), 0u);
         }},
        {"page 2 A finds a pak", 2, press::a | press::b,
         [this] {
             set_word(pak_port, 0);
         },
         5, 2,
         [this] {
             EXPECT_EQ(recomp::load_u8(rdram, dialog::confirm_flag), 1u);
             EXPECT_EQ(word(pak_port), 1u);
         }},
        {"page 3 A without a pak", 3, press::a,
         [this] {
             set_slots({});
             recomp::store_u8(rdram, dialog::confirm_flag, 7);
         },
         0, 3,
         [this] {
             EXPECT_EQ(recomp::load_u8(rdram, dialog::confirm_flag), 7u);
         }},
        {"page 4 B", 4, press::b, [] {}, 0, 0, [] {}},
        {"page 4 A deletes and lists again", 4, press::a, [] {}, 0, 0,
         [this] {
             EXPECT_EQ(files().count(1), 0u);
             EXPECT_EQ(recomp::load_u8(rdram, directory_count), 1u);
         }},
        {"page 4 A, the delete fails", 4, press::a,
         [this] {
             set_slots({});
         },
         5, 4, [] {}},
        {"page 5 B", 5, press::b, [] {}, 0, 1, [] {}},
        {"page 5 A deletes", 5, press::a, [] {}, 5, 5,
         [this] {
             EXPECT_EQ(files().count(1), 0u);
         }},
        {"page 6 B", 6, press::b, [] {}, 4, 6, [] {}},
        {"page 7 B leaves", 7, press::b, [] {}, 3, 7, [] {}},
        {"page 7 A writes", 7, press::a, [] {}, 3, 7, [] {}},
        {"page 7 A fails without a pak", 7, press::a,
         [this] {
             set_slots({});
         },
         5, 7, [] {}},
        {"page 7 A and B, the write fails", 7, press::a | press::b,
         [this] {
             set_slots({});
         },
         3, 7, [] {}},
        {"page 8 B", 8, press::b, [] {}, 4, 8, [] {}},
        {"page 8 A checks again", 8, press::a,
         [this] {
             set_word(pak_port, 0);
         },
         5, 8,
         [this] {
             EXPECT_EQ(word(pak_port), 1u);
         }},
        {"page 9 A repairs", 9, press::a, [] {}, 5, 9, [] {}},
        {"page 9 A, the pak gone", 9, press::a,
         [this] {
             set_slots({});
         },
         5, 9,
         [this] {
             EXPECT_EQ(word(pak_port), 0u);
         }},
        {"page 10 A confirms the different pak", 10, press::a,
         [this] {
             set_word(new_pak_flag, 1);
         },
         5, 10,
         [this] {
             EXPECT_EQ(word(new_pak_flag), 0u);
             EXPECT_EQ(word(pak_status), 2u);  // the load in the same confirm still saw it
         }},
        {"page 11 A", 11, press::a, [] {}, 5, 11, [] {}},
        {"page 12 answers nothing", 12, press::a, [] {}, 0, 12, [] {}},
    };
    for (const Case& c : cases) {
        fresh_pak();
        put_save_file(save_block_bytes(saved_header), 0);
        add_game_file(0, 1, "OTHER GAME", 256);
        ASSERT_EQ(call(func_80018434, {}), 0u) << c.name;
        set_word(cursor, 1);
        c.arrange();
        EXPECT_EQ(input(c.page, c.pressed), c.result) << c.name;
        EXPECT_EQ(word(save_page), c.page_after) << c.name;
        c.check();
    }
}

TEST_F(SaveDialog, PageSevenWritesTheBlockToTheExistingFile) {
    put_save_file(save_block_bytes(saved_header));
    call(func_80018434, {});
    const Bytes packed = save_block_bytes({2, 2, 2, 2, 0, 0});
    set_block(packed);
    EXPECT_EQ(input(7, press::a), 3u);
    EXPECT_EQ(file_block(), packed);
}

TEST_F(SaveDialog, APageSixCreateThatTheCheckDoesNotConfirmAsksAgain) {
    set_slots({});
    EXPECT_EQ(input(6, press::a), 5u);
    EXPECT_EQ(word(pak_status), 1u);  // the create's status
}

// With an empty directory the game would open a delete page naming row -1 and delete it.
TEST_F(SaveDialog, WithoutRowsNoDeletePageOpensAndNothingIsDeleted) {
    call(func_80018434, {});
    ASSERT_EQ(recomp::load_u8(rdram, directory_count), 0u);
    call(func_80018C58, {press::down});
    ASSERT_EQ(cursor_word(), -1);
    for (uint32_t page : {0u, 1u}) {
        EXPECT_EQ(input(page, press::a), 0u) << page;
        EXPECT_EQ(word(save_page), page) << page;
    }
    paks.forget_calls();
    for (uint32_t page : {4u, 5u}) {
        EXPECT_EQ(input(page, press::a), 0u) << page;
        EXPECT_EQ(word(save_page), page) << page;
    }
    EXPECT_TRUE(paks.transfers().empty());
    EXPECT_EQ(cursor_word(), -1);
}

TEST_F(SaveDialog, ACursorLeftOutsideTheRowsNamesTheNearestRowBeforeADeletePageOpensOrDeletes) {
    add_game_file(0, 0, "FIRST", 256);
    add_game_file(0, 1, "SECOND", 256);
    call(func_80018434, {});
    set_word(cursor, static_cast<uint32_t>(-1));
    EXPECT_EQ(input(0, press::a), 0u);
    EXPECT_EQ(word(save_page), 4u);
    EXPECT_EQ(cursor_word(), 0);

    set_word(cursor, 9);  // past a listing that shrank
    EXPECT_EQ(input(5, press::a), 5u);
    EXPECT_EQ(files().count(1), 0u);
    EXPECT_EQ(files().count(0), 1u);
}

TEST_F(SaveDialog, TheCursorMovesWithinTheRows) {
    struct Case {
        uint32_t rows;
        int32_t cursor;
        uint32_t buttons;
        int32_t after;
    };
    const Case cases[] = {
        {3, 1, press::up, 0}, {3, 0, press::up, 0}, {3, 1, press::down, 2},  {3, 2, press::down, 2}, {3, 1, 0x0C00, 1},
        {3, 1, 0x0008, 1},  // the other set: no move
        {3, 7, 0, 2},         {3, -1, 0, 0},        {0, 0, press::down, -1}, {1, 0, press::down, 0}, {3, 1, 0xC000, 1},
    };
    for (const Case& c : cases) {
        recomp::store_u8(rdram, directory_count, static_cast<uint8_t>(c.rows));
        set_word(cursor, static_cast<uint32_t>(c.cursor));
        call(func_80018C58, {c.buttons});
        EXPECT_EQ(cursor_word(), c.after) << c.rows << " rows, cursor " << c.cursor << ", buttons " << c.buttons;
    }
}

TEST_F(SaveDialog, TheListingPagesMoveTheCursorWithThePressedDirections) {
    add_game_file(0, 0, "FIRST", 256);
    add_game_file(0, 1, "SECOND", 256);
    call(func_80018434, {});
    for (uint32_t page : {0u, 1u, 6u, 10u, 2u, 7u}) {
        set_word(cursor, 0);
        input(page, press::down);
        bool moves = page == 0 || page == 1 || page == 6 || page == 10;
        EXPECT_EQ(cursor_word(), moves ? 1 : 0) << page;
    }
}

}  // namespace

}  // namespace save_dialog_test
