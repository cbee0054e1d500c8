// Effect script steps that reach out from an effect's position: the controllers of the players
// whose cameras are near shake, units and world elements around it take damage, a view shake
// source starts there, the effect gets its speed, and its world element's model is marked.
// Each is reached only through a script step: a0 the effect object, a1..a3 the step's three
// words; every one advances (v0 = 1).
#include <cstdint>

#include "generated/routines.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "objects/player_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/rumble_calls.h"
#include "triggers/effect_layout.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::math::fast_distance;
using generated::math::load_vector;
using generated::math::Vector3;
using generated::oslib::unsigned_word_to_float;
namespace objects = generated::objects;
namespace unit = generated::units::unit_object;
namespace player_view = generated::world::player_view;

namespace {

// Floats of the game's data.
constexpr uint32_t shake_amplitude_divisor = 0x80097318;
constexpr uint32_t speed_divisor = 0x80097328;

// Rumble effects by how near the player's camera is, and of a unit in the damage's reach.
constexpr uint32_t near_rumble = 9;
constexpr uint32_t middle_rumble = 10;
constexpr uint32_t far_rumble = 11;
constexpr uint32_t damage_rumble = 1;
constexpr uint32_t range_divisor = 3;

// Area damage: the flags of its third word, and what it does to a unit it reaches.
namespace damage_target {
constexpr uint32_t units = 1u << 0;
constexpr uint32_t world_elements = 1u << 1;
}  // namespace damage_target
constexpr uint32_t unit_hit = 0x08000000;
constexpr uint32_t unit_hit_cleared = 0x04000000;
constexpr uint32_t player_index_mask = 3;
constexpr uint8_t area_damage_kind = 6;

constexpr uint32_t mark_model = 1;
constexpr uint32_t advance = 1;

uint32_t lo(uint32_t word) {
    return word & 0xFFFF;
}

// The rumble of effect `effect` on the controller of player `player`.
void rumble_player(uint8_t* rdram, recomp_context* ctx, uint32_t player, uint32_t effect) {
    uint32_t input_record = load_u32(rdram, objects::player_object(rdram, player) + objects::player::input);
    generated::system::start_rumble(rdram, ctx, load_u32(rdram, input_record + objects::input::player_index), effect);
}

// The rumble of a player whose camera is at squared distance `d2` from the effect.
uint32_t rumble_for(float d2, float near_limit, float far_limit) {
    if (d2 < near_limit) {
        return near_rumble;
    }
    return d2 < far_limit ? middle_rumble : far_rumble;
}

// Takes `loss` off the unit's hit points (none left when the loss is not below them) and marks it
// hit by an area effect: flag 0x08000000 set, 0x04000000 cleared, damage kind 6, and its heading
// as the hit's direction. A unit with no hit points left is not touched.
void damage_unit(uint8_t* rdram, uint32_t unit_object, float loss) {
    int16_t hit_points = load_s16(rdram, unit_object + unit::hit_points);
    if (hit_points <= 0) {
        return;
    }
    float points = cvt_s_w(hit_points);
    int32_t left = loss < points ? trunc_w_s(points - loss) : 0;
    store_u16(rdram, unit_object + unit::hit_points, static_cast<uint16_t>(left));
    uint32_t flags = load_u32(rdram, unit_object + unit::flags);
    store_u32(rdram, unit_object + unit::flags, (flags | unit_hit) & ~unit_hit_cleared);
    store_u8(rdram, unit_object + unit::damage_kind, area_damage_kind);
    store_u16(rdram, unit_object + unit::hit_direction, load_u16(rdram, unit_object + unit::heading));
}

// The damage to every active unit within 2 × radius of the effect: the full damage at the
// centre, falling to none at the edge. A player's unit that is not dying also shakes its
// controller.
void damage_units(uint8_t* rdram, recomp_context* ctx, const Vector3& centre, int32_t radius, int32_t damage) {
    using generated::units::active_unit_count;
    using generated::units::active_unit_list;
    float reach = cvt_s_w(radius) * 2.0f;
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the distance's second point's y and z
    for (uint32_t i = 0; i < load_u32(rdram, active_unit_count); ++i) {
        uint32_t unit_object = load_u32(rdram, active_unit_list + 4 * i);
        uint32_t flags = load_u32(rdram, unit_object + unit::flags);
        if ((flags & unit::on_maps) == 0) {
            continue;
        }
        float d = fast_distance(ctx, frame, centre, load_vector(rdram, unit_object + unit::position));
        if (!(d <= reach)) {
            continue;
        }
        if ((flags & unit::player_steered) != 0 && !objects::unit_is_dying(rdram, unit_object)) {
            rumble_player(rdram, ctx, (flags >> unit::player_index_shift) & player_index_mask, damage_rumble);
        }
        damage_unit(rdram, unit_object, (reach - d) / reach * cvt_s_w(damage));
    }
}

}  // namespace

