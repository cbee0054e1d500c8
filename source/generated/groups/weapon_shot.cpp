// The weapon shot and its muzzle points. A shot applies the weapon's cooldown, spends a round,
// alerts the units nearby, creates the projectile (kind 7) at the muzzle and, by projectile
// class, the extras that make the weapon look and feel different: spin, rear spray or forward
// spread of particles, a flash light, a trail, smoke, rumble, the stream emitter that keeps up
// to fifteen puffs alive, or a thrown object released from the owner's hand. It ends with the
// firing sound, the muzzle flash and a reload when the magazine has run dry.
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/weapon_calls.h"
#include "math/random_calls.h"
#include "math/table_trigonometry.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/ordnance_calls.h"
#include "objects/ordnance_layout.h"
#include "objects/player_layout.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "system/sound_calls.h"
#include "triggers/effect_calls.h"
#include "triggers/effect_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::math::load_vector;
using generated::math::random_float;
using generated::math::random_integer;
namespace ordnance_type_number = generated::objects::ordnance_type_number;
using generated::math::table_cosine;
using generated::math::table_sine;
using generated::oslib::float_matrix_size;
using generated::system::keep_looping_sound;
using generated::system::play_sound_effect;
using generated::system::sound_level;
using generated::triggers::spawn_effect;
namespace ordnance = generated::objects::ordnance;
namespace stream = generated::objects::stream;
namespace unit_object = generated::units::unit_object;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t emitter_yaw_spread = 0x8009AC60;    // float: limit of the puff's yaw draw
constexpr uint32_t emitter_yaw_centre = 0x8009AC64;    // float: taken off the yaw draw
constexpr uint32_t emitter_pitch_spread = 0x8009AC68;  // float: limit of the puff's pitch draw
constexpr uint32_t emitter_yaw_scale = 0x8009AC70;     // double: draw to angle units
constexpr uint32_t emitter_pitch_scale = 0x8009AC80;   // double
constexpr uint32_t puff_spin_spread = 0x8009AC90;      // float
constexpr uint32_t puff_spin_base = 0x8009AC98;        // double
constexpr uint32_t puff_acceleration = 0x8009ACA0;     // float
constexpr uint32_t spin_spread = 0x8009ACA4;           // float: class 5
constexpr uint32_t spin_base = 0x8009ACA8;             // double
constexpr uint32_t spray_angle_scale = 0x8009ACB0;     // float: class 8
constexpr uint32_t spray_speed_base = 0x8009ACB8;      // double
constexpr uint32_t spray_back_offset = 0x8009ACC0;     // float: barrel length added for the spray point
constexpr uint32_t spray_speed_spread = 0x8009ACC4;    // float
constexpr uint32_t spray_trail_back = 0x8009ACC8;      // float: the trail's length behind the muzzle
constexpr uint32_t spread_angle_scale = 0x8009ACCC;    // float: class 6
constexpr uint32_t spread_speed_base = 0x8009ACD8;     // double
constexpr uint32_t spread_speed_spread = 0x8009ACE0;   // float
constexpr uint32_t spread_trail_back = 0x8009ACE4;     // float
constexpr uint32_t hand_pitch_offset = 0x8009ACE8;     // float: class 10, taken from the owner's x rotation
constexpr uint32_t hand_yaw_base = 0x8009ACEC;         // float
constexpr uint32_t hand_yaw_offset = 0x8009ACF0;       // float
constexpr uint32_t hand_scale = 0x8009ACF4;            // float
// The colour-table entry whose colour the flash light of classes 6 and 8 takes: four bytes at
// the address its word holds, the first most significant.
constexpr uint32_t flash_light_colour = generated::triggers::colour_pointer_table + 4 * 15;

