// Views in the display list: the viewport record of a rectangle, a view's projection and view
// matrices, the view change that writes a view's matrices, viewport and scissor only when the
// current list shows another view, and the geometry mode and light of a 3D pass. Each list
// remembers the view it shows (render shadow) so that runs of draws for one view switch once.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/render_shadow.h"
#include "rendering/view_scissor.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::rendering;
namespace player_view = generated::world::player_view;

namespace {

// Float of the game's data: the factor from a view's rectangle to scissor units.
constexpr uint32_t view_scissor_scale = 0x80097CC0;

// The depth scale and translation of every viewport.
constexpr uint32_t viewport_depth = 511;

// G_MTX: load the projection without a push, then multiply the view into it.
constexpr uint32_t load_projection = 0xDA380007;
constexpr uint32_t multiply_projection = 0xDA380005;

// Geometry mode of a 3D pass: without texture generation and level of detail, with depth
// buffering, shading, face culling, lighting, smooth shading and clipping; fog as the scene says.
constexpr uint32_t texture_generation_bits = 0x001C0000;
constexpr uint32_t pass_geometry_bits = 0x00A20605;
constexpr uint32_t fog_bit = 0x00010000;

}  // namespace

// a0 = viewport record, a1 = x, a2 = y, a3 = width, sp + 0x10 = height (pixels): scale
// (2 width, 2 height, 511, 0) and translation (4 x + 2 width, 4 y + 2 height, 511, 0).
extern "C" void func_8002EA58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t x = argument(rdram, ctx, 1);
    uint32_t y = argument(rdram, ctx, 2);
    uint32_t width = argument(rdram, ctx, 3);
    uint32_t height = argument(rdram, ctx, 4);
    namespace field = generated::world::viewport_record;
    auto store = [&](uint32_t offset, uint32_t value) {
        store_u16(rdram, record + offset, static_cast<uint16_t>(value));
    };
    store(field::scale_x, 2 * width);
    store(field::scale_y, 2 * height);
    store(field::scale_z, viewport_depth);
    store(field::scale_pad, 0);
    store(field::translation_x, 4 * x + 2 * width);
    store(field::translation_y, 4 * y + 2 * height);
    store(field::translation_z, viewport_depth);
    store(field::translation_pad, 0);
}

// a0 = view: its projection loaded, its view matrix multiplied in (this framebuffer's copies)
// and its perspective normalisation.
extern "C" void func_8002EC1C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t copy = fixed_matrix_size * framebuffer(rdram);
    append_command(rdram, load_projection, physical(view + player_view::projection_fixed + copy));
    append_command(rdram, multiply_projection, physical(view + player_view::view_fixed + copy));
    append_command(rdram, gbi::set_perspective_normalisation, load_u16(rdram, view + player_view::persp_norm));
}

// a0 = view, a1 = force (low 16 bits): unless the current list shows the view already and force
// is 0, writes a pipe sync, the view's matrices, viewport and scissor, and notes the view.
extern "C" void func_8002F01C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t force = argument(rdram, ctx, 1) & 0xFFFF;
    if (shadow_value(rdram, render_shadow::current_view) == view && force == 0) {
        return;
    }
    append_command(rdram, gbi::pipe_sync, 0);
    call_routine(rdram, ctx, func_8002EC1C, view);
    append_command(rdram, gbi::load_viewport,
                   view + player_view::viewport + player_view::viewport_size * framebuffer(rdram));
    append_view_scissor(rdram, view, load_f32(rdram, view_scissor_scale));
    set_shadow_value(rdram, render_shadow::current_view, view);
}

// a0 = view: the current list's render state reset, then the view change, forced.
extern "C" void func_8002EA9C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_80028A1C);
    call_routine(rdram, ctx, func_8002F01C, view, 1u);
}

// a0 = view: the current list forgets it showed this view, so the next change to it is written.
extern "C" void func_8002F3EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    if (shadow_value(rdram, render_shadow::current_view) == view) {
        set_shadow_value(rdram, render_shadow::current_view, 0);
    }
}

// The geometry mode and light of a 3D pass, each geometry-mode command only when the list's
// mode differs.
extern "C" void func_8002EACC(uint8_t* rdram, recomp_context* ctx) {
    append_command(rdram, gbi::pipe_sync, 0);
    clear_geometry_bits(rdram, texture_generation_bits);
    set_geometry_bits(rdram, pass_geometry_bits);
    if (load_u32(rdram, scene_settings::fog_enable) != 0) {
        set_geometry_bits(rdram, fog_bit);
    }
    call_routine(rdram, ctx, func_80025F3C);
}
