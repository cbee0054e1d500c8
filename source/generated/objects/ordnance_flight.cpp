// The flight routines of ordnance (kind 7): the routine an ordnance type names and the kind's
// update calls every frame. One ballistic step moves everything that flies (speed, pitch and
// gravity), ends it at its range, tests it against units, structures, unit records and the
// world, and bounces or detonates it; spinning and trailing members add to that step. Two more
// serve ordnance that lies still: the timed charge and the proximity mine. The routines are
// reached only through the types' descriptors.
#include <cstdint>

#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "math/distance_calls.h"
#include "math/random_calls.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/ordnance_layout.h"
#include "objects/ordnance_motion.h"
#include "objects/ordnance_targets.h"
#include "objects/player_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/random_word_calls.h"
#include "system/sound_calls.h"
#include "triggers/effect_calls.h"
#include "triggers/effect_layout.h"
#include "units/unit_layout.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::objects;
namespace groups = generated::groups;
using generated::math::angle_from_product;
using generated::math::fast_distance;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::unsigned_word_to_float;
using generated::system::play_sound_effect;
using generated::system::random_word;
using generated::triggers::spawn_effect;
using generated::units::active_unit_count;
using generated::units::active_unit_list;
namespace world_cell = generated::world::world_cell;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t spin_wrap = 0x800995B8;              // float W: the spin angle stays in [0, W)
constexpr uint32_t terminal_limit = 0x800995F0;         // double: a vertical speed at or below it is clamped
constexpr uint32_t terminal_speed = 0x800995F8;         // float
constexpr uint32_t range_limit = 0x800995FC;            // float: the travel at which ordnance is spent
constexpr uint32_t unit_bounce_damping = 0x80099600;    // float: the speed's factor off a unit
constexpr uint32_t unit_bounce_turn = 0x80099608;       // double: added to the heading off a unit
constexpr uint32_t wall_push = 0x80099618;              // float: how far a wall bounce lifts off the surface
constexpr uint32_t wall_sound_speed = 0x80099620;       // double: faster bounces off a wall are heard
constexpr uint32_t wall_damping_speed = 0x80099628;     // double: faster bounces off a wall are damped
constexpr uint32_t wall_damping = 0x80099630;           // double
constexpr uint32_t ground_push = 0x80099638;            // float
constexpr uint32_t ground_sound_speed = 0x80099640;     // double
constexpr uint32_t steep_damping = 0x80099648;          // double: a bounce off the ground to a steep pitch
constexpr uint32_t shallow_damping_speed = 0x80099650;  // double
constexpr uint32_t shallow_damping = 0x80099658;        // double
// The trailing members' distance thresholds and second pieces' speed factors (floats).
constexpr uint32_t streak_trail_threshold = 0x800995BC;
constexpr uint32_t streak_trail_factor = 0x800995C0;
constexpr uint32_t smoke_trail_threshold = 0x800995C4;
constexpr uint32_t smoke_trail_factor = 0x800995C8;
constexpr uint32_t whistle_trail_threshold = 0x800995CC;
constexpr uint32_t plain_trail_threshold = 0x800995D0;
constexpr uint32_t mine_player_range = 0x8009968C;    // float: one player farther away leaves a mine idle
constexpr uint32_t mine_reach = 0x8009977C;           // float: half the side of the mine's box
constexpr uint32_t mine_record_reach = 0x80099780;    // float: squared distance
constexpr uint32_t impact_pitch_spread = 0x800997E0;  // float
constexpr uint32_t impact_pitch_offset = 0x800997E4;  // float
constexpr uint32_t impact_sounds = 0x800AAA38;        // six halfwords: sound numbers

constexpr double unsigned_bound = 2147483648.0;  // the game's bound for double-to-unsigned conversion

