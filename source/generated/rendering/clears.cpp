// The frame's clears: the view rectangle cleared to black, white or the fog colour (with the
// letterbox bands of a single-player frame) and then its depth, full-screen fills of the colour
// buffer and of the depth buffer, and the two one-line edge rows of the view.
#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/frame_commands.h"
#include "rendering/render_shadow.h"
#include "system/game_state_layout.h"
#include "system/video_layout.h"

using namespace recomp;
using namespace generated::rendering;
using generated::frontend::screen_format_setting;
using generated::system::player_count;
using generated::system::screen_height;
using generated::system::screen_width;

namespace {

// Fill words: a 16-bit RGBA5551 pixel twice.
constexpr uint32_t black_fill = 0x00010001;
constexpr uint32_t white_fill = 0xFFFFFFFF;
constexpr uint32_t farthest_depth_fill = 0xFFFCFFFC;
// The render mode the clears leave behind, with one-cycle mode.
constexpr uint32_t clears_render_mode = 0x0C192230;

uint32_t rgba5551_fill(uint32_t red, uint32_t green, uint32_t blue) {
    uint32_t pixel = (red & 0xF8) << 8 | (green & 0xF8) << 3 | (blue & 0xF8) >> 2 | 1;
    return pixel << 16 | pixel;
}

uint32_t fog_colour_fill(const uint8_t* rdram) {
    return rgba5551_fill(load_u8(rdram, scene_settings::fog_colour), load_u8(rdram, scene_settings::fog_colour + 1),
                         load_u8(rdram, scene_settings::fog_colour + 2));
}

void fill_screen(uint8_t* rdram) {
    fill_rectangle(rdram, 0, 0, load_u32(rdram, screen_width) - 1, load_u32(rdram, screen_height) - 1);
}

// Black bands above and below the view, the width of the view.
void draw_letterbox_bands(uint8_t* rdram, const ScreenRect& view) {
    uint32_t right = view.x + view.width - 1;
    append_command(rdram, gbi::set_fill_colour, black_fill);
    fill_rectangle(rdram, view.x, 0, right, view.y - 1);
    fill_rectangle(rdram, view.x, view.y + view.height, right, load_u32(rdram, screen_height) - 1);
}

// Fills the view rectangle with `fill`, then its depth with the farthest depth. The shadow is
// left as it was: the frame start resets it afterwards.
void clear_view(uint8_t* rdram, uint32_t fill, bool letterbox) {
    ScreenRect view = current_view_rect(rdram);
    append_command(rdram, gbi::pipe_sync, 0);
    append_command(rdram, gbi::set_cycle_type, gbi::fill_cycle);
    append_command(rdram, gbi::set_render_mode, 0);
    append_command(rdram, gbi::set_fill_colour, fill);
    fill_rectangle(rdram, view);
    if (letterbox) {
        draw_letterbox_bands(rdram, view);
    }
    append_command(rdram, gbi::pipe_sync, 0);
    set_colour_image(rdram, load_u32(rdram, depth_buffer));
    append_command(rdram, gbi::set_fill_colour, farthest_depth_fill);
    fill_rectangle(rdram, view);
    append_command(rdram, gbi::pipe_sync, 0);
    append_command(rdram, gbi::set_cycle_type, gbi::one_cycle);
    append_command(rdram, gbi::set_render_mode, clears_render_mode);
}

}  // namespace

// Clears the view rectangle to black, then its depth.
extern "C" void func_8002E248(uint8_t* rdram, recomp_context*) {
    clear_view(rdram, black_fill, false);
}

// Clears the view rectangle to the fog colour, then its depth; a single-player frame with the
// letterbox on gets black bands above and below the view, unless the host's widescreen patch
// fills the window this frame.
extern "C" void func_8002E440(uint8_t* rdram, recomp_context*) {
    bool widescreen = widescreen_applied();
    bool letterbox = !widescreen && load_u8(rdram, screen_format_setting) != 0 && load_u32(rdram, player_count) == 1;
    clear_view(rdram, fog_colour_fill(rdram), letterbox);
}

// Clears the view rectangle to white, then its depth.
extern "C" void func_8002E864(uint8_t* rdram, recomp_context*) {
    clear_view(rdram, white_fill, false);
}

// Fills the whole colour buffer with the colour R, G, B (a0..a2, 8 bits each) in fill mode,
// and returns to one-cycle mode.
extern "C" void func_80029500(uint8_t* rdram, recomp_context* ctx) {
    uint32_t red = argument(rdram, ctx, 0);
    uint32_t green = argument(rdram, ctx, 1);
    uint32_t blue = argument(rdram, ctx, 2);
    append_command(rdram, gbi::pipe_sync, 0);
    write_if_changed(rdram, render_shadow::cycle_type, gbi::set_cycle_type, gbi::fill_cycle);
    if (shadow_value(rdram, render_shadow::render_mode_cycle_1) != 0 ||
        shadow_value(rdram, render_shadow::render_mode_cycle_2) != 0) {
        append_command(rdram, gbi::set_render_mode, 0);
        set_shadow_value(rdram, render_shadow::render_mode_cycle_1, 0);
        set_shadow_value(rdram, render_shadow::render_mode_cycle_2, 0);
    }
    append_command(rdram, gbi::set_fill_colour, rgba5551_fill(red, green, blue));
    fill_screen(rdram);
    append_command(rdram, gbi::pipe_sync, 0);
    write_if_changed(rdram, render_shadow::cycle_type, gbi::set_cycle_type, gbi::one_cycle);
}

// Clears the whole depth buffer; leaves it as the colour image, in fill mode.
extern "C" void func_800296EC(uint8_t* rdram, recomp_context*) {
    uint32_t depth = load_u32(rdram, depth_buffer);
    append_command(rdram, gbi::pipe_sync, 0);
    append_command(rdram, gbi::set_depth_image, physical(depth));
    write_if_changed(rdram, render_shadow::cycle_type, gbi::set_cycle_type, gbi::fill_cycle);
    set_colour_image(rdram, depth);
    append_command(rdram, gbi::set_fill_colour, farthest_depth_fill);
    fill_screen(rdram);
}

// The two edge rows of the view: a black line along its top and one along its bottom, left
// out while the host's widescreen patch fills the window.
extern "C" void func_8002E7B0(uint8_t* rdram, recomp_context* ctx) {
    if (widescreen_applied()) {
        return;
    }
    ScreenRect view = current_view_rect(rdram);
    constexpr uint32_t black = 0;
    constexpr uint32_t row_height = 1;
    for (uint32_t y : {view.y, view.y + view.height - 1}) {
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the rectangle takes five stack words
        frame.call(func_8000315C, display_list_head, view.x, y, view.width, row_height, black, black, black, black);
    }
}
