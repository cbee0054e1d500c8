// The single player's HUD, drawn over the view every frame while no scene runs: the full-screen
// fills of the mission-end and level-change modes, the scope overlay while aiming a scoped
// weapon, the mission-outcome line, the player's timed message, the crosshair, the health icon
// and bar, the weapon icon and ammunition count, the level timer and the camera's debug
// read-out. Positions are reference pixels times the view's 2D scale, most of them offset by
// the view's margins.
#include <algorithm>
#include <iterator>

#include "frontend/front_end_drawing.h"
#include "frontend/hud_layout.h"
#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "math/hud_layout.h"
#include "math/pause_menu_layout.h"
#include "objects/player_layout.h"
#include "oslib/console_time.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/frame_commands.h"
#include "system/game_state_layout.h"
#include "system/video_layout.h"
#include "triggers/trigger_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::frontend;
using generated::rendering::append_command;
using generated::rendering::display_list_head;
using generated::math::pause_menu::hud_image_buffer;  // also: scope_image
using generated::math::pause_menu::hud_image_id;      // also: scope_image_kind
namespace player = generated::objects::player;
namespace player_unit = generated::objects::unit;

namespace {

// The layout constants (floats of the game's data unless marked double).
namespace layout {
// The scope overlay centred with black side bars.
constexpr uint32_t scope_width = 0x80097F98;
constexpr uint32_t scope_height = 0x80097F9C;
constexpr uint32_t scope_divisor = 0x80097FA0;
constexpr uint32_t scope_centring = 0x80097FA4;
constexpr uint32_t bar_height = 0x80097FA8;
constexpr uint32_t bar_span = 0x80097FAC;
// The scope overlay stretched over the view.
constexpr uint32_t stretched_texels = 0x80097FB0;  // double
constexpr uint32_t stretched_width = 0x80097FB8;
constexpr uint32_t stretched_height = 0x80097FBC;
constexpr uint32_t outcome_x = 0x80097FC0;
constexpr uint32_t outcome_y = 0x80097FC4;
constexpr uint32_t crosshair_texels = 0x80097FC8;
constexpr uint32_t health_levels = 0x80097FCC;
constexpr uint32_t icon_width = 0x80097FD0;  // also the health icon's x and the weapon icon's height
constexpr uint32_t icon_y = 0x80097FD4;
constexpr uint32_t health_icon_height = 0x80097FD8;
constexpr uint32_t icon_texels = 0x80097FDC;
constexpr uint32_t ratio_limit = 0x80097FE0;  // double
constexpr uint32_t ratio_above_limit = 0x80097FE8;
constexpr uint32_t health_bar_x = 0x80097FEC;
constexpr uint32_t health_bar_length = 0x80097FF0;
constexpr uint32_t health_bar_y = 0x80097FF4;
constexpr uint32_t health_bar_height = 0x80097FF8;
constexpr uint32_t bar_frame_x = 0x80097FFC;
constexpr uint32_t wide_icon_width = 0x80098000;  // the bar frame's and the weapon icon's
constexpr uint32_t bar_frame_height = 0x80098004;
constexpr uint32_t label_x = 0x80098008;
constexpr uint32_t label_y = 0x8009800C;
constexpr uint32_t weapon_icon_x = 0x80098010;
constexpr uint32_t weapon_icon_y = 0x80098014;
constexpr uint32_t ammunition_x = 0x80098018;
constexpr uint32_t ammunition_y = 0x8009801C;
constexpr uint32_t timer_x = 0x80098020;
constexpr uint32_t timer_y = 0x80098024;
constexpr uint32_t heading_factor = 0x80098028;     // double
constexpr uint32_t heading_threshold = 0x80098030;  // double
constexpr uint32_t readout_x = 0x80098038;
constexpr uint32_t readout_y = 0x8009803C;
constexpr uint32_t readout_rows = 0x80098040;       // the y and z rows' offsets
constexpr uint32_t degrees_per_angle = 0x80098048;  // double
// The offsets of the angle rows and of the slot record's six floats.
constexpr uint32_t angle_rows = 0x80098050;
constexpr uint32_t record_rows = 0x80098058;
}  // namespace layout

// Strings of the game's data: the outcome line for outcome 1, 2 and 3.
constexpr uint32_t outcome_lines[] = {0x800A58C0, 0x800A58D4, 0x800A58E4};

// The float the read-out turns into its second angle.
constexpr uint32_t readout_ratio = generated::units::active_unit_list + 0xAC;

// The weapon record a unit holds (unit +0x50).
namespace weapon_record {
constexpr uint32_t kind = 0x38;
constexpr uint32_t loaded = 0x3C;
}  // namespace weapon_record
constexpr uint32_t scope_kinds[] = {3, 21};
constexpr uint32_t weapon_with_label = 14;
constexpr uint32_t weapon_without_count = 12;

// Game modes with a full-screen fill, and the levels from which the screen stays black.
constexpr uint32_t fill_modes[] = {1, 4, 5, 6, 8};
constexpr int32_t first_black_level = 25;
constexpr uint32_t outcome_success = 1;

// The scope image: 320 × 240 4-bit intensity-alpha texels drawn in 32 × 32 tiles; its kind byte.
constexpr uint32_t scope_image_width = 320;
constexpr uint32_t scope_image_height = 240;
constexpr uint32_t scope_tile_step = 32;
constexpr uint8_t scope_image_kind = 2;

// Camera modes of the view records.
constexpr uint32_t aiming_view = generated::objects::camera::first_person;
constexpr uint32_t readout_view_modes[] = {5, 7};

// Icon entries of the HUD icon file.
constexpr uint32_t first_health_icon = 14;
constexpr uint32_t bar_frame_icon = 5;

constexpr uint32_t opaque = 255;
constexpr uint32_t icon_alpha = 0xC4;
constexpr uint32_t bar_red = 127;
struct Colour {
    uint32_t red, green, blue;
};
constexpr Colour black{0, 0, 0};
constexpr Colour success_fill{12, 61, 6};

constexpr uint32_t primitive_colour_word = 0xFA000101;
constexpr Command no_lookup_table{0xE3001001, 0};
constexpr Command translucent_surface{0xE200001C, 0x00504240};
constexpr Command tinted_texture_combine{0xFC119623, 0xFF2FFFFF};
constexpr Command white_primitive{primitive_colour_word, 0xFFFFFFFF};
constexpr Command pipe_sync{0xE7000000, 0};
// After the 2D state: the scope image's white translucent texels, and the icons' tinted ones.
constexpr Command scope_state[] = {no_lookup_table, translucent_surface, white_primitive};
constexpr Command icon_state[] = {no_lookup_table, translucent_surface, tinted_texture_combine};
constexpr Command load_sync{0xE6000000, 0};

// The crosshair: its 4-bit colour-indexed texels loaded as one block into tile 7, drawn from
// tile 0 through its 16-colour palette, texel times white at alpha 196.
constexpr uint32_t crosshair_image_word = 0xFD500000;
constexpr Command crosshair_load_tile{0xF5500000, 0x07000200};
constexpr uint32_t crosshair_render_tile_word = 0xF5400000;
constexpr Command crosshair_state[] = {
    pipe_sync,
    {0xE3000A01, 0},
    translucent_surface,
    tinted_texture_combine,
    {0xE3000C00, 0},
    {0xE3000F00, 0},
    {0xE3001201, 0},
    {0xE3001402, 0x00000C00},
    {0xE3001001, 0x00008000},
    {primitive_colour_word, 0xFFFFFFC4},
};
constexpr uint32_t palette_image_word = 0xFD100000;
constexpr Command palette_load[] = {
    {0xE8000000, 0},           // G_RDPTILESYNC
    {0xF5000100, 0x07000000},  // G_SETTILE: tile 7 at texture-memory word 256
    load_sync,
    {0xF0000000, 0x0703C000},  // G_LOADTLUT: 16 colours
    pipe_sync,
};
constexpr uint32_t load_block_word = 0xF3000000;
constexpr uint32_t load_block_tile = 0x07000000;
constexpr uint32_t load_block_last_texel = 0x7FF;
constexpr uint32_t narrow_line_step = 0x800;  // dxt below 16 texels a row
constexpr uint32_t tile_size_word = 0xF2000000;
constexpr uint32_t render_tile_clamp = 0x00000200;

// An icon: its 4-bit intensity-alpha texels loaded as one block into tile 7 and drawn from
// tile 0; the load, render-tile and tile-size words by the icon's size.
constexpr uint32_t icon_image_word = 0xFD700000;
constexpr Command icon_load_tile{0xF5700000, 0x07000200};
struct IconShape {
    uint32_t load_word;
    uint32_t render_tile_word;
    uint32_t size_word;
};
constexpr IconShape health_icon{0x0713F400, 0xF5600400, 0x0007C09C};  // 32 × 40 texels
constexpr IconShape bar_frame{0x0707F200, 0xF5600800, 0x000FC01C};    // 64 × 8
constexpr IconShape weapon_icon{0x071FF200, 0xF5600800, 0x000FC07C};  // 64 × 32

constexpr uint32_t texture_rectangle = 0xE4000000;  // G_TEXRECT, tile 0
constexpr Command texture_starts{0xE1000000, 0};    // G_RDPHALF_1
constexpr uint32_t steps_word = 0xF1000000;         // G_RDPHALF_2
constexpr uint32_t coordinate_mask = 0xFFF;

// The HUD's frame: the stack words of the scope image's call (eleven, its largest).
constexpr uint32_t hud_frame_size = call_frame_size(11);

template <size_t N>
bool is_one_of(uint32_t value, const uint32_t (&values)[N]) {
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

struct Rectangle {
    int32_t xl, yl, xh, yh;
};

// What every step reads: the view's scale and margins, the screen and the player's records.
struct Hud {
    uint8_t* rdram;
    recomp_context* ctx;
    StackFrame& frame;
    float sx, sy;
    int32_t mx, my34;  // the left margin and three quarters of the top margin
    int32_t width, height;
    uint32_t control, unit, weapon;

    float f(uint32_t address) const { return load_f32(rdram, address); }
    // trunc(k × scale) of the constant at `address`.
    int32_t across(uint32_t address) const { return trunc_w_s(f(address) * sx); }
    int32_t down(uint32_t address) const { return trunc_w_s(f(address) * sy); }
    // trunc(margin + constant × scale): a place inside the view.
    int32_t view_x(uint32_t address) const { return trunc_w_s(cvt_s_w(mx) + sx * f(address)); }
    int32_t view_y(uint32_t address) const { return trunc_w_s(cvt_s_w(my34) + sy * f(address)); }
    // The step word of a texture rectangle drawing `k` texels per reference pixel.
    uint32_t step_word(uint32_t k_address) const {
        float k = f(k_address);
        return static_cast<uint32_t>(trunc_w_s(k / sx)) << 16 | (static_cast<uint32_t>(trunc_w_s(k / sy)) & 0xFFFF);
    }
    bool aiming() const {
        return load_u32(rdram, load_u32(rdram, control + player::camera) + generated::objects::camera::mode) ==
               aiming_view;
    }
    bool holds_scoped_weapon() const {
        return weapon != 0 && is_one_of(load_u32(rdram, weapon + weapon_record::kind), scope_kinds);
    }
};

void flat_rectangle(const Hud& hud, int32_t x, int32_t y, int32_t w, int32_t h, const Colour& c) {
    hud.frame.call(func_8000315C, display_list_head, x, y, w, h, c.red, c.green, c.blue, opaque);
}

void write_texture_rectangle(uint8_t* rdram, const Rectangle& r) {
    auto field = [](int32_t value) { return (static_cast<uint32_t>(value) * 4) & coordinate_mask; };
    append_command(rdram, texture_rectangle | field(r.xh) << 12 | field(r.yh), field(r.xl) << 12 | field(r.yl));
}

void select_font_0(const Hud& hud) { call_routine(hud.rdram, hud.ctx, func_8005E284, 0u); }
void text_state(const Hud& hud) { call_routine(hud.rdram, hud.ctx, func_8005FAAC, display_list_head); }
void text_at(const Hud& hud, int32_t x, int32_t y) { call_routine(hud.rdram, hud.ctx, func_8005E2CC, x, y); }
void print_centred(const Hud& hud, uint32_t text, int32_t left, int32_t right) {
    call_routine(hud.rdram, hud.ctx, func_8005EA70, display_list_head, text, left, right);
}
// A signed value in the large digits, ending at the text position.
void print_large(const Hud& hud, int32_t value) {
    call_routine(hud.rdram, hud.ctx, func_8005E628, display_list_head, Word64{static_cast<uint64_t>(int64_t{value})});
}

// Step 1: true when the frame shows nothing but the black screen.
bool draw_mode_screen(const Hud& hud) {
    if (!is_one_of(load_u32(hud.rdram, generated::system::game_mode), fill_modes)) {
        return false;
    }
    write_2d_setup(hud.rdram);
    if (load_s32(hud.rdram, generated::system::current_level) >= first_black_level) {
        flat_rectangle(hud, 0, 0, hud.width, hud.height, black);
        return true;
    }
    if (load_u32(hud.rdram, generated::triggers::mission_outcome) == outcome_success) {
        flat_rectangle(hud, 0, 0, hud.width, hud.height, success_fill);
    }
    return false;
}

struct ScopePlacement {
    int32_t x, y, w, h;
    float texels_x, texels_y;
};

void draw_scope_image(const Hud& hud, uint32_t image, const ScopePlacement& p) {
    hud.frame.call(func_80002D6C, display_list_head, image, 0u, scope_image_width, scope_image_height,
                   scope_tile_step, scope_tile_step, p.x, p.y, p.w, p.h, 0u, 0u, p.texels_x, p.texels_y);
}

// The overlay at its own proportions in the middle of the screen, the screen's sides left and
// right of it covered by black bars.
void draw_centred_scope(const Hud& hud, uint32_t image) {
    float divisor = hud.f(layout::scope_divisor);
    float centring = hud.f(layout::scope_centring);
    float w = hud.f(layout::scope_width) * hud.sx / divisor;
    float h = hud.f(layout::scope_height) * hud.sy / divisor;
    float screen_w = cvt_s_w(hud.width);
    float screen_h = cvt_s_w(hud.height);
    draw_scope_image(hud, image,
                     {trunc_w_s(centring * (screen_w - w)), trunc_w_s(centring * (screen_h - h)), trunc_w_s(w),
                      trunc_w_s(h), divisor / hud.sx, divisor / hud.sy});
    float bar_h = hud.f(layout::bar_height) * hud.sy;
    float bar_w = centring * (screen_w - hud.f(layout::bar_span) * hud.sx);
    int32_t bar_y = trunc_w_s(centring * (screen_h - bar_h));
    flat_rectangle(hud, 0, bar_y, trunc_w_s(bar_w), trunc_w_s(bar_h), black);
    flat_rectangle(hud, trunc_w_s(screen_w - bar_w), bar_y, trunc_w_s(bar_w), trunc_w_s(bar_h), black);
}

void draw_stretched_scope(const Hud& hud, uint32_t image) {
    double texels = load_f64(hud.rdram, layout::stretched_texels);
    draw_scope_image(hud, image,
                     {hud.mx, hud.my34, hud.across(layout::stretched_width), hud.down(layout::stretched_height),
                      cvt_s_d(texels / cvt_d_s(hud.sx)), cvt_s_d(texels / cvt_d_s(hud.sy))});
}

// Step 3: the scope's image is read back into the shared buffer when another overlay's image
// is there. The widescreen frame always stretches it over the (wider) view.
void draw_scope(const Hud& hud) {
    if (!hud.holds_scoped_weapon() || !hud.aiming()) {
        return;
    }
    if (load_u8(hud.rdram, hud_image_id) != scope_image_kind) {
        call_routine(hud.rdram, hud.ctx, func_8002FA2C, aiming_scope_file_name, load_u32(hud.rdram, hud_image_buffer));
        store_u8(hud.rdram, hud_image_id, scope_image_kind);
    }
    uint32_t image = load_u32(hud.rdram, hud_image_buffer);
    if (image == 0) {
        return;
    }
    write_2d_setup(hud.rdram);
    write_commands(hud.rdram, scope_state);
    int8_t style = generated::rendering::widescreen_applied() ? 0 : load_s8(hud.rdram, screen_format_setting);
    if (style != 0 && load_s32(hud.rdram, generated::system::player_count) == 1) {
        draw_centred_scope(hud, image);
    } else {
        draw_stretched_scope(hud, image);
    }
}

// Step 5: the line of outcome 1, 2 or 3 centred across the screen.
void draw_outcome_line(const Hud& hud) {
    if (load_u32(hud.rdram, generated::system::game_mode) != generated::triggers::mission_ending ||
        load_u32(hud.rdram, generated::system::current_level) == 0) {
        return;
    }
    text_state(hud);
    text_at(hud, hud.view_x(layout::outcome_x), hud.view_y(layout::outcome_y));
    uint32_t outcome = load_u32(hud.rdram, generated::triggers::mission_outcome);
    if (outcome >= 1 && outcome <= std::size(outcome_lines)) {
        print_centred(hud, outcome_lines[outcome - 1], 0, hud.width);
    }
}

// The console time in microseconds.
uint64_t now_microseconds(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t count_shift = 6;  // × 64
    constexpr uint32_t count_divisor = 3000;
    uint64_t counts = generated::oslib::console_time(rdram, ctx) << count_shift;
    call_routine(rdram, ctx, func_800953B0, Word64{counts}, Word64{count_divisor});
    return result_u64(ctx);
}

// Step 6: the message is shown in the frame in which it expires, and emptied once the time is
// past its end.
void draw_message(const Hud& hud) {
    uint32_t message = load_u32(hud.rdram, hud.control + player::message);
    if (message == 0 || load_u8(hud.rdram, message) == 0) {
        return;
    }
    text_state(hud);
    text_at(hud, 0, hud.my34 + hud.height / 2);
    select_font_0(hud);
    print_centred(hud, message, hud.mx, hud.mx + hud.width);
    uint64_t end = uint64_t{load_u32(hud.rdram, hud.control + player::message_end_high)} << 32 |
                   load_u32(hud.rdram, hud.control + player::message_end_low);
    if (end < now_microseconds(hud.rdram, hud.ctx)) {
        store_u8(hud.rdram, message, 0);
    }
}

// The load-block word of a w × h image of 4-bit texels loaded as 16-bit words: the last word's
// index (at most 0x7FF) and the line step dxt.
uint32_t crosshair_load_word(uint32_t w, uint32_t h) {
    uint32_t last = std::min(((w * h + 3) >> 2) - 1, load_block_last_texel);
    uint32_t words_per_row = w >> 4;
    uint32_t dxt = words_per_row == 0 ? narrow_line_step : (load_block_last_texel + words_per_row) / words_per_row;
    return load_block_tile | last << 12 | (dxt & coordinate_mask);
}

// Step 7: the crosshair in the middle of the screen (no vertical margin).
void draw_crosshair(const Hud& hud) {
    if (load_s32(hud.rdram, generated::system::player_count) != 1 || hud.weapon == 0 || hud.holds_scoped_weapon() ||
        !hud.aiming()) {
        return;
    }
    uint8_t* rdram = hud.rdram;
    uint32_t w = load_u16(rdram, crosshair_image + crosshair::width);
    uint32_t h = load_u16(rdram, crosshair_image + crosshair::height);
    append_command(rdram, crosshair_image_word, load_u32(rdram, crosshair_image + crosshair::texels));
    write_command(rdram, crosshair_load_tile);
    write_command(rdram, load_sync);
    append_command(rdram, load_block_word, crosshair_load_word(w, h));
    write_command(rdram, pipe_sync);
    append_command(rdram, crosshair_render_tile_word | ((((w >> 1) + 7) >> 3) & 0x1FF) << 9, render_tile_clamp);
    append_command(rdram, tile_size_word, ((w * 4 - 4) & coordinate_mask) << 12 | ((h * 4 - 4) & coordinate_mask));
    write_commands(rdram, crosshair_state);
    append_command(rdram, palette_image_word, load_u32(rdram, crosshair_image + crosshair::palette));
    write_commands(rdram, palette_load);
    int32_t xl = trunc_w_s(cvt_s_w(hud.width / 2) - cvt_s_w(static_cast<int32_t>(w >> 1)) * hud.sx + cvt_s_w(hud.mx));
    int32_t yl = trunc_w_s(cvt_s_w(hud.height / 2) - cvt_s_w(static_cast<int32_t>(h >> 1)) * hud.sy);
    write_texture_rectangle(rdram, {xl, yl, xl + trunc_w_s(cvt_s_w(static_cast<int32_t>(w)) * hud.sx),
                                    yl + trunc_w_s(cvt_s_w(static_cast<int32_t>(h)) * hud.sy)});
    write_command(rdram, texture_starts);
    append_command(rdram, steps_word, hud.step_word(layout::crosshair_texels));
}

uint32_t hud_colour(const uint8_t* rdram, uint32_t index, uint32_t alpha) {
    uint32_t entry = hud_colour_table + 4 * index;
    return uint32_t{load_u8(rdram, entry)} << 24 | uint32_t{load_u8(rdram, entry + 1)} << 16 |
           uint32_t{load_u8(rdram, entry + 2)} << 8 | alpha;
}

// An icon of the HUD icon file, after the 2D state and the icon state, tinted by a colour of
// the HUD colour table.
void draw_icon(const Hud& hud, uint32_t entry, const IconShape& shape, uint32_t colour_index, const Rectangle& r) {
    uint8_t* rdram = hud.rdram;
    write_2d_setup(rdram);
    write_commands(rdram, icon_state);
    uint32_t icons = load_u32(rdram, hud_icon_file);
    append_command(rdram, icon_image_word, icons + load_u32(rdram, icons + 4 * entry));
    write_command(rdram, icon_load_tile);
    write_command(rdram, load_sync);
    append_command(rdram, load_block_word, shape.load_word);
    write_command(rdram, pipe_sync);
    append_command(rdram, shape.render_tile_word, render_tile_clamp);
    append_command(rdram, tile_size_word, shape.size_word);
    append_command(rdram, primitive_colour_word, hud_colour(rdram, colour_index, icon_alpha));
    write_texture_rectangle(rdram, r);
    write_command(rdram, texture_starts);
    append_command(rdram, steps_word, hud.step_word(layout::icon_texels));
}

int32_t health(const Hud& hud) { return load_s16(hud.rdram, hud.unit + player_unit::hit_points); }
int32_t start_health(const Hud& hud) { return load_s16(hud.rdram, hud.control + player::start_hit_points); }

// Step 8: the icon of the health level, 0 for no hit points.
void draw_health_icon(const Hud& hud) {
    int32_t hit_points = health(hud);
    uint32_t level = 0;
    if (hit_points > 0) {
        float share = cvt_s_w(hit_points) / cvt_s_w(start_health(hud) + 1);
        level = static_cast<uint32_t>(trunc_w_s(share * hud.f(layout::health_levels))) + 1;
    }
    int32_t xl = hud.view_x(layout::icon_width);
    int32_t yl = hud.view_y(layout::icon_y);
    draw_icon(hud, first_health_icon + level, health_icon, 0,
              {xl, yl, xl + hud.across(layout::icon_width), yl + hud.down(layout::health_icon_height)});
}

// Step 9: a dark red bar of the hit points' share of the start value.
void draw_health_bar(const Hud& hud) {
    float ratio = cvt_s_w(std::max(health(hud), 0)) / cvt_s_w(start_health(hud));
    if (cvt_d_s(ratio) > load_f64(hud.rdram, layout::ratio_limit)) {
        ratio = hud.f(layout::ratio_above_limit);
    }
    int32_t length = trunc_w_s(hud.sx * cvt_s_w(trunc_w_s(hud.f(layout::health_bar_length) * ratio)));
    hud.frame.call(func_8000315C, display_list_head, hud.mx + hud.across(layout::health_bar_x),
                   hud.my34 + hud.down(layout::health_bar_y), length, hud.down(layout::health_bar_height), bar_red,
                   0u, 0u, opaque);
}

// Step 10.
void draw_bar_frame(const Hud& hud) {
    int32_t xl = hud.view_x(layout::bar_frame_x);
    int32_t yl = hud.view_y(layout::icon_y);
    draw_icon(hud, bar_frame_icon, bar_frame, 0,
              {xl, yl, xl + hud.across(layout::wide_icon_width), yl + hud.down(layout::bar_frame_height)});
}

// Step 11: the current weapon's icon in the unit's colour, or weapon 14's label.
void draw_weapon(const Hud& hud, uint32_t weapon_number) {
    if (weapon_number == weapon_with_label) {
        text_state(hud);
        text_at(hud, hud.view_x(layout::label_x), hud.view_y(layout::label_y));
        call_routine(hud.rdram, hud.ctx, func_8005E44C, display_list_head, weapon_14_label);
        return;
    }
    int32_t xl = hud.view_x(layout::weapon_icon_x);
    int32_t yl = hud.view_y(layout::weapon_icon_y);
    draw_icon(hud, load_u32(hud.rdram, weapon_icon_table + 4 * weapon_number), weapon_icon,
              load_u32(hud.rdram, hud.unit + generated::units::unit_object::colour_index),
              {xl, yl, xl + hud.across(layout::wide_icon_width), yl + hud.down(layout::icon_width)});
}

// Step 12: the rounds loaded plus the reserve of the current weapon.
void draw_ammunition(const Hud& hud, uint32_t weapon_number) {
    if (hud.weapon == 0 || weapon_number == weapon_without_count) {
        return;
    }
    text_state(hud);
    select_font_0(hud);
    text_at(hud, hud.view_x(layout::ammunition_x), hud.view_y(layout::ammunition_y));
    uint32_t rounds = load_u32(hud.rdram, hud.weapon + weapon_record::loaded) +
                      load_u16(hud.rdram, hud.control + player::ammunition + 2 * weapon_number);
    print_large(hud, static_cast<int32_t>(rounds));
}

// Step 13: the countdown in whole seconds as hours:minutes:seconds, without the margins.
void draw_timer(const Hud& hud) {
    constexpr uint32_t ticks_per_second = 1000;
    uint32_t timer = load_u32(hud.rdram, hud.control + player::countdown);
    if (timer == 0) {
        return;
    }
    text_state(hud);
    select_font_0(hud);
    text_at(hud, hud.across(layout::timer_x), hud.down(layout::timer_y));
    call_routine(hud.rdram, hud.ctx, func_8005E900, display_list_head, Word64{timer / ticks_per_second});
}

// Step 14: the view's (or the player unit's) position and heading, two angles in degrees and
// six floats of the unit's slot record, one value a row.
void draw_readout(const Hud& hud) {
    if (load_u32(hud.rdram, generated::math::debug_readout) == 0) {
        return;
    }
    uint8_t* rdram = hud.rdram;
    uint32_t view = load_u32(rdram, generated::system::current_view);
    uint32_t place = hud.unit + player_unit::position;
    uint32_t angle = load_u16(rdram, hud.unit + generated::units::unit_object::heading);
    if (is_one_of(load_u32(rdram, view + generated::objects::camera::mode), readout_view_modes)) {
        place = view;
        double heading = cvt_d_s(load_f32(rdram, view + generated::objects::camera::heading));
        angle = generated::math::angle_from_product(heading * load_f64(rdram, layout::heading_factor),
                                                    load_f64(rdram, layout::heading_threshold));
    }
    double degrees = load_f64(rdram, layout::degrees_per_angle);
    int32_t x = hud.across(layout::readout_x);
    int32_t top = hud.down(layout::readout_y);
    auto row = [&](float offset, int32_t value) {
        text_at(hud, x, top + trunc_w_s(offset));
        print_large(hud, value);
    };
    row(0.0f, trunc_w_s(load_f32(rdram, place)));
    row(hud.f(layout::readout_rows), trunc_w_s(load_f32(rdram, place + 4)));
    row(hud.f(layout::readout_rows + 4), trunc_w_s(load_f32(rdram, place + 8)));
    row(hud.f(layout::angle_rows), trunc_w_d(cvt_d_w(static_cast<int32_t>(angle)) * degrees));
    uint32_t second_angle = call_routine(rdram, hud.ctx, func_800420A8, -load_f32(rdram, readout_ratio));
    row(hud.f(layout::angle_rows + 4), trunc_w_d(cvt_d_w(static_cast<int32_t>(second_angle)) * degrees));
    // The six floats of the unit's slot record from its box on (minimum and maximum x, y, z).
    uint32_t record = generated::objects::animation_record_of(rdram, hud.unit) + generated::objects::animation_record::box;
    row(hud.f(layout::readout_y), trunc_w_s(load_f32(rdram, record)));
    for (uint32_t k = 1; k < 6; ++k) {
        row(hud.f(layout::record_rows + 4 * (k - 1)), trunc_w_s(load_f32(rdram, record + 4 * k)));
    }
}

}  // namespace

// The single view's HUD (no arguments): the steps above in order, over the view at its scale.
// It changes only the scope buffer and its kind byte (the scope image is read back when another
// overlay's image is there) and the first byte of an expired message.
extern "C" void func_8002FFC4(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, hud_frame_size);
    uint32_t control = generated::objects::player_object(rdram, 0);
    uint32_t unit = load_u32(rdram, control + player::unit);
    Hud hud{rdram,
            ctx,
            frame,
            load_f32(rdram, hud_scale_x),
            load_f32(rdram, hud_scale_y),
            load_s32(rdram, view_margin_x),
            static_cast<int32_t>(3u * load_u32(rdram, view_margin_y)) / 4,
            load_s32(rdram, generated::system::screen_width),
            load_s32(rdram, generated::system::screen_height),
            control,
            unit,
            load_u32(rdram, unit + player_unit::weapon_object)};
    if (draw_mode_screen(hud)) {
        return;
    }
    select_font_0(hud);
    call_routine(rdram, ctx, func_8005E348, opaque, opaque, opaque, opaque);
    draw_scope(hud);
    write_2d_setup(rdram);
    draw_outcome_line(hud);
    draw_message(hud);
    draw_crosshair(hud);
    draw_health_icon(hud);
    draw_health_bar(hud);
    draw_bar_frame(hud);
    uint32_t weapon_number = load_u32(rdram, unit + player_unit::weapon_type);
    draw_weapon(hud, weapon_number);
    draw_ammunition(hud, weapon_number);
    draw_timer(hud);
    draw_readout(hud);
}
