// The ROM reader: moves file bytes from the cartridge with PI DMA, whole aligned stretches
// straight to the destination and the rest through a 1 KiB read cache, and finishes each
// request on its "ROM " thread (or inside the request when no thread was started). A start-up
// module sets it up.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/records.h"
#include "system/rom_reader_layout.h"

using namespace recomp;
using namespace generated::system;
namespace field = generated::system::rom_reader_field;
namespace flag = generated::system::rom_reader_flag;

namespace {

constexpr uint32_t default_cache_size = 0x400;
constexpr uint32_t default_stack_size = 0x400;
constexpr uint32_t default_priority = 150;
constexpr uint32_t completion_queue_capacity = 4;
constexpr uint32_t go_ahead_queue_capacity = 1;
constexpr uint32_t reader_thread_id = 0x524F4D20;  // "ROM "
constexpr uint32_t reader_thread_entry = 0x8007B120;

constexpr uint32_t allocate_aligned = 4;  // the allocator callback's operation
constexpr uint32_t allocation_failed = 0xFFFFFFFF;
constexpr uint32_t stack_alignment = 8;
constexpr uint32_t cache_alignment = 16;

// A direct DMA needs an 8-aligned cartridge address, a 16-aligned destination and moves whole
// 16-byte units.
constexpr uint32_t dma_address_alignment = 8;
constexpr uint32_t dma_target_alignment = 16;
constexpr uint32_t dma_unit = 16;
constexpr uint32_t dma_priority = 0;
constexpr uint32_t dma_read = 0;

constexpr uint32_t request_finished = 1;
constexpr uint32_t request_aborted = 0;

uint32_t word(const uint8_t* rdram, uint32_t offset) {
    return rom_reader_word(rdram, offset);
}
void set_word(uint8_t* rdram, uint32_t offset, uint32_t value) {
    set_rom_reader_word(rdram, offset, value);
}

uint32_t round_down(uint32_t value, uint32_t alignment) {
    return value & ~(alignment - 1);
}

// Cuts `length` to `limit` when the limit is set.
uint32_t cut_to_limit(uint32_t length, uint32_t limit) {
    return limit != 0 && length > limit ? limit : length;
}

// Where the next DMA of the request goes.
struct DmaPlan {
    uint32_t address;
    uint32_t target;
    uint32_t length;
    bool to_cache;
};
DmaPlan plan_next_dma(const uint8_t* rdram) {
    uint32_t next = word(rdram, field::next_address);
    uint32_t done = word(rdram, field::done);
    uint32_t target = word(rdram, field::destination) + done;
    uint32_t length = round_down(word(rdram, field::total) - done, dma_unit);
    uint32_t address = round_down(next, dma_address_alignment);
    if (next % dma_address_alignment == 0 && length != 0 && target % dma_target_alignment == 0) {
        length = cut_to_limit(cut_to_limit(length, word(rdram, field::first_limit)), word(rdram, field::second_limit));
        return {address, target, length, false};
    }
    return {address, word(rdram, field::cache_buffer), word(rdram, field::cache_size), true};
}

// The completion loop's frame: the message each finished transfer sends.
namespace completion_frame {
constexpr uint32_t message = 0x10;
constexpr uint32_t size = message + 4;
}  // namespace completion_frame

}  // namespace

// Empties the read cache.
extern "C" void func_8007AB90(uint8_t* rdram, recomp_context* /*ctx*/) {
    set_word(rdram, field::cache_start, 0);
    set_word(rdram, field::cache_end, 0);
}

// Registration of the reader module: the state cleared, the default cache and stack sizes and
// priority, idle, and the completion and go-ahead queues created.
extern "C" void func_8007ABA8(uint8_t* rdram, recomp_context* ctx) {
    fill_console(rdram, rom_reader, 0, rom_reader_size);
    set_word(rdram, field::cache_size, default_cache_size);
    set_word(rdram, field::stack_size, default_stack_size);
    set_word(rdram, field::priority, default_priority);
    set_word(rdram, field::flags, flag::idle);
    call_routine(rdram, ctx, func_80087670, rom_reader + field::completion_queue, rom_reader + field::completion_slots,
                 completion_queue_capacity);
    call_routine(rdram, ctx, func_80087670, rom_reader + field::go_ahead_queue, rom_reader + field::go_ahead_slot,
                 go_ahead_queue_capacity);
}

