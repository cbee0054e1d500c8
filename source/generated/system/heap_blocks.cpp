// The game heap's steps on blocks and bins: the bin of a size, pushing and unlinking free
// blocks, splitting and merging neighbours, and finding the block of a handed-out pointer.
#include <bit>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/heap_layout.h"
#include "system/heap_lists.h"

using namespace recomp;
using namespace generated::system;

// Bin of a size: the position of its highest set bit; sizes 0 and 1 give bin 0.
extern "C" void func_80077A70(uint8_t* rdram, recomp_context* ctx) {
    uint32_t size = argument(rdram, ctx, 0);
    set_result(ctx, std::bit_width(size | 1) - 1);
}

// Pushes a free block on the head of its bin's list; the free bytes grow by its size.
extern "C" void func_80077AAC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t heap = argument(rdram, ctx, 0);
    uint32_t block = argument(rdram, ctx, 1);
    uint32_t size = argument(rdram, ctx, 2);
    uint32_t head = bin_head_address(heap, argument(rdram, ctx, 3));

    store_u32(rdram, block + heap_block::payload, load_u32(rdram, head));
    store_u32(rdram, head, block);
    store_u32(rdram, heap + heap_record::free_bytes, load_u32(rdram, heap + heap_record::free_bytes) + size);
}

// Unlinks a block from its bin's list; the free bytes drop by its size. A block that is not
// on the list changes nothing.
extern "C" void func_80077AD0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t heap = argument(rdram, ctx, 0);
    uint32_t block = argument(rdram, ctx, 1);
    uint32_t size = argument(rdram, ctx, 2);
    uint32_t link = bin_head_address(heap, argument(rdram, ctx, 3));

    for (uint32_t listed = load_u32(rdram, link); listed != 0; listed = load_u32(rdram, link)) {
        if (listed == block) {
            store_u32(rdram, link, next_in_bin(rdram, block));
            store_u32(rdram, heap + heap_record::free_bytes, load_u32(rdram, heap + heap_record::free_bytes) - size);
            return;
        }
        link = listed + heap_block::payload;
    }
}

// Splits a block: it keeps the first size word, and a new block with the second size word is
// laid directly above it. Returns the new block. Free bits and bin lists are the caller's.
extern "C" void func_80077B20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t heap = argument(rdram, ctx, 0);
    uint32_t block = argument(rdram, ctx, 1);
    uint32_t first_size_word = argument(rdram, ctx, 2);
    uint32_t second_size_word = argument(rdram, ctx, 3);

    store_u32(rdram, block + heap_block::size_word, first_size_word);
    uint32_t upper = block_above(rdram, block);
    store_u32(rdram, upper + heap_block::prev, block);
    store_u32(rdram, upper + heap_block::size_word, second_size_word);
    store_u32(rdram, upper + heap_block::owner, heap);
    uint32_t above_upper = block_above(rdram, upper);
    if (above_upper < heap_end(rdram, heap)) {
        store_u32(rdram, above_upper + heap_block::prev, upper);
    }
    set_result(ctx, upper);
}

// Merges block B into the block A directly below it; the merged block is free. When A is on
// a bin list (a3 = 1) it stays listed under its merged size; otherwise B leaves its list and
// A stays off every list, for the caller to push or take.
extern "C" void func_80077B64(uint8_t* rdram, recomp_context* ctx) {
    uint32_t heap = argument(rdram, ctx, 0);
    uint32_t lower = argument(rdram, ctx, 1);
    uint32_t upper = argument(rdram, ctx, 2);
    bool lower_is_listed = argument(rdram, ctx, 3) != 0;

    uint32_t lower_size = block_size(rdram, lower);
    uint32_t upper_size = block_size(rdram, upper);
    uint32_t merged_size = lower_size + heap_block::payload + upper_size;
    store_u32(rdram, lower + heap_block::size_word, merged_size | heap_block::free_bit);
    uint32_t above = upper + heap_block::payload + upper_size;
    if (above < heap_end(rdram, heap)) {
        store_u32(rdram, above + heap_block::prev, lower);
    }

    if (!lower_is_listed) {
        unlink_free_block(rdram, ctx, heap, upper, upper_size);
        return;
    }
    uint32_t old_bin = call_routine(rdram, ctx, func_80077A70, lower_size);
    uint32_t new_bin = call_routine(rdram, ctx, func_80077A70, merged_size);
    if (old_bin == new_bin) {
        uint32_t free_bytes = load_u32(rdram, heap + heap_record::free_bytes);
        store_u32(rdram, heap + heap_record::free_bytes, free_bytes + upper_size + heap_block::payload);
    } else {
        call_routine(rdram, ctx, func_80077AD0, heap, lower, lower_size, old_bin);
        call_routine(rdram, ctx, func_80077AAC, heap, lower, merged_size, new_bin);
    }
}

// The header of the block a handed-out pointer belongs to: the pointer walks down over the
// 0xFFFFFFFF words of an aligned allocation to the payload start, whose owner word is never
// 0xFFFFFFFF. Stores the payload start through a1 and the owner through a2 when not 0.
extern "C" void func_80078464(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer = argument(rdram, ctx, 0);
    uint32_t payload_start_out = argument(rdram, ctx, 1);
    uint32_t owner_out = argument(rdram, ctx, 2);

    uint32_t payload_start = pointer;
    while (load_u32(rdram, payload_start - 4) == 0xFFFFFFFF) {
        payload_start -= 4;
    }
    if (payload_start_out != 0) {
        store_u32(rdram, payload_start_out, payload_start);
    }
    if (owner_out != 0) {
        store_u32(rdram, owner_out, load_u32(rdram, payload_start - 4));
    }
    set_result(ctx, payload_start - heap_block::payload);
}
