// The controller set-up page: the start-up's default maps, the assignment that swaps buttons
// between actions, the page's input (assignment, restoring the default map, rows, the done test
// in player order, leaving by A or B, Z and the help panel) and its drawing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "menu_fixture.h"

namespace controller_setup_test {

namespace {

using namespace generated_test;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t button_maps = 0x80163EF0;
constexpr uint32_t default_map = 0x800A7ED0;
constexpr uint32_t active_maps = 0x8016B058;
constexpr uint32_t rows = 0x80163EC0;
constexpr uint32_t setup_images = 0x80164000;
constexpr uint32_t l_button = 0x0020;

// The players' controllers: player 0 on the menu controller (2), players 1 and 2 on 3 and 1
// (controller 0 keeps the fixture's marks of cleared edges).
constexpr uint8_t player_controllers[] = {2, 3, 1};

uint32_t map_of(uint32_t player) {
    return button_maps + 64 * player;
}

// Puts two players on the page with known maps: a test sets rows and masks, runs one frame() and
// compares memory and the log. Player 2 also gets a map and a controller, but takes no part while
// the player count is 2.
class ControllerSetup : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // The mask is the upper half of a big-endian word, so mask() and set_mask() can use a
        // 16-bit access at the entry's own address. Entry 5 is stored as 0x00200000 and reads back
        // as 0x0020.
        for (uint32_t i = 0; i < 64; i += 4) {  // entry k holds the mask 1 << k
            store_u32(rdram, default_map + i, (1u << (i / 4)) << 16);
        }
        for (uint32_t player = 0; player < 3; ++player) {
            store_u8(rdram, front_end::menu_controller + player, player_controllers[player]);
            recomp::copy_within_console(rdram, map_of(player), default_map, 64);
        }
        store_u32(rdram, menu::setup_player_count, 2);
        // Leaving the page frees this block and sets the screen to 0 or 1, so the block comes from
        // the heap and the screen starts at 7, which neither way out writes.
        images = heap_block();
        store_u32(rdram, setup_images, images);
        store_u32(rdram, front_end::main_menu_screen, 7);
    }
    void set_rows(std::initializer_list<uint32_t> player_rows) {
        uint32_t player = 0;
        for (uint32_t row : player_rows) {
            store_u32(rdram, rows + 4 * player++, row);
        }
    }
    uint32_t row(uint32_t player) const {
        return load_u32(rdram, rows + 4 * player);
    }
    uint16_t mask(uint32_t player, uint32_t action) const {
        return load_u16(rdram, map_of(player) + 4 * action);
    }
    void set_mask(uint32_t player, uint32_t action, uint16_t value) {
        store_u16(rdram, map_of(player) + 4 * action, value);
    }
    // One frame of the input routine with each player's newly pressed buttons: the lines logged.
    Lines frame(std::initializer_list<uint16_t> pressed) {
        // The buttons go to offset 6 in the record of the controller the player holds: player 1's
        // go to record 3, not record 1. A player left out of the list keeps the buttons of an
        // earlier frame.
        uint32_t player = 0;
        for (uint16_t buttons : pressed) {
            store_u16(rdram, 0x8016B078 + 124 * player_controllers[player++] + 6, buttons);
        }
        log.clear();
        call(func_8003B944, {});
        note_cleared_edges();
        return log.lines();
    }

    uint32_t images = 0;
};

TEST_F(ControllerSetup, StartUpInstallsTheDefaultMapForEveryPlayerAndMakesItTheActiveMap) {
    for (uint32_t player = 0; player < 4; ++player) {
        // SetUp has already copied the default map for players 0 to 2; the marks make sure that a
        // match below is the routine's work.
        recomp::fill_console(rdram, map_of(player), 0xEE, 64);
        store_u32(rdram, active_maps + 4 * player, 0xEEEE);
    }
    store_u32(rdram, active_maps + 16, 0xEEEE);
    call(func_8003BBC0, {});
    for (uint32_t player = 0; player < 4; ++player) {
        EXPECT_EQ(snapshot(map_of(player), 64), snapshot(default_map, 64)) << player;
        // The slot gets the address of the shared default map, not of the player's own copy with
        // the same masks.
        EXPECT_EQ(load_u32(rdram, active_maps + 4 * player), default_map) << player;
    }
    EXPECT_EQ(load_u32(rdram, active_maps + 16), 0xEEEEu);  // controller slots past the players keep theirs
}

