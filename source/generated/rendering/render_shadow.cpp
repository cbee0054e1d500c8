// The render-state reset: the current list's shadow back to its reset values, and the complete
// default state written into the list so that list and shadow agree.
#include "rendering/render_shadow.h"

#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::rendering;

namespace {

struct ShadowReset {
    uint32_t array;
    uint32_t value;
};

constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t unset = 0xFFFFFFFF;

constexpr ShadowReset shadow_resets[] = {
    {render_shadow::loaded_texture, 0},
    {render_shadow::current_view, 0},
    {render_shadow::alpha_compare, 0},
    {render_shadow::geometry_mode, 0},
    {render_shadow::texture_enable, 0},
    {render_shadow::environment_colour, white},
    {render_shadow::texture_detail, 0},
    {render_shadow::texture_filter, 0x00002000},  // bilinear
    {render_shadow::cycle_type, gbi::one_cycle},
    {render_shadow::primitive_colour, white},
    {render_shadow::texture_lod, 0},
    {render_shadow::texture_lut, 0},
    {render_shadow::render_mode_cycle_1, 0x0C084000},
    {render_shadow::render_mode_cycle_2, 0x03024000},
    {render_shadow::look_at, 0},
    {render_shadow::colour_dither, 0x00000040},  // Bayer
    {render_shadow::depth_source, 0},
    {render_shadow::combiner_first_half, 0},
    {render_shadow::combiner_second_half, 0},
    {render_shadow::texture_perspective, 0x00080000},  // perspective correction on
};

// Other-mode commands of the default state that no shadow mirrors.
constexpr uint32_t pipeline_mode = 0xE3000800;
constexpr uint32_t texture_convert = 0xE3001402;
constexpr uint32_t texture_convert_filter = 0x00000C00;
constexpr uint32_t chroma_key = 0xE3001700;
constexpr uint32_t alpha_dither = 0xE3001A01;
// Other-mode commands whose values the shadow holds.
constexpr uint32_t texture_perspective_command = 0xE3000C00;
constexpr uint32_t texture_lod_command = 0xE3000F00;
constexpr uint32_t texture_lut_command = 0xE3001001;
constexpr uint32_t texture_detail_command = 0xE3000D01;
constexpr uint32_t texture_filter_command = 0xE3001201;
constexpr uint32_t alpha_compare_command = 0xE2001E01;
constexpr uint32_t colour_dither_command = 0xE3001801;
constexpr uint32_t depth_source_command = 0xE2001D00;

constexpr uint32_t every_geometry_bit = 0x00BF0605;
// Primitive colour in both cycles, colour and alpha: combiner code 0.
constexpr uint32_t primitive_combiner[2] = {0xFCFFFFFF, 0xFFFDF6FB};
constexpr uint32_t back_face_culling = 0x00000400;

void write_shadowed(uint8_t* rdram, uint32_t command, uint32_t array) {
    append_command(rdram, command, shadow_value(rdram, array));
}

}  // namespace

// Sets every shadow entry of the current list to its reset value; writes no command.
extern "C" void func_80028E0C(uint8_t* rdram, recomp_context*) {
    for (ShadowReset reset : shadow_resets) {
        set_shadow_value(rdram, reset.array, reset.value);
    }
    for (uint32_t array : render_shadow::uncompared) {
        set_shadow_value(rdram, array, unset);
    }
}

// Resets the current list's shadow and writes the complete default state into the list: 22
// commands, the last one turning back-face culling on.
extern "C" void func_80028A1C(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80028E0C);
    append_command(rdram, gbi::pipe_sync, 0);
    append_command(rdram, gbi::clear_geometry_mode | (~every_geometry_bit & 0x00FFFFFF), 0);
    append_command(rdram, pipeline_mode, 0);
    append_command(rdram, texture_convert, texture_convert_filter);
    append_command(rdram, chroma_key, 0);
    write_shadowed(rdram, texture_perspective_command, render_shadow::texture_perspective);
    append_command(rdram, gbi::texture | ((shadow_value(rdram, render_shadow::texture_enable) & 0x7F) << 1),
                   gbi::texture_scales);
    write_shadowed(rdram, gbi::set_cycle_type, render_shadow::cycle_type);
    write_shadowed(rdram, texture_lod_command, render_shadow::texture_lod);
    write_shadowed(rdram, texture_lut_command, render_shadow::texture_lut);
    write_shadowed(rdram, texture_detail_command, render_shadow::texture_detail);
    write_shadowed(rdram, texture_filter_command, render_shadow::texture_filter);
    append_command(rdram, primitive_combiner[0], primitive_combiner[1]);
    write_shadowed(rdram, alpha_compare_command, render_shadow::alpha_compare);
    append_command(rdram, gbi::set_render_mode,
                   shadow_value(rdram, render_shadow::render_mode_cycle_1) |
                       shadow_value(rdram, render_shadow::render_mode_cycle_2));
    write_shadowed(rdram, colour_dither_command, render_shadow::colour_dither);
    append_command(rdram, gbi::set_primitive_colour, white);
    append_command(rdram, gbi::set_environment_colour, white);
    write_shadowed(rdram, depth_source_command, render_shadow::depth_source);
    append_command(rdram, chroma_key, 0);
    append_command(rdram, alpha_dither, 0);
    set_geometry_bits(rdram, back_face_culling);
}
