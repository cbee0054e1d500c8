// Flag timers (object kind 20): the delayed-flag action creates one, its update counts the level
// clock down and, when the time has run out, writes the flag with the set-flag rule and frees
// the object.
#include "generated/routines.h"
#include "objects/object_layout.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "triggers/trigger_layout.h"

using namespace recomp;
using namespace generated::triggers;

namespace {

constexpr uint32_t flag_timer_kind = 20;
constexpr uint32_t on_list_a = 1;

// FlagTimer: the kind-20 fields of a GameObject.
namespace flag_timer {
constexpr uint32_t last = 0x0C;       // level_clock at the previous update
constexpr uint32_t now = 0x10;        // level_clock at the latest update
constexpr uint32_t remaining = 0x14;  // signed clock ticks still to wait
constexpr uint32_t flag = 0x18;
constexpr uint32_t state = 0x1C;
}  // namespace flag_timer

// The update's frame: the set-flag command it builds for the flag write.
namespace update_frame {
constexpr uint32_t set_flag = 0x10;
constexpr uint32_t size = set_flag + command::operand_3 + 4;  // a whole command
}  // namespace update_frame

uint32_t level_clock(const uint8_t* rdram) {
    return load_u32(rdram, generated::system::level_clock);
}

}  // namespace

// Action "delayed flag": when flag operand +4 is not in state operand +8 (compared as whole
// numbers), creates a timer that writes that state after operand +0xC clock ticks. A timer
// already waiting on the flag is not looked for. v0 = 1.
extern "C" void func_800203C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t flag = load_u32(rdram, command + command::operand_1);
    uint32_t state = load_u32(rdram, command + command::operand_2);
    if (flag_state(rdram, flag) != state) {
        call_routine(rdram, ctx, func_8001F744, flag, load_u32(rdram, command + command::operand_3), state);
    }
    set_result(ctx, 1);
}

// Creates a flag timer on new list A: flag a0, delay a1 clock ticks from now, state a2. v0 = the
// object, or 0 (and nothing done) when the pool is exhausted.
extern "C" void func_8001F744(uint8_t* rdram, recomp_context* ctx) {
    uint32_t flag = argument(rdram, ctx, 0);
    uint32_t delay = argument(rdram, ctx, 1);
    uint32_t state = argument(rdram, ctx, 2);
    uint32_t timer = call_routine(rdram, ctx, func_80046CF0, on_list_a, flag_timer_kind);
    if (timer != 0) {
        uint32_t clock = level_clock(rdram);
        store_u32(rdram, timer + flag_timer::last, clock);
        store_u32(rdram, timer + flag_timer::now, clock);
        store_u32(rdram, timer + flag_timer::remaining, delay);
        store_u32(rdram, timer + flag_timer::flag, flag);
        store_u32(rdram, timer + flag_timer::state, state);
    }
    set_result(ctx, timer);
}

// Update of flag timer a0 (a1 = the walker's result word): takes the clock time since the last
// update off the remaining time; once none remains, writes the flag through the set-flag action
// and asks the walker to free the timer.
extern "C" void func_8001F69C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t timer = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, update_frame::size);
    uint32_t set_flag = frame.address(update_frame::set_flag);
    store_u32(rdram, set_flag + command::code, set_flag_code);
    store_u32(rdram, set_flag + command::operand_1, load_u32(rdram, timer + flag_timer::flag));
    store_u32(rdram, set_flag + command::operand_2, load_u32(rdram, timer + flag_timer::state));
    uint32_t now = level_clock(rdram);
    store_u32(rdram, timer + flag_timer::now, now);
    uint32_t last = load_u32(rdram, timer + flag_timer::last);
    uint32_t remaining = load_u32(rdram, timer + flag_timer::remaining) + last - now;
    store_u32(rdram, timer + flag_timer::remaining, remaining);
    if (static_cast<int32_t>(remaining) <= 0) {
        call_routine(rdram, ctx, func_80020334, set_flag);
        store_u32(rdram, result_word, generated::objects::update_result::free);
    }
    store_u32(rdram, timer + flag_timer::last, now);
}
