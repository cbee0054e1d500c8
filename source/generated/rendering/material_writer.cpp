// The material writer: before a part's own display list, the commands that give the signal
// and display processors the state of the part's material (geometry mode, dither, cycle type,
// texture with its tiles and palette, colours, combiner, lights, look-at and render mode), each
// cached value written only when the current list's shadow differs.
#include <algorithm>
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/material_commands.h"
#include "system/video_layout.h"

using namespace recomp;
using namespace generated::rendering;
using namespace generated::rendering::material;
using generated::system::screen_width;

namespace {

// MaterialRecord fields.
namespace record {
// The low half of the record's first big-endian word, which is why the per-view update can load
// that word and mask it with 0xFFFF.
constexpr uint32_t flags = 0x02;
constexpr uint32_t texture = 0x04;
constexpr uint32_t s_mode = 0x08;
constexpr uint32_t t_mode = 0x0A;
constexpr uint32_t s_mask = 0x0C;
constexpr uint32_t t_mask = 0x0E;
constexpr uint32_t light_factor = 0x10;
constexpr uint32_t colour = 0x14;  // R, G, B, A; also the second light factor
// The lowest byte of the big-endian colour word at 0x14, so both offsets reach the same alpha.
constexpr uint32_t colour_alpha = 0x17;
}  // namespace record

namespace flag {
constexpr uint32_t textured = 0x0001;
constexpr uint32_t cut_out = 0x0008;
constexpr uint32_t reflection = 0x0010;
constexpr uint32_t highlight = 0x0020;
constexpr uint32_t full_antialias = 0x0040;
constexpr uint32_t reduced_antialias = 0x0080;
constexpr uint32_t no_culling = 0x0100;
constexpr uint32_t unlit = 0x0200;
constexpr uint32_t smooth = 0x0400;
// Takes colours from the model-draw words in place of the record's own.
constexpr uint32_t draw_colours = 0x0800;
constexpr uint32_t decal = 0x1000;
// Three bits holding one class value. A class has to be tested by equality under this mask, since
// another class may share the 0x2000 bit.
constexpr uint32_t class_mask = 0xE000;
constexpr uint32_t noise_class = 0x2000;
}  // namespace flag

// TextureRecord fields.
namespace texture_record {
// Bits 0-1 hold the texel size, bits 2-4 the image format and bit 5 the mip-mapped mark.
constexpr uint32_t format = 0x00;
constexpr uint32_t height = 0x04;
constexpr uint32_t width = 0x06;
// Counted from the first texel, not from the start of the record.
constexpr uint32_t palette_offset = 0x08;
constexpr uint32_t texels = 0x10;
constexpr uint32_t mip_mapped = 0x20;  // format bit: 32 × 32 RGBA16 with five smaller levels
}  // namespace texture_record

enum TexelSize : uint32_t {
    bits_4 = 0,
    bits_8 = 1,
    bits_16 = 2,
    bits_32 = 3
};
enum ImageFormat : uint32_t {
    rgba = 0,
    colour_indexed = 2,
    intensity_alpha = 3,
    intensity = 4
};

// Stand in for the record's two light factors on plain textured materials, unless draw_colours
// selects the model-draw words.
constexpr uint32_t textured_light_factors[2] = {0x888888FF, 0xFFFFFFFF};

constexpr uint32_t opaque = 255;
// A width of 500 still keeps the anti-aliasing flags; 501 drops them.
constexpr uint32_t widest_antialiased_screen = 500;
constexpr uint32_t colour_dither_command = 0xE3001801;
constexpr uint32_t noise_dither = 0x80;
constexpr uint32_t bayer_dither = 0x40;
// Has to cover each bit that geometry_bits can return, or a bit of the previous material would
// survive the clear.
constexpr uint32_t every_geometry_bit = 0x00BF0605;
constexpr uint32_t set_texture = 0xD7000002;  // G_TEXTURE: tile 0, on
// set_texture with 5 in the level field (5 << 11 = 0x2800), the number of smaller levels below the
// first.
constexpr uint32_t mip_mapped_texture = 0xD7002802;
constexpr uint32_t environment_colour_command = 0xFB000000;
constexpr uint32_t max_block_load_units = 2047;

// Geometry-mode bits.
constexpr uint32_t depth_buffering = 0x00000001;
constexpr uint32_t back_face_culling = 0x00000400;
constexpr uint32_t lit_smooth_shading = 0x00220004;
constexpr uint32_t texture_generation = 0x00040000;
// texture_generation plus the lighting bit 0x00020000, so a reflection turns lighting on even for
// an unlit material.
constexpr uint32_t reflection_generation = 0x00060000;
constexpr uint32_t smooth_shading = 0x00200004;
constexpr uint32_t smooth_shading_only = 0x00200000;

// Pairs the record's address with its effective flags. Code has to test these flags rather than
// read the record again, which would bring back a highlight or anti-aliasing that effective_flags
// removed.
struct Material {
    uint32_t address;
    uint32_t flags;

