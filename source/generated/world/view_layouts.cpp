// Where each player's view sits on the screen: the common game-view set-up, one layout routine
// per player and player count (viewport, `rect`, viewport and scissor commands), and the two
// routines that set a view's viewport and rectangle for a front-end screen.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/view_scissor.h"
#include "system/records.h"
#include "system/video_layout.h"
#include "world/player_view_layout.h"
#include "world/view_window_layout.h"

using namespace recomp;
using generated::system::screen_height;
using generated::system::screen_width;
using generated::world::split_orientation;
using generated::world::view_scale_x;
using generated::world::view_scale_y;
namespace gbi = generated::rendering::gbi;
namespace view_field = generated::world::player_view;
using generated::rendering::append_command;

namespace {

// The copies of the view window (from view_scale_x: f32 scale x, f32 scale y, s32 offset x,
// s32 offset y) the layout uses.
constexpr uint32_t view_parameter_copies = 0x800B04B0;
constexpr uint32_t offset_x_copy = 0x800B04B8;
constexpr uint32_t offset_y_copy = 0x800B04BC;
constexpr uint32_t game_view_width = 0x8016A1F0;
constexpr uint32_t game_view_height = 0x8016A1F4;
constexpr uint32_t game_view_left = 0x8016A1F8;
constexpr uint32_t game_view_top = 0x8016A1FC;

// Floats of the game's data: the scissor scale of each layout routine, in table order.
constexpr uint32_t scissor_scales = 0x8009AB5C;

int16_t low_half(int32_t value) {
    return static_cast<int16_t>(value);
}

struct Box {
    int32_t x, y, width, height;
};
struct Rect {
    int32_t x0, y0, x1, y1;
};

// The screen's halves, 1 pixel apart, and the shake offset as a full- or half-height view takes it.
struct Screen {
    int32_t w, h, half_w, half_h, shake, half_shake;
};

Screen screen_of(const uint8_t* rdram, uint32_t view) {
    int32_t w = load_s32(rdram, screen_width);
    int32_t h = load_s32(rdram, screen_height);
    int32_t shake = load_s16(rdram, view + view_field::shake_offset);
    return {w, h, w / 2, h / 2, shake, shake / 2};
}

// The viewport of this frame's copy, the rectangle, then the viewport and scissor commands.
void lay_out(uint8_t* rdram, recomp_context* ctx, uint32_t view, const Box& viewport, const Rect& rect,
             uint32_t routine_index) {
    uint32_t parity = load_u16(rdram, generated::rendering::framebuffer_index);
    uint32_t record = view + view_field::viewport + 16 * parity;
    StackFrame frame(rdram, ctx, call_frame_size(1));  // the viewport and rectangle setters take one stack word
    frame.call(func_8002EA58, record, static_cast<uint32_t>(viewport.x), static_cast<uint32_t>(viewport.y),
               static_cast<uint32_t>(viewport.width), static_cast<uint32_t>(viewport.height));
    frame.call(func_8000B5FC, view, static_cast<uint32_t>(rect.x0), static_cast<uint32_t>(rect.y0),
               static_cast<uint32_t>(rect.x1), static_cast<uint32_t>(rect.y1));

    append_command(rdram, gbi::load_viewport, record);
    generated::rendering::append_view_scissor(rdram, view, load_f32(rdram, scissor_scales + 4 * routine_index));
}

enum class Column {
    left,
    right,
    full
};
enum class Row {
    top,
    bottom,
    full
};

// A view of the split screen by its column and row: full extents take the whole side and the
// full shake, halves end one pixel before the middle or start one after it and take half of it.
void lay_out_split(uint8_t* rdram, recomp_context* ctx, uint32_t view, Column column, Row row, uint32_t routine_index) {
    Screen s = screen_of(rdram, view);
    Box box{};
    Rect rect{};
    switch (column) {
        case Column::left:
            box.x = 0, box.width = s.half_w - 1, rect.x0 = 0, rect.x1 = s.half_w - 1;
            break;
        case Column::right:
            box.x = s.half_w + 1, box.width = s.half_w - 1, rect.x0 = s.half_w + 1, rect.x1 = s.w;
            break;
        case Column::full:
            box.x = 0, box.width = s.w, rect.x0 = 0, rect.x1 = s.w;
            break;
    }
    switch (row) {
        case Row::top:
            box.y = s.half_shake, box.height = s.half_h - 1, rect.y0 = 0, rect.y1 = s.half_h - 1;
            break;
        case Row::bottom:
            box.y = s.half_h + 1 + s.half_shake, box.height = s.half_h - 1, rect.y0 = s.half_h + 1, rect.y1 = s.h;
            break;
        case Row::full:
            box.y = s.shake, box.height = s.h, rect.y0 = 0, rect.y1 = s.h;
            break;
    }
    lay_out(rdram, ctx, view, box, rect, routine_index);
}

bool one_above_the_other(const uint8_t* rdram) {
    return load_u8(rdram, split_orientation) != 0;
}

}  // namespace

