// The control handler of a player control object: the pause menu's navigation while a page is
// open, the restart chord, and in normal play the stick sector and action codes of the input
// record, the pause request and its delayed mute, aiming with the first-person look, the
// weapon's camera preset, the view setting and the camera re-initialisation.
#include <bit>
#include <cmath>

#include "frontend/hud_layout.h"
#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::objects;
namespace player_view = generated::world::player_view;
using generated::frontend::camera_switch;
using generated::frontend::split_map_visible;
using generated::frontend::pause_menu::owner_index;
using generated::frontend::pause_menu::ownership_flag;
using generated::frontend::pause_menu::stick_threshold;
using generated::system::game_mode;
using generated::system::play_stage;
using generated::system::player_count;
using generated::system::rumble_enabled;
using generated::units::player_unit_routine;

namespace {

// This is 2 to the power 31; current_look_rate hands it to angle_from_product along with the
// product to convert.
constexpr double unsigned_bound = 2147483648.0;  // the game's bound for double-to-unsigned conversion

// Button bits of the input record.
constexpr uint16_t restart_chord = 0x0002 | 0x0080 | 0x0100;
constexpr uint16_t pause_button = 0x1000;  // in the newly pressed buttons
// The same bit value as camera_reset_button, but tested in the pressed and held bits, so one
// button aims while down and brings the camera back when let go.
constexpr uint16_t aim_button = 0x0080;
constexpr uint16_t view_button = 0x0100;
constexpr uint16_t camera_reset_button = 0x0080;  // in the released action bits

// Action codes.
constexpr uint32_t action_at_rest = 0;
constexpr uint32_t action_forward = 1;
constexpr uint32_t action_forward_fast = 2;
constexpr uint32_t action_backward = 3;
constexpr uint32_t action_backward_fast = 4;
constexpr uint32_t action_aim = 11;
// One row of the table that read_action_bits walks; a row without held_too gives its code only
// from the pressed bits.
struct ActionBit {
    uint16_t bit;
    bool held_too;  // also taken from the held action bits
    uint32_t code;
};
// Order matters: a later row overwrites the code of an earlier one. Pressed bits 0x0022 match 12
// first and then 8, so 8 is what stays.
constexpr ActionBit action_bits[] = {{0x0020, false, 12}, {0x0002, false, 8}, {0x0004, true, 9}, {0x0008, true, 10}};

constexpr uint32_t restart_state = 6;

// The pause request: its countdown.
constexpr uint32_t pause_countdown = 0x8009BFFC;
// The pass that makes the request already takes one off, so the word goes 3 to 2 at once, then 1,
// then 0.
constexpr uint32_t pause_frames = 3;
constexpr uint32_t muted_volume = 0;
constexpr uint32_t pause_clock = 2;

constexpr uint32_t aiming_game_mode = 3;

// First-person look: floats and doubles of the game data.
constexpr uint32_t look_stick_scale = 0x800965F0;   // float
constexpr uint32_t look_stick_factor = 0x800965F4;  // float
constexpr uint32_t rate_to_units = 0x800965E8;      // double
constexpr uint32_t units_to_rate = 0x80096600;      // double
constexpr uint32_t rate_wrap_limit = 0x80096608;    // float
constexpr uint32_t rate_wrap = 0x8009660C;          // float
constexpr uint32_t step_wrap = 0x80096618;          // double
constexpr uint32_t upper_limit = 0x80096610;        // double
constexpr uint32_t step_unwrap = 0x80096628;        // float
constexpr uint32_t lower_limit = 0x80096620;        // double
constexpr uint32_t look_wrap_down = 0x8009662C;     // float
constexpr uint32_t look_wrap_up = 0x80096630;       // float
constexpr uint32_t lowest_look = 0x80096634;        // float
constexpr uint32_t highest_look = 0x80096638;       // float
constexpr float look_rate_per_frame = 0.005f;
constexpr float largest_look_step = 0.04f;

constexpr uint8_t view_settings = 3;

// Console addresses read once at handler entry, plus the player's number. They are offsets into
// rdram for the load and store helpers, not host pointers.
struct Player {
    uint32_t object;
    uint32_t unit_object;
    uint32_t input_record;
    uint32_t camera_record;
    uint32_t index;
};

uint16_t pressed(const uint8_t* rdram, const Player& p) {
    return load_u16(rdram, p.input_record + input::pressed);
}
uint16_t pressed_or_held(const uint8_t* rdram, const Player& p) {
    return pressed(rdram, p) | load_u16(rdram, p.input_record + input::held);
}
bool in_first_person(const uint8_t* rdram, uint32_t camera_record) {
    return load_u32(rdram, camera_record + player_view::mode) == player_view::first_person;
}
// Takes a control object rather than a Player because request_pause also calls it for the other
// players; camera and index come from that object.
void reinitialise_camera(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    call_routine(rdram, ctx, func_8000AD08, load_u32(rdram, object + player::camera),
                 static_cast<uint32_t>(load_u8(rdram, object + player::index)));
}

// With one player a single routine does the restart. With more, only this player's unit is put in
// the restart state and the others play on.
void restart(uint8_t* rdram, recomp_context* ctx, const Player& p) {
    if (load_s32(rdram, player_count) <= 1) {
        call_routine(rdram, ctx, func_8001E99C);
        return;
    }
    call_routine(rdram, ctx, func_80056C58, p.unit_object, restart_state, player_unit_routine);
    call_routine(rdram, ctx, func_8005468C, p.unit_object);
    // The flag is cleared after both unit calls, and the other bits of the word are kept.
    uint32_t flags = animation_record_of(rdram, p.unit_object) + animation_record::flags;
    store_u32(rdram, flags, load_u32(rdram, flags) & ~animation_record::camera_stays);
}

// Maps the stick's y to an action code. With a threshold of 40, 41 gives 2, 40 gives 1, 0 gives 0,
// -39 gives 3 and -40 gives 4: the positive bound belongs to the slow sector, the negative one to
// the fast sector.
uint32_t stick_sector(float y, float threshold) {
    if (y > threshold) {
        return action_forward_fast;
    }
    if (y > 0.0f) {
        return action_forward;
    }
    if (y == 0.0f) {
        return action_at_rest;
    }
    if (y > -threshold) {
        return action_backward;
    }
    return action_backward_fast;
}

// The stick's sector, magnitude and angle (0x4000 less the angle of its direction).
void read_stick(uint8_t* rdram, recomp_context* ctx, const Player& p) {
    uint32_t record = p.input_record;
    float x = load_f32(rdram, record + input::stick_x);
    float y = load_f32(rdram, record + input::stick_y);
    // This overwrites the action on every pass, so it must come before read_action_bits and the
    // aiming code, which replace it.
    store_u32(rdram, record + input::action, stick_sector(y, cvt_s_w(load_s32(rdram, stick_threshold))));
    // The old angle has to be saved before the new one is stored at the end of this function.
    store_u16(rdram, record + input::previous_stick_angle, load_u16(rdram, record + input::stick_angle));
    call_routine(rdram, ctx, func_80084640, x * x + y * y);
    float magnitude = result_f32(ctx);
    store_f32(rdram, record + input::magnitude, magnitude);
    uint32_t angle = 0;
    // A centred stick has no direction: the test avoids dividing by zero and leaves the angle at
    // 0.
    if (magnitude != 0.0f) {
        angle = 0x4000 - call_routine(rdram, ctx, func_800421C4, x / magnitude, y / magnitude);
    }
    // Cutting to 16 bits wraps the angle round the full turn: a direction of 0x6000 gives 0x4000 -
    // 0x6000, stored as 0xE000.
    store_u16(rdram, record + input::stick_angle, static_cast<uint16_t>(angle));
}

// A matching button replaces the stick's sector code; with no match the sector code stays.
void read_action_bits(uint8_t* rdram, const Player& p) {
    for (const ActionBit& action : action_bits) {
        uint16_t bits = action.held_too ? pressed_or_held(rdram, p) : pressed(rdram, p);
        if ((bits & action.bit) != 0) {
            store_u32(rdram, p.input_record + input::action, action.code);
        }
    }
}

// The pause request names the menu's owner and puts the first-person cameras back; the pause
// itself comes a few frames later.
void request_pause(uint8_t* rdram, recomp_context* ctx, const Player& p) {
    store_u16(rdram, owner_index, load_u16(rdram, p.input_record + input::controller));
    int32_t players = load_s32(rdram, player_count);
    // Covers every player, not just the one who asked, since the pause stops them all. Only
    // cameras in first person whose unit has a weapon object are put back.
    for (int32_t other = 0; other < players; ++other) {
        uint32_t object = load_u32(rdram, player_objects + 4 * static_cast<uint32_t>(other));
        if (load_u32(rdram, load_u32(rdram, object + player::unit) + unit::weapon_object) != 0 &&
            in_first_person(rdram, load_u32(rdram, object + player::camera))) {
            reinitialise_camera(rdram, ctx, object);
        }
    }
    // A new request while one is running starts the countdown again from the full value.
    store_u32(rdram, pause_countdown, pause_frames);
}

void pause(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8007C548);
    call_routine(rdram, ctx, func_800505D0);
    call_routine(rdram, ctx, func_80050620);
    call_routine(rdram, ctx, func_800040AC, muted_volume);
    call_routine(rdram, ctx, func_80004138, muted_volume);
    store_u8(rdram, rumble_enabled, 0);
    store_u16(rdram, ownership_flag, 1);
    call_routine(rdram, ctx, func_80045160, current_menu_record(rdram));
    // Tested after the call above has been given the page's record, so the clock call is made only
    // if that page's first word is now non-zero.
    if (menu_open(rdram)) {
        call_routine(rdram, ctx, func_8007BE0C, pause_clock);
    }
}

