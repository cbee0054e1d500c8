// The save pages: a background (the green rectangle in a level, the front end's own
// background elsewhere), the save page's two or three centred lines of the game's texts, and
// for the pages about the pak's contents the directory listing with the free pages, the file
// names and their sizes.
#include "frontend/hud_layout.h"
#include "generated/routines.h"
#include "levels/save_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/frame_records.h"
#include "system/text_calls.h"
#include "system/video_layout.h"

using namespace recomp;
using namespace generated::levels;
using generated::frontend::screen_scale_x;
using generated::rendering::display_list_head;
using generated::system::print_number;
using generated::system::print_text;
using generated::system::screen_height;
using generated::system::screen_width;
using generated::system::set_text_colour;
using generated::system::set_text_position;

namespace {

// Where a line is centred: between 24 and 296, or across the screen.
enum class Span {
    narrow,
    wide
};
constexpr uint32_t narrow_left = 24;
constexpr uint32_t narrow_right = 296;

enum class Listing {
    none,
    highlighted,
    plain
};

// A line's text: an address of the game's data, none, or the display name of the cursor's row.
constexpr uint32_t no_line = 0;
constexpr uint32_t cursor_row_name = 1;

struct PageLayout {
    Span span;
    uint32_t lines[3];  // at y 20, 30, 40
    Listing listing;
};
// Lines that a later page shows again: page 0's on page 1, page 2's on page 3, page 4's on page 5.
constexpr uint32_t page_0_first_line = 0x800969C8, page_0_second_line = 0x800969EC;
constexpr uint32_t page_2_first_line = 0x800968F4, page_2_last_line = 0x80096928;
constexpr uint32_t page_4_first_line = 0x80096980, page_4_last_line = 0x800969A0;
constexpr PageLayout page_layouts[save_page_count] = {
    {Span::narrow, {page_0_first_line, page_0_second_line, no_line}, Listing::highlighted},
    {Span::narrow, {0x80096A10, page_0_first_line, page_0_second_line}, Listing::highlighted},
    {Span::wide, {page_2_first_line, 0x8009690C, page_2_last_line}, Listing::none},
    {Span::wide, {page_2_first_line, 0x80096960, page_2_last_line}, Listing::none},
    {Span::narrow, {page_4_first_line, cursor_row_name, page_4_last_line}, Listing::highlighted},
    {Span::narrow, {page_4_first_line, cursor_row_name, page_4_last_line}, Listing::highlighted},
    {Span::wide, {0x800968B8, 0x800968CC, no_line}, Listing::plain},
    {Span::wide, {0x80096888, 0x80096894, no_line}, Listing::plain},
    {Span::wide, {0x80096730, 0x80096750, no_line}, Listing::none},
    {Span::wide, {0x80096780, 0x800967A0, 0x800967CC}, Listing::none},
    {Span::wide, {0x800967F0, 0x80096810, 0x8009682C}, Listing::plain},
    {Span::wide, {0x80096850, 0x80096860, no_line}, Listing::none},
};
constexpr uint32_t first_line_y = 20;
constexpr uint32_t line_spacing = 10;

// The text set-up: font 0, light grey, both scales the float of the game's data.
constexpr uint32_t text_scale = 0x80096A40;
constexpr uint32_t page_font = 0;
constexpr uint8_t text_grey = 200;
constexpr uint8_t opaque = 255;

// The level's background (while the game state is play_state): an opaque green rectangle over
// the whole screen.
constexpr uint32_t background_green = 100;

// The listing: the x of each column is the horizontal screen scale times a float of the game's
// data.
constexpr uint32_t title_text = 0x80096BBC;
constexpr uint32_t free_text = 0x80096BC4;
constexpr uint32_t empty_row_text = 0x80096BCC;
constexpr uint32_t title_x = 0x80096BD4;
constexpr uint32_t free_label_x = 0x80096BD8;
constexpr uint32_t free_pages_x = 0x80096BDC;
constexpr uint32_t name_x = 0x80096BE0;
constexpr uint32_t size_x = 0x80096BE4;
constexpr uint32_t title_y = 51;
constexpr uint32_t free_y = 210;
constexpr uint32_t first_row_y = 60;
constexpr uint32_t row_spacing = 9;
// The game shows free bytes / 255 as the free pages.
constexpr uint32_t bytes_per_shown_page = 255;
constexpr uint32_t page_shift = 8;
// The listing only shows a pak that is ready, different or without a controller.
constexpr int32_t first_status_without_listing = 3;
constexpr uint8_t highlight_red = 255;
constexpr uint8_t highlight_green = 170;

// A listing column: the layout scale times the column's float, truncated.
int32_t column_x(const uint8_t* rdram, uint32_t column) {
    return trunc_w_s(load_f32(rdram, screen_scale_x) * load_f32(rdram, column));
}

void draw_background(uint8_t* rdram, recomp_context* ctx) {
    if (load_u32(rdram, generated::system::game_state) != generated::system::play_state) {
        call_routine(rdram, ctx, func_80037328);
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the rectangle takes five stack words
    frame.call(func_8000315C, display_list_head, 0u, 0u, load_u32(rdram, screen_width), load_u32(rdram, screen_height),
               0u, background_green, 0u, static_cast<uint32_t>(opaque));
}

void set_up_text(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    call_routine(rdram, ctx, func_8005E284, page_font);
    set_text_colour(rdram, ctx, text_grey, text_grey, text_grey, opaque);
    float scale = load_f32(rdram, text_scale);
    call_routine(rdram, ctx, func_8005E2E0, scale, scale);
    set_text_position(rdram, ctx, 0, first_line_y);
}

// The display name of the cursor's row, or 0 while the directory has no rows (a cursor outside
// the rows names the nearest one).
uint32_t cursor_row_display_name(const uint8_t* rdram) {
    int32_t count = load_u8(rdram, directory_count);
    if (count == 0) {
        return 0;
    }
    int32_t cursor = load_s32(rdram, pak_cursor);
    return display_name(static_cast<uint32_t>(cursor < 0 ? 0 : cursor >= count ? count - 1 : cursor));
}

void draw_lines(uint8_t* rdram, recomp_context* ctx, const PageLayout& layout) {
    uint32_t left = layout.span == Span::narrow ? narrow_left : 0;
    uint32_t right = layout.span == Span::narrow ? narrow_right : load_u32(rdram, screen_width);
    for (uint32_t line = 0; line < 3; ++line) {
        uint32_t text = layout.lines[line];
        if (text == cursor_row_name) {
            text = cursor_row_display_name(rdram);
        }
        if (text == no_line) {
            continue;
        }
        set_text_position(rdram, ctx, left, first_line_y + line_spacing * line);
        call_routine(rdram, ctx, func_8005EA70, display_list_head, text, left, right);
    }
}

}  // namespace

// Draws the save page shown: its background, its lines and, where the page asks for it, the
// directory listing. a0 is not read. Pages past the last draw the background only.
extern "C" void func_8001731C(uint8_t* rdram, recomp_context* ctx) {
    draw_background(rdram, ctx);
    set_up_text(rdram, ctx);
    uint32_t page = load_u32(rdram, save_page);
    if (page >= save_page_count) {
        return;
    }
    const PageLayout& layout = page_layouts[page];
    draw_lines(rdram, ctx, layout);
    if (layout.listing != Listing::none) {
        call_routine(rdram, ctx, func_80018748, layout.listing == Listing::highlighted ? 1 : 0);
    }
}

// Draws the directory listing of a ready pak: its title, the free pages, and sixteen rows of
// names and sizes in whole pages (the placeholder text and 0 past the files); the cursor's row
// highlighted when a0 is 1.
extern "C" void func_80018748(uint8_t* rdram, recomp_context* ctx) {
    uint32_t highlight = argument(rdram, ctx, 0);
    if (load_u32(rdram, pak_port) == 0 || load_s32(rdram, pak_status) >= first_status_without_listing) {
        return;
    }
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    call_routine(rdram, ctx, func_8005E284, page_font);
    set_text_position(rdram, ctx, column_x(rdram, title_x), title_y);
    print_text(rdram, ctx, title_text);
    set_text_position(rdram, ctx, column_x(rdram, free_label_x), free_y);
    print_text(rdram, ctx, free_text);
    set_text_position(rdram, ctx, column_x(rdram, free_pages_x), free_y);
    print_number(rdram, ctx, load_u32(rdram, pak_free) / bytes_per_shown_page);

    uint32_t count = load_u8(rdram, directory_count);
    int32_t cursor = load_s32(rdram, pak_cursor);
    for (uint32_t row = 0; row < directory_rows; ++row) {
        uint32_t y = first_row_y + row_spacing * row;
        if (highlight == 1 && static_cast<int32_t>(row) == cursor) {
            set_text_colour(rdram, ctx, highlight_red, highlight_green, 0, opaque);
        } else {
            set_text_colour(rdram, ctx, text_grey, text_grey, text_grey, opaque);
        }
        bool listed = row < count;
        set_text_position(rdram, ctx, column_x(rdram, name_x), y);
        print_text(rdram, ctx, listed ? display_name(row) : empty_row_text);
        set_text_position(rdram, ctx, column_x(rdram, size_x), y);
        print_number(rdram, ctx, listed ? load_u32(rdram, file_size_word(row)) >> page_shift : 0);
    }
}
