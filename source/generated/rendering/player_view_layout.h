#pragma once
// The fields of a player view (a 960-byte camera record, filled by the view builder of the
// world code) that the display-list writers, the culling and the point projections read, as
// offsets from the record's start.
#include <cstdint>

namespace generated::rendering::player_view {

inline constexpr uint32_t record_size = 960;

// The camera orientation matrix of each record of the view table, 960 bytes apart: the matrix
// at +0x24 of the table's first record.
inline constexpr uint32_t rotation_of_first_view = 0x8014293C;

inline constexpr uint32_t next_view = 0x0C4;         // word: the next view of the chain, 0 at the end
inline constexpr uint32_t colour_index = 0x0CA;      // u16: the colour index of the view's player
inline constexpr uint32_t projection = 0x0CC;        // float matrix
inline constexpr uint32_t fixed_projections = 0x110;  // two fixed-point matrices, one per framebuffer
inline constexpr uint32_t view_matrix = 0x190;       // float matrix, world to view space
inline constexpr uint32_t view_projection = 0x1D0;   // float matrix, world to clip space
inline constexpr uint32_t fixed_view_matrices = 0x250;  // two fixed-point matrices, one per framebuffer
// The look-at pairs (x record, then y record at +0x10) of specular highlights and of reflection
// mapping, one pair per framebuffer.
inline constexpr uint32_t highlight_look_at = 0x2E8;
inline constexpr uint32_t reflection_look_at = 0x328;
inline constexpr uint32_t look_at_pair_size = 32;
inline constexpr uint32_t viewports = 0x368;            // two 16-byte viewport records, one per framebuffer
inline constexpr uint32_t rect = 0x388;                 // s16 left, top, right, bottom (pixels)
// Words x1, y1 (10.2 fixed point): where the highlight lies on the highlight texture, one
// 16-byte record per framebuffer.
inline constexpr uint32_t highlight_position = 0x390;
inline constexpr uint32_t highlight_position_size = 16;
// Floats: the frustum's horizontal and vertical slopes, stored negative.
inline constexpr uint32_t frustum_x = 0x3B0;
inline constexpr uint32_t frustum_y = 0x3B4;
inline constexpr uint32_t perspective_normalisation = 0x3B8;  // halfword

inline constexpr uint32_t fixed_matrix_size = 64;
inline constexpr uint32_t viewport_size = 16;

// The viewport record: s16 fields in quarter pixels.
namespace viewport {
inline constexpr uint32_t scale_x = 0x0;
inline constexpr uint32_t scale_y = 0x2;
inline constexpr uint32_t scale_z = 0x4;
inline constexpr uint32_t scale_pad = 0x6;
inline constexpr uint32_t translation_x = 0x8;
inline constexpr uint32_t translation_y = 0xA;
inline constexpr uint32_t translation_z = 0xC;
inline constexpr uint32_t translation_pad = 0xE;
}  // namespace viewport

}  // namespace generated::rendering::player_view
