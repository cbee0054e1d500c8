#pragma once
// The pieces the single view's HUD and the split-screen player overlays share: the text calls
// they make through `display_list_head`, flat and texture rectangles, the crosshair's and the
// icons' texture loads, the tint of the HUD colour table, the scope image in the shared overlay
// buffer and the player's timed message.
#include <cstdint>

#include "recomp/recomp.h"

namespace generated::frontend {

// The weapon record a unit holds (unit +0x50).
namespace weapon_record {
inline constexpr uint32_t kind = 0x38;
inline constexpr uint32_t loaded = 0x3C;  // rounds loaded
}  // namespace weapon_record
inline constexpr uint32_t weapon_with_label = 14;     // drawn as a text label by some HUDs
inline constexpr uint32_t weapon_without_count = 12;  // has no ammunition count

inline constexpr uint32_t opaque = 255;
inline constexpr uint32_t icon_alpha = 0xC4;

struct Colour {
    uint32_t red, green, blue;
};
inline constexpr Colour black{0, 0, 0};

// What every HUD drawer needs: memory, the registers and the drawer's own frame (sized for
// the rectangle routines' stack words).
struct HudDrawing {
    uint8_t* rdram;
    recomp_context* ctx;
    recomp::StackFrame& frame;
};

// A HUD frame holds the stack words of the scope image's call (eleven, its largest).
inline constexpr uint32_t hud_frame_size = recomp::call_frame_size(11);

// The text calls, each writing through `display_list_head` where it writes commands.
void text_state(const HudDrawing& hud);
void text_at(const HudDrawing& hud, int32_t x, int32_t y);
void select_font_0(const HudDrawing& hud);
void print_centred(const HudDrawing& hud, uint32_t text, int32_t left, int32_t right);
// A signed value in the large digits, ending at the text position.
void print_large(const HudDrawing& hud, int32_t value);

// An opaque flat rectangle.
void flat_rectangle(const HudDrawing& hud, int32_t x, int32_t y, int32_t w, int32_t h, const Colour& c);

// Corners of a texture rectangle in screen pixels; each is written as 4 × value in 12 bits.
struct ScreenRectangle {
    int32_t xl, yl, xh, yh;
};
void write_texture_rectangle(uint8_t* rdram, const ScreenRectangle& r);
// The rectangle's texel steps (G_RDPHALF_1, then G_RDPHALF_2 with the step word).
void write_texture_steps(uint8_t* rdram, uint32_t step_word);

// The crosshair of `crosshair_image`: its texels loaded into tile 7, its render tile and size,
// its state (texel times white at alpha 0xC4) and its 16-colour palette; its rectangle follows.
void write_crosshair_texture(uint8_t* rdram);

// An icon of the HUD icon file: 4-bit intensity-alpha texels loaded as one block into tile 7 and
// drawn from tile 0; the load, render-tile and tile-size words by the icon's size.
struct IconShape {
    uint32_t load_word;
    uint32_t render_tile_word;
    uint32_t size_word;
};
inline constexpr IconShape health_icon{0x0713F400, 0xF5600400, 0x0007C09C};  // 32 × 40 texels
inline constexpr IconShape bar_frame{0x0707F200, 0xF5600800, 0x000FC01C};    // 64 × 8
inline constexpr IconShape weapon_icon{0x071FF200, 0xF5600800, 0x000FC07C};  // 64 × 32
// The icon file's entry holding the health bar's frame.
inline constexpr uint32_t bar_frame_icon = 5;

// The 2D state, then the icons' state: no look-up table, translucent, texel times primitive.
void write_icon_state(uint8_t* rdram);
// The image command and load of icon `entry` of `hud_icon_file`, up to its tile size.
void write_icon_texture(uint8_t* rdram, uint32_t entry, const IconShape& shape);
// The primitive colour word of entry `index` of `hud_colour_table` with `alpha`.
uint32_t hud_colour(const uint8_t* rdram, uint32_t index, uint32_t alpha);
void write_primitive_colour(uint8_t* rdram, uint32_t colour);

// Whether the player's camera is in the aiming view.
bool aiming(const uint8_t* rdram, uint32_t control);

// The scope image read back into the shared overlay buffer when another overlay's image is
// there (the kind byte becomes the scope's even when nothing could be read). With a buffer,
// writes the 2D state and the scope's white translucent state and returns the buffer; 0 for
// none.
uint32_t prepare_scope_image(const HudDrawing& hud);
// Where the 320 × 240 scope image goes on the screen, and its texels per pixel.
struct ScopePlacement {
    int32_t x, y, w, h;
    float texels_x, texels_y;
};
void draw_scope_image(const HudDrawing& hud, uint32_t image, const ScopePlacement& p);

// The player's timed message (control object +0x78), when it has one, centred between `left`
// and `right` at `y`. It is shown in the frame in which it expires and emptied (its first byte
// 0) once the console time is past its end.
void draw_player_message(const HudDrawing& hud, uint32_t control, int32_t y, int32_t left, int32_t right);

}  // namespace generated::frontend