TEST_F(ControllerSetup, TheLowestSetBitIsNumberedFromOneAndAnEmptyMaskGivesGlyphZero) {
    struct Case {
        uint32_t mask;
        uint32_t number;
    };
    // Of several bits the lowest counts: 0x6000 has bits 13 and 14, which gives 13 + 1 = 14. The
    // answer 32 for 0x80000000 shows that the search goes past the 16 bits of a button mask.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{0x0020, 6}, Case{0x8000, 16}, Case{0xE03F, 1}, Case{0x6000, 14},
                   Case{0x80000000, 32}}) {
        EXPECT_EQ(call(func_8003BC2C, {c.mask}), c.number) << std::hex << c.mask;
    }
    set_mask(1, 4, 0);
    set_mask(1, 5, 0x4000);
    EXPECT_EQ(call(func_8003BC54, {1, 4}), 0u);
    EXPECT_EQ(call(func_8003BC54, {1, 5}), 15u);
    EXPECT_EQ(call(func_8003BC54, {0, 5}), 6u);  // player 0's map keeps the default
}

// In the first case row 3 takes 0x2 from action 1, which gets row 3's old 0x8 in return. Where
// none of actions 0 to 8 holds the new button, the row's old mask is simply overwritten: 0x4 in
// the third case and 0x10 in the fourth, after which 0x200 stands in both entry 4 and entry 9.
TEST_F(ControllerSetup, AssigningAButtonAnotherActionHoldsSwapsTheTwoActionsButtons) {
    struct Case {
        const char* name;
        uint32_t row;
        uint16_t button;
        std::array<uint16_t, 10> masks;  // entries 0..9 afterwards
    };
    // The default map: entry k holds 1 << k; entry 9 holds 0x200, which no action can swap with.
    const Case cases[] = {
        {"C-left (row 1's) to row 3", 3, 0x0002, {0x1, 0x8, 0x4, 0x2, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200}},
        {"row 8's button to row 0", 0, 0x0100, {0x100, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x1, 0x200}},
        {"a button no action holds", 2, 0x8000, {0x1, 0x2, 0x8000, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200}},
        {"entry 9's button is not an action's", 4, 0x0200, {0x1, 0x2, 0x4, 0x8, 0x200, 0x20, 0x40, 0x80, 0x100, 0x200}},
        {"the button the row holds", 5, 0x0020, {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200}},
    };
    for (const Case& c : cases) {
        recomp::copy_within_console(rdram, map_of(1), default_map, 64);
        // Cleared so that the check below proves the map is made active even when no mask changes,
        // as in the last case. Player 1 uses controller 3, yet slot 1 is the one written: the slot
        // follows the player number.
        store_u32(rdram, active_maps + 4, 0);
        call(func_8003BC88, {1, c.row, c.button});
        for (uint32_t action = 0; action < 10; ++action) {
            EXPECT_EQ(mask(1, action), c.masks[action]) << c.name << ", action " << action;
        }
        EXPECT_EQ(load_u32(rdram, active_maps + 4), map_of(1)) << c.name;
        EXPECT_EQ(snapshot(map_of(0), 64), snapshot(default_map, 64)) << c.name;
    }
}

