// The multiplayer set-up page's drawing: the scene view inside the page's frame, the green
// background and the frame's pictures, each player's icon in the colour of the first choice,
// then per player, in a quadrant of its own, the posed character with its weapon, and last the
// three choices of every player (the cursor's row red) and the ready mark.
#include <cstdint>

#include "frontend/front_end_drawing.h"
#include "frontend/hud_drawing.h"
#include "frontend/image_calls.h"
#include "frontend/setup_layout.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "oslib/console_time.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/game_state_layout.h"
#include "system/text_calls.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::frontend;
using generated::rendering::append_command;
using generated::system::current_view;
using generated::system::player_count;
using generated::world::player_views;

namespace {

// The scene's screen area: x 24..296, y 16..224; the scissor keeps drawing inside it.
constexpr int32_t scene_left = 24;
constexpr int32_t scene_top = 16;
constexpr uint32_t scene_width = 272;
constexpr uint32_t scene_height = 208;
constexpr Command scene_scissor{0xED060040, 0x004A0380};
constexpr Command full_scissor{0xED000000, 0x005003C0};

constexpr Command tinted_texture_combine{0xFC119623, 0xFF2FFFFF};
constexpr Command pipe_sync{0xE7000000, 0};

struct Picture {
    uint32_t image;
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};
// The title and the frame around the four quadrants.
constexpr Picture frame_pictures[] = {
    {10, 47, 26, 228, 13}, {4, 26, 16, 268, 3},   {4, 26, 48, 268, 3}, {2, 26, 134, 133, 3}, {2, 26, 221, 133, 3},
    {3, 162, 134, 132, 3}, {3, 162, 221, 132, 3}, {5, 23, 16, 3, 208}, {6, 159, 51, 3, 173}, {7, 294, 16, 3, 208},
};

// Player icons: the picture of each first choice (bytes), at the player's position (words),
// tinted with the first choice's colour.
constexpr uint32_t icon_pictures = 0x800A7F10;
constexpr uint32_t icon_x = 0x800A82D8;
constexpr uint32_t icon_y = 0x800A82E8;
constexpr uint32_t icon_width = 48;
constexpr uint32_t icon_height = 30;
constexpr uint32_t opaque = 255;

// The animation clock: a request halfword (set by the game elsewhere) resets the scene; two
// time words per player (the idle and the joined animation), the 64-bit start time and two
// halfwords the reset sets.
constexpr uint32_t clock_reset_request = 0x800A841C;
constexpr uint32_t idle_times = 0x80163E50;
constexpr uint32_t joined_times = 0x80163E60;
constexpr uint32_t clock_start_high = 0x80163E70;
constexpr uint32_t clock_start_low = 0x80163E74;
constexpr uint32_t clock_started = 0x80163E78;      // halfword
constexpr uint32_t clock_second_flag = 0x80163E7A;  // halfword
constexpr uint32_t ticks_per_millisecond = 46875;

// The placement record the character and its weapon are drawn at: three angles, the position
// (+0x10) and three scale factors (+0x20), each a vector of three floats; the reset values.
constexpr uint32_t placement = 0x80163DF0;
constexpr uint32_t placement_position = placement + 0x10;
constexpr uint32_t placement_scales = placement + 0x20;
constexpr uint32_t reset_first_angle = 0x80098D74;  // float
constexpr uint32_t reset_scale = 0x80098D78;        // float

// Each player's quadrant: left and top (signed halfwords at the low half of each word).
constexpr uint32_t quadrant_left = 0x800A832A;
constexpr uint32_t quadrant_top = 0x800A833A;
constexpr int32_t quadrant_width = 130;
constexpr int32_t quadrant_height = 83;

// Posing: the pose set of each value (two words: idle, joined), the animation's playback record
// and its rate word, and the factor of the joined animation's end test.
constexpr uint32_t pose_sets = 0x800A826C;
constexpr uint32_t animation_record = 0x800A83E4;
constexpr uint32_t animation_rate = 0x800A83EC;
constexpr uint32_t joined_end_factor = 0x80098D7C;  // float
constexpr uint32_t clip_length = 0x4;               // word of the selected clip's header
constexpr uint32_t pose_the_skeleton = 0x0400;

// The weapon: a weapon type per first choice, then the hand's placement matrix (roll, pitch,
// heading, scale, x, y, z) and the hand's point, all game data; drawn as the game draws a
// held weapon.
constexpr uint32_t weapon_types = 0x800A838C;
constexpr uint32_t hand_matrix = 0x800A839C;
constexpr uint32_t hand_point = 0x800A83B8;
constexpr uint32_t weapon_draw_flags = 16;

// The choices' lines: per player the first line's y and the centring span (words); the names
// of the three choices (word tables of string addresses) and the ready mark.
constexpr uint32_t line_y = 0x800A82F8;
constexpr uint32_t line_left = 0x800A8308;
constexpr uint32_t line_right = 0x800A8318;
constexpr int32_t line_step = 13;
constexpr uint32_t first_choice_names = 0x800A7F34;
constexpr uint32_t value_names = 0x800A7FB4;
constexpr uint32_t third_choice_names = 0x800A82CC;
constexpr uint32_t ready_x = 0x800A8348;
constexpr uint32_t ready_y = 0x800A8358;
constexpr uint32_t ready_text = 0x80098D6C;

// The draw's frame: the largest call's stack words (the model draw's seven), then the posing's
// root-motion vector (the routine's cleared 12-byte local) and angles, and the hand's matrix.
namespace draw_frame {
constexpr uint32_t root_motion = call_frame_size(7);
constexpr uint32_t angles = root_motion + 12;  // three halfwords
constexpr uint32_t matrix = angles + 8;        // the hand's float matrix, 8-byte aligned
constexpr uint32_t size = matrix + 64;
}  // namespace draw_frame

uint32_t players(const uint8_t* rdram) {
    int32_t count = load_s32(rdram, player_count);
    return count < 0 ? 0 : static_cast<uint32_t>(count);
}

uint32_t first_choice(const uint8_t* rdram, uint32_t player) {
    return load_u32(rdram, mp_setup_record(player) + mp_record::first_choice);
}
uint32_t chosen_value(const uint8_t* rdram, uint32_t player) {
    return load_u32(rdram, mp_setup_record(player) + mp_record::value);
}

void draw_picture(uint8_t* rdram, StackFrame& frame, const Picture& p) {
    draw_bundle_image(frame, load_u32(rdram, mp_images), p.image, p.x, p.y, p.width, p.height);
}

// The page's 3D scene view, the first player view (the enter routine sets it up), covers the
// page's frame; its camera and matrices, then the frame's scissor.
void set_up_scene_view(uint8_t* rdram, recomp_context* ctx, StackFrame& frame) {
    // The screen area is the scissor's rectangle of the same step: the viewport routine takes x,
    // y, width and height.
    frame.call(func_8000B54C, player_views, static_cast<uint32_t>(scene_left), static_cast<uint32_t>(scene_top),
               scene_width, scene_height);
    call_routine(rdram, ctx, func_80009AC0, player_views);
    call_routine(rdram, ctx, func_8002EC1C, player_views);
    write_command(rdram, scene_scissor);
}

// Each player's icon, tinted with the first choice's colour.
void draw_player_icons(uint8_t* rdram, StackFrame& frame) {
    write_command(rdram, tinted_texture_combine);
    for (uint32_t player = 0; player < players(rdram); ++player) {
        uint32_t choice = first_choice(rdram, player);
        write_primitive_colour(rdram, hud_colour(rdram, choice, opaque));
        draw_picture(rdram, frame,
                     {load_u8(rdram, icon_pictures + choice), load_u32(rdram, icon_x + 4 * player),
                      load_u32(rdram, icon_y + 4 * player), icon_width, icon_height});
    }
}

// A reset request restarts every player's animations at the scene's first placement; then the
// milliseconds since the last frame, the start moved to now.
uint32_t advance_clock(uint8_t* rdram, recomp_context* ctx) {
    if (load_u16(rdram, clock_reset_request) != 0) {
        store_u16(rdram, clock_reset_request, 0);
        for (uint32_t player = 0; player < mp_player_slots; ++player) {
            store_u32(rdram, idle_times + 4 * player, 0);
            store_u32(rdram, joined_times + 4 * player, 0);
        }
        float scale = load_f32(rdram, reset_scale);
        store_f32(rdram, placement, load_f32(rdram, reset_first_angle));
        for (uint32_t k = 1; k < 3; ++k) {
            store_u32(rdram, placement + 4 * k, 0);
        }
        for (uint32_t k = 0; k < 3; ++k) {
            store_u32(rdram, placement_position + 4 * k, 0);
            store_f32(rdram, placement_scales + 4 * k, scale);
        }
        uint64_t now = generated::oslib::console_time(rdram, ctx);
        store_u32(rdram, clock_start_high, static_cast<uint32_t>(now >> 32));
        store_u32(rdram, clock_start_low, static_cast<uint32_t>(now));
        store_u16(rdram, clock_started, 1);
        store_u16(rdram, clock_second_flag, 0);
    }
    uint64_t start = uint64_t{load_u32(rdram, clock_start_high)} << 32 | load_u32(rdram, clock_start_low);
    uint64_t now = generated::oslib::console_time(rdram, ctx);
    call_routine(rdram, ctx, func_800953B0, Word64{now - start}, Word64{ticks_per_millisecond});
    uint32_t elapsed = static_cast<uint32_t>(result_u64(ctx));
    store_u32(rdram, clock_start_high, static_cast<uint32_t>(now >> 32));
    store_u32(rdram, clock_start_low, static_cast<uint32_t>(now));
    return elapsed;
}

bool joined(const uint8_t* rdram, uint32_t player) {
    return load_u32(rdram, mp_joined + 4 * player) != 0;
}

// The joined animation plays once: past its length (K × the clip's length ÷ the rate, the
// player's joined time read as unsigned) both times and the joined word go back to 0.
void end_joined_animation(uint8_t* rdram, uint32_t player) {
    int32_t length = load_s32(rdram, load_u32(rdram, generated::units::cur_clip_header) + clip_length);
    float end = load_f32(rdram, joined_end_factor) * cvt_s_w(length) / cvt_s_w(load_s32(rdram, animation_rate));
    if (end < static_cast<float>(load_u32(rdram, joined_times + 4 * player))) {
        store_u32(rdram, idle_times + 4 * player, 0);
        store_u32(rdram, joined_times + 4 * player, 0);
        store_u32(rdram, mp_joined + 4 * player, 0);
    }
}

// Poses the player's skeleton in unit slot `player` (the front end has no units: the slots are
// free, one per player as the model viewer uses slot 0). The playback record is the model
// definition, its rate word the rate (its low halfword is a model definition's rate at +0x0A),
// the clip time the player's time word; the root motion and angles go to the frame's locals.
void pose_player(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t player, uint32_t time_word) {
    uint32_t pose_set =
        load_u32(rdram, pose_sets + 8 * chosen_value(rdram, player) + 4 * (joined(rdram, player) ? 1 : 0));
    call_routine(rdram, ctx, func_80023560, pose_set);
    if (joined(rdram, player)) {
        end_joined_animation(rdram, player);
    }
    frame.call(func_80024ADC, player, animation_record, load_u32(rdram, animation_rate), time_word,
               frame.address(draw_frame::root_motion), frame.address(draw_frame::angles), pose_the_skeleton);
}

// The character: the model of the chosen unit type's class, drawn from its first (finest)
// MeshList at the placement record in the current view, opaque, with no view masked; a class
// whose model takes the first model's part lists gets the first model as segment 14's base, as
// a unit of such a class is drawn in a level.
void draw_character(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t player) {
    namespace units = generated::units;
    call_routine(rdram, ctx, func_8005A6E8, load_u16(rdram, mp_setup_record(player) + 2), 0.0f);
    uint32_t type = load_u32(rdram, units::unit_type_table + 4 * chosen_value(rdram, player));
    uint32_t model_class = load_u32(rdram, type + units::unit_type::unit_class);
    uint32_t model = load_u32(rdram, mp_model_blocks + 4 * model_class);
    uint32_t entry = units::unit_model_files + units::unit_model_file::size * model_class;
    uint32_t shared_base =
        load_u16(rdram, entry + units::unit_model_file::shares_class_0) != 0 ? load_u32(rdram, mp_model_blocks) : 0;
    constexpr uint32_t finest_mesh_list = 0;
    constexpr uint32_t every_view = 0;
    frame.call(func_80024704, player, 0u, finest_mesh_list, load_u32(rdram, current_view), placement,
               placement_position, load_f32(rdram, placement_scales), model, opaque, every_view, shared_base);
}

// The weapon of the player's first choice, its hand point carried by the hand's matrix into the
// placement record's position, drawn there with the record's angles and scales.
void draw_weapon(uint8_t* rdram, StackFrame& frame, uint32_t player) {
    namespace groups = generated::groups;
    uint32_t type = load_u32(rdram, weapon_types + 4 * first_choice(rdram, player));
    uint32_t model = load_u32(rdram, groups::weapon_descriptor_of(rdram, type) + groups::weapon_descriptor::model);
    uint32_t matrix = frame.address(draw_frame::matrix);
    auto f = [rdram](uint32_t address) {
        return load_f32(rdram, address);
    };
    frame.call(func_80087050, matrix, f(hand_matrix), f(hand_matrix + 4), f(hand_matrix + 8), f(hand_matrix + 12),
               f(hand_matrix + 16), f(hand_matrix + 20), f(hand_matrix + 24));
    frame.call(func_8008628C, matrix, f(hand_point), f(hand_point + 4), f(hand_point + 8), placement_position,
               placement_position + 4, placement_position + 8);
    frame.call(func_80026A2C, load_u32(rdram, current_view), model, placement, placement_position, placement_scales,
               opaque, weapon_draw_flags);
}

void draw_player_scene(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t player, uint32_t elapsed) {
    int32_t left = load_s16(rdram, quadrant_left + 4 * player);
    int32_t top = load_s16(rdram, quadrant_top + 4 * player);
    frame.call(func_8000B5FC, player_views, static_cast<uint32_t>(left), static_cast<uint32_t>(top),
               static_cast<uint32_t>(left + quadrant_width), static_cast<uint32_t>(top + quadrant_height));
    bool plays_joined = load_u16(rdram, clock_started) == 0 || joined(rdram, player);
    uint32_t time_word = (plays_joined ? joined_times : idle_times) + 4 * player;
    store_u32(rdram, time_word, load_u32(rdram, time_word) + elapsed);
    pose_player(rdram, ctx, frame, player, time_word);
    draw_character(rdram, ctx, frame, player);
    draw_weapon(rdram, frame, player);
}

void set_text_colour(uint8_t* rdram, recomp_context* ctx, bool red) {
    constexpr uint32_t full = 255;
    uint32_t other = red ? 0u : full;
    generated::system::set_text_colour(rdram, ctx, full, other, other, full);
}

// Each player's three choices, centred in the player's span, the cursor's row red; the ready
// mark in white.
void print_choices(uint8_t* rdram, recomp_context* ctx, uint32_t pointer_word) {
    for (uint32_t player = 0; player < players(rdram); ++player) {
        uint32_t record = mp_setup_record(player);
        uint32_t names[] = {
            load_u32(rdram, first_choice_names + 4 * first_choice(rdram, player)),
            load_u32(rdram, value_names + 4 * chosen_value(rdram, player)),
            load_u32(rdram, third_choice_names + 4 * load_u8(rdram, record + mp_record::third_choice)),
        };
        int32_t y = load_s32(rdram, line_y + 4 * player);
        int32_t row = load_s32(rdram, mp_setup_rows + 4 * player);
        for (int32_t line = 0; line < 3; ++line) {
            set_text_colour(rdram, ctx, line == row);
            call_routine(rdram, ctx, func_8005E2CC, 0u, static_cast<uint32_t>(y + line_step * line));
            call_routine(rdram, ctx, func_8005EA70, pointer_word, names[line], load_u32(rdram, line_left + 4 * player),
                         load_u32(rdram, line_right + 4 * player));
        }
        if (load_u8(rdram, mp_ready + player) != 0) {
            set_text_colour(rdram, ctx, false);
            call_routine(rdram, ctx, func_8005E2CC, load_u32(rdram, ready_x + 4 * player),
                         load_u32(rdram, ready_y + 4 * player));
            call_routine(rdram, ctx, func_8005E44C, pointer_word, ready_text);
        }
    }
}

}  // namespace

// Multiplayer set-up draw (a0 = the address of the display-list write pointer).
extern "C" void func_8003BF20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, draw_frame::size);
    set_up_scene_view(rdram, ctx, frame);
    write_page_background(rdram);
    write_command(rdram, rgba16_lookup);
    write_command(rdram, translucent_render_mode);
    for (const Picture& picture : frame_pictures) {
        draw_picture(rdram, frame, picture);
    }
    draw_player_icons(rdram, frame);
    write_command(rdram, pipe_sync);
    write_command(rdram, image_combine);
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, frame.address(draw_frame::root_motion) + 4 * k, 0);
    }
    call_routine(rdram, ctx, func_80028A1C);
    uint32_t elapsed = advance_clock(rdram, ctx);
    for (uint32_t player = 0; player < players(rdram); ++player) {
        draw_player_scene(rdram, ctx, frame, player, elapsed);
    }
    write_command(rdram, full_scissor);
    call_routine(rdram, ctx, func_8005FAAC, pointer_word);
    print_choices(rdram, ctx, pointer_word);
}
