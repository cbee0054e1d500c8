#include "display_list_walk_stand_ins.h"

#include "recomp/recomp.h"

namespace generated_test {

using recomp::load_u32;
using recomp::store_u32;

void stand_in_display_list_walk(test_support::RoutineStandIns& stand_ins) {
    stand_ins.stand_in_for(walk_call_step);
    stand_ins.on_call(walk_call_step, [](uint8_t* rdram, recomp_context* ctx) {
        uint32_t pointer = recomp::argument(rdram, ctx, 0);
        uint32_t stack = recomp::argument(rdram, ctx, 1);
        uint32_t depth_word = recomp::argument(rdram, ctx, 2);
        uint32_t depth = load_u32(rdram, depth_word);
        uint32_t command = load_u32(rdram, pointer);
        store_u32(rdram, stack + 4 * depth, command);
        store_u32(rdram, depth_word, depth + 1);
        store_u32(rdram, pointer, load_u32(rdram, command + 4));
        recomp::set_result(ctx, depth + 1);
    });
    stand_ins.stand_in_for(walk_return_step);
    stand_ins.on_call(walk_return_step, [](uint8_t* rdram, recomp_context* ctx) {
        uint32_t pointer = recomp::argument(rdram, ctx, 0);
        uint32_t stack = recomp::argument(rdram, ctx, 1);
        uint32_t depth_word = recomp::argument(rdram, ctx, 2);
        uint32_t depth = load_u32(rdram, depth_word);
        if (depth == 0) {
            recomp::set_result(ctx, 1);
            return;
        }
        store_u32(rdram, depth_word, depth - 1);
        store_u32(rdram, pointer, load_u32(rdram, stack + 4 * (depth - 1)));
        recomp::set_result(ctx, 0);
    });
}

}  // namespace generated_test