// Ordnance types with a behaviour of their own in the step.
constexpr uint32_t aged_type_a = 7;
constexpr uint32_t aged_type_b = 10;
constexpr uint32_t aged_limit = 3000;          // types 7 and 10 detonate once older
constexpr uint32_t charge_fuse = 10000;        // the timed charge detonates once older
constexpr uint32_t last_small_piece_type = 4;  // types 1-4 throw 1 + r pieces, type 5 throws 5 + r
constexpr uint32_t large_piece_type = 5;
constexpr uint32_t small_piece_base = 1;
constexpr uint32_t large_piece_base = 5;
constexpr uint32_t piece_variant = 55;
constexpr uint32_t piece_team = 0x60;  // the piece's word that takes the hit unit's team word
constexpr int32_t piece_tally_limit = 13;
constexpr uint32_t steep_pitch = 6372;  // a ground bounce to this pitch or more is damped hard

// Sounds.
constexpr uint32_t bounce_sound = 36;
constexpr uint32_t whistle_sound = 57;
constexpr uint32_t impact_sound_chances = 49999;  // (random >> 16) at or below it plays a sound

// The ground query's last stack word: start from the spatial tree's chain under the point.
constexpr uint32_t whole_chain = 0x3FFF;
constexpr uint32_t ignored_animation = 96;  // units in this animation never set a mine off
constexpr uint32_t touch_rumble = 1;

// Types 1, 2 and 4 are heard where they strike.
bool sounds_on_impact(uint32_t type) {
    return type == 1 || type == 2 || type == 4;
}

// The ballistic step's frame: the largest call's stack arguments (the positional sound's five),
// then the contact point, the collision's scratch record and surface vector, the movement and
// its reflection, the length the angle routine writes and the ground's surface vector.
namespace step_frame {
constexpr uint32_t contact = 0x28;
constexpr uint32_t scratch = contact + 12;
constexpr uint32_t surface = scratch + 12;
constexpr uint32_t movement = surface + 12;
constexpr uint32_t reflected = movement + 12;
constexpr uint32_t length = reflected + 12;
constexpr uint32_t ground_surface = length + 4;
constexpr uint32_t size = ground_surface + 12;
}  // namespace step_frame

// One ballistic step in progress: the object, its descriptor, the walker's result word and the
// frame with its working records.
struct Step {
    uint8_t* rdram;
    recomp_context* ctx;
    StackFrame& frame;
    uint32_t object;
    uint32_t descriptor;
    uint32_t result_word;

    uint32_t field(uint32_t offset) const {
        return object + offset;
    }
    uint32_t type() const {
        return load_u32(rdram, field(ordnance::type));
    }
    uint32_t flags() const {
        return load_u32(rdram, field(ordnance::flags));
    }
    bool bounces() const {
        return (flags() & ordnance_flag::bounces) != 0;
    }
    float speed() const {
        return load_f32(rdram, field(ordnance::speed));
    }
    void set_speed(float speed) const {
        store_f32(rdram, field(ordnance::speed), speed);
    }
    void scale_speed(uint32_t factor) const {
        set_speed(static_cast<float>(static_cast<double>(speed()) * load_f64(rdram, factor)));
    }
    Vector3 position() const {
        return load_vector(rdram, field(ordnance::position));
    }
};

// The type's detonation effect (a kind-5 effect of its variant) at `point`, when it has one.
// True when it has.
bool spawn_detonation_effect(const Step& s, uint32_t point) {
    uint32_t effect = load_u8(s.rdram, s.descriptor + ordnance_type::detonation_effect);
    if (effect != 0) {
        spawn_effect(s.frame, {.position = point, .variant = effect});
    }
    return effect != 0;
}

// The type's impact routine on the object, when it has one. True when it has.
bool call_impact_routine(const Step& s) {
    uint32_t impact = load_u32(s.rdram, s.descriptor + ordnance_type::impact_routine);
    if (impact != 0) {
        call_indirect(s.rdram, s.ctx, impact, s.object);
    }
    return impact != 0;
}

// Detonation at `point`: the effect, the impact routine, then the object is freed.
void detonate(const Step& s, uint32_t point) {
    spawn_detonation_effect(s, point);
    call_impact_routine(s);
    store_u32(s.rdram, s.result_word, update_result::free);
}

void play_bounce_sound(const Step& s) {
    play_sound_effect(s.frame, {.sound = bounce_sound, .position = s.position()});
}

