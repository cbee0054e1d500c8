// Pickups (kind 4): weapons, ammunition and health lying in the level. The level's pickup list
// places them at level start and units drop them; a pickup shows a display-list model or turns
// a unit-style model in place, and the players whose units touch its box take it: its type's
// routine gives them what it holds, a sound plays, and the pickup is freed or, when it returns,
// comes back after a fixed time. A one-player game leaves far pickups hidden and idle.
#include <cstdint>

#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "math/distance_calls.h"
#include "math/random_calls.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/sound_calls.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::objects;
using generated::math::fast_distance;
using generated::math::load_vector;
using generated::math::random_float;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::system::elapsed_milliseconds;
using generated::system::level_clock;
using generated::system::play_sound_effect;
using generated::system::players;
namespace unit_type = generated::units::unit_type;
using generated::units::unit_type_table;

namespace {

constexpr uint32_t pickup_kind = 4;

// Word t: the address of pickup type t's descriptor (game data).
constexpr uint32_t pickup_descriptors = 0x800AB068;
namespace descriptor {
constexpr uint32_t routine = 0x04;         // console code address, 0 = none; a0 pickup, a1 the taker's unit
constexpr uint32_t unit_model = 0x0C;      // 0 = the pickup shows the model it was created with
constexpr uint32_t scale = 0x10;           // float, all three axes
constexpr uint32_t weapon = 0x14;          // word
constexpr uint32_t weapon_bits = 0x16;     // u16: owned-weapons bits of a weapon set
constexpr uint32_t amount = 0x1C;          // u16: ammunition or hit points
constexpr uint32_t sound = 0x1E;           // u16
constexpr uint32_t sound_class_8 = 0x20;   // u16: taken by a unit of unit class 8
constexpr uint32_t sound_class_10 = 0x22;  // u16: taken by a unit of unit class 10
}  // namespace descriptor

// The kind-4 fields of a GameObject.
namespace pickup {
constexpr uint32_t previous_clock = 0x0C;  // level_clock at the previous shown update
constexpr uint32_t clock = 0x10;           // level_clock at this update
constexpr uint32_t time_taken = 0x14;      // ticks since taken, for returning pickups
constexpr uint32_t type = 0x18;
constexpr uint32_t model = 0x1C;       // display list, or 0
constexpr uint32_t unit_model = 0x20;  // unit-style model, or 0; a pickup with one turns
constexpr uint32_t colour_word = 0x24;
constexpr uint32_t colour_index = colour_word + 2;  // u16: the unit-model colour entry
constexpr uint32_t flags = 0x28;
constexpr uint32_t position = 0x2C;  // 3 floats
constexpr uint32_t rotation = 0x38;  // 3 floats: (0, heading × C7, 0)
constexpr uint32_t turn_angle = rotation + 4;
constexpr uint32_t box = 0x44;  // minimum x, y, z, then maximum x, y, z
constexpr uint32_t box_maximum = box + 12;
constexpr uint32_t heading = 0x5C;  // u16
constexpr uint32_t scale = 0x60;    // float: the creation argument, or the unit-style model's scale
constexpr uint32_t shown = 0x64;    // 0 while a one-player game's player is far away
}  // namespace pickup

namespace pickup_flag {
constexpr uint32_t returns = 0x1;
constexpr uint32_t taken = 0x2;
}  // namespace pickup_flag

// A taken returning pickup is available again after this many ticks.
constexpr uint32_t return_ticks = 10000;

// Floats and doubles of the game's data.
constexpr uint32_t turn_rate = 0x80099890;            // double: turn per unit of frame time
constexpr uint32_t heading_to_angle = 0x80099898;     // double C7: heading halfword to rotation angle
constexpr uint32_t unit_model_half_box = 0x800998A0;  // float
constexpr uint32_t chance_threshold = 0x800998A4;     // float: a type-3 record is made at or below it
constexpr uint32_t chance_limit = 0x800998A8;         // float L: the draw's limit and the creation argument
constexpr uint32_t visibility_distance = 0x800AB0B4;  // float
// The word a new pickup's shown field starts from; its low byte is the creation's list selector.
constexpr uint32_t initial_shown = 0x800AB0B8;
constexpr uint32_t list_selector = initial_shown + 3;

// The pickup table: up to 99 objects (0 where the pool was full), then a 0 word.
constexpr uint32_t pickup_table = 0x801643F0;
constexpr uint32_t table_capacity = 99;
constexpr uint32_t pickup_count = 0x80164580;
constexpr uint32_t placed_ordnance_count = 0x80164584;

// The pickup list's 28-byte records; the list ends at a record whose type is 0.
namespace pickup_record {
constexpr uint32_t type = 0x00;
constexpr uint32_t model = 0x04;
constexpr uint32_t flags = 0x08;
constexpr uint32_t position = 0x0C;  // 3 floats
constexpr uint32_t heading = 0x18;   // u16
constexpr uint32_t size = 28;
}  // namespace pickup_record
constexpr uint32_t list_end_type = 0;
constexpr uint32_t ordnance_record = 19;  // places ordnance type 12 instead of a pickup
constexpr uint32_t placed_ordnance_type = 12;
constexpr uint32_t chance_record = 3;  // made only by chance in a game of several players

// Unit classes (word +4 of the unit-type record) that hear their own pickup sound.
constexpr uint32_t sound_class_8 = 8;
constexpr uint32_t sound_class_10 = 10;

constexpr uint32_t alpha_opaque = 255;
constexpr uint32_t detail_few_players = 16;   // lit
constexpr uint32_t detail_many_players = 80;  // lit, with each view's own colours

// The draw's frame: the model draws' three stack arguments, then the scale vector.
namespace draw_frame {
constexpr uint32_t scale = call_frame_size(3);
constexpr uint32_t size = scale + 12;
}  // namespace draw_frame

// The placement's frame: the creators' three stack arguments, then the zero rotation vector and
// the zero angle pair of the placed ordnance.
namespace placement_frame {
constexpr uint32_t zero_rotation = call_frame_size(3);
constexpr uint32_t zero_angles = zero_rotation + 12;
constexpr uint32_t size = zero_angles + 4;
}  // namespace placement_frame

uint32_t word(const uint8_t* rdram, uint32_t object, uint32_t field) {
    return load_u32(rdram, object + field);
}

uint32_t descriptor_of(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, pickup_descriptors + 4 * word(rdram, object, pickup::type));
}

