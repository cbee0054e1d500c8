#pragma once
// The scissor command of a player view: the view's rectangle, scaled to scissor units and
// truncated, as the view change and the screen layouts append it.
#include <cstdint>

#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "world/player_view_layout.h"

namespace generated::rendering {

// The halfword at `field` of the view's rectangle times `scale`, truncated, in 12 bits.
inline uint32_t scissor_value(const uint8_t* rdram, uint32_t view, uint32_t field, float scale) {
    float scaled = recomp::cvt_s_w(recomp::load_s16(rdram, view + generated::world::player_view::rect + field)) * scale;
    return static_cast<uint32_t>(recomp::trunc_w_s(scaled)) & 0xFFF;
}

// G_SETSCISSOR of the view's rectangle (left, top, right, bottom) times `scale`.
inline void append_view_scissor(uint8_t* rdram, uint32_t view, float scale) {
    uint32_t left = scissor_value(rdram, view, 0, scale);
    uint32_t top = scissor_value(rdram, view, 2, scale);
    uint32_t right = scissor_value(rdram, view, 4, scale);
    uint32_t bottom = scissor_value(rdram, view, 6, scale);
    append_command(rdram, gbi::set_scissor | left << 12 | top, right << 12 | bottom);
}

}  // namespace generated::rendering
