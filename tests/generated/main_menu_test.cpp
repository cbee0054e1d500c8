// The main menu page: its enter routine, the first screen's single-player start (the chosen,
// coded and saved levels, a saved level that names no level), the way on to multiplayer, the
// cursor over five or six rows, the player count and mode, A by row, the options screen's
// settings and its saves, Z and the help panel on every screen, and the drawing of both screens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "menu_fixture.h"
#include "support/game_data_cartridge.h"

namespace main_menu_test {

namespace {

using namespace generated_test;
using recomp::load_s32;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;
using recomp::store_u8;

// The settings the enter routine and the screens read, and the menu's bundles.
class MainMenu : public MenuTest {
protected:
    // Runs the fixture's set-up before arrange, which needs the console memory and the heap to be
    // ready. The call happens after construction, so a derived class's arrange is the one reached:
    // an options case already starts on screen 1 here.
    void SetUp() override {
        MenuTest::SetUp();
        arrange();
    }
    // The state every case starts from (cases of a table arrange it again).
    virtual void arrange() {
        // Two players are possible but one is chosen, with start choice 1 and no save flow error.
        // This is the combination under which the load row is enabled, so a case that wants it
        // disabled has to change one of these words.
        store_u32(rdram, menu::setup_player_count, 2);
        store_u32(rdram, menu::player_count, 1);
        store_u32(rdram, menu::start_choice, 1);
        store_u32(rdram, menu::save_flow_result, 0);
        // Level 3 is stored while the flag below says that no level was chosen. A start that
        // ignored the flag would show level 3 instead of level 1.
        store_u32(rdram, menu::chosen_level, 3);
        store_u32(rdram, menu::chosen_level_set, 0);
        store_u32(rdram, front_end::main_menu_screen, 0);
        store_u8(rdram, front_end::done, 0);
        // Fresh blocks on each call, because the case before may have freed its own. The members
        // and the two pointer words must name the same blocks, or bundles_freed would look at
        // blocks the page never held.
        menu_bundle = heap_block();
        code_bundle = heap_block();
        store_u32(rdram, menu::menu_bundle, menu_bundle);
        store_u32(rdram, menu::code_bundle, code_bundle);
        // One frame is pending and no skip is requested, so a request of 1 after a press must come
        // from the routine under test.
        recomp::store_u16(rdram, front_end::pending_frames, 1);
        recomp::store_u16(rdram, front_end::frame_skip_request, 0);
        store_u32(rdram, front_end::page, 0);
        // The music volume's factors as the game data holds them: tenths of full volume at gain 1.
        test_support::game_data::plant_values(rdram, test_support::game_data::music_volume_values());
    }
    // Not virtual: OptionsScreen hides it with a version for its own cursor word, and the class of
    // the test decides which one is called.
    void set_row(uint32_t row) {
        store_u32(rdram, menu::main_menu_row, row);
    }
    // The saved level is the first byte of the save block, the same byte that the options screen's
    // save fills from the chosen level.
    void set_saved_level(uint8_t level) {
        store_u8(rdram, save_block, level);
    }
    // True once both blocks are back on the heap. It asks about the addresses kept in the members,
    // so it does not depend on what the page leaves in its pointer words.
    bool bundles_freed() {
        return is_free(menu_bundle) && is_free(code_bundle);
    }