uint32_t unit_of_player(const uint8_t* rdram, uint32_t player_number) {
    return load_u32(rdram, player_object(rdram, player_number) + player::unit);
}

// The control object of the player whose unit this is (unit flag bits 29-30).
uint32_t player_of_unit(const uint8_t* rdram, uint32_t unit_object) {
    uint32_t flags = load_u32(rdram, unit_object + unit::flags);
    return player_object(rdram, (flags & unit::player_index_bits) >> unit::player_index_shift);
}

float heading_angle(const uint8_t* rdram, uint32_t heading) {
    return static_cast<float>(static_cast<double>(heading) * load_f64(rdram, heading_to_angle));
}

// Whether a one-player game's player 0 is too far from the pickup to see it.
bool out_of_sight(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    if (players(rdram) != 1) {
        return false;
    }
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the estimate's fifth and sixth words
    float distance = fast_distance(ctx, frame, load_vector(rdram, object + pickup::position),
                                   load_vector(rdram, player_object(rdram, 0) + player::target));
    return distance > load_f32(rdram, visibility_distance);
}

// The sound of the pickup for the unit that took it: unit classes 8 and 10 hear their own.
uint32_t pickup_sound(const uint8_t* rdram, uint32_t pickup_descriptor, uint32_t unit_object) {
    uint32_t type_record = load_u32(rdram, unit_type_table + 4 * load_u32(rdram, unit_object + unit::type));
    switch (load_u32(rdram, type_record + unit_type::unit_class)) {
        case sound_class_8:
            return load_u16(rdram, pickup_descriptor + descriptor::sound_class_8);
        case sound_class_10:
            return load_u16(rdram, pickup_descriptor + descriptor::sound_class_10);
        default:
            return load_u16(rdram, pickup_descriptor + descriptor::sound);
    }
}

// Player `taker`'s unit takes the pickup: it is marked taken (and freed after this update unless
// it returns), the type's routine gives the unit what it holds and the sound plays at the unit.
void take(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t result_word, uint32_t unit_object) {
    uint32_t flags = word(rdram, object, pickup::flags) | pickup_flag::taken;
    store_u32(rdram, object + pickup::flags, flags);
    if ((flags & pickup_flag::returns) == 0) {
        store_u32(rdram, result_word, update_result::free);
    }
    uint32_t pickup_descriptor = descriptor_of(rdram, object);
    uint32_t routine = load_u32(rdram, pickup_descriptor + descriptor::routine);
    if (routine != 0) {
        call_indirect(rdram, ctx, routine, object, unit_object);
    }
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
    play_sound_effect(frame, {.sound = pickup_sound(rdram, pickup_descriptor, unit_object),
                              .position = load_vector(rdram, unit_object + unit::position)});
}

