/*
 * Appends the display-list commands that put the display processor into a material's state,
 * skipping those that the current list's shadow shows to be in force already. A cached setter
 * compares its value with a shadow slot, appends the command on a difference and then stores the
 * new value, so list and shadow have to change together. The tile writers bypass the shadow and
 * append on every call. A highlight needs both kinds: its texture is loaded once, then its tile is
 * placed and its look-at pair chosen from the view record by the current framebuffer.
 */
#include "rendering/material_commands.h"

#include <cstdio>
#include <cstdlib>

#include "world/player_view_layout.h"

namespace generated::rendering::material {

namespace {

namespace player_view = generated::world::player_view;

// Keyed by the codes of both cycles; command and argument are the two words appended for a
// matching pair.
struct CombinerEntry {
    uint32_t first_code;
    uint32_t second_code;
    uint32_t command;
    uint32_t argument;
};

// The G_SETCOMBINE words of each code pair the game writes.
constexpr CombinerEntry combiner_commands[] = {
    {combiner::primitive, combiner::primitive, 0xFCFFFFFF, 0xFFFDF6FB},
    {combiner::shade, combiner::shade, 0xFCFFFFFF, 0xFFFE793C},
    {combiner::shade_primitive_alpha, combiner::shade_primitive_alpha, 0xFCFFC7FF, 0xFF8E7F3F},
    {combiner::highlight, combiner::highlight, 0xFC30FE61, 0x44FE773B},
    {combiner::lod_blend_first, combiner::lod_blend_second, 0xFC26A1FF, 0x1FFC923C},
    {combiner::texel_primitive_first, combiner::texel_primitive_second, 0xFC11FE23, 0xFF2FF7FF},
    {combiner::texel_primitive_alpha, combiner::texel_primitive_alpha, 0xFCFFFFFF, 0xFFFCF67B},
    {combiner::texel_shade_texel_alpha, combiner::texel_shade_texel_alpha, 0xFC127E24, 0xFFFFF3F9},
    {combiner::texel, combiner::texel, 0xFCFFFFFF, 0xFFFCF279},
    {combiner::texel_shade_alpha, combiner::texel_shade_alpha, 0xFCFFFFFF, 0xFFFCF87C},
    {combiner::environment_blend, combiner::environment_blend, 0xFC5096A1, 0x332DFEFF},
    {combiner::texel_shade_primitive_alpha, combiner::texel_shade_primitive_alpha, 0xFC127E24, 0xFFFFF7FB},
    {combiner::texel_primitive, combiner::texel_primitive, 0xFC119623, 0xFF2FFFFF},
    {combiner::texel_shade_shade_alpha, combiner::texel_shade_shade_alpha, 0xFC127E24, 0xFFFFF9FC},
    {combiner::texel_shade, combiner::texel_shade, 0xFC121824, 0xFF33FFFF},
    {combiner::highlight_translucent, combiner::highlight_translucent, 0xFC309661, 0x442E7F3F},
    {combiner::highlight_opaque, combiner::highlight_opaque, 0xFC30FE61, 0x44FE7339},
};

// Both codes have to match one row, so lod_blend_first paired with itself finds nothing and ends
// the program. The returned reference points into the constant table and stays valid.
const CombinerEntry& combiner_entry(uint32_t first_code, uint32_t second_code) {
    for (const CombinerEntry& entry : combiner_commands) {
        if (entry.first_code == first_code && entry.second_code == second_code) {
            return entry;
        }
    }
    // Only the writers of this folder choose codes, all from the table.
    std::fprintf(stderr, "[graphics] no combiner for codes %X, %X\n", first_code, second_code);
    std::abort();
}

constexpr uint32_t render_mode_command = 0xE200001C;
constexpr uint32_t texture_tile_7 = 0xD7000702;  // G_TEXTURE: tile 7, on
// 15 << 6 in both halves: the (size - 1) << 6 scale that write_reflection computes, here for a
// side of 16 texels.
constexpr uint32_t highlight_texture_scales = 0x03C003C0;
constexpr uint32_t highlight_render_tile = 0x07010040;
constexpr uint32_t highlight_tile_span = 0x3C;  // 15 texels in 10.2 fixed point
constexpr uint32_t look_at_x = 0xDC08000A;      // G_MOVEMEM of the x look-at record
constexpr uint32_t look_at_y = 0xDC08030A;
constexpr uint32_t look_at_y_offset = 0x10;

}  // namespace

void set_combiner(uint8_t* rdram, uint32_t first_code, uint32_t second_code) {
    if (shadow_value(rdram, render_shadow::combiner_first_half) == first_code &&
        shadow_value(rdram, render_shadow::combiner_second_half) == second_code) {
        return;
    }
    // An unlisted pair aborts here, before anything is appended or the shadow changes.
    const CombinerEntry& entry = combiner_entry(first_code, second_code);
    append_command(rdram, entry.command, entry.argument);
    set_shadow_value(rdram, render_shadow::combiner_first_half, first_code);
    set_shadow_value(rdram, render_shadow::combiner_second_half, second_code);
}

void set_render_mode(uint8_t* rdram, uint32_t cycle_1, uint32_t cycle_2) {
    if (shadow_value(rdram, render_shadow::render_mode_cycle_1) == cycle_1 &&
        shadow_value(rdram, render_shadow::render_mode_cycle_2) == cycle_2) {
        return;
    }
    // The halves are or-ed into one word, 0x00404B50 and 0x00104B50 giving 0x00504B50. The shadow
    // stores them apart because the combined word can't be split again.
    append_command(rdram, render_mode_command, cycle_1 | cycle_2);
    set_shadow_value(rdram, render_shadow::render_mode_cycle_1, cycle_1);
    set_shadow_value(rdram, render_shadow::render_mode_cycle_2, cycle_2);
}

// The loaded_texture slot is shared with the material writer's textures, so loading one kind makes
// the other reload at its next use. A hit skips the palette mode as well.
void load_highlight_texture(uint8_t* rdram) {
    if (shadow_value(rdram, render_shadow::loaded_texture) == highlight_texture) {
        return;
    }
    append_command(rdram, 0xFD900000, highlight_texture);
    append_command(rdram, 0xF59001F0, highlight_render_tile);
    append_command(rdram, load_sync, 0);
    // 256 texels of 4 bits fill 64 units of 16 bits: 0x3F is that count less one, and 0x800 is the
    // line step for lines of one 64-bit word.
    append_command(rdram, load_block, 0x0703F800);
    append_command(rdram, gbi::pipe_sync, 0);
    append_command(rdram, 0xF58003F0, highlight_render_tile);
    append_command(rdram, set_tile_size, 0x0703C03C);
    set_palette_mode(rdram, no_palette);
    set_shadow_value(rdram, render_shadow::loaded_texture, highlight_texture);
}

uint32_t highlight_look_at(const uint8_t* rdram, uint32_t view) {
    return view + player_view::lookat_hilite + player_view::look_at_pair_size * framebuffer(rdram);
}

uint32_t reflection_look_at(const uint8_t* rdram, uint32_t view) {
    return view + player_view::lookat_reflect + player_view::look_at_pair_size * framebuffer(rdram);
}

// The shadow holds the pair's address, not its contents. Highlight and reflection pairs share the
// slot, so switching between them loads both records again.
void load_look_at(uint8_t* rdram, uint32_t pair) {
    if (shadow_value(rdram, render_shadow::look_at) == pair) {
        return;
    }
    append_command(rdram, look_at_x, pair);
    append_command(rdram, look_at_y, pair + look_at_y_offset);
    set_shadow_value(rdram, render_shadow::look_at, pair);
}

void write_highlight_tile_position(uint8_t* rdram, uint32_t view) {
    uint32_t position = view + player_view::hilite + player_view::hilite_size * framebuffer(rdram);
    uint32_t x1 = recomp::load_u32(rdram, position);
    uint32_t y1 = recomp::load_u32(rdram, position + 4);
    // The far corner is computed before masking, so each corner wraps at 12 bits by itself. With
    // x1 = 8 and y1 = 4 the far corner is 68, 64 and the words are 0xF2008004 and 0x07044040.
    uint32_t x2 = x1 + highlight_tile_span;
    uint32_t y2 = y1 + highlight_tile_span;
    append_command(rdram, set_tile_size | (x1 & 0xFFF) << 12 | (y1 & 0xFFF),
                   0x07000000 | (x2 & 0xFFF) << 12 | (y2 & 0xFFF));
}

// The highlight texture's tile 7 turned on, at the view's highlight position.
void write_highlight_tile(uint8_t* rdram, uint32_t view) {
    // Written without a shadow check, because other materials append their own texture commands
    // and the shadow keeps no record of those.
    append_command(rdram, 0xF58003F0, highlight_render_tile);
    append_command(rdram, texture_tile_7, highlight_texture_scales);
    write_highlight_tile_position(rdram, view);
}

}  // namespace generated::rendering::material
