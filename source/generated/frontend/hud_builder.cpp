// The single player's HUD, drawn over the view every frame while no scene runs: the full-screen
// fills of the mission-end and level-change modes, the scope overlay while aiming a scoped
// weapon, the mission-outcome line, the player's timed message, the crosshair, the health icon
// and bar, the weapon icon and ammunition count, the level timer and the camera's debug
// read-out. Positions are reference pixels times the view's 2D scale, most of them offset by
// the view's margins.
#include <algorithm>
#include <iterator>

#include "frontend/front_end_drawing.h"
#include "frontend/hud_drawing.h"
#include "frontend/hud_layout.h"
#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/frame_commands.h"
#include "system/game_state_layout.h"
#include "system/video_layout.h"
#include "triggers/trigger_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::frontend;
namespace player_view = generated::world::player_view;
using generated::rendering::display_list_head;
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

constexpr uint32_t scope_kinds[] = {3, 21};

// Game modes with a full-screen fill, and the levels from which the screen stays black.
constexpr uint32_t fill_modes[] = {1, 4, 5, 6, 8};
constexpr int32_t first_black_level = 25;
constexpr uint32_t outcome_success = 1;

// Camera modes of the view records that show the read-out at the view's place.
constexpr uint32_t readout_view_modes[] = {5, 7};

// The first health icon of the HUD icon file.
constexpr uint32_t first_health_icon = 14;

constexpr uint32_t bar_red = 127;
constexpr Colour success_fill{12, 61, 6};

template <size_t N>
bool is_one_of(uint32_t value, const uint32_t (&values)[N]) {
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// What every step reads: the view's scale and margins, the screen and the player's records.
struct Hud : HudDrawing {
    float sx, sy;
    int32_t mx, my34;  // the left margin and three quarters of the top margin
    int32_t width, height;
    uint32_t control, unit, weapon;

    float f(uint32_t address) const {
        return load_f32(rdram, address);
    }
    // trunc(k × scale) of the constant at `address`.
    int32_t across(uint32_t address) const {
        return trunc_w_s(f(address) * sx);
    }
    int32_t down(uint32_t address) const {
        return trunc_w_s(f(address) * sy);
    }
    // trunc(margin + constant × scale): a place inside the view.
    int32_t view_x(uint32_t address) const {
        return trunc_w_s(cvt_s_w(mx) + sx * f(address));
    }
    int32_t view_y(uint32_t address) const {
        return trunc_w_s(cvt_s_w(my34) + sy * f(address));
    }
    // The step word of a texture rectangle drawing `k` texels per reference pixel.
    uint32_t step_word(uint32_t k_address) const {
        float k = f(k_address);
        return static_cast<uint32_t>(trunc_w_s(k / sx)) << 16 | (static_cast<uint32_t>(trunc_w_s(k / sy)) & 0xFFFF);
    }
    bool aiming() const {
        return generated::frontend::aiming(rdram, control);
    }
    bool holds_scoped_weapon() const {
        return weapon != 0 && is_one_of(load_u32(rdram, weapon + weapon_record::kind), scope_kinds);
    }
};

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
    uint32_t image = prepare_scope_image(hud);
    if (image == 0) {
        return;
    }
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

// Step 6: the message centred across the view.
void draw_message(const Hud& hud) {
    draw_player_message(hud, hud.control, hud.my34 + hud.height / 2, hud.mx, hud.mx + hud.width);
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
    write_crosshair_texture(rdram);
    int32_t xl = trunc_w_s(cvt_s_w(hud.width / 2) - cvt_s_w(static_cast<int32_t>(w >> 1)) * hud.sx + cvt_s_w(hud.mx));
    int32_t yl = trunc_w_s(cvt_s_w(hud.height / 2) - cvt_s_w(static_cast<int32_t>(h >> 1)) * hud.sy);
    write_texture_rectangle(rdram, {xl, yl, xl + trunc_w_s(cvt_s_w(static_cast<int32_t>(w)) * hud.sx),
                                    yl + trunc_w_s(cvt_s_w(static_cast<int32_t>(h)) * hud.sy)});
    write_texture_steps(rdram, hud.step_word(layout::crosshair_texels));
}

// An icon of the HUD icon file, after the 2D state and the icon state, tinted by a colour of
// the HUD colour table.
void draw_icon(const Hud& hud, uint32_t entry, const IconShape& shape, uint32_t colour_index,
               const ScreenRectangle& r) {
    uint8_t* rdram = hud.rdram;
    write_icon_state(rdram);
    write_icon_texture(rdram, entry, shape);
    write_primitive_colour(rdram, hud_colour(rdram, colour_index, icon_alpha));
    write_texture_rectangle(rdram, r);
    write_texture_steps(rdram, hud.step_word(layout::icon_texels));
}

int32_t health(const Hud& hud) {
    return load_s16(hud.rdram, hud.unit + player_unit::hit_points);
}
int32_t start_health(const Hud& hud) {
    return load_s16(hud.rdram, hud.control + player::start_hit_points);
}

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
                   hud.my34 + hud.down(layout::health_bar_y), length, hud.down(layout::health_bar_height), bar_red, 0u,
                   0u, opaque);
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
    if (load_u32(hud.rdram, debug_readout) == 0) {
        return;
    }
    uint8_t* rdram = hud.rdram;
    uint32_t view = load_u32(rdram, generated::system::current_view);
    uint32_t place = hud.unit + player_unit::position;
    uint32_t angle = load_u16(rdram, hud.unit + generated::units::unit_object::heading);
    if (is_one_of(load_u32(rdram, view + player_view::mode), readout_view_modes)) {
        place = view;
        double heading = cvt_d_s(load_f32(rdram, view + player_view::yaw));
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
    uint32_t record =
        generated::objects::animation_record_of(rdram, hud.unit) + generated::objects::animation_record::box;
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
    Hud hud{{rdram, ctx, frame},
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
