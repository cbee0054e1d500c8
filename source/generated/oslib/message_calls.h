#pragma once
// The console library's message queues (the runtime's host versions of func_80088730 and
// func_80088860) as the game's code calls them.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::oslib {

// Takes the next message of `queue` into the word at `message` (0: dropped); with `flags` 1 it
// waits for one. v0 = 0, or -1 when the queue was empty and the call did not wait
// (func_80088730).
inline uint32_t receive_message(uint8_t* rdram, recomp_context* ctx, uint32_t queue, uint32_t message, uint32_t flags) {
    return recomp::call_routine(rdram, ctx, func_80088730, queue, message, flags);
}

// Sends `message` to `queue`; with `flags` 1 it waits for room. v0 = 0, or -1 when the queue
// was full and the call did not wait (func_80088860).
inline uint32_t send_message(uint8_t* rdram, recomp_context* ctx, uint32_t queue, uint32_t message, uint32_t flags) {
    return recomp::call_routine(rdram, ctx, func_80088860, queue, message, flags);
}

}  // namespace generated::oslib
