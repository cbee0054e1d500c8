// Resizing a block of the game heap: shrinking in place, growing into the free block above,
// moving down into the free block below, or moving to a fresh block.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/heap_layout.h"
#include "system/heap_lists.h"

using namespace recomp;
using namespace generated::system;

// Grows the block a1 (a2 payload bytes, a3 of them usable behind the alignment padding) to
// the new size in the fifth argument by taking over the free block above it; a surplus of 16
// bytes or more is given back. 1 when it grew, else 0 with nothing changed.
extern "C" void func_80078184(uint8_t* rdram, recomp_context* ctx) {
    uint32_t heap = argument(rdram, ctx, 0);
    uint32_t block = argument(rdram, ctx, 1);
    uint32_t size = argument(rdram, ctx, 2);
    uint32_t usable = argument(rdram, ctx, 3);
    uint32_t new_size = argument(rdram, ctx, 4);

    uint32_t end = heap_end(rdram, heap);
    uint32_t above = block + heap_block::payload + size;
    if (above >= end || !block_is_free(rdram, above) ||
        heap_block::payload + block_size(rdram, above) < new_size - usable) {
        set_result(ctx, 0);
        return;
    }
    uint32_t above_size = block_size(rdram, above);
    unlink_free_block(rdram, ctx, heap, above, above_size);
    uint32_t grown_size = size + heap_block::payload + above_size;
    store_u32(rdram, block + heap_block::size_word, grown_size);
    uint32_t next = block_above(rdram, block);
    if (next < end) {
        store_u32(rdram, next + heap_block::prev, block);
    }

    uint32_t padding = size - usable;
    uint32_t surplus = grown_size - new_size - padding;
    if (surplus >= heap_block::smallest_split) {
        uint32_t rest_size = surplus - heap_block::payload;
        uint32_t rest =
            call_routine(rdram, ctx, func_80077B20, heap, block, padding + new_size, rest_size | heap_block::free_bit);
        push_free_block(rdram, ctx, heap, rest, rest_size);
    }
    set_result(ctx, 1);
}

// Moves the block a1 (a2 payload bytes) whose pointer is a3 down into the free block below
// it, taking the free block above too when there is one, so that the new size (sixth
// argument) fits; the fifth argument's usable bytes are copied to the new payload start and a
// surplus of 16 bytes or more is given back. The new pointer, or 0 with nothing changed.
extern "C" void func_800782C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t heap = argument(rdram, ctx, 0);
    uint32_t block = argument(rdram, ctx, 1);
    uint32_t size = argument(rdram, ctx, 2);
    uint32_t pointer = argument(rdram, ctx, 3);
    uint32_t usable = argument(rdram, ctx, 4);
    uint32_t new_size = argument(rdram, ctx, 5);

    uint32_t below = load_u32(rdram, block + heap_block::prev);
    if (below == 0 || !block_is_free(rdram, below)) {
        set_result(ctx, 0);
        return;
    }
    uint32_t total = block_size(rdram, below) + heap_block::payload + size;
    uint32_t above = block + heap_block::payload + size;
    bool above_is_free = above < heap_end(rdram, heap) && block_is_free(rdram, above);
    if (above_is_free) {
        total += heap_block::payload + block_size(rdram, above);
    }
    if (total < new_size) {
        set_result(ctx, 0);
        return;
    }

    call_routine(rdram, ctx, func_80077B64, heap, below, block, 1);
    if (above_is_free) {
        uint32_t above_size = block_size(rdram, above);
        unlink_free_block(rdram, ctx, heap, above, above_size);
        call_routine(rdram, ctx, func_80077B64, heap, below, above, 1);
    }
    unlink_free_block(rdram, ctx, heap, below, total);
    store_u32(rdram, below + heap_block::size_word, total);

    uint32_t moved = below + heap_block::payload;
    call_routine(rdram, ctx, func_8007C680, moved, pointer, usable);
    if (total - new_size >= heap_block::smallest_split) {
        uint32_t rest_size = total - new_size - heap_block::payload;
        uint32_t rest =
            call_routine(rdram, ctx, func_80077B20, heap, below, new_size, rest_size | heap_block::free_bit);
        push_free_block(rdram, ctx, heap, rest, rest_size);
    }
    set_result(ctx, moved);
}

