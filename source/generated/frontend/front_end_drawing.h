#pragma once
// The display-list pieces the front end's drawers share: the 2D set-up block written before
// images, the palette load and tiled draw of a colour-indexed image of a bundle, and the tiled
// page background. Bundles are unpacked image files: a table of offsets from the bundle's start,
// entry n for image n; a colour-indexed image is a 512-byte palette followed by its 8-bit
// indices.
#include <cstdint>
#include <span>

#include "recomp/recomp.h"

namespace generated::frontend {

struct Command {
    uint32_t word;
    uint32_t argument;
};

// Commands that follow the 2D set-up block: the image combiner, the RGBA16 look-up table and
// the translucent render mode.
inline constexpr Command image_combine{0xFCFFFFFF, 0xFFFCF279};
inline constexpr Command rgba16_lookup{0xE3001001, 0x00008000};
inline constexpr Command translucent_render_mode{0xE200001C, 0x00504240};

// Appends the commands at `display_list_head`.
void write_commands(uint8_t* rdram, std::span<const Command> commands);
inline void write_command(uint8_t* rdram, const Command& command) {
    write_commands(rdram, {&command, 1});
}

// The 2D set-up every front-end drawer writes before its first image: one-cycle mode, the
// image combiner and opaque render mode, no perspective, clamped detail, point filter, texture
// conversion off and the RGBA16 look-up table.
void write_2d_setup(uint8_t* rdram);

// Colour-indexed image n of a bundle at (x, y), w × h texels one to one, at the scale of the
// float at `scale_address`: its palette, then its indices through the tiled image routine.
void draw_indexed_image(uint8_t* rdram, recomp_context* ctx, uint32_t bundle, uint32_t n, uint32_t x, uint32_t y,
                        uint32_t w, uint32_t h, uint32_t scale_address);

// The page background: image 11 of the front-end bundle, 4-bit intensity tinted green, in
// twelve 128 × 64 rectangles, four rows of three from the top left corner.
void write_page_background(uint8_t* rdram);

// Prints the string at `text` centred across the screen (between x 0 and 320) at the text
// position's y, through the write pointer held in the word `pointer_word`.
void print_centred(uint8_t* rdram, recomp_context* ctx, uint32_t pointer_word, uint32_t text);
// Sets the text position (x, y) and prints the string centred; the centring sets the text x
// anew.
void print_centred_line(uint8_t* rdram, recomp_context* ctx, uint32_t pointer_word, uint32_t x, uint32_t y,
                        uint32_t text);

}  // namespace generated::frontend