// Projectile classes with extras.
namespace projectile_class {
constexpr uint32_t none = 0;
constexpr uint32_t rumble_6 = 2;
constexpr uint32_t rumble_7 = 3;
constexpr uint32_t rumble_8 = 4;
constexpr uint32_t spinning = 5;
constexpr uint32_t forward_spread = 6;
constexpr uint32_t smoke_puff = 7;
constexpr uint32_t rear_spray = 8;
constexpr uint32_t released_from_hand = 10;
constexpr uint32_t countdown_starter = 11;
}  // namespace projectile_class

// A weapon of this type fires only while its owner's posture holds value 0x08.
constexpr uint32_t posture_gated_type = 9;

constexpr uint32_t emitter_puff_lifetime = 1000;
constexpr uint32_t emitter_with_lights = 1;
constexpr float emitter_light_a_radius = 200.0f;
constexpr float emitter_light_b_radius = 300.0f;

// Effect variants of the particle and trail creators.
constexpr uint32_t particle_variant = 15;
constexpr uint32_t spray_trail_variant = 14;
constexpr uint32_t spread_trail_variant = 16;
constexpr uint32_t puff_variant = 18;
constexpr uint32_t smoke_variant = 23;
constexpr uint32_t smoke_pitch = 0x4000;  // straight up
constexpr float smoke_size = 0.0035f;

constexpr uint32_t particle_count = 3;
constexpr uint32_t spray_turn = 0x7333;       // the spray leaves behind the weapon
constexpr uint32_t particle_lift = 1820;      // taken off the particles' pitch
constexpr uint32_t spread_yaw_offset = 3276;  // the spread starts left of the fire yaw
constexpr int32_t spray_yaw_draws = 36;
constexpr int32_t spray_pitch_draws = 30;
constexpr int32_t spread_pitch_draws = 15;
constexpr int32_t spread_yaw_draws = 36;
constexpr int32_t coin_draws = 1000;  // a draw above coin_half negates a spin
constexpr int32_t coin_half = 500;

constexpr float flash_light_radius = 80.0f;
constexpr uint32_t flash_light_fade_in = 100;
constexpr uint32_t flash_light_hold = 400;
constexpr uint32_t flash_light_fade_out = 450;
constexpr float trail_reach = 50.0f;  // the trail's length ahead of the muzzle

// Rumble effects.
constexpr uint32_t spray_rumble = 3;
constexpr uint32_t smoke_rumble = 4;
constexpr uint32_t spread_rumble = 5;

// The player object's countdown (ticks) that class 11 starts when it is not running.
constexpr uint32_t class_11_countdown = 11000;

// The part of the owner's skeleton a class-10 projectile leaves from.
constexpr uint32_t release_part = 4;

// What the shot returns when the emitter link names an object that is not a projectile.
constexpr uint32_t lost_emitter_result = 7;

// The shot's frame: the stack words of the sound call (its largest), then the muzzle point, the
// fire angles (yaw, pitch), the spray point with its offset, a particle's angle pair, the trail's
// direction and two points, a zero vector and the release matrix.
namespace shot_frame {
constexpr uint32_t muzzle = 0x28;
constexpr uint32_t fire_angles = muzzle + 12;
constexpr uint32_t spray_point = fire_angles + 4;
constexpr uint32_t spray_offset = spray_point + 12;
constexpr uint32_t particle_angles = spray_offset + 12;
constexpr uint32_t direction = particle_angles + 4;
constexpr uint32_t trail_start = direction + 12;
constexpr uint32_t trail_end = trail_start + 12;
constexpr uint32_t zero_vector = trail_end + 12;
constexpr uint32_t matrix = zero_vector + 12;
constexpr uint32_t size = matrix + float_matrix_size;
}  // namespace shot_frame

// Everything the steps of one shot share.
struct Shot {
    uint8_t* rdram;
    recomp_context* ctx;
    StackFrame& frame;
    uint32_t weapon;
    uint32_t descriptor;
    float power;
    uint32_t muzzle;       // the muzzle point, 3 floats
    uint32_t fire_angles;  // yaw, pitch: a private copy the extras change
};

