#pragma once
// PlayerView: the 960-byte camera and view record, sixteen of them from 0x80142918. Player i
// uses record 3 + i; records 0 and 1 can be taken by camera objects. Double-buffered fields
// have two copies, of which copy number (the frame buffer index halfword) belongs to the current
// frame.
#include <cstdint>

namespace generated::world {

inline constexpr uint32_t player_views = 0x80142918;  // also: mp_scene_view
inline constexpr uint32_t player_view_count = 16;

namespace player_view {
inline constexpr uint32_t size = 960;
inline constexpr uint32_t focus = 0x000;     // 3 floats
inline constexpr uint32_t angles = 0x00C;    // 3 floats: pitch, yaw, third angle
inline constexpr uint32_t pitch = angles;    // also: look_angle
inline constexpr uint32_t yaw = angles + 4;  // also: heading
inline constexpr uint32_t eye = 0x018;       // 3 floats
inline constexpr uint32_t rotation = 0x024;  // 4x4 floats
inline constexpr uint32_t mode = 0x064;      // 4 first person, 5 fixed, 6 keeps rotation
inline constexpr uint32_t first_person = 4;  // the mode that looks from the unit's own eyes
inline constexpr uint32_t follow_flags = 0x068;
inline constexpr uint32_t position_target = 0x06C;  // address of three floats
inline constexpr uint32_t position_offset = 0x070;  // 3 floats; also: offset_x, offset_z (+8)
inline constexpr uint32_t angle_target = 0x07C;
inline constexpr uint32_t angle_offset = 0x080;
inline constexpr uint32_t angle_rate = 0x08C;  // also: preset_float, handed_float, aim pitch
inline constexpr uint32_t look_target = 0x090;
inline constexpr uint32_t look_offset = 0x094;
inline constexpr uint32_t sideways = 0x0A0;  // float: a player camera's side offset
inline constexpr uint32_t distance = 0x0A4;
inline constexpr uint32_t pull_in = 0x0A8;   // also: extra_distance
inline constexpr uint32_t word_0ac = 0x0AC;  // cleared on initialisation
inline constexpr uint32_t word_0b0 = 0x0B0;
inline constexpr uint32_t update_routine = 0x0B4;  // console address of a routine, 0 = none
inline constexpr uint32_t word_0b8 = 0x0B8;        // the shake counter
inline constexpr uint32_t fov = 0x0BC;
inline constexpr uint32_t aspect = 0x0C0;
inline constexpr uint32_t next = 0x0C4;              // the next view of the chain, 0 at the end
inline constexpr uint32_t colour_index = 0x0CA;      // u16: the colour index of the view's player
inline constexpr uint32_t projection = 0x0CC;        // 4x4 floats
inline constexpr uint32_t projection_fixed = 0x110;  // 2 x 64 bytes
inline constexpr uint32_t view_matrix = 0x190;
inline constexpr uint32_t view_projection = 0x1D0;
inline constexpr uint32_t inverse_rotation = 0x210;
inline constexpr uint32_t view_fixed = 0x250;  // 2 x 64 bytes
inline constexpr uint32_t look_point = 0x2D0;
inline constexpr uint32_t up_vector = 0x2DC;
// The look-at pairs (x record, then y record at +0x10) of specular highlights and of reflection
// mapping, one pair per framebuffer.
inline constexpr uint32_t lookat_hilite = 0x2E8;
inline constexpr uint32_t lookat_reflect = 0x328;
inline constexpr uint32_t look_at_pair_size = 32;
inline constexpr uint32_t viewport = 0x368;  // one viewport record per framebuffer
inline constexpr uint32_t viewport_size = 16;
inline constexpr uint32_t rect = 0x388;  // s16 left, top, right, bottom (pixels)
// Words x1, y1 (10.2 fixed point): where the highlight lies on the highlight texture, one
// record per framebuffer.
inline constexpr uint32_t hilite = 0x390;
inline constexpr uint32_t hilite_size = 16;
// Floats: the frustum's horizontal and vertical slopes, stored negative.
inline constexpr uint32_t frustum_x = 0x3B0;
inline constexpr uint32_t frustum_y = 0x3B4;
inline constexpr uint32_t persp_norm = 0x3B8;    // halfword
inline constexpr uint32_t shake_offset = 0x3BA;  // signed halfword
inline constexpr uint32_t in_use = 0x3BC;
}  // namespace player_view

// A PlayerView's viewport record: s16 fields in quarter pixels.
namespace viewport_record {
inline constexpr uint32_t scale_x = 0x0;
inline constexpr uint32_t scale_y = 0x2;
inline constexpr uint32_t scale_z = 0x4;
inline constexpr uint32_t scale_pad = 0x6;
inline constexpr uint32_t translation_x = 0x8;
inline constexpr uint32_t translation_y = 0xA;
inline constexpr uint32_t translation_z = 0xC;
inline constexpr uint32_t translation_pad = 0xE;
}  // namespace viewport_record

// ViewFrustum, inside WorldRecord: the frustum of the view being drawn (its far distance is the
// scene settings' far_distance_copy).
namespace view_frustum {
inline constexpr uint32_t flag = 0x80141CB8;     // nonzero: boxes are tested
inline constexpr uint32_t corners = 0x80141CBC;  // P0..P7, 12 bytes each; also: view_box_points
inline constexpr uint32_t edges = 0x80141D1C;    // E0..E11, 12 bytes each
inline constexpr uint32_t planes = 0x80141DAC;   // planes 0..5: a, b, c, d
inline constexpr uint32_t corner(uint32_t k) {
    return corners + 12 * k;
}
inline constexpr uint32_t edge(uint32_t j) {
    return edges + 12 * j;
}
inline constexpr uint32_t plane(uint32_t i) {
    return planes + 16 * i;
}
}  // namespace view_frustum

// Constants of the game's data that the frustum and the visibility test read.
namespace frustum_constants {
inline constexpr uint32_t sine_factor = 0x80096110;      // float
inline constexpr uint32_t angle_scale = 0x80096118;      // double
inline constexpr uint32_t sine_divisor = 0x80096120;     // double
inline constexpr uint32_t cosine_factor = 0x80096128;    // float
inline constexpr uint32_t cosine_divisor = 0x80096130;   // double
inline constexpr uint32_t near_depth = 0x80096138;       // float
inline constexpr uint32_t box_half_factor = 0x8009614C;  // float
}  // namespace frustum_constants

}  // namespace generated::world
