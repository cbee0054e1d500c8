// The trigger flags' own commands: the set-flag and copy-condition actions, which share one
// write rule, and the flag-set and flag-clear conditions, which read a flag's state together
// with its change bits.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "triggers/trigger_layout.h"

using namespace recomp;
using namespace generated::triggers;

namespace {

// Writes state `state` into flag `index`: an index outside the table changes nothing (0); a
// write of the flag's own state (compared as whole numbers) clears its change bits; any other
// write takes the state from the lowest bit of `state` and marks the flag changed (1).
uint32_t write_flag(uint8_t* rdram, uint32_t index, uint32_t state) {
    if (index >= flag_count) {
        return 0;
    }
    uint32_t word = flag_word(rdram, index);
    if (state == word >> 31) {
        word &= ~(flag_bit::change_a | flag_bit::change_b);
    } else {
        word = (word & ~(flag_bit::state | flag_bit::change_b)) | (state & 1) << 31 | flag_bit::change_a;
    }
    store_u32(rdram, flag_address(index), word);
    return 1;
}

// The word of the flag that the command's first operand names (not bounded: the level's data
// names flags of the table only).
uint32_t flag_of(const uint8_t* rdram, uint32_t command) {
    return flag_word(rdram, load_u32(rdram, command + command::operand_1));
}

}  // namespace

// Action "copy condition into flag": flag operand +4 gets the state (a1 & 0xFF) >> 1, so a
// condition result of 1 clears it and 2 or 3 set it. v0 = 1, or 0 for an index of 512 or more.
extern "C" void func_800202A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t value = argument(rdram, ctx, 1);
    set_result(ctx, write_flag(rdram, load_u32(rdram, command + command::operand_1), (value & 0xFF) >> 1));
}

// Action "set flag": flag operand +4 gets state operand +8. v0 = 1, or 0 for an index of 512 or
// more.
extern "C" void func_80020334(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    set_result(ctx, write_flag(rdram, load_u32(rdram, command + command::operand_1),
                               load_u32(rdram, command + command::operand_2)));
}

// Condition "flag set": 1 when flag operand +4 is set and its last write changed it.
extern "C" void func_8001F314(uint8_t* rdram, recomp_context* ctx) {
    uint32_t word = flag_of(rdram, argument(rdram, ctx, 0));
    set_result(ctx, (word & flag_bit::state) != 0 && flag_changed(word) ? 1 : 0);
}

// Condition "flag clear": 1 when flag operand +4 is clear and its last write changed it.
extern "C" void func_8001F350(uint8_t* rdram, recomp_context* ctx) {
    uint32_t word = flag_of(rdram, argument(rdram, ctx, 0));
    set_result(ctx, (word & flag_bit::state) == 0 && flag_changed(word) ? 1 : 0);
}