// Every player whose unit's box overlaps the pickup's takes it; the loop does not stop at the
// first, so players touching it in the same frame all receive it.
void offer_to_players(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t result_word) {
    for (int32_t i = 0; i < players(rdram); ++i) {
        uint32_t unit_object = unit_of_player(rdram, static_cast<uint32_t>(i));
        uint32_t unit_box = animation_record_of(rdram, unit_object) + animation_record::box;
        if (call_routine(rdram, ctx, func_8000C4B0, object + pickup::box, unit_box) != 0) {
            take(rdram, ctx, object, result_word, unit_object);
        }
    }
}

// A taken pickup that returns counts the ticks since its previous shown update and is
// available again once 10,000 have passed; one that does not return stays taken.
void count_towards_return(uint8_t* rdram, uint32_t object) {
    uint32_t flags = word(rdram, object, pickup::flags);
    if ((flags & pickup_flag::returns) == 0) {
        return;
    }
    uint32_t elapsed = word(rdram, object, pickup::clock) - word(rdram, object, pickup::previous_clock);
    uint32_t time_taken = word(rdram, object, pickup::time_taken) + elapsed;
    store_u32(rdram, object + pickup::time_taken, time_taken);
    if (time_taken >= return_ticks) {
        store_u32(rdram, object + pickup::flags, flags & ~pickup_flag::taken);
        store_u32(rdram, object + pickup::time_taken, 0);
    }
}

// Gives the pickup the unit-style model of its descriptor, with the descriptor's scale and a
// box of the half size around the position; or the display-list model and its placed box.
void set_model_and_box(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t model) {
    uint32_t pickup_descriptor = descriptor_of(rdram, object);
    uint32_t unit_model = load_u32(rdram, pickup_descriptor + descriptor::unit_model);
    if (unit_model != 0) {
        store_u32(rdram, object + pickup::unit_model, unit_model);
        store_u32(rdram, object + pickup::model, 0);
        store_f32(rdram, object + pickup::scale, load_f32(rdram, pickup_descriptor + descriptor::scale));
        float half = load_f32(rdram, unit_model_half_box);
        Vector3 p = load_vector(rdram, object + pickup::position);
        store_vector(rdram, object + pickup::box, p - Vector3{half, half, half});
        store_vector(rdram, object + pickup::box_maximum, p + Vector3{half, half, half});
        return;
    }
    store_u32(rdram, object + pickup::model, model);
    store_u32(rdram, object + pickup::unit_model, 0);
    StackFrame frame(rdram, ctx, call_frame_size(1));  // the walk's fifth argument
    frame.call(func_80008CE4, model, object + pickup::rotation, object + pickup::position, object + pickup::box,
               object + pickup::box_maximum);
}

// Whether the record of the chance type is made: always with one player, otherwise when the
// random draw in [0, L) is at most the threshold.
bool chance_allows(uint8_t* rdram, recomp_context* ctx) {
    if (players(rdram) <= 1) {
        return true;
    }
    float draw = random_float(rdram, ctx, load_f32(rdram, chance_limit));
    return load_f32(rdram, chance_threshold) >= draw;
}

}  // namespace

// Update of kind 4: a0 object, a1 address of the walker's result word. In a one-player game a
// pickup beyond the visibility distance of player 0's camera target is marked not shown and
// does nothing else (its previous clock stays, so a returning pickup's wait covers that time).
// Otherwise it is shown, turns when it has a unit-style model, counts towards its return while
// taken, or is taken by every player whose unit's box overlaps its box.
extern "C" void func_8004E8F0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    if (out_of_sight(rdram, ctx, object)) {
        store_u32(rdram, object + pickup::shown, 0);
        return;
    }
    store_u32(rdram, object + pickup::shown, 1);
    store_u32(rdram, object + pickup::clock, load_u32(rdram, level_clock));
    if (word(rdram, object, pickup::unit_model) != 0) {
        double turn = static_cast<double>(load_f32(rdram, elapsed_milliseconds)) * load_f64(rdram, turn_rate);
        float angle = load_f32(rdram, object + pickup::turn_angle);
        store_f32(rdram, object + pickup::turn_angle, static_cast<float>(static_cast<double>(angle) + turn));
    }
    if ((word(rdram, object, pickup::flags) & pickup_flag::taken) != 0) {
        count_towards_return(rdram, object);
    } else {
        offer_to_players(rdram, ctx, object, result_word);
    }
    store_u32(rdram, object + pickup::previous_clock, word(rdram, object, pickup::clock));
}