uint32_t address_in(const Shot& s, uint32_t offset) {
    return s.frame.address(offset);
}

void clear_and_set(uint8_t* rdram, uint32_t address, uint32_t cleared, uint32_t set) {
    store_u32(rdram, address, (load_u32(rdram, address) & ~cleared) | set);
}

uint32_t magazine_of(const uint8_t* rdram, uint32_t weapon) {
    return load_u32(rdram, weapon + weapon_object::magazine);
}

// The muzzle: L along the aim (yaw, pitch) from the weapon's origin raised by H. The vertical
// term is sin p × cos p × L, the same product that scales the horizontal terms.
void write_muzzle_point(uint8_t* rdram, recomp_context* ctx, uint32_t weapon, float length, float height,
                        uint32_t out) {
    uint32_t yaw = load_u16(rdram, weapon + weapon_object::aim_yaw);
    uint32_t pitch = load_u16(rdram, weapon + weapon_object::aim_pitch);
    float reach = table_cosine(rdram, ctx, pitch) * length;
    uint32_t position = weapon + weapon_object::position;
    store_f32(rdram, out, load_f32(rdram, position) + table_sine(rdram, ctx, yaw) * reach);
    store_f32(rdram, out + 4, load_f32(rdram, position + 4) + height + table_sine(rdram, ctx, pitch) * reach);
    store_f32(rdram, out + 8, load_f32(rdram, position + 8) - table_cosine(rdram, ctx, yaw) * reach);
}

// A spin: a random float below the spread plus the base, negated on the toss of a coin.
float random_spin(const Shot& s, uint32_t spread, uint32_t base) {
    float spin = static_cast<float>(random_float(s.rdram, s.ctx, load_f32(s.rdram, spread)) + load_f64(s.rdram, base));
    return random_integer(s.rdram, s.ctx, coin_draws) > coin_half ? -spin : spin;
}

// trunc(rand(draws) × scale): a random angle step.
int32_t random_angle(const Shot& s, int32_t draws, uint32_t scale) {
    return trunc_w_s(static_cast<float>(random_integer(s.rdram, s.ctx, draws)) * load_f32(s.rdram, scale));
}

uint32_t owner_of(const Shot& s) {
    return load_u32(s.rdram, s.weapon + weapon_object::owner);
}

// The player object of the weapon's owner when a player steers it, else 0.
uint32_t steering_player(const Shot& s) {
    uint32_t owner = owner_of(s);
    if (owner == 0) {
        return 0;
    }
    uint32_t flags = load_u32(s.rdram, owner + unit_object::flags);
    if ((flags & unit_object::player_steered) == 0) {
        return 0;
    }
    return generated::objects::player_object(s.rdram, (flags >> unit_object::player_index_shift) & 3);
}

// Rumble effect `effect` on the steering player's controller port, after stopping the port's
// current effect when asked; nothing for a computer's weapon.
void rumble(const Shot& s, uint32_t effect, bool stop_first) {
    uint32_t player = steering_player(s);
    if (player == 0) {
        return;
    }
    uint32_t control = load_u32(s.rdram, player + generated::objects::player::input);
    uint32_t port = load_u32(s.rdram, control + generated::units::player_control::player_index);
    if (stop_first) {
        call_routine(s.rdram, s.ctx, func_8007C504, port);
    }
    call_routine(s.rdram, s.ctx, func_8004FF80, port, effect);
}

uint32_t fire_yaw(const Shot& s) {
    return load_u16(s.rdram, s.fire_angles);
}
uint32_t fire_pitch(const Shot& s) {
    return load_u16(s.rdram, s.fire_angles + 2);
}

