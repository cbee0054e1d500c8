#pragma once
// Effect objects (kind 5): the record's fields, the script table of the game's data and the
// 16-byte steps it points at, the words an update leaves for its steps, the three effect tallies
// the level's spawners read as limits, the last objects of the two ended variants, and the
// colour table of the light steps. Shared by the creators, the update and the step routines.
#include <cstdint>

namespace generated::triggers {

inline constexpr uint32_t effect_kind = 5;

// EffectObject: the kind-5 fields of a GameObject.
namespace effect {
inline constexpr uint32_t created = 0x0C;     // clock at creation
inline constexpr uint32_t now = 0x10;         // clock at the last update
inline constexpr uint32_t age = 0x14;         // now − created
inline constexpr uint32_t deadline_a = 0x18;  // the random wait's deadline, 0 = not armed
inline constexpr uint32_t deadline_b = 0x1C;  // the random loop's deadline, 0 = not armed
inline constexpr uint32_t flags = 0x20;
inline constexpr uint32_t position = 0x24;    // three floats
inline constexpr uint32_t target = 0x30;      // three floats, the two-point creator's second point
inline constexpr uint32_t extent = 0x3C;      // three floats
inline constexpr uint32_t angles = 0x48;      // two 16-bit angles, the pair the move follows
inline constexpr uint32_t param_a = 0x4C;     // float
inline constexpr uint32_t param_b = 0x50;     // float
inline constexpr uint32_t hold = 0x54;        // float: clock ticks the wait-for-hold step waits
inline constexpr uint32_t speed = 0x58;       // float: distance per tick of age
inline constexpr uint32_t record = 0x5C;      // world element whose model the squash scales
inline constexpr uint32_t shape_word = 0x60;  // handed to the shape objects it emits
inline constexpr uint32_t step = 0x64;        // byte: the current step's index
inline constexpr uint32_t variant = 0x65;     // byte
}  // namespace effect

namespace effect_flag {
inline constexpr uint32_t squash_record = 1u << 0;  // the update squashes the record's model
inline constexpr uint32_t free_after_update = 1u << 1;
}  // namespace effect_flag

// One word per variant: the address of its script, or 0 (game data).
inline constexpr uint32_t effect_script_table = 0x800A3198;
// A script step: the routine's address (0 ends the script) and its three argument words.
inline constexpr uint32_t script_step_size = 16;
namespace script_step {
inline constexpr uint32_t routine = 0x00;
inline constexpr uint32_t word1 = 0x04;
inline constexpr uint32_t word2 = 0x08;
inline constexpr uint32_t word3 = 0x0C;
}  // namespace script_step

// The target field (+0x30) of the object being updated, for steps that create objects there.
inline constexpr uint32_t effect_current_target = 0x8014D8F0;

// Signed halfword counters the steps adjust and the spawners read as limits.
inline constexpr uint32_t effect_tally_a = 0x8014E528;
inline constexpr uint32_t effect_tally_b = 0x8014E4C8;
inline constexpr uint32_t effect_tally_c = 0x8014E52C;

// The objects created last for variants 26 and 28, 0 for none.
inline constexpr uint32_t effect_instance_26 = 0x800A3288;
inline constexpr uint32_t effect_instance_28 = 0x800A3284;

// The descriptor (triggers/shape_layout.h shape_descriptor) the level-anchored variant 26 holds
// and the enders release.
inline constexpr uint32_t anchored_shape_descriptor = 0x8009FD90;

// Words of the game's data, each the address of a 4-byte colour (r, g, b, a), read as one word.
inline constexpr uint32_t colour_pointer_table = 0x800A5338;

}  // namespace generated::triggers
