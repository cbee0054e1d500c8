// The draw colours of the next model draw: four words taken from the team colour tables by a
// colour entry, each blended toward the fog colour by the viewer's distance. The fog factors grow
// from the start distance (or a base factor when the fog's near value lies below the game's
// limit) to the end distance, past which they hold at the game's far factor.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "rendering/material_commands.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
namespace scene_settings = generated::rendering::scene_settings;
namespace material = generated::rendering::material;

namespace {

// Doubles and floats of the game's data.
namespace fog_constants {
constexpr uint32_t far_divisor = 0x80099CC0;    // double k: the end distance is far / k x scale
constexpr uint32_t near_limit = 0x80099CC8;     // double L
constexpr uint32_t start_scale = 0x80099CD0;    // double: (near - L) x it is the start distance
constexpr uint32_t beyond_factor = 0x80099CD8;  // float: both factors past the end distance
constexpr uint32_t colour_scale = 0x80099CE0;   // double: the colour factor over the alpha factor
}  // namespace fog_constants

// The colour words the four tables fill, in table order.
constexpr uint32_t colour_words[team_colour_table_count] = {material::draw_environment_colour, material::draw_colour,
                                                            material::draw_light_factors[0],
                                                            material::draw_light_factors[1]};

// The fog factors' frame: the two factor outputs above the four register slots.
namespace colours_frame {
constexpr uint32_t colour_factor = 0x10;
constexpr uint32_t alpha_factor = colour_factor + 4;
constexpr uint32_t size = alpha_factor + 4;
}  // namespace colours_frame

// One channel moved toward the fog's by the factor, truncated.
uint32_t blend_channel(uint32_t channel, uint32_t fog, float factor) {
    float c = cvt_s_w(static_cast<int32_t>(channel));
    float f = cvt_s_w(static_cast<int32_t>(fog));
    return static_cast<uint32_t>(trunc_w_s(c + (f - c) * factor));
}

}  // namespace

// Fog factors: f12 distance, a1 colour factor out, a2 alpha factor out (floats). Below the start
// distance both are 0, beyond the end distance both are the game's far factor; in between the
// alpha factor rises linearly from the base factor to k / far and the colour factor is it times
// the game's colour scale.
extern "C" void func_8005419C(uint8_t* rdram, recomp_context* ctx) {
    auto [distance, colour_out, alpha_out] = read_arguments<float, uint32_t, uint32_t>(rdram, ctx);
    double near = load_u16(rdram, scene_settings::fog_start);
    double far = load_u16(rdram, scene_settings::fog_end);
    double k = load_f64(rdram, fog_constants::far_divisor);
    double limit = load_f64(rdram, fog_constants::near_limit);
    // The fog's scale is the scene's far distance.
    double end = far / k * static_cast<double>(load_f32(rdram, scene_settings::far_distance));
    double end_ratio = k / far;
    double start = 0.0;
    double base = 0.0;
    if (near > limit) {
        start = (near - limit) * load_f64(rdram, fog_constants::start_scale);
    } else {
        base = (limit - near) / limit;
    }
    double d = distance;
    if (d < start) {
        store_f32(rdram, colour_out, 0.0f);
        store_f32(rdram, alpha_out, 0.0f);
    } else if (d > end) {
        float beyond = load_f32(rdram, fog_constants::beyond_factor);
        store_f32(rdram, colour_out, beyond);
        store_f32(rdram, alpha_out, beyond);
    } else {
        double v = base + (end_ratio - base) * (d - start) / (end - start);
        store_f32(rdram, alpha_out, static_cast<float>(v));
        store_f32(rdram, colour_out, static_cast<float>(v * load_f64(rdram, fog_constants::colour_scale)));
    }
}

// Colour blend: a0 RGBA colour, a1 colour factor, a2 alpha factor (floats in the integer
// registers). v0 = the colour unchanged with fog off; otherwise R, G and B moved toward the fog
// colour's by the colour factor and A toward the fog's alpha by the alpha factor, each
// truncated and summed back at their places (a channel out of 0..255 carries into the next).
extern "C" void func_8005429C(uint8_t* rdram, recomp_context* ctx) {
    auto [colour, colour_factor, alpha_factor] = read_arguments<uint32_t, float, float>(rdram, ctx);
    if (load_u32(rdram, scene_settings::fog_enable) == 0) {
        set_result(ctx, colour);
        return;
    }
    uint32_t fog = load_u32(rdram, scene_settings::fog_colour);
    uint32_t blended = 0;
    for (uint32_t shift : {24u, 16u, 8u}) {
        blended += blend_channel((colour >> shift) & 0xFF, (fog >> shift) & 0xFF, colour_factor) << shift;
    }
    blended += blend_channel(colour & 0xFF, fog & 0xFF, alpha_factor);
    set_result(ctx, blended);
}

// Draw colours: a0 colour entry (low 16 bits), a1 distance from the viewer (float bits). Each of
// the four team colour tables' entry, blended by the fog factors of the distance, goes to its
// draw colour word.
extern "C" void func_8005A6E8(uint8_t* rdram, recomp_context* ctx) {
    auto [entry_word, distance] = read_arguments<uint32_t, float>(rdram, ctx);
    uint32_t entry = entry_word & 0xFFFF;
    StackFrame frame(rdram, ctx, colours_frame::size);
    uint32_t colour_factor = frame.address(colours_frame::colour_factor);
    uint32_t alpha_factor = frame.address(colours_frame::alpha_factor);
    call_routine(rdram, ctx, func_8005419C, distance, colour_factor, alpha_factor);
    for (uint32_t table = 0; table < team_colour_table_count; ++table) {
        uint32_t colour = load_u32(rdram, team_colour_tables + team_colour_table_size * table + 4 * entry);
        uint32_t blended = call_routine(rdram, ctx, func_8005429C, colour, load_f32(rdram, colour_factor),
                                        load_f32(rdram, alpha_factor));
        store_u32(rdram, colour_words[table], blended);
    }
}
