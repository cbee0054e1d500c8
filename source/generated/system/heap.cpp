// The game heap: creating a heap, the default heap, allocation (plain, zeroed, from the low
// end, aligned), free, and the largest free block. A heap lives entirely in its console
// region; blocks and bins are handled by the steps in heap_blocks.cpp.
#include <algorithm>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/heap_layout.h"
#include "system/heap_lists.h"

using namespace recomp;
using namespace generated::system;

namespace {

// The header and the first block's header; a heap needs room for at least 4 payload bytes.
constexpr uint32_t heap_overhead = heap_record::first_block + heap_block::payload;
constexpr uint32_t smallest_heap = heap_overhead + 4;

// The two aligned allocations: the core allocator is asked for the size plus the alignment
// less 1, and the block is then padded to the alignment and trimmed to the size.
void allocate_aligned(uint8_t* rdram, recomp_context* ctx, uint32_t low_end) {
    uint32_t reference = argument(rdram, ctx, 0);
    uint32_t size = argument(rdram, ctx, 1);
    uint32_t alignment = argument(rdram, ctx, 2);

    uint32_t block = call_routine(rdram, ctx, func_80077DD0, reference, size + alignment - 1, low_end, 0);
    set_result(ctx, block == 0 ? 0 : call_routine(rdram, ctx, func_80078074, block, size, alignment));
}

// The free's frame: the owner word the block lookup fills in.
namespace free_frame {
constexpr uint32_t owner = 0x10;
constexpr uint32_t size = owner + 4;
}  // namespace free_frame

}  // namespace

// Creates a heap over [a1, a2): one free block over everything after the header. Stores the
// heap's address in the word at a0 (unless a0 is -1) and makes it the default heap when there
// is none yet. 1 when created, 0 when the region is too small (nothing is stored then).
extern "C" void func_80077C74(uint8_t* rdram, recomp_context* ctx) {
    uint32_t reference = argument(rdram, ctx, 0);
    uint32_t start = argument(rdram, ctx, 1);
    uint32_t end = argument(rdram, ctx, 2);

    if (static_cast<int32_t>(end - start) < static_cast<int32_t>(smallest_heap)) {
        set_result(ctx, 0);
        return;
    }
    uint32_t payload_size = (end - start - heap_overhead) & ~3u;
    store_u32(rdram, start + heap_record::end, start + heap_overhead + payload_size);
    store_u32(rdram, start + heap_record::free_bytes, payload_size);
    for (uint32_t bin = 0; bin < heap_record::bin_count; ++bin) {
        store_u32(rdram, bin_head_address(start, bin), 0);
    }

    uint32_t block = start + heap_record::first_block;
    store_u32(rdram, block + heap_block::prev, 0);
    store_u32(rdram, block + heap_block::size_word, payload_size | heap_block::free_bit);
    store_u32(rdram, block + heap_block::owner, start);
    store_u32(rdram, block + heap_block::payload, 0);
    store_u32(rdram, bin_head_address(start, call_routine(rdram, ctx, func_80077A70, payload_size)), block);

    if (load_u32(rdram, default_heap) == 0) {
        store_u32(rdram, default_heap, start);
    }
    if (reference != default_heap_reference) {
        store_u32(rdram, reference, start);
    }
    set_result(ctx, 1);
}

// The reference of the default heap. When there is none yet it is created over the whole
// bump region, which it then takes (the bump top moves to the end).
extern "C" void func_80077D64(uint8_t* rdram, recomp_context* ctx) {
    if (load_u32(rdram, default_heap) == 0) {
        uint32_t top = load_u32(rdram, bump_top);
        uint32_t end = load_u32(rdram, bump_end);
        if (call_routine(rdram, ctx, func_80077C74, default_heap, top, end) != 0) {
            store_u32(rdram, bump_top, end);
        }
    }
    set_result(ctx, default_heap);
}

// The core allocator: a0 heap reference (-1: the default heap), a1 size, a2 low-end flag,
// a3 fill flag, fifth argument the fill byte (read only when filling). Takes the first block
// large enough from bin(size) upwards; a surplus of 16 bytes or more stays free, below the
// allocation or, with the low-end flag, above it. The payload address, or 0.
extern "C" void func_80077DD0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t reference = argument(rdram, ctx, 0);
    uint32_t size = argument(rdram, ctx, 1);
    bool low_end = argument(rdram, ctx, 2) != 0;
    bool fill = argument(rdram, ctx, 3) != 0;
    uint8_t fill_byte = static_cast<uint8_t>(fill ? argument(rdram, ctx, 4) : 0);

    if (reference == default_heap_reference) {
        reference = call_routine(rdram, ctx, func_80077D64);
    }
    if (size == 0 || load_u32(rdram, reference) == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t heap = load_u32(rdram, reference);
    uint32_t request = (size + 3) & ~3u;

    // Blocks in bin(request) may be too small; those of every higher bin are large enough.
    uint32_t block = 0;
    uint32_t bin = call_routine(rdram, ctx, func_80077A70, request);
    for (; bin < heap_record::bin_count; ++bin) {
        block = load_u32(rdram, bin_head_address(heap, bin));
        while (block != 0 && block_size(rdram, block) < request) {
            block = next_in_bin(rdram, block);
        }
        if (block != 0) {
            break;
        }
    }
    if (block == 0) {
        set_result(ctx, 0);
        return;
    }

    uint32_t block_bytes = block_size(rdram, block);
    uint32_t surplus = block_bytes - request;
    uint32_t allocation = block;
    if (surplus < heap_block::smallest_split) {
        call_routine(rdram, ctx, func_80077AD0, heap, block, block_bytes, bin);
        store_u32(rdram, block + heap_block::size_word, block_bytes);
    } else if (low_end) {
        uint32_t rest_size = surplus - heap_block::payload;
        call_routine(rdram, ctx, func_80077AD0, heap, block, block_bytes, bin);
        uint32_t rest = call_routine(rdram, ctx, func_80077B20, heap, block, request, rest_size | heap_block::free_bit);
        push_free_block(rdram, ctx, heap, rest, rest_size);
    } else {
        uint32_t rest_size = surplus - heap_block::payload;
        allocation = call_routine(rdram, ctx, func_80077B20, heap, block, rest_size | heap_block::free_bit, request);
        uint32_t rest_bin = call_routine(rdram, ctx, func_80077A70, rest_size);
        if (rest_bin == bin) {
            uint32_t free_bytes = load_u32(rdram, heap + heap_record::free_bytes);
            store_u32(rdram, heap + heap_record::free_bytes, free_bytes - request - heap_block::payload);
        } else {
            call_routine(rdram, ctx, func_80077AD0, heap, block, block_bytes, bin);
            call_routine(rdram, ctx, func_80077AAC, heap, block, rest_size, rest_bin);
        }
    }

    uint32_t payload = allocation + heap_block::payload;
    if (fill) {
        call_routine(rdram, ctx, func_8007CA1C, payload, fill_byte, request);
    }
    set_result(ctx, payload);
}

