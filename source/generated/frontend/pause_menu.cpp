// The in-game menu: pages of items over the play field, navigated by one player's input each
// frame, with page switches, resuming play and the drawing of the current page.
#include "frontend/hud_layout.h"
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/audio_layout.h"
#include "system/frame_records.h"
#include "system/sound_calls.h"
#include "system/video_layout.h"

using namespace recomp;
using namespace generated::frontend::pause_menu;
using generated::frontend::screen_scale_x;
using generated::frontend::screen_scale_y;
using generated::rendering::display_list_head;
using generated::system::game_mode;
using generated::system::not_positional;
using generated::system::play_sound_effect;
using generated::system::player_count;
using generated::system::rumble_enabled;
using generated::system::titles_shown;

namespace {

namespace button {
constexpr uint16_t a = 0x8000;
constexpr uint16_t b = 0x4000;
constexpr uint16_t z = 0x2000;
constexpr uint16_t start = 0x1000;
constexpr uint16_t up = 0x0808;
constexpr uint16_t down = 0x0404;
constexpr uint16_t left = 0x0202;
constexpr uint16_t right = 0x0101;
}  // namespace button

namespace move {
constexpr uint32_t none = 0;
constexpr uint32_t up = 1;
constexpr uint32_t down = 3;
constexpr uint32_t sideways = 5;
}  // namespace move

constexpr uint32_t playing_mode = 3;
constexpr uint32_t status_list_page = 4;
constexpr uint32_t end_level_page = 5;
constexpr uint32_t restart_page = 6;
constexpr uint32_t top_page = 1;
constexpr uint32_t controller_menu = 0x80141E50;
constexpr uint32_t one_player_top_page = 0x800A8C3C;
constexpr uint32_t players_top_page = 0x800A8F28;
constexpr uint32_t item_suffix_text = 0x8009932C;
constexpr uint32_t centring_offset = 0x80099330;  // word
constexpr uint32_t centring_width = 0x80099334;   // float
constexpr uint32_t frame_clock = 2;

namespace layout {
constexpr int32_t with_suffix_last = 1;
constexpr int32_t centred = 2;
}  // namespace layout

uint32_t page(const uint8_t* rdram) {
    return load_u32(rdram, current_page);
}
uint32_t page_record(const uint8_t* rdram, uint32_t number) {
    return load_u32(rdram, page_table + 4 * number);
}
uint32_t item_address(uint32_t record, uint32_t index) {
    return record + menu_record::items + menu_item::size * index;
}

bool menu_owned(const uint8_t* rdram) {
    return load_u16(rdram, ownership_flag) != 0;
}
uint32_t owner(const uint8_t* rdram) {
    return load_u16(rdram, owner_index);
}

void close_record(uint8_t* rdram, uint32_t record) {
    if (page(rdram) == 0) {
        return;
    }
    store_u32(rdram, record + menu_record::open, 0);
    store_u32(rdram, record + menu_record::cursor, 0);
}

void switch_to_page(uint8_t* rdram, recomp_context* ctx, uint32_t number) {
    call_routine(rdram, ctx, func_800450E4);
    uint32_t record = page_record(rdram, number);
    store_u32(rdram, record + menu_record::open, 1);
    store_u32(rdram, current_page, number);
    store_u32(rdram, record + menu_record::cursor, 0);
}

// The cursor step of one call: up, down or sideways by half the item count. Returns the move
// state it wrote (none when the cursor stayed).
uint32_t move_cursor(uint8_t* rdram, uint32_t record, uint32_t input, uint16_t pressed, float stick) {
    int32_t count = load_s32(rdram, record + menu_record::item_count);
    int32_t cursor = load_s32(rdram, record + menu_record::cursor);
    float threshold = static_cast<float>(load_s32(rdram, stick_threshold));
    uint32_t state = move::none;
    if (stick > threshold || (pressed & button::up) != 0) {
        state = move::up;
        cursor = cursor - 1 < 0 ? count - 1 : cursor - 1;
    } else if (stick < -threshold || (pressed & button::down) != 0) {
        state = move::down;
        cursor = cursor + 1 == count ? 0 : cursor + 1;
    } else {
        int32_t half = count / 2;
        if (cursor < half && (pressed & button::right) != 0) {
            state = move::sideways;
            cursor += half;
        } else if (cursor >= half && (pressed & button::left) != 0) {
            state = move::sideways;
            cursor -= half;
        }
        if (state != move::none && cursor >= count) {
            cursor = 0;
        }
    }
    if (state != move::none) {
        store_u32(rdram, input + menu_input::move_state, state);
        store_u32(rdram, stick_gate, 0);
        store_u32(rdram, record + menu_record::cursor, static_cast<uint32_t>(cursor));
    }
    return state;
}

// B goes back to the parent page, which opens with its cursor as it was.
void back_step(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint16_t pressed) {
    uint32_t parent = load_u32(rdram, record + menu_record::parent);
    if ((pressed & button::b) == 0 || parent == 0) {
        return;
    }
    call_routine(rdram, ctx, func_800450E4);
    store_u32(rdram, current_page, parent);
    store_u32(rdram, page_record(rdram, parent) + menu_record::open, 1);
}

// The page's text set-up, its title when titles are shown, and one line per item.
void draw_page_texts(uint8_t* rdram, recomp_context* ctx, uint32_t record) {
    using generated::system::screen_width;
    float sx = load_f32(rdram, screen_scale_x);
    float sy = load_f32(rdram, screen_scale_y);
    auto scaled = [](float scale, int32_t value) {
        return static_cast<uint32_t>(trunc_w_s(static_cast<float>(value) * scale));
    };
    uint32_t offset = load_u32(rdram, centring_offset);
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    call_routine(rdram, ctx, func_8005E284, 1u);
    call_routine(rdram, ctx, func_8005E348, 255u, 255u, 255u, 255u);
    uint32_t title = load_u32(rdram, record + menu_record::title);
    if (title != 0 && load_u32(rdram, titles_shown) != 0) {
        call_routine(rdram, ctx, func_8005E284, 0u);
        uint32_t left = scaled(sx, load_s16(rdram, record + menu_record::title_x));
        uint32_t right = offset + scaled(sx, load_s32(rdram, screen_width) / 2);
        call_routine(rdram, ctx, func_8005E2CC, left, scaled(sy, load_s16(rdram, record + menu_record::title_y)));
        call_routine(rdram, ctx, func_8005EA70, display_list_head, title, left, right);
        call_routine(rdram, ctx, func_8005E284, 1u);
    }
    int32_t item_layout = load_s32(rdram, record + menu_record::layout);
    uint32_t cursor = load_u32(rdram, record + menu_record::cursor);
    bool several_players = load_s32(rdram, player_count) > 1;
    for (int32_t i = 0; i < load_s32(rdram, record + menu_record::item_count); ++i) {
        uint32_t item = item_address(record, static_cast<uint32_t>(i));
        uint32_t red = 255;
        uint32_t other = 255;
        if (static_cast<uint32_t>(i) == cursor) {
            other = 128;
        } else if (menu_owned(rdram) && owner(rdram) != 0) {
            red = 128;
            other = 128;
        }
        if (several_players && load_u16(rdram, item + menu_item::grey_with_players) == 1) {
            red = 128;
            other = 128;
        }
        call_routine(rdram, ctx, func_8005E348, red, other, other, 255u);
        uint32_t x = scaled(sx, load_s16(rdram, item + menu_item::x));
        uint32_t y = scaled(sy, load_s16(rdram, item + menu_item::y));
        uint32_t text = load_u32(rdram, item + menu_item::text);
        if (item_layout >= 0 && item_layout <= layout::with_suffix_last) {
            call_routine(rdram, ctx, func_8005E2CC, x, y);
            call_routine(rdram, ctx, func_8005E44C, display_list_head, text);
            call_routine(rdram, ctx, func_8005E44C, display_list_head, item_suffix_text);
        } else if (item_layout == layout::centred) {
            uint32_t right = offset + static_cast<uint32_t>(trunc_w_s(sx * load_f32(rdram, centring_width)));
            call_routine(rdram, ctx, func_8005E2CC, x, y);
            call_routine(rdram, ctx, func_8005EA70, display_list_head, text, x, right);
        }
        uint32_t value = load_u32(rdram, item + menu_item::value);
        if (value != 0) {
            uint32_t texts = load_u32(rdram, item + menu_item::value_texts);
            uint32_t value_text = load_u32(rdram, texts + 4 * load_u32(rdram, value));
            call_routine(rdram, ctx, func_8005E44C, display_list_head, value_text);
        }
    }
}

}  // namespace

