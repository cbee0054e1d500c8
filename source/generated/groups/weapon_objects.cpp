// Weapon objects (kind 3): their creation for an owner, their update slot, and the hand
// placement that each frame points a held weapon along its owner's aim (or the scope view's),
// sways it and moves it to the attachment part of the owner's posed skeleton.
#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/weapon_calls.h"
#include "math/angle_conversion.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/ordnance_layout.h"
#include "objects/player_layout.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/sound_calls.h"
#include "units/unit_layout.h"

using namespace recomp;
namespace player_view = generated::world::player_view;
using namespace generated::groups;
using generated::frontend::difficulty_setting;
using generated::math::angle_from_product;
using generated::math::load_vector;
using generated::oslib::cosine;
using generated::oslib::float_matrix_size;
using generated::oslib::sine;
using generated::system::keep_looping_sound;
using generated::system::level_clock;
using generated::system::play_sound_effect;
namespace unit_object = generated::units::unit_object;
namespace anim_record = generated::units::anim_record;
namespace game_object = generated::objects::game_object;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t sway_rate = 0x800B0C1C;              // float
constexpr uint32_t sway_yaw_rate_scale = 0x8009AB90;    // double
constexpr uint32_t sway_yaw_scale = 0x8009ABA0;         // double
constexpr uint32_t sway_pitch_rate_scale = 0x8009ABB0;  // double
constexpr uint32_t sway_pitch_scale = 0x8009ABC0;       // double
constexpr uint32_t bearing_to_aim_angle = 0x8009ABD0;   // double
constexpr uint32_t lost_target_aim_scale = 0x8009ABD8;  // double: aim angle to angle units
constexpr uint32_t idle_aim_scale = 0x8009ABE8;         // double: aim angle to angle units
constexpr uint32_t relaxed_to_aim_angle = 0x8009ABF8;   // double
constexpr uint32_t scope_yaw_scale = 0x8009AC00;        // double
constexpr uint32_t scope_pitch_scale = 0x8009AC10;      // double
constexpr uint32_t hand_pitch_offset = 0x8009AC20;      // float, taken from the owner's x rotation
constexpr uint32_t hand_yaw_base = 0x8009AC24;          // float
constexpr uint32_t hand_yaw_offset = 0x8009AC28;        // float

// The compiler's bound of its float-to-unsigned conversion, 2^31.
constexpr double unsigned_bound = 2147483648.0;

constexpr uint32_t unit_kind = 2;
constexpr uint32_t first_group_kind = 10;
constexpr uint32_t last_group_kind = 14;

// Weapon types the update times without placing them: 15 and 16 stay where they are, 17 follows
// the object in its owner word.
constexpr uint32_t first_unplaced_type = 15;
constexpr uint32_t following_type = 17;

// Sound effect 21 played when a weapon that is loaded at creation appears.
constexpr uint32_t creation_sound = 21;

// The aim part (anim_record::aim_part) while the weapon is raised in an aiming posture.
constexpr uint32_t aiming_part = 6;
// The owner's posture bit of aiming with the aim part.
constexpr uint8_t aim_posture = 0x10;
// The cone around the owner's heading within which a held weapon follows the target.
constexpr uint32_t target_cone = 0x3000;
// The largest step per placement by which the aim angle relaxes back toward 0.
constexpr uint32_t relax_step = 512;
// The part a weapon hangs at when the owner's clip has no extra record.
constexpr uint32_t default_attachment_part = 20;
constexpr uint32_t attachment_part_word = 0x04;  // in the clip's extra record

// The hand placement's frame: the model-matrix builder's four stack words, then the matrix.
namespace hand_frame {
constexpr uint32_t matrix = 0x20;
constexpr uint32_t size = matrix + float_matrix_size;
}  // namespace hand_frame

uint32_t descriptor_of_weapon(const uint8_t* rdram, uint32_t weapon) {
    return weapon_descriptor_of(rdram, load_u32(rdram, weapon + weapon_object::weapon_type));
}

void set_bits(uint8_t* rdram, uint32_t address, uint32_t bits) {
    store_u32(rdram, address, load_u32(rdram, address) | bits);
}

// A weapon going away: its firing loop is silenced, and the emitter projectile of a class-9
// weapon is told to let go.
void release_weapon(uint8_t* rdram, recomp_context* ctx, uint32_t weapon) {
    keep_looping_sound(rdram, ctx, weapon + weapon_object::loop_sound, weapon + weapon_object::position, 0u, 0u);
    uint32_t descriptor = descriptor_of_weapon(rdram, weapon);
    uint32_t emitter = load_u32(rdram, weapon + weapon_object::emitter);
    uint32_t projectile_class = load_u32(rdram, descriptor + weapon_descriptor::projectile_class);
    if (projectile_class == generated::objects::ordnance_type_number::stream_head && emitter != 0) {
        store_u32(rdram, emitter + emitter_hold, 0);
    }
}