// The common game-view set-up: copies the single-player scales and offsets, sizes the scaled
// view and centres it, stores the screen rectangle and the HUD margins.
extern "C" void func_800694D0(uint8_t* rdram, recomp_context* ctx) {
    generated::system::copy_words(rdram, view_parameter_copies, view_scale_x, 4);
    int32_t w = load_s32(rdram, screen_width);
    int32_t h = load_s32(rdram, screen_height);
    int32_t width = trunc_w_s(cvt_s_w(w) * load_f32(rdram, view_scale_x));
    int32_t height = trunc_w_s(cvt_s_w(h) * load_f32(rdram, view_scale_y));
    // The leftover space wraps as the game's 32-bit subtraction does (a scale that is not a
    // number gives a huge width); the halves truncate toward zero.
    int32_t left = static_cast<int32_t>(subu(w, width)) / 2;
    int32_t top = static_cast<int32_t>(subu(h, height)) / 2;
    store_u32(rdram, game_view_width, static_cast<uint32_t>(width));
    store_u32(rdram, game_view_height, static_cast<uint32_t>(height));
    store_u32(rdram, game_view_left, static_cast<uint32_t>(left));
    store_u32(rdram, game_view_top, static_cast<uint32_t>(top));

    int16_t x = static_cast<int16_t>(low_half(left) + low_half(load_s32(rdram, offset_x_copy)));
    int16_t y = static_cast<int16_t>(low_half(top) + low_half(load_s32(rdram, offset_y_copy)));
    call_routine(rdram, ctx, func_8002D9FC, static_cast<uint32_t>(static_cast<uint16_t>(x)),
                 static_cast<uint32_t>(static_cast<uint16_t>(y)), static_cast<uint32_t>(width),
                 static_cast<uint32_t>(height));
    call_routine(rdram, ctx, func_8002FBFC, cvt_s_w(left), cvt_s_w(top));
}

// a0 = view: the single player's scaled and centred game view.
extern "C" void func_80069658(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_800694D0);
    int16_t left =
        static_cast<int16_t>(low_half(load_s32(rdram, game_view_left)) + low_half(load_s32(rdram, offset_x_copy)));
    int16_t top =
        static_cast<int16_t>(low_half(load_s32(rdram, game_view_top)) + low_half(load_s32(rdram, offset_y_copy)));
    int32_t width = load_s32(rdram, game_view_width);
    int32_t height = load_s32(rdram, game_view_height);
    int32_t shake = load_s16(rdram, view + view_field::shake_offset);
    Box box{left, top + shake, width, height};
    Rect rect{left, top, static_cast<int16_t>(left + low_half(width)), static_cast<int16_t>(top + low_half(height))};
    lay_out(rdram, ctx, view, box, rect, 0);
}

// a0 = view: the first of two players, left half or top half.
extern "C" void func_80069864(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    if (one_above_the_other(rdram)) {
        lay_out_split(rdram, ctx, view, Column::full, Row::top, 1);
    } else {
        lay_out_split(rdram, ctx, view, Column::left, Row::full, 1);
    }
}