// Draw of kind 4: a0 first view record of the frame, a1 object. Nothing while taken or not
// shown. A display-list model is drawn in every view at the rotation, position and the
// descriptor's scale; a unit-style model gets its colours from the pickup's colour entry and is
// drawn opaque, lit, and with fewer than two players without each view's own colours.
extern "C" void func_8004EBF4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    if ((word(rdram, object, pickup::flags) & pickup_flag::taken) != 0 || word(rdram, object, pickup::shown) == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, draw_frame::size);
    uint32_t scale = frame.address(draw_frame::scale);
    float s = load_f32(rdram, descriptor_of(rdram, object) + descriptor::scale);
    store_vector(rdram, scale, Vector3{s, s, s});
    uint32_t rotation = object + pickup::rotation;
    uint32_t position = object + pickup::position;
    uint32_t model = word(rdram, object, pickup::model);
    if (model != 0) {
        frame.call(func_80023AF0, first_view, model, rotation, position, scale);
        return;
    }
    uint32_t unit_model = word(rdram, object, pickup::unit_model);
    if (unit_model == 0) {
        return;
    }
    // The game passes 0 for the viewer's distance, so the colours take the fog tint of distance 0
    // wherever the pickup stands.
    call_routine(rdram, ctx, func_8005A6E8, static_cast<uint32_t>(load_u16(rdram, object + pickup::colour_index)),
                 0.0f);
    uint32_t detail = players(rdram) < 2 ? detail_few_players : detail_many_players;
    frame.call(func_80026A2C, first_view, unit_model, rotation, position, scale, alpha_opaque, detail);
}

// Create pickup: a0 type, a1 model display list, a2 flags, a3 position (three floats), stack
// word 0x10 the heading (low halfword), stack word 0x14 a float kept at +0x60. v0 = a kind-4
// object on the list the game data selects, or 0 when the pool is full.
extern "C" void func_8004ECE8(uint8_t* rdram, recomp_context* ctx) {
    auto [type, model, flags, position, heading_word, scale] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float>(rdram, ctx);
    uint32_t object = call_routine(rdram, ctx, func_80046CF0, uint32_t{load_u8(rdram, list_selector)}, pickup_kind);
    if (object == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t heading = heading_word & 0xFFFF;
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + pickup::time_taken, 0);
    store_u32(rdram, object + pickup::type, type);
    store_f32(rdram, object + pickup::scale, scale);
    store_u32(rdram, object + pickup::previous_clock, now);
    store_u32(rdram, object + pickup::clock, now);
    store_vector(rdram, object + pickup::position, load_vector(rdram, position));
    store_u16(rdram, object + pickup::heading, static_cast<uint16_t>(heading));
    store_vector(rdram, object + pickup::rotation, Vector3{0.0f, heading_angle(rdram, heading), 0.0f});
    store_u32(rdram, object + pickup::colour_word, 0);
    store_u32(rdram, object + pickup::flags, flags);
    store_u32(rdram, object + pickup::shown, load_u32(rdram, initial_shown));
    set_model_and_box(rdram, ctx, object, model);
    set_result(ctx, object);
}

