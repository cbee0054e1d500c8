// The credits page: 101 lines of the game's data scrolling up one pixel every second frame
// over the page background, each with a shadow, until the last has passed or a button is
// pressed; then the main menu. Final credits end on their final message instead and ignore
// the buttons.
#include <cstdint>

#include "frontend/front_end_drawing.h"
#include "frontend/front_end_layout.h"
#include "frontend/page_time.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::frontend;
using generated::rendering::display_list_head;
using generated::system::credits_final;

namespace {

// The screen y of the first line (signed word), the frame toggle of the scroll (word) and the
// final message in place of the lines (byte).
constexpr uint32_t credits_scroll = 0x80164050;
constexpr uint32_t credits_step = 0x80164054;
constexpr uint32_t credits_finished = 0x800A7258;

constexpr int32_t first_scroll = 250;
constexpr int32_t last_scroll = -1300;  // below it the last line has passed

// CreditsLine: the font (word), the colour (four bytes) and the text's address (word).
constexpr uint32_t credits_lines = 0x800A7788;
constexpr uint32_t credits_line_count = 101;
constexpr uint32_t credits_line_size = 12;
namespace credits_line {
constexpr uint32_t font = 0;
constexpr uint32_t red = 4;
constexpr uint32_t green = 5;
constexpr uint32_t blue = 6;
constexpr uint32_t alpha = 7;
constexpr uint32_t text = 8;
}  // namespace credits_line
constexpr int32_t line_spacing = 14;
// A line is drawn while its y is within -9..249.
constexpr int32_t top_margin = 9;
constexpr uint32_t visible_rows = 259;
constexpr uint32_t line_x = 50;
constexpr uint32_t shadow_offset = 1;

// The final message (game data) and its font and row.
constexpr uint32_t final_message = 0x8009883C;
constexpr uint32_t final_message_font = 1;
constexpr uint32_t final_message_y = 110;

struct Colour {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    uint32_t alpha;
};

// The string at `text` in a colour and font at (x, y), centred.
void print_credits_text(uint8_t* rdram, recomp_context* ctx, const Colour& colour, uint32_t x, uint32_t y,
                        uint32_t font, uint32_t text) {
    call_routine(rdram, ctx, func_8005E348, colour.red, colour.green, colour.blue, colour.alpha);
    call_routine(rdram, ctx, func_8005E2CC, x, y);
    call_routine(rdram, ctx, func_8005E284, font);
    print_centred(rdram, ctx, display_list_head, text);
}

// One credits line at y: its shadow one pixel right and down in transparent black, then the
// line in its colour, both in its font.
void draw_credits_line(uint8_t* rdram, recomp_context* ctx, uint32_t line, int32_t y) {
    uint32_t font = load_u32(rdram, line + credits_line::font);
    uint32_t text = load_u32(rdram, line + credits_line::text);
    uint32_t top = static_cast<uint32_t>(y);
    constexpr Colour shadow{0, 0, 0, 0};
    print_credits_text(rdram, ctx, shadow, line_x + shadow_offset, top + shadow_offset, font, text);
    Colour colour{load_u8(rdram, line + credits_line::red), load_u8(rdram, line + credits_line::green),
                  load_u8(rdram, line + credits_line::blue), load_u8(rdram, line + credits_line::alpha)};
    print_credits_text(rdram, ctx, colour, line_x, top, font, text);
}

void leave_for_main_menu(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, main_menu_screen, 0);
    switch_page(rdram, ctx, page::main_menu);
}

}  // namespace

// An empty routine for the slots of page records.
extern "C" void func_80037E54(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}

// Credits enter: the first line starts at y 250, the scroll at its first frame, no final
// message; the page time starts.
extern "C" void func_80037E5C(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, credits_scroll, static_cast<uint32_t>(first_scroll));
    store_u32(rdram, credits_step, 0);
    store_u8(rdram, credits_finished, 0);
    start_page_time(rdram, ctx);
}

// Credits draw: the page background, then the final message, or every line that is on the
// screen.
extern "C" void func_80037EA0(uint8_t* rdram, recomp_context* ctx) {
    write_page_background(rdram);
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    if (load_u8(rdram, credits_finished) != 0) {
        call_routine(rdram, ctx, func_8005E284, final_message_font);
        print_centred_line(rdram, ctx, display_list_head, 0, final_message_y, final_message);
        return;
    }
    int32_t scroll = load_s32(rdram, credits_scroll);
    for (uint32_t i = 0; i < credits_line_count; ++i) {
        int32_t y = scroll + line_spacing * static_cast<int32_t>(i);
        if (static_cast<uint32_t>(y + top_margin) < visible_rows) {
            draw_credits_line(rdram, ctx, credits_lines + credits_line_size * i, y);
        }
    }
}

// Credits first update: one pixel up every second frame; once the last line has passed, the
// final message for final credits, else the main menu's first screen.
extern "C" void func_80038398(uint8_t* rdram, recomp_context* ctx) {
    if (load_u8(rdram, credits_finished) != 0) {
        return;
    }
    if (load_u32(rdram, credits_step) == 1) {
        store_u32(rdram, credits_step, 0);
        store_u32(rdram, credits_scroll, load_u32(rdram, credits_scroll) - 1);
    } else {
        store_u32(rdram, credits_step, load_u32(rdram, credits_step) + 1);
    }
    if (load_s32(rdram, credits_scroll) < last_scroll) {
        if (load_u8(rdram, credits_final) != 0) {
            store_u8(rdram, credits_finished, 1);
        } else {
            leave_for_main_menu(rdram, ctx);
        }
    }
}

// Credits second update: any button on the menu controller leaves for the main menu's first
// screen, except in the final credits.
extern "C" void func_80038420(uint8_t* rdram, recomp_context* ctx) {
    if (load_u8(rdram, credits_final) == 0 && menu_buttons_pressed(rdram) != 0) {
        leave_for_main_menu(rdram, ctx);
    }
}