// Closes the current page (none when the page number is 0) and the status list.
extern "C" void func_800450E4(uint8_t* rdram, recomp_context*) {
    uint32_t number = page(rdram);
    if (number == 0) {
        return;
    }
    uint32_t record = page_record(rdram, number);
    store_u32(rdram, record + menu_record::open, 0);
    store_u32(rdram, record + menu_record::cursor, 0);
    store_u8(rdram, status_list_open, 0);
}

// a0 menu record: clears its open flag and cursor while a page number is set.
extern "C" void func_80045120(uint8_t* rdram, recomp_context* ctx) {
    close_record(rdram, argument(rdram, ctx, 0));
}

extern "C" void func_80045140(uint8_t* rdram, recomp_context*) {
    close_record(rdram, controller_menu);
}

// a0 address of a word: toggles its bit 0 during play while a page number is set.
extern "C" void func_80045160(uint8_t* rdram, recomp_context* ctx) {
    uint32_t word = argument(rdram, ctx, 0);
    if (load_u32(rdram, game_mode) != playing_mode || page(rdram) == 0) {
        return;
    }
    store_u32(rdram, word, load_u32(rdram, word) ^ 1u);
}

// Toggles the controller menu, then stops rumble on every port and resets the rumble service.
extern "C" void func_80045198(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80045160, controller_menu);
    call_routine(rdram, ctx, func_8007C548);
    call_routine(rdram, ctx, func_800505D0);
}

