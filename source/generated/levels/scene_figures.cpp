// Scene figures: the pose of a unit-track step (animation frame, skeleton, root correction,
// ground contact, the armed record, footsteps and drawing), the heading offset of the posed
// root, the footstep sounds, the scripted fire of the armed record a track or actor runs with,
// and the actors that move along their keys: effect spawn points, world pieces with a mounted
// weapon and group-member figures.
#include <cstdint>

#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "levels/scene_time.h"
#include "math/angle_conversion.h"
#include "math/table_trigonometry.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "recomp/indirect_calls.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/records.h"
#include "system/sound_calls.h"
#include "units/unit_layout.h"
#include "world/world_layout.h"

using namespace recomp;
using generated::math::load_vector;
using generated::system::copy_words;
namespace scene = generated::levels::scene;
namespace world_cell = generated::world::world_cell;
using generated::system::elapsed_milliseconds;
using generated::system::play_sound_effect;
using generated::units::model_def_table;
using generated::units::unit_anim_record_size;
using generated::units::unit_anim_records;

namespace {

// The figure is a unit object; it takes its type and team from the scene's unit entry (a unit
// placement).
namespace unit_object = generated::units::unit_object;
namespace placement = generated::units::placement;
constexpr uint32_t posed_kind = 2;

// Unit-track step: model id, times, animation frames and position.
constexpr uint32_t step_first_frame = 0x0C;
constexpr uint32_t step_last_frame = 0x10;
constexpr uint32_t step_position = 0x14;

// The figure's model slot in the model definitions, the part limit and options of its pose.
constexpr uint32_t figure_model_slot = 215;
constexpr uint32_t model_def_model_id = 0x10;
constexpr uint32_t pose_part_limit = 30;
constexpr uint32_t pose_options = 0x4400;
constexpr uint32_t frame_threshold = 0x80096488;  // float: the unsigned conversion's bound

// The ground query under the figure and the snap window around its height.
constexpr uint32_t ground_triangle = 0x80146798;
constexpr uint32_t no_first_element = 0x3FFF;
constexpr uint32_t ground_rest = 0x8009648C;  // float
constexpr uint32_t snap_below = 0x80096490;   // float
constexpr uint32_t snap_above = 0x80096494;   // float

// The figure's float angles to the armed record's aim halfwords (doubles and their bounds).
constexpr uint32_t pose_heading_factor = 0x80096498;
constexpr uint32_t pose_heading_threshold = 0x800964A0;
constexpr uint32_t pose_pitch_factor = 0x800964A8;
constexpr uint32_t pose_pitch_threshold = 0x800964B0;
constexpr uint32_t posed_step_fire = 2;

// Step angles: the unit-track step's three unsigned halfword angles (the second the heading), the
// object's float angles and heading halfwords, and the factor from angle units to the floats.
constexpr uint32_t step_angles = 0x20;
constexpr uint32_t step_angle_factor = 0x80096480;  // double

// The UnitAnimRecords (236 bytes each) and the figure's bounding box in its record: the lower
// corner at +0x2C, the upper at +0x38, each the position moved by the game's bounds radius.
namespace anim_record = generated::units::anim_record;
constexpr uint32_t bounds_radius = 0x80096478;  // float

// Footsteps: the model ids that walk with sound, the walk phase byte and the flag word of the
// figure's UnitAnimRecord; bits 25 and 26 arm the two steps of a cycle.
constexpr uint32_t pose_model = 0x80146750;
constexpr int32_t first_walking_model = 158;
constexpr int32_t last_walking_model = 179;
constexpr uint32_t second_step_armed = 0x02000000;
constexpr uint32_t first_step_armed = 0x04000000;
constexpr uint32_t first_step_phase = 2;
constexpr uint32_t second_step_phase = 6;
constexpr uint32_t first_step_effect = 30;
constexpr uint32_t second_step_effect = 31;

// Group members: the figure's words the kinds read, the group type descriptor, the frame time
// the actor's own time advances by, and what each variant runs with.
constexpr uint32_t figure_variant = 0x38;
constexpr uint32_t figure_word_44 = 0x44;
constexpr uint32_t figure_flags = 0x60;
constexpr uint32_t figure_group_parameter = 0x64;
constexpr uint32_t figure_hit_points = 0x6A;  // halfword
constexpr uint32_t figure_kind14_block = 0x70;
constexpr uint32_t figure_state = 0x72;          // halfword
constexpr uint32_t figure_state_time = 0x74;     // variant 2: a halfword clock
constexpr uint32_t figure_kind14_shared = 0x74;  // variant 9
constexpr uint32_t figure_state_words = 0x78;    // +0x78, +0x7C, +0x80
constexpr uint32_t figure_state_block = 0x84;
constexpr uint32_t descriptor_kind = 0x00;
constexpr uint32_t descriptor_variant = 0x04;
constexpr uint16_t member_hit_points = 5000;
constexpr uint32_t member_heading_factor = 0x80096418;
constexpr uint32_t member_heading_threshold = 0x80096420;
constexpr uint32_t member_pitch_factor = 0x80096428;
constexpr uint32_t member_pitch_threshold = 0x80096430;
constexpr uint32_t group_member_fire = 1;
constexpr uint32_t member_sound_volume = 0x80;
// Variant 1: the kind-10 record (+0x0C part count halfword, +0x10 template poses).
constexpr uint32_t kind10_count = 0x0C;
constexpr uint32_t kind10_data = 0x10;
constexpr uint32_t template_member_weapon = 15;
constexpr uint32_t template_member_sound = 54;
constexpr uint32_t template_member_flag = 0x1000;
// Variant 2.
constexpr uint32_t clocked_member_weapon = 16;
constexpr uint32_t clocked_member_sound = 10;
constexpr uint32_t clock_scale = 10;
constexpr uint32_t clock_spread = 500;
// Variant 9.
constexpr uint32_t kind14 = 14;

// Moving pieces: the level's world pieces (44-byte records, GameState +0x6C) and their display
// lists, which must lie in main memory; the pieces' scale and the aim conversions.
constexpr uint32_t main_memory_end = 0x81000000;
constexpr uint32_t piece_scale = 0x800963F0;  // float
constexpr uint32_t piece_heading_factor = 0x800963F8;
constexpr uint32_t piece_heading_threshold = 0x80096400;
constexpr uint32_t piece_pitch_factor = 0x80096408;
constexpr uint32_t piece_pitch_threshold = 0x80096410;
constexpr uint32_t moving_piece_fire = 3;

// Scripted fire: the control event's angle halfwords, the armed record's words and the factor
// from angle units to the record's float angles (a double of the game's data).
constexpr uint32_t event_angles = 0x20;
constexpr uint32_t angle_factor = 0x800963E8;
constexpr uint32_t armed_angles = 0x18;  // three floats
constexpr uint32_t armed_clock = 0x28;
constexpr uint32_t armed_heading = 0x2C;
constexpr uint32_t armed_pitch = 0x2E;
constexpr uint32_t armed_aim_copy = 0x30;
constexpr uint32_t armed_magazine = 0x3C;
constexpr uint32_t armed_last_shot = 0x48;
constexpr uint32_t ready_last_shot = 10000;
constexpr uint32_t full_magazine = 100;
constexpr uint32_t sound_fade_frames = 300;

uint32_t unit_anim_record(uint32_t slot) {
    return unit_anim_records + unit_anim_record_size * slot;
}

// The 16-bit aim angle of a float angle times a factor of the game's data, converted as the
// compiler converts to unsigned.
uint32_t aim_halfword(const uint8_t* rdram, uint32_t angle, uint32_t factor, uint32_t threshold) {
    double product = cvt_d_s(load_f32(rdram, angle)) * load_f64(rdram, factor);
    return generated::math::angle_from_product(product, load_f64(rdram, threshold));
}

// The armed record takes the figure's place and angles, and aims along its heading and pitch.
void aim_with_figure(uint8_t* rdram, uint32_t armed, uint32_t figure, uint32_t heading_factor,
                     uint32_t heading_threshold, uint32_t pitch_factor, uint32_t pitch_threshold) {
    copy_words(rdram, armed + scene::armed_position, figure + unit_object::position, 3);
    copy_words(rdram, armed + armed_angles, figure + unit_object::angles, 3);
    store_u16(rdram, armed + armed_heading,
              aim_halfword(rdram, figure + unit_object::angles + 4, heading_factor, heading_threshold));
    store_u16(rdram, armed + armed_pitch,
              aim_halfword(rdram, figure + unit_object::angles, pitch_factor, pitch_threshold));
}

// Draws the scene figure with its kind's draw routine, found through the function lookup, in
// the active view.
void draw_figure(uint8_t* rdram, recomp_context* ctx) {
    namespace objects = generated::objects;
    uint32_t kind = load_u32(rdram, scene::figure + objects::game_object::kind);
    call_indirect(rdram, ctx, objects::behaviour_routine(rdram, kind, objects::behaviour::draw),
                  load_u32(rdram, generated::system::current_view), scene::figure);
}

// The animation frame of the step at the scene clock, interpolated in single precision between
// its first and last frame and converted as the compiler converts to unsigned (a step of no
// length gives the conversion's defined result for its not-a-number or infinity).
uint32_t step_frame(const uint8_t* rdram, uint32_t step) {
    int32_t first = load_s32(rdram, step + step_first_frame);
    int32_t start = load_s32(rdram, step + scene::unit_step::start);
    float rate = scene::time_difference(load_s32(rdram, step + step_last_frame), first) /
                 scene::time_difference(load_s32(rdram, step + scene::unit_step::end), start);
    float frame = cvt_s_w(first) + rate * scene::time_difference(load_s32(rdram, scene::clock), start);
    return unsigned_truncation(frame, load_f32(rdram, frame_threshold));
}

// The fraction of the way from key k to the key after it at the scene clock.
float key_fraction(const uint8_t* rdram, uint32_t key) {
    int32_t time = load_s32(rdram, key + scene::actor_key::time);
    return scene::time_difference(load_s32(rdram, scene::clock), time) /
           scene::time_difference(load_s32(rdram, key + scene::actor_key_size + scene::actor_key::time), time);
}

// The position and angles between key k and the next at fraction t, written at `position` and
// `angles` (three floats each).
void interpolate_keys(uint8_t* rdram, recomp_context* ctx, uint32_t key, float t, uint32_t position, uint32_t angles) {
    uint32_t next = key + scene::actor_key_size;
    call_routine(rdram, ctx, func_80041948, key + scene::actor_key::position, next + scene::actor_key::position,
                 position, t);
    call_routine(rdram, ctx, func_8004183C, key + scene::actor_key::angles, next + scene::actor_key::angles, angles, t);
}

void add_halfword(uint8_t* rdram, uint32_t address, uint16_t amount) {
    store_u16(rdram, address, static_cast<uint16_t>(load_u16(rdram, address) + amount));
}

// The pose step's frame: the stack arguments at 0x10..0x18; the frame word, the root offset
// (three floats) and the hand placement's result word above them.
namespace pose_step_frame {
constexpr uint32_t frame_word = 0x1C;
constexpr uint32_t root_offset = frame_word + 4;
constexpr uint32_t placement_result = root_offset + 12;
constexpr uint32_t size = placement_result + 4;
}  // namespace pose_step_frame

// The moving piece's frame: above the matrix build's four stack arguments, the interpolated
// position and angles (three floats each) and the list cursor of the matrix search.
namespace moving_piece_frame {
constexpr uint32_t position = 0x20;
constexpr uint32_t angles = position + 12;
constexpr uint32_t cursor = angles + 12;
constexpr uint32_t size = cursor + 4;
}  // namespace moving_piece_frame

}  // namespace