// A kind-5 particle of type 15 at `point`, flying along (yaw, pitch) at `speed`.
void particle(const Shot& s, uint32_t point, uint32_t yaw, uint32_t pitch, float speed) {
    uint32_t angles = address_in(s, shot_frame::particle_angles);
    store_u16(s.rdram, angles, static_cast<uint16_t>(yaw));
    store_u16(s.rdram, angles + 2, static_cast<uint16_t>(pitch));
    spawn_effect(s.frame, {.position = point, .angles = angles, .speed = speed, .variant = particle_variant});
}

// The flash light at `point` in the colour the flash-colour word points at, then a trail from
// the aim's direction scaled to 50 ahead of the muzzle to `back` times that direction behind it.
void flash_light_and_trail(const Shot& s, uint32_t point, uint32_t back, uint32_t trail_variant) {
    uint32_t colour_bytes = load_u32(s.rdram, flash_light_colour);
    uint32_t colour = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        colour = (colour << 8) | load_u8(s.rdram, colour_bytes + k);
    }
    s.frame.call(func_80049444, point, colour, colour, flash_light_radius, flash_light_fade_in, flash_light_hold,
                 flash_light_fade_out);
    uint32_t direction = address_in(s, shot_frame::direction);
    call_routine(s.rdram, s.ctx, func_8004474C, s.weapon + weapon_object::aim_yaw, trail_reach, direction);
    float k = load_f32(s.rdram, back);
    uint32_t start = address_in(s, shot_frame::trail_start);
    uint32_t end = address_in(s, shot_frame::trail_end);
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        float m = load_f32(s.rdram, s.muzzle + axis);
        float v = load_f32(s.rdram, direction + axis);
        store_f32(s.rdram, start + axis, m + v);
        store_f32(s.rdram, end + axis, m - k * v);
    }
    s.frame.call(func_800212A4, start, end, 0u, 0.0f, 0.0f, 0.0f, trail_variant);
}

// Class 8: three particles sprayed backwards from a point behind the muzzle, the flash light
// there, a trail, and rumble 3.
void rear_spray(const Shot& s) {
    uint32_t offset = address_in(s, shot_frame::spray_offset);
    store_f32(s.rdram, offset, 0.0f);
    store_f32(s.rdram, offset + 4, 0.0f);
    store_u32(s.rdram, offset + 8, load_u32(s.rdram, spray_back_offset));
    uint32_t point = address_in(s, shot_frame::spray_point);
    call_routine(s.rdram, s.ctx, func_8006CADC, s.weapon, offset, point);
    for (uint32_t k = 0; k < particle_count; ++k) {
        uint32_t yaw = fire_yaw(s) + spray_turn + random_angle(s, spray_yaw_draws, spray_angle_scale);
        uint32_t pitch = random_angle(s, spray_pitch_draws, spray_angle_scale) - fire_pitch(s) - particle_lift;
        float speed = static_cast<float>(random_float(s.rdram, s.ctx, load_f32(s.rdram, spray_speed_spread)) +
                                         load_f64(s.rdram, spray_speed_base));
        particle(s, point, yaw, pitch, speed);
    }
    flash_light_and_trail(s, point, spray_trail_back, spray_trail_variant);
    rumble(s, spray_rumble, false);
}

// Class 5 after its spin: a puff of smoke rising from the muzzle, and rumble 4.
void smoke(const Shot& s) {
    uint32_t angles = address_in(s, shot_frame::particle_angles);
    store_u16(s.rdram, angles, 0);
    store_u16(s.rdram, angles + 2, smoke_pitch);
    spawn_effect(s.frame, {.position = s.muzzle, .angles = angles, .speed = smoke_size, .variant = smoke_variant});
    rumble(s, smoke_rumble, true);
}