// Rumble near: word1 = range × 3. With r the range (word1 / 3, unsigned), each player whose unit
// is not dying or dead gets rumble 9 when its camera is nearer than r to the effect, 10 when
// nearer than 2r, else 11. The cameras are walked with the players: the current view, then each
// view's next. A range of 0 gives every player 11.
extern "C" void func_8001AD10(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t word1 = argument(rdram, ctx, 1);
    float r = unsigned_word_to_float(divu(word1, range_divisor).lo);
    float near_limit = r * r;
    float far_limit = (2.0f * r) * (2.0f * r);
    Vector3 position = load_vector(rdram, object + effect::position);
    uint32_t camera = load_u32(rdram, generated::system::current_view);
    for (int32_t player = 0; player < generated::system::players(rdram); ++player) {
        uint32_t n = static_cast<uint32_t>(player);
        uint32_t unit_object = load_u32(rdram, objects::player_object(rdram, n) + objects::player::unit);
        if (!objects::unit_is_dying(rdram, unit_object)) {
            Vector3 d = load_vector(rdram, camera + player_view::eye) - position;
            rumble_player(rdram, ctx, n, rumble_for(dot(d, d), near_limit, far_limit));
        }
        camera = load_u32(rdram, camera + player_view::next);
    }
    set_result(ctx, advance);
}

// Area damage: word1 = radius, word2 = damage (integers), word3 = what it reaches (bit 0 units
// within twice the radius, bit 1 world elements within the radius, through the explosion on the
// world's elements).
extern "C" void func_8001AE98(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    int32_t radius = static_cast<int32_t>(argument(rdram, ctx, 1));
    int32_t damage = static_cast<int32_t>(argument(rdram, ctx, 2));
    uint32_t targets = argument(rdram, ctx, 3);
    if ((targets & damage_target::units) != 0) {
        damage_units(rdram, ctx, load_vector(rdram, object + effect::position), radius, damage);
    }
    if ((targets & damage_target::world_elements) != 0) {
        call_routine(rdram, ctx, func_8004CBA0, load_u32(rdram, generated::system::world_cell_table),
                     object + effect::position, cvt_s_w(radius));
    }
    set_result(ctx, advance);
}

// View shake: a source at the effect's position with radius word1, amplitude word2 (unsigned)
// over the game's divisor, for lo(word3) ticks.
extern "C" void func_8001B2D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t radius = argument(rdram, ctx, 1);
    uint32_t amplitude = argument(rdram, ctx, 2);
    uint32_t duration = lo(argument(rdram, ctx, 3));
    float k = load_f32(rdram, shake_amplitude_divisor);
    call_routine(rdram, ctx, func_8000B660, object + effect::position, radius, unsigned_word_to_float(amplitude) / k,
                 duration);
    set_result(ctx, advance);
}

// Speed: word1 / K plus a random amount below word2 / K (both unsigned), K the game's divisor.
extern "C" void func_8001B328(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t base = argument(rdram, ctx, 1);
    uint32_t spread = argument(rdram, ctx, 2);
    float k = load_f32(rdram, speed_divisor);
    float speed = unsigned_word_to_float(base) / k;
    call_routine(rdram, ctx, func_80041778, unsigned_word_to_float(spread) / k);
    store_f32(rdram, object + effect::speed, speed + result_f32(ctx));
    set_result(ctx, advance);
}

// Mark model: the effect's world element, when it has one, gets its model marked.
extern "C" void func_8001B424(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t record = load_u32(rdram, object + effect::record);
    if (record != 0) {
        call_routine(rdram, ctx, func_80024560, record, mark_model);
    }
    set_result(ctx, advance);
}