// Pose step, a0 a unit-track step: the scene figure takes the step's place, angles and model in
// the track's UnitAnimRecord, is posed at the step's frame, its root offset turned into its
// position, and grounded; out of the set-up it moves and fires its armed record, plays its
// footsteps and is drawn.
extern "C" void func_80011D78(uint8_t* rdram, recomp_context* ctx) {
    uint32_t step = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, pose_step_frame::size);
    store_u32(rdram, frame.address(pose_step_frame::frame_word), step_frame(rdram, step));

    uint32_t figure = scene::figure;
    uint32_t slot = load_u32(rdram, scene::unit_slots + 4 * load_u32(rdram, scene::list_index)) & 0xFF;
    uint32_t entry = load_u32(rdram, scene::unit_entry);
    store_u32(rdram, figure + generated::objects::game_object::kind, posed_kind);
    store_u8(rdram, figure + unit_object::slot, static_cast<uint8_t>(slot));
    store_u32(rdram, figure + unit_object::type, load_u32(rdram, entry + placement::type));
    store_u32(rdram, figure + unit_object::link, 0);
    store_u32(rdram, figure + unit_object::colour_index, load_u32(rdram, entry + placement::team));
    copy_words(rdram, figure + unit_object::position, step + step_position, 3);
    uint32_t record = unit_anim_record(slot);

    call_routine(rdram, ctx, func_80011BD4, figure, step);
    uint32_t armed = load_u32(rdram, scene::armed_current);
    store_u32(rdram, figure + unit_object::weapon_object, armed);
    store_u32(rdram, figure + unit_object::weapon_type, load_u32(rdram, armed + scene::armed_weapon));
    store_u32(rdram, armed + scene::armed_owner, figure);
    call_routine(rdram, ctx, func_80011B5C, figure);

    uint32_t model_id = load_u16(rdram, step + scene::unit_step::model_id);
    uint32_t definition = load_u32(rdram, model_def_table + 4 * figure_model_slot);
    store_u16(rdram, record + anim_record::model_id, static_cast<uint16_t>(figure_model_slot));
    store_u32(rdram, pose_model, model_id);
    store_u32(rdram, definition + model_def_model_id, model_id);
    call_routine(rdram, ctx, func_80023560, model_id);

    uint32_t root = frame.address(pose_step_frame::root_offset);
    frame.call(func_80024ADC, slot, definition, pose_part_limit, frame.address(pose_step_frame::frame_word), root,
               record + anim_record::pose_angles, pose_options);
    call_routine(rdram, ctx, func_80011200, figure + unit_object::position, load_f32(rdram, root),
                 -load_f32(rdram, root + 8), static_cast<uint32_t>(load_u16(rdram, figure + unit_object::heading)));
    copy_words(rdram, record + anim_record::root_x, root, 3);

    uint32_t flags = load_u32(rdram, record + anim_record::flags);
    store_u32(rdram, record + anim_record::flags, flags & ~anim_record::camera_stays);
    frame.call(func_80054444, figure + unit_object::position, 0.0f, record + anim_record::moving_normal, 0u,
               ground_triangle, 0u, no_first_element);
    float ground = result_f32(ctx);
    store_f32(rdram, record + anim_record::ground_height, ground);
    store_f32(rdram, record + anim_record::ground_normal + 8, 0.0f);
    store_f32(rdram, record + anim_record::ground_normal, 0.0f);
    store_f32(rdram, record + anim_record::ground_normal + 4, load_f32(rdram, ground_rest));
    float rise = ground - load_f32(rdram, figure + unit_object::position + 4);
    if (load_f32(rdram, snap_below) < rise && rise < load_f32(rdram, snap_above)) {
        store_f32(rdram, figure + unit_object::position + 4, ground);
    }

    if (load_u32(rdram, scene::pose_setup) != 0) {
        return;
    }
    if (load_u32(rdram, figure + unit_object::weapon_type) != 0) {
        armed = load_u32(rdram, scene::armed_current);
        aim_with_figure(rdram, armed, figure, pose_heading_factor, pose_heading_threshold, pose_pitch_factor,
                        pose_pitch_threshold);
        call_routine(rdram, ctx, func_8006AC8C, armed, frame.address(pose_step_frame::placement_result));
        call_routine(rdram, ctx, func_80011308, posed_step_fire);
    }
    call_routine(rdram, ctx, func_80011C40, figure, record);
    draw_figure(rdram, ctx);
}

