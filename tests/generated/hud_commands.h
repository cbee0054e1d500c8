#pragma once
// What the HUD tests expect of a HUD list: the nine state commands written before each panel
// draws, texture rectangles, the crosshair's commands, and command lists joined piece by piece.
#include <cstdint>
#include <vector>

#include "support/display_list_reader.h"

namespace test_support {

// `a` followed by `b` (found for command lists by argument-dependent lookup).
inline std::vector<Command> operator+(std::vector<Command> a, const std::vector<Command>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace test_support

namespace generated_test {

inline const std::vector<test_support::Command> hud_state_block = {
    {0xE7000000, 0}, {0xE3000A01, 0}, {0xFCFFFFFF, 0xFFFCF279}, {0xE200001C, 0x0F0A4000}, {0xE3000C00, 0},
    {0xE3000F00, 0}, {0xE3001201, 0}, {0xE3001402, 0x00000C00}, {0xE3001001, 0x00008000},
};

// A texture rectangle from (xl, yl) to (xh, yh), in whole pixels.
inline test_support::Command texture_rectangle(int32_t xl, int32_t yl, int32_t xh, int32_t yh) {
    auto field = [](int32_t v) {
        return (static_cast<uint32_t>(v) * 4) & 0xFFF;
    };
    return {0xE4000000 | field(xh) << 12 | field(yh), field(xl) << 12 | field(yl)};
}

// The 16 x 16 crosshair: its texels at `texels` and its palette at `palette` loaded, the state of
// a tinted texture, and `rectangle` drawn with the texture steps `steps`.
inline std::vector<test_support::Command> crosshair_commands(uint32_t texels, uint32_t palette,
                                                             const test_support::Command& rectangle, uint32_t steps) {
    return {{0xFD500000, texels},     {0xF5500000, 0x07000200}, {0xE6000000, 0},          {0xF3000000, 0x0703F800},
            {0xE7000000, 0},          {0xF5400200, 0x00000200}, {0xF2000000, 0x0003C03C}, {0xE7000000, 0},
            {0xE3000A01, 0},          {0xE200001C, 0x00504240}, {0xFC119623, 0xFF2FFFFF}, {0xE3000C00, 0},
            {0xE3000F00, 0},          {0xE3001201, 0},          {0xE3001402, 0x00000C00}, {0xE3001001, 0x00008000},
            {0xFA000101, 0xFFFFFFC4}, {0xFD100000, palette},    {0xE8000000, 0},          {0xF5000100, 0x07000000},
            {0xE6000000, 0},          {0xF0000000, 0x0703C000}, {0xE7000000, 0},          rectangle,
            {0xE1000000, 0},          {0xF1000000, steps}};
}

}  // namespace generated_test