// Class 6: three particles spread forward from the muzzle, the flash light, a trail, rumble 5.
void forward_spread(const Shot& s) {
    for (uint32_t k = 0; k < particle_count; ++k) {
        uint32_t pitch = fire_pitch(s) + random_angle(s, spread_pitch_draws, spread_angle_scale) - particle_lift;
        uint32_t yaw = fire_yaw(s) - spread_yaw_offset + random_angle(s, spread_yaw_draws, spread_angle_scale);
        float speed = static_cast<float>(random_float(s.rdram, s.ctx, load_f32(s.rdram, spread_speed_spread)) +
                                         load_f64(s.rdram, spread_speed_base));
        particle(s, s.muzzle, yaw, pitch, speed);
    }
    flash_light_and_trail(s, s.muzzle, spread_trail_back, spread_trail_variant);
    rumble(s, spread_rumble, false);
}

// Class 10: the projectile leaves from the owner's hand, the translation of its skeleton's part
// 4 carried by the owner's model matrix.
void release_from_hand(const Shot& s, uint32_t projectile) {
    namespace units = generated::units;
    uint8_t* rdram = s.rdram;
    uint32_t owner = owner_of(s);
    uint32_t record = call_routine(rdram, s.ctx, func_80059C6C, owner);
    float rx = load_f32(rdram, owner + unit_object::angles) - load_f32(rdram, hand_pitch_offset);
    float ry = load_f32(rdram, hand_yaw_base) - load_f32(rdram, owner + unit_object::heading_float) +
               load_f32(rdram, hand_yaw_offset) + load_f32(rdram, record + units::anim_record::aim_angle);
    float rz = load_f32(rdram, owner + unit_object::angles + 8);
    float y = load_f32(rdram, owner + unit_object::y) + load_f32(rdram, record + units::anim_record::root_height);
    uint32_t matrix = address_in(s, shot_frame::matrix);
    s.frame.call(func_80087050, matrix, rx, ry, rz, load_f32(rdram, hand_scale),
                 load_f32(rdram, owner + unit_object::x), y, load_f32(rdram, owner + unit_object::z));
    uint32_t part = units::unit_bone_blocks + units::unit_bone_block_size * load_u8(rdram, owner + unit_object::slot) +
                    units::part_matrix::size * release_part;
    uint32_t position = projectile + ordnance::position;
    s.frame.call(func_8008628C, matrix, load_f32(rdram, part + units::part_matrix::translation_x),
                 load_f32(rdram, part + units::part_matrix::translation_y),
                 load_f32(rdram, part + units::part_matrix::translation_z), position, position + 4, position + 8);
}

// The class extras, each block tested on the class in this order.
void class_extras(const Shot& s, uint32_t projectile, uint32_t n) {
    if (n == projectile_class::spinning) {
        store_f32(s.rdram, projectile + ordnance::spin_rate, random_spin(s, spin_spread, spin_base));
    }
    if (n == projectile_class::rear_spray) {
        rear_spray(s);
    }
    if (n == projectile_class::spinning) {
        smoke(s);
    }
    if (n == projectile_class::forward_spread) {
        forward_spread(s);
    }
    if (n == projectile_class::smoke_puff) {
        spawn_effect(s.frame, {.position = s.muzzle, .variant = puff_variant});
        rumble(s, spread_rumble, false);
    }
    if (n >= projectile_class::rumble_6 && n <= projectile_class::rumble_8) {
        rumble(s, n + 4, true);  // classes 2, 3, 4: effects 6, 7, 8
    }
    if (n == projectile_class::countdown_starter) {
        uint32_t player = steering_player(s);
        if (player != 0 && load_u32(s.rdram, player + generated::objects::player::countdown) == 0) {
            store_u32(s.rdram, player + generated::objects::player::countdown, class_11_countdown);
        }
    }
    if (n == projectile_class::released_from_hand) {
        release_from_hand(s, projectile);
    }
}

uint32_t create_projectile(const Shot& s, uint32_t rotation, uint32_t n, float speed) {
    return generated::objects::launch_ordnance(s.frame, {s.muzzle, rotation, s.fire_angles, n, s.weapon, speed,
                                                         load_u32(s.rdram, s.weapon + weapon_object::side)});
}

