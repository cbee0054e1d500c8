// The split-screen player overlays: with two to four players each view gets its own 2D overlay,
// drawn after all views and before the HUD pass. One builder draws the two-player overlays,
// another the three- and four-player ones; six small entries, reached through the table the
// split-screen layouts fill, give each player's screen area to its builder. An overlay holds the
// scope or the crosshair while the player aims, the timed message, the controller pause's
// prompt, the match result, the health bar, the weapon's icon and its ammunition count.
#include <algorithm>

#include "frontend/front_end_drawing.h"
#include "frontend/hud_drawing.h"
#include "frontend/hud_layout.h"
#include "generated/routines.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/game_state_layout.h"
#include "system/text_calls.h"
#include "system/video_layout.h"
#include "units/unit_layout.h"
#include "world/view_window_layout.h"

using namespace recomp;
using namespace generated::frontend;
using generated::rendering::display_list_head;
namespace player = generated::objects::player;
namespace player_unit = generated::objects::unit;

namespace {

// The two-player builder's layout constants (floats of the game's data unless marked double).
namespace two_player_layout {
constexpr uint32_t scope_x = 0x800980A8;
constexpr uint32_t scope_texels = 0x800980B0;  // double
constexpr uint32_t scope_width = 0x800980B8;
constexpr uint32_t scope_height = 0x800980BC;
constexpr uint32_t ratio_limit = 0x800980C0;  // double
constexpr uint32_t ratio_above_limit = 0x800980C8;
constexpr uint32_t bar_x = 0x800980CC;
constexpr uint32_t bar_length_factor = 0x800980D0;
constexpr uint32_t bar_y = 0x800980D4;
constexpr uint32_t bar_length_scale = 0x800980D8;  // double
constexpr uint32_t bar_frame_x = 0x800980E0;
constexpr uint32_t bar_frame_y = 0x800980E4;
constexpr uint32_t label_x = 0x800980E8;
constexpr uint32_t label_y = 0x800980EC;
constexpr uint32_t icon_x = 0x800980F0;
constexpr uint32_t icon_y = 0x800980F4;
constexpr uint32_t ammunition_x = 0x800980F8;
constexpr uint32_t ammunition_y = 0x800980FC;
}  // namespace two_player_layout

// The three- and four-player builder's: some chosen by the area's column.
namespace split_layout {
constexpr uint32_t full_width_scope_texels = 0x80098100;  // double
constexpr uint32_t scope_texels = 0x80098108;             // double
constexpr uint32_t scope_width = 0x80098110;
constexpr uint32_t scope_height = 0x80098114;
constexpr uint32_t ratio_limit = 0x80098118;  // double
constexpr uint32_t ratio_above_limit = 0x80098120;
constexpr uint32_t bar_length_factor = 0x80098124;
constexpr uint32_t bar_y = 0x80098128;
constexpr uint32_t bar_length_scale = 0x80098130;  // double
constexpr uint32_t left_icon_x = 0x80098138;
constexpr uint32_t right_icon_x = 0x8009813C;
constexpr uint32_t icon_y = 0x80098140;
constexpr uint32_t left_ammunition_x = 0x80098144;
constexpr uint32_t right_ammunition_x = 0x80098148;
constexpr uint32_t ammunition_y = 0x8009814C;
// The bar's x offset in reference pixels, in the left and the right column.
constexpr float left_bar_x = 49.0f;
constexpr float right_bar_x = 201.0f;
}  // namespace split_layout

// Strings of the game's data: the controller prompt's two lines, the result line for the winner
// and for every other player.
constexpr uint32_t prompt_lines[] = {0x8009806C, 0x80098080};
constexpr uint32_t winner_line = 0x80098098;
constexpr uint32_t other_line = 0x800980A0;

constexpr uint32_t controller_pause = 9;  // game mode
constexpr int8_t no_winner = -1;
constexpr int32_t second_line = 15;  // pixels below the first
constexpr uint32_t scoped_weapon = 3;

// The health bar: dark red, 3 pixels high.
constexpr Colour bar_colour{127, 0, 0};
constexpr int32_t bar_height = 3;

// Icons drawn 38 pixels wide from a 64-texel-wide image, 0x06AA texels a pixel (5.10) both ways;
// the bar frame 4 pixels high from 8 rows, a weapon icon 19 from 32.
constexpr int32_t icon_width = 38;
constexpr int32_t bar_frame_height = 4;
constexpr int32_t weapon_icon_height = 19;
constexpr uint32_t icon_steps = 0x06AA06AA;
constexpr uint32_t crosshair_steps = 0x04000400;  // one texel a pixel

// The player's screen area and the offset of its status elements.
struct Area {
    int32_t x, y, w, h;
    uint32_t player;
    int32_t d;
};

// Where a builder's status elements go: the health ratio's limit and the value above it, the
// bar's length factor and scale, its offsets, the weapon icon's and the count's places.
struct StatusLayout {
    uint32_t ratio_limit, ratio_above_limit, bar_length_factor, bar_length_scale;
    float bar_x;  // reference pixels
    uint32_t bar_y, icon_x, icon_y, ammunition_x, ammunition_y;
};

// What each element reads: the area, the scale and the player's records.
struct Overlay : HudDrawing {
    Area area;
    float sx, sy;
    uint32_t control, unit, weapon, weapon_number;

