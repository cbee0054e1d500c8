/*
 * Works out the scene's colour at a point from its description and checks a window's pixels
 * against it. For each pixel the comparison gathers the lowest and highest channel values found
 * around its centre, by mapping window points back to framebuffer points and looking up the
 * topmost shape there. That range is loosened, put through the gamma curve and loosened again
 * before the pixel is tested against it. Nothing is kept between calls.
 */
#include "test_scene_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "test_scene.h"

namespace test_support::test_scene {
namespace {

// A 5-bit channel as the 16-bit framebuffer's pixel widens it to 8 bits.
uint8_t widen(uint8_t channel) {
    // The top bits are repeated at the bottom so the full range is reached: 31 gives 248 | 7 =
    // 255, and 12 gives 96 | 3 = 99.
    return static_cast<uint8_t>(channel << 3 | channel >> 2);
}
Rgb8 widen(Colour5 colour) {
    return {widen(colour.r), widen(colour.g), widen(colour.b)};
}

// Half-open: with low 0 and extent 320, 0 is inside and 320 is not, so cells that touch never
// share a point.
bool within(double value, double low, double extent) {
    return value >= low && value < low + extent;
}

std::optional<Rgb8> text_at(double x, double y) {
    // Points left of the text must be turned away before the casts to uint32_t, which are
    // undefined at -1 and below; the y check keeps row within 0..6.
    if (!within(y, text_top, glyph_height * glyph_scale) || x < text_left) {
        return std::nullopt;
    }
    // For x = 50.5, 26.5 / 24 gives index 1, the 'O', and the 2.5 pixels left over give column 0.
    const auto index = static_cast<uint32_t>((x - text_left) / glyph_advance);
    if (index >= text.size()) {
        return std::nullopt;
    }
    const Glyph* glyph = glyph_of(text[index]);
    const auto column = static_cast<uint32_t>((x - text_left - index * glyph_advance) / glyph_scale);
    const auto row = static_cast<uint32_t>((y - text_top) / glyph_scale);
    // The null test for a space must come first, and the column test before ink_at: the 4-pixel
    // gap after a glyph is column 5, past the end of its rows.
    if (glyph == nullptr || column >= glyph_width || !ink_at(*glyph, column, row)) {
        return std::nullopt;
    }
    return widen(ink);
}

std::optional<Rgb8> rectangle_at(double x, double y) {
    const double extent = texture_size * texture_scale;
    if (!within(x, rectangle_left, extent) || !within(y, rectangle_top, extent)) {
        return std::nullopt;
    }
    return widen(texel(static_cast<uint32_t>((x - rectangle_left) / texture_scale),
                       static_cast<uint32_t>((y - rectangle_top) / texture_scale)));
}

// Inside the triangle, its vertex colours weighted by the point's barycentric coordinates.
std::optional<Rgb8> triangle_at(double x, double y) {
    const auto& p = triangle;
    // Twice the signed area of a, b and the point: zero on the line through a and b, with opposite
    // signs on its two sides.
    auto edge = [&](const ShadedVertex& a, const ShadedVertex& b) {
        return double(b.x - a.x) * (y - a.y) - double(b.y - a.y) * (x - a.x);
    };
    const double area = double(p[1].x - p[0].x) * (p[2].y - p[0].y) - double(p[2].x - p[0].x) * (p[1].y - p[0].y);
    // Each vertex is weighted by the edge opposite it: at p[0], edge(p[1], p[2]) equals the area,
    // 30272, so its weight is 1. Dividing by the signed area makes inside weights positive
    // whichever way the vertices turn.
    const std::array<double, 3> weights = {edge(p[1], p[2]) / area, edge(p[2], p[0]) / area, edge(p[0], p[1]) / area};
    // A weight of exactly 0 still counts as inside, so the triangle owns its edges.
    if (std::any_of(weights.begin(), weights.end(), [](double w) {
            return w < 0;
        })) {
        return std::nullopt;
    }
    // Blends the widened 8-bit channels, not the 5-bit ones: halfway between the red and green
    // vertices both come to 127.5, rounded to 128.
    auto mix = [&](auto channel) {
        double value = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            value += weights[k] * widen(channel(p[k].colour));
        }
        return static_cast<uint8_t>(std::clamp(std::lround(value), 0l, 255l));
    };
    return Rgb8{mix([](Colour5 c) {
                    return c.r;
                }),
                mix([](Colour5 c) {
                    return c.g;
                }),
                mix([](Colour5 c) {
                    return c.b;
                })};
}

// The lowest and highest value of each channel (red, green, blue) a window pixel may show.
struct Range {
    // Starts inverted, so that the first colour included sets both ends.
    std::array<int, 3> low{255, 255, 255};
    std::array<int, 3> high{0, 0, 0};