TEST_F(ControllerSetup, APressedAssignableButtonGoesToTheRowsActionTheLowestOfSeveral) {
    struct Case {
        const char* name;
        uint16_t pressed;
        uint16_t row_3;
        uint16_t row_6;
    };
    const Case cases[] = {
        {"C-left, which row 6 holds", buttons::c_left, buttons::c_left, l_button},
        {"C-left and A: the lowest bit", buttons::c_left | buttons::a, buttons::c_left, l_button},
        {"B and Z: Z", buttons::b | buttons::z, buttons::z, buttons::c_left},
        {"START and the direction pad assign nothing", buttons::start | buttons::right, l_button, buttons::c_left},
    };
    // The swaps change rows 3 and 6, so each case puts the masks back first. Row 6 gets row 3's
    // old mask when it loses C-left, but keeps C-left when Z is chosen, which no other action
    // holds.
    for (const Case& c : cases) {
        set_mask(1, 1, buttons::b);  // the default map's C-left moved off row 1: row 6 holds it alone
        set_mask(1, 3, l_button);
        set_mask(1, 6, buttons::c_left);
        set_rows({10, 3});
        frame({0, c.pressed});
        EXPECT_EQ(mask(1, 3), c.row_3) << c.name;
        EXPECT_EQ(mask(1, 6), c.row_6) << c.name;
        EXPECT_EQ(row(1), 3u) << c.name;
    }
    // Rows 9 and 10 assign nothing.
    for (uint32_t done_rows : {9u, 10u}) {
        recomp::copy_within_console(rdram, map_of(1), default_map, 64);
        set_rows({10, done_rows});
        frame({0, buttons::c_left});
        EXPECT_EQ(snapshot(map_of(1), 64), snapshot(default_map, 64)) << done_rows;
    }
}

TEST_F(ControllerSetup, AOnRowNineRestoresTheDefaultMapAndMakesItTheActiveMap) {
    // Two masks are exchanged and the player's own map is made active, so that both the restored
    // masks and the return to default_map show.
    set_mask(1, 0, 0x0004);
    set_mask(1, 2, 0x0001);
    store_u32(rdram, active_maps + 4, map_of(1));
    set_rows({10, 9});
    Lines lines = frame({0, buttons::a});
    EXPECT_EQ(snapshot(map_of(1), 64), snapshot(default_map, 64));
    EXPECT_EQ(load_u32(rdram, active_maps + 4), default_map);
    EXPECT_EQ(row(1), 9u);
    EXPECT_EQ(lines, Lines{});  // the page stays
    // A on another row restores nothing.
    set_mask(1, 0, 0x0004);
    set_rows({10, 8});
    frame({0, buttons::a});
    EXPECT_EQ(mask(1, 0), 0x0004u);
}

TEST_F(ControllerSetup, TheDirectionPadMovesTheRowWithinZeroToTen) {
    struct Case {
        uint32_t from;
        uint16_t pressed;
        uint32_t to;
    };
    // Rows 0 and 10 are ends without wrap-around, and up with down leaves the row as it was.
    // Player 0 waits on row 10 with nothing pressed, so the page stays.
    for (Case c : {Case{0, buttons::up, 0}, Case{10, buttons::down, 10}, Case{3, buttons::up, 2},
                   Case{3, buttons::down, 4}, Case{9, buttons::down, 10}, Case{5, buttons::up | buttons::down, 5},
                   Case{4, buttons::left, 4}, Case{4, buttons::c_left, 4}}) {
        set_rows({10, c.from});
        frame({0, c.pressed});
        EXPECT_EQ(row(1), c.to) << c.from << " " << std::hex << c.pressed;
    }
}

