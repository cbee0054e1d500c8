#pragma once
// The picture the test game draws every frame into its 320 x 240 16-bit framebuffer, in the
// order given: a background fill over the whole image, a smoothly shaded triangle, a textured
// rectangle and a line of white text. Every texel is drawn over 4 x 4 pixels, so that a window
// showing the picture enlarged and softened at the edges still shows each one's own colour in
// its middle. The test game builds its display list from this
// description, and the windowed test computes the picture it expects on screen from it.
#include <array>
#include <cstdint>
#include <string_view>

namespace test_support::test_scene {

inline constexpr uint32_t width = 320;
inline constexpr uint32_t height = 240;

// Colours as 5-bit channels, as the 16-bit framebuffer holds them.
struct Colour5 {
    uint8_t r = 0, g = 0, b = 0;
};

inline constexpr uint16_t rgba5551(Colour5 c, bool opaque = true) {
    return static_cast<uint16_t>(c.r << 11 | c.g << 6 | c.b << 1 | (opaque ? 1 : 0));
}

// The fill over the whole image: a dark blue.
inline constexpr Colour5 background{3, 5, 12};

// The triangle, in whole console pixels, with its vertices' colours (red, green, blue) blended
// across it.
struct ShadedVertex {
    int16_t x = 0, y = 0;
    Colour5 colour;
};
inline constexpr std::array<ShadedVertex, 3> triangle = {{
    {24, 196, {31, 0, 0}},
    {112, 24, {0, 31, 0}},
    {200, 196, {0, 0, 31}},
}};

// The textured rectangle: a 16 x 16 RGBA16 texture, point-sampled at a quarter of a texel a
// pixel, so that each texel covers 4 x 4 pixels of the 64 x 64 pixel rectangle at (left, top).
inline constexpr uint32_t texture_size = 16;
inline constexpr uint32_t texture_scale = 4;
inline constexpr uint32_t rectangle_left = 224;
inline constexpr uint32_t rectangle_top = 40;
// Texel (s, t): red grows with s, green with t, and blue makes a checkerboard of 4-texel squares.
inline constexpr Colour5 texel(uint32_t s, uint32_t t) {
    return {static_cast<uint8_t>(2 * s), static_cast<uint8_t>(2 * t),
            static_cast<uint8_t>(((s / 4 + t / 4) & 1) != 0 ? 28 : 6)};
}

// The line of text: white glyphs of 5 x 7 texels drawn at four times their size (20 x 28
// pixels), one every 24 pixels from (left, top), point-sampled from a font texture whose
// transparent texels leave what lies below.
inline constexpr std::string_view text = "KORVEL TEST";
inline constexpr uint32_t text_left = 24;
inline constexpr uint32_t text_top = 204;
inline constexpr uint32_t glyph_width = 5;
inline constexpr uint32_t glyph_height = 7;
inline constexpr uint32_t glyph_scale = 4;
inline constexpr uint32_t glyph_advance = 24;
inline constexpr Colour5 ink{31, 31, 31};

struct Glyph {
    char character;
    std::array<std::string_view, glyph_height> rows;  // '#' is ink
};
inline constexpr std::array<Glyph, 8> font = {{
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
}};

// The glyph of `character` (a space has none: nothing is drawn for it).
inline constexpr const Glyph* glyph_of(char character) {
    for (const Glyph& glyph : font) {
        if (glyph.character == character) {
            return &glyph;
        }
    }
    return nullptr;
}

// Whether texel (x, y) of the glyph is ink.
inline constexpr bool ink_at(const Glyph& glyph, uint32_t x, uint32_t y) {
    return glyph.rows[y][x] == '#';
}

}  // namespace test_support::test_scene
