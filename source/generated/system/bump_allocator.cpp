// The bump allocator over the free memory above the program, and the allocator callback that
// the start-up modules receive. Only the most recent allocation can be resized or given back.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/heap_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

constexpr uint32_t bump_last_top = 0x8016B7A0;    // the top before the last allocation, 0 = none
constexpr uint32_t bump_last_block = 0x8016B7A4;  // the last allocation, 0 = none

// The operations of the allocator callback.
enum AllocatorOperation : uint32_t {
    allocate = 0,
    resize_last = 1,
    free_last = 2,
    bytes_left = 3,
    allocate_aligned = 4,
};

// Takes `size` bytes at `start` when they fit below the end; the block, or 0.
uint32_t take_bytes(uint8_t* rdram, uint32_t start, uint32_t size) {
    uint32_t top = load_u32(rdram, bump_top);
    if (start + size > load_u32(rdram, bump_end)) {
        return 0;
    }
    store_u32(rdram, bump_last_top, top);
    store_u32(rdram, bump_last_block, start);
    store_u32(rdram, bump_top, start + size);
    return start;
}

}  // namespace

// Forgets the last allocation, so that it can no longer be resized or given back.
extern "C" void func_8007C090(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, bump_last_top, 0);
    store_u32(rdram, bump_last_block, 0);
}

// Allocates a0 bytes (rounded up to a multiple of 4); the block, or 0 when the region is full.
extern "C" void func_8007C0BC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t size = (argument(rdram, ctx, 0) + 3) & ~3u;
    set_result(ctx, take_bytes(rdram, load_u32(rdram, bump_top), size));
}

// Allocates a0 bytes (rounded up to a multiple of 4) aligned to a1, a power of two; the
// block, or 0 when the region is full.
extern "C" void func_8007C10C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t size = (argument(rdram, ctx, 0) + 3) & ~3u;
    uint32_t alignment = argument(rdram, ctx, 1);
    uint32_t start = (load_u32(rdram, bump_top) + alignment - 1) & (0 - alignment);
    set_result(ctx, take_bytes(rdram, start, size));
}

// Resizes the last allocation a0 to a1 bytes (rounded up to a multiple of 4); the block, or 0
// when a0 is not the last allocation or the region is too small. It can still be given back.
extern "C" void func_8007C16C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t block = argument(rdram, ctx, 0);
    uint32_t size = (argument(rdram, ctx, 1) + 3) & ~3u;
    if (block == 0 || block != load_u32(rdram, bump_last_block) || block + size > load_u32(rdram, bump_end)) {
        set_result(ctx, 0);
        return;
    }
    store_u32(rdram, bump_top, block + size);
    set_result(ctx, block);
}

// Gives the last allocation a0 back; anything else is ignored. Works once per allocation.
extern "C" void func_8007C1BC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t block = argument(rdram, ctx, 0);
    if (block == 0 || block != load_u32(rdram, bump_last_block)) {
        return;
    }
    store_u32(rdram, bump_top, load_u32(rdram, bump_last_top));
    store_u32(rdram, bump_last_top, 0);
    store_u32(rdram, bump_last_block, 0);
}

// The bytes left in the bump region.
extern "C" void func_8007C1FC(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, load_u32(rdram, bump_end) - load_u32(rdram, bump_top));
}

// The allocator callback of the start-up modules: a0 the operation, a1 the caller's context
// (not used), a2 and a3 the operation's arguments. 0 for an unknown operation.
extern "C" void func_8007C214(uint8_t* rdram, recomp_context* ctx) {
    uint32_t operation = argument(rdram, ctx, 0);
    uint32_t x = argument(rdram, ctx, 2);
    uint32_t y = argument(rdram, ctx, 3);
    switch (operation) {
        case allocate:
            set_result(ctx, call_routine(rdram, ctx, func_8007C0BC, x));
            break;
        case resize_last:
            set_result(ctx, call_routine(rdram, ctx, func_8007C16C, x, y));
            break;
        case free_last:
            call_routine(rdram, ctx, func_8007C1BC, x);
            set_result(ctx, 0);
            break;
        case bytes_left:
            set_result(ctx, call_routine(rdram, ctx, func_8007C1FC));
            break;
        case allocate_aligned:
            set_result(ctx, call_routine(rdram, ctx, func_8007C10C, x, y));
            break;
        default:
            set_result(ctx, 0);
            break;
    }
}