// Reflects `movement` about the negated surface vector N and turns the result into the new
// heading and pitch.
void turn_off_surface(const Step& s, const Vector3& movement, uint32_t negated_surface) {
    uint32_t movement_record = s.frame.address(step_frame::movement);
    uint32_t reflected = s.frame.address(step_frame::reflected);
    store_vector(s.rdram, movement_record, movement);
    call_routine(s.rdram, s.ctx, func_80044D50, movement_record, negated_surface, reflected);
    call_routine(s.rdram, s.ctx, func_800447C4, reflected, s.field(ordnance::angles),
                 s.frame.address(step_frame::length));
}

// The position moved along the negated surface vector by the float at `push`.
void push_off_surface(const Step& s, uint32_t negated_surface, uint32_t push) {
    Vector3 n = load_vector(s.rdram, negated_surface);
    float k = load_f32(s.rdram, push);
    store_vector(s.rdram, s.field(ordnance::position), s.position() + Vector3{n.x * k, n.y * k, n.z * k});
}

// Negates the surface vector at `surface` in place: the routines work with N = −S.
void negate_in_place(uint8_t* rdram, uint32_t surface) {
    Vector3 v = load_vector(rdram, surface);
    store_vector(rdram, surface, Vector3{-v.x, -v.y, -v.z});
}

// The motion over dt, its vertical displacement left in `rise`; false when the range limit
// ends the flight (freed with no effect).
bool move(const Step& s, float dt, float& rise) {
    rise = move_ballistically(s.rdram, s.ctx, s.object, dt, TerminalSpeed{terminal_limit, terminal_speed});
    if (load_f32(s.rdram, s.field(ordnance::travel)) >= load_f32(s.rdram, range_limit)) {
        store_u32(s.rdram, s.result_word, update_result::free);
        return false;
    }
    return true;
}

// The pieces a unit hit throws for types 1 to 5: kind-5 effects of variant 55 at the contact,
// carrying the unit's team word, while the debris tally stays below 13.
void throw_pieces(const Step& s, uint32_t unit, uint32_t contact) {
    uint32_t type = s.type();
    if (type < 1 || type > large_piece_type) {
        return;
    }
    uint32_t r = (3 * (random_word(s.rdram, s.ctx) >> 16)) >> 16;
    uint32_t count = (type <= last_small_piece_type ? small_piece_base : large_piece_base) + r;
    auto tally = [&] {
        return static_cast<int32_t>(load_s16(s.rdram, generated::triggers::effect_tally_c));
    };
    for (uint32_t thrown = 0; thrown < count && tally() < piece_tally_limit; ++thrown) {
        uint32_t piece = s.frame.call(func_80020D70, contact, 0u, 0.0f, 0.0f, 0.0f, piece_variant);
        // The game writes the team word without looking; a full pool gives no piece, and this
        // code then writes nothing instead of writing near address 0.
        if (piece != 0) {
            store_u32(s.rdram, piece + piece_team, load_u32(s.rdram, unit + unit::colour_index));
        }
    }
}

// Units: a hit throws pieces, then detonates at the contact or, for a bouncing type, turns it
// away slowed. False when the flight ends.
bool meet_units(const Step& s) {
    uint32_t contact = s.frame.address(step_frame::contact);
    uint32_t unit = call_routine(s.rdram, s.ctx, func_8004C2C0, s.object, contact);
    if (unit == 0) {
        return true;
    }
    throw_pieces(s, unit, contact);
    if (!s.bounces()) {
        detonate(s, contact);
        return false;
    }
    s.set_speed(s.speed() * load_f32(s.rdram, unit_bounce_damping));
    double heading =
        static_cast<double>(load_u16(s.rdram, s.field(ordnance::heading))) + load_f64(s.rdram, unit_bounce_turn);
    store_u16(s.rdram, s.field(ordnance::heading), static_cast<uint16_t>(angle_from_product(heading, unsigned_bound)));
    return true;
}