// The projectile steps of every class but 9: the projectile flies along the fire angles with
// the shot's power; when the pool is full the extras are skipped.
void fire_projectile(const Shot& s, uint32_t n) {
    uint32_t projectile = create_projectile(s, s.weapon + weapon_object::rotation, n, s.power);
    if (projectile != 0) {
        class_extras(s, projectile, n);
    }
}

// A new stream head with its record and two lights, linked to the weapon. A failed record or a
// full pool leaves the link at 0 so that the next shot tries again.
void start_emitter(const Shot& s) {
    uint32_t record = call_routine(s.rdram, s.ctx, func_8004D178, emitter_puff_lifetime, emitter_with_lights);
    if (record == 0) {
        return;
    }
    uint32_t head = create_projectile(s, s.weapon + weapon_object::rotation, ordnance_type_number::stream_head, 0.0f);
    store_u32(s.rdram, s.weapon + weapon_object::emitter, head);
    // The game stores the record into the new head without looking; with the pool full that
    // write lands at address 0x7C. Here a missing head receives nothing.
    if (head != 0) {
        store_u32(s.rdram, head + ordnance::stream_record, record);
    }
    call_routine(s.rdram, s.ctx, func_8003EC9C, load_u32(s.rdram, record + stream::light_a), emitter_light_a_radius);
    call_routine(s.rdram, s.ctx, func_8003EC9C, load_u32(s.rdram, record + stream::light_b), emitter_light_b_radius);
}

// A puff of the stream: its angles drawn around the fire angles, its speed the launch speed of
// class 9, linked to the head and appended to the record's ring.
void emit_puff(const Shot& s, uint32_t head, uint32_t record) {
    uint8_t* rdram = s.rdram;
    float r1 = random_float(s.rdram, s.ctx, load_f32(s.rdram, emitter_yaw_spread));
    float r2 = random_float(s.rdram, s.ctx, load_f32(s.rdram, emitter_pitch_spread));
    int32_t yaw_step = trunc_w_d((r1 - load_f32(rdram, emitter_yaw_centre)) * load_f64(rdram, emitter_yaw_scale));
    int32_t pitch_step = trunc_w_d(r2 * load_f64(rdram, emitter_pitch_scale));
    store_u16(rdram, s.fire_angles, static_cast<uint16_t>(fire_yaw(s) + yaw_step));
    store_u16(rdram, s.fire_angles + 2, static_cast<uint16_t>(fire_pitch(s) + pitch_step));
    uint32_t zero = address_in(s, shot_frame::zero_vector);
    fill_console(rdram, zero, 0, 12);
    uint32_t class_record = load_u32(rdram, projectile_classes + 4 * ordnance_type_number::stream_head);
    uint32_t puff = create_projectile(s, zero, ordnance_type_number::stream_puff,
                                      load_f32(rdram, class_record + generated::objects::ordnance_type::launch_speed));
    if (puff == 0) {
        return;
    }
    store_u32(rdram, puff + ordnance::stream_head, head);
    store_f32(rdram, puff + ordnance::spin_rate, random_spin(s, puff_spin_spread, puff_spin_base));
    uint32_t flags = load_u32(rdram, record + stream::flags);
    if ((flags & generated::objects::stream_flag::fading) != 0) {
        store_u32(rdram, record + stream::flags, flags & ~generated::objects::stream_flag::fading);
    }
    store_u32(rdram, puff + ordnance::acceleration, load_u32(rdram, puff_acceleration));
    uint32_t slot = call_routine(rdram, s.ctx, func_8004D2A0, record);
    if (slot != 0) {
        store_u32(rdram, slot, puff);
    }
    store_u32(rdram, puff + ordnance::stream_record, record);
}