// Initialisation of the reader module (a0 the allocator callback, a1 its context): starts the
// reader thread (allocating its stack unless one was given) and allocates the cache. v0 = the
// bytes allocated, or -1 when an allocation failed (after a failed cache allocation the
// thread runs without a cache).
extern "C" void func_8007AC34(uint8_t* rdram, recomp_context* ctx) {
    uint32_t allocator = argument(rdram, ctx, 0);
    uint32_t allocator_context = argument(rdram, ctx, 1);
    uint32_t result = 0;
    uint32_t stack_size = word(rdram, field::stack_size);
    if (stack_size != 0) {
        if (word(rdram, field::stack) == 0) {
            uint32_t stack =
                call_indirect(rdram, ctx, allocator, allocate_aligned, allocator_context, stack_size, stack_alignment);
            if (stack == 0) {
                set_result(ctx, allocation_failed);
                return;
            }
            set_word(rdram, field::stack, stack);
            result = stack_size;
        }
        {
            StackFrame frame(rdram, ctx, call_frame_size(2));
            frame.call(func_800876A0, rom_reader + field::thread, reader_thread_id, reader_thread_entry, 0,
                       word(rdram, field::stack) + stack_size, word(rdram, field::priority));
        }
        call_routine(rdram, ctx, func_80088AE0, rom_reader + field::thread);
        set_rom_reader_flag(rdram, flag::thread_started);
    }
    uint32_t cache_size = word(rdram, field::cache_size);
    if (cache_size != 0 && word(rdram, field::cache_buffer) == 0) {
        uint32_t cache =
            call_indirect(rdram, ctx, allocator, allocate_aligned, allocator_context, cache_size, cache_alignment);
        if (cache == 0) {
            result = allocation_failed;
        } else {
            set_word(rdram, field::cache_buffer, cache);
            result += cache_size;
        }
    }
    set_result(ctx, result);
}

// Copies what the cache holds from cartridge address a0 on, at most a2 bytes, to a1: the
// bytes copied.
extern "C" void func_8007AE2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    uint32_t count = word(rdram, field::cache_end) - address;
    count = count > length ? length : count;
    call_routine(rdram, ctx, func_8007C680, destination,
                 word(rdram, field::cache_buffer) + (address - word(rdram, field::cache_start)), count);
    set_result(ctx, count);
}

// Finishes the request with status a0: the reader is idle again and the request's completion
// routine, if any, is called with (device, destination, total, status).
extern "C" void func_8007AE90(uint8_t* rdram, recomp_context* ctx) {
    uint32_t status = argument(rdram, ctx, 0);
    uint32_t completion = word(rdram, field::completion);
    set_word(rdram, field::completion, 0);
    set_rom_reader_flag(rdram, flag::idle);
    if (completion != 0) {
        call_indirect(rdram, ctx, completion, word(rdram, field::device), word(rdram, field::destination),
                      word(rdram, field::total), status);
    }
}

// Aborts the outstanding request: its DMA's message will be passed over, and a request with a
// completion routine finishes at once with what it has done and status 0.
extern "C" void func_8007AEE8(uint8_t* rdram, recomp_context* ctx) {
    if (rom_reader_has(rdram, flag::idle)) {
        return;
    }
    set_rom_reader_flag(rdram, flag::abort);
    if (word(rdram, field::completion) != 0) {
        set_word(rdram, field::total, word(rdram, field::done));
        call_routine(rdram, ctx, func_8007AE90, request_aborted);
    }
}

// Starts the next DMA of the request: straight to the destination when the cartridge address,
// the destination and the length allow, else a whole cache block. Without a reader thread the
// completion loop runs at once (or repeats, when it is running). v0 = 1 when the DMA started.
// Where the cache is needed but was never allocated, the game starts the DMA into address 0;
// here the request ends as aborted instead (0).
extern "C" void func_8007AF4C(uint8_t* rdram, recomp_context* ctx) {
    DmaPlan dma = plan_next_dma(rdram);
    if (dma.to_cache) {
        if (dma.target == 0) {
            set_word(rdram, field::total, word(rdram, field::done));
            call_routine(rdram, ctx, func_8007AE90, request_aborted);
            set_result(ctx, 0);
            return;
        }
        set_word(rdram, field::cache_start, dma.address);
        set_word(rdram, field::cache_end, dma.address + dma.length);
        set_rom_reader_flag(rdram, flag::dma_to_cache);
    } else {
        clear_rom_reader_flag(rdram, flag::dma_to_cache);
    }
    set_word(rdram, field::dma_length, dma.length);
    call_routine(rdram, ctx, func_80087440, dma.target, dma.length);  // data cache
    clear_rom_reader_flag(rdram, flag::idle);
    uint32_t failed;
    {
        StackFrame frame(rdram, ctx, call_frame_size(3));
        failed = frame.call(func_80092F40, rom_reader + field::io_message, dma_priority, dma_read, dma.address,
                            dma.target, dma.length, rom_reader + field::completion_queue);
    }
    if (!rom_reader_has(rdram, flag::thread_started)) {
        if (!rom_reader_has(rdram, flag::loop_running)) {
            call_routine(rdram, ctx, func_8007B120);
        } else {
            set_rom_reader_flag(rdram, flag::loop_repeat);
        }
    }
    set_result(ctx, failed == 0 ? 1 : 0);
}