// True on the frame the pause countdown runs out.
bool pause_due(uint8_t* rdram) {
    // One word serves all players, so every player's normal-play pass takes one off it. At 0 it
    // rests and nothing is due, which keeps the pause from repeating.
    int32_t countdown = load_s32(rdram, pause_countdown);
    if (countdown <= 0) {
        return false;
    }
    store_u32(rdram, pause_countdown, static_cast<uint32_t>(countdown - 1));
    return countdown - 1 == 0;
}

// Either a new press or a held button counts, so aiming lasts as long as the button is down and
// the unit, mode and camera conditions hold.
bool may_aim(const uint8_t* rdram, const Player& p) {
    return (pressed_or_held(rdram, p) & aim_button) != 0 && unit_is_player(rdram, p.unit_object) &&
           !unit_is_dying(rdram, p.unit_object) && load_u32(rdram, game_mode) == aiming_game_mode &&
           load_u32(rdram, camera_switch) == 0;
}

// The look rate held in the input record, read back through angle units and wrapped below the
// wrap limit.
float current_look_rate(const uint8_t* rdram, uint32_t record) {
    // The conversion yields a whole number of units, so any fraction of a unit in the stored rate
    // is lost here.
    uint32_t units = generated::math::angle_from_product(
        cvt_d_s(load_f32(rdram, record + input::look_rate)) * load_f64(rdram, rate_to_units), unsigned_bound);
    float rate = cvt_s_d(static_cast<double>(units) * load_f64(rdram, units_to_rate));
    // The unsigned units carry no sign; this subtraction is the step that can turn a large reading
    // into a negative rate.
    if (rate >= load_f32(rdram, rate_wrap_limit)) {
        rate -= load_f32(rdram, rate_wrap);
    }
    return rate;
}