// The emitter steps of class 9. False when the link names an object that is not a projectile:
// the shot then ends at once.
bool feed_emitter(const Shot& s) {
    if (load_u32(s.rdram, s.weapon + weapon_object::emitter) == 0) {
        start_emitter(s);
    }
    uint32_t head = load_u32(s.rdram, s.weapon + weapon_object::emitter);
    if (head == 0) {
        return true;
    }
    if (load_u32(s.rdram, head + generated::objects::game_object::kind) != generated::objects::ordnance_kind) {
        return false;
    }
    uint32_t record = load_u32(s.rdram, head + ordnance::stream_record);
    if (record != 0 && load_u16(s.rdram, record + stream::count) < generated::objects::stream_ring_capacity) {
        emit_puff(s, head, record);
    }
    return true;
}

// The firing sound: a loop kept alive, or a positional sound whose handle the weapon keeps.
void firing_sound(const Shot& s) {
    uint32_t sound = load_u16(s.rdram, s.descriptor + weapon_descriptor::fire_sound);
    if (sound == 0) {
        return;
    }
    uint32_t position = s.weapon + weapon_object::position;
    if ((load_u32(s.rdram, s.descriptor + weapon_descriptor::flags) & weapon_descriptor::looping_sound_flag) != 0) {
        keep_looping_sound(s.rdram, s.ctx, s.weapon + weapon_object::loop_sound, position, sound, sound_level);
        return;
    }
    uint32_t handle = play_sound_effect(s.frame, {.sound = sound, .position = load_vector(s.rdram, position)});
    store_u32(s.rdram, s.weapon + weapon_object::loop_sound, handle);
}

// Steps 2 to 5: the cooldown, the posture gate of type 9 and the magazine. True when a round
// may be fired.
bool may_fire(uint8_t* rdram, recomp_context* ctx, uint32_t weapon, uint32_t descriptor) {
    uint32_t since_last_shot =
        load_u32(rdram, weapon + weapon_object::clock) - load_u32(rdram, weapon + weapon_object::last_shot);
    if (since_last_shot < load_u32(rdram, descriptor + weapon_descriptor::cooldown)) {
        if (magazine_of(rdram, weapon) == 0) {
            reload_weapon(rdram, ctx, weapon);
        }
        return false;
    }
    uint32_t flags = load_u32(rdram, weapon + weapon_object::flags);
    if (load_u32(rdram, weapon + weapon_object::weapon_type) == posture_gated_type &&
        (flags & weapon_object::type_9_enabled) == 0) {
        return false;
    }
    set_trigger_state(rdram, weapon, trigger::idle);
    if (magazine_of(rdram, weapon) == 0) {
        reload_weapon(rdram, ctx, weapon);
    }
    int32_t magazine = static_cast<int32_t>(magazine_of(rdram, weapon));
    if (magazine <= 0) {
        if (magazine == 0) {
            reload_weapon(rdram, ctx, weapon);
        }
        return false;
    }
    return true;
}

}  // namespace

// Muzzle point: a0 = weapon object, a1 = address of 3 floats. The point the barrel length ahead
// of the weapon along its current aim (+0x2C/+0x2E), raised by the muzzle height.
extern "C" void func_8006CA24(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    uint32_t out = argument(rdram, ctx, 1);
    uint32_t descriptor = weapon_descriptor_of(rdram, load_u32(rdram, weapon + weapon_object::weapon_type));
    write_muzzle_point(rdram, ctx, weapon, load_f32(rdram, descriptor + weapon_descriptor::barrel_length),
                       load_f32(rdram, descriptor + weapon_descriptor::muzzle_height), out);
}