bool discard_requested(const uint8_t* rdram, uint32_t weapon) {
    return (load_u32(rdram, weapon + weapon_object::discard) & weapon_object::discard_request) != 0;
}

void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        store_u32(rdram, to + 4 * k, load_u32(rdram, from + 4 * k));
    }
}

// The owner's pose copied into a weapon: position, aim and rotation (the yaw negated), and the
// owner's side word. Units give their heading and pitch; the object kinds 10 to 14 their heading.
void copy_owner_pose(uint8_t* rdram, uint32_t weapon, uint32_t owner) {
    uint32_t kind = load_u32(rdram, owner + game_object::kind);
    uint32_t side_word;
    if (kind == unit_kind) {
        store_u16(rdram, weapon + weapon_object::aim_yaw, load_u16(rdram, owner + unit_object::heading));
        store_u16(rdram, weapon + weapon_object::aim_pitch, load_u16(rdram, owner + unit_object::pitch));
        side_word = unit_object::colour_index;
    } else if (kind >= first_group_kind && kind <= last_group_kind) {
        store_u16(rdram, weapon + weapon_object::aim_yaw, load_u16(rdram, owner + kind_object::heading));
        store_u16(rdram, weapon + weapon_object::aim_pitch, 0);
        side_word = kind_object::side;
    } else {
        return;
    }
    copy_words(rdram, weapon + weapon_object::position, owner + unit_object::position, 3);
    store_u32(rdram, weapon + weapon_object::rotation, load_u32(rdram, owner + unit_object::angles));
    store_u32(rdram, weapon + weapon_object::rotation + 4,
              load_u32(rdram, owner + unit_object::angles + 4) ^ 0x80000000);
    store_u32(rdram, weapon + weapon_object::rotation + 8, load_u32(rdram, owner + unit_object::angles + 8));
    store_u32(rdram, weapon + weapon_object::side, load_u32(rdram, owner + side_word));
}

// The firing state of a new weapon object: an empty magazine, the cooldown as the last shot, no
// sound, emitter, trigger state or discard request. A weapon of fire type 2 is loaded at once,
// with sound 21 when its descriptor asks for it.
void start_new_weapon(uint8_t* rdram, recomp_context* ctx, uint32_t weapon) {
    uint32_t descriptor = descriptor_of_weapon(rdram, weapon);
    store_u32(rdram, weapon + weapon_object::magazine, 0);
    store_u32(rdram, weapon + weapon_object::cleared_40, 0);
    store_u32(rdram, weapon + weapon_object::last_shot, load_u32(rdram, descriptor + weapon_descriptor::cooldown));
    store_u32(rdram, weapon + weapon_object::emitter, 0);
    store_u32(rdram, weapon + weapon_object::loop_sound, 0);
    store_u32(rdram, weapon + weapon_object::flags,
              load_u32(rdram, weapon + weapon_object::flags) & ~weapon_object::trigger_and_posture);
    store_u32(rdram, weapon + weapon_object::discard,
              load_u32(rdram, weapon + weapon_object::discard) & ~weapon_object::discard_request);
    if (load_u32(rdram, descriptor + weapon_descriptor::fire_type) != weapon_descriptor::loaded_at_creation) {
        return;
    }
    reload_weapon(rdram, ctx, weapon);
    if ((load_u32(rdram, descriptor + weapon_descriptor::flags) & weapon_descriptor::creation_sound_flag) != 0) {
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame,
                          {.sound = creation_sound, .position = load_vector(rdram, weapon + weapon_object::position)});
    }
}

uint32_t unsigned_angle(double product) {
    return angle_from_product(product, unsigned_bound);
}

// The skeleton part the weapon hangs at: word 4 of the extra record of the clip the owner's
// model definition names, or part 20 when that clip has none.
uint32_t attachment_part(const uint8_t* rdram, uint32_t record) {
    namespace units = generated::units;
    uint32_t model_def = load_u32(rdram, units::model_def_table + 4 * load_u16(rdram, record + anim_record::model_id));
    uint32_t clip = load_u32(rdram, units::anim_clip_table + 4 * load_u32(rdram, model_def + units::model_def::clip));
    uint32_t extra = load_u32(rdram, clip + units::anim_clip::extra);
    return extra != 0 ? load_u32(rdram, extra + attachment_part_word) : default_attachment_part;
}

