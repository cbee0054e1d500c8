// The main menu's code-entry screen: an on-screen keyboard of two rows of ten characters and a
// row with delete and enter, the entered text of up to ten characters, and its look-up in the
// game's code table, whose matching entry's routine runs through the function lookup.
#include <cstdint>

#include "frontend/front_end_layout.h"
#include "frontend/image_calls.h"
#include "frontend/menu_commands.h"
#include "frontend/menu_layout.h"
#include "generated/routines.h"
#include "math/random_calls.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/audio_layout.h"
#include "system/sound_calls.h"

using namespace recomp;
using namespace generated::frontend;
using generated::rendering::display_list_head;
using generated::system::not_positional;
using generated::system::play_sound_effect;

namespace {

// The keyboard cursor (words): row 0..2 (rows 0 and 1 characters, row 2 the buttons), column
// 0..9 on the character rows, 0 (delete) or 1 (enter) on row 2.
constexpr uint32_t code_entry_row = 0x80164040;
constexpr uint32_t code_entry_column = 0x80163ED8;
constexpr int32_t keyboard_rows = 3;
constexpr int32_t keyboard_columns = 10;
constexpr int32_t button_row = 2;
constexpr int32_t delete_column = 0;
constexpr int32_t enter_column = 1;
// The entered text: its length (word, 0..10) and its characters, zero-terminated (11 bytes).
constexpr uint32_t code_entry_length = 0x801640A0;
constexpr uint32_t code_entry_text = 0x80163EE0;
constexpr int32_t longest_code = 10;
// The keyboard's characters, row 0 then row 1 (game data).
constexpr uint32_t code_entry_characters = 0x800A7CAC;

// The message of a miss, and the sounds of each outcome: entries of 4 bytes whose halfword
// +2 is the sound-effect number (game data).
constexpr uint32_t failure_message = 0x80098B48;
struct OutcomeSounds {
    uint32_t table;
    uint32_t count;
};
constexpr OutcomeSounds success_sounds{0x80098B1C, 7};
constexpr OutcomeSounds failure_sounds{0x80098B38, 4};
constexpr uint32_t sound_entry_size = 4;
constexpr uint32_t sound_number = 2;

// The screen's pictures in the code bundle, the text's and the message's rows and the area
// they are centred in.
struct Picture {
    uint32_t image;
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};
constexpr Picture keyboard{3, 135, 18, 159, 164};
constexpr Picture character_cursor{1, 149, 57, 13, 13};
constexpr uint32_t character_cursor_step_x = 13;
constexpr uint32_t character_cursor_step_y = 17;
constexpr Picture button_cursor{2, 165, 91, 34, 12};
constexpr uint32_t button_cursor_step_x = 66;
constexpr uint32_t text_y = 116;
constexpr uint32_t message_y = 148;
constexpr uint32_t text_left = 152;
constexpr uint32_t text_right = 289;
constexpr uint32_t code_font = 2;
constexpr uint32_t white = 255;
constexpr uint32_t code_help_list = 0x800A748C;

// A random sound of the outcome's table.
void play_outcome_sound(uint8_t* rdram, recomp_context* ctx, const OutcomeSounds& sounds) {
    uint32_t r = generated::math::random_integer(rdram, ctx, sounds.count);
    uint32_t effect =
        static_cast<uint32_t>(int32_t{load_s16(rdram, sounds.table + sound_entry_size * r + sound_number)});
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
    play_sound_effect(frame, {.sound = effect, .flags = not_positional});
}

void move_cursor(uint8_t* rdram, uint32_t commands) {
    int32_t row = load_s32(rdram, code_entry_row) + vertical_step(commands);
    if (row < 0) {
        row = keyboard_rows - 1;
    } else if (row >= keyboard_rows) {
        row = 0;
    }
    store_word(rdram, code_entry_row, row);
    int32_t column = load_s32(rdram, code_entry_column) + horizontal_step(commands);
    if (row == button_row) {
        column &= 1;
    } else if (column >= keyboard_columns) {
        column -= keyboard_columns;
    } else if (column < 0) {
        column += keyboard_columns;
    }
    store_word(rdram, code_entry_column, column);
}

void set_text_end(uint8_t* rdram, int32_t length) {
    store_word(rdram, code_entry_length, length);
    store_u8(rdram, code_entry_text + static_cast<uint32_t>(length), 0);
}

// A on the keyboard: the cursor's character is added to a text of fewer than ten; delete
// takes the last one off; enter looks a text up and clears it on a match.
void press_key(uint8_t* rdram, recomp_context* ctx) {
    int32_t row = load_s32(rdram, code_entry_row);
    int32_t column = load_s32(rdram, code_entry_column);
    int32_t length = load_s32(rdram, code_entry_length);
    if (row != button_row) {
        if (length < longest_code) {
            uint32_t key = static_cast<uint32_t>(row * keyboard_columns + column);
            store_u8(rdram, code_entry_text + static_cast<uint32_t>(length),
                     load_u8(rdram, code_entry_characters + key));
            set_text_end(rdram, length + 1);
        }
    } else if (column == enter_column) {
        if (length > 0 && call_routine(rdram, ctx, func_80038BC4) != 0) {
            call_routine(rdram, ctx, func_80038BA0);
        }
    } else if (column == delete_column) {
        if (length > 0) {
            set_text_end(rdram, length - 1);
        }
    }
}

void draw_picture(uint8_t* rdram, recomp_context* ctx, const Picture& picture, uint32_t x, uint32_t y) {
    StackFrame frame(rdram, ctx, call_frame_size(2));
    draw_bundle_image(frame, load_u32(rdram, code_bundle), picture.image, x, y, picture.width, picture.height);
}

void print_between_text_bounds(uint8_t* rdram, recomp_context* ctx, uint32_t y, uint32_t text) {
    call_routine(rdram, ctx, func_8005E2CC, 0u, y);
    call_routine(rdram, ctx, func_8005EA70, display_list_head, text, text_left, text_right);
}

}  // namespace