// The completion loop, also the reader thread's entry: for each finished DMA the request moves
// on (a cache DMA gives what the cache holds for it), finishes when every byte is done or
// starts its next DMA. The DMA of an aborted request is passed over. Run as the thread it never
// returns; run inside a request it returns once nothing is left to do.
extern "C" void func_8007B120(uint8_t* rdram, recomp_context* ctx) {
    set_rom_reader_flag(rdram, flag::loop_running);
    StackFrame frame(rdram, ctx, completion_frame::size);
    uint32_t message = frame.address(completion_frame::message);
    do {
        clear_rom_reader_flag(rdram, flag::loop_repeat);
        call_routine(rdram, ctx, func_80088730, rom_reader + field::completion_queue, message, message_block);
        if (rom_reader_has(rdram, flag::abort)) {
            clear_rom_reader_flag(rdram, flag::abort);
            continue;
        }
        uint32_t total = word(rdram, field::total);
        uint32_t moved = word(rdram, field::dma_length);
        if (rom_reader_has(rdram, flag::dma_to_cache)) {
            uint32_t done = word(rdram, field::done);
            moved = call_routine(rdram, ctx, func_8007AE2C, word(rdram, field::next_address),
                                 word(rdram, field::destination) + done, total - done);
        }
        set_word(rdram, field::next_address, word(rdram, field::next_address) + moved);
        set_word(rdram, field::done, word(rdram, field::done) + moved);
        set_word(rdram, field::since_go_ahead, word(rdram, field::since_go_ahead) + moved);
        uint32_t done = word(rdram, field::done);
        if (done >= total) {
            call_routine(rdram, ctx, func_8007AE90, request_finished);
            continue;
        }
        uint32_t window = word(rdram, field::first_limit);
        if (window != 0 && window < (total - done) + word(rdram, field::since_go_ahead)) {
            set_rom_reader_flag(rdram, flag::waiting_for_go_ahead);
            call_routine(rdram, ctx, func_80088730, rom_reader + field::go_ahead_queue, message, message_block);
            set_word(rdram, field::since_go_ahead, 0);
        }
        if (rom_reader_has(rdram, flag::abort)) {
            clear_rom_reader_flag(rdram, flag::abort);
        } else {
            call_routine(rdram, ctx, func_8007AF4C);
        }
    } while (rom_reader_has(rdram, flag::thread_started) || rom_reader_has(rdram, flag::loop_repeat));
    clear_rom_reader_flag(rdram, flag::loop_running);
}

// Starts a read of a2 bytes from cartridge address a0 into a1 with completion routine a3
// (called with (device, destination, length, status)), aborting an outstanding one first.
// What the cache holds is copied at once; a request the cache (or a length of 0) satisfies is
// finished inside the call. v0 = 1, or 0 when a DMA did not start.
extern "C" void func_8007B2AC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    uint32_t completion = argument(rdram, ctx, 3);
    if (!rom_reader_has(rdram, flag::idle)) {
        call_routine(rdram, ctx, func_8007AEE8);
    }
    set_word(rdram, field::destination, destination);
    set_word(rdram, field::total, length);
    set_word(rdram, field::done, 0);
    set_word(rdram, field::completion, 0);
    set_word(rdram, field::since_go_ahead, 0);
    if (length != 0) {
        if (word(rdram, field::cache_start) <= address && address < word(rdram, field::cache_end)) {
            uint32_t copied = call_routine(rdram, ctx, func_8007AE2C, address, destination, length);
            set_word(rdram, field::done, copied);
            address += copied;
            length -= copied;
        }
        if (length != 0) {
            set_word(rdram, field::completion, completion);
            set_word(rdram, field::next_address, address);
            set_result(ctx, call_routine(rdram, ctx, func_8007AF4C));
            return;
        }
    }
    if (completion != 0) {
        call_indirect(rdram, ctx, completion, word(rdram, field::device), destination, word(rdram, field::total),
                      request_finished);
    }
    set_result(ctx, 1);
}

// Gives a reader that waits for a go-ahead its message.
extern "C" void func_8007B664(uint8_t* rdram, recomp_context* ctx) {
    if (!rom_reader_has(rdram, flag::waiting_for_go_ahead)) {
        return;
    }
    clear_rom_reader_flag(rdram, flag::waiting_for_go_ahead);
    call_routine(rdram, ctx, func_80088860, rom_reader + field::go_ahead_queue, word(rdram, field::go_ahead_slot),
                 message_no_block);
}
