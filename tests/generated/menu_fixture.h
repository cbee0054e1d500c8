#pragma once
// The main menu, code-entry and level list pages under test: the front-end fixture with the
// routines of later work these pages also call stood in and logged (the music player's effect
// calls) and the music player's master volumes watched in the log, the settings save running for real without a
// controller pak (it packs the SaveBlock, finds no pak and reports it), helpers for one frame of a menu with the
// buttons pressed; the text the real text routines print is read with the front-end fixture's readers.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "front_end_fixture.h"
#include "generated/routines.h"

namespace generated_test {

namespace menu {
inline constexpr uint32_t main_menu_row = 0x800A7244;
inline constexpr uint32_t options_row = 0x800A7248;
inline constexpr uint32_t player_count = 0x800AADAC;
inline constexpr uint32_t setup_player_count = 0x801640A8;
inline constexpr uint32_t start_choice = 0x800A724C;
inline constexpr uint32_t multiplayer_mode = 0x80163FFC;
inline constexpr uint32_t multiplayer_mode_flag = 0x80163FF0;
inline constexpr uint32_t load_row_disabled = 0x800A72A8;
inline constexpr uint32_t save_flow_result = 0x80147814;
inline constexpr uint32_t chosen_level = 0x800A7CA8;
inline constexpr uint32_t chosen_level_set = 0x80163FF8;
inline constexpr uint32_t level_parameter = 0x800B9818;
inline constexpr uint32_t current_level = 0x80101504;
inline constexpr uint32_t sfx_volume = 0x80163EDC;
inline constexpr uint32_t music_volume = 0x80164034;
inline constexpr uint32_t difficulty_setting = 0x800A7294;
inline constexpr uint32_t option_row3 = 0x800A7265;
inline constexpr uint32_t option_row3_mapped = 0x800A7264;
inline constexpr uint32_t option_row3_map = 0x800A7268;
inline constexpr uint32_t option_row3_enabled = 0x800AB2E1;
inline constexpr uint32_t screen_format_setting = 0x800A729C;
inline constexpr uint32_t menu_bundle = 0x80163ED4;
inline constexpr uint32_t code_bundle = 0x801640AC;
inline constexpr uint32_t code_message = 0x8016403C;
inline constexpr uint32_t code_table = 0x800A7E28;
inline constexpr uint32_t front_end_image = 0x8016404C;
inline constexpr uint32_t game_mode = 0x80101500;
}  // namespace menu

// Buttons as the menus read them.
namespace buttons {
inline constexpr uint16_t a = 0x8000;
inline constexpr uint16_t b = 0x4000;
inline constexpr uint16_t z = 0x2000;
inline constexpr uint16_t start = 0x1000;
inline constexpr uint16_t up = 0x0800;
inline constexpr uint16_t down = 0x0400;
inline constexpr uint16_t left = 0x0200;
inline constexpr uint16_t right = 0x0100;
inline constexpr uint16_t c_left = 0x0002;
inline constexpr uint16_t c_right = 0x0001;
}  // namespace buttons

class MenuTest : public FrontEndTest {
protected:
    // Where the SaveBlock lives (the save descriptor's block address).
    static constexpr uint32_t save_block = 0x80388000;

    void SetUp() override;
    void TearDown() override;

    // One frame of `routine` with `pressed` newly pressed on the menu controller: the lines
    // logged, with "button edges cleared" where a page switch cleared them.
    Lines press(recomp_func_t* routine, uint16_t pressed);
    // The sound effects started in the lines, in order.
    static std::vector<uint32_t> effects(const Lines& lines);
    // The master-volume changes in the lines ("effect volume 7FFF"); both volumes are 0x5A5A
    // before each press.
    static Lines volumes(const Lines& lines);
    // The lines without the music player's calls and volumes.
    static Lines without_sound(const Lines& lines);

    // The SaveBlock's header, or the settings it would hold: reached level, effect and music
    // volume, difficulty, the two-valued setting and the screen format.
    std::array<uint8_t, 6> saved_header() const;
    std::array<uint8_t, 6> live_settings() const;
    // Fills the SaveBlock with a pattern no save writes.
    void spoil_save_block();

    // A heap block standing for an image bundle or file, and whether it was freed.
    uint32_t heap_block();
    bool is_free(uint32_t block);
    std::string enter_line(uint32_t page) const {
        return "enter " + std::to_string(page) + " a0=" + hex(record(page));
    }
};

}  // namespace generated_test