// The aim part: while the weapon is raised and the owner aims with the aim part, the weapon
// follows the owner's target within the cone and range of its descriptor; otherwise the aim
// angle relaxes toward 0 by at most 512 angle units per placement.
void aim_with_aim_part(uint8_t* rdram, recomp_context* ctx, uint32_t weapon, uint32_t owner, uint32_t record,
                       uint32_t descriptor) {
    namespace target_record = generated::units::target_record;
    bool raised = (load_u32(rdram, weapon + weapon_object::flags) & weapon_object::raised) != 0;
    if (!raised || (load_u8(rdram, owner + unit_object::posture) & aim_posture) == 0) {
        store_u32(rdram, record + anim_record::aim_part, 0);
        store_f32(rdram, record + anim_record::aim_angle, 0.0f);
        return;
    }
    store_u32(rdram, record + anim_record::aim_part, aiming_part);
    uint32_t target_record_address = owner + unit_object::target_record;
    uint32_t range = load_u16(rdram, descriptor + weapon_descriptor::target_range);
    uint32_t scale = idle_aim_scale;
    if (load_u32(rdram, target_record_address + target_record::target) != 0 && range != 0) {
        store_u16(rdram, weapon + weapon_object::aim_pitch,
                  load_u16(rdram, target_record_address + target_record::elevation));
        uint32_t in_cone =
            call_routine(rdram, ctx, func_800575AC, target_record_address,
                         static_cast<uint32_t>(load_u16(rdram, owner + unit_object::heading)), target_cone, range);
        if (in_cone != 0) {
            uint16_t turn = static_cast<uint16_t>(load_u16(rdram, target_record_address + target_record::bearing) -
                                                  load_u16(rdram, weapon + weapon_object::aim_yaw));
            store_f32(rdram, record + anim_record::aim_angle,
                      static_cast<float>(turn * load_f64(rdram, bearing_to_aim_angle)));
            store_u16(rdram, weapon + weapon_object::aim_yaw, load_u16(rdram, weapon + weapon_object::aim_yaw) + turn);
            return;
        }
        scale = lost_target_aim_scale;
    }
    uint32_t aim = unsigned_angle(load_f32(rdram, record + anim_record::aim_angle) * load_f64(rdram, scale));
    uint32_t relaxed = call_routine(rdram, ctx, func_800683EC, aim, 0u, relax_step);
    store_f32(rdram, record + anim_record::aim_angle,
              static_cast<float>(relaxed * load_f64(rdram, relaxed_to_aim_angle)));
    store_u16(rdram, weapon + weapon_object::aim_pitch, 0);
    store_u16(rdram, weapon + weapon_object::aim_yaw, load_u16(rdram, weapon + weapon_object::aim_yaw) + relaxed);
}

bool player_steered(const uint8_t* rdram, uint32_t unit) {
    return (load_u32(rdram, unit + unit_object::flags) & unit_object::player_steered) != 0;
}

// In the scope view (camera mode 4) of a player's unit, the aim comes from the player's camera.
void aim_through_scope(uint8_t* rdram, uint32_t weapon, uint32_t owner) {
    if (!player_steered(rdram, owner)) {
        return;
    }
    uint32_t index = (load_u32(rdram, owner + unit_object::flags) >> unit_object::player_index_shift) & 3;
    uint32_t player = generated::objects::player_object(rdram, index);
    if (player == 0) {
        return;
    }
    uint32_t view = load_u32(rdram, player + generated::objects::player::camera);
    if (load_u32(rdram, view + player_view::mode) != player_view::first_person) {
        return;
    }
    store_u16(rdram, weapon + weapon_object::aim_yaw,
              static_cast<uint16_t>(
                  unsigned_angle(load_f32(rdram, view + player_view::yaw) * load_f64(rdram, scope_yaw_scale))));
    uint32_t pitch = unsigned_angle(load_f32(rdram, view + player_view::pitch) * load_f64(rdram, scope_pitch_scale));
    store_u16(rdram, weapon + weapon_object::aim_pitch, static_cast<uint16_t>(0u - pitch));
}