// Place pickups: a0 = the level's pickup list. Places ordnance of type 12 for type-19 records
// (counted apart) and a pickup for every other record until 99 pickups are made; a type-3
// record in a game of several players is made only when the chance allows. The table keeps
// what each creation returned, 0 included when the pool was full (that entry still counts),
// and ends with a 0 word. No result.
extern "C" void func_8004EE94(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, placement_frame::size);
    uint32_t zero_rotation = frame.address(placement_frame::zero_rotation);
    uint32_t zero_angles = frame.address(placement_frame::zero_angles);
    store_vector(rdram, zero_rotation, Vector3{0.0f, 0.0f, 0.0f});
    store_u32(rdram, zero_angles, 0);
    store_u32(rdram, placed_ordnance_count, 0);
    uint32_t placed = 0;
    for (uint32_t record = list;
         load_u32(rdram, record + pickup_record::type) != list_end_type && placed < table_capacity;
         record += pickup_record::size) {
        uint32_t type = load_u32(rdram, record + pickup_record::type);
        if (type == ordnance_record) {
            constexpr uint32_t no_owner = 0;
            constexpr uint32_t no_tint = 0;
            frame.call(func_8004BA3C, record + pickup_record::position, zero_rotation, zero_angles,
                       placed_ordnance_type, no_owner, 0.0f, no_tint);
            store_u32(rdram, placed_ordnance_count, load_u32(rdram, placed_ordnance_count) + 1);
            continue;
        }
        if (type == chance_record && !chance_allows(rdram, ctx)) {
            continue;
        }
        uint32_t object =
            frame.call(func_8004ECE8, type, load_u32(rdram, record + pickup_record::model),
                       load_u32(rdram, record + pickup_record::flags), record + pickup_record::position,
                       uint32_t{load_u16(rdram, record + pickup_record::heading)}, load_f32(rdram, chance_limit));
        store_u32(rdram, pickup_table + 4 * placed, object);
        ++placed;
    }
    store_u32(rdram, pickup_count, placed);
    store_u32(rdram, pickup_table + 4 * placed, 0);
}

// Weapon-set pickup: a0 pickup, a1 the taker's unit. The unit's owned-weapons mask gains the
// descriptor's bits.
extern "C" void func_8004F03C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t unit_object = argument(rdram, ctx, 1);
    uint16_t bits = load_u16(rdram, descriptor_of(rdram, object) + descriptor::weapon_bits);
    store_u16(rdram, unit_object + unit::owned_weapons,
              static_cast<uint16_t>(load_u16(rdram, unit_object + unit::owned_weapons) | bits));
}

// Weapon pickup: a0 pickup, a1 the taker's unit. The unit owns weapon n of the descriptor (bit
// n modulo 32 of the mask, which keeps its low 16 bits) and its player's ammunition of weapon n
// grows by the descriptor's amount, up to the weapon's maximum.
extern "C" void func_8004F068(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t unit_object = argument(rdram, ctx, 1);
    uint32_t pickup_descriptor = descriptor_of(rdram, object);
    uint32_t weapon = load_u32(rdram, pickup_descriptor + descriptor::weapon);
    uint32_t owned = load_u16(rdram, unit_object + unit::owned_weapons) | static_cast<uint32_t>(sll(1, weapon));
    store_u16(rdram, unit_object + unit::owned_weapons, static_cast<uint16_t>(owned));
    call_routine(rdram, ctx, func_8004E888, player_of_unit(rdram, unit_object), weapon,
                 uint32_t{load_u16(rdram, pickup_descriptor + descriptor::amount)});
}

// Nothing happens when these two pickup routines are called (a0 pickup, a1 unit).
extern "C" void func_8004F128(uint8_t*, recomp_context*) {}
extern "C" void func_8004F130(uint8_t*, recomp_context*) {}

// Health pickup: a0 pickup, a1 the taker's unit. A player's unit gets its player's starting hit
// points back. Any other unit (only players take pickups, so it never happens) gets the low
// byte of its hit points plus the descriptor's amount, at most its unit type's maximum for the
// difficulty setting.
extern "C" void func_8004F138(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t unit_object = argument(rdram, ctx, 1);
    if (unit_is_player(rdram, unit_object)) {
        uint32_t control = player_of_unit(rdram, unit_object);
        store_u16(rdram, unit_object + unit::hit_points, load_u16(rdram, control + player::start_hit_points));
        return;
    }
    using generated::frontend::difficulty_setting;
    uint32_t type_record = load_u32(rdram, unit_type_table + 4 * load_u32(rdram, unit_object + unit::type));
    int32_t maximum = load_s16(rdram, type_record + unit_type::hit_points + 2 * load_u32(rdram, difficulty_setting));
    constexpr uint32_t low_byte = 1;  // the hit-point halfword's second byte
    int32_t healed = load_u8(rdram, unit_object + unit::hit_points + low_byte) +
                     load_u16(rdram, descriptor_of(rdram, object) + descriptor::amount);
    store_u16(rdram, unit_object + unit::hit_points, static_cast<uint16_t>(healed < maximum ? healed : maximum));
}
