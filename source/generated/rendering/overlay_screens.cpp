// The overlay screens drawn over the finished scene while the game mode is 8: the whole picture
// dimmed by a half-transparent black rectangle, the overlay image, then a few lines of white
// text with the 2D text routines. The texts, the image and the layout are game data at fixed
// addresses; this code fixes what is drawn, in which order and from which values.
#include <cstdint>

#include "frontend/hud_layout.h"
#include "frontend/menu_layout.h"
#include "generated/routines.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/game_state_layout.h"
#include "system/text_calls.h"
#include "system/video_layout.h"
#include "triggers/trigger_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::rendering;
using generated::frontend::code_table;
using generated::frontend::screen_scale_x;
using generated::frontend::screen_scale_y;
using generated::objects::player_objects;
using generated::system::current_level;
using generated::system::print_text;
using generated::system::screen_height;
using generated::system::screen_width;
using generated::system::set_text_position;
using generated::triggers::mission_end_seconds;
using generated::triggers::mission_outcome;

namespace {

constexpr uint32_t dim_alpha = 0x80;
constexpr uint32_t white = 255;
constexpr uint32_t font_0 = 0;

// --- the single-player overlay -------------------------------------------------------------------

// The screen scales are the text scale and the layout factors; a mission outcome of 1 adds the
// level line; the first player object's record +0x88 is printed; the code table's entries name
// the levels (their first word).
constexpr uint32_t player_number_field = 0x88;
constexpr int32_t first_named_level = 1;
constexpr int32_t last_level = 16;

// Layout constants (floats), each scaled by the text scale of its axis.
constexpr uint32_t title_row = 0x80097C28;
struct Box {
    uint32_t left;
    uint32_t right;
};
constexpr Box level_title_box{0x80097C2C, 0x80097C30};
constexpr Box plain_title_box{0x80097C34, 0x80097C38};
constexpr uint32_t left_column = 0x80097C3C;
constexpr uint32_t first_row = 0x80097C40;
constexpr uint32_t right_column = 0x80097C44;
constexpr uint32_t second_row = 0x80097C48;
constexpr uint32_t closing_row = 0x80097C4C;
constexpr uint32_t restored_text_scale = 0x80097C50;
constexpr float level_row = 134.0f;

namespace single_text {
constexpr uint32_t level_title = 0x80097BA0;
constexpr uint32_t plain_title = 0x80097BB4;
constexpr uint32_t first_label = 0x80097BCC;
constexpr uint32_t time_label = 0x80097BD4;
constexpr uint32_t level_label = 0x80097BDC;
constexpr uint32_t last_level_closing = 0x80097BE4;
constexpr uint32_t closing = 0x80097BF0;
constexpr uint32_t short_form = 0x80097C14;
}  // namespace single_text

// --- the split-screen overlays -------------------------------------------------------------------

struct SplitOverlay {
    uint32_t title;
    uint32_t format;
    uint32_t upper_line;
    uint32_t lower_line;
    uint32_t value;  // byte
    uint32_t added;  // to the value before it is printed
};
// The lower line both overlays print.
constexpr uint32_t split_lower_line = 0x80097C84;
constexpr SplitOverlay split_overlay{
    0x80097C54, 0x80097C68, 0x80097C78, split_lower_line, generated::units::match_winner, 1};
constexpr SplitOverlay second_split_overlay{
    0x80097C8C, 0x80097C98, 0x80097CA4, split_lower_line, generated::system::split_overlay_number, 0};

constexpr uint32_t box_left = 71;
constexpr uint32_t box_right = 210;
constexpr uint32_t title_y = 79;
constexpr uint32_t value_y = 94;
constexpr uint32_t lines_x = 81;
constexpr uint32_t upper_line_y = 119;
constexpr uint32_t lower_line_y = 134;

// The formatted line's buffer: room for the format text and the value's decimal digits.
constexpr uint32_t value_digits = 10;

// The split overlay's frame: the formatted line lives above the formatter's home slots, sized
// for its text.
namespace split_line_frame {
constexpr uint32_t line = 0x10;
constexpr uint32_t size(uint32_t line_size) {
    return line + line_size;
}
}  // namespace split_line_frame

// --- shared steps --------------------------------------------------------------------------------

// The dimming rectangle and the overlay image.
void dim_and_draw_image(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the rectangle takes five stack words
    frame.call(func_8000315C, display_list_head, 0u, 0u, load_u32(rdram, screen_width), load_u32(rdram, screen_height),
               0u, 0u, 0u, dim_alpha);
    call_routine(rdram, ctx, func_800461D4);
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
}

void white_font_0(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8005E284, font_0);
    call_routine(rdram, ctx, func_8005E348, white, white, white, white);
}

uint32_t string_length(const uint8_t* rdram, uint32_t text) {
    uint32_t length = 0;
    while (load_u8(rdram, text + length) != 0) {
        ++length;
    }
    return length;
}