    float f(uint32_t address) const {
        return load_f32(rdram, address);
    }
    // The status elements' top.
    int32_t top() const {
        return area.y + area.d;
    }
    int32_t centre_row() const {
        return top() + area.h / 2;
    }
    // trunc(area corner + constant × scale): a place among the status elements.
    int32_t status_x(uint32_t address) const {
        return trunc_w_s(cvt_s_w(area.x) + sx * f(address));
    }
    int32_t status_y(uint32_t address) const {
        return trunc_w_s(cvt_s_w(top()) + sy * f(address));
    }
    bool aiming() const {
        return generated::frontend::aiming(rdram, control);
    }
    bool holds_scoped_weapon() const {
        return weapon != 0 && load_u32(rdram, weapon + weapon_record::kind) == scoped_weapon;
    }
};

Overlay overlay_for(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, const Area& area) {
    uint32_t control = generated::objects::player_object(rdram, area.player);
    uint32_t unit = load_u32(rdram, control + player::unit);
    return {{rdram, ctx, frame},
            area,
            load_f32(rdram, hud_scale_x),
            load_f32(rdram, hud_scale_y),
            control,
            unit,
            load_u32(rdram, unit + player_unit::weapon_object),
            load_u32(rdram, unit + player_unit::weapon_type)};
}

int32_t screen_width(const uint8_t* rdram) {
    return load_s32(rdram, generated::system::screen_width);
}
int32_t screen_height(const uint8_t* rdram) {
    return load_s32(rdram, generated::system::screen_height);
}

// E0: font 0 in opaque white.
void text_defaults(const Overlay& o) {
    select_font_0(o);
    generated::system::set_text_colour(o.rdram, o.ctx, opaque, opaque, opaque, opaque);
}

// The scope's black bars over the screen's outer quarters, from the area's top down over half
// the screen, whatever the area's width.
void draw_scope_bars(const Overlay& o) {
    int32_t w = screen_width(o.rdram);
    int32_t h = screen_height(o.rdram);
    flat_rectangle(o, 0, o.area.y, w / 4, h / 2, black);
    flat_rectangle(o, (3 * w) / 4, o.area.y, w / 4, h / 2, black);
}

// The scope's texels per pixel: N ÷ scale in double precision.
float texels_per_pixel(const Overlay& o, uint32_t numerator, float scale) {
    return cvt_s_d(load_f64(o.rdram, numerator) / cvt_d_s(scale));
}

// E1 of the two-player overlay: the scope at its layout place, with the bars.
void draw_two_player_scope(const Overlay& o) {
    if (!o.holds_scoped_weapon() || !o.aiming()) {
        return;
    }
    uint32_t image = prepare_scope_image(o);
    if (image == 0) {
        return;
    }
    using namespace two_player_layout;
    draw_scope_image(o, image,
                     {trunc_w_s(o.sx * o.f(scope_x)), o.area.y, trunc_w_s(o.sx * o.f(scope_width)),
                      trunc_w_s(o.sy * o.f(scope_height)), texels_per_pixel(o, scope_texels, o.sx),
                      texels_per_pixel(o, two_player_layout::scope_texels, o.sy)});
    draw_scope_bars(o);
}

// E1 of the three- and four-player overlay: three players' top view (the full-width area) gets
// the middle half of the screen with the bars, every other view the scope at its own corner.
void draw_split_scope(const Overlay& o) {
    if (!o.holds_scoped_weapon() || !o.aiming()) {
        return;
    }
    uint32_t image = prepare_scope_image(o);
    if (image == 0) {
        return;
    }
    using namespace split_layout;
    if (generated::system::players(o.rdram) == 3 && o.area.player == 0) {
        int32_t w = screen_width(o.rdram);
        int32_t h = screen_height(o.rdram);
        draw_scope_image(o, image,
                         {w / 4, o.area.y, w / 2, h / 2, texels_per_pixel(o, full_width_scope_texels, o.sx),
                          texels_per_pixel(o, full_width_scope_texels, o.sy)});
        draw_scope_bars(o);
        return;
    }
    draw_scope_image(
        o, image,
        {o.area.x, o.area.y, trunc_w_s(o.sx * o.f(scope_width)), trunc_w_s(o.sy * o.f(scope_height)),
         texels_per_pixel(o, split_layout::scope_texels, o.sx), texels_per_pixel(o, split_layout::scope_texels, o.sy)});
}

// E3: the crosshair centred in the area (its own y, without the status offset), one texel a
// pixel.
void draw_crosshair(const Overlay& o) {
    if (o.weapon == 0 || o.holds_scoped_weapon() || !o.aiming()) {
        return;
    }
    int32_t tw = load_u16(o.rdram, crosshair_image + crosshair::width);
    int32_t th = load_u16(o.rdram, crosshair_image + crosshair::height);
    write_crosshair_texture(o.rdram);
    int32_t xl = o.area.x + o.area.w / 2 - (tw >> 1);
    int32_t yl = o.area.y + o.area.h / 2 - (th >> 1);
    write_texture_rectangle(o.rdram, {xl, yl, xl + tw, yl + th});
    write_texture_steps(o.rdram, crosshair_steps);
}

// E4.
void draw_message(const Overlay& o) {
    draw_player_message(o, o.control, o.centre_row(), o.area.x, o.area.x + o.area.w);
}

// E5: the two prompt lines for a player whose controller play still waits for.
void draw_controller_prompt(const Overlay& o) {
    if (load_u32(o.rdram, generated::system::game_mode) != controller_pause ||
        load_u8(o.rdram, generated::system::controller_wait_flags + o.area.player) == 0) {
        return;
    }
    text_state(o);
    text_at(o, 0, o.centre_row());
    select_font_0(o);
    generated::system::set_text_colour(o.rdram, o.ctx, opaque, opaque, opaque, opaque);
    print_centred(o, prompt_lines[0], o.area.x, o.area.x + o.area.w);
    text_at(o, 0, o.centre_row() + second_line);
    print_centred(o, prompt_lines[1], o.area.x, o.area.x + o.area.w);
}

// E6: once the match is decided, the winner's line to the winner and the other line to the
// rest; with `replaces_message` the player's message is emptied first.
void draw_match_result(const Overlay& o, bool replaces_message) {
    int8_t winner = load_s8(o.rdram, generated::units::match_winner);
    if (winner == no_winner) {
        return;
    }
    uint32_t message = load_u32(o.rdram, o.control + player::message);
    if (replaces_message && message != 0) {
        store_u8(o.rdram, message, 0);
    }
    text_state(o);
    text_at(o, 0, o.centre_row() + second_line);
    select_font_0(o);
    uint32_t line = winner == static_cast<int32_t>(o.area.player) ? winner_line : other_line;
    print_centred(o, line, o.area.x, o.area.x + o.area.w);
}

// E7: the hit points' share of the start value (none below zero, the layout's value above its
// limit) as a dark red bar.
void draw_health_bar(const Overlay& o, const StatusLayout& layout) {
    int32_t hit_points = std::max<int32_t>(load_s16(o.rdram, o.unit + player_unit::hit_points), 0);
    float ratio = cvt_s_w(hit_points) / cvt_s_w(load_s16(o.rdram, o.control + player::start_hit_points));
    if (cvt_d_s(ratio) > load_f64(o.rdram, layout.ratio_limit)) {
        ratio = o.f(layout.ratio_above_limit);
    }
    int32_t units = trunc_w_s(ratio * o.f(layout.bar_length_factor));
    int32_t length = trunc_w_d(cvt_d_w(units) * load_f64(o.rdram, layout.bar_length_scale));
    int32_t x = o.area.x + trunc_w_s(o.sx * layout.bar_x);
    int32_t y = o.top() + trunc_w_s(o.sy * o.f(layout.bar_y));
    flat_rectangle(o, x, y, length, bar_height, bar_colour);
}

// An icon of the HUD icon file, 38 pixels wide, tinted by entry `colour_index` of the colour
// table: opaque while loading, at alpha 0xC4 for the rectangle.
void draw_icon(const Overlay& o, uint32_t entry, const IconShape& shape, uint32_t colour_index, int32_t xl, int32_t yl,
               int32_t height) {
    write_icon_state(o.rdram);
    write_primitive_colour(o.rdram, hud_colour(o.rdram, colour_index, opaque));
    write_icon_texture(o.rdram, entry, shape);
    write_primitive_colour(o.rdram, hud_colour(o.rdram, colour_index, icon_alpha));
    write_texture_rectangle(o.rdram, {xl, yl, xl + icon_width, yl + height});
    write_texture_steps(o.rdram, icon_steps);
}

// E8, two-player overlay only.
void draw_bar_frame(const Overlay& o) {
    draw_icon(o, bar_frame_icon, bar_frame, 0, o.status_x(two_player_layout::bar_frame_x),
              o.status_y(two_player_layout::bar_frame_y), bar_frame_height);
}

// E9: the current weapon's icon in the unit's colour, whether it holds a weapon record or not.
void draw_weapon_icon(const Overlay& o, const StatusLayout& layout) {
    draw_icon(o, load_u32(o.rdram, weapon_icon_table + 4 * o.weapon_number), weapon_icon,
              load_u32(o.rdram, o.unit + player_unit::colour_index), o.status_x(layout.icon_x),
              o.status_y(layout.icon_y), weapon_icon_height);
}

// E9 of the two-player overlay: weapon 14 shows its label in place of the icon.
void draw_weapon_or_label(const Overlay& o, const StatusLayout& layout) {
    if (o.weapon_number != weapon_with_label) {
        draw_weapon_icon(o, layout);
        return;
    }
    text_state(o);
    text_at(o, o.status_x(two_player_layout::label_x), o.status_y(two_player_layout::label_y));
    call_routine(o.rdram, o.ctx, func_8005E44C, display_list_head, weapon_14_label);
}

// E10: the rounds loaded plus the reserve for the weapon number, ending at the count's place.
void draw_ammunition(const Overlay& o, const StatusLayout& layout) {
    if (o.weapon == 0 || o.weapon_number == weapon_without_count) {
        return;
    }
    uint32_t rounds = load_u32(o.rdram, o.weapon + weapon_record::loaded) +
                      load_u16(o.rdram, o.control + player::ammunition + 2 * o.weapon_number);
    text_state(o);
    select_font_0(o);
    text_at(o, o.status_x(layout.ammunition_x), o.status_y(layout.ammunition_y));
    print_large(o, static_cast<int32_t>(rounds));
}

StatusLayout two_player_status(const Overlay& o) {
    using namespace two_player_layout;
    return {ratio_limit, ratio_above_limit, bar_length_factor, bar_length_scale, o.f(bar_x), bar_y, icon_x,
            icon_y,      ammunition_x,      ammunition_y};
}

// The three- and four-player status layout of the left column (or the right one).
StatusLayout split_status(bool left_column) {
    using namespace split_layout;
    return {ratio_limit,
            ratio_above_limit,
            bar_length_factor,
            bar_length_scale,
            left_column ? left_bar_x : right_bar_x,
            bar_y,
            left_column ? left_icon_x : right_icon_x,
            icon_y,
            left_column ? left_ammunition_x : right_ammunition_x,
            ammunition_y};
}

void call_two_player_builder(uint8_t* rdram, recomp_context* ctx, const Area& a) {
    StackFrame frame(rdram, ctx, call_frame_size(2));
    frame.call(func_80032398, a.x, a.y, a.w, a.h, a.player, a.d);
}

// `left_column`: the area lies at the screen's left edge.
void call_split_builder(uint8_t* rdram, recomp_context* ctx, const Area& a, bool left_column) {
    StackFrame frame(rdram, ctx, call_frame_size(3));
    frame.call(func_80033A30, a.x, a.y, a.w, a.h, a.player, a.d, left_column ? 1u : 0u);
}

int32_t half_width(const uint8_t* rdram) {
    return screen_width(rdram) / 2;
}
int32_t half_height(const uint8_t* rdram) {
    return screen_height(rdram) / 2;
}
bool three_players(const uint8_t* rdram) {
    return generated::system::players(rdram) == 3;
}

constexpr int32_t top_row_offset = 10;      // the three- and four-player top row's status offset
constexpr int32_t lower_view_offset = -10;  // two players one above the other: the lower view's

}  // namespace

