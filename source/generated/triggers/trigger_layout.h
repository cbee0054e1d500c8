#pragma once
// The level's rule program: the header the level data carries, the globals the load step copies
// it into, the routine tables of conditions and actions, the 512 trigger flags with their state
// and change bits, and the mission-end words the frame step writes. Shared by the load and frame
// steps, the flag conditions and actions, the lists and the flag timers.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::triggers {

// The word of GameState (+0xAC) holding the address of the level's TriggerHeader, 0 for none.
inline constexpr uint32_t trigger_header = 0x801014DC;

// TriggerHeader fields, each copied at load into the global that follows it.
struct HeaderField {
    uint32_t offset;
    uint32_t global;
};
namespace header {
inline constexpr HeaderField pairs{0x00, 0x8014D964};  // TriggerPair list
inline constexpr HeaderField pair_count{0x04, 0x8014D934};
inline constexpr HeaderField conditions{0x08, 0x8014D950};  // condition pointer table
inline constexpr HeaderField unused_0c{0x0C, 0x8014E170};
inline constexpr HeaderField condition_lists{0x10, 0x8014D93C};  // pool of u16 condition indices
inline constexpr HeaderField actions{0x14, 0x8014D968};          // action pointer table
inline constexpr HeaderField unused_18{0x18, 0x8014D930};
inline constexpr HeaderField action_lists{0x1C, 0x8014D940};      // pool of u16 action indices
inline constexpr HeaderField unused_20{0x20, 0x8014D94C};         // a halfword, zero-extended
inline constexpr HeaderField checkpoint_count{0x24, 0x8014D96C};  // also: status_list_count
inline constexpr HeaderField checkpoint_table{0x28, 0x8014D948};  // 52-byte records, or 0; also: status_list_table
// The word fields copied as they are, in header order.
inline constexpr HeaderField copied_words[] = {pairs,           pair_count, conditions, unused_0c,
                                               condition_lists, actions,    unused_18,  action_lists};
}  // namespace header

// Checkpoint record (52 bytes of the level data) as the level's rules and the HUD read it.
namespace checkpoint_record {
inline constexpr uint32_t size = 52;
inline constexpr uint32_t state = 0x00;   // word: 1 makes it the current checkpoint
inline constexpr uint32_t on_map = 0x24;  // word: non-zero while the map may show it
inline constexpr uint32_t x = 0x28;       // floats: world position
inline constexpr uint32_t z = 0x30;
}  // namespace checkpoint_record

// TriggerPair: u16 condition index, u16 action index.
inline constexpr uint32_t pair_size = 4;
namespace pair {
inline constexpr uint32_t condition = 0x00;
inline constexpr uint32_t action = 0x02;
}  // namespace pair

// TriggerCommand: the command code, then operands the command's routine reads.
namespace command {
inline constexpr uint32_t code = 0x00;
inline constexpr uint32_t operand_1 = 0x04;
inline constexpr uint32_t operand_2 = 0x08;
inline constexpr uint32_t operand_3 = 0x0C;
}  // namespace command

// Routine tables of the game's data: one code address per command code, 0 for none.
inline constexpr uint32_t condition_routines = 0x800A04E0;
inline constexpr uint32_t action_routines = 0x800A0520;

// Four TriggerCommands of the game's data that replace slots 1 to 4 of every level's action
// pointer table at load.
inline constexpr uint32_t builtin_trigger_actions = 0x800A04B0;
inline constexpr uint32_t builtin_trigger_action_size = 12;
inline constexpr uint32_t builtin_trigger_action_count = 4;

// The trigger flags: 512 words.
inline constexpr uint32_t trigger_flags = 0x8014D970;
inline constexpr uint32_t flag_count = 512;
namespace flag_bit {
inline constexpr uint32_t state = 0x80000000;
inline constexpr uint32_t change_b = 0x40000000;  // only ever cleared by this system
inline constexpr uint32_t change_a = 0x20000000;  // set when a write changes the state
inline constexpr uint32_t kept = 0x1FFFFFFF;      // bits no operation changes
}  // namespace flag_bit
inline constexpr uint32_t first_frame_flag = 1;
inline constexpr uint32_t mission_end_flags[] = {2, 3, 4, 5};
inline constexpr uint32_t success_flag = 2;  // ends the mission with outcome 1 in every game

// The command code of a set-flag command built by the game's own code.
inline constexpr uint32_t set_flag_code = 25;

// Mission end.
// The outcome (world record +0xA14), the level timer in seconds when the mission ended, and the
// timer and clock they come from (the game system layer's level_timer and level_end_timer).
inline constexpr uint32_t mission_outcome = 0x80141E44;      // also: sequence_flag, level_line_selector
inline constexpr uint32_t mission_end_seconds = 0x801643EC;  // also: elapsed_seconds
inline constexpr uint32_t level_loop_ending = 7;             // game_mode that suppresses the test
inline constexpr uint32_t mission_ending = 1;                // game_mode of the mission-end sequence
namespace outcome {
inline constexpr uint32_t running = 0;
inline constexpr uint32_t success = 1;
inline constexpr uint32_t failure = 2;
}  // namespace outcome

// 1 once a checkpoint was reached in a single-player game: the level can be resumed from it.
inline constexpr uint32_t checkpoint_valid = 0x8014E174;
// The checkpoint reached last in a single-player game, and the position of player 0's unit
// there (three floats), where a restart puts the unit back.
inline constexpr uint32_t current_checkpoint = 0x8014D938;
inline constexpr uint32_t checkpoint_position = 0x8014D958;

// Where the next text panel of the frame goes; cleared by every frame step.
inline constexpr uint32_t text_panel_y = 0x8014D944;

inline uint32_t flag_address(uint32_t index) {
    return trigger_flags + 4 * index;
}
inline uint32_t flag_word(const uint8_t* rdram, uint32_t index) {
    return recomp::load_u32(rdram, flag_address(index));
}
inline uint32_t flag_state(const uint8_t* rdram, uint32_t index) {
    return flag_word(rdram, index) >> 31;
}
inline bool flag_changed(uint32_t word) {
    return (word & (flag_bit::change_a | flag_bit::change_b)) != 0;
}

}  // namespace generated::triggers