// Structures (when the level places any): a hit detonates at the contact. False when it did.
// A level without a set-up list has no structures: the game's code would read the list's first
// word at address 0 and fault.
bool meet_structures(const Step& s) {
    uint32_t list = load_u32(s.rdram, generated::system::structure_setup_list);
    if (list == 0 || load_u32(s.rdram, list) == 0) {
        return true;
    }
    uint32_t contact = s.frame.address(step_frame::contact);
    if (call_routine(s.rdram, s.ctx, func_8004CE84, s.object, contact) == 0) {
        return true;
    }
    detonate(s, contact);
    return false;
}

// The world element struck: material 12 is destroyed with its linked parts while intact.
void strike_element(const Step& s, uint32_t element) {
    uint32_t packed = load_u32(s.rdram, element + world_cell::packed);
    if ((packed & element_state_bits) == 0 && element_material(s.rdram, element) == burning_material) {
        call_routine(s.rdram, s.ctx, func_80024560, element, destroyed_with_parts);
        call_routine(s.rdram, s.ctx, func_80021E44, element);
    }
}

// The world: a bouncing type bounces off the element it strikes; any other spawns its effect
// and impact there and is freed when it has either. The step goes on either way. True when the
// object bounced off a wall.
bool meet_world(const Step& s) {
    uint8_t* rdram = s.rdram;
    uint32_t root = load_u32(rdram, generated::system::world_cell_table);
    uint32_t previous = s.field(ordnance::previous_position);
    uint32_t position = s.field(ordnance::position);
    uint32_t contact = s.frame.address(step_frame::contact);
    uint32_t surface = s.frame.address(step_frame::surface);
    uint32_t chain = call_routine(rdram, s.ctx, func_8004FD04, root, previous, position);
    uint32_t element = s.frame.call(func_8000BE24, previous, position, root, chain, contact,
                                    s.frame.address(step_frame::scratch), surface, 0u);
    if (element == 0) {
        return false;
    }
    negate_in_place(rdram, surface);
    if (sounds_on_impact(s.type())) {
        call_routine(rdram, s.ctx, func_8004D844, position);
    }
    strike_element(s, element);
    if (!s.bounces() || s.speed() == 0.0f) {
        bool effect = spawn_detonation_effect(s, position);
        bool impact = call_impact_routine(s);
        if (effect || impact) {
            store_u32(rdram, s.result_word, update_result::free);
        }
        store_vector(rdram, position, load_vector(rdram, contact));
        return false;
    }
    Vector3 movement = s.position() - load_vector(rdram, previous);
    store_vector(rdram, position, load_vector(rdram, contact));
    turn_off_surface(s, movement, surface);
    push_off_surface(s, surface, wall_push);
    if (static_cast<double>(s.speed()) > load_f64(rdram, wall_sound_speed)) {
        play_bounce_sound(s);
    }
    if (static_cast<double>(s.speed()) > load_f64(rdram, wall_damping_speed)) {
        s.scale_speed(wall_damping);
    }
    store_f32(rdram, s.field(ordnance::fall_speed), 0.0f);
    return true;
}

// The ground bounce's damping, when no wall bounce came before it in this step: the bounce is
// heard when fast; a steep new pitch always damps, a shallow one only a fast bounce.
void damp_ground_bounce(const Step& s) {
    if (static_cast<double>(s.speed()) > load_f64(s.rdram, ground_sound_speed)) {
        play_bounce_sound(s);
    }
    if (load_u16(s.rdram, s.field(ordnance::pitch)) >= steep_pitch) {
        s.scale_speed(steep_damping);
    } else if (static_cast<double>(s.speed()) > load_f64(s.rdram, shallow_damping_speed)) {
        s.scale_speed(shallow_damping);
    }
    store_f32(s.rdram, s.field(ordnance::fall_speed), 0.0f);
}