// Players are taken in order, and the done test looks at the current player and those before.
// Player 0 can therefore leave while player 1 is on row 4, but player 1 can't while player 0 is on
// row 5. The row moves before the test: down with A from row 9 lands on 10 and leaves, up with A
// from row 10 lands on 9 and stays. A leads to screen 0, B to screen 1.
TEST_F(ControllerSetup, ThePageIsLeftWhenEveryPlayerSoFarIsOnTheDoneRowAndPressesAOrB) {
    struct Case {
        const char* name;
        std::array<uint32_t, 2> rows;
        std::array<uint16_t, 2> pressed;
        bool leaves;
        uint32_t screen;
    };
    const Case cases[] = {
        {"player 0 presses A on row 10, player 1 on row 4", {10, 4}, {buttons::a, 0}, true, 0},
        {"player 0 presses B on row 10", {10, 2}, {buttons::b, 0}, true, 1},
        {"player 1 presses A on row 10, player 0 on row 5", {5, 10}, {0, buttons::a}, false, 7},
        {"player 1 presses B on row 10, player 0 on row 10", {10, 10}, {0, buttons::b}, true, 1},
        {"player 1 moves down onto row 10 with A, player 0 there", {10, 9}, {0, buttons::a | buttons::down}, true, 0},
        {"both press A on row 10: the page is left once", {10, 10}, {buttons::a, buttons::a}, true, 0},
        {"player 0 moves up off row 10 with A", {10, 10}, {buttons::a | buttons::up, 0}, false, 7},
    };
    for (const Case& c : cases) {
        store_u32(rdram, front_end::main_menu_screen, 7);
        // Leaving frees the block, so each case needs a new one for is_free() to speak of that
        // case alone.
        images = heap_block();
        store_u32(rdram, setup_images, images);
        set_rows({c.rows[0], c.rows[1]});
        Lines lines = frame({c.pressed[0], c.pressed[1]});
        EXPECT_EQ(lines, (c.leaves ? Lines{"button edges cleared", enter_line(5)} : Lines{})) << c.name;
        EXPECT_EQ(is_free(images), c.leaves) << c.name;
        EXPECT_EQ(load_u32(rdram, front_end::main_menu_screen), c.screen) << c.name;
        EXPECT_EQ(recomp::load_u16(rdram, front_end::frame_skip_request), c.leaves ? 1u : 0u) << c.name;
        // Leaving sets this request to 1; if it were kept, the next case that stays on the page
        // would fail its check for 0.
        recomp::store_u16(rdram, front_end::frame_skip_request, 0);
        recomp::store_u16(rdram, front_end::pending_frames, 1);
    }
}

TEST_F(ControllerSetup, ZOnTheDoneRowTogglesTheHelpPanelWhichFreezesEveryPlayer) {
    // Player 0 on the done row: Z shows the panel and nothing else happens that frame.
    set_rows({10, 3});
    frame({buttons::z, buttons::down | buttons::c_left});
    EXPECT_EQ(load_u8(rdram, front_end::help_shown), 1u);
    EXPECT_EQ(row(1), 3u);
    EXPECT_EQ(mask(1, 3), 0x8u);
    // While it is shown, no row moves, nothing is assigned and nobody leaves.
    set_rows({10, 10});
    EXPECT_EQ(frame({buttons::a, buttons::b}), Lines{});
    // Row 10 can show neither a move down nor an assignment, so the freeze is tried again from
    // rows 9 and 3, where these buttons would otherwise have an effect.
    set_rows({9, 3});
    frame({buttons::down | buttons::a, buttons::up | buttons::c_left});
    EXPECT_EQ(row(0), 9u);
    EXPECT_EQ(row(1), 3u);
    EXPECT_EQ(mask(1, 3), 0x8u);
    EXPECT_EQ(load_u8(rdram, front_end::help_shown), 1u);
    // Z hides it again, from the done row only; elsewhere Z is an assignable button.
    set_rows({10, 3});
    frame({buttons::z, 0});
    EXPECT_EQ(load_u8(rdram, front_end::help_shown), 0u);
    set_rows({2, 3});
    frame({buttons::z, 0});
    EXPECT_EQ(load_u8(rdram, front_end::help_shown), 0u);
    EXPECT_EQ(mask(0, 2), buttons::z);
}