// Offset by heading: a0 a position (three floats), a1 dx and a2 dz (float bits), a3 a 16-bit
// heading. With s and c its sine and cosine: x -= dx·c + dz·s; z -= dx·s - dz·c.
extern "C" void func_80011200(uint8_t* rdram, recomp_context* ctx) {
    auto [position, dx, dz, heading] = read_arguments<uint32_t, float, float, uint32_t>(rdram, ctx);
    float s = generated::math::table_sine(rdram, ctx, heading);
    float c = generated::math::table_cosine(rdram, ctx, heading);
    store_f32(rdram, position, load_f32(rdram, position) - (dx * c + dz * s));
    store_f32(rdram, position + 8, load_f32(rdram, position + 8) - (dx * s - dz * c));
}

// Step angles, a0 an object, a1 a unit-track step: the object faces the step's heading (its
// halfword and its turn cleared), and its float angles are the step's angles in the game's units.
extern "C" void func_80011BD4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t step = argument(rdram, ctx, 1);
    store_u16(rdram, object + unit_object::pitch, 0);
    store_u16(rdram, object + unit_object::heading, load_u16(rdram, step + step_angles + 2));
    double factor = load_f64(rdram, step_angle_factor);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        double angle = static_cast<double>(load_u16(rdram, step + step_angles + 2 * axis)) * factor;
        store_f32(rdram, object + unit_object::angles + 4 * axis, static_cast<float>(angle));
    }
}

