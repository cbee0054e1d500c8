// The level's rule program: the load step that installs it from the level's trigger header, the
// frame step that runs every pair of condition and action and ends the mission on the
// mission-end flags, and the two dispatchers that reach a command's routine through the game's
// routine tables.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/game_state_layout.h"
#include "triggers/trigger_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::system::level_end_timer;
using generated::system::level_timer;

namespace {

// Copies the header's fields into their globals; a header address of 0 gives every global 0.
void copy_header(uint8_t* rdram, uint32_t address) {
    auto word_at = [&](const HeaderField& field) {
        return address == 0 ? 0 : load_u32(rdram, address + field.offset);
    };
    for (const HeaderField& field : header::copied_words) {
        store_u32(rdram, field.global, word_at(field));
    }
    store_u32(rdram, header::unused_20.global, address == 0 ? 0 : load_u16(rdram, address + header::unused_20.offset));
}

// Every flag loses its state and change bits; the first-frame flag reads set and changed.
void reset_flags(uint8_t* rdram) {
    for (uint32_t index = 0; index < flag_count; ++index) {
        store_u32(rdram, flag_address(index), flag_word(rdram, index) & flag_bit::kept);
    }
    store_u32(rdram, header::checkpoint_count.global, 0);
    uint32_t first = flag_word(rdram, first_frame_flag);
    store_u32(rdram, flag_address(first_frame_flag),
              (first & ~flag_bit::change_b) | flag_bit::state | flag_bit::change_a);
}

// Slots 1 to 4 of the level's action pointer table name the game's four built-in actions.
void install_builtin_actions(uint8_t* rdram, uint32_t action_table) {
    for (uint32_t k = 0; k < builtin_trigger_action_count; ++k) {
        store_u32(rdram, action_table + 4 * (k + 1), builtin_trigger_actions + builtin_trigger_action_size * k);
    }
}

void install_checkpoints(uint8_t* rdram, uint32_t address) {
    store_u32(rdram, header::checkpoint_table.global, 0);
    uint32_t table = address == 0 ? 0 : load_u32(rdram, address + header::checkpoint_table.offset);
    if (table != 0) {
        store_u32(rdram, header::checkpoint_table.global, table);
        store_u32(rdram, header::checkpoint_count.global, load_u32(rdram, address + header::checkpoint_count.offset));
    }
}

// The TriggerCommand that entry `index` of the pointer table whose address is in `table_global`
// names, and the routine its code selects in `routines` (0 for none).
struct Dispatch {
    uint32_t command;
    uint32_t routine;
};
Dispatch dispatch(const uint8_t* rdram, uint32_t table_global, uint32_t routines, uint16_t index) {
    uint32_t command = load_u32(rdram, load_u32(rdram, table_global) + 4 * uint32_t{index});
    uint32_t code = load_u32(rdram, command + command::code);
    return {command, load_u32(rdram, routines + 4 * code)};
}

bool any_mission_end_flag(const uint8_t* rdram) {
    for (uint32_t index : mission_end_flags) {
        if (flag_state(rdram, index) != 0) {
            return true;
        }
    }
    return false;
}

// Flags 2 to 5 end a running mission, unless the level loop is ending already: flag 2 (or any
// game of several players) with success, the others with failure.
void check_mission_end(uint8_t* rdram) {
    namespace system = generated::system;
    if (!any_mission_end_flag(rdram) || load_u32(rdram, mission_outcome) != outcome::running ||
        load_u32(rdram, system::game_mode) == level_loop_ending) {
        return;
    }
    store_u32(rdram, system::game_mode, mission_ending);
    store_u32(rdram, level_end_timer, 0);
    bool failure = load_u32(rdram, system::player_count) == 1 && flag_state(rdram, success_flag) == 0;
    store_u32(rdram, mission_outcome, failure ? outcome::failure : outcome::success);
    store_u32(rdram, mission_end_seconds, load_u32(rdram, level_timer) / 1000);
}

}  // namespace

// Load step: installs the rule program of the level whose TriggerHeader GameState +0xAC names.
// The game always has a header here, and its code reads one through address 0 when there is
// none; here, with none, every global of the program is 0, the flags are reset as usual and no
// table is written, so the frame step runs no rules.
extern "C" void func_8001EA88(uint8_t* rdram, recomp_context*) {
    uint32_t address = load_u32(rdram, trigger_header);
    copy_header(rdram, address);
    reset_flags(rdram);
    if (address != 0) {
        install_builtin_actions(rdram, load_u32(rdram, header::actions.global));
    }
    install_checkpoints(rdram, address);
}

// Frame step: clears the text panel position, then (when the level has rules) evaluates every
// pair in order, running the pair's action with the condition's result when it is non-zero (the
// pair count is read again after every pair), tests the mission-end flags and clears the
// first-frame flag.
extern "C" void func_8001EBC0(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, text_panel_y, 0);
    if (load_u32(rdram, trigger_header) == 0) {
        return;
    }
    for (int32_t i = 0; i < load_s32(rdram, header::pair_count.global); ++i) {
        uint32_t pair = load_u32(rdram, header::pairs.global) + pair_size * static_cast<uint32_t>(i);
        uint16_t action = load_u16(rdram, pair + pair::action);
        uint32_t value = call_routine(rdram, ctx, func_8001F644, uint32_t{load_u16(rdram, pair + pair::condition)});
        if (value != 0) {
            call_routine(rdram, ctx, func_8001F7C8, uint32_t{action}, value);
        }
    }
    check_mission_end(rdram);
    store_u32(rdram, flag_address(first_frame_flag),
              flag_word(rdram, first_frame_flag) & ~(flag_bit::state | flag_bit::change_a | flag_bit::change_b));
}

// Evaluates condition a0 (u16 index into the condition pointer table): the routine its code
// selects, called with a0 = the command; v0 = its result, or 0 when the code has no routine.
extern "C" void func_8001F644(uint8_t* rdram, recomp_context* ctx) {
    auto index = static_cast<uint16_t>(argument(rdram, ctx, 0));
    Dispatch target = dispatch(rdram, header::conditions.global, condition_routines, index);
    uint32_t value = target.routine == 0 ? 0 : call_indirect(rdram, ctx, target.routine, target.command);
    set_result(ctx, value);
}

// Runs action a0 (u16 index into the action pointer table) with a1 handed on: the routine its
// code selects, called with a0 = the command and a1; v0 = its result, or 0 when the code has no
// routine.
extern "C" void func_8001F7C8(uint8_t* rdram, recomp_context* ctx) {
    auto index = static_cast<uint16_t>(argument(rdram, ctx, 0));
    uint32_t value = argument(rdram, ctx, 1);
    Dispatch target = dispatch(rdram, header::actions.global, action_routines, index);
    uint32_t result = target.routine == 0 ? 0 : call_indirect(rdram, ctx, target.routine, target.command, value);
    set_result(ctx, result);
}
