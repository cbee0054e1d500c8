// The model viewer: controller 0 moves, turns and zooms one posed unit model and steps through
// its animation clips. In the clip mode (mode word 1) the D-pad picks a part and a clip and L/R
// change the playback rate; in the free mode Start leaves the viewer. Every step, wrap and preset
// is a float or double of the game's data.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::oslib::unsigned_word_to_double;
using generated::system::game_mode;
using generated::system::sequence_entered;

namespace {

// Controller buttons of the PlayerControlRecord's halfwords.
namespace button {
constexpr uint16_t a = 0x8000;
constexpr uint16_t b = 0x4000;
constexpr uint16_t z = 0x2000;
constexpr uint16_t start = 0x1000;
constexpr uint16_t up = 0x0800;
constexpr uint16_t down = 0x0400;
constexpr uint16_t left = 0x0200;
constexpr uint16_t right = 0x0100;
constexpr uint16_t l = 0x0020;
constexpr uint16_t r = 0x0010;
constexpr uint16_t c_up = 0x0008;
constexpr uint16_t c_down = 0x0004;
constexpr uint16_t c_left = 0x0002;
constexpr uint16_t c_right = 0x0001;
}  // namespace button

// The steps of one mode: doubles for the C-buttons (y up and down, x left and right), floats for
// A and B (z).
struct MoveSteps {
    uint32_t c_up, c_down, c_left, c_right;  // doubles
    uint32_t a, b;                           // floats
};
constexpr MoveSteps free_steps{0x80099940, 0x80099948, 0x80099950, 0x80099958, 0x80099960, 0x80099964};
constexpr MoveSteps clip_steps{0x80099978, 0x80099980, 0x80099988, 0x80099990, 0x80099998, 0x8009999C};

// The stick's turning of one mode (floats): its scale, the field the x axis turns, what is added
// to that angle below 0 and the limit taken off above, and the y axis's wrap (both ways).
struct TurnConstants {
    uint32_t scale;
    uint32_t x_angle;
    uint32_t x_below;
    uint32_t x_above;
    uint32_t y_wrap;
};
// Each mode's limit taken off above is also its y axis's wrap.
constexpr uint32_t free_turn_limit = 0x80099970;
constexpr uint32_t clip_turn_limit = 0x800999FC;
constexpr TurnConstants free_turn{0x80099968, model_viewer::free_turn, 0x8009996C, free_turn_limit, free_turn_limit};
constexpr TurnConstants clip_turn{0x800999F4, model_viewer::clip_turn, 0x800999F8, clip_turn_limit, clip_turn_limit};

// The clip mode's rate control. Slower: above the floor the time is scaled by the rate, the step
// taken off and the time divided by the new rate. Faster: the time scaled, the step added and,
// above it, the time divided. Each unsigned conversion has its 2^32 double and its bound float.
constexpr uint32_t slower_floor = 0x800999A0;  // double
constexpr uint32_t slower_step = 0x800999B8;   // double
constexpr uint32_t faster_step = 0x800999E0;   // double: also the rate the time is divided above
struct TimeConversion {
    uint32_t correction;  // double: 2^32, added when the word's top bit is set
    uint32_t bound;       // float: the unsigned truncation's threshold
};
constexpr TimeConversion slower_scale{0x800999A8, 0x800999B0};
constexpr TimeConversion slower_divide{0x800999C0, 0x800999C8};
constexpr TimeConversion faster_scale{0x800999D0, 0x800999D8};
constexpr TimeConversion faster_divide{0x800999E8, 0x800999F0};

// Initial values (floats): the moving record's position and rate, the clip- and free-mode
// presets (position, then the angles they set) and the preset rate.
constexpr uint32_t initial_position = 0x80099B38;
constexpr uint32_t initial_rate = 0x80099B44;
constexpr uint32_t clip_preset_position = 0x80099B48;
constexpr uint32_t clip_preset_pitch = 0x80099B54;
constexpr uint32_t clip_preset_free_turn = 0x80099B58;
constexpr uint32_t free_preset_position = 0x80099B5C;
constexpr uint32_t free_preset_pitch = 0x80099B68;
constexpr uint32_t preset_rate = 0x80099B6C;

constexpr int32_t no_part = -1;
constexpr int32_t last_part = 21;
constexpr int32_t last_clip = 218;
constexpr int32_t preset_clip = 25;
constexpr int32_t frame_count = 8;

struct ViewerInput {
    uint16_t pressed;
    uint16_t released;
    uint16_t held;
    float stick_x;
    float stick_y;
};

ViewerInput read_input(const uint8_t* rdram, uint32_t record) {
    return {load_u16(rdram, record + player_control::buttons),
            load_u16(rdram, record + player_control::released_buttons),
            load_u16(rdram, record + player_control::held_buttons), load_f32(rdram, record + player_control::stick_x),
            load_f32(rdram, record + player_control::stick_y)};
}

// Until the sequence has been entered, the matcher sees this frame's held buttons.
void button_sequence_step(uint8_t* rdram, recomp_context* ctx, uint32_t input) {
    if (load_u32(rdram, sequence_entered) == 0) {
        uint32_t entered =
            call_routine(rdram, ctx, func_80006F28, load_u16(rdram, input + player_control::held_buttons));
        store_u32(rdram, sequence_entered, entered);
    }
}

// A position float plus a double step, the sum formed in double.
void add_double_step(uint8_t* rdram, uint32_t field, uint32_t step, double sign) {
    double sum = static_cast<double>(load_f32(rdram, field)) + sign * load_f64(rdram, step);
    store_f32(rdram, field, static_cast<float>(sum));
}

void add_float_step(uint8_t* rdram, uint32_t field, uint32_t step, float sign) {
    store_f32(rdram, field, load_f32(rdram, field) + sign * load_f32(rdram, step));
}

// Z pressed with L or R held flips the toggle; the held C-buttons and A/B move the view.
void move_view(uint8_t* rdram, const ViewerInput& in, uint32_t viewer, const MoveSteps& steps) {
    if ((in.pressed & button::z) != 0 && (in.held & (button::l | button::r)) != 0) {
        store_u32(rdram, viewer + model_viewer::toggle, load_u32(rdram, viewer + model_viewer::toggle) ^ 1);
    }
    if ((in.held & button::c_up) != 0) {
        add_double_step(rdram, viewer + model_viewer::y, steps.c_up, 1.0);
    }
    if ((in.held & button::c_down) != 0) {
        add_double_step(rdram, viewer + model_viewer::y, steps.c_down, -1.0);
    }
    if ((in.held & button::c_left) != 0) {
        add_double_step(rdram, viewer + model_viewer::x, steps.c_left, -1.0);
    }
    if ((in.held & button::c_right) != 0) {
        add_double_step(rdram, viewer + model_viewer::x, steps.c_right, 1.0);
    }
    if ((in.held & button::a) != 0) {
        add_float_step(rdram, viewer + model_viewer::z, steps.a, 1.0f);
    }
    if ((in.held & button::b) != 0) {
        add_float_step(rdram, viewer + model_viewer::z, steps.b, -1.0f);
    }
}

// Angle += turn; below 0 `below` is added, then above `above` it is taken off.
void turn_angle(uint8_t* rdram, uint32_t field, float turn, uint32_t below, uint32_t above) {
    float angle = load_f32(rdram, field) + turn;
    if (angle < 0.0f) {
        angle += load_f32(rdram, below);
    }
    float limit = load_f32(rdram, above);
    if (angle > limit) {
        angle -= limit;
    }
    store_f32(rdram, field, angle);
}

void turn_view(uint8_t* rdram, const ViewerInput& in, uint32_t viewer, const TurnConstants& turn) {
    float scale = load_f32(rdram, turn.scale);
    turn_angle(rdram, viewer + turn.x_angle, in.stick_x * scale, turn.x_below, turn.x_above);
    turn_angle(rdram, viewer + model_viewer::pitch, in.stick_y * scale, turn.y_wrap, turn.y_wrap);
}

// The clip time (an unsigned word) times or divided by the rate, in single precision after the
// word's conversion through double, and converted back to an unsigned word.
uint32_t scaled_time(const uint8_t* rdram, uint32_t time, float rate, const TimeConversion& conversion) {
    float t = static_cast<float>(unsigned_word_to_double(rdram, time, conversion.correction));
    return unsigned_truncation(t * rate, load_f32(rdram, conversion.bound));
}
uint32_t divided_time(const uint8_t* rdram, uint32_t time, float rate, const TimeConversion& conversion) {
    float t = static_cast<float>(unsigned_word_to_double(rdram, time, conversion.correction));
    return unsigned_truncation(t / rate, load_f32(rdram, conversion.bound));
}

// L slows the clip, R speeds it up; the time is rescaled so that the clip keeps its position.
// The time is only divided by a rate the tests show is not 0.
void change_rate(uint8_t* rdram, const ViewerInput& in, uint32_t viewer) {
    uint32_t rate_field = viewer + model_viewer::rate;
    uint32_t time_field = viewer + model_viewer::clip_time;
    if ((in.pressed & button::l) != 0) {
        float rate = load_f32(rdram, rate_field);
        uint32_t time = load_u32(rdram, time_field);
        if (static_cast<double>(rate) > load_f64(rdram, slower_floor)) {
            time = scaled_time(rdram, time, rate, slower_scale);
        }
        if (rate != 0.0f) {
            rate = static_cast<float>(static_cast<double>(rate) - load_f64(rdram, slower_step));
            if (rate != 0.0f) {
                time = divided_time(rdram, time, rate, slower_divide);
            }
        }
        store_f32(rdram, rate_field, rate);
        store_u32(rdram, time_field, time);
    }
    if ((in.pressed & button::r) != 0) {
        float rate = load_f32(rdram, rate_field);
        uint32_t time = load_u32(rdram, time_field);
        if (rate != 0.0f) {
            time = scaled_time(rdram, time, rate, faster_scale);
        }
        double step = load_f64(rdram, faster_step);
        rate = static_cast<float>(static_cast<double>(rate) + step);
        if (static_cast<double>(rate) > step) {
            time = divided_time(rdram, time, rate, faster_divide);
        }
        store_f32(rdram, rate_field, rate);
        store_u32(rdram, time_field, time);
    }
}

// D-pad down/up pressed steps the part through −1 … 21, wrapping at both ends.
void select_part(uint8_t* rdram, const ViewerInput& in, uint32_t viewer) {
    uint32_t field = viewer + model_viewer::part;
    if ((in.pressed & button::down) != 0) {
        int32_t part = load_s32(rdram, field) - 1;
        store_u32(rdram, field, static_cast<uint32_t>(part < no_part ? last_part : part));
    }
    if ((in.pressed & button::up) != 0) {
        int32_t part = load_s32(rdram, field) + 1;
        store_u32(rdram, field, static_cast<uint32_t>(part > last_part ? no_part : part));
    }
}

// The clip becomes current and starts again from time 0.
void restart_clip(uint8_t* rdram, recomp_context* ctx, uint32_t viewer, int32_t clip) {
    store_u32(rdram, viewer + model_viewer::clip, static_cast<uint32_t>(clip));
    call_routine(rdram, ctx, func_80023560, load_u32(rdram, viewer + model_viewer::clip));
    store_u32(rdram, viewer + model_viewer::clip_time, 0);
}

// D-pad left/right released steps the clip through 0 … 218, wrapping at both ends.
void select_clip(uint8_t* rdram, recomp_context* ctx, const ViewerInput& in, uint32_t viewer) {
    if ((in.released & button::left) != 0) {
        int32_t clip = load_s32(rdram, viewer + model_viewer::clip) - 1;
        restart_clip(rdram, ctx, viewer, clip < 0 ? last_clip : clip);
    }
    if ((in.released & button::right) != 0) {
        int32_t clip = load_s32(rdram, viewer + model_viewer::clip) + 1;
        restart_clip(rdram, ctx, viewer, clip > last_clip ? 0 : clip);
    }
}

void store_position(uint8_t* rdram, uint32_t record, uint32_t source) {
    store_f32(rdram, record + model_viewer::x, load_f32(rdram, source));
    store_f32(rdram, record + model_viewer::y, load_f32(rdram, source + 4));
    store_f32(rdram, record + model_viewer::z, load_f32(rdram, source + 8));
}

}  // namespace

