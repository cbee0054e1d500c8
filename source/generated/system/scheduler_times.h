#pragma once
// The scheduler's bookkeeping of task times: the time since a task's start added to one of its
// accumulated times.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/console_time.h"
#include "recomp/recomp.h"
#include "system/scheduler_layout.h"

namespace generated::system {

// The task's 64-bit time field += now - its start time.
inline void add_time_since_start(uint8_t* rdram, recomp_context* ctx, uint32_t task, uint32_t field) {
    uint64_t elapsed = oslib::console_time(rdram, ctx) - recomp::load_u64(rdram, task + scheduler_task::start_time);
    recomp::store_u64(rdram, task + field, recomp::load_u64(rdram, task + field) + elapsed);
}

}  // namespace generated::system