TEST_F(ControllerSetup, OnlyThePlayersTakingPartAreRead) {
    store_u32(rdram, menu::setup_player_count, 1);
    set_rows({4, 3});
    // These presses would move player 1 to row 4 and give action 3 another button if the player
    // count of 1 didn't shut the player out.
    frame({0, buttons::c_left | buttons::down});
    EXPECT_EQ(row(1), 3u);
    EXPECT_EQ(mask(1, 3), 0x8u);
    store_u32(rdram, menu::setup_player_count, 0);
    // With no players, even player 0's A on row 10, which otherwise leaves the page, does nothing.
    set_rows({10, 10});
    EXPECT_EQ(frame({buttons::a, 0}), Lines{});
}

// The drawing: every picture comes from the page's image block or the front-end bundle, drawn
// as the image routines draw them.
class ControllerSetupDrawing : public ControllerSetup {
protected:
    void SetUp() override {
        ControllerSetup::SetUp();
        // These blocks replace the plain heap block because drawing reads image offsets from them.
        // The sizes cover the highest images drawn: 17 of the page's 18, and 18 of the bundle's 20
        // for glyph number 16.
        images = place_bundle(bundle_content(18, 0x40));
        bundle = place_bundle(bundle_content(20, 0x90));
        store_u32(rdram, setup_images, images);
        store_u32(rdram, front_end::bundle, bundle);
        // The page's images use the first scale and the button glyphs the second; unequal values
        // expose a mix-up.
        recomp::store_f32(rdram, 0x80098CA8, 0.5f);
        recomp::store_f32(rdram, 0x80098CAC, 2.0f);
        for (uint32_t k = 0; k < 17; ++k) {
            store_u8(rdram, 0x800A7EB0 + k, static_cast<uint8_t>(k + 2));  // glyph number k: bundle image k + 2
        }
        for (uint32_t r = 0; r < 11; ++r) {
            store_u8(rdram, 0x800A7EC4 + r, static_cast<uint8_t>(2 + r % 5));  // row r's label
        }
    }
    uint32_t place_bundle(const std::vector<uint8_t>& content) {
        uint32_t block = allocate(static_cast<uint32_t>(content.size()));
        recomp::copy_to_console(rdram, block, content.data(), static_cast<uint32_t>(content.size()));
        return block;
    }
    Commands picture(uint32_t block, uint32_t n, uint32_t x, uint32_t y, uint32_t w, uint32_t h, float scale) {
        // Word n of a block is the offset of image n from the block's start. The palette lies at
        // that address, and tiled_image() works from the same address.
        uint32_t palette = block + load_u32(rdram, block + 4 * n);
        return joined({palette_load_commands(palette), tiled_image(palette, x, y, w, h, scale)});
    }
    // What a built routine of the front end writes at the write pointer.
    Commands written_by(recomp_func_t* routine, std::initializer_list<uint32_t> arguments) {
        // Read before the call, which moves the write pointer on. The commands go into the same
        // list as the page's, so expected parts must be built before a test takes its own start.
        uint32_t start = load_u32(rdram, front_end::display_list_head);
        call(routine, arguments);
        return written_since(start);
    }

    uint32_t bundle = 0;
};