// Figure bounds, a0 the object: the box of its UnitAnimRecord spans the bounds radius around its
// position on every axis.
extern "C" void func_80011B5C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t record = unit_anim_records + unit_anim_record_size * load_u8(rdram, object + unit_object::slot);
    float radius = load_f32(rdram, bounds_radius);
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        float centre = load_f32(rdram, object + unit_object::position + axis);
        store_f32(rdram, record + anim_record::box_min_x + axis, centre - radius);
        store_f32(rdram, record + anim_record::box_max_x + axis, centre + radius);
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
    uint32_t phase = load_u8(rdram, record + anim_record::key_index);
    uint32_t flags = load_u32(rdram, record + anim_record::flags);
    if (phase == 0) {
        store_u32(rdram, record + anim_record::flags, flags | first_step_armed | second_step_armed);
    } else if (phase == first_step_phase && (flags & first_step_armed) != 0) {
        store_u32(rdram, record + anim_record::flags, flags & ~first_step_armed);
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame,
                          {.sound = first_step_effect, .position = load_vector(rdram, figure + unit_object::position)});
    } else if (phase == second_step_phase && (flags & second_step_armed) != 0) {
        store_u32(rdram, record + anim_record::flags, flags & ~second_step_armed);
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(
            frame, {.sound = second_step_effect, .position = load_vector(rdram, figure + unit_object::position)});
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

// Actor type 3, a0 the actor, a1 its key: once per scene (the actor's address is its fired-once
// key) an effect object of the actor's variant is spawned at the key's position.
extern "C" void func_800116FC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t actor = argument(rdram, ctx, 0);
    uint32_t key = argument(rdram, ctx, 1);
    if (call_routine(rdram, ctx, func_80011448, actor) == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the effect spawn takes two stack words
    frame.call(func_80020D70, key + scene::actor_key::position, 0u, 0.0f, 0.0f, 0.0f,
               load_u32(rdram, actor + scene::actor::parameter));
}

// Actor type 4, a0 the actor, a1 its key (the next key follows it): the world piece numbered by
// the actor moves between the keys. Only a piece whose display list lies in main memory moves:
// the matrix of its list's first matrix command is rebuilt at the interpolated place and angles,
// and a mounted weapon takes that place and fires on its command. A list without a matrix
// command leaves the piece where it is (the game would build the matrix at address 0).
extern "C" void func_800114D4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t actor = argument(rdram, ctx, 0);
    uint32_t key = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, moving_piece_frame::size);
    uint32_t place = frame.address(moving_piece_frame::position);
    uint32_t turn = frame.address(moving_piece_frame::angles);
    uint32_t cursor = frame.address(moving_piece_frame::cursor);
    interpolate_keys(rdram, ctx, key, key_fraction(rdram, key), place, turn);

    uint32_t piece = load_u32(rdram, generated::system::world_cell_table) +
                     world_cell::size * load_u32(rdram, actor + scene::actor::group);
    uint32_t display_list = load_u32(rdram, piece + world_cell::display_list);
    if (display_list < console_memory_base || display_list > main_memory_end) {
        return;
    }
    store_u32(rdram, cursor, display_list);
    uint32_t matrix = call_routine(rdram, ctx, func_80008CA8, cursor);
    if (matrix != 0) {
        frame.call(func_80087228, matrix, load_f32(rdram, turn), load_f32(rdram, turn + 4), load_f32(rdram, turn + 8),
                   load_f32(rdram, piece_scale), load_f32(rdram, place), load_f32(rdram, place + 4),
                   load_f32(rdram, place + 8));
    }
    uint32_t weapon = load_u32(rdram, actor + scene::actor::parameter);
    if (weapon == 0) {
        return;
    }
    uint32_t armed = weapon == scene::unit_window::second_armed_weapon ? scene::armed_b : scene::armed_a;
    store_u32(rdram, scene::armed_current, armed);
    copy_words(rdram, armed + scene::armed_position, place, 3);
    copy_words(rdram, armed + armed_angles, turn, 3);
    store_u16(rdram, armed + armed_heading,
              aim_halfword(rdram, turn + 4, piece_heading_factor, piece_heading_threshold));
    store_u16(rdram, armed + armed_pitch, aim_halfword(rdram, turn, piece_pitch_factor, piece_pitch_threshold));
    store_u32(rdram, armed + scene::armed_weapon, weapon);
    call_routine(rdram, ctx, func_80011308, moving_piece_fire);
}