// Muzzle point with an offset: a0 = weapon object, a1 = offset (3 floats: +4 added to the muzzle
// height, +8 to the barrel length, +0 unused), a2 = address of 3 floats.
extern "C" void func_8006CADC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    uint32_t offset = argument(rdram, ctx, 1);
    uint32_t out = argument(rdram, ctx, 2);
    uint32_t descriptor = weapon_descriptor_of(rdram, load_u32(rdram, weapon + weapon_object::weapon_type));
    write_muzzle_point(rdram, ctx, weapon,
                       load_f32(rdram, descriptor + weapon_descriptor::barrel_length) + load_f32(rdram, offset + 8),
                       load_f32(rdram, descriptor + weapon_descriptor::muzzle_height) + load_f32(rdram, offset + 4),
                       out);
}

// Shot: a0 = weapon object, a1 = power (float bits: the launch speed given to the projectile).
// v0 = 1 when a round was fired, 0 when the cooldown, the posture gate of type 9 or an empty
// magazine refused it, 7 when the emitter link names an object that is not a projectile (the
// round is spent, nothing more happens). A fired round sets bit 20, the trigger state 0 and the
// last shot to the weapon's clock; the projectile flies along the fire angles (+0x30/+0x32).
extern "C" void func_8006BB44(uint8_t* rdram, recomp_context* ctx) {
    auto [weapon, power] = read_arguments<uint32_t, float>(rdram, ctx);
    uint32_t flags_address = weapon + weapon_object::flags;
    clear_and_set(rdram, flags_address, weapon_object::shot_fired | weapon_object::reloaded, 0);
    uint32_t descriptor = weapon_descriptor_of(rdram, load_u32(rdram, weapon + weapon_object::weapon_type));
    if (!may_fire(rdram, ctx, weapon, descriptor)) {
        set_result(ctx, 0);
        return;
    }
    store_u32(rdram, weapon + weapon_object::magazine, magazine_of(rdram, weapon) - 1);
    clear_and_set(rdram, flags_address, weapon_object::shot_fired | weapon_object::reloaded, weapon_object::shot_fired);
    StackFrame frame(rdram, ctx, shot_frame::size);
    Shot s{rdram,
           ctx,
           frame,
           weapon,
           descriptor,
           power,
           frame.address(shot_frame::muzzle),
           frame.address(shot_frame::fire_angles)};
    store_u16(rdram, s.fire_angles, load_u16(rdram, weapon + weapon_object::fire_yaw));
    store_u16(rdram, s.fire_angles + 2, load_u16(rdram, weapon + weapon_object::fire_pitch));
    store_u32(rdram, weapon + weapon_object::last_shot, load_u32(rdram, weapon + weapon_object::clock));

    uint32_t radius = load_u16(rdram, descriptor + weapon_descriptor::noise_radius);
    if (radius != 0) {
        uint32_t position = weapon + weapon_object::position;
        frame.call(func_80057950, radius, load_u32(rdram, position), load_u32(rdram, position + 4),
                   load_u32(rdram, position + 8), load_u32(rdram, weapon + weapon_object::side));
    }
    // The game computes the muzzle point only for a class other than 0, yet a class-0 flash is
    // placed at it; computed first (it has no side effects), the flash always has a real place.
    call_routine(rdram, ctx, func_8006CA24, weapon, s.muzzle);
    uint32_t n = load_u32(rdram, descriptor + weapon_descriptor::projectile_class);
    if (n != projectile_class::none) {
        if (n == ordnance_type_number::stream_head) {
            if (!feed_emitter(s)) {
                set_result(ctx, lost_emitter_result);
                return;
            }
        } else {
            fire_projectile(s, n);
        }
        firing_sound(s);
    }
    uint32_t flash = load_u8(rdram, descriptor + weapon_descriptor::flash_kind);
    if (flash != 0) {
        frame.call(func_8001E1B8, weapon, load_f32(rdram, s.muzzle), load_f32(rdram, s.muzzle + 4),
                   load_f32(rdram, s.muzzle + 8), flash);
    }
    if (magazine_of(rdram, weapon) == 0) {
        reload_weapon(rdram, ctx, weapon);
    }
    set_result(ctx, 1);
}