// Per-frame input of the viewer: a0 = input record (player 0's PlayerControlRecord), a1 = viewer
// record. The clip mode hands both to func_80050E34; the free mode moves and turns the view, L/R
// change the frames per frame index (R not below 1) and Start leaves the viewer.
extern "C" void func_80050BA0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t input = argument(rdram, ctx, 0);
    uint32_t viewer = argument(rdram, ctx, 1);
    button_sequence_step(rdram, ctx, input);
    if (load_u32(rdram, model_viewer_mode) != 0) {
        call_routine(rdram, ctx, func_80050E34, input, viewer);
        return;
    }
    ViewerInput in = read_input(rdram, input);
    if ((in.pressed & button::start) != 0) {
        store_u32(rdram, game_mode, generated::system::play_mode::leave_play);
    }
    move_view(rdram, in, viewer, free_steps);
    turn_view(rdram, in, viewer, free_turn);
    uint32_t length_field = viewer + model_viewer::frame_length;
    if ((in.pressed & button::l) != 0) {
        store_u32(rdram, length_field, load_u32(rdram, length_field) + 1);
    }
    if ((in.pressed & button::r) != 0 && load_s32(rdram, length_field) >= 2) {
        store_u32(rdram, length_field, load_u32(rdram, length_field) - 1);
    }
}

