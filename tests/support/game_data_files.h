#pragma once
// The contents of the game-data cartridge's files, all of the project's own making: fonts whose
// glyphs are laid out by rule, button sprites and pictures of plain patterns, sound data that is
// short lines of text with sound banks built as sound images, and a small level file with its overlay.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/game_data_music.h"
#include "support/level_file.h"

namespace test_support::game_data {

// Fonts: character codes 33..126 have glyphs (glyph number = code), the others none; glyph c
// lies at s = 8 (c mod 16), t = 10 (c div 16); in font f every glyph is 5 + f texels wide and
// 9 + f high. Each font record is followed by its texture (8-bit intensity-alpha, 128 texels
// wide, `font_texture_rows` rows): a glyph's letter, 5 x 7 texels, lies in columns 0 to 4 and
// rows 1 to 7 of its cell, white and opaque; every other texel is 0, black and see-through.
inline constexpr uint32_t font_record_offset = 0x40;
inline constexpr uint32_t font_texture_offset = 0x2A0;
inline constexpr uint32_t font_texture_width = 128;
inline constexpr uint32_t font_texture_rows = 96;
inline constexpr uint32_t font_record_size = font_texture_offset + font_texture_width * font_texture_rows;
inline constexpr uint8_t glyph_ink = 0xFF;  // an intensity-alpha texel: intensity 15, alpha 15
// Whether texel (x, y) of character `code`'s glyph cell is ink (x 0..7, y 0..9).
bool glyph_ink_at(char code, uint32_t x, uint32_t y);
inline constexpr uint32_t glyph_width(uint32_t font) {
    return 5 + font;
}
inline constexpr uint32_t glyph_height(uint32_t font) {
    return 9 + font;
}
inline constexpr uint32_t font_count = 3;  // in the image's font file
// The content of a font file of `fonts` fonts.
std::vector<uint8_t> font_file(uint32_t fonts);

// The button-sprite file: the header of 11 offsets, then each sprite's 512-byte palette and 81
// texels, every byte of sprite n a pattern naming n.
inline constexpr uint32_t sprite_count = 11;
inline constexpr uint32_t sprite_image_size = 512 + 81;
inline constexpr uint32_t sprite_header_size = 4 * sprite_count;
std::vector<uint8_t> sprite_file();

// An image bundle: a table of offsets, entry n at +4 n, then the images in order.
std::vector<uint8_t> image_bundle(const std::vector<std::vector<uint8_t>>& images);
// A colour-indexed image: a 512-byte palette, then w × h 8-bit indices, a pattern of `seed`.
std::vector<uint8_t> indexed_image(uint32_t width, uint32_t height, uint8_t seed);
// The front end's bundle: icons 1..10 and 12, 13 (9 × 9), image 11 the page background
// (128 × 64, 4-bit intensity), image 14 the help hint (34 × 13); image 0 a 9 × 9 icon.
std::vector<uint8_t> front_end_bundle();
// A full-screen picture: image 1 of 320 × 240 (image 0 a 9 × 9 icon).
std::vector<uint8_t> picture_bundle(uint8_t seed);
// The main menu's bundle: image 1 its 320 × 240 background, images 2 and 3 the main and options
// banners (142 × 13, 112 × 13); image 0 a 9 × 9 icon.
std::vector<uint8_t> menu_bundle();
// The code entry's bundle: image 1 the key cursor (13 × 13), image 2 the button cursor (34 × 12),
// image 3 the keyboard (159 × 164); image 0 a 9 × 9 icon.
std::vector<uint8_t> code_bundle();

// A music track: the song record of `song` (support/game_data_music.h), as the music player
// starts it from the music buffer, followed by lines naming the track `seed`, `size` bytes in all.
std::vector<uint8_t> track_file(const Song& song, uint32_t size, char seed);
// The unpacked content of the packed data file.
std::vector<uint8_t> data_file();

// The level-data overlay's data and the level file: two rooms with a floor and a spawn point
// (level 0, and level 1 with a pickup and a lantern too).
LevelOverlayData level_overlay_data();
LevelFileDescription level_file_description();
// The primitive colour (r, g, b, a) the rooms' floor material sets, which the floor is drawn in.
inline constexpr uint32_t level_floor_colour = 0x607048FF;

// The levels' spawn point: one player start, a 72-byte record in the chunk the level record's
// +0x1C points at (its start word at +0x00, its unit's id at +0x0C), and the unit placement it
// names, a 64-byte entry in the chunk of +0x20 (+0x00 the unit type, +0x04 the id, +0x0C the
// position x, y, z), followed by an entry whose zero first word ends the table.
struct SpawnPoint {
    uint32_t start_word = 0;
    uint32_t unit_type = 0;
    uint32_t unit_id = 0;
    std::array<float, 3> position{};
};
inline constexpr uint32_t player_start_size = 72;
inline constexpr uint32_t unit_placement_size = 64;
SpawnPoint level_spawn_point();

// Level 1's pickup: a 28-byte record in the chunk the level record's +0x28 points at (+0x00 the
// pickup type, +0x04 the index of the body entry whose display list is its model, which the
// build turns into that list's address, +0x0C the position x, y, z, +0x18 the heading), followed
// by a record whose zero first word ends the list. Type 1 restores a player's health.
struct LevelPickup {
    uint32_t type = 0;
    uint32_t model_entry = 0;
    std::array<float, 3> position{};
    uint16_t heading = 0;
};
inline constexpr uint32_t pickup_record_size = 28;
LevelPickup level_pickup();

// The command codes of the image's level rules, which the main data's routine tables turn into
// the game's condition and action routines. Set flag is 25, the code the game's own flag timers
// give the set-flag commands they build.
namespace rule_code {
inline constexpr uint32_t flag_set = 1;        // condition: operand +4 the flag
inline constexpr uint32_t flag_clear = 2;      // condition: operand +4 the flag
inline constexpr uint32_t compound = 3;        // condition: +4 the operator, +8 the list
inline constexpr uint32_t effect = 1;          // action: +4 the variant, +8 the position
inline constexpr uint32_t copy_into_flag = 2;  // action: +4 the flag
inline constexpr uint32_t delayed_flag = 3;    // action: +4 the flag, +8 the state, +0xC the delay
inline constexpr uint32_t action_list = 4;     // action: +4 the list, +8 the mode
inline constexpr uint32_t music = 5;           // action: +4 the track
inline constexpr uint32_t set_flag = 25;       // action: +4 the flag, +8 the state
}  // namespace rule_code

// Level 1's lantern and music. The level's rule program (its trigger chunk, the fifteenth) has
// two rules, both on the "flag set" condition on the first-frame flag (1): once, in the level's
// first frame, the "music" action starts track `level_music_track` (a single-player level asks
// for its music only through its rules), and the "effect" action creates an effect object of
// `variant` at `position`. That
// variant's script (main data) creates a flickering light, the kind that lights the models
// near it: `lift` above the effect, `radius` wide, its colour drawn every frame between the
// colour table's entries `colour_indices` (`colours`, r, g, b, a each); it fades in over
// `fade_in` clock ticks (milliseconds), holds for `hold` and fades out over `fade_out`.
// `relight` ticks after each light the script makes the next, so the lantern never goes out.
struct LevelLight {
    uint32_t variant = 0;
    std::array<float, 3> position{};
    float lift = 0.0f;
    std::array<uint32_t, 2> colour_indices{};
    std::array<uint32_t, 2> colours{};
    uint16_t radius = 0;
    uint16_t fade_in = 0;
    uint16_t hold = 0;
    uint16_t fade_out = 0;
    uint16_t relight = 0;
};
LevelLight level_light();
// The track level 1's rules start, whose file is the level's song; the title page plays track
// 11, the title's song.
inline constexpr uint32_t level_music_track = 7;
inline constexpr const char* level_track_path = "music/level.pkd";
// Level 1's trigger chunk: the rule program above.
std::vector<uint8_t> lantern_rules();

// The model file of unit class 0, the class of the spawn point's unit type: three MeshList
// records (levels of detail 0, 1 and 2) that share one part, an unlit material of
// `unit_model_colour` (no texture) and a display list that loads the unit's root part matrix
// (segment 15, matrix 0), the eight corners of a box (segment 14, the file's own data) and its
// twelve triangles. The box stands on the model's origin: `unit_model_half_width` either side
// in x and z, `unit_model_height` up.
inline constexpr uint32_t unit_model_mesh_lists = 3;
inline constexpr uint32_t unit_model_colour = 0x3060C0FF;
inline constexpr int16_t unit_model_half_width = 6;
inline constexpr int16_t unit_model_height = 24;
inline constexpr const char* unit_model_path = "units/class0.mdl";
std::vector<uint8_t> unit_model_file();

// The HUD's icon file: a table of `hud_icon_count` offsets, then the icons, each 1,024 bytes of
// 4-bit intensity-alpha texels (64 × 32, the largest the HUD draws; the 32 × 40 health icons
// and the 64 × 8 bar frame use its first rows): an opaque frame one texel wide around a
// see-through inside whose texels' intensity names the icon.
inline constexpr uint32_t hud_icon_count = 20;
inline constexpr uint32_t hud_icon_bytes = 64 * 32 / 2;
inline constexpr const char* hud_icon_path = "gfx/hud.bin";
inline constexpr const char* scope_overlay_path = "gfx/scope.bin";
std::vector<uint8_t> hud_icon_file();
// The scope overlay: 320 × 240 4-bit intensity-alpha texels, a clear disc in an opaque ring.
std::vector<uint8_t> scope_overlay_file();

// A packed file as the game stores it: the stream coder's output with its leading size word
// turned little-endian.
std::vector<uint8_t> packed_game_file(const std::vector<uint8_t>& content);

}  // namespace test_support::game_data
