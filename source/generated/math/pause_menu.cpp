// The in-game menu: pages of items over the play field, with item selection, page switches,
// resuming play and the drawing of the current page.
#include "generated/routines.h"
#include "math/pause_menu_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/frame_records.h"

using namespace recomp;
using namespace generated::math::pause_menu;

namespace {

constexpr uint32_t status_list_page = 4;
constexpr uint32_t end_level_page = 5;
constexpr uint32_t restart_page = 6;
constexpr uint32_t top_page = 1;
constexpr uint32_t controller_menu = 0x80141E50;
constexpr uint32_t titles_shown = 0x8015FCE0;
constexpr uint32_t item_suffix_text = 0x8009932C;
constexpr uint32_t centring_offset = 0x80099330;  // word
constexpr uint32_t centring_width = 0x80099334;   // float
constexpr uint32_t frame_clock = 2;
constexpr uint32_t sound_level = 128;

namespace layout {
constexpr int32_t with_suffix_last = 1;
constexpr int32_t centred = 2;
}  // namespace layout

uint32_t page(const uint8_t* rdram) { return load_u32(rdram, current_page); }
uint32_t page_record(const uint8_t* rdram, uint32_t number) { return load_u32(rdram, page_table + 4 * number); }
uint32_t item_address(uint32_t record, uint32_t index) { return record + menu_record::items + menu_item::size * index; }

bool menu_owned(const uint8_t* rdram) { return load_u16(rdram, ownership_flag) != 0; }
uint32_t owner(const uint8_t* rdram) { return load_u16(rdram, owner_index); }

void play_sound(uint8_t* rdram, recomp_context* ctx, uint32_t sound) {
    constexpr uint32_t any_priority = 0xFFFFFFFFu;
    StackFrame frame(rdram, ctx, 0x28);
    frame.call(func_80003D58, sound, 0.0f, sound_level, sound_level, any_priority, 0u, 0u, 0u, 0u);
}

void close_record(uint8_t* rdram, uint32_t record) {
    if (page(rdram) == 0) return;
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

// The page's text set-up, its title when titles are shown, and one line per item.
void draw_page_texts(uint8_t* rdram, recomp_context* ctx, uint32_t record) {
    using generated::rendering::screen_width;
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
        uint32_t red = 255, other = 255;
        if (static_cast<uint32_t>(i) == cursor) {
            other = 128;
        } else if (menu_owned(rdram) && owner(rdram) != 0) {
            red = other = 128;
        }
        if (several_players && load_u16(rdram, item + menu_item::grey_with_players) == 1) red = other = 128;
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
            call_routine(rdram, ctx, func_8005E44C, display_list_head, load_u32(rdram, texts + 4 * load_u32(rdram, value)));
        }
    }
}

}  // namespace

// a0 menu record: clears its open flag and cursor while a page number is set.
extern "C" void func_80045120(uint8_t* rdram, recomp_context* ctx) { close_record(rdram, argument(rdram, ctx, 0)); }

extern "C" void func_80045140(uint8_t* rdram, recomp_context*) { close_record(rdram, controller_menu); }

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
    if (load_s32(rdram, record + menu_record::item_count) <= 0) return;
    play_sound(rdram, ctx, load_u16(rdram, selection_sound));
    uint32_t item = item_address(record, load_u32(rdram, record + menu_record::cursor));
    call_indirect(rdram, ctx, load_u32(rdram, item + menu_item::handler));
}

// Draws the current page: nothing on the status-list page; the panel image and, on the two
// confirmation pages, their text panels; on the others the title and item lines.
extern "C" void func_8004556C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t number = page(rdram);
    if (number == status_list_page) return;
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
extern "C" void func_80045F2C(uint8_t* rdram, recomp_context* ctx) { switch_to_page(rdram, ctx, end_level_page); }

extern "C" void func_80045F70(uint8_t* rdram, recomp_context* ctx) { switch_to_page(rdram, ctx, restart_page); }

extern "C" void func_80045FB4(uint8_t* rdram, recomp_context* ctx) { switch_to_page(rdram, ctx, 3); }

extern "C" void func_80045FF8(uint8_t* rdram, recomp_context* ctx) { switch_to_page(rdram, ctx, 2); }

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
    store_u8(rdram, resumed, 1);
    store_u16(rdram, ownership_flag, 0);
    store_u16(rdram, owner_index, 0);
}