// The weapon's position: the translation of the attachment part, carried by the owner's model
// matrix (its rotation, the unit type's scale, its position raised by the scaled pose height).
void place_in_hand(uint8_t* rdram, recomp_context* ctx, uint32_t weapon, uint32_t owner, uint32_t record) {
    namespace units = generated::units;
    uint32_t unit_type = load_u32(rdram, units::unit_type_table + 4 * load_u32(rdram, owner + unit_object::type));
    float scale = load_f32(rdram, unit_type + units::unit_type::body_size);
    float rx = load_f32(rdram, owner + unit_object::angles) - load_f32(rdram, hand_pitch_offset);
    float ry = load_f32(rdram, hand_yaw_base) - load_f32(rdram, owner + unit_object::heading_float) +
               load_f32(rdram, hand_yaw_offset) + load_f32(rdram, record + anim_record::aim_angle);
    float rz = load_f32(rdram, owner + unit_object::angles + 8);
    float y = load_f32(rdram, owner + unit_object::y) + load_f32(rdram, record + anim_record::root_height) * scale;
    uint32_t part = units::unit_bone_blocks + units::unit_bone_block_size * load_u8(rdram, owner + unit_object::slot) +
                    units::part_matrix::size * attachment_part(rdram, record);
    StackFrame frame(rdram, ctx, hand_frame::size);
    uint32_t matrix = frame.address(hand_frame::matrix);
    frame.call(func_80087050, matrix, rx, ry, rz, scale, load_f32(rdram, owner + unit_object::x), y,
               load_f32(rdram, owner + unit_object::z));
    uint32_t position = weapon + weapon_object::position;
    frame.call(func_8008628C, matrix, load_f32(rdram, part + units::part_matrix::translation_x),
               load_f32(rdram, part + units::part_matrix::translation_y),
               load_f32(rdram, part + units::part_matrix::translation_z), position, position + 4, position + 8);
}

// Steps b to f of the placement for a weapon whose owner still holds its type.
void place_with_owner(uint8_t* rdram, recomp_context* ctx, uint32_t weapon, uint32_t owner) {
    uint32_t descriptor = descriptor_of_weapon(rdram, weapon);
    uint32_t record = generated::units::anim_record_of(rdram, owner);
    store_u16(rdram, weapon + weapon_object::aim_yaw,
              load_u16(rdram, owner + unit_object::heading) + load_u16(rdram, record + anim_record::pose_angles + 2));
    bool follows_target =
        load_u32(rdram, owner + unit_object::target_record + generated::units::target_record::target) != 0 &&
        load_u16(rdram, descriptor + weapon_descriptor::target_range) != 0;
    store_u16(rdram, weapon + weapon_object::aim_pitch,
              follows_target
                  ? 0
                  : load_u16(rdram, owner + unit_object::pitch) + load_u16(rdram, record + anim_record::pose_angles));
    aim_with_aim_part(rdram, ctx, weapon, owner, record, descriptor);
    aim_through_scope(rdram, weapon, owner);
    if (player_steered(rdram, owner) || load_u32(rdram, difficulty_setting) != 2) {
        call_routine(rdram, ctx, func_8006A9D0, weapon + weapon_object::aim_yaw,
                     load_u32(rdram, descriptor + weapon_descriptor::sway_amplitude));
    }
    place_in_hand(rdram, ctx, weapon, owner, record);
}

}  // namespace

// Sway: a0 = a pair of u16 angles (yaw, then pitch), a1 = amplitude (float bits). Each angle
// moves by the sine (yaw) or cosine (pitch) of the clock times the sway rate, scaled by the
// amplitude.
extern "C" void func_8006A9D0(uint8_t* rdram, recomp_context* ctx) {
    auto [angles, amplitude] = read_arguments<uint32_t, float>(rdram, ctx);
    float clock = static_cast<float>(load_u32(rdram, level_clock));
    float rate = load_f32(rdram, sway_rate);
    float yaw_phase = static_cast<float>(clock * (rate * load_f64(rdram, sway_yaw_rate_scale)));
    double yaw = static_cast<double>(sine(rdram, ctx, yaw_phase) * amplitude) * load_f64(rdram, sway_yaw_scale);
    store_u16(rdram, angles, static_cast<uint16_t>(load_u16(rdram, angles) + unsigned_angle(yaw)));
    float pitch_phase = static_cast<float>(clock * (rate * load_f64(rdram, sway_pitch_rate_scale)));
    double pitch = static_cast<double>(cosine(rdram, ctx, pitch_phase) * amplitude) * load_f64(rdram, sway_pitch_scale);
    store_u16(rdram, angles + 2, static_cast<uint16_t>(load_u16(rdram, angles + 2) + unsigned_angle(pitch)));
}