// The clip mode's controls: a0 = input record, a1 = viewer record. Start changes to the free
// mode with its preset; the view moves and turns, L/R change the rate, the D-pad picks the part
// (on press) and the clip (on release).
extern "C" void func_80050E34(uint8_t* rdram, recomp_context* ctx) {
    uint32_t input = argument(rdram, ctx, 0);
    uint32_t viewer = argument(rdram, ctx, 1);
    button_sequence_step(rdram, ctx, input);
    ViewerInput in = read_input(rdram, input);
    if ((in.pressed & button::start) != 0) {
        store_u32(rdram, model_viewer_mode, 0);
        call_routine(rdram, ctx, func_80053D7C, model_viewer_record);
    }
    move_view(rdram, in, viewer, clip_steps);
    change_rate(rdram, in, viewer);
    select_part(rdram, in, viewer);
    select_clip(rdram, ctx, in, viewer);
    turn_view(rdram, in, viewer, clip_turn);
}

// Initialises a viewer record: a0 = record.
extern "C" void func_80053CEC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    store_u32(rdram, record + model_viewer::setting_2c, 8);
    store_u32(rdram, record + model_viewer::countdown, 4);
    store_u32(rdram, record + model_viewer::frame_index, 3);
    store_u32(rdram, record + model_viewer::setting_34, 32670);
    store_f32(rdram, record + model_viewer::pitch, 0.0f);
    store_f32(rdram, record + model_viewer::free_turn, 0.0f);
    store_f32(rdram, record + model_viewer::clip_turn, 0.0f);
    store_u32(rdram, record + model_viewer::toggle, 1);
    store_u32(rdram, record + model_viewer::frame_length, 5);
    store_u32(rdram, record + model_viewer::setting_18, 5);
    store_u32(rdram, record + model_viewer::part, static_cast<uint32_t>(no_part));
    store_u32(rdram, record + model_viewer::clip_time, 0);
    store_u32(rdram, record + model_viewer::setting_44, 1);
    store_u32(rdram, record + model_viewer::setting_50, 1);
    store_u16(rdram, record + model_viewer::setting_54, 1022);
    store_position(rdram, record, initial_position);
    store_f32(rdram, record + model_viewer::rate, load_f32(rdram, initial_rate));
}