namespace {

// The resize's frame: the stack arguments of its grow and move calls, then the payload start
// and the owner word the block lookup fills in.
namespace resize_frame {
constexpr uint32_t payload_start = 0x18;
constexpr uint32_t owner = payload_start + 4;  // doubles as the owner heap's reference
constexpr uint32_t size = owner + 4;
}  // namespace resize_frame

}  // namespace

// Resizes the block of pointer a0 to a1 bytes. a2: the data may move; a3: a fresh block is
// taken from the low end. Size 0 frees the block (result 0). The pointer when the block
// shrank or grew in place, the new pointer when the data moved, or 0 with nothing changed.
extern "C" void func_800784A8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer = argument(rdram, ctx, 0);
    uint32_t new_size = (argument(rdram, ctx, 1) + 3) & ~3u;
    bool may_move = argument(rdram, ctx, 2) != 0;
    uint32_t low_end = argument(rdram, ctx, 3);

    StackFrame frame(rdram, ctx, resize_frame::size);
    const uint32_t payload_start_word = frame.address(resize_frame::payload_start);
    const uint32_t owner_word = frame.address(resize_frame::owner);
    uint32_t block = call_routine(rdram, ctx, func_80078464, pointer, payload_start_word, owner_word);
    uint32_t payload_start = load_u32(rdram, payload_start_word);
    uint32_t heap = load_u32(rdram, owner_word);
    uint32_t padding = pointer - payload_start;
    uint32_t size = block_size(rdram, block);
    uint32_t usable = size - padding;

    if (new_size == 0) {
        call_routine(rdram, ctx, func_8007871C, pointer);
        set_result(ctx, 0);
        return;
    }
    if (usable >= new_size) {
        uint32_t surplus = usable - new_size;
        if (surplus >= heap_block::smallest_split) {
            uint32_t rest_size = surplus - heap_block::payload;
            uint32_t rest = call_routine(rdram, ctx, func_80077B20, heap, block, padding + new_size,
                                         rest_size | heap_block::free_bit);
            uint32_t above = block_above(rdram, rest);
            if (above < heap_end(rdram, heap) && block_is_free(rdram, above)) {
                call_routine(rdram, ctx, func_80077B64, heap, rest, above, 0);
            }
            rest_size = block_size(rdram, rest);
            push_free_block(rdram, ctx, heap, rest, rest_size);
        }
        set_result(ctx, pointer);
        return;
    }

    if (frame.call(func_80078184, heap, block, size, usable, new_size) != 0) {
        set_result(ctx, pointer);
        return;
    }
    if (!may_move) {
        set_result(ctx, 0);
        return;
    }
    if (size >= new_size) {
        // Dropping the alignment padding is enough; the forward copy moves the data down.
        call_routine(rdram, ctx, func_8007C680, payload_start, pointer, usable);
        set_result(ctx, payload_start);
        return;
    }

    uint32_t moved = frame.call(func_800782C4, heap, block, size, pointer, usable, new_size);
    if (moved != 0) {
        set_result(ctx, moved);
        return;
    }

    uint32_t fresh = call_routine(rdram, ctx, func_80077DD0, owner_word, new_size, low_end, 0);
    if (fresh != 0) {
        call_routine(rdram, ctx, func_8007C680, fresh, pointer, usable);
        call_routine(rdram, ctx, func_8007871C, pointer);
    }
    set_result(ctx, fresh);
}

// Resizes the block of pointer a0 to a1 bytes, moving it when needed (a fresh block from the
// top of a free block).
extern "C" void func_800786B0(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, call_routine(rdram, ctx, func_800784A8, argument(rdram, ctx, 0), argument(rdram, ctx, 1), 1, 0));
}

// Resizes the block of pointer a0 to a1 bytes, moving it when needed (a fresh block from the
// bottom of a free block).
extern "C" void func_800786D4(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, call_routine(rdram, ctx, func_800784A8, argument(rdram, ctx, 0), argument(rdram, ctx, 1), 1, 1));
}

// Resizes the block of pointer a0 to a1 bytes in place only; 0 when that is not possible.
extern "C" void func_800786F8(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, call_routine(rdram, ctx, func_800784A8, argument(rdram, ctx, 0), argument(rdram, ctx, 1), 0, 0));
}
