#pragma once
// Stand-ins for the world subsystem's display-list walk steps, which are not built yet: they
// act as those routines do, so that a routine walking lists through them can be tested.
//   0x80008E20 (call step): a0 = address of the walk's command pointer, a1 = call stack, a2 =
//     address of the depth word; pushes the command pointer, raises the depth and continues at
//     the called list (the command's second word); v0 = the new depth.
//   0x80008E50 (return step): same arguments; v0 = 1 when the depth is 0, else lowers the depth,
//     pops the command pointer (the call command) and v0 = 0.
#include <cstdint>

#include "support/routine_stand_ins.h"

namespace generated_test {

inline constexpr uint32_t walk_call_step = 0x80008E20;
inline constexpr uint32_t walk_return_step = 0x80008E50;

void stand_in_display_list_walk(test_support::RoutineStandIns& stand_ins);

}  // namespace generated_test