// Update slot: a0 = weapon object, a1 = address of the result word. A discard request frees the
// weapon (result 2) after its loop is silenced and its emitter let go. Types 15 and 16 only
// advance their clocks, type 17 first takes the position and rotation of the object it follows;
// any other ownerless weapon is placed here (an owner's update places a held one).
extern "C" void func_8006AB58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    uint32_t result = argument(rdram, ctx, 1);
    if (discard_requested(rdram, weapon)) {
        release_weapon(rdram, ctx, weapon);
        store_u32(rdram, result, generated::objects::update_result::free);
        return;
    }
    uint32_t type = load_u32(rdram, weapon + weapon_object::weapon_type);
    uint32_t owner = load_u32(rdram, weapon + weapon_object::owner);
    if (type >= first_unplaced_type && type <= following_type) {
        if (type == following_type) {
            copy_words(rdram, weapon + weapon_object::position, owner + unit_object::position, 3);
            copy_words(rdram, weapon + weapon_object::rotation, owner + unit_object::angles, 3);
        }
        store_u32(rdram, weapon + weapon_object::previous_clock, load_u32(rdram, weapon + weapon_object::clock));
        store_u32(rdram, result, generated::objects::update_result::keep);
        store_u32(rdram, weapon + weapon_object::clock, load_u32(rdram, level_clock));
        return;
    }
    if (owner == 0) {
        call_routine(rdram, ctx, func_8006AC8C, weapon, result);
    }
}

// Hand placement: a0 = weapon object, a1 = address of a result word. The spin advances by 50 per
// clock tick. A held weapon follows its owner's aim (the pose's offsets, the target, the scope
// view), sways and moves to the attachment part of the owner's skeleton; an owner that has
// switched to another weapon type, or a discard request, ends the weapon (result 2) with its
// loop silenced. Otherwise the clocks advance and the result is 0.
extern "C" void func_8006AC8C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    uint32_t result = argument(rdram, ctx, 1);
    if (discard_requested(rdram, weapon)) {
        release_weapon(rdram, ctx, weapon);
        store_u32(rdram, result, generated::objects::update_result::free);
        return;
    }
    uint32_t now = load_u32(rdram, level_clock);
    uint32_t ticks = now - load_u32(rdram, weapon + weapon_object::previous_clock);
    store_u16(
        rdram, weapon + weapon_object::spin,
        static_cast<uint16_t>(load_u16(rdram, weapon + weapon_object::spin) + ticks * weapon_object::spin_per_tick));
    uint32_t owner = load_u32(rdram, weapon + weapon_object::owner);
    if (owner != 0) {
        if (load_u32(rdram, owner + unit_object::weapon_type) != load_u32(rdram, weapon + weapon_object::weapon_type)) {
            set_bits(rdram, weapon + weapon_object::discard, weapon_object::discard_request);
            release_weapon(rdram, ctx, weapon);
            store_u32(rdram, result, generated::objects::update_result::free);
            return;
        }
        place_with_owner(rdram, ctx, weapon, owner);
    }
    now = load_u32(rdram, level_clock);
    store_u32(rdram, weapon + weapon_object::clock, now);
    store_u32(rdram, weapon + weapon_object::previous_clock, now);
    store_u32(rdram, result, generated::objects::update_result::keep);
}

// Message slot: every message is ignored.
extern "C" void func_8006B914(uint8_t*, recomp_context*) {}

// Creator: a0 = owner, a1 = a record to reuse or 0, a2 = weapon type, a3 = list selector (low
// byte; 1 = list A). v0 = the weapon object, 0 for type 0 or a full pool. The owner link, type,
// clocks and the owner's pose are refreshed; only a new object gets its firing state started
// (a reused one keeps magazine, flags and timers).
extern "C" void func_8006B91C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t owner = argument(rdram, ctx, 0);
    uint32_t reused = argument(rdram, ctx, 1);
    uint32_t type = argument(rdram, ctx, 2);
    uint32_t list = argument(rdram, ctx, 3);
    if (type == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t weapon = reused != 0 ? reused : call_routine(rdram, ctx, func_80046CF0, list & 0xFF, weapon_kind);
    if (weapon == 0) {
        set_result(ctx, 0);
        return;
    }
    store_u32(rdram, weapon + weapon_object::owner, owner);
    store_u32(rdram, weapon + weapon_object::weapon_type, type);
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, weapon + weapon_object::previous_clock, now);
    store_u32(rdram, weapon + weapon_object::clock, now);
    copy_owner_pose(rdram, weapon, owner);
    if (reused == 0) {
        start_new_weapon(rdram, ctx, weapon);
    }
    set_result(ctx, weapon);
}