// a0 menu record: selects the cursor's item with the selection sound and its handler. A page
// without items selects nothing: its cursor names no item.
extern "C" void func_800451C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    if (load_s32(rdram, record + menu_record::item_count) <= 0) {
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
    play_sound_effect(frame, {.sound = load_u16(rdram, selection_sound), .flags = not_positional});
    uint32_t item = item_address(record, load_u32(rdram, record + menu_record::cursor));
    call_indirect(rdram, ctx, load_u32(rdram, item + menu_item::handler));
}

// a0 menu record of the current page, a1 the player's input record: one frame of navigation,
// selection and going back. On a page without items the cursor does not move.
extern "C" void func_80045240(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t input = argument(rdram, ctx, 1);
    float stick = load_f32(rdram, input + menu_input::stick_y);
    if (stick == 0.0f) {
        store_u32(rdram, stick_gate, 1);
        store_u32(rdram, input + menu_input::move_state, move::none);
    }
    uint32_t controller = load_u32(rdram, input + menu_input::controller);
    bool allowed = !(menu_owned(rdram) && (owner(rdram) != 0 || controller != 0));
    uint16_t pressed = load_u16(rdram, input + menu_input::pressed);
    bool has_items = load_s32(rdram, record + menu_record::item_count) > 0;
    if (load_u32(rdram, stick_gate) == 1 && allowed && has_items) {
        move_cursor(rdram, record, input, pressed, stick);
    }

    uint32_t number = page(rdram);
    if ((number == end_level_page || number == restart_page) && (pressed & button::a) != 0) {
        call_routine(rdram, ctx, number == end_level_page ? func_8003E790 : func_800461B4);
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame, {.sound = confirmation_sound, .flags = not_positional});
        return;
    }
    bool go_back = true;
    if (number == status_list_page) {
        if (pressed != 0) {
            pressed |= button::b;
        }
    } else if (number != end_level_page && number != restart_page &&
               load_u32(rdram, input + menu_input::move_state) == move::none &&
               (pressed & (button::a | button::z | button::start)) != 0) {
        go_back = false;
        if (!menu_owned(rdram) || owner(rdram) == controller) {
            call_routine(rdram, ctx, func_800451C8, record);
        }
    }
    if (go_back) {
        back_step(rdram, ctx, record, pressed);
    }
    store_u32(rdram, input + menu_input::move_state, move::none);
}

// Draws the current page: nothing on the status-list page; the panel image and, on the two
// confirmation pages, their text panels; on the others the title and item lines.
extern "C" void func_8004556C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t number = page(rdram);
    if (number == status_list_page) {
        return;
    }
    call_routine(rdram, ctx, func_800461D4);
    if (number == end_level_page) {
        call_routine(rdram, ctx, func_800465BC);
    } else if (number == restart_page) {
        call_routine(rdram, ctx, func_800466DC);
    } else {
        draw_page_texts(rdram, ctx, record);
    }
}

// Page switches: each closes the current page and opens its own with the cursor on the first item.
extern "C" void func_80045F2C(uint8_t* rdram, recomp_context* ctx) {
    switch_to_page(rdram, ctx, end_level_page);
}

extern "C" void func_80045F70(uint8_t* rdram, recomp_context* ctx) {
    switch_to_page(rdram, ctx, restart_page);
}

extern "C" void func_80045FB4(uint8_t* rdram, recomp_context* ctx) {
    switch_to_page(rdram, ctx, 3);
}

extern "C" void func_80045FF8(uint8_t* rdram, recomp_context* ctx) {
    switch_to_page(rdram, ctx, 2);
}

extern "C" void func_8004603C(uint8_t* rdram, recomp_context* ctx) {
    switch_to_page(rdram, ctx, status_list_page);
    store_u8(rdram, status_list_open, 1);
}

// Resume: closes the current page and the top page, restarts the frame clock, restores both
// volumes and gives the menu back to every controller.
extern "C" void func_80046088(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_800450E4);
    store_u32(rdram, current_page, top_page);
    call_routine(rdram, ctx, func_800450E4);
    call_routine(rdram, ctx, func_8007BD9C, frame_clock);
    call_routine(rdram, ctx, func_80004138, load_u32(rdram, generated::system::sound_volume_setting));
    call_routine(rdram, ctx, func_800040AC, load_u32(rdram, generated::system::music_volume_setting));
    store_u8(rdram, rumble_enabled, 1);
    store_u16(rdram, ownership_flag, 0);
    store_u16(rdram, owner_index, 0);
}

// The top page for one player / for more players, chosen at level start.
extern "C" void func_8004690C(uint8_t* rdram, recomp_context*) {
    store_u32(rdram, page_table + 4 * top_page, one_player_top_page);
}

extern "C" void func_80046920(uint8_t* rdram, recomp_context*) {
    store_u32(rdram, page_table + 4 * top_page, players_top_page);
}