void draw_split_overlay(uint8_t* rdram, recomp_context* ctx, const SplitOverlay& o) {
    dim_and_draw_image(rdram, ctx);
    white_font_0(rdram, ctx);
    set_text_position(rdram, ctx, 0, title_y);
    call_routine(rdram, ctx, func_8005EA70, display_list_head, o.title, box_left, box_right);
    uint32_t buffer_size = (string_length(rdram, o.format) + value_digits + 1 + 7) & ~7u;
    StackFrame frame(rdram, ctx, split_line_frame::size(buffer_size));
    uint32_t line = frame.address(split_line_frame::line);
    set_text_position(rdram, ctx, 0, value_y);
    call_routine(rdram, ctx, func_800934C0, line, o.format, load_u8(rdram, o.value) + o.added);
    call_routine(rdram, ctx, func_8005EA70, display_list_head, line, box_left, box_right);
    set_text_position(rdram, ctx, lines_x, upper_line_y);
    print_text(rdram, ctx, o.upper_line);
    set_text_position(rdram, ctx, lines_x, lower_line_y);
    print_text(rdram, ctx, o.lower_line);
    call_routine(rdram, ctx, func_8005E284, font_0);
}

struct Layout {
    float sx;
    float sy;
    uint32_t x(const uint8_t* rdram, uint32_t constant) const {
        return scaled(sx, load_f32(rdram, constant));
    }
    uint32_t y(const uint8_t* rdram, uint32_t constant) const {
        return scaled(sy, load_f32(rdram, constant));
    }
    static uint32_t scaled(float factor, float value) {
        return static_cast<uint32_t>(trunc_w_s(factor * value));
    }
};

void print_level_lines(uint8_t* rdram, recomp_context* ctx, const Layout& layout, int32_t level) {
    uint32_t left = layout.x(rdram, left_column);
    uint32_t row = Layout::scaled(layout.sy, level_row);
    set_text_position(rdram, ctx, left, row);
    print_text(rdram, ctx, single_text::level_label);
    uint32_t name = load_u32(rdram, load_u32(rdram, code_table + 4 * static_cast<uint32_t>(level)));
    call_routine(rdram, ctx, func_8005EE2C, display_list_head, name, layout.x(rdram, right_column), row);
    set_text_position(rdram, ctx, left, layout.y(rdram, closing_row));
    print_text(rdram, ctx, level == last_level ? single_text::last_level_closing : single_text::closing);
}

}  // namespace

// The single-player overlay: title, the first player's number, the elapsed time, and either the
// level's name with a closing line or one short line.
extern "C" void func_800280A0(uint8_t* rdram, recomp_context* ctx) {
    Layout layout{load_f32(rdram, screen_scale_x), load_f32(rdram, screen_scale_y)};
    dim_and_draw_image(rdram, ctx);
    call_routine(rdram, ctx, func_8005E2E0, layout.sx, layout.sy);
    white_font_0(rdram, ctx);

    bool with_level = load_u32(rdram, mission_outcome) == 1;
    set_text_position(rdram, ctx, 0, layout.y(rdram, title_row));
    const Box& box = with_level ? level_title_box : plain_title_box;
    call_routine(rdram, ctx, func_8005EA70, display_list_head,
                 with_level ? single_text::level_title : single_text::plain_title, layout.x(rdram, box.left),
                 layout.x(rdram, box.right));

    uint32_t left = layout.x(rdram, left_column);
    uint32_t right = layout.x(rdram, right_column);
    set_text_position(rdram, ctx, left, layout.y(rdram, first_row));
    print_text(rdram, ctx, single_text::first_label);
    set_text_position(rdram, ctx, right, layout.y(rdram, first_row));
    uint32_t player = load_u8(rdram, load_u32(rdram, player_objects) + player_number_field);
    call_routine(rdram, ctx, func_8005E628, display_list_head, Word64{player});

    set_text_position(rdram, ctx, left, layout.y(rdram, second_row));
    print_text(rdram, ctx, single_text::time_label);
    set_text_position(rdram, ctx, right, layout.y(rdram, second_row));
    call_routine(rdram, ctx, func_8005E900, display_list_head, Word64{load_u32(rdram, mission_end_seconds)});

    int32_t level = load_s32(rdram, current_level);
    if (with_level && level >= first_named_level && level <= last_level) {
        print_level_lines(rdram, ctx, layout, level);
    } else {
        set_text_position(rdram, ctx, left, Layout::scaled(layout.sy, level_row));
        print_text(rdram, ctx, single_text::short_form);
    }

    float restored = load_f32(rdram, restored_text_scale);
    call_routine(rdram, ctx, func_8005E2E0, restored, restored);
    call_routine(rdram, ctx, func_8005E284, font_0);
}

// The split-screen overlay: a title and the match winner plus one in boxes, two lines below.
extern "C" void func_80028498(uint8_t* rdram, recomp_context* ctx) {
    draw_split_overlay(rdram, ctx, split_overlay);
}

// The same overlay with its second texts and the byte split_overlay_number as it is.
extern "C" void func_800285C0(uint8_t* rdram, recomp_context* ctx) {
    draw_split_overlay(rdram, ctx, second_split_overlay);
}