// A goal that is no farther from 0 than the rate on the rate's side stops the rate at once.
bool eases_off(float goal, float rate) {
    // Example: at rate 0.03 a goal of 0.01 or 0 gives true, while 0.05 (speeding up) and -0.01
    // (other side) give false. Negative rates mirror this.
    if (goal == rate) {
        return false;
    }
    return (rate > 0.0f && goal >= 0.0f && goal < rate) || (rate < 0.0f && goal <= 0.0f && goal > rate);
}

// The stick turns the first-person look angle at a rate that approaches the stick's goal.
void move_look(uint8_t* rdram, recomp_context* ctx, const Player& p) {
    uint32_t record = p.input_record;
    float goal = load_f32(rdram, record + input::stick_y) * load_f32(rdram, look_stick_scale) *
                 load_f32(rdram, look_stick_factor);
    float rate = current_look_rate(rdram, record);
    // Dropping to 0 first means the rate then builds up again towards the smaller goal instead of
    // sliding down to it.
    if (eases_off(goal, rate)) {
        rate = 0.0f;
    }
    // Only sizes are passed in, so the direction is lost here and is put back below from the sign
    // of the goal, not of the old rate.
    call_routine(rdram, ctx, func_80040758, std::fabs(rate), std::fabs(goal), look_rate_per_frame, largest_look_step);
    float new_rate = result_f32(ctx);
    if (goal < 0.0f) {
        new_rate = -new_rate;
    }
    // Stored before the wrapping below, which changes only the step; the next pass reads this
    // plain rate back.
    store_f32(rdram, record + input::look_rate, new_rate);

    double upper = load_f64(rdram, upper_limit);
    double lower = load_f64(rdram, lower_limit);
    float step = new_rate;
    // Step and look angle are both brought back towards the same range, lower bound included and
    // upper bound excluded. The comparisons are made in double because the limits are doubles.
    if (cvt_d_s(step) >= upper) {
        step = cvt_s_d(cvt_d_s(step) - load_f64(rdram, step_wrap));
    }
    if (cvt_d_s(step) < lower) {
        step += load_f32(rdram, step_unwrap);
    }
    uint32_t look_address = p.camera_record + player_view::pitch;
    float look = load_f32(rdram, look_address) + step;
    // Wrapping must come before the clamp: an angle just past the range would otherwise be held at
    // the wrong end.
    if (cvt_d_s(look) >= upper) {
        look -= load_f32(rdram, look_wrap_down);
    }
    if (cvt_d_s(look) < lower) {
        look += load_f32(rdram, look_wrap_up);
    }
    float lowest = load_f32(rdram, lowest_look);
    float highest = load_f32(rdram, highest_look);
    // The clamp is what finally bounds the stored pitch, whatever the stick asks for.
    look = look < lowest ? lowest : look;
    look = look > highest ? highest : look;
    store_f32(rdram, look_address, look);
}