// Clears the code entry: cursor on row 0, column 0, and no text.
extern "C" void func_80038BA0(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, code_entry_column, 0);
    store_u32(rdram, code_entry_row, 0);
    store_u32(rdram, code_entry_length, 0);
    store_u8(rdram, code_entry_text, 0);
}

// Looks the entered text up in the code table: the first equal code's routine runs, its
// message is shown and a success sound plays (v0 = 1); without one the failure message and a
// failure sound (v0 = 0).
extern "C" void func_80038BC4(uint8_t* rdram, recomp_context* ctx) {
    for (uint32_t i = 0; i < code_count; ++i) {
        uint32_t entry = load_u32(rdram, code_table + 4 * i);
        if (call_routine(rdram, ctx, func_8007B82C, load_u32(rdram, entry + code_entry_field::code), code_entry_text) !=
            0) {
            continue;
        }
        call_indirect(rdram, ctx, load_u32(rdram, entry + code_entry_field::routine));
        store_u32(rdram, code_message, load_u32(rdram, entry + code_entry_field::message));
        play_outcome_sound(rdram, ctx, success_sounds);
        set_result(ctx, 1);
        return;
    }
    store_u32(rdram, code_message, failure_message);
    play_outcome_sound(rdram, ctx, failure_sounds);
    set_result(ctx, 0);
}

// Code-entry update: (unless Z or the help panel takes the frame) the cursor, A on the key
// under it, B back to the first screen (the text and message stay).
extern "C" void func_8003A194(uint8_t* rdram, recomp_context* ctx) {
    uint32_t commands = read_menu_commands(rdram, ctx);
    if (help_panel_takes_commands(rdram, commands)) {
        return;
    }
    move_cursor(rdram, commands);
    if ((commands & menu_command::a) != 0) {
        press_key(rdram, ctx);
    }
    if ((commands & menu_command::b) != 0) {
        store_u32(rdram, main_menu_screen, 0);
    }
}

// Code-entry draw, over the menu's background: the keyboard, the cursor on a character or a
// button, the entered text and the message centred under it, and the help.
extern "C" void func_80039830(uint8_t* rdram, recomp_context* ctx) {
    draw_picture(rdram, ctx, keyboard, keyboard.x, keyboard.y);
    uint32_t row = load_u32(rdram, code_entry_row);
    uint32_t column = load_u32(rdram, code_entry_column);
    if (row == button_row) {
        draw_picture(rdram, ctx, button_cursor, button_cursor.x + button_cursor_step_x * column, button_cursor.y);
    } else {
        draw_picture(rdram, ctx, character_cursor, character_cursor.x + character_cursor_step_x * column,
                     character_cursor.y + character_cursor_step_y * row);
    }
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    call_routine(rdram, ctx, func_8005E284, code_font);
    call_routine(rdram, ctx, func_8005E348, white, white, white, white);
    print_between_text_bounds(rdram, ctx, text_y, code_entry_text);
    print_between_text_bounds(rdram, ctx, message_y, load_u32(rdram, code_message));
    call_routine(rdram, ctx, func_80036C3C, code_help_list);
}
