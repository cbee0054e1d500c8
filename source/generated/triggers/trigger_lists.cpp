// Commands over lists of other commands: the compound condition, which combines the conditions
// of a list by one of its operators, and the action list, which runs every action of a list or
// one drawn at random. Lists are runs of u16 indices in the level's list pools, ended by 0.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "triggers/trigger_layout.h"

using namespace recomp;
using namespace generated::triggers;

namespace {

// The compound condition's operators.
namespace op {
inline constexpr uint32_t any = 0;
inline constexpr uint32_t all = 1;
inline constexpr uint32_t also_all = 2;
inline constexpr uint32_t all_but_last = 7;
inline constexpr uint32_t until_marked = 8;
}  // namespace op

// A list of u16 indices in the pool whose address is in `pool_global`, starting `offset`
// elements in.
class IndexList {
public:
    IndexList(const uint8_t* rdram, uint32_t pool_global, uint32_t offset)
        : rdram_(rdram), start_(load_u32(rdram, pool_global) + 2 * offset) {}
    uint16_t operator[](uint32_t k) const {
        return load_u16(rdram_, start_ + 2 * k);
    }

private:
    const uint8_t* rdram_;
    uint32_t start_;
};

bool holds(uint8_t* rdram, recomp_context* ctx, uint16_t condition) {
    return call_routine(rdram, ctx, func_8001F644, uint32_t{condition}) != 0;
}

// Operator 0: true at the first true element; false for none.
bool any_holds(uint8_t* rdram, recomp_context* ctx, const IndexList& list) {
    for (uint32_t k = 0; list[k] != 0; ++k) {
        if (holds(rdram, ctx, list[k])) {
            return true;
        }
    }
    return false;
}

// Operators 1 and 2: false at the first false element; true for none.
bool all_hold(uint8_t* rdram, recomp_context* ctx, const IndexList& list) {
    for (uint32_t k = 0; list[k] != 0; ++k) {
        if (!holds(rdram, ctx, list[k])) {
            return false;
        }
    }
    return true;
}

// Operator 7: every element but the last true, the last false; true for none.
bool all_but_last_hold(uint8_t* rdram, recomp_context* ctx, const IndexList& list) {
    for (uint32_t k = 0; list[k] != 0; ++k) {
        bool last = list[k + 1] == 0;
        if (holds(rdram, ctx, list[k]) == last) {
            return false;
        }
    }
    return true;
}

// Operator 8: steps on while the element after the current one has its lowest bit set (false
// as soon as one has not), until an element holds; then true when the element after that one
// does not hold.
bool until_marked_then_not(uint8_t* rdram, recomp_context* ctx, const IndexList& list) {
    uint32_t k = 0;
    for (bool found = false; !found; ++k) {
        if ((list[k + 1] & 1) == 0) {
            return false;
        }
        found = holds(rdram, ctx, list[k]);
    }
    return !holds(rdram, ctx, list[k]);
}

}  // namespace

// Compound condition: operator operand +4 over the condition list that starts operand +8
// elements into the condition-list pool. v0 = 1 or 0; an operator without a rule gives 0.
extern "C" void func_8001F388(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t operation = load_u32(rdram, command + command::operand_1);
    IndexList list(rdram, header::condition_lists.global, load_u32(rdram, command + command::operand_2));
    bool value = false;
    switch (operation) {
        case op::any:
            value = any_holds(rdram, ctx, list);
            break;
        case op::all:
        case op::also_all:
            value = all_hold(rdram, ctx, list);
            break;
        case op::all_but_last:
            value = all_but_last_hold(rdram, ctx, list);
            break;
        case op::until_marked:
            value = until_marked_then_not(rdram, ctx, list);
            break;
        default:
            break;
    }
    set_result(ctx, value ? 1 : 0);
}

// Action list: the action list that starts operand +4 elements into the action-list pool, each
// action run with this action's a1. Mode operand +8 not negative: every action in order, v0 = 1.
// Negative: one action, element k of the list with k the game's random integer below (count − 1),
// v0 = its result.
extern "C" void func_80020BB4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t value = argument(rdram, ctx, 1);
    IndexList list(rdram, header::action_lists.global, load_u32(rdram, command + command::operand_1));
    if (load_s32(rdram, command + command::operand_2) >= 0) {
        for (uint32_t k = 0; list[k] != 0; ++k) {
            call_routine(rdram, ctx, func_8001F7C8, uint32_t{list[k]}, value);
        }
        set_result(ctx, 1);
        return;
    }
    uint32_t count = 0;
    while (list[count] != 0) {
        ++count;
    }
    uint32_t drawn = call_routine(rdram, ctx, func_800417D4, count - 1);
    set_result(ctx, call_routine(rdram, ctx, func_8001F7C8, uint32_t{list[drawn]}, value));
}
