// The front end's pictures: colour-indexed images of a bundle with their palettes, the help-list
// icons, the help hint and panel every menu page can show, and the tiled page background.
#include <cstdint>

#include "frontend/front_end_drawing.h"
#include "frontend/front_end_layout.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"

using namespace recomp;
using namespace generated::frontend;
using generated::rendering::display_list_head;

namespace {

// The scales (texels per pixel) of the image drawer, the icons and the help hint: game data.
constexpr uint32_t image_scale = 0x80098200;
constexpr uint32_t icon_scale = 0x800982FC;
constexpr uint32_t hint_scale = 0x80098300;

// The help hint: image 14 of the front-end bundle.
constexpr uint32_t hint_image = 14;

// The help panel and its text.
constexpr uint32_t panel_x = 40;
constexpr uint32_t panel_y = 45;
constexpr uint32_t panel_width = 240;
constexpr uint32_t panel_height = 150;
constexpr uint32_t panel_alpha = 200;
constexpr uint32_t first_line_y = 55;
constexpr uint32_t line_height = 15;
constexpr uint32_t first_icon_x = 50;
constexpr uint32_t second_icon_x = 60;
constexpr uint32_t text_left = 75;
constexpr uint32_t text_right = 275;
constexpr uint32_t left_aligned = 0;
constexpr uint32_t centred = 1;

void draw_icon(uint8_t* rdram, recomp_context* ctx, uint32_t icon, uint32_t x, uint32_t y) {
    call_routine(rdram, ctx, func_80036970, icon, x, y);
}

// The text lines of one help entry from `y` on; the y below them. An entry of another layout
// prints nothing.
uint32_t print_help_lines(uint8_t* rdram, recomp_context* ctx, uint32_t entry, uint32_t y) {
    uint32_t layout = load_u8(rdram, entry + 2);
    uint32_t line_count = load_u8(rdram, entry + 3);
    if (layout != left_aligned && layout != centred) {
        return y;
    }
    for (uint32_t k = 0; k < line_count; ++k) {
        uint32_t line = load_u32(rdram, entry + 4 + 4 * k);
        if (layout == left_aligned) {
            call_routine(rdram, ctx, func_8005E2CC, text_left, y);
            call_routine(rdram, ctx, func_8005E44C, display_list_head, line);
        } else {
            call_routine(rdram, ctx, func_8005E2CC, 0, y);
            call_routine(rdram, ctx, func_8005EA70, display_list_head, line, text_left, text_right);
        }
        y += line_height;
    }
    return y;
}

}  // namespace

// Colour-indexed image a1 of the bundle at a0 at (a2, a3), sp+0x10 × sp+0x14 pixels. Callers
// write the 2D set-up first.
extern "C" void func_80036820(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bundle = argument(rdram, ctx, 0);
    uint32_t n = argument(rdram, ctx, 1);
    uint32_t x = argument(rdram, ctx, 2);
    uint32_t y = argument(rdram, ctx, 3);
    uint32_t width = argument(rdram, ctx, 4);
    uint32_t height = argument(rdram, ctx, 5);
    draw_indexed_image(rdram, ctx, bundle, n, x, y, width, height, image_scale);
}

// Help-list icon a0 (its low byte; 0 draws nothing) of the front-end bundle at (a1, a2), 9 × 9
// pixels, translucent.
extern "C" void func_80036970(uint8_t* rdram, recomp_context* ctx) {
    uint32_t icon = argument(rdram, ctx, 0) & 0xFF;
    uint32_t x = argument(rdram, ctx, 1);
    uint32_t y = argument(rdram, ctx, 2);
    if (icon == 0) {
        return;
    }
    constexpr uint32_t icon_size = 9;
    write_2d_setup(rdram);
    write_command(rdram, rgba16_lookup);
    write_command(rdram, translucent_render_mode);
    draw_indexed_image(rdram, ctx, load_u32(rdram, front_end_bundle), icon, x, y, icon_size, icon_size, icon_scale);
}

// The help hint in the lower left corner, and while the page's help is shown the panel with the
// entries of the help list at a0: each entry's two icons and its lines, left-aligned or centred.
extern "C" void func_80036C3C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    write_2d_setup(rdram);
    write_command(rdram, image_combine);
    write_command(rdram, rgba16_lookup);
    write_command(rdram, translucent_render_mode);
    constexpr uint32_t hint_x = 23;
    constexpr uint32_t hint_y = 211;
    constexpr uint32_t hint_width = 34;
    constexpr uint32_t hint_height = 13;
    draw_indexed_image(rdram, ctx, load_u32(rdram, front_end_bundle), hint_image, hint_x, hint_y, hint_width,
                       hint_height, hint_scale);
    if (load_u8(rdram, menu_help_shown) == 0) {
        return;
    }
    {
        StackFrame frame(rdram, ctx, call_frame_size(5));
        frame.call(func_8000315C, display_list_head, panel_x, panel_y, panel_width, panel_height, 0u, 0u, 0u,
                   panel_alpha);
    }
    call_routine(rdram, ctx, func_8005E284, 0);
    call_routine(rdram, ctx, func_8005E348, 255, 255, 255, 255);
    uint32_t y = first_line_y;
    uint32_t count = load_u32(rdram, list);
    for (uint32_t e = 0; e < count; ++e) {
        uint32_t entry = load_u32(rdram, list + 4 + 4 * e);
        draw_icon(rdram, ctx, load_u8(rdram, entry), first_icon_x, y);
        draw_icon(rdram, ctx, load_u8(rdram, entry + 1), second_icon_x, y);
        call_routine(rdram, ctx, func_8005FAAC, display_list_head);
        y = print_help_lines(rdram, ctx, entry, y);
    }
}

// The page background: image 11 of the front-end bundle, 4-bit intensity tinted green, in twelve
// 128 × 64 rectangles, four rows of three from the top left corner.
extern "C" void func_80037328(uint8_t* rdram, recomp_context* /*ctx*/) {
    write_page_background(rdram);
}
