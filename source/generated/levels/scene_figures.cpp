// Scene figures: the heading offset of a posed figure's root, its footstep sounds and the
// scripted fire of the armed record a track or actor runs with.
#include <cstdint>

#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
namespace scene = generated::levels::scene;

namespace {

constexpr uint32_t figure_position = 0x0C;
constexpr uint32_t figure_unit_slot = 0x88;  // byte

// Step angles: the unit-track step's three unsigned halfword angles (the second the heading), the
// object's float angles and heading halfwords, and the factor from angle units to the floats.
constexpr uint32_t step_angles = 0x20;
constexpr uint32_t object_angles = 0x18;
constexpr uint32_t object_heading = 0x3C;      // halfword
constexpr uint32_t object_heading_turn = 0x3E;  // halfword
constexpr uint32_t step_angle_factor = 0x80096480;  // double

// The UnitAnimRecords (236 bytes each) and the figure's bounding box in its record: the lower
// corner at +0x2C, the upper at +0x38, each the position moved by the game's bounds radius.
constexpr uint32_t unit_anim_records = 0x80167190;
constexpr uint32_t unit_anim_record_size = 236;
constexpr uint32_t record_lower_bound = 0x2C;
constexpr uint32_t record_upper_bound = 0x38;
constexpr uint32_t bounds_radius = 0x80096478;  // float

// Footsteps: the model ids that walk with sound, the walk phase byte and the flag word of the
// figure's UnitAnimRecord; bits 25 and 26 arm the two steps of a cycle.
constexpr uint32_t pose_model = 0x80146750;
constexpr int32_t first_walking_model = 158;
constexpr int32_t last_walking_model = 179;
constexpr uint32_t record_walk_phase = 0xE4;
constexpr uint32_t record_flags = 0xE8;
constexpr uint32_t second_step_armed = 0x02000000;
constexpr uint32_t first_step_armed = 0x04000000;
constexpr uint32_t first_step_phase = 2;
constexpr uint32_t second_step_phase = 6;
constexpr uint32_t first_step_effect = 30;
constexpr uint32_t second_step_effect = 31;
constexpr uint32_t footstep_volume = 0x80;
constexpr uint32_t footstep_pan = 0x80;
constexpr uint32_t footstep_priority = 0xFFFFFFFF;
constexpr uint32_t positional_sound = 1;

// Scripted fire: the control event's angle halfwords, the armed record's words and the factor
// from angle units to the record's float angles (a double of the game's data).
constexpr uint32_t event_angles = 0x20;
constexpr uint32_t angle_factor = 0x800963E8;
constexpr uint32_t armed_angles = 0x18;
constexpr uint32_t armed_clock = 0x28;
constexpr uint32_t armed_heading = 0x2C;
constexpr uint32_t armed_pitch = 0x2E;
constexpr uint32_t armed_aim_copy = 0x30;
constexpr uint32_t armed_magazine = 0x3C;
constexpr uint32_t armed_last_shot = 0x48;
constexpr uint32_t ready_last_shot = 10000;
constexpr uint32_t full_magazine = 100;
constexpr uint32_t sound_fade_frames = 300;

void start_footstep(uint8_t* rdram, recomp_context* ctx, uint32_t effect, uint32_t figure) {
    StackFrame frame(rdram, ctx, 0x28);
    uint32_t position = figure + figure_position;
    frame.call(func_80003D58, effect, 0.0f, footstep_volume, footstep_pan, footstep_priority, positional_sound,
               load_f32(rdram, position), load_f32(rdram, position + 4), load_f32(rdram, position + 8));
}

void add_halfword(uint8_t* rdram, uint32_t address, uint16_t amount) {
    store_u16(rdram, address, static_cast<uint16_t>(load_u16(rdram, address) + amount));
}

}  // namespace

// Offset by heading: a0 a position (three floats), a1 dx and a2 dz (float bits), a3 a 16-bit
// heading. With s and c its sine and cosine: x -= dx·c + dz·s; z -= dx·s - dz·c.
extern "C" void func_80011200(uint8_t* rdram, recomp_context* ctx) {
    auto [position, dx, dz, heading] = read_arguments<uint32_t, float, float, uint32_t>(rdram, ctx);
    call_routine(rdram, ctx, func_80042610, heading);
    float s = result_f32(ctx);
    call_routine(rdram, ctx, func_80042670, heading);
    float c = result_f32(ctx);
    store_f32(rdram, position, load_f32(rdram, position) - (dx * c + dz * s));
    store_f32(rdram, position + 8, load_f32(rdram, position + 8) - (dx * s - dz * c));
}

