#pragma once
// Host functions that recompiled code calls in place of console-library internals the runtime
// replaces as a whole (the thread dispatcher, the count/compare timer, the processor's status
// register, the raw serial-interface DMA): they only log, with capped logs, keep a substitute
// status word, or report success.
#include <cstdint>

#include "recomp/context.h"

namespace recomp {

// The seven logging stubs share one call count; each of the first 16 calls of any of them
// prints "[host-stub] <name> invoked (call <n>)".
void __osDispatchThread(uint8_t* rdram, recomp_context* ctx);
void __osEnqueueAndYield(uint8_t* rdram, recomp_context* ctx);
void __osEnqueueThread(uint8_t* rdram, recomp_context* ctx);
void __osPopThread(uint8_t* rdram, recomp_context* ctx);  // v0 = 0: no thread
void __osSetCompare(uint8_t* rdram, recomp_context* ctx);
// The development kit's status-register reads and writes: v0 = the emulated status word (1 at
// start), zero-extended; the write takes the low 32 bits of a0 and leaves v0 as it is.
void kmc_mfc0_status(uint8_t* rdram, recomp_context* ctx);
void kmc_mtc0_status(uint8_t* rdram, recomp_context* ctx);

// Traces the first 16 calls (direction a0, buffer a1, ra, sp, s0..s7); moves no data; v0 = 0.
void __osSiRawStartDma(uint8_t* rdram, recomp_context* ctx);

}  // namespace recomp