// The two-player overlay: a0 area x, a1 area y, a2 area width, a3 area height, sp+0x10 player
// slot, sp+0x14 the status elements' vertical offset. The crosshair comes before the message,
// and a decided match leaves the message as it is.
extern "C" void func_80032398(uint8_t* rdram, recomp_context* ctx) {
    Area area{static_cast<int32_t>(argument(rdram, ctx, 0)),
              static_cast<int32_t>(argument(rdram, ctx, 1)),
              static_cast<int32_t>(argument(rdram, ctx, 2)),
              static_cast<int32_t>(argument(rdram, ctx, 3)),
              argument(rdram, ctx, 4),
              static_cast<int32_t>(argument(rdram, ctx, 5))};
    StackFrame frame(rdram, ctx, hud_frame_size);
    Overlay o = overlay_for(rdram, ctx, frame, area);
    StatusLayout status = two_player_status(o);
    text_defaults(o);
    draw_two_player_scope(o);
    write_2d_setup(rdram);
    draw_crosshair(o);
    draw_message(o);
    draw_controller_prompt(o);
    draw_match_result(o, false);
    draw_health_bar(o, status);
    draw_bar_frame(o);
    draw_weapon_or_label(o, status);
    draw_ammunition(o, status);
}

// The three- and four-player overlay: the two-player builder's six arguments and sp+0x18 the
// left-column flag. The message, prompt and result come before the crosshair; a decided match
// empties the message. No bar frame, and every weapon shows its icon.
extern "C" void func_80033A30(uint8_t* rdram, recomp_context* ctx) {
    Area area{static_cast<int32_t>(argument(rdram, ctx, 0)),
              static_cast<int32_t>(argument(rdram, ctx, 1)),
              static_cast<int32_t>(argument(rdram, ctx, 2)),
              static_cast<int32_t>(argument(rdram, ctx, 3)),
              argument(rdram, ctx, 4),
              static_cast<int32_t>(argument(rdram, ctx, 5))};
    bool left_column = argument(rdram, ctx, 6) != 0;
    StackFrame frame(rdram, ctx, hud_frame_size);
    Overlay o = overlay_for(rdram, ctx, frame, area);
    StatusLayout status = split_status(left_column);
    text_defaults(o);
    draw_split_scope(o);
    write_2d_setup(rdram);
    draw_message(o);
    draw_controller_prompt(o);
    draw_match_result(o, true);
    draw_crosshair(o);
    draw_health_bar(o, status);
    draw_weapon_icon(o, status);
    draw_ammunition(o, status);
}