// The ground under the position after a rise of `rise`: reaching it sets the object on it and
// bounces or detonates it.
void meet_ground(const Step& s, float rise, bool wall_bounce) {
    uint8_t* rdram = s.rdram;
    uint32_t position = s.field(ordnance::position);
    uint32_t surface = s.frame.address(step_frame::ground_surface);
    s.frame.call(func_80054444, position, rise, surface, 0u, generated::units::shared_ground_triangle, 0u, whole_chain);
    float ground = result_f32(s.ctx);
    negate_in_place(rdram, surface);
    if (!(ground >= load_f32(rdram, position + 4))) {
        return;
    }
    store_f32(rdram, position + 4, ground);
    if (sounds_on_impact(s.type())) {
        call_routine(rdram, s.ctx, func_8004D844, position);
    }
    if (!s.bounces() || s.speed() == 0.0f) {
        detonate(s, position);
        return;
    }
    turn_off_surface(s, s.position() - load_vector(rdram, s.field(ordnance::previous_position)), surface);
    push_off_surface(s, surface, ground_push);
    if (!wall_bounce) {
        damp_ground_bounce(s);
    }
}

float step_of(const uint8_t* rdram, uint32_t object) {
    return unsigned_word_to_float(load_u32(rdram, object + ordnance::clock) -
                                  load_u32(rdram, object + ordnance::previous_clock));
}

// A trailing member: its distance threshold, its streak's variant and its optional second
// piece's speed factor (0 for none).
struct Trail {
    uint32_t threshold;
    uint32_t streak_variant;
    uint32_t second_piece_factor;
};
constexpr uint32_t second_piece_variant = 13;

// The trail's frame: the two-point creator's three stack arguments, then the streak's start.
namespace trail_frame {
constexpr uint32_t streak_start = 0x1C;
constexpr uint32_t size = streak_start + 12;
}  // namespace trail_frame

// After the step: once the object is farther than the threshold from where the last trail
// piece ended, a streak from there (reaching back at most to the launch point) to the position,
// the member's second piece, and the trail point moves to the position.
void lay_trail(uint8_t* rdram, recomp_context* ctx, uint32_t object, const Trail& trail) {
    StackFrame frame(rdram, ctx, trail_frame::size);
    Vector3 position = load_vector(rdram, object + ordnance::position);
    Vector3 trail_point = load_vector(rdram, object + ordnance::trail_point);
    if (!(fast_distance(ctx, frame, position, trail_point) > load_f32(rdram, trail.threshold))) {
        return;
    }
    Vector3 back = trail_point - position;
    Vector3 u{2.0f * back.x, 2.0f * back.y, 2.0f * back.z};
    Vector3 v = load_vector(rdram, object + ordnance::launch_point) - trail_point;
    uint32_t start = frame.address(trail_frame::streak_start);
    store_vector(rdram, start,
                 dot(u, u) > dot(v, v) ? load_vector(rdram, object + ordnance::launch_point) : trail_point + u);
    frame.call(func_800212A4, start, object + ordnance::position, 0u, 0.0f, 0.0f, 0.0f, trail.streak_variant);
    if (trail.second_piece_factor != 0) {
        float a3 = load_f32(rdram, object + ordnance::speed) * load_f32(rdram, trail.second_piece_factor);
        frame.call(func_800212A4, object + ordnance::trail_point, object + ordnance::position,
                   object + ordnance::angles, a3, 0.0f, 0.0f, second_piece_variant);
    }
    store_vector(rdram, object + ordnance::trail_point, position);
}

// The ballistic step, then the member's trail.
void fly_with_trail(uint8_t* rdram, recomp_context* ctx, const Trail& trail) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_8004A0AC, object, result_word);
    lay_trail(rdram, ctx, object, trail);
}

// The lying ordnance's frame: the ground query's three stack arguments, then its surface vector.
namespace lying_frame {
constexpr uint32_t surface = 0x1C;
constexpr uint32_t size = surface + 12;
}  // namespace lying_frame

}  // namespace

