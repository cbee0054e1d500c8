#pragma once
// The in-game HUD's words: the level's map (its image buffer, size, offsets and world mapping),
// the HUD icon file with the crosshair, colours, weapon icons and strings the player HUDs draw,
// the 2D scale every HUD routine multiplies reference pixels by, the view's margins, the 2D
// screens' scales from design units to pixels, and the switches of the in-game menu's items that
// other subsystems read. Written by the level's HUD set-up and the view scale routines, read by
// the HUD pass, the map and radar panels, the player HUD, the text panel and the menu drawing.
// The overlay image buffer and its kind are the HUD panels' (frontend/pause_menu_layout.h).
#include <cstdint>

namespace generated::frontend {

// Word per level (indexed by current_level): the level's LevelMapRecord, 0 without a map.
inline constexpr uint32_t level_map_table = 0x800A5FF0;
inline constexpr uint32_t level_map_record = 0x80163DC0;  // the current level's record, 0 for none
inline constexpr uint32_t level_map_image = 0x80163DE4;   // buffer of the map image file, 0 for none

// LevelMapRecord (game data).
namespace level_map {
inline constexpr uint32_t file_name = 0x00;  // address of the map image's file name
inline constexpr uint32_t offset_x = 0x06;   // signed bytes
inline constexpr uint32_t offset_y = 0x07;
inline constexpr uint32_t origin_x = 0x08;  // floats
inline constexpr uint32_t origin_z = 0x0C;
inline constexpr uint32_t scale_x = 0x10;
inline constexpr uint32_t scale_z = 0x14;
}  // namespace level_map

// The map image file: a 256-colour RGBA16 palette, then the texels as 8-bit colour indices.
inline constexpr uint32_t map_palette_size = 512;

// The map panel's size in reference pixels (words), the signed pixel offsets of the map's origin
// inside it (words), the world x and z at that origin and the map pixels per world unit (floats).
inline constexpr uint32_t map_width = 0x80163DE0;
inline constexpr uint32_t map_height = 0x80163DDC;
inline constexpr uint32_t map_offset_x = 0x80163D84;
inline constexpr uint32_t map_offset_y = 0x80163D88;
inline constexpr uint32_t map_origin_x = 0x80163D8C;
inline constexpr uint32_t map_origin_z = 0x80163D90;
inline constexpr uint32_t map_scale_x = 0x80163DD4;
inline constexpr uint32_t map_scale_z = 0x80163DD8;

// Word: buffer of the HUD icon file, which starts with a table of byte offsets of its images.
inline constexpr uint32_t hud_icon_file = 0x80163DD0;

// The icons the player HUDs draw from the HUD icon file, and the colours they tint them with
// (game data). The crosshair record: the texels' and the palette's addresses (4-bit colour
// indices, 16 RGBA16 colours), then its width and height in texels (halfwords).
inline constexpr uint32_t crosshair_image = 0x800A6118;
namespace crosshair {
inline constexpr uint32_t texels = 0x0;
inline constexpr uint32_t palette = 0x4;
inline constexpr uint32_t width = 0x8;
inline constexpr uint32_t height = 0xA;
}  // namespace crosshair
// 4-byte entries: red, green, blue and a byte not read; entry 0 tints the health icons.
inline constexpr uint32_t hud_colour_table = 0x800A8368;
// Word per weapon number: the entry of the icon file's offset table that holds its icon.
inline constexpr uint32_t weapon_icon_table = 0x800A5DD4;
// Strings: the file name of the scope overlay the aiming view draws, and the label shown in
// place of weapon 14's icon.
inline constexpr uint32_t aiming_scope_file_name = 0x80097F78;
inline constexpr uint32_t weapon_14_label = 0x80097F8C;

// Floats: the 2D scale in force, reference pixels to screen pixels.
inline constexpr uint32_t hud_scale_x = 0x80163DC4;  // also: panel_scale_x
inline constexpr uint32_t hud_scale_y = 0x80163DC8;  // also: panel_scale_y

// Words: the current view's left and top margins in pixels.
inline constexpr uint32_t view_margin_x = 0x800A5DC0;
inline constexpr uint32_t view_margin_y = 0x800A5DC4;

// Floats: the 2D screens' design units to pixels.
inline constexpr uint32_t screen_scale_x = 0x800A5DC8;  // also: screen_hud_scale_x, text_scale_x, layout_scale
inline constexpr uint32_t screen_scale_y = 0x800A5DCC;  // also: screen_hud_scale_y, text_scale_y
// Byte: with three or four players the map panel is drawn.
inline constexpr uint32_t split_map_visible = 0x800A5DD0;
// Word: non-zero shows the debug read-out.
inline constexpr uint32_t debug_readout = 0x801599E4;
// Word: non-zero keeps the players' cameras as they are (first-person view).
inline constexpr uint32_t camera_switch = 0x8015FC5C;

}  // namespace generated::frontend