    void include(const Rgb8& c) {
        const std::array<int, 3> channels{c.r, c.g, c.b};
        for (uint32_t k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], channels[k]);
            high[k] = std::max(high[k], channels[k]);
        }
    }
};

// The colour the window shows of the point (x, y) of the framebuffer: black outside it, except
// beside its columns in a widened picture, where the background fill reaches.
Rgb8 shown_at(double x, double y, bool widened) {
    // Only points beside the columns take the fill; those above or below the image stay black.
    if (widened && within(y, 0, height) && !within(x, 0, width)) {
        return widen(background);
    }
    return colour_at(x, y).value_or(Rgb8{});
}

// The colours around the window point (x, y) as the window shows them, within `edge` console
// pixels along each axis; the window's surroundings count as black, and so does its border
// band.
Range colours_around(double x, double y, int width, int height, const Placement& placement,
                     const Tolerance& tolerance) {
    constexpr int steps = 4;  // samples every edge / steps console pixels
    const double edge = tolerance.edge;
    Range range;
    const double border_x = tolerance.border * placement.scale_x;
    const double border_y = tolerance.border * placement.scale_y;
    // Here width and height are the window's size, hiding the scene's constants. With a border of
    // 1 and a scale of 2, pixel centres 0.5 and 1.5 are in the band and 2.5 is not.
    if (!within(x, border_x, width - 2 * border_x) || !within(y, border_y, height - 2 * border_y)) {
        range.include(Rgb8{});
    }
    for (int j = -steps; j <= steps; ++j) {
        for (int i = -steps; i <= steps; ++i) {
            // Evaluated left to right in double, so i / steps is never an integer division: an
            // edge of 0.5 at scale 2 moves by 0.25 window pixels a step.
            const double window_x = x + edge * placement.scale_x * i / steps;
            const double window_y = y + edge * placement.scale_y * j / steps;
            if (!within(window_x, 0, width) || !within(window_y, 0, height)) {
                range.include(Rgb8{});
                continue;
            }
            // Undoes the placement, so the scales must not be zero: with left 80 and scale 3,
            // window x 110 is scene x 10.
            const double scene_x = (window_x - placement.left) / placement.scale_x;
            const double scene_y = (window_y - placement.top) / placement.scale_y;
            range.include(shown_at(scene_x, scene_y, placement.widened));
        }
    }
    return range;
}

int after_gamma(int value, double gamma) {
    // The tolerance can push a value past either end, and pow of a negative base with a fractional
    // exponent is not a number, so the clamp comes first.
    const double unit = std::clamp(value, 0, 255) / 255.0;
    return static_cast<int>(std::lround(255.0 * std::pow(unit, gamma)));
}

}  // namespace

std::optional<Rgb8> colour_at(double x, double y) {
    if (!within(x, 0, width) || !within(y, 0, height)) {
        return std::nullopt;
    }
    // Tried in the reverse of the drawing order, so that whatever was drawn last wins.
    if (std::optional<Rgb8> colour = text_at(x, y)) {
        return colour;
    }
    if (std::optional<Rgb8> colour = rectangle_at(x, y)) {
        return colour;
    }
    if (std::optional<Rgb8> colour = triangle_at(x, y)) {
        return colour;
    }
    return widen(background);
}

Comparison compare_with_scene(const uint8_t* rgba, int width, int height, const Placement& placement,
                              const Tolerance& tolerance) {
    Comparison comparison;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Half a pixel is added because the tolerance is measured from the pixel's centre.
            const Range range = colours_around(x + 0.5, y + 0.5, width, height, placement, tolerance);
            // Widened before multiplying, so the index is not computed in int. The fourth byte,
            // alpha, is not compared.
            const uint8_t* pixel = rgba + (static_cast<std::size_t>(y) * width + x) * 4;
            bool right = true;
            for (uint32_t k = 0; k < 3; ++k) {
                // For a positive exponent the curve never falls, so converting the two ends is
                // enough to convert the range.
                const int low =
                    after_gamma(range.low[k] - tolerance.before_gamma, tolerance.gamma) - tolerance.after_gamma;
                const int high =
                    after_gamma(range.high[k] + tolerance.before_gamma, tolerance.gamma) + tolerance.after_gamma;
                right = right && pixel[k] >= low && pixel[k] <= high;
            }
            // Each wrong pixel is counted, but only the first ten are described.
            if (!right && ++comparison.wrong <= 10) {
                std::ostringstream text;
                text << "(" << x << ", " << y << ") shows rgb(" << int(pixel[0]) << ", " << int(pixel[1]) << ", "
                     << int(pixel[2]) << "); the scene there is rgb(" << range.low[0] << ".." << range.high[0] << ", "
                     << range.low[1] << ".." << range.high[1] << ", " << range.low[2] << ".." << range.high[2]
                     << ") before gamma";
                comparison.first.push_back(text.str());
            }
        }
    }
    return comparison;
}

}  // namespace test_support::test_scene
