// The sound library's audio pool (a bump allocator in 16-byte steps that never gives memory
// back), its intrusive doubly linked lists and its byte copy: what both the library's filter
// chain and the game's own synthesizer build their records with.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

uint32_t round_up_to_granule(uint32_t bytes) {
    return (bytes + audio_pool::granule - 1) & ~(audio_pool::granule - 1);
}

}  // namespace

// Initialises the pool at a0 over a2 bytes from a1: the base is a1 moved up to the next
// multiple of 16, and allocation starts there.
extern "C" void func_8008C450(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pool = argument(rdram, ctx, 0);
    uint32_t start = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    uint32_t misalignment = start & (audio_pool::granule - 1);
    uint32_t base = misalignment == 0 ? start : start + audio_pool::granule - misalignment;
    store_u32(rdram, pool + audio_pool::base, base);
    store_u32(rdram, pool + audio_pool::current, base);
    store_u32(rdram, pool + audio_pool::length, length);
    store_u32(rdram, pool + audio_pool::count, 0);
}

// Allocates a3 elements of the size at sp + 0x10 from the pool at a2 (a0 and a1 are not used):
// v0 = the block, the size rounded up to 16 bytes, or 0 with the pool unchanged when the block
// would pass base + length.
extern "C" void func_8008C490(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pool = argument(rdram, ctx, 2);
    uint32_t count = argument(rdram, ctx, 3);
    uint32_t element_size = argument(rdram, ctx, 4);
    uint32_t bytes = round_up_to_granule(count * element_size);
    uint32_t current = load_u32(rdram, pool + audio_pool::current);
    uint32_t end = load_u32(rdram, pool + audio_pool::base) + load_u32(rdram, pool + audio_pool::length);
    if (end < current + bytes) {
        set_result(ctx, 0);
        return;
    }
    store_u32(rdram, pool + audio_pool::current, current + bytes);
    set_result(ctx, current);
}

// Links the node at a0 into a list right after the node (or head) at a1.
extern "C" void func_8008C3FC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t node = argument(rdram, ctx, 0);
    uint32_t position = argument(rdram, ctx, 1);
    uint32_t next = load_u32(rdram, position + synth_link::next);
    store_u32(rdram, node + synth_link::next, next);
    store_u32(rdram, node + synth_link::previous, position);
    if (next != 0) {
        store_u32(rdram, next + synth_link::previous, node);
    }
    store_u32(rdram, position + synth_link::next, node);
}

// Unlinks the node at a0 by joining its neighbours; the node keeps its own links.
extern "C" void func_8008C41C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t node = argument(rdram, ctx, 0);
    uint32_t next = load_u32(rdram, node + synth_link::next);
    uint32_t previous = load_u32(rdram, node + synth_link::previous);
    if (next != 0) {
        store_u32(rdram, next + synth_link::previous, previous);
    }
    if (previous != 0) {
        store_u32(rdram, previous + synth_link::next, next);
    }
}

// Copies a2 bytes from a0 to a1 one at a time, upward; nothing when a2 is 0 or below.
extern "C" void func_8008C4E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t source = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 2));
    for (int32_t i = 0; i < count; ++i) {
        store_u8(rdram, destination + i, load_u8(rdram, source + i));
    }
}
