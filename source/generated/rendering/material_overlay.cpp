// What a material needs per player view beyond the first (the look-at pairs and the highlight's
// position on its texture), and the highlight overlay pass that draws textured parts a second
// time with a specular highlight.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/material_commands.h"

using namespace recomp;
using namespace generated::rendering;
using namespace generated::rendering::material;

namespace {

constexpr uint32_t textured = 0x01;
constexpr uint32_t reflection = 0x10;
constexpr uint32_t highlight = 0x20;

constexpr uint32_t overlay_cleared_geometry = 0x00990000;
// Smooth shading, texture generation, lighting, shading and depth buffering.
constexpr uint32_t overlay_geometry = 0x00260005;
constexpr uint32_t opaque = 255;

bool overlay_pass_on(const uint8_t* rdram) {
    return load_u16(rdram, overlay_pass_enable) != 0;
}

}  // namespace

// Per-view material update: a0 view record, a1 MaterialRecord. A reflection-mapped texture
// takes the view's reflection look-at; an untextured highlight (with the overlay pass on) its
// tile position on the highlight texture, then the highlight look-at.
extern "C" void func_8002CF4C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t material = argument(rdram, ctx, 1);
    uint32_t flags = load_u32(rdram, material) & 0xFFFF;
    if ((flags & textured) != 0) {
        if ((flags & reflection) != 0) {
            load_look_at(rdram, reflection_look_at(rdram, view));
        }
    } else if ((flags & highlight) != 0 && overlay_pass_on(rdram)) {
        write_highlight_tile_position(rdram, view);
        load_look_at(rdram, highlight_look_at(rdram, view));
    }
}

// Overlay pass set-up for the first visible view: a0 view record, a1 draw alpha. Lighting with
// texture generation on the highlight texture, its combiner and render mode by the alpha.
extern "C" void func_8002D16C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t alpha = argument(rdram, ctx, 1);
    if (!overlay_pass_on(rdram)) {
        return;
    }
    append_command(rdram, gbi::pipe_sync, 0);
    clear_geometry_bits(rdram, overlay_cleared_geometry);
    set_geometry_bits(rdram, overlay_geometry);
    load_look_at(rdram, highlight_look_at(rdram, view));
    load_highlight_texture(rdram);
    write_highlight_tile(rdram, view);
    set_cycle_type(rdram, gbi::one_cycle);
    set_texture_lod(rdram, lod_tile);
    if (alpha < opaque) {
        set_combiner(rdram, combiner::highlight_translucent);
        set_render_mode(rdram, 0x00404B50, 0x00104B50);
    } else {
        set_combiner(rdram, combiner::highlight_opaque);
        set_render_mode(rdram, 0x00404F50, 0x00104F50);
    }
    set_primitive_colour(rdram, 0xFFFFFF00 | alpha);
}

// Overlay pass update for a further view: a0 view record.
extern "C" void func_8002D7FC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    if (!overlay_pass_on(rdram)) {
        return;
    }
    load_look_at(rdram, highlight_look_at(rdram, view));
    write_highlight_tile_position(rdram, view);
}