// Allocates a0's heap, a1 bytes, from the top of a free block.
extern "C" void func_80077FFC(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, call_routine(rdram, ctx, func_80077DD0, argument(rdram, ctx, 0), argument(rdram, ctx, 1), 0, 0));
}

// Allocates a0's heap, a1 bytes, filled with zeros.
extern "C" void func_80078024(uint8_t* rdram, recomp_context* ctx) {
    uint32_t reference = argument(rdram, ctx, 0);
    uint32_t size = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, call_frame_size(1));
    set_result(ctx, frame.call(func_80077DD0, reference, size, 0, 1, 0));
}

// Allocates a0's heap, a1 bytes, from the bottom of a free block.
extern "C" void func_8007804C(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, call_routine(rdram, ctx, func_80077DD0, argument(rdram, ctx, 0), argument(rdram, ctx, 1), 1, 0));
}

// Turns the over-sized block at a0 into one of a1 bytes aligned to a2: fills the payload's
// start with 0xFFFFFFFF words up to the alignment and gives the surplus at the end back.
// The aligned address; 0 when the trim to a1 bytes failed.
// The game returns the aligned address also when the trim reports 0; for a request of 0 bytes
// the trim has just freed the block, so the game hands out a pointer into free memory. This
// returns 0 instead, like every other heap request for 0 bytes.
extern "C" void func_80078074(uint8_t* rdram, recomp_context* ctx) {
    uint32_t aligned = argument(rdram, ctx, 0);
    uint32_t size = argument(rdram, ctx, 1);
    uint32_t alignment = argument(rdram, ctx, 2);

    while ((aligned & (alignment - 1)) != 0) {
        store_u32(rdram, aligned, 0xFFFFFFFF);
        aligned += 4;
    }
    bool trimmed = call_routine(rdram, ctx, func_800786F8, aligned, size) != 0;
    set_result(ctx, trimmed ? aligned : 0);
}

// Allocates a0's heap, a1 bytes aligned to a2 (a power of two), from the top of a free block.
extern "C" void func_800780CC(uint8_t* rdram, recomp_context* ctx) {
    allocate_aligned(rdram, ctx, 0);
}

// Allocates a0's heap, a1 bytes aligned to a2 (a power of two), from the bottom of a free block.
extern "C" void func_80078128(uint8_t* rdram, recomp_context* ctx) {
    allocate_aligned(rdram, ctx, 1);
}

// Frees the block of the pointer at a0 (0 is ignored), merging it with free neighbours.
extern "C" void func_8007871C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer = argument(rdram, ctx, 0);
    if (pointer == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, free_frame::size);
    const uint32_t owner_word = frame.address(free_frame::owner);
    uint32_t block = call_routine(rdram, ctx, func_80078464, pointer, 0, owner_word);
    uint32_t heap = load_u32(rdram, owner_word);

    store_u32(rdram, block + heap_block::size_word,
              load_u32(rdram, block + heap_block::size_word) | heap_block::free_bit);
    uint32_t above = block_above(rdram, block);
    if (above < heap_end(rdram, heap) && block_is_free(rdram, above)) {
        call_routine(rdram, ctx, func_80077B64, heap, block, above, 0);
    }
    uint32_t below = load_u32(rdram, block + heap_block::prev);
    if (below != 0 && block_is_free(rdram, below)) {
        call_routine(rdram, ctx, func_80077B64, heap, below, block, 1);
    } else {
        uint32_t size = block_size(rdram, block);
        push_free_block(rdram, ctx, heap, block, size);
    }
}

// The payload size of the largest free block of a0's heap (-1: the default heap); 0 when
// there is none or the heap does not exist.
extern "C" void func_80078838(uint8_t* rdram, recomp_context* ctx) {
    uint32_t reference = argument(rdram, ctx, 0);
    if (reference == default_heap_reference) {
        reference = call_routine(rdram, ctx, func_80077D64);
    }
    uint32_t heap = load_u32(rdram, reference);
    uint32_t largest = 0;
    if (heap != 0) {
        // The highest bin that holds a block holds the largest ones.
        for (int32_t bin = heap_record::bin_count - 1; bin >= 0 && largest == 0; --bin) {
            uint32_t block = load_u32(rdram, bin_head_address(heap, bin));
            for (; block != 0; block = next_in_bin(rdram, block)) {
                largest = std::max(largest, block_size(rdram, block));
            }
        }
    }
    set_result(ctx, largest);
}
