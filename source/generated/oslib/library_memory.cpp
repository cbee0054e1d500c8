// The console library's memory routines: byte-range comparison, overlap-safe copy and zero fill,
// used by the controller-pak file system, the screen-buffer set-up and the serial-interface code.
// The game's versions move whole words and 32-byte blocks where the alignment allows; for these
// three operations that gives exactly the bytes (and results) of the byte-wise loops below.
// Lengths are signed words: a length of 0 or below does nothing here. The game's zero fill skips
// it too, but its copy and comparison run a byte loop around the whole address space for it.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;

// Compares a2 bytes at a0 and a1: v0 = 0 when all are equal, 1 at the first difference.
extern "C" void func_80092FF0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first = argument(rdram, ctx, 0);
    uint32_t second = argument(rdram, ctx, 1);
    int32_t length = static_cast<int32_t>(argument(rdram, ctx, 2));
    for (int32_t i = 0; i < length; ++i) {
        if (load_u8(rdram, first + i) != load_u8(rdram, second + i)) {
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

// Copies a2 bytes from a0 (source) to a1 (destination), correctly for overlapping ranges:
// upward when the destination lies below the source or at or beyond its end, otherwise
// downward from the end. v0 = the destination.
extern "C" void func_80093100(uint8_t* rdram, recomp_context* ctx) {
    uint32_t source = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    int32_t length = static_cast<int32_t>(argument(rdram, ctx, 2));
    set_result(ctx, destination);
    if (length <= 0 || source == destination) {
        return;
    }
    uint32_t count = static_cast<uint32_t>(length);
    if (destination < source || destination >= source + count) {
        copy_within_console(rdram, destination, source, count);
        return;
    }
    for (uint32_t i = count; i-- > 0;) {
        store_u8(rdram, destination + i, load_u8(rdram, source + i));
    }
}

// Sets a1 bytes from a0 on to zero.
extern "C" void func_80093420(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    int32_t length = static_cast<int32_t>(argument(rdram, ctx, 1));
    if (length > 0) {
        fill_console(rdram, destination, 0, static_cast<uint32_t>(length));
    }
}