    // True when at least one of the bits is set. Tests for an exact combination mask m.flags and
    // compare instead.
    bool has(uint32_t bits) const {
        return (flags & bits) != 0;
    }
    bool noise_class() const {
        return (flags & flag::class_mask) == flag::noise_class;
    }
};

// The flags as this frame draws them: no highlight without the overlay pass, no anti-aliasing
// on a wide screen.
uint32_t effective_flags(const uint8_t* rdram, uint32_t flags) {
    // An untextured highlight material then takes one of the ordinary branches of
    // write_untextured.
    if (load_u16(rdram, overlay_pass_enable) == 0) {
        flags &= ~flag::highlight;
    }
    if (load_u32(rdram, screen_width) > widest_antialiased_screen) {
        flags &= ~(flag::full_antialias | flag::reduced_antialias);
    }
    return flags;
}

// Collects bits by or-ing, so flags that ask for the same bit don't conflict. A record with just
// the textured flag, drawn with a depth buffer, gives 0x00000001 | 0x00220004 | 0x00000400 =
// 0x00220405.
uint32_t geometry_bits(const uint8_t* rdram, const Material& m) {
    uint32_t bits = 0;
    if (m.has(flag::highlight)) {
        bits |= lit_smooth_shading;
        // A textured part keeps its own coordinates here; its highlight comes from the overlay
        // pass, which turns texture generation on itself.
        if (!m.has(flag::textured)) {
            bits |= texture_generation;
        }
    }
    if (load_u16(rdram, depth_buffer_present) != 0) {
        bits |= depth_buffering;
    }
    if (m.has(flag::reflection)) {
        bits |= reflection_generation;
    }
    if (!m.has(flag::unlit)) {
        bits |= lit_smooth_shading;
    }
    if (!m.has(flag::no_culling)) {
        bits |= back_face_culling;
    }
    if (m.has(flag::smooth)) {
        bits |= smooth_shading;
    }
    if (m.noise_class()) {
        bits |= smooth_shading_only;
    }
    return bits;
}

void write_geometry_mode(uint8_t* rdram, const Material& m) {
    append_command(rdram, gbi::pipe_sync, 0);
    // Setting can only add bits, so the full clear has to come first.
    clear_geometry_bits(rdram, every_geometry_bit);
    set_geometry_bits(rdram, geometry_bits(rdram, m));
}

// The light colours from two factor words: the material's own, or the model-draw words.
void set_light_colours(uint8_t* rdram, recomp_context* ctx, const Material& m, uint32_t first, uint32_t second,
                       const uint32_t (&draw_words)[2]) {
    // Replaces both factors together; a material never mixes one of its own with a model-draw
    // word.
    if (m.has(flag::draw_colours)) {
        first = load_u32(rdram, draw_words[0]);
        second = load_u32(rdram, draw_words[1]);
    }
    call_routine(rdram, ctx, func_8003F824, first, second);
}

// The caller names the model-draw pair because it differs: highlights use the environment and draw
// colours, other materials draw_light_factors.
void set_material_light_colours(uint8_t* rdram, recomp_context* ctx, const Material& m,
                                const uint32_t (&draw_words)[2]) {
    set_light_colours(rdram, ctx, m, load_u32(rdram, m.address + record::light_factor),
                      load_u32(rdram, m.address + record::colour), draw_words);
}

// An RGB colour word with its alpha scaled by `alpha` (0..255).
uint32_t with_scaled_alpha(const uint8_t* rdram, uint32_t rgb_word, uint32_t alpha_byte, uint32_t alpha) {
    // The shift divides by 256, so two full alphas give 255 * 255 >> 8 = 254. With both inputs at
    // most 255 the result stays inside the low byte and can't reach the colour.
    return (load_u32(rdram, rgb_word) & 0xFFFFFF00) | ((load_u8(rdram, alpha_byte) * alpha) >> 8);
}

// --- untextured materials -------------------------------------------------------------------------

void write_highlight_material(uint8_t* rdram, recomp_context* ctx, uint32_t view, const Material& m, uint32_t alpha) {
    // Loading comes before the tile commands because a load sets tile 7's size to the whole image,
    // which write_highlight_tile then moves to the view's position.
    load_highlight_texture(rdram);
    write_highlight_tile(rdram, view);
    set_combiner(rdram, combiner::highlight);
    set_primitive_colour(rdram, 0xFFFFFF00 | alpha);
    load_look_at(rdram, highlight_look_at(rdram, view));
    if (!m.has(flag::unlit)) {
        const uint32_t draw_words[2] = {draw_environment_colour, draw_colour};
        set_material_light_colours(rdram, ctx, m, draw_words);
    }
}

void write_untextured(uint8_t* rdram, recomp_context* ctx, uint32_t view, const Material& m, uint32_t alpha) {
    // Sets one cycle even for a single flat colour, since write_render_mode later picks its table
    // by the cycle type in the shadow.
    set_cycle_type(rdram, gbi::one_cycle);
    if (m.has(flag::highlight)) {
        write_highlight_material(rdram, ctx, view, m, alpha);
    } else if ((m.flags & (flag::unlit | flag::smooth)) == flag::unlit) {
        // Unlit and not smooth leaves one flat colour, so the primitive colour carries everything,
        // its alpha scaled by the draw alpha.
        uint32_t colour = m.has(flag::draw_colours) ? with_scaled_alpha(rdram, draw_colour, draw_colour_alpha, alpha)
                                                    : with_scaled_alpha(rdram, m.address + record::colour,
                                                                        m.address + record::colour_alpha, alpha);
        set_primitive_colour(rdram, colour);
        set_combiner(rdram, combiner::primitive);
    } else if (alpha < opaque) {
        // Fills just the alpha byte and leaves red, green and blue zero; the combiner chosen next
        // pairs this alpha with the shade colour.
        set_primitive_colour(rdram, alpha);
        set_combiner(rdram, combiner::shade_primitive_alpha);
    } else {
        set_material_light_colours(rdram, ctx, m, draw_light_factors);
        set_combiner(rdram, combiner::shade);
    }
}

// --- texture loads --------------------------------------------------------------------------------

struct Texture {
    // Address of the record, not of the texels; this is also the value kept in the loaded_texture
    // shadow.
    uint32_t address;
    uint32_t format;
    uint32_t width;
    uint32_t height;

