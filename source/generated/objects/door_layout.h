#pragma once
// The doors: the sliding doors (kind 17) placed from the level's 52-byte records and the doors
// (kind 28) placed from its 76-byte records. Both keep a five-bit state in their record's word
// +0x08 (commands in, state out) and in their own flag word, travel by a share of their model's
// box, and play a sound where they start to open or to close. Shared by the two kinds' files.
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::objects {

// Door states, in the five-bit fields; 3 and 2 written into a record are the commands open and
// close.
namespace door_state {
inline constexpr uint32_t closed = 0;
inline constexpr uint32_t open = 1;
inline constexpr uint32_t closing = 2;
inline constexpr uint32_t opening = 3;
}  // namespace door_state

// A door record's word +0x08 (in both records): bits 27–31 the state field, bit 26 the direction (1 along the
// heading, 0 against it).
namespace door_record_word {
inline constexpr uint32_t offset = 0x08;
inline constexpr uint32_t state_shift = 27;
inline constexpr uint32_t state_mask = 0x1F;
inline constexpr uint32_t kept_bits = 0x07FFFFFF;
inline constexpr uint32_t direction = 0x04000000;
}  // namespace door_record_word

// A door object's flag word: bit 31 set at creation, bits 26–30 the state, bit 25 the
// direction, bit 24 (sliding doors) a unit in the trigger box.
namespace door_flag {
inline constexpr uint32_t created = 0x80000000;
inline constexpr uint32_t state_shift = 26;
inline constexpr uint32_t state_bits = 0x7C000000;
inline constexpr uint32_t direction = 0x02000000;
inline constexpr uint32_t unit_in_box = 0x01000000;
}  // namespace door_flag

// Motion types of both records: 1 slides (kind 17) or swings (kind 28), 2 has a fixed travel
// (kind 17) or slides (kind 28).
inline constexpr uint32_t first_motion_type = 1;
inline constexpr uint32_t second_motion_type = 2;

// SlidingDoorRecord: 52 bytes of level data, ended by a record whose first word is 0.
namespace sliding_door {
inline constexpr uint32_t size = 52;
inline constexpr uint32_t motion_type = 0x00;
inline constexpr uint32_t model = 0x04;  // display list
inline constexpr uint32_t state_word = door_record_word::offset;
inline constexpr uint32_t closed_position = 0x0C;  // three floats
inline constexpr uint32_t trigger_box = 0x24;      // 0: none; else box k of the trigger box table
inline constexpr uint32_t heading = 0x28;          // halfword
inline constexpr uint32_t id = 0x2C;
inline constexpr uint32_t world_record = 0x30;  // index of its world collision record
}  // namespace sliding_door

// DoorRecord: 76 bytes of level data, ended by a record whose first word is 0.
namespace door_record {
inline constexpr uint32_t size = 76;
inline constexpr uint32_t motion_type = 0x00;
inline constexpr uint32_t model = 0x04;
inline constexpr uint32_t closed_position = 0x0C;  // three floats
inline constexpr uint32_t selectors = 0x18;        // three words: x, y, z
inline constexpr uint32_t heading = 0x24;          // halfword
inline constexpr uint32_t open_time = 0x28;        // clock ticks
inline constexpr uint32_t id = 0x2C;
inline constexpr uint32_t links[] = {0x30, 0x3C};  // each a reference type, then an id
inline constexpr uint32_t placed = 0x48;           // 1 once the door is placed
}  // namespace door_record

// A trigger box of the level's table (GameState +0x74): minimum x, y, z then maximum.
inline constexpr uint32_t trigger_box_size = 24;

// The door sounds: 12 where a door starts to open from closed, 11 where it starts to close
// from open.
inline constexpr uint32_t opening_sound = 12;
inline constexpr uint32_t closing_sound = 11;

inline uint32_t record_state(const uint8_t* rdram, uint32_t record) {
    return recomp::load_u32(rdram, record + door_record_word::offset) >> door_record_word::state_shift;
}
// Writes `state` into the record's state field, keeping its other bits.
inline void set_record_state(uint8_t* rdram, uint32_t record, uint32_t state) {
    uint32_t address = record + door_record_word::offset;
    uint32_t kept = recomp::load_u32(rdram, address) & door_record_word::kept_bits;
    recomp::store_u32(rdram, address, kept | (state & door_record_word::state_mask) << door_record_word::state_shift);
}

inline uint32_t flag_state(uint32_t flags) {
    return (flags & door_flag::state_bits) >> door_flag::state_shift;
}
inline uint32_t with_flag_state(uint32_t flags, uint32_t state) {
    return (flags & ~door_flag::state_bits) | (state << door_flag::state_shift & door_flag::state_bits);
}
// The flag word a new door starts with: created, the state, the record's direction.
inline uint32_t initial_flags(const uint8_t* rdram, uint32_t record, uint32_t state) {
    bool along = (recomp::load_u32(rdram, record + door_record_word::offset) & door_record_word::direction) != 0;
    return with_flag_state(door_flag::created | (along ? door_flag::direction : 0), state);
}
// The heading a door moves along: its own, or the opposite one when the direction bit is clear.
inline uint32_t travel_heading(uint32_t flags, uint32_t heading) {
    constexpr uint32_t half_turn = 0x8000;
    return (flags & door_flag::direction) != 0 ? heading : heading - half_turn;
}

// The sliding travel of a model box (minimum x, y, z at `box`, maximum after it): the larger of
// its x and z extents (z on a tie), times the first factor when that extent is positive, else
// the second (floats of the game's data).
inline float box_travel(const uint8_t* rdram, uint32_t minimum, uint32_t maximum, uint32_t positive_factor,
                        uint32_t other_factor) {
    constexpr uint32_t x = 0, z = 8;
    float dx = recomp::load_f32(rdram, maximum + x) - recomp::load_f32(rdram, minimum + x);
    float dz = recomp::load_f32(rdram, maximum + z) - recomp::load_f32(rdram, minimum + z);
    float extent = std::fabs(dx) > std::fabs(dz) ? dx : dz;
    uint32_t factor = extent > 0.0f ? positive_factor : other_factor;
    return std::fabs(extent) * recomp::load_f32(rdram, factor);
}

}  // namespace generated::objects