namespace {

// The group member's state: figure +0x72 the state halfword, +0x74 the time in it. Beyond the
// 26 words of the state array the game would write over the scene words that follow; such an
// actor keeps no last state (its time is not restarted on a change) and runs its own state word.
void run_member_state(uint8_t* rdram, recomp_context* ctx, uint32_t actor, uint32_t figure, uint32_t work) {
    store_u32(rdram, figure + figure_state_block, load_u32(rdram, actor + scene::actor::block));
    uint32_t state = load_u32(rdram, actor + scene::actor::parameter);
    uint32_t index = load_u32(rdram, scene::list_index);
    if (index < scene::actor_state_count) {
        uint32_t last = scene::actor_state + 4 * index;
        if (state != load_u32(rdram, last)) {
            store_u32(rdram, last, state);
            store_u32(rdram, actor + scene::actor::time, 0);
        }
        state = load_u32(rdram, last);
    }
    store_u16(rdram, figure + figure_state, static_cast<uint16_t>(state));
    store_u32(rdram, figure + figure_state_time, load_u32(rdram, actor + scene::actor::time));
    call_routine(rdram, ctx, func_80060AF4, load_u32(rdram, figure + generated::objects::game_object::kind));
    if (call_routine(rdram, ctx, func_80060490, figure, work) != 0) {
        store_u32(rdram, actor + scene::actor::time, 0);
    }
    for (uint32_t word : {figure_state_words, figure_state_words + 4, figure_state_words + 8}) {
        store_u32(rdram, figure + word, 0);
    }
}

// Variant 1: the pose of the kind-10 template on the actor's block, and a looping sound.
void run_member_with_template(uint8_t* rdram, recomp_context* ctx, uint32_t actor, uint32_t figure) {
    store_u32(rdram, scene::armed_a + scene::armed_weapon, template_member_weapon);
    uint32_t block = load_u32(rdram, actor + scene::actor::block);
    store_u32(rdram, figure + figure_state_words, block);
    uint32_t kind10 = load_u32(rdram, scene::kind10_record);
    call_routine(rdram, ctx, func_80066D14, block, load_u32(rdram, kind10 + kind10_data),
                 static_cast<uint32_t>(load_u16(rdram, kind10 + kind10_count)));
    call_routine(rdram, ctx, func_80003E3C, actor + scene::actor::sound_handle, figure + unit_object::position,
                 template_member_sound, member_sound_volume);
    store_u32(rdram, figure + figure_flags, load_u32(rdram, figure + figure_flags) | template_member_flag);
}

// Variant 2: a clock word of its own, and a looping sound.
void run_member_with_clock(uint8_t* rdram, recomp_context* ctx, uint32_t actor, uint32_t figure) {
    store_u32(rdram, scene::armed_a + scene::armed_weapon, clocked_member_weapon);
    uint32_t random = call_routine(rdram, ctx, func_80087410);
    uint32_t clock = load_u32(rdram, scene::clock) * clock_scale + random % clock_spread;
    store_u16(rdram, figure + figure_state_time, static_cast<uint16_t>(clock));
    call_routine(rdram, ctx, func_80003E3C, actor + scene::actor::sound_handle, figure + unit_object::position,
                 clocked_member_sound, member_sound_volume);
}

// Variant 9: a kind-14 object run by its own update.
void run_member_of_kind14(uint8_t* rdram, recomp_context* ctx, uint32_t actor, uint32_t figure, uint32_t work) {
    store_u32(rdram, figure + figure_kind14_block, load_u32(rdram, actor + scene::actor::block));
    store_u32(rdram, figure + figure_kind14_shared, load_u32(rdram, scene::kind14_block));
    call_routine(rdram, ctx, func_80060AF4, kind14);
    call_routine(rdram, ctx, func_80066E7C, figure, work);
}

// The group member's frame: the update walker's result word.
namespace member_frame {
constexpr uint32_t work = 0x10;
constexpr uint32_t size = work + 4;
}  // namespace member_frame

}  // namespace