// Ballistic flight step: a0 ordnance, a1 address of the walker's result word. Ages the object
// and keeps the previous position; types 7 and 10 detonate once older than 3000. From the second
// update on: moves it (spent at its range, freed without effect), then tests the units (pieces
// thrown, detonation or a bounce away), the structures, the unit records (freed without the
// impact routine), the world's elements (bounce, or effect and impact) and the ground (bounce
// or detonation). A freed object's step still runs on to the ground, as the game's does.
extern "C" void func_8004A0AC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, step_frame::size);
    Step s{rdram, ctx, frame, object, ordnance_type_of(rdram, object), result_word};
    uint32_t dt = advance_age(rdram, object);
    store_vector(rdram, s.field(ordnance::previous_position), s.position());
    uint32_t type = s.type();
    if ((type == aged_type_a || type == aged_type_b) && load_u32(rdram, s.field(ordnance::age)) > aged_limit) {
        detonate(s, s.field(ordnance::position));
        return;
    }
    if ((s.flags() & ordnance_flag::updated) == 0) {
        return;
    }
    float rise = 0.0f;
    if (!move(s, unsigned_word_to_float(dt), rise)) {
        return;
    }
    if (!meet_units(s) || !meet_structures(s)) {
        return;
    }
    if (call_routine(rdram, ctx, func_8004C648, object) != 0) {
        store_u32(rdram, result_word, update_result::free);
        return;
    }
    bool wall_bounce = meet_world(s);
    meet_ground(s, rise, wall_bounce);
}

// Ballistic flight with spin: a0 ordnance, a1 result word. The step, then the spin angle turns
// by the clock step times the spin rate.
extern "C" void func_800497D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_8004A0AC, object, result_word);
    turn_spin_angle(rdram, object, step_of(rdram, object), spin_wrap);
}

// Ballistic flight with a trail of streaks (variant 38) and second pieces: a0 ordnance, a1
// result word.
extern "C" void func_80049874(uint8_t* rdram, recomp_context* ctx) {
    fly_with_trail(rdram, ctx, Trail{streak_trail_threshold, 38, streak_trail_factor});
}

// Ballistic flight with a trail of streaks (variant 14) and second pieces: a0 ordnance, a1
// result word.
extern "C" void func_80049A88(uint8_t* rdram, recomp_context* ctx) {
    fly_with_trail(rdram, ctx, Trail{smoke_trail_threshold, 14, smoke_trail_factor});
}

// Ballistic flight with a trail of streaks (variant 16) and a falling whistle: a0 ordnance, a1
// result word. The first step that brings the object lower plays sound 57 there, once.
extern "C" void func_80049C9C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, call_frame_size(5));
    float y_before = load_f32(rdram, object + ordnance::position + 4);
    call_routine(rdram, ctx, func_8004A0AC, object, result_word);
    Vector3 p = load_vector(rdram, object + ordnance::position);
    uint32_t flags = load_u32(rdram, object + ordnance::flags);
    if (p.y < y_before && (flags & ordnance_flag::whistle_played) == 0) {
        store_u32(rdram, object + ordnance::flags, flags | ordnance_flag::whistle_played);
        play_sound_effect(frame, {.sound = whistle_sound, .position = p});
    }
    lay_trail(rdram, ctx, object, Trail{whistle_trail_threshold, 16, 0});
}

// Ballistic flight with a trail of streaks (variant 17): a0 ordnance, a1 result word.
extern "C" void func_80049ED8(uint8_t* rdram, recomp_context* ctx) {
    fly_with_trail(rdram, ctx, Trail{plain_trail_threshold, 17, 0});
}

// Timed charge: a0 ordnance, a1 result word. Sits on the ground under its position each frame
// and detonates there on the first update its age exceeds 10,000.
extern "C" void func_8004A9F0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, lying_frame::size);
    advance_age(rdram, object);
    uint32_t position = object + ordnance::position;
    frame.call(func_80054444, position, 0.0f, frame.address(lying_frame::surface), 0u,
               generated::units::shared_ground_triangle, 0u, whole_chain);
    store_f32(rdram, position + 4, result_f32(ctx));
    if (load_u32(rdram, object + ordnance::age) > charge_fuse) {
        Step s{rdram, ctx, frame, object, ordnance_type_of(rdram, object), result_word};
        detonate(s, position);
    }
}