    // The addresses of the blocks that arrange last handed to the page, kept so that a case can
    // ask about them after the page has let them go.
    uint32_t menu_bundle = 0;
    uint32_t code_bundle = 0;
};

// Start with one player picks the level in this order: start choice 0 gives level 0, the load row
// gives the saved level, a level set by a code comes next, and otherwise level 1 starts. The
// parameter is the level plus 1, except for level 0, which leaves it alone.
TEST_F(MainMenu, StartWithOnePlayerStartsTheChosenLevelOrLevelZero) {
    struct Case {
        const char* name;
        uint32_t start_choice;
        bool code_chose_level_9;
        uint32_t row;
        uint32_t level;
        uint32_t parameter;  // 0xEEEE: left as it was
    };
    // In the third case the code's level 9 loses to the saved level 4 because the cursor is on row
    // 5, so the parameter is 5. In the fifth, start choice 0 wins over the same code and the
    // parameter keeps its mark.
    const Case cases[] = {
        {"no code, row 2", 1, false, 2, 1, 2},
        {"a code chose level 9, row 0", 1, true, 0, 9, 10},
        {"a code chose level 9, the load row", 1, true, 5, 4, 5},
        {"no code, the load row", 1, false, 5, 4, 5},
        {"level 0 from row 3", 0, true, 3, 0, 0xEEEE},
        {"level 0 from row 0", 0, false, 0, 0, 0xEEEE},
    };
    for (const Case& c : cases) {
        // Needed for each case, since the one before it freed both bundles and set the done byte.
        arrange();
        store_u32(rdram, menu::start_choice, c.start_choice);
        store_u32(rdram, menu::chosen_level, c.code_chose_level_9 ? 9 : 3);
        store_u32(rdram, menu::chosen_level_set, c.code_chose_level_9 ? 1 : 0);
        // 0xEEEE is no level or parameter that the table expects as a result of a start, so a word
        // still holding it was not written.
        store_u32(rdram, menu::level_parameter, 0xEEEE);
        store_u32(rdram, menu::current_level, 0xEEEE);
        set_saved_level(4);
        set_row(c.row);
        Lines lines = press(func_80039D04, buttons::start);
        // Sound 21 is the one effect expected, and it is played once.
        EXPECT_EQ(effects(lines), std::vector<uint32_t>{21}) << c.name;
        EXPECT_EQ(load_u8(rdram, front_end::done), 1u) << c.name;
        EXPECT_EQ(load_u32(rdram, menu::current_level), c.level) << c.name;
        EXPECT_EQ(load_u32(rdram, menu::level_parameter), c.parameter) << c.name;
        EXPECT_TRUE(bundles_freed()) << c.name;
        EXPECT_EQ(recomp::load_u16(rdram, front_end::frame_skip_request), 1u) << c.name;  // waited for the frame
        EXPECT_EQ(load_u32(rdram, front_end::page), 0u) << c.name;                        // no page switch
    }
}

// Levels 1 to 16 exist. The values 0, 17 and 200 lie outside that range and start level 1 with one
// line on the error stream, while the two ends, 1 and 16, start as saved and in silence.
TEST_F(MainMenu, ASavedLevelThatNamesNoLevelStartsLevelOneWithALine) {
    struct Case {
        uint8_t saved;
        uint32_t level;
        bool reported;
    };
    for (Case c : {Case{0, 1, true}, Case{200, 1, true}, Case{17, 1, true}, Case{16, 16, false}, Case{1, 1, false}}) {
        arrange();
        set_saved_level(c.saved);
        set_row(5);
        // The capture has to surround the press alone, so that the text compared below is what
        // this one start wrote.
        testing::internal::CaptureStderr();
        press(func_80039D04, buttons::start);
        std::string err = testing::internal::GetCapturedStderr();
        // The braces turn the byte into an int, as a uint8_t would be printed as a character in
        // the failure message.
        EXPECT_EQ(load_u32(rdram, menu::current_level), c.level) << int{c.saved};
        // The parameter follows the level that really starts: a saved 200 gives level 1 and
        // parameter 2, not 201.
        EXPECT_EQ(load_u32(rdram, menu::level_parameter), c.level + 1) << int{c.saved};
        EXPECT_EQ(err, c.reported ? "[front end] the save file names level " + std::to_string(c.saved) +
                                        ", which does not exist: level 1 starts\n"
                                  : "")
            << int{c.saved};
    }
}

// With two players, start leads to page 10 from the rows tried here, and the menu is not done.
// Mode 3 is passed on as mode 0 with the flag set to 1; modes 1 and 2 stay as they are with the
// flag at 0.
TEST_F(MainMenu, MoreThanOnePlayerGoOnToTheMultiplayerSetUpWithModeThreeAsFlaggedModeZero) {
    struct Case {
        uint16_t pressed;
        uint32_t row;
        uint8_t mode;
        uint8_t left_mode;
        uint8_t flag;
    };
    const Case cases[] = {
        {buttons::start, 2, 3, 0, 1},
        {buttons::start, 0, 2, 2, 0},
        {buttons::start, 4, 1, 1, 0},
    };
    for (const Case& c : cases) {
        arrange();
        store_u32(rdram, menu::player_count, 2);
        store_u8(rdram, menu::multiplayer_mode, c.mode);
        // The flag starts as the opposite of what is expected, so the routine has to write it in
        // both directions: a leftover 1 must be cleared for modes 1 and 2.
        store_u8(rdram, menu::multiplayer_mode_flag, 1 - c.flag);
        set_row(c.row);
        Lines lines = without_sound(press(func_80039D04, c.pressed));
        // The button edges are cleared before the next page's enter routine runs, and the order of
        // the two lines is part of the check.
        EXPECT_EQ(lines, (Lines{"button edges cleared", enter_line(10)})) << c.row;
        EXPECT_EQ(load_u8(rdram, menu::multiplayer_mode), c.left_mode) << c.row;
        EXPECT_EQ(load_u8(rdram, menu::multiplayer_mode_flag), c.flag) << c.row;
        EXPECT_TRUE(bundles_freed()) << c.row;
        EXPECT_EQ(load_u8(rdram, front_end::done), 0u) << c.row;
    }
}

// The row is disabled when the save flow result is 0xFFFFFFFF, when the player count is above 1,
// or when one player has start choice 0. The neighbouring result 0xFFFFFFFE does not disable it.
TEST_F(MainMenu, TheLoadRowIsDisabledWithoutASaveFileAndUnlessOnePlayerStartsAtTheChosenLevel) {
    struct Case {
        // Signed on purpose: a count of -1 leaves the row enabled, whereas an unsigned comparison
        // would take it for a very large count and disable the row.
        int32_t players;
        uint32_t start_choice;
        uint32_t save_flow_result;
        uint8_t disabled;
    };
    const Case cases[] = {
        {1, 1, 0, 0}, {1, 0, 0, 1},          {0, 1, 0, 0},          {-1, 1, 0, 0},         {2, 1, 0, 1},
        {4, 0, 0, 1}, {1, 1, 0xFFFFFFFF, 1}, {0, 1, 0xFFFFFFFF, 1}, {2, 1, 0xFFFFFFFF, 1}, {1, 1, 0xFFFFFFFE, 0},
    };
    for (const Case& c : cases) {
        store_u32(rdram, menu::player_count, static_cast<uint32_t>(c.players));
        store_u32(rdram, menu::start_choice, c.start_choice);
        store_u32(rdram, menu::save_flow_result, c.save_flow_result);
        // Row 3 keeps the player count as the case gives it. On row 0 a count of 4 with two
        // controllers would be corrected by the same press.
        set_row(3);
        // Starting from the opposite value shows that the flag is worked out anew on each pass,
        // and both set and cleared.
        store_u8(rdram, menu::load_row_disabled, 1 - c.disabled);
        press(func_80039D04, 0);
        EXPECT_EQ(load_u8(rdram, menu::load_row_disabled), c.disabled)
            << c.players << " players, choice " << c.start_choice << ", result " << c.save_flow_result;
    }
    // Set before Z is seen, and also while the help panel holds the screen.
    store_u32(rdram, menu::save_flow_result, 0xFFFFFFFF);
    // The last case left one player, start choice 1 and an enabled row, so the flag can become 1
    // here through the save flow result alone, even though the panel is shown.
    store_u8(rdram, front_end::help_shown, 1);
    press(func_80039D04, buttons::z);
    EXPECT_EQ(load_u8(rdram, menu::load_row_disabled), 1u);
}

// The row count depends on the load row: down from row 4 gives 5 when it is enabled and 0 when it
// is not, and up from row 0 gives 5 or 4. Up and down together cancel out.
TEST_F(MainMenu, TheCursorWrapsOverSixRowsOrOverFiveWhileTheLoadRowIsDisabled) {
    struct Case {
        uint32_t start_choice;  // 0 disables the load row for one player
        uint32_t row;
        uint16_t pressed;
        uint32_t moved_to;
    };
    // The masks 0x0008 and 0x0004 move the cursor like up and down. The last case presses nothing:
    // a cursor found on the disabled row 5 goes to row 0 by itself.
    const Case cases[] = {
        {1, 5, buttons::down, 0}, {1, 0, buttons::up, 5}, {1, 4, buttons::down, 5},
        {1, 2, 0x0008, 1},        {1, 2, 0x0004, 3},      {1, 3, buttons::up | buttons::down, 3},
        {0, 4, buttons::down, 0}, {0, 0, buttons::up, 4}, {0, 3, buttons::down, 4},
        {0, 4, buttons::up, 3},   {0, 5, 0, 0},  // left on the load row as it became disabled
    };
    for (const Case& c : cases) {
        store_u32(rdram, menu::start_choice, c.start_choice);
        set_row(c.row);
        press(func_80039D04, c.pressed);
        EXPECT_EQ(load_u32(rdram, menu::main_menu_row), c.moved_to)
            << "choice " << c.start_choice << ", row " << c.row << ", buttons " << std::hex << c.pressed;
    }
}

// The row decides what left and right change: row 0 the player count, row 1 the start choice for
// one player or the multiplayer mode for more. The C buttons act like the directions, and row 2
// leaves the values alone.
TEST_F(MainMenu, LeftAndRightChangeThePlayerCountAndTheStartChoiceOrMultiplayerMode) {
    struct Case {
        const char* name;
        uint32_t row;
        int32_t players;
        uint32_t choice;
        uint8_t mode;
        uint16_t pressed;
        int32_t players_after;
        uint32_t choice_after;
        uint8_t mode_after;
    };
    // The count runs from 1 to the number of controllers, here 3, and wraps at both ends. A count
    // of 5 becomes 1 on row 0 without a button, but stays 5 on row 1. The choice has two values,
    // so left and right both toggle it; the mode wraps over 0 to 3.
    const Case cases[] = {
        {"count 3 right wraps to 1", 0, 3, 1, 0, buttons::right, 1, 1, 0},
        {"count 1 left wraps to 3", 0, 1, 1, 0, buttons::left, 3, 1, 0},
        {"count 2 right", 0, 2, 1, 0, buttons::c_right, 3, 1, 0},
        {"a count above the controllers is corrected", 0, 5, 1, 0, 0, 1, 1, 0},
        {"the count stays off row 0", 1, 5, 1, 0, 0, 5, 1, 0},
        {"one player: the choice toggles", 1, 1, 1, 0, buttons::right, 1, 0, 0},
        {"one player: left toggles back", 1, 1, 0, 0, buttons::left, 1, 1, 0},
        {"mode 3 right wraps to 0", 1, 2, 1, 3, buttons::right, 2, 1, 0},
        {"mode 0 left wraps to 3", 1, 2, 1, 0, buttons::c_left, 2, 1, 3},
        {"mode 1 right", 1, 3, 1, 1, buttons::right, 3, 1, 2},
        {"row 2 ignores left and right", 2, 2, 1, 1, buttons::right, 2, 1, 1},
    };
    // Three controllers instead of arrange's two, so that a step from 2 to 3 and a wrap from 3 to
    // 1 are different cases.
    store_u32(rdram, menu::setup_player_count, 3);
    for (const Case& c : cases) {
        set_row(c.row);
        store_u32(rdram, menu::player_count, static_cast<uint32_t>(c.players));
        store_u32(rdram, menu::start_choice, c.choice);
        store_u8(rdram, menu::multiplayer_mode, c.mode);
        press(func_80039D04, c.pressed);
        EXPECT_EQ(load_s32(rdram, menu::player_count), c.players_after) << c.name;
        EXPECT_EQ(load_u32(rdram, menu::start_choice), c.choice_after) << c.name;
        // The mode is compared where the press is meant for it, on row 1 with two or more players;
        // mode_after is not read for the other cases.
        if (c.row == 1 && c.players >= 2) {
            EXPECT_EQ(load_u8(rdram, menu::multiplayer_mode), c.mode_after) << c.name;
        }
    }
}

// A on rows 0 and 1 just plays the sound. Rows 2 and 3 change the screen within the page, so the
// bundles stay loaded; rows 4 and 5 leave for pages 11 and 7, which frees them.
TEST_F(MainMenu, AOnARowOpensItsScreenOrPage) {
    struct Case {
        uint32_t row;
        uint32_t start_choice;
        Lines lines;
        uint32_t screen;
        bool freed;
        // Row 5 leaves 2 here for the page it enters. The byte is set to 0 before each press, so
        // the 2 comes from this row.
        uint8_t reason;
        uint8_t done;
    };
    const Case cases[] = {
        {0, 1, {}, 0, false, 0, 0},
        {1, 1, {}, 0, false, 0, 0},
        {2, 1, {}, 2, false, 0, 0},
        {3, 1, {}, 1, false, 0, 0},
        {4, 1, {"button edges cleared", enter_line(11)}, 0, true, 0, 0},
        {5, 1, {"button edges cleared", enter_line(7)}, 0, true, 2, 0},
    };
    for (const Case& c : cases) {
        arrange();
        set_row(c.row);
        store_u32(rdram, menu::start_choice, c.start_choice);
        store_u8(rdram, front_end::pak_flow_reason, 0);
        Lines lines = press(func_80039D04, buttons::a);
        EXPECT_EQ(effects(lines), std::vector<uint32_t>{21}) << c.row;
        EXPECT_EQ(without_sound(lines), c.lines) << c.row;
        EXPECT_EQ(load_u32(rdram, front_end::main_menu_screen), c.screen) << c.row;
        EXPECT_EQ(bundles_freed(), c.freed) << c.row;
        EXPECT_EQ(load_u8(rdram, front_end::pak_flow_reason), c.reason) << c.row;
        EXPECT_EQ(load_u8(rdram, front_end::done), c.done) << c.row;
    }
    // With more players, or the start choice 0, the load row is disabled: the cursor leaves it
    // before A is seen, and A lands on row 0.
    for (auto [players, choice] : {std::pair{2u, 1u}, std::pair{1u, 0u}}) {
        arrange();
        set_row(5);
        store_u32(rdram, menu::player_count, players);
        store_u32(rdram, menu::start_choice, choice);
        // Without sound there is nothing in the log: the press counted for row 0, where A opens no
        // page. Had A been seen first, page 7 would have been entered from row 5.
        EXPECT_EQ(without_sound(press(func_80039D04, buttons::a)), Lines{});
        EXPECT_EQ(load_u32(rdram, menu::main_menu_row), 0u);
        EXPECT_EQ(load_u8(rdram, front_end::done), 0u);
        EXPECT_FALSE(bundles_freed());
    }
}

// The three screens share one help panel. While it is shown the other buttons still sound, but
// they move no cursor, change no screen, end nothing and save nothing.
TEST_F(MainMenu, ZTogglesTheHelpPanelAndWhileItIsShownOnlyZActsOnEveryScreen) {
    struct Screen {
        uint32_t number;
        // The address of the word that holds this screen's cursor, as each screen keeps its own.
        uint32_t cursor_word;
    };
    for (Screen screen : {Screen{0, menu::main_menu_row}, Screen{1, menu::options_row}, Screen{2, 0x80164040}}) {
        arrange();
        store_u32(rdram, front_end::main_menu_screen, screen.number);
        store_u32(rdram, screen.cursor_word, 1);
        store_u8(rdram, front_end::help_shown, 0);
        // Fills the save block's header with 0xEE, so that a save made by B or A on the options
        // screen would be visible below.
        spoil_save_block();
        // Z with a direction: the filter keeps Z alone, which toggles the panel.
        Lines lines = press(func_8003A6B8, buttons::z | buttons::down);
        EXPECT_EQ(load_u8(rdram, front_end::help_shown), 1u) << screen.number;
        EXPECT_EQ(effects(lines), std::vector<uint32_t>{}) << screen.number;
        // Each of these would do something on at least one screen without the panel: down moves
        // the cursor, start ends the first screen with one player, and A and B save on the options
        // screen.
        for (uint16_t pressed : {buttons::down, buttons::start, buttons::a, buttons::b}) {
            lines = press(func_8003A6B8, pressed);
            EXPECT_FALSE(effects(lines).empty()) << screen.number;  // the menu sound still plays
        }
        EXPECT_EQ(load_u32(rdram, screen.cursor_word), 1u) << screen.number;
        EXPECT_EQ(load_u32(rdram, front_end::main_menu_screen), screen.number);
        EXPECT_EQ(load_u8(rdram, front_end::done), 0u) << screen.number;
        EXPECT_EQ(saved_header(), (std::array<uint8_t, 6>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})) << screen.number;
        press(func_8003A6B8, buttons::z);
        EXPECT_EQ(load_u8(rdram, front_end::help_shown), 0u) << screen.number;
        // The cursor goes from 1 to 2, which shows that closing the panel gives the buttons back
        // to the screen.
        press(func_8003A6B8, buttons::down);
        EXPECT_EQ(load_u32(rdram, screen.cursor_word), 2u) << screen.number;
    }
    // Another screen number does nothing at all.
    store_u32(rdram, front_end::main_menu_screen, 3);
    // Screen 3 is not one of the page's screens, so there is not even a menu sound, and Z leaves
    // the panel hidden.
    EXPECT_EQ(press(func_8003A6B8, buttons::z | buttons::start), Lines{});
    EXPECT_EQ(load_u8(rdram, front_end::help_shown), 0u);
}

// The enter routine is run over words that hold old, non-zero values, so each clearing shows. The
// loaded bundles are compared byte by byte through the pointers the routine stores, and the two
// different seeds keep one bundle from passing for the other.
TEST_F(MainMenu, EnterLoadsBothBundlesClearsTheCodeEntryAndAppliesTheVolumes) {
    const std::vector<uint8_t> menu_content = bundle_content(4, 0x31);
    const std::vector<uint8_t> code_content = bundle_content(4, 0x71);
    add_file(0x80098B58, "pictures/menu.bun", menu_content);
    add_file(0x80098B74, "pictures/code.bun", code_content);
    store_u8(rdram, menu::option_row3, 0xFF);  // -1 as the signed index
    // Plants 0x40 to 0x43 from one byte before the map up to its entry 2. Index -1 must read 0x40;
    // an unsigned 255 would read far beyond these bytes.
    for (uint32_t i = 0; i < 4; ++i) {
        store_u8(rdram, menu::option_row3_map - 1 + i, static_cast<uint8_t>(0x40 + i));
    }
    store_u32(rdram, menu::chosen_level_set, 1);
    store_u32(rdram, 0x80164040, 2);  // the code entry: row, column, length and text
    store_u32(rdram, 0x80163ED8, 1);
    store_u32(rdram, 0x801640A0, 3);
    place_text(0x80163EE0, "ABC");
    store_u32(rdram, menu::sfx_volume, 3);
    store_u32(rdram, menu::music_volume, 0);
    // Moves the clock off its starting value, so a page time that was never written is less likely
    // to match by chance.
    clock.advance(std::chrono::microseconds(12345));

    Lines lines = press(func_80038D70, 0);
    // The volumes are printed in hexadecimal: 3 tenths of 32767 is 9830.1, cut to 9830, which is
    // 2666.
    EXPECT_EQ(volumes(lines), (Lines{"effect volume 2666", "music volume 0"}));  // 3 tenths of 32767 for effects
    EXPECT_EQ(load_u8(rdram, menu::option_row3_mapped), 0x40u);
    EXPECT_TRUE(holds(load_u32(rdram, menu::menu_bundle), menu_content));
    EXPECT_TRUE(holds(load_u32(rdram, menu::code_bundle), code_content));
    // Asks the game's own clock routine for the 64-bit time; its upper and lower halves must equal
    // the two words the page stored on entry.
    call(func_800881F0);
    uint64_t now = recomp::result_u64(&ctx);
    EXPECT_EQ(load_u32(rdram, front_end::page_time_high), static_cast<uint32_t>(now >> 32));
    EXPECT_EQ(load_u32(rdram, front_end::page_time_low), static_cast<uint32_t>(now));
    EXPECT_EQ(load_u32(rdram, 0x80164040), 0u);
    EXPECT_EQ(load_u32(rdram, 0x80163ED8), 0u);
    EXPECT_EQ(load_u32(rdram, 0x801640A0), 0u);
    EXPECT_EQ(load_u8(rdram, 0x80163EE0), 0u);
    // The message pointer is not cleared like the rest of the code entry but set to a fixed text
    // address.
    EXPECT_EQ(load_u32(rdram, menu::code_message), 0x80098204u);
    // A level chosen by an earlier code is forgotten on entry, so a start after this gives level 1
    // until a code is entered again.
    EXPECT_EQ(load_u32(rdram, menu::chosen_level_set), 0u);
}

// The options screen, with its settings at known values.
class OptionsScreen : public MainMenu {
protected:
    // The base version has to run first, as it sets the screen number to 0 and this one then makes
    // it 1. The setting of row 3 gets the map 0x50, 0x51 so that the mapped byte tells which value
    // was used.
    void arrange() override {
        MainMenu::arrange();
        store_u32(rdram, front_end::main_menu_screen, 1);
        store_u32(rdram, menu::sfx_volume, 5);
        store_u32(rdram, menu::music_volume, 5);
        store_u32(rdram, menu::difficulty_setting, 1);
        store_u8(rdram, menu::option_row3, 0);
        store_u8(rdram, menu::option_row3_enabled, 1);
        store_u8(rdram, menu::option_row3_map, 0x50);
        store_u8(rdram, menu::option_row3_map + 1, 0x51);
        store_u8(rdram, menu::screen_format_setting, 0);
        spoil_save_block();
    }
    // Hides the base class's helper of the same name, so that the options cases move the options
    // cursor and not the first screen's.
    void set_row(uint32_t row) {
        store_u32(rdram, menu::options_row, row);
    }
};

// Volumes stop at 0 and 10, while the difficulty wraps over three values and the settings of rows
// 3 and 4 over two. Left plays sound 107 and right 108, even where the value cannot move.
TEST_F(OptionsScreen, EachRowChangesItsSettingWithinItsRange) {
    struct Case {
        const char* name;
        uint32_t row;
        uint32_t setting;  // word, or byte for rows 3 and 4
        uint32_t before;
        uint16_t pressed;
        uint32_t after;
        std::vector<uint32_t> effects;
        Lines volumes;
    };
    // Row 0 also plays sound 21 after a left or right, as a sample at the new volume. The volume
    // is applied even without a button: 4 tenths of 32767 is 13106.8, cut to 3332 in hexadecimal,
    // and 5 tenths is 16383.5, cut to 3FFF.
    const Case cases[] = {
        {"effects left at 0 stay 0 and play the sample",
         0,
         menu::sfx_volume,
         0,
         buttons::left,
         0,
         {107, 21},
         {"effect volume 0"}},
        {"effects right at 10 stay 10", 0, menu::sfx_volume, 10, buttons::right, 10, {108, 21}, {"effect volume 7FFF"}},
        {"effects right", 0, menu::sfx_volume, 4, buttons::c_right, 5, {108, 21}, {"effect volume 3FFF"}},
        {"effects unchanged are applied without the sample", 0, menu::sfx_volume, 4, 0, 4, {}, {"effect volume 3332"}},
        {"an effect volume above 10 is brought back", 0, menu::sfx_volume, 14, 0, 10, {}, {"effect volume 7FFF"}},
        {"music right", 1, menu::music_volume, 9, buttons::right, 10, {108}, {"music volume 7FFF"}},
        {"music left at 0", 1, menu::music_volume, 0, buttons::left, 0, {107}, {"music volume 0"}},
        {"difficulty wraps 2 to 0", 2, menu::difficulty_setting, 2, buttons::right, 0, {108}, {}},
        {"difficulty wraps 0 to 2", 2, menu::difficulty_setting, 0, buttons::left, 2, {107}, {}},
        {"difficulty 1 right", 2, menu::difficulty_setting, 1, buttons::right, 2, {108}, {}},
        {"the two-valued setting right", 3, menu::option_row3, 0, buttons::right, 1, {108}, {}},
        {"the two-valued setting wraps", 3, menu::option_row3, 1, buttons::right, 0, {108}, {}},
        {"screen format right", 4, menu::screen_format_setting, 0, buttons::right, 1, {108}, {}},
        {"screen format wraps", 4, menu::screen_format_setting, 1, buttons::left, 0, {107}, {}},
        {"the last row has no setting", 5, menu::difficulty_setting, 1, buttons::right, 1, {108}, {}},
    };
    for (const Case& c : cases) {
        arrange();
        set_row(c.row);
        // Two settings are single bytes. Reading or writing them as words would take in the three
        // bytes next to them.
        bool byte = c.setting == menu::option_row3 || c.setting == menu::screen_format_setting;
        byte ? store_u8(rdram, c.setting, static_cast<uint8_t>(c.before)) : store_u32(rdram, c.setting, c.before);
        Lines lines = press(func_8003A6B8, c.pressed);
        EXPECT_EQ(byte ? load_u8(rdram, c.setting) : load_u32(rdram, c.setting), c.after) << c.name;
        EXPECT_EQ(effects(lines), c.effects) << c.name;
        EXPECT_EQ(volumes(lines), c.volumes) << c.name;
        EXPECT_EQ(load_u32(rdram, menu::options_row), c.row) << c.name;
        // The first header byte still holds the fill value, since a change stays in the settings
        // until A or B saves it.
        EXPECT_EQ(saved_header()[0], 0xEEu) << c.name;  // nothing saved
    }
}

TEST_F(OptionsScreen, TheTwoValuedSettingNeedsItsAvailabilityAndIsMapped) {
    set_row(3);
    store_u8(rdram, menu::option_row3_enabled, 0);
    store_u8(rdram, menu::option_row3, 1);
    press(func_8003A3D8, buttons::right);
    EXPECT_EQ(load_u8(rdram, menu::option_row3), 0u);
    // The mapped byte follows the new value: the press took the setting from 1 to 0, so map entry
    // 0, which arrange set to 0x50, is copied.
    EXPECT_EQ(load_u8(rdram, menu::option_row3_mapped), 0x50u);
    store_u8(rdram, menu::option_row3_enabled, 1);
    press(func_8003A3D8, buttons::left);  // 0 - 1 = 0xFF, and 1 of it
    EXPECT_EQ(load_u8(rdram, menu::option_row3), 1u);
    EXPECT_EQ(load_u8(rdram, menu::option_row3_mapped), 0x51u);
}

// Unlike the first screen, no row is disabled here, so up from row 0 gives 5 and down from row 5
// gives 0. Opposite directions pressed together again leave the cursor alone.
TEST_F(OptionsScreen, TheCursorWrapsOverSixRows) {
    struct Case {
        uint32_t row;
        uint16_t pressed;
        uint32_t moved_to;
    };
    for (Case c : {Case{0, buttons::up, 5}, Case{5, buttons::down, 0}, Case{2, 0x0008, 1}, Case{2, 0x0004, 3},
                   Case{3, buttons::up | buttons::down, 3}}) {
        set_row(c.row);
        press(func_8003A3D8, c.pressed);
        EXPECT_EQ(load_u32(rdram, menu::options_row), c.moved_to) << c.row << " " << std::hex << c.pressed;
    }
}

TEST_F(OptionsScreen, AAndBSaveTheSettingsAndBReturnsToTheFirstScreen) {
    store_u32(rdram, menu::chosen_level, 6);
    store_u32(rdram, menu::sfx_volume, 7);
    store_u32(rdram, menu::music_volume, 2);
    store_u32(rdram, menu::difficulty_setting, 2);
    store_u8(rdram, menu::option_row3, 1);
    store_u8(rdram, menu::screen_format_setting, 1);
    // The header's order: level, effect volume, music volume, difficulty, the setting of row 3 and
    // the screen format. Words such as the volumes are stored here as single bytes.
    const std::array<uint8_t, 6> settings{6, 7, 2, 2, 1, 1};

    // B: saved (no pak: the save reports it through the game mode) and back to screen 0.
    set_row(2);
    // Set to 0 so that the 11 found after the save must have been written by it.
    store_u32(rdram, menu::game_mode, 0);
    EXPECT_EQ(without_sound(press(func_8003A6B8, buttons::b)), Lines{});
    EXPECT_EQ(saved_header(), settings);
    EXPECT_EQ(load_u32(rdram, menu::game_mode), 11u);
    EXPECT_EQ(load_u32(rdram, front_end::main_menu_screen), 0u);
    // Going back to screen 0 stays on the same page, so both bundles must remain loaded for the
    // first screen to draw from.
    EXPECT_FALSE(bundles_freed());

    // A on a setting's row saves and stays.
    store_u32(rdram, front_end::main_menu_screen, 1);
    // The header already holds the right values from the save before. Spoiling it makes this press
    // prove a save of its own.
    spoil_save_block();
    EXPECT_EQ(without_sound(press(func_8003A6B8, buttons::a)), Lines{});
    EXPECT_EQ(saved_header(), settings);
    EXPECT_EQ(load_u32(rdram, front_end::main_menu_screen), 1u);
    EXPECT_FALSE(bundles_freed());

    // A on the last row saves, frees both bundles and goes to the credits page.
    set_row(5);
    spoil_save_block();
    // Page 6 is entered after the button edges are cleared, so the A that left this screen is not
    // seen again as a new press there.
    EXPECT_EQ(without_sound(press(func_8003A6B8, buttons::a)), (Lines{"button edges cleared", enter_line(6)}));
    EXPECT_EQ(saved_header(), settings);
    EXPECT_TRUE(bundles_freed());
    EXPECT_EQ(recomp::load_u16(rdram, front_end::frame_skip_request), 1u);
}

// The drawing of both screens: the text the real text routines print and what the pictures
// write.
class MenuDrawing : public MainMenu {
protected:
    // Replaces the bare menu block of arrange by a bundle with real pictures and plants the texts
    // and tables the screens read. The drawing cases must not call arrange again, as it would put
    // a block without pictures back.
    void SetUp() override {
        MainMenu::SetUp();
        // The front-end bundle's hint picture (image 14), drawn by the help routine.
        const std::vector<uint8_t> front = bundle_content(15, 0x51);
        uint32_t front_block = allocate(static_cast<uint32_t>(front.size()));
        recomp::copy_to_console(rdram, front_block, front.data(), static_cast<uint32_t>(front.size()));
        store_u32(rdram, front_end::bundle, front_block);
        recomp::store_f32(rdram, 0x80098300, 1.0f);
        store_u8(rdram, front_end::help_shown, 0);
        const std::vector<uint8_t> bundle = bundle_content(4, 0x11);
        // The member is changed together with the pointer word, because picture works out its
        // expected addresses from the member.
        menu_bundle = allocate(static_cast<uint32_t>(bundle.size()));
        recomp::copy_to_console(rdram, menu_bundle, bundle.data(), static_cast<uint32_t>(bundle.size()));
        store_u32(rdram, menu::menu_bundle, menu_bundle);
        recomp::store_f32(rdram, 0x80098200, 1.0f);
        // Six row heights, 20 apart, planted as the words the screens read; they return as the y
        // values in the expected lines.
        const uint32_t row_y[] = {60, 80, 100, 120, 140, 160};
        for (uint32_t row = 0; row < 6; ++row) {
            store_u32(rdram, 0x800A7E98 + 4 * row, row_y[row]);
        }
        // The screens' texts in the game's data, and the names the tables point at.
        const std::pair<uint32_t, const char*> texts[] = {
            {0x80098B8C, "PLAYERS"}, {0x80098350, "NO PADS"},  {0x80098BA0, "START "}, {0x80098B94, "PLUG IN"},
            {0x80098BAC, "CODES"},   {0x80098BB8, "OPTIONS"},  {0x80098BC0, "LEVELS"}, {0x80098BC8, "LOAD GAME"},
            {0x80098BD4, "PRESS A"}, {0x80098BEC, "EFFECTS "}, {0x80098BF8, "MUSIC "}, {0x80098C08, "LEVEL "},
            {0x80098C18, "EASY"},    {0x80098198, "NORMAL"},   {0x80098C20, "HARD"},   {0x80098C28, "AIM "},
            {0x80098C38, "SCREEN "}, {0x80098C44, "WIDE"},     {0x80098C50, "FULL"},   {0x80098C58, "CREDITS"},
            {0x80290000, "NEW"},     {0x80290010, "SAVED"},    {0x80290022, "TEAMS"},  {0x80290031, "ON"},
        };
        for (const auto& [address, text] : texts) {
            place_text(address, text);
        }
        // The names are reached through tables of pointers indexed by the setting. Start choice 1
        // reads the second entry, which gives START SAVED. The tables are filled just as far as
        // the cases use them, so a case must choose a value with a name.
        store_u32(rdram, 0x800A73A0, 0x80290000);  // start choice names
        store_u32(rdram, 0x800A73A4, 0x80290010);
        store_u32(rdram, 0x800A73A8 + 4 * 2, 0x80290022);  // multiplayer mode 2's name
        store_u32(rdram, 0x800A725C + 4 * 1, 0x80290031);  // the two-valued setting's 1
    }
    // The picture of image n of the menu bundle at (x, y), w × h.
    Commands picture(uint32_t n, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        // A bundle starts with a table of word offsets counted from its own beginning. Entry n
        // plus the bundle's address is where image n begins, with its palette first.
        uint32_t palette = menu_bundle + load_u32(rdram, menu_bundle + 4 * n);
        return joined({palette_load_commands(palette), tiled_image(palette, x, y, w, h, 1.0f)});
    }
    // Draws with `routine` after earlier text left font 0 and another colour (the screens choose
    // their own); no routine of later work is reached. The commands written are kept.
    void draw(recomp_func_t* routine) {
        call(func_8005E284, {0});
        call(func_8005E348, {1, 2, 3, 4});
        // The head is noted after the two text calls, so that their commands are not counted as
        // part of the screen's drawing.
        uint32_t start = load_u32(rdram, front_end::display_list_head);
        EXPECT_EQ(press(routine, 0), Lines{});
        written = written_since(start);
    }
    // The screen's banner starts what was written.
    void expect_banner(const Commands& banner) {
        // Guards the iterator below against a list shorter than the banner. A failed ASSERT in a
        // helper leaves the helper and not the test, so the caller carries on after it.
        ASSERT_GE(written.size(), banner.size());
        EXPECT_EQ(Commands(written.begin(), written.begin() + static_cast<long>(banner.size())), banner);
    }
    // Row y's line as the text reader shows it: font 2 from x 152 in `colour`.
    static std::string row_line(const std::string& colour, int32_t y, const std::string& text) {
        return "font 2 " + colour + " (152," + std::to_string(y) + ") '" + text + "'";
    }
    static constexpr const char* white = "FFFFFFFF";
    static constexpr const char* yellow = "FFFF00FF";
    static constexpr const char* grey = "808080FF";
    Commands written;
};

TEST_F(MenuDrawing, TheFirstScreenShowsItsRowsTheCursorInYellowAndUnavailableRowsInGrey) {
    const Commands banner = picture(2, 144, 29, 142, 13);
    store_u32(rdram, menu::main_menu_row, 2);
    store_u32(rdram, menu::player_count, 1);
    store_u32(rdram, menu::start_choice, 1);
    // The flag is set by hand because this case runs the drawing alone; it is the input routine
    // that works it out.
    store_u8(rdram, menu::load_row_disabled, 1);
    draw(func_80038E18);
    // The banner first, then the text state and the rows (the player count after its label at
    // x 210), the line under them centred in white; the hint picture of the help routine after.
    expect_banner(banner);
    EXPECT_EQ(text_after(written, banner.size()),
              (Lines{"text state", row_line(white, 60, "PLAYERS 1"), row_line(white, 80, "START SAVED"),
                     row_line(yellow, 100, "CODES"), row_line(white, 120, "OPTIONS"), row_line(white, 140, "LEVELS"),
                     row_line(grey, 160, "LOAD GAME"), centred_line(2, white, 195, "PRESS A")}));
    // The line reader joins the label and the count into PLAYERS 1, which hides the count's own
    // position. The glyph list shows it: entry 0 is the text state, 1 to 7 are the letters of
    // PLAYERS and 8 is the digit.
    Lines glyphs = glyphs_after(written, banner.size());
    ASSERT_GE(glyphs.size(), 9u);
    EXPECT_EQ(glyphs[8], "font 2 FFFFFFFF (210,60) '1'");  // after the text state and PLAYERS
    ASSERT_GE(written.size(), banner.size() + text::render_state.size());
    EXPECT_EQ(Commands(written.begin() + static_cast<long>(banner.size()),
                       written.begin() + static_cast<long>(banner.size() + text::render_state.size())),
              text::render_state);  // right after the banner

    // Without controllers: the first two rows' own lines in white, the others grey, no line
    // under them; with two players the mode's name follows the label.
    store_u32(rdram, menu::setup_player_count, 0);
    // The cursor is on row 0 and the load row is enabled, yet neither shows: without controllers
    // row 0 stays white instead of yellow, and the load row is grey all the same.
    store_u32(rdram, menu::main_menu_row, 0);
    store_u8(rdram, menu::load_row_disabled, 0);
    draw(func_80038E18);
    EXPECT_EQ(text_after(written, banner.size()),
              (Lines{"text state", row_line(white, 60, "NO PADS"), row_line(white, 80, "PLUG IN"),
                     row_line(grey, 100, "CODES"), row_line(grey, 120, "OPTIONS"), row_line(grey, 140, "LEVELS"),
                     row_line(grey, 160, "LOAD GAME")}));

    store_u32(rdram, menu::setup_player_count, 4);
    store_u32(rdram, menu::player_count, 2);
    // Mode 2 is the one whose name was planted, so the second row must read START TEAMS and not
    // the start choice's name.
    store_u8(rdram, menu::multiplayer_mode, 2);
    store_u32(rdram, menu::main_menu_row, 1);
    draw(func_80038E18);
    Lines text = text_after(written, banner.size());
    ASSERT_GE(text.size(), 3u);
    // The rest of the rows were compared above; here the text state and the first two rows are
    // enough, since these depend on the player count and the mode.
    EXPECT_EQ(Lines(text.begin(), text.begin() + 3),
              (Lines{"text state", row_line(white, 60, "PLAYERS 2"), row_line(yellow, 80, "START TEAMS")}));
    glyphs = glyphs_after(written, banner.size());
    ASSERT_GE(glyphs.size(), 9u);
    EXPECT_EQ(glyphs[8], "font 2 FFFFFFFF (210,60) '2'");
}

// Draws the screen for four pairs of difficulty and screen format while the other settings stay
// fixed. The cursor is on row 3, so that row alone is yellow.
TEST_F(MenuDrawing, TheOptionsScreenShowsEachSettingAfterItsLabel) {
    struct Case {
        uint32_t difficulty;
        uint8_t screen_format;
        const char* difficulty_line;
        const char* format_line;
    };
    const Case cases[] = {
        {0, 1, "LEVEL EASY", "SCREEN WIDE"},
        {1, 0, "LEVEL NORMAL", "SCREEN FULL"},
        {2, 0, "LEVEL HARD", "SCREEN FULL"},
        {3, 0, "LEVEL", "SCREEN FULL"},  // no name for a fourth difficulty
    };
    store_u32(rdram, menu::options_row, 3);
    store_u32(rdram, menu::sfx_volume, 7);
    // Volume 10 is the one with two digits. They are drawn from the right, so the reader sees
    // MUSIC 0 as one line and the 1 as a piece of its own at x 183.
    store_u32(rdram, menu::music_volume, 10);
    // The names' table has an entry planted for value 1, which makes the row read AIM ON.
    store_u8(rdram, menu::option_row3, 1);
    const Commands banner = picture(3, 158, 29, 112, 13);
    for (const Case& c : cases) {
        store_u32(rdram, menu::difficulty_setting, c.difficulty);
        store_u8(rdram, menu::screen_format_setting, c.screen_format);
        draw(func_80039384);
        expect_banner(banner);
        // The volumes' digits leftwards from the end of their labels: 10's "0" right after
        // "MUSIC ", its "1" one glyph to the left.
        EXPECT_EQ(text_after(written, banner.size()),
                  (Lines{"text state", row_line(white, 60, "EFFECTS 7"), row_line(white, 80, "MUSIC 0"),
                         "font 2 FFFFFFFF (183,80) '1'", row_line(white, 100, c.difficulty_line),
                         row_line(yellow, 120, "AIM ON"), row_line(white, 140, c.format_line),
                         row_line(white, 160, "CREDITS")}))
            << c.difficulty;
    }
}

// The whole drawing routine: the 2D set-up and a 320 by 240 picture come first, then the screen
// named by the screen number. Screen 3 adds nothing after the background.
TEST_F(MenuDrawing, TheDrawWritesTheBackgroundThenTheScreenShown) {
    const Commands background = joined({setup_2d_commands, picture(1, 0, 0, 320, 240)});
    // Row 1 on both screens keeps the cursor off the first row, so the first text line is white in
    // both cases.
    store_u32(rdram, menu::main_menu_row, 1);
    store_u32(rdram, menu::player_count, 1);
    store_u32(rdram, menu::options_row, 1);
    store_u32(rdram, menu::sfx_volume, 4);
    store_u8(rdram, menu::option_row3, 1);  // a setting whose name the screen has
    struct Case {
        uint32_t screen;
        Commands banner;  // of the screen's draw, or none
        const char* first_text_line;
    };
    const Case cases[] = {
        {0, picture(2, 144, 29, 142, 13), "font 2 FFFFFFFF (152,60) 'PLAYERS 1'"},
        {1, picture(3, 158, 29, 112, 13), "font 2 FFFFFFFF (152,60) 'EFFECTS 4'"},
        {3, {}, nullptr},
    };
    for (const Case& c : cases) {
        store_u32(rdram, front_end::main_menu_screen, c.screen);
        uint32_t start = load_u32(rdram, front_end::display_list_head);
        // Emptied so that the check below sees what this one draw logs, which must be nothing.
        log.clear();
        // The routine is given the address of the word holding the display list head, not the head
        // itself, and moves that word on as it writes.
        call(func_80039AE8, {front_end::display_list_head});
        EXPECT_EQ(log.lines(), Lines{}) << c.screen;
        Commands commands = written_since(start);
        const Commands expected = joined({background, c.banner});
        ASSERT_GE(commands.size(), expected.size()) << c.screen;
        EXPECT_EQ(Commands(commands.begin(), commands.begin() + static_cast<long>(expected.size())), expected)
            << c.screen;
        if (c.first_text_line == nullptr) {
            // For screen 3 the length must match exactly; the comparison above would accept extra
            // commands after the background.
            EXPECT_EQ(commands.size(), background.size());
        } else {
            // Skips the background and the banner, so the first entry must be the text state and
            // the second the screen's first row.
            Lines text = text_after(commands, expected.size());
            ASSERT_GE(text.size(), 2u) << c.screen;
            EXPECT_EQ(text[0], "text state") << c.screen;
            EXPECT_EQ(text[1], c.first_text_line) << c.screen;
        }
    }
}

}  // namespace

}  // namespace main_menu_test