// Player 0 of two: the top (or left) view.
extern "C" void func_80034DA0(uint8_t* rdram, recomp_context* ctx) {
    call_two_player_builder(rdram, ctx, {0, 0, screen_width(rdram), half_height(rdram), 0, 0});
}

// Player 1 of two: the lower view, its status elements 10 pixels up; side by side, the right
// view, whose area keeps the whole screen's width from the middle on.
extern "C" void func_80034DE4(uint8_t* rdram, recomp_context* ctx) {
    Area area = load_u8(rdram, generated::world::split_orientation) != 0
                    ? Area{0, half_height(rdram), screen_width(rdram), half_height(rdram), 1, lower_view_offset}
                    : Area{half_width(rdram), 0, screen_width(rdram), half_height(rdram), 1, 0};
    call_two_player_builder(rdram, ctx, area);
}

// Player 0 of three (the whole top half) or four (the top left quarter).
extern "C" void func_80034E7C(uint8_t* rdram, recomp_context* ctx) {
    int32_t w = three_players(rdram) ? screen_width(rdram) : half_width(rdram);
    call_split_builder(rdram, ctx, {0, 0, w, half_height(rdram), 0, top_row_offset}, true);
}

// Player 1 of three (bottom left) or four (top right).
extern "C" void func_80034F18(uint8_t* rdram, recomp_context* ctx) {
    if (three_players(rdram)) {
        call_split_builder(rdram, ctx, {0, half_height(rdram), half_width(rdram), half_height(rdram), 1, 0}, true);
    } else {
        call_split_builder(rdram, ctx, {half_width(rdram), 0, half_width(rdram), half_height(rdram), 1, top_row_offset},
                           false);
    }
}

// Player 2 of three (bottom right) or four (bottom left).
extern "C" void func_80034FCC(uint8_t* rdram, recomp_context* ctx) {
    if (three_players(rdram)) {
        call_split_builder(rdram, ctx,
                           {half_width(rdram), half_height(rdram), half_width(rdram), half_height(rdram), 2, 0}, false);
    } else {
        call_split_builder(rdram, ctx, {0, half_height(rdram), half_width(rdram), half_height(rdram), 2, 0}, true);
    }
}

// Player 3 of four: the bottom right quarter.
extern "C" void func_80035078(uint8_t* rdram, recomp_context* ctx) {
    call_split_builder(rdram, ctx, {half_width(rdram), half_height(rdram), half_width(rdram), half_height(rdram), 3, 0},
                       false);
}