// Step angles, a0 an object, a1 a unit-track step: the object faces the step's heading (its
// halfword and its turn cleared), and its float angles are the step's angles in the game's units.
extern "C" void func_80011BD4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t step = argument(rdram, ctx, 1);
    store_u16(rdram, object + object_heading_turn, 0);
    store_u16(rdram, object + object_heading, load_u16(rdram, step + step_angles + 2));
    double factor = load_f64(rdram, step_angle_factor);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        double angle = static_cast<double>(load_u16(rdram, step + step_angles + 2 * axis)) * factor;
        store_f32(rdram, object + object_angles + 4 * axis, static_cast<float>(angle));
    }
}

// Figure bounds, a0 the object: the box of its UnitAnimRecord spans the bounds radius around its
// position on every axis.
extern "C" void func_80011B5C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t record = unit_anim_records + unit_anim_record_size * load_u8(rdram, object + figure_unit_slot);
    float radius = load_f32(rdram, bounds_radius);
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        float centre = load_f32(rdram, object + figure_position + axis);
        store_f32(rdram, record + record_lower_bound + axis, centre - radius);
        store_f32(rdram, record + record_upper_bound + axis, centre + radius);
    }
}

// Footsteps, a0 the figure, a1 its UnitAnimRecord: for the walking models, phase 0 of the walk
// arms both steps, and phases 2 and 6 each play their step once per cycle at the figure.
extern "C" void func_80011C40(uint8_t* rdram, recomp_context* ctx) {
    uint32_t figure = argument(rdram, ctx, 0);
    uint32_t record = argument(rdram, ctx, 1);
    int32_t model = load_s32(rdram, pose_model);
    if (model < first_walking_model || model > last_walking_model) {
        return;
    }
    uint32_t phase = load_u8(rdram, record + record_walk_phase);
    uint32_t flags = load_u32(rdram, record + record_flags);
    if (phase == 0) {
        store_u32(rdram, record + record_flags, flags | first_step_armed | second_step_armed);
    } else if (phase == first_step_phase && (flags & first_step_armed) != 0) {
        store_u32(rdram, record + record_flags, flags & ~first_step_armed);
        start_footstep(rdram, ctx, first_step_effect, figure);
    } else if (phase == second_step_phase && (flags & second_step_armed) != 0) {
        store_u32(rdram, record + record_flags, flags & ~second_step_armed);
        start_footstep(rdram, ctx, second_step_effect, figure);
    }
}

// Scripted fire, a0 a command code: when this frame's control list addresses the entry being run
// with that code, the current armed record turns by the event's angles, is made ready (clock 0,
// long since its last shot, a full magazine) and fires; its running sound fades out.
extern "C" void func_80011308(uint8_t* rdram, recomp_context* ctx) {
    uint32_t code = argument(rdram, ctx, 0);
    auto index = static_cast<int32_t>(call_routine(rdram, ctx, func_8001129C, code));
    uint32_t armed = load_u32(rdram, scene::armed_current);
    if (index < 0) {
        return;
    }
    uint32_t event = load_u32(rdram, scene::control_list + 4 * static_cast<uint32_t>(index));
    double factor = load_f64(rdram, angle_factor);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        uint32_t angle = armed + armed_angles + 4 * axis;
        double turn = static_cast<double>(load_s16(rdram, event + event_angles + 2 * axis)) * factor;
        store_f32(rdram, angle, static_cast<float>(static_cast<double>(load_f32(rdram, angle)) + turn));
    }
    add_halfword(rdram, armed + armed_heading, load_u16(rdram, event + event_angles + 2));
    add_halfword(rdram, armed + armed_pitch, load_u16(rdram, event + event_angles));
    store_u32(rdram, armed + armed_aim_copy, load_u32(rdram, armed + armed_heading));

    store_u32(rdram, armed + armed_clock, 0);
    store_u32(rdram, armed + armed_last_shot, ready_last_shot);
    store_u32(rdram, armed + armed_magazine, full_magazine);
    call_routine(rdram, ctx, func_8006BB44, armed, 1.0f);
    uint32_t sound = load_u32(rdram, armed + scene::armed_sound_handle);
    if (sound != 0) {
        call_routine(rdram, ctx, func_8007D444, sound, sound_fade_frames);
    }
}