// Actor types 1 and 5, a0 the actor, a1 its key (the next key follows it): the scene figure
// becomes a member of the actor's group at the interpolated place and angles, with the first
// armed record in its hands; its variant runs it, it fires on its command and is drawn.
extern "C" void func_80011754(uint8_t* rdram, recomp_context* ctx) {
    uint32_t actor = argument(rdram, ctx, 0);
    uint32_t key = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, member_frame::size);
    uint32_t figure = scene::figure;
    uint32_t armed = scene::armed_a;
    store_u32(rdram, scene::armed_current, armed);
    float time = cvt_s_w(load_s32(rdram, actor + scene::actor::time)) + load_f32(rdram, elapsed_milliseconds);
    store_u32(rdram, actor + scene::actor::time, static_cast<uint32_t>(trunc_w_s(time)));
    interpolate_keys(rdram, ctx, key, key_fraction(rdram, key), figure + unit_object::position,
                     figure + unit_object::angles);

    uint32_t descriptor = call_routine(rdram, ctx, func_80011198, actor, figure + figure_group_parameter);
    if (descriptor == 0) {
        return;
    }
    store_u32(rdram, figure + generated::objects::game_object::kind, load_u32(rdram, descriptor + descriptor_kind));
    store_u16(rdram, figure + figure_hit_points, member_hit_points);
    store_u32(rdram, figure + figure_word_44, 0);
    uint32_t variant = load_u32(rdram, descriptor + descriptor_variant);
    store_u32(rdram, figure + figure_variant, variant);
    auto parameter = static_cast<int32_t>(load_u32(rdram, actor + scene::actor::parameter));
    if (load_u32(rdram, actor + scene::actor::type) != scene::actor::group_figure_variant && parameter >= 0) {
        store_u32(rdram, figure + figure_group_parameter, static_cast<uint32_t>(parameter));
    }

    store_u32(rdram, armed + scene::armed_owner, figure);
    store_u32(rdram, armed + scene::armed_group_parameter, load_u32(rdram, figure + figure_group_parameter));
    aim_with_figure(rdram, armed, figure, member_heading_factor, member_heading_threshold, member_pitch_factor,
                    member_pitch_threshold);

    switch (variant) {
        case 1:
            run_member_with_template(rdram, ctx, actor, figure);
            break;
        case 2:
            run_member_with_clock(rdram, ctx, actor, figure);
            break;
        case 7:
        case 8:
        case 10:
        case 16:
            run_member_state(rdram, ctx, actor, figure, frame.address(member_frame::work));
            break;
        case 9:
            run_member_of_kind14(rdram, ctx, actor, figure, frame.address(member_frame::work));
            break;
        default:
            break;
    }
    call_routine(rdram, ctx, func_80011308, group_member_fire);
    draw_figure(rdram, ctx);
}