    uint32_t texel_size() const {
        // Format 0x09, for example, splits into size 1 (8 bits) and image format 2 (colour
        // indexed), whose format_bits are 0x00400000.
        return format & 3;
    }
    uint32_t image_format() const {
        return (format >> 2) & 7;
    }
    uint32_t format_bits() const {
        return image_format() << 21;
    }
    uint32_t texels() const {
        return address + texture_record::texels;
    }
    bool mip_mapped() const {
        return (format & texture_record::mip_mapped) != 0;
    }
};

Texture texture_of(const uint8_t* rdram, uint32_t address) {
    return {address, load_u16(rdram, address + texture_record::format),
            load_u16(rdram, address + texture_record::width), load_u16(rdram, address + texture_record::height)};
}

// The tile argument of the load tile: tile 7 with the material's clamp modes and masks.
uint32_t load_tile_argument(const uint8_t* rdram, const Material& m) {
    // Masks each value to its field's width so that a larger number in the record can't spill into
    // the neighbouring field.
    auto field = [&](uint32_t offset, uint32_t mask) {
        return load_u16(rdram, m.address + offset) & mask;
    };
    // Modes of 2 and masks of 5 on both axes give 0x07094250.
    return 0x07000000 | field(record::t_mode, 3) << 18 | field(record::t_mask, 0xF) << 14 |
           field(record::s_mode, 3) << 8 | field(record::s_mask, 0xF) << 4;
}

// The load block's argument: the texel count in 64-bit units less one, clamped to the 12-bit
// field, and the line step d.
uint32_t load_block_argument(const Texture& t) {
    // Units are 16 bits wide whatever the texel size, matching the 16-bit load format load_texture
    // uses for smaller texels. A 32 × 32 16-bit image has 1024 units and 8 words per line, so n =
    // 1023, d = 256 and the argument is 0x073FF100.
    uint32_t texels = t.width * t.height;
    uint32_t units = 0;
    uint32_t words_per_line = 0;
    switch (t.texel_size()) {
        case bits_4:
            units = (texels + 3) / 4;
            words_per_line = t.width / 16;
            break;
        case bits_8:
            units = (texels + 1) / 2;
            words_per_line = t.width / 8;
            break;
        case bits_16:
            units = texels;
            words_per_line = t.width / 4;
            break;
        default:
            units = texels;
            words_per_line = t.width / 2;
            break;
    }
    // The subtraction is unsigned: for an empty texture 0 - 1 wraps to the largest value and the
    // clamp brings it down to 2047.
    uint32_t n = std::min(units - 1, max_block_load_units);
    // Lines shorter than one 64-bit word count as zero words, such as 8 texels of 4 bits; they
    // take 2048, which also avoids dividing by zero. Otherwise 2048 / words is rounded up, 3 words
    // giving 683.
    uint32_t d = words_per_line == 0 ? 2048 : (2048 + words_per_line - 1) / words_per_line;
    return 0x07000000 | n << 12 | d;
}

uint32_t render_tile_command(const Texture& t) {
    // Line length in 64-bit words, rounded up: 32 texels of 16 bits are 64 bytes, so 8 words.
    uint32_t line = 0;
    switch (t.texel_size()) {
        case bits_4:
            line = (t.width / 2 + 7) / 8;
            break;
        case bits_8:
            line = (t.width + 7) / 8;
            break;
        default:
            // 32-bit texels also count two bytes, because texture memory splits them over its two
            // halves, 16 bits in each.
            line = (2 * t.width + 7) / 8;
            break;
    }
    return set_tile | t.texel_size() << 19 | t.format_bits() | line << 9;
}

void load_palette_of(uint8_t* rdram, const Texture& t) {
    uint32_t palette = t.texels() + load_u16(rdram, t.address + texture_record::palette_offset);
    append_command(rdram, 0xFD100000, palette);
    append_command(rdram, tile_sync, 0);
    // Places the palette at word 0x100, the upper half of texture memory, so the indexed texels
    // have to fit in the lower half.
    append_command(rdram, 0xF5000100, 0x07000000);
    append_command(rdram, load_sync, 0);
    // The count field holds entries less one: 255 for 8-bit texels, 15 for 4-bit ones.
    append_command(rdram, load_palette, t.texel_size() == bits_8 ? 0x073FC000 : 0x0703C000);
    append_command(rdram, gbi::pipe_sync, 0);
    set_palette_mode(rdram, rgba16_palette);
}

void load_texture(uint8_t* rdram, const Material& m, const Texture& t) {
    // 4- and 8-bit texels are loaded as if they were 16-bit; the render tile written after the
    // load gives their real size.
    uint32_t size_bits = t.texel_size() == bits_32 ? 0x00180000 : 0x00100000;
    uint32_t tile = load_tile_argument(rdram, m);
    append_command(rdram, set_texture_image | size_bits | t.format_bits(), t.texels());
    append_command(rdram, set_tile | size_bits | t.format_bits(), tile);
    append_command(rdram, load_sync, 0);
    append_command(rdram, load_block, load_block_argument(t));
    append_command(rdram, gbi::pipe_sync, 0);
    // Dropping the top byte turns the load tile's argument into tile 0's, with the same clamp
    // modes and masks.
    append_command(rdram, render_tile_command(t), tile & 0x00FFFFFF);
    // The last texel's position in 10.2 fixed point: a side of 32 gives 4 * 32 - 4 = 124, or 0x7C.
    append_command(rdram, set_tile_size, ((4 * t.width - 4) & 0xFFF) << 12 | ((4 * t.height - 4) & 0xFFF));
    if (t.image_format() == colour_indexed) {
        load_palette_of(rdram, t);
    } else {
        // Without this a palette mode left by an earlier indexed texture would stay on and these
        // texels would be looked up as indices.
        set_palette_mode(rdram, no_palette);
    }
}

// One level's tile: command and argument describe it, with the tile number in the argument's top
// byte, and size is the argument of its set_tile_size. The low bits of command are the level's
// start in 64-bit words: level 0 takes 32 * 32 * 2 = 2048 bytes, or 0x100 words, so level 1 starts
// at 0x100 and level 2 at 0x140.
struct MipTile {
    uint32_t command;
    uint32_t argument;
    uint32_t size;
};

// The six levels of a 32 × 32 RGBA16 texture, from 32 × 32 down to 1 × 1.
constexpr MipTile mip_tiles[] = {
    {0xF5101000, 0x00014050, 0x0007C07C}, {0xF5100900, 0x01010441, 0x0103C03C}, {0xF5100540, 0x0200C832, 0x0201C01C},
    {0xF5100350, 0x03008C23, 0x0300C00C}, {0xF5100354, 0x04005014, 0x04004004}, {0xF5100356, 0x05001405, 0x05000000},
};

// Works from fixed words and never looks at the texture's width, height or texel size, so the
// mip-mapped mark may be set only on images of the size and format that mip_tiles describes.
void load_mip_mapped_texture(uint8_t* rdram, const Material& m, const Texture& t) {
    // The clamp modes go in crosswise: the s mode at the t field and the t mode at the s field.
    uint32_t modes = (load_u16(rdram, m.address + record::s_mode) & 3) << 18 |
                     (load_u16(rdram, m.address + record::t_mode) & 3) << 8;
    append_command(rdram, 0xFD100000, t.texels());
    append_command(rdram, 0xF5100000, 0x07000000);
    append_command(rdram, load_block, 0x0755C000);
    for (const MipTile& level : mip_tiles) {
        // The mode bits are zero in all six table arguments, so or-ing is enough to fill them in.
        append_command(rdram, level.command, level.argument | modes);
        append_command(rdram, set_tile_size, level.size);
    }
    set_palette_mode(rdram, no_palette);
}

// --- textured materials ---------------------------------------------------------------------------

void write_reflection(uint8_t* rdram, uint32_t view, const Texture& t, uint32_t alpha) {
    // Scales the generated coordinates to the image size: 32 × 32 gives 31 << 6 = 0x7C0 in each
    // half, so 0x07C007C0.
    append_command(rdram, set_texture, (t.width - 1) << 22 | (t.height - 1) << 6);
    set_cycle_type(rdram, gbi::one_cycle);
    if (alpha < opaque) {
        set_primitive_colour(rdram, alpha);
        set_combiner(rdram, combiner::texel_primitive_alpha);
    } else {
        set_combiner(rdram, combiner::texel_shade_alpha);
    }
    load_look_at(rdram, reflection_look_at(rdram, view));
}

void write_mip_mapped(uint8_t* rdram) {
    // This value in the shadow is what later sends write_render_mode to two_cycle_mode. Neither
    // step looks at the draw alpha.
    set_cycle_type(rdram, two_cycle);
    append_command(rdram, mip_mapped_texture, gbi::texture_scales);
    set_texture_lod(rdram, lod_on);
    set_combiner(rdram, combiner::lod_blend_first, combiner::lod_blend_second);
}

// An intensity image's colours: the material alpha scales the draw alpha. Returns the
// effective alpha.
uint32_t write_intensity_colours(uint8_t* rdram, const Material& m, uint32_t alpha) {
    // Dividing by 255 keeps two full alphas at 255, which the opaque tests below rely on; the
    // shift in with_scaled_alpha would give 254. Two alphas of 128 give 64.
    uint32_t effective = load_u8(rdram, m.address + record::colour_alpha) * alpha / 255;
    if (m.has(flag::draw_colours)) {
        // The draw word's own alpha lowers the primitive alpha further but isn't part of the
        // returned value, so it doesn't affect the choice of combiner or render mode.
        set_primitive_colour(rdram, with_scaled_alpha(rdram, draw_colour, draw_colour_alpha, effective));
    } else if (!m.has(flag::smooth)) {
        set_primitive_colour(rdram, (load_u32(rdram, m.address + record::colour) & 0xFFFFFF00) | effective);
    }
    if (effective < opaque) {
        if (m.noise_class()) {
            write_if_changed(rdram, render_shadow::environment_colour, environment_colour_command,
                             with_scaled_alpha(rdram, draw_environment_colour, draw_environment_alpha, effective));
            set_combiner(rdram, combiner::environment_blend);
        } else {
            set_combiner(rdram, m.has(flag::unlit) ? combiner::texel_primitive : combiner::texel_shade_primitive_alpha);
        }
    } else if ((m.flags & (flag::unlit | flag::highlight)) == flag::unlit) {
        set_combiner(rdram, m.has(flag::smooth) ? combiner::texel_shade_shade_alpha : combiner::texel_primitive);
    } else {
        // Reached by opaque materials that are lit, and by unlit ones that still carry the
        // highlight flag.
        set_combiner(rdram, combiner::texel_shade);
    }
    return effective;
}

void write_other_image_colours(uint8_t* rdram, const Material& m, uint32_t alpha) {
    // The record's alpha isn't read for these formats; the draw alpha alone decides between the
    // translucent and opaque combiners.
    bool lit = !m.has(flag::unlit);
    if (alpha < opaque) {
        set_primitive_colour(rdram, 0xFFFFFF00 | alpha);
        if (lit) {
            set_combiner(rdram, combiner::texel_primitive_first, combiner::texel_primitive_second);
        } else {
            set_combiner(rdram, combiner::texel_primitive_alpha);
        }
    } else {
        set_combiner(rdram, lit ? combiner::texel_shade_texel_alpha : combiner::texel);
    }
}

// A plain textured material; returns the alpha the render mode is chosen by.
uint32_t write_plain_textured(uint8_t* rdram, recomp_context* ctx, const Material& m, const Texture& t,
                              uint32_t alpha) {
    set_cycle_type(rdram, gbi::one_cycle);
    // Appended for each material because the scales and level written for a reflection or a
    // mip-mapped texture are not in the shadow.
    append_command(rdram, set_texture, gbi::texture_scales);
    set_texture_lod(rdram, lod_tile);
    uint32_t format = t.image_format();
    if (format == intensity || format == intensity_alpha) {
        // Passes on the alpha already multiplied by the material's, so an opaque draw of a record
        // with alpha 128 gets a translucent render mode.
        alpha = write_intensity_colours(rdram, m, alpha);
    } else {
        write_other_image_colours(rdram, m, alpha);
    }
    if (!m.has(flag::unlit)) {
        set_light_colours(rdram, ctx, m, textured_light_factors[0], textured_light_factors[1], draw_light_factors);
    }
    return alpha;
}

uint32_t write_textured(uint8_t* rdram, recomp_context* ctx, uint32_t view, const Material& m, uint32_t alpha) {
    Texture t = texture_of(rdram, load_u32(rdram, m.address + record::texture));
    // Compares the record address alone. Clamp modes and masks are written during a load, so
    // materials that follow one another with the same texture draw with those of the first.
    if (shadow_value(rdram, render_shadow::loaded_texture) != t.address) {
        set_shadow_value(rdram, render_shadow::loaded_texture, t.address);
        if (t.mip_mapped()) {
            load_mip_mapped_texture(rdram, m, t);
        } else {
            load_texture(rdram, m, t);
        }
    }
    // Reflection is tested first: a mip-mapped texture with this flag loads its levels but is
    // drawn in one cycle.
    if (m.has(flag::reflection)) {
        write_reflection(rdram, view, t, alpha);
    } else if (t.mip_mapped()) {
        write_mip_mapped(rdram);
    } else {
        alpha = write_plain_textured(rdram, ctx, m, t, alpha);
    }
    return alpha;
}

// --- render mode ----------------------------------------------------------------------------------

enum class Edge {
    // The order is fixed: the render-mode tables use these values as row numbers.
    antialiased,
    reduced,
    plain
};

struct RenderMode {
    uint32_t cycle_1;
    uint32_t cycle_2;
};

Edge edge_of(const uint8_t* rdram, const Material& m) {
    // The global switch overrides the material's flags; after it, full anti-aliasing wins when
    // both flags are set.
    if (load_u16(rdram, antialias_enable) == 0) {
        return Edge::plain;
    }
    if (m.has(flag::full_antialias)) {
        return Edge::antialiased;
    }
    return m.has(flag::reduced_antialias) ? Edge::reduced : Edge::plain;
}

// The first half is the same for all cases, and the second comes from the table: with depth and a
// reduced edge the result is 0x0C080000, 0x00112038.
RenderMode two_cycle_mode(bool depth, Edge edge) {
    constexpr uint32_t without_depth[] = {0x00112048, 0x00112008, 0x03024000};
    constexpr uint32_t with_depth[] = {0x00112078, 0x00112038, 0x00112230};
    return {0x0C080000, (depth ? with_depth : without_depth)[static_cast<int>(edge)]};
}

RenderMode cut_out_mode(bool depth, Edge edge, bool is_opaque) {
    // With a depth buffer the edge makes no difference to a cut-out. Without one, the antialiased
    // and reduced edges share the modes in the last return.
    if (depth) {
        return is_opaque ? RenderMode{0x00443078, 0x00113078} : RenderMode{0x004049D8, 0x001049D8};
    }
    if (edge == Edge::plain) {
        return is_opaque ? RenderMode{0x0C087008, 0x03027008} : RenderMode{0x00404240, 0x00104240};
    }
    return is_opaque ? RenderMode{0x00443048, 0x00113048} : RenderMode{0x004041C8, 0x001041C8};
}

RenderMode surface_mode(bool depth, Edge edge, bool is_opaque, bool decal) {
    // Rows: antialiased, reduced, plain; each opaque then translucent; with depth, the decal
    // form second.
    constexpr RenderMode without_depth[3][2] = {
        {{0x00442048, 0x00112048}, {0x004041C8, 0x001041C8}},
        {{0x00442008, 0x00112008}, {0x00404340, 0x00104340}},
        {{0x0C084000, 0x03024000}, {0x00404340, 0x00104340}},
    };
    // Indexed by edge, then translucency, then decal. A reduced edge, translucent and not a decal,
    // gives 0x00404B50, 0x00104B50.
    constexpr RenderMode with_depth[3][2][2] = {
        {{{0x00442078, 0x00112078}, {0x00442D58, 0x00112D58}}, {{0x004049D8, 0x001049D8}, {0x00404DD8, 0x00104DD8}}},
        {{{0x00442038, 0x00112038}, {0x00442D18, 0x00112D18}}, {{0x00404B50, 0x00104B50}, {0x00404E50, 0x00104E50}}},
        {{{0x00442230, 0x00112230}, {0x00442E10, 0x00112E10}}, {{0x00404B50, 0x00104B50}, {0x00404E50, 0x00104E50}}},
    };
    int row = static_cast<int>(edge);
    int translucent = is_opaque ? 0 : 1;
    // The decal flag has no effect without a depth buffer.
    return depth ? with_depth[row][translucent][decal ? 1 : 0] : without_depth[row][translucent];
}

void write_render_mode(uint8_t* rdram, const Material& m, uint32_t alpha) {
    bool depth = load_u16(rdram, depth_buffer_present) != 0;
    Edge edge = edge_of(rdram, m);
    bool is_opaque = alpha == opaque;
    RenderMode mode{};
    // Reads the cycle type back from the shadow, so this has to run after the textured or
    // untextured writer has set it. Two cycles take precedence over the cut-out and decal flags.
    if (shadow_value(rdram, render_shadow::cycle_type) == two_cycle) {
        mode = two_cycle_mode(depth, edge);
    } else if (m.has(flag::cut_out)) {
        mode = cut_out_mode(depth, edge, is_opaque);
    } else {
        mode = surface_mode(depth, edge, is_opaque, m.has(flag::decal));
    }
    set_render_mode(rdram, mode.cycle_1, mode.cycle_2);
}

}  // namespace

// Material writer: a0 view record, a1 MaterialRecord, a2 draw alpha (0..255, 255 opaque).
extern "C" void func_8002982C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t address = argument(rdram, ctx, 1);
    uint32_t alpha = argument(rdram, ctx, 2);
    // Flags are reduced once here, so the geometry, colour and render-mode steps agree on which
    // features are on.
    Material m{address, effective_flags(rdram, load_u16(rdram, address + record::flags))};
    write_if_changed(rdram, render_shadow::colour_dither, colour_dither_command,
                     m.noise_class() ? noise_dither : bayer_dither);
    write_geometry_mode(rdram, m);
    if (m.has(flag::textured)) {
        // The returned alpha replaces the argument because an intensity image may lower it, and
        // the render mode has to follow the lowered value.
        alpha = write_textured(rdram, ctx, view, m, alpha);
    } else {
        write_untextured(rdram, ctx, view, m, alpha);
    }
    write_render_mode(rdram, m, alpha);
}
