// The pictures of the button-prompt enhancement: the 24 game-pad controls in Xbox and in
// PlayStation style, 32 × 32 texels of a few colours each, stored as runs. They are drawn here
// from simple shapes (button discs, shoulder pills, the d-pad, stick rings, small letters) when
// the program is compiled, so the binary holds only the palettes and the runs.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "host/button_prompts.h"

namespace host {
namespace {

constexpr int32_t xbox = 1;
constexpr int32_t playstation = 2;

// Colour indices of every picture.
enum Ink : uint8_t {
    clear = 0,
    outline = 1,
    body = 2,
    mark = 3,
    lit = 4
};

using Canvas = std::array<uint8_t, prompt_texel_count>;
using Palette = std::array<uint16_t, palette_colours>;

// A colour in the console's 16-bit RGBA (5-5-5-1).
constexpr uint16_t rgba(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint16_t>((red >> 3) << 11 | (green >> 3) << 6 | (blue >> 3) << 1 | 1);
}

// Doubled coordinates of a texel's centre relative to the picture's centre, so that shapes
// centred on the picture are symmetric.
struct Point {
    int x;
    int y;
};
constexpr Point centred(uint32_t index) {
    return {2 * static_cast<int>(index % prompt_side) + 1 - static_cast<int>(prompt_side),
            2 * static_cast<int>(index / prompt_side) + 1 - static_cast<int>(prompt_side)};
}
constexpr int magnitude(int v) {
    return v < 0 ? -v : v;
}
constexpr bool in_disc(Point p, int radius) {
    return p.x * p.x + p.y * p.y <= 4 * radius * radius;
}
constexpr bool in_box(Point p, int half_width, int half_height) {
    return magnitude(p.x) <= 2 * half_width && magnitude(p.y) <= 2 * half_height;
}

// Small capital letters and digits, 3 × 5 texels, one row of three bits per entry.
constexpr std::array<uint8_t, 5> letter(char c) {
    switch (c) {
        case 'A':
            return {2, 5, 7, 5, 5};
        case 'B':
            return {6, 5, 6, 5, 6};
        case 'C':
            return {3, 4, 4, 4, 3};
        case 'E':
            return {7, 4, 6, 4, 7};
        case 'K':
            return {5, 5, 6, 5, 5};
        case 'L':
            return {4, 4, 4, 4, 7};
        case 'R':
            return {6, 5, 6, 5, 5};
        case 'S':
            return {3, 4, 2, 1, 6};
        case 'T':
            return {7, 2, 2, 2, 2};
        case 'X':
            return {5, 5, 2, 5, 5};
        case 'Y':
            return {5, 5, 2, 2, 2};
        case '1':
            return {2, 6, 2, 2, 7};
        case '2':
            return {6, 1, 2, 4, 7};
        case '3':
            return {6, 1, 2, 1, 6};
        default:
            return {0, 0, 0, 0, 0};
    }
}

// Writes `text` centred at row `centre_row`, each letter texel `scale` × `scale`.
constexpr void write_text(Canvas& canvas, std::string_view text, int scale, int centre_row, uint8_t ink) {
    int width = static_cast<int>(text.size()) * 4 * scale - scale;
    int left = (static_cast<int>(prompt_side) - width) / 2;
    int top = centre_row - 5 * scale / 2;
    for (std::size_t n = 0; n < text.size(); ++n) {
        std::array<uint8_t, 5> rows = letter(text[n]);
        for (int row = 0; row < 5 * scale; ++row) {
            for (int column = 0; column < 3 * scale; ++column) {
                if ((rows[row / scale] >> (2 - column / scale) & 1) == 0) {
                    continue;
                }
                int x = left + static_cast<int>(n) * 4 * scale + column;
                int y = top + row;
                if (x >= 0 && y >= 0 && x < static_cast<int>(prompt_side) && y < static_cast<int>(prompt_side)) {
                    canvas[static_cast<std::size_t>(y) * prompt_side + static_cast<std::size_t>(x)] = ink;
                }
            }
        }
    }
}

// A filled shape with a two-texel outline: `inside(p, inset)` tells whether p lies in the shape
// shrunk by `inset` texels.
template <typename Shape>
constexpr void fill_outlined(Canvas& canvas, Shape inside) {
    for (uint32_t i = 0; i < prompt_texel_count; ++i) {
        Point p = centred(i);
        if (inside(p, 2)) {
            canvas[i] = body;
        } else if (inside(p, 0)) {
            canvas[i] = outline;
        }
    }
}

constexpr void button_disc(Canvas& canvas) {
    fill_outlined(canvas, [](Point p, int inset) {
        return in_disc(p, 15 - inset);
    });
}

constexpr void shoulder_pill(Canvas& canvas) {
    fill_outlined(canvas, [](Point p, int inset) {
        int half_width = 15 - inset, half_height = 10 - inset;
        int corner = 5 - (inset > 0 ? 1 : 0);
        if (!in_box(p, half_width, half_height)) {
            return false;
        }
        Point to_corner{magnitude(p.x) - 2 * (half_width - corner), magnitude(p.y) - 2 * (half_height - corner)};
        return to_corner.x <= 0 || to_corner.y <= 0 || in_disc(to_corner, corner);
    });
}

// A direction: 0 up, 1 down, 2 left, 3 right; a point turned so that the direction is up.
constexpr Point facing_up(Point p, int direction) {
    switch (direction) {
        case 1:
            return {p.x, -p.y};
        case 2:
            return {p.y, p.x};
        case 3:
            return {-p.y, -p.x};
        default:
            return p;
    }
}

// The d-pad with the arm of `direction` lit.
constexpr void dpad(Canvas& canvas, int direction) {
    fill_outlined(canvas, [](Point p, int inset) {
        return in_box(p, 15 - inset, 5 - inset) || in_box(p, 5 - inset, 15 - inset);
    });
    for (uint32_t i = 0; i < prompt_texel_count; ++i) {
        Point up = facing_up(centred(i), direction);
        if (magnitude(up.x) <= 2 * 3 && up.y < -2 * 6 && up.y >= -2 * 13) {
            canvas[i] = lit;
        }
    }
}

// A stick ring labelled `stick`, with an arrow towards `direction` (none for a click).
constexpr void stick(Canvas& canvas, std::string_view stick, int direction) {
    fill_outlined(canvas, [](Point p, int inset) {
        return in_disc(p, 15 - inset);
    });
    for (uint32_t i = 0; i < prompt_texel_count; ++i) {
        Point p = centred(i);
        if (in_disc(p, 11) && !in_disc(p, 9)) {
            canvas[i] = outline;
        }
        if (direction >= 0) {
            Point up = facing_up(p, direction);
            int row = (up.y + 31) / 2;  // 0 at the top edge
            if (row >= 1 && row <= 7 && magnitude(up.x) <= 2 * (row - 1) + 1) {
                canvas[i] = lit;
            }
        }
    }
    write_text(canvas, stick, 2, 16, mark);
}

// The PlayStation face symbols, drawn in the button's mark colour.
constexpr void playstation_symbol(Canvas& canvas, int32_t code) {
    for (uint32_t i = 0; i < prompt_texel_count; ++i) {
        Point p = centred(i);
        bool on = false;
        switch (code) {
            case 1:
                on = in_box(p, 8, 8) && (magnitude(p.x - p.y) <= 3 || magnitude(p.x + p.y) <= 3);
                break;
            case 2:
                on = in_disc(p, 8) && !in_disc(p, 6);
                break;
            case 3:
                on = in_box(p, 7, 7) && !in_box(p, 5, 5);
                break;
            case 4: {
                // Between the apex (0, -8) and the base row y = 6, with sides of slope 2.
                auto inside = [&](int inset) {
                    return p.y >= 2 * (-8 + 2 * inset) && p.y <= 2 * (6 - inset) &&
                           magnitude(p.x) <= p.y + 2 * (8 - 3 * inset);
                };
                on = inside(0) && !inside(1);
                break;
            }
            default:
                break;
        }
        if (on) {
            canvas[i] = mark;
        }
    }
}

constexpr std::string_view xbox_labels[] = {"", "A", "B", "X", "Y", "START", "BACK", "LB", "RB", "LT", "RT"};
constexpr std::string_view playstation_labels[] = {"", "", "", "", "", "START", "SEL", "L1", "R1", "L2", "R2"};

constexpr Canvas draw(int32_t style, int32_t code) {
    Canvas canvas{};
    if (code >= 1 && code <= 4) {
        button_disc(canvas);
        if (style == playstation) {
            playstation_symbol(canvas, code);
        } else {
            write_text(canvas, xbox_labels[code], 3, 16, mark);
        }
    } else if (code == 5 || code == 6) {
        shoulder_pill(canvas);
        std::string_view label = style == playstation ? playstation_labels[code] : xbox_labels[code];
        write_text(canvas, label, 1, 16, mark);
    } else if (code >= 7 && code <= 10) {
        shoulder_pill(canvas);
        write_text(canvas, style == playstation ? playstation_labels[code] : xbox_labels[code], 2, 16, mark);
    } else if (code >= 11 && code <= 14) {
        dpad(canvas, code - 11);
    } else if (code >= 15 && code <= 18) {
        stick(canvas, "R", code - 15);
    } else if (code == 19 || code == 20) {
        std::string_view click = style == playstation ? (code == 19 ? "L3" : "R3") : (code == 19 ? "LS" : "RS");
        stick(canvas, click, -1);
    } else if (code >= 21 && code <= 24) {
        stick(canvas, "L", code - 21);
    }
    return canvas;
}

// The colours of one picture: the outline, the body, the mark and the lit part.
constexpr Palette palette_of(int32_t style, int32_t code) {
    Palette palette{};
    if (code == 0) {
        return palette;
    }
    uint16_t white = rgba(240, 240, 240);
    palette[outline] = rgba(24, 24, 28);
    palette[body] = rgba(70, 70, 78);
    palette[mark] = white;
    palette[lit] = rgba(250, 200, 40);
    if (code >= 1 && code <= 4) {
        if (style == playstation) {
            constexpr uint16_t symbols[] = {0, rgba(120, 160, 255), rgba(255, 90, 90), rgba(255, 140, 220),
                                            rgba(60, 220, 170)};
            palette[body] = rgba(40, 40, 46);
            palette[mark] = symbols[code];
        } else {
            constexpr uint16_t bodies[] = {0, rgba(60, 170, 60), rgba(210, 50, 50), rgba(40, 110, 210),
                                           rgba(230, 190, 30)};
            palette[body] = bodies[code];
        }
    }
    return palette;
}

constexpr std::size_t run_count(const Canvas& canvas) {
    std::size_t runs = 1;
    for (uint32_t i = 1; i < prompt_texel_count; ++i) {
        if (canvas[i] != canvas[i - 1]) {
            ++runs;
        }
    }
    return runs;
}

template <std::size_t Count>
constexpr std::array<PromptRun, Count> runs_of(const Canvas& canvas) {
    std::array<PromptRun, Count> runs{};
    std::size_t n = 0;
    runs[0] = {1, canvas[0]};
    for (uint32_t i = 1; i < prompt_texel_count; ++i) {
        if (canvas[i] == runs[n].colour) {
            ++runs[n].length;
        } else {
            runs[++n] = {1, canvas[i]};
        }
    }
    return runs;
}

template <int32_t Style, int32_t Code>
struct Picture {
    static constexpr Canvas canvas = draw(Style, Code);
    static constexpr Palette palette = palette_of(Style, Code);
    static constexpr auto runs = runs_of<run_count(canvas)>(canvas);
    static constexpr PromptImage image{palette.data(), runs.data(), runs.size()};
};

using Table = std::array<PromptImage, last_prompt_control + 1>;

template <int32_t Style, int32_t... Code>
constexpr Table table(std::integer_sequence<int32_t, Code...>) {
    return {Picture<Style, Code>::image...};
}

constexpr Table xbox_pictures = table<xbox>(std::make_integer_sequence<int32_t, last_prompt_control + 1>{});
constexpr Table playstation_pictures =
    table<playstation>(std::make_integer_sequence<int32_t, last_prompt_control + 1>{});

}  // namespace

const PromptImage& prompt_image(int32_t style, int32_t code) {
    const Table& pictures = style == playstation ? playstation_pictures : xbox_pictures;
    return pictures[code >= 0 && code <= last_prompt_control ? code : 0];
}

}  // namespace host
