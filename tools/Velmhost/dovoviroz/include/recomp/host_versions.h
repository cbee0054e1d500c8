#pragma once
// Host versions of console-library routines: host functions with the recompiled signature
// that recompiled code calls in place of the console's own.
#include <cstdint>

#include "recomp/context.h"

namespace recomp {

// The console-library routines that have nothing to do on the host: changes nothing, not
// even v0.
void noop_recomp(uint8_t* rdram, recomp_context* ctx);
// Those whose only effect the game sees is a 0 result: v0 = 0, nothing else.
void zero_result_recomp(uint8_t* rdram, recomp_context* ctx);

// --- cartridge DMA (recomp/pi.h) ---------------------------------------------------------------

// Writes the cartridge handle at 0x80800000 (byte +0x04 = 0, byte +0x09 = 0, word +0x0C =
// 0xB0000000, the cartridge base) and returns its address in v0.
void init_cart_handle_recomp(uint8_t* rdram, recomp_context* ctx);
// The library's plain DMA: a2 = direction, a3 = cartridge address, stack words: console
// address (sp + 0x10), size (+0x14), completion queue (+0x18). Always reaches the cartridge
// ((a3 and 0x0FFFFFFF) or 0x10000000). v0 = 0.
void start_pi_dma_recomp(uint8_t* rdram, recomp_context* ctx);
// The library's DMA through a handle: a0 = handle, a1 = I/O message (queue at +0x04, console
// address +0x08, device address +0x0C, size +0x10), a2 = direction; the physical address is
// (handle base or device address) and 0x1FFFFFFF. v0 = 0.
void start_epi_dma_recomp(uint8_t* rdram, recomp_context* ctx);

}  // namespace recomp