// The camera preset of the weapon in the unit's hands; some weapons keep the current one.
void choose_weapon_preset(uint8_t* rdram, recomp_context* ctx, const Player& p) {
    recomp_func_t* preset = nullptr;
    // The listed types that return make no camera call at all, so the preset set earlier stays in
    // force. An unlisted type falls to the default preset.
    switch (load_u32(rdram, p.unit_object + unit::weapon_type)) {
        case 0:
        case 6:
        case 9:
        case 10:
        case 11:
        case 12:
            return;
        case 3:
        case 21:
            preset = func_8000B0B8;  // field of view 20.0
            break;
        case 13:
            preset = func_8000B0D8;  // 22.5
            break;
        default:
            preset = func_8000B098;  // 45.0
            break;
    }
    call_routine(rdram, ctx, preset, p.camera_record, p.index);
}

void cycle_view_setting(uint8_t* rdram, const Player& p) {
    // Runs 0, 1, 2 and back to 0: a setting of 2 becomes 3, which reaches view_settings and is
    // stored as 0. Creation starts it at 1, so the first press gives 2.
    uint8_t setting = static_cast<uint8_t>(load_u8(rdram, p.object + player::view_setting) + 1);
    store_u8(rdram, p.object + player::view_setting, setting >= view_settings ? 0 : setting);
    // This flag is one shared byte, flipped by any player's press, and so does not follow a single
    // player's setting.
    store_u8(rdram, split_map_visible, load_u8(rdram, split_map_visible) == 0 ? 1 : 0);
}

// The order sets priority for the action code: stick sector, then buttons, then aiming, each
// overwriting the last.
void run_normal_play(uint8_t* rdram, recomp_context* ctx, const Player& p) {
    read_stick(rdram, ctx, p);
    read_action_bits(rdram, p);
    if ((load_u16(rdram, p.input_record + input::buttons) & pause_button) != 0) {
        request_pause(rdram, ctx, p);
    }
    // The pass on which the pause falls due skips aiming and the weapon preset, but the view and
    // camera steps below still run.
    if (pause_due(rdram)) {
        pause(rdram, ctx);
    } else if (may_aim(rdram, p)) {
        store_u32(rdram, p.input_record + input::action, action_aim);
        // Until the camera is in first person, aiming only sets the action code and the look angle
        // stays put.
        if (in_first_person(rdram, p.camera_record)) {
            move_look(rdram, ctx, p);
        }
    } else {
        // Clearing the rate makes the next aim start from rest rather than from the speed of the
        // last one.
        store_u32(rdram, p.input_record + input::look_rate, 0);
        choose_weapon_preset(rdram, ctx, p);
    }
    if ((pressed(rdram, p) & view_button) != 0) {
        cycle_view_setting(rdram, p);
    }
    // For a dying player unit this holds on every pass, not just once, so the camera is
    // reinitialised repeatedly while camera_switch is 0.
    bool reset_asked = (load_u16(rdram, p.input_record + input::released) & camera_reset_button) != 0 ||
                       (unit_is_player(rdram, p.unit_object) && unit_is_dying(rdram, p.unit_object));
    if (reset_asked && load_u32(rdram, camera_switch) == 0) {
        reinitialise_camera(rdram, ctx, p.object);
    }
}

}  // namespace

// Control handler, a0 = the player control object.
extern "C" void func_80014B0C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    Player p{object, load_u32(rdram, object + player::unit), load_u32(rdram, object + player::input),
             load_u32(rdram, object + player::camera), load_u8(rdram, object + player::index)};
    // An open page takes the input for itself: the early return also keeps the stick, the actions
    // and the pause countdown from being touched.
    if (menu_open(rdram)) {
        call_routine(rdram, ctx, func_80045240, current_menu_record(rdram), p.input_record);
        return;
    }
    // All the chord's bits must be down together, each either new or held. It is tested first
    // because it shares bits with aiming and the view button, which would otherwise act too. A
    // dying unit cannot restart this way.
    if ((pressed_or_held(rdram, p) & restart_chord) == restart_chord && !unit_is_dying(rdram, p.unit_object)) {
        restart(rdram, ctx, p);
        return;
    }
    // At any other stage the handler does nothing more, so the input record keeps its last action
    // code.
    if (load_u32(rdram, play_stage) == normal_play) {
        run_normal_play(rdram, ctx, p);
    }
}