// Proximity mine: a0 ordnance, a1 result word. With one player it rests while that player is
// far. A unit touching it detonates it; a unit record in reach (whose hit routine has run)
// frees it with the type's effect but without the impact routine.
extern "C" void func_8004AB5C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, call_frame_size(2));
    advance_age(rdram, object);
    Vector3 position = load_vector(rdram, object + ordnance::position);
    if (load_u32(rdram, generated::system::player_count) == 1) {
        Vector3 player = load_vector(rdram, player_object(rdram, 0) + player::target);
        if (fast_distance(ctx, frame, position, player) > load_f32(rdram, mine_player_range)) {
            return;
        }
    }
    Step s{rdram, ctx, frame, object, ordnance_type_of(rdram, object), result_word};
    if (call_routine(rdram, ctx, func_8004C7DC, object) != 0) {
        detonate(s, object + ordnance::position);
        return;
    }
    if (call_routine(rdram, ctx, func_8004C958, object) != 0) {
        spawn_detonation_effect(s, object + ordnance::position);
        store_u32(rdram, result_word, update_result::free);
    }
}

// The mine's box test's frame: the box (minimum, then maximum).
namespace touch_frame {
constexpr uint32_t box = 0x10;
constexpr uint32_t size = box + 24;
}  // namespace touch_frame

// Mine touch: a0 mine. v0 = 1 for the first active unit (not in animation 96) whose box meets
// the mine's box (its position ± the game's reach); a player's unit that is not dying feels
// rumble effect 1. Else 0.
extern "C" void func_8004C7DC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, touch_frame::size);
    uint32_t box = frame.address(touch_frame::box);
    Vector3 p = load_vector(rdram, object + ordnance::position);
    float reach = load_f32(rdram, mine_reach);
    store_vector(rdram, box, Vector3{p.x - reach, p.y - reach, p.z - reach});
    store_vector(rdram, box + 12, Vector3{p.x + reach, p.y + reach, p.z + reach});
    for (uint32_t i = 0; i < load_u32(rdram, active_unit_count); ++i) {
        uint32_t unit = load_u32(rdram, active_unit_list + 4 * i);
        if ((load_u32(rdram, unit + unit::flags) & unit::on_maps) == 0 ||
            load_u32(rdram, unit + unit::animation) == ignored_animation) {
            continue;
        }
        if (call_routine(rdram, ctx, func_8000C4B0, box, animation_record_of(rdram, unit) + animation_record::box) !=
            0) {
            rumble_player_unit(rdram, ctx, unit, touch_rumble);
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

// Mine reach on unit records: a0 mine. The first record of the list whose position lies within
// the game's squared reach gets its type's hit routine (a0 record, a1 mine) when it has one;
// v0 = 1 then, else 0.
extern "C" void func_8004C958(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    Vector3 p = load_vector(rdram, object + ordnance::position);
    for (uint32_t i = 0; i < load_u32(rdram, groups::group_object_count); ++i) {
        uint32_t record = load_u32(rdram, groups::group_object_list + 4 * i);
        Vector3 d = load_vector(rdram, record + groups::group_unit::position) - p;
        if (!(dot(d, d) < load_f32(rdram, mine_record_reach))) {
            continue;
        }
        uint32_t type = load_u32(rdram, record + groups::group_unit::type);
        uint32_t hit_routine = load_u32(rdram, groups::type_hit_routines + 4 * type);
        if (hit_routine != 0) {
            call_indirect(rdram, ctx, hit_routine, record, object);
        }
        set_result(ctx, 1);
        return;
    }
    set_result(ctx, 0);
}

// Impact sound: a0 position. With 50,000 chances in 65,536, one of the six impact sounds of the
// game's table, at a random pitch around 0, positional at the point.
extern "C" void func_8004D844(uint8_t* rdram, recomp_context* ctx) {
    uint32_t position = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, call_frame_size(5));
    if ((random_word(rdram, ctx) >> 16) > impact_sound_chances) {
        return;
    }
    uint32_t index = (3 * (random_word(rdram, ctx) >> 16)) >> 15;
    float pitch = generated::math::random_float(rdram, ctx, load_f32(rdram, impact_pitch_spread)) -
                  load_f32(rdram, impact_pitch_offset);
    Vector3 p = load_vector(rdram, position);
    play_sound_effect(frame, {.sound = load_u16(rdram, impact_sounds + 2 * index), .pitch = pitch, .position = p});
}
