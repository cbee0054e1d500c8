// The main menu page's drawing: the background picture of the menu bundle, then the screen
// shown: the first screen's six rows (grey where they cannot be chosen) or the options with
// their values, each with its banner, hint and help panel.
#include <cstdint>
#include <iterator>

#include "frontend/front_end_drawing.h"
#include "frontend/front_end_layout.h"
#include "frontend/image_calls.h"
#include "frontend/menu_layout.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/frame_records.h"
#include "system/game_state_layout.h"
#include "system/text_calls.h"

using namespace recomp;
using namespace generated::frontend;
using generated::rendering::display_list_head;
using generated::system::connected_controllers;
using generated::system::multiplayer_mode;
using generated::system::music_volume_setting;
using generated::system::player_count;
using generated::system::print_text;
using generated::system::sound_volume_setting;

namespace {

// The screen y of rows 0..5 (six words of the game data).
constexpr uint32_t menu_row_y = 0x800A7E98;
constexpr uint32_t row_count = 6;
constexpr uint32_t row_x = 152;
constexpr uint32_t number_x = 210;
constexpr uint32_t menu_font = 2;

struct Colour {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
};
constexpr Colour white{255, 255, 255};
constexpr Colour yellow{255, 255, 0};
constexpr Colour grey{128, 128, 128};
constexpr uint32_t opaque = 255;

struct Picture {
    uint32_t image;
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};
constexpr Picture background{1, 0, 0, 320, 240};
constexpr Picture main_banner{2, 144, 29, 142, 13};
constexpr Picture options_banner{3, 158, 29, 112, 13};

// The first screen's texts (game data): labels, the lines shown without controllers, the
// tables of the start choice's and the multiplayer mode's names, and the line under the rows.
constexpr uint32_t players_label = 0x80098B8C;
constexpr uint32_t start_label = 0x80098BA0;
constexpr uint32_t no_start_line = 0x80098B94;
constexpr uint32_t start_choice_names = 0x800A73A0;
constexpr uint32_t multiplayer_mode_names = 0x800A73A8;
constexpr uint32_t row_labels[row_count] = {0, 0, 0x80098BAC, 0x80098BB8, 0x80098BC0, 0x80098BC8};
constexpr uint32_t load_row = 5;
constexpr uint32_t bottom_line = 0x80098BD4;
constexpr uint32_t bottom_line_y = 195;
constexpr uint32_t main_help_list = 0x800A73E8;

// The options screen's texts (game data).
constexpr uint32_t option_labels[row_count] = {0x80098BEC, 0x80098BF8, 0x80098C08, 0x80098C28, 0x80098C38, 0x80098C58};
constexpr uint32_t difficulty_names[] = {0x80098C18, 0x80098198, 0x80098C20};
constexpr uint32_t option_row3_names = 0x800A725C;
constexpr uint32_t screen_format_on = 0x80098C44;
constexpr uint32_t screen_format_off = 0x80098C50;
constexpr uint32_t options_help_list = 0x800A7438;

void draw_picture(uint8_t* rdram, recomp_context* ctx, const Picture& picture) {
    StackFrame frame(rdram, ctx, call_frame_size(2));
    draw_bundle_image(frame, load_u32(rdram, menu_bundle), picture.image, picture.x, picture.y, picture.width,
                      picture.height);
}

void set_colour(uint8_t* rdram, recomp_context* ctx, const Colour& colour) {
    generated::system::set_text_colour(rdram, ctx, colour.red, colour.green, colour.blue, opaque);
}

// The colour and text position of row i.
void begin_row(uint8_t* rdram, recomp_context* ctx, uint32_t row, const Colour& colour) {
    set_colour(rdram, ctx, colour);
    generated::system::set_text_position(rdram, ctx, row_x, load_u32(rdram, menu_row_y + 4 * row));
}

const Colour& row_colour(const uint8_t* rdram, uint32_t cursor_word, uint32_t row) {
    return load_u32(rdram, cursor_word) == row ? yellow : white;
}

// The label of row i with a value that follows it, or a line in white without controllers.
void draw_row_with_value(uint8_t* rdram, recomp_context* ctx, uint32_t row, bool controllers, uint32_t label,
                         uint32_t line_without_controllers) {
    if (!controllers) {
        begin_row(rdram, ctx, row, white);
        print_text(rdram, ctx, line_without_controllers);
        return;
    }
    begin_row(rdram, ctx, row, row_colour(rdram, main_menu_row, row));
    print_text(rdram, ctx, label);
    if (row == 0) {
        call_routine(rdram, ctx, func_8005E2CC, number_x, load_u32(rdram, menu_row_y));
        generated::system::print_number(rdram, ctx, static_cast<int32_t>(load_u32(rdram, player_count)));
    } else {
        uint32_t names = load_s32(rdram, player_count) < 2
                             ? start_choice_names + 4 * load_u32(rdram, start_choice)
                             : multiplayer_mode_names + 4 * load_u8(rdram, multiplayer_mode);
        print_text(rdram, ctx, load_u32(rdram, names));
    }
}

// The value of options row i, printed after its label, if it has one.
void print_option_value(uint8_t* rdram, recomp_context* ctx, uint32_t row) {
    switch (row) {
        case 0:
            generated::system::print_number(rdram, ctx, static_cast<int32_t>(load_u32(rdram, sound_volume_setting)));
            break;
        case 1:
            generated::system::print_number(rdram, ctx, static_cast<int32_t>(load_u32(rdram, music_volume_setting)));
            break;
        case 2: {
            uint32_t difficulty = load_u32(rdram, difficulty_setting);
            if (difficulty < std::size(difficulty_names)) {
                print_text(rdram, ctx, difficulty_names[difficulty]);
            }
            break;
        }
        case 3:
            print_text(rdram, ctx, load_u32(rdram, option_row3_names + 4 * load_u8(rdram, option_row3)));
            break;
        case 4:
            print_text(rdram, ctx, load_u8(rdram, screen_format_setting) != 0 ? screen_format_on : screen_format_off);
            break;
        default:
            break;
    }
}

}  // namespace

