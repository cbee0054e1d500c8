#pragma once
// The commands a part's material is made of, shared by the material writer and the highlight
// overlay pass: the cached display-processor modes, the colour combiner by code, the render
// mode, the highlight texture and its tile position, and the look-at pairs of a view. Every
// cached value goes through the current list's render-state shadow.
#include <cstdint>

#include "rendering/render_shadow.h"

namespace generated::rendering::material {

// The 16 × 16 4-bit intensity texture of specular highlights (game data).
inline constexpr uint32_t highlight_texture = 0x800B2790;

inline constexpr uint32_t load_sync = 0xE6000000;
inline constexpr uint32_t tile_sync = 0xE8000000;
inline constexpr uint32_t set_texture_image = 0xFD000000;
inline constexpr uint32_t set_tile = 0xF5000000;
inline constexpr uint32_t load_block = 0xF3000000;
inline constexpr uint32_t load_palette = 0xF0000000;
inline constexpr uint32_t set_tile_size = 0xF2000000;

// Cycle types (besides gbi::one_cycle) and texture levels of detail, as the other-mode word holds
// them.
inline constexpr uint32_t two_cycle = 0x00100000;
inline constexpr uint32_t lod_tile = 0;
inline constexpr uint32_t lod_on = 0x00010000;
// Palette modes.
inline constexpr uint32_t no_palette = 0;
inline constexpr uint32_t rgba16_palette = 0x00008000;

// Colour-combiner codes; the shadow holds a code per cycle.
namespace combiner {
inline constexpr uint32_t primitive = 0;
inline constexpr uint32_t shade = 1;
inline constexpr uint32_t texel_shade_shade_alpha = 2;
inline constexpr uint32_t texel_shade_texel_alpha = 4;
inline constexpr uint32_t texel_shade = 6;
inline constexpr uint32_t texel_primitive_first = 8;
inline constexpr uint32_t texel_primitive = 9;
inline constexpr uint32_t texel_primitive_second = 0x0C;
inline constexpr uint32_t texel_shade_alpha = 0x0E;
inline constexpr uint32_t texel = 0x0F;
inline constexpr uint32_t highlight_opaque = 0x1B;
inline constexpr uint32_t lod_blend_first = 0x20;
inline constexpr uint32_t lod_blend_second = 0x2D;
inline constexpr uint32_t texel_shade_primitive_alpha = 0x35;
inline constexpr uint32_t texel_primitive_alpha = 0x36;
inline constexpr uint32_t highlight = 0x37;
inline constexpr uint32_t environment_blend = 0x3A;
inline constexpr uint32_t shade_primitive_alpha = 0x3B;
inline constexpr uint32_t highlight_translucent = 0x3C;
}  // namespace combiner

inline void set_cycle_type(uint8_t* rdram, uint32_t cycle_type) {
    write_if_changed(rdram, render_shadow::cycle_type, gbi::set_cycle_type, cycle_type);
}
inline void set_texture_lod(uint8_t* rdram, uint32_t lod) {
    write_if_changed(rdram, render_shadow::texture_lod, 0xE3000F00, lod);
}
inline void set_palette_mode(uint8_t* rdram, uint32_t mode) {
    write_if_changed(rdram, render_shadow::texture_lut, 0xE3001001, mode);
}
inline void set_primitive_colour(uint8_t* rdram, uint32_t colour) {
    write_if_changed(rdram, render_shadow::primitive_colour, gbi::set_primitive_colour, colour);
}

// The combiner of a code per cycle, written when either half differs from the shadow.
void set_combiner(uint8_t* rdram, uint32_t first_code, uint32_t second_code);
inline void set_combiner(uint8_t* rdram, uint32_t code) {
    set_combiner(rdram, code, code);
}

// The render mode's two cycle halves, written or-ed together when either differs.
void set_render_mode(uint8_t* rdram, uint32_t cycle_1, uint32_t cycle_2);

// Loads the highlight texture into tile 7 unless the list's texture shadow holds it already.
void load_highlight_texture(uint8_t* rdram);

// The view's highlight pair or reflection pair for this frame's framebuffer.
uint32_t highlight_look_at(const uint8_t* rdram, uint32_t view);
uint32_t reflection_look_at(const uint8_t* rdram, uint32_t view);

// Loads the look-at pair at `pair` unless the list's look-at shadow holds it.
void load_look_at(uint8_t* rdram, uint32_t pair);

// Tile 7's size at the view's highlight position on the highlight texture.
void write_highlight_tile_position(uint8_t* rdram, uint32_t view);

// Tile 7 set to the highlight texture and turned on, then its size at the view's highlight
// position.
void write_highlight_tile(uint8_t* rdram, uint32_t view);

// The model-draw colour words that the unit code and the shape draw set for the models they
// draw.
inline constexpr uint32_t draw_environment_colour = 0x80163D14;
inline constexpr uint32_t draw_environment_alpha = 0x80163D17;
inline constexpr uint32_t draw_colour = 0x80163D18;
inline constexpr uint32_t draw_colour_alpha = 0x80163D1B;
inline constexpr uint32_t draw_light_factors[2] = {0x80163CE0, 0x80163CE4};

}  // namespace generated::rendering::material