// Resets a viewer record to the preset of the current mode: a0 = record. Clip 25 at time 0.
extern "C" void func_80053D7C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    if (load_u32(rdram, model_viewer_mode) != 0) {
        store_f32(rdram, record + model_viewer::clip_turn, 0.0f);
        store_u32(rdram, record + model_viewer::toggle, 0);
        store_position(rdram, record, clip_preset_position);
        store_f32(rdram, record + model_viewer::pitch, load_f32(rdram, clip_preset_pitch));
        store_f32(rdram, record + model_viewer::free_turn, load_f32(rdram, clip_preset_free_turn));
    } else {
        store_f32(rdram, record + model_viewer::free_turn, 0.0f);
        store_f32(rdram, record + model_viewer::clip_turn, 0.0f);
        store_u32(rdram, record + model_viewer::toggle, 0);
        store_position(rdram, record, free_preset_position);
        store_f32(rdram, record + model_viewer::pitch, load_f32(rdram, free_preset_pitch));
    }
    store_u32(rdram, record + model_viewer::setting_2c, 8);
    store_u32(rdram, record + model_viewer::countdown, 4);
    store_u32(rdram, record + model_viewer::frame_length, 5);
    store_u32(rdram, record + model_viewer::setting_18, 5);
    store_u32(rdram, record + model_viewer::part, static_cast<uint32_t>(no_part));
    store_u32(rdram, record + model_viewer::setting_44, 1);
    store_u32(rdram, record + model_viewer::setting_50, 1);
    store_u32(rdram, record + model_viewer::frame_index, 0);
    store_u32(rdram, record + model_viewer::clip_time, 0);
    store_u16(rdram, record + model_viewer::setting_54, 1022);
    store_u32(rdram, record + model_viewer::clip, static_cast<uint32_t>(preset_clip));
    store_f32(rdram, record + model_viewer::rate, load_f32(rdram, preset_rate));
}

// Frame stepper of the live record: when its countdown runs out it restarts from the frames per
// frame index and the frame index advances, 0 … 7 and round again.
extern "C" void func_80053E70(uint8_t* rdram, recomp_context*) {
    uint32_t countdown = model_viewer_record + model_viewer::countdown;
    int32_t left = load_s32(rdram, countdown) - 1;
    store_u32(rdram, countdown, static_cast<uint32_t>(left));
    if (left == 0) {
        store_u32(rdram, countdown, load_u32(rdram, model_viewer_record + model_viewer::frame_length));
        int32_t index = load_s32(rdram, model_viewer_record + model_viewer::frame_index) + 1;
        store_u32(rdram, model_viewer_record + model_viewer::frame_index,
                  static_cast<uint32_t>(index == frame_count ? 0 : index));
    }
}