TEST_F(ControllerSetupDrawing, EachPlayersColumnShowsTheGlyphsOfItsButtonsAndItsRowInYellow) {
    set_mask(0, 0, 0);       // glyph number 0
    set_mask(1, 8, 0x8000);  // glyph number 16
    set_rows({10, 4});
    const Command yellow{0xFA000101, 0xFFFF00FF};
    const Command white{0xFA000101, 0xFFFFFFFF};
    const Command translucent{0xE200001C, 0x00504240};

    Commands expected = written_by(func_80037328, {});
    expected = joined({expected,
                       setup_2d_commands,
                       {{0xE3001001, 0x00008000}},
                       picture(images, 17, 25, 17, 269, 50, 0.5f),
                       picture(images, 13, 32, 69, 61, 15, 0.5f),
                       picture(images, 14, 97, 69, 61, 15, 0.5f),
                       {translucent}});
    for (uint32_t player = 0; player < 2; ++player) {
        uint32_t x = 32 + 65 * player;
        expected = joined({expected, picture(images, 1, x, 84, 60, 127, 0.5f)});
        for (uint32_t r = 0; r < 9; ++r) {
            // Action r of the default map holds 1 << r, hence glyph number r + 1; the two masks
            // changed above give 0 and 16. Rows 9 and 10 have a label but no glyph, so this loop
            // ends at 9.
            uint32_t glyph_number = player == 0 && r == 0 ? 0 : player == 1 && r == 8 ? 16 : r + 1;
            expected = joined({expected, picture(bundle, glyph_number + 2, x + 48, 94 + 10 * r, 9, 9, 2.0f)});
        }
    }
    // The labels form a second pass after the columns of both players, with the 2D state set up
    // again, so the list can't be built one player at a time.
    expected = joined({expected, setup_2d_commands, {{0xFC119623, 0xFF2FFFFF}, translucent}});
    for (uint32_t player = 0; player < 2; ++player) {
        uint32_t x = 32 + 65 * player;
        for (uint32_t r = 0; r < 11; ++r) {
            bool cursor = r == (player == 0 ? 10u : 4u);
            expected = joined(
                {expected, {cursor ? yellow : white}, picture(images, 2 + r % 5, x + 4, 94 + 10 * r, 38, 9, 0.5f)});
        }
    }
    expected = joined({expected, written_by(func_80036C3C, {0x800A74EC})});

    // The written_by() runs have moved the pointer, so it is read here to compare the page's
    // commands alone.
    uint32_t start = load_u32(rdram, front_end::display_list_head);
    call(func_8003A808, {front_end::display_list_head});
    const Commands written = written_since(start);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(text_after(written, 0), Lines{});  // with the help panel hidden no text is printed
}

TEST_F(ControllerSetupDrawing, HeadersAndColumnsFollowThePlayersTakingPart) {
    // The headers' palette loads and the label colours each player count writes.
    auto headers_and_columns = [&](int32_t players) {
        store_u32(rdram, menu::setup_player_count, static_cast<uint32_t>(players));
        uint32_t start = load_u32(rdram, front_end::display_list_head);
        call(func_8003A808, {front_end::display_list_head});
        uint32_t headers = 0;
        uint32_t labels = 0;
        // A header is recognised by the load of its palette, image 13 for player 0 up to 16 for
        // player 3. A label counts in yellow or white, so the cursors' rows don't affect the
        // totals.
        for (const Command& command : written_since(start)) {
            headers += command == Command{0xFD100000, images + load_u32(rdram, images + 4 * 13)} ? 1 : 0;
            headers += command == Command{0xFD100000, images + load_u32(rdram, images + 4 * 14)} ? 1 : 0;
            headers += command == Command{0xFD100000, images + load_u32(rdram, images + 4 * 15)} ? 1 : 0;
            headers += command == Command{0xFD100000, images + load_u32(rdram, images + 4 * 16)} ? 1 : 0;
            bool label_colour =
                command == Command{0xFA000101, 0xFFFF00FF} || command == Command{0xFA000101, 0xFFFFFFFF};
            labels += label_colour ? 1 : 0;
        }
        return std::make_pair(headers, labels);
    };
    // SetUp gives maps to three players only, and the last count below draws four.
    for (uint32_t player = 0; player < 4; ++player) {
        recomp::copy_within_console(rdram, map_of(player), default_map, 64);
    }
    // Each player adds eleven labels, so three give 33. The 0 here also shows that the rest of the
    // page writes neither label colour.
    EXPECT_EQ(headers_and_columns(0), std::make_pair(1u, 0u));  // player 0's header is always drawn
    EXPECT_EQ(headers_and_columns(1), std::make_pair(1u, 11u));
    EXPECT_EQ(headers_and_columns(3), std::make_pair(3u, 33u));
    EXPECT_EQ(headers_and_columns(4), std::make_pair(4u, 44u));
}

}  // namespace

}  // namespace controller_setup_test