// Main menu draw (a0 = the address of the display-list write pointer): the 2D set-up, the
// menu bundle's background over the whole screen, then the screen shown.
extern "C" void func_80039AE8(uint8_t* rdram, recomp_context* ctx) {
    write_2d_setup(rdram);
    draw_picture(rdram, ctx, background);
    switch (load_u32(rdram, main_menu_screen)) {
        case 0:
            call_routine(rdram, ctx, func_80038E18);
            break;
        case 1:
            call_routine(rdram, ctx, func_80039384);
            break;
        case 2:
            call_routine(rdram, ctx, func_80039830);
            break;
        default:
            break;
    }
}

// First screen draw: the banner, the six rows (the cursor's in yellow; grey without
// controllers, and the load row while it is disabled), the line under them and the help.
extern "C" void func_80038E18(uint8_t* rdram, recomp_context* ctx) {
    draw_picture(rdram, ctx, main_banner);
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    set_colour(rdram, ctx, white);
    call_routine(rdram, ctx, func_8005E284, menu_font);
    bool controllers = load_u32(rdram, connected_controllers) != 0;
    draw_row_with_value(rdram, ctx, 0, controllers, players_label, no_controller_line);
    draw_row_with_value(rdram, ctx, 1, controllers, start_label, no_start_line);
    for (uint32_t row = 2; row < row_count; ++row) {
        bool greyed = !controllers || (row == load_row && load_u8(rdram, load_row_disabled) != 0);
        begin_row(rdram, ctx, row, greyed ? grey : row_colour(rdram, main_menu_row, row));
        print_text(rdram, ctx, row_labels[row]);
    }
    if (controllers) {
        set_colour(rdram, ctx, white);
        print_centred_line(rdram, ctx, display_list_head, row_x, bottom_line_y, bottom_line);
    }
    call_routine(rdram, ctx, func_80036C3C, main_help_list);
}

// Options draw: the banner, the six rows with their values (the cursor's in yellow) and the
// help.
extern "C" void func_80039384(uint8_t* rdram, recomp_context* ctx) {
    draw_picture(rdram, ctx, options_banner);
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    call_routine(rdram, ctx, func_8005E284, menu_font);
    for (uint32_t row = 0; row < row_count; ++row) {
        begin_row(rdram, ctx, row, row_colour(rdram, options_row, row));
        print_text(rdram, ctx, option_labels[row]);
        print_option_value(rdram, ctx, row);
    }
    call_routine(rdram, ctx, func_80036C3C, options_help_list);
}