// a0 = view: the second of two players, right half or bottom half.
extern "C" void func_80069A98(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    if (one_above_the_other(rdram)) {
        lay_out_split(rdram, ctx, view, Column::full, Row::bottom, 2);
    } else {
        lay_out_split(rdram, ctx, view, Column::right, Row::full, 2);
    }
}

// a0 = view: three players, the first across the top half, the others in the bottom quarters.
extern "C" void func_80069CE4(uint8_t* rdram, recomp_context* ctx) {
    lay_out_split(rdram, ctx, argument(rdram, ctx, 0), Column::full, Row::top, 3);
}

extern "C" void func_80069E94(uint8_t* rdram, recomp_context* ctx) {
    lay_out_split(rdram, ctx, argument(rdram, ctx, 0), Column::left, Row::bottom, 4);
}

extern "C" void func_8006A074(uint8_t* rdram, recomp_context* ctx) {
    lay_out_split(rdram, ctx, argument(rdram, ctx, 0), Column::right, Row::bottom, 5);
}

// a0 = view: four players, one quarter each.
extern "C" void func_8006A258(uint8_t* rdram, recomp_context* ctx) {
    lay_out_split(rdram, ctx, argument(rdram, ctx, 0), Column::left, Row::top, 6);
}

extern "C" void func_8006A42C(uint8_t* rdram, recomp_context* ctx) {
    lay_out_split(rdram, ctx, argument(rdram, ctx, 0), Column::right, Row::top, 7);
}

extern "C" void func_8006A604(uint8_t* rdram, recomp_context* ctx) {
    lay_out_split(rdram, ctx, argument(rdram, ctx, 0), Column::left, Row::bottom, 8);
}

extern "C" void func_8006A7E4(uint8_t* rdram, recomp_context* ctx) {
    lay_out_split(rdram, ctx, argument(rdram, ctx, 0), Column::right, Row::bottom, 9);
}

// a0 = view, a1 x, a2 y (signed 16 bits), a3 width, sp + 0x10 height (unsigned 16 bits): the
// view's viewport, moved by its shake offset, and its rectangle; no command is written.
extern "C" void func_8000B54C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    int16_t x = static_cast<int16_t>(argument(rdram, ctx, 1));
    int16_t y = static_cast<int16_t>(argument(rdram, ctx, 2));
    uint16_t width = static_cast<uint16_t>(argument(rdram, ctx, 3));
    uint16_t height = static_cast<uint16_t>(argument(rdram, ctx, 4));
    uint32_t parity = load_u16(rdram, generated::rendering::framebuffer_index);
    int16_t shaken_y = static_cast<int16_t>(y + load_s16(rdram, view + view_field::shake_offset));
    StackFrame frame(rdram, ctx, call_frame_size(1));  // the viewport and rectangle setters take one stack word
    frame.call(func_8002EA58, view + view_field::viewport + 16 * parity, static_cast<uint32_t>(int32_t{x}),
               static_cast<uint32_t>(int32_t{shaken_y}), uint32_t{width}, uint32_t{height});
    frame.call(func_8000B5FC, view, static_cast<uint32_t>(int32_t{x}), static_cast<uint32_t>(int32_t{y}),
               static_cast<uint32_t>(int32_t{static_cast<int16_t>(x + width)}),
               static_cast<uint32_t>(int32_t{static_cast<int16_t>(y + height)}));
}

// a0 = view, a1 x0, a2 y0, a3 x1, sp + 0x10 y1: the view's rectangle; the current list then
// loads the view's viewport again.
extern "C" void func_8000B5FC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t corners[4] = {argument(rdram, ctx, 1), argument(rdram, ctx, 2), argument(rdram, ctx, 3),
                           argument(rdram, ctx, 4)};
    for (uint32_t k = 0; k < 4; ++k) {
        store_u16(rdram, view + view_field::rect + 2 * k, static_cast<uint16_t>(corners[k]));
    }
    call_routine(rdram, ctx, func_8002F3EC, view);
}
