// The sample DMA cache: the synthesizer's decoder asks for sample bytes at cartridge addresses,
// and a small set of equal buffers, each filled by one cartridge transfer from an even address
// and kept for two audio frames, serves them. Buffers in use are kept in a list sorted by start
// address, so consecutive reads of one sound find the buffer that holds them.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/audio_manager_layout.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::sound;
namespace game_system = generated::system;

namespace {

// The cache's state.
constexpr uint32_t in_use_head = 0x8016B890;  // sorted by ascending start address
constexpr uint32_t free_head = 0x8016B894;
constexpr uint32_t buffer_records = 0x8016B898;   // N records
constexpr uint32_t io_requests = 0x8016B89C;      // 2N cartridge requests
constexpr uint32_t reply_slots = 0x8016B8A0;      // 2N message slots
constexpr uint32_t buffer_length = 0x8016B8A4;    // L bytes
constexpr uint32_t requests_issued = 0x8016B8A8;  // since the last housekeeping
constexpr uint32_t reply_queue = 0x8016B8B0;
constexpr uint32_t cartridge_handle = 0x8016B8C8;

// One buffer (20 bytes).
namespace dma_buffer {
constexpr uint32_t previous = 0x00;
constexpr uint32_t next = 0x04;
constexpr uint32_t frames_left = 0x08;
constexpr uint32_t start = 0x0C;  // device address, even; -1 while never loaded
constexpr uint32_t data = 0x10;   // L bytes
constexpr uint32_t size = 20;
}  // namespace dma_buffer

// A cartridge I/O request (24 bytes, as the cartridge transfer reads it).
namespace io_request {
constexpr uint32_t priority = 0x02;  // byte
constexpr uint32_t queue = 0x04;
constexpr uint32_t console_address = 0x08;
constexpr uint32_t device_address = 0x0C;
constexpr uint32_t size = 0x10;
constexpr uint32_t record_size = 24;
}  // namespace io_request

constexpr uint32_t never_loaded = 0xFFFFFFFF;
constexpr uint32_t frames_kept = 2;
constexpr uint32_t read_from_device = 0;
constexpr uint32_t sample_data_in_place = 1;  // bit of the player's flags
constexpr uint32_t second_handle_tag = 0xFF;  // top byte of an address read through the second handle
constexpr uint32_t second_handle_base = 0x140000;
constexpr uint32_t dma_setup_routine = 0x80080E14;
constexpr uint32_t dma_routine = 0x80080E20;

// Host-side marks, one per buffer record in array order: the buffer was loaded or hit while
// the frame now being built was written, so a command of that frame reads it.
std::vector<bool>& read_this_frame() {
    static std::vector<bool> marks;
    return marks;
}

uint32_t field(const uint8_t* rdram, uint32_t record, uint32_t offset) {
    return load_u32(rdram, record + offset);
}
uint32_t length(const uint8_t* rdram) {
    return load_u32(rdram, buffer_length);
}

size_t record_index(const uint8_t* rdram, uint32_t record) {
    return (record - load_u32(rdram, buffer_records)) / dma_buffer::size;
}
void mark_read(const uint8_t* rdram, uint32_t record) {
    read_this_frame().at(record_index(rdram, record)) = true;
}
bool marked(const uint8_t* rdram, uint32_t record) {
    return read_this_frame().at(record_index(rdram, record));
}

// Whether the buffer holds the n bytes at a.
bool holds(const uint8_t* rdram, uint32_t record, uint32_t address, uint32_t bytes) {
    uint32_t start = field(rdram, record, dma_buffer::start);
    return start <= address && start + length(rdram) >= address + bytes;
}

// The address a read uses: addresses with the second handle's tag lie 0x140000 into its space.
uint32_t device_address(uint32_t address) {
    return (address >> 24) == second_handle_tag ? (address & 0xFFFFFF) + second_handle_base : address;
}

// The last in-use buffer starting at or below `address`, 0 when none does.
uint32_t insertion_point(const uint8_t* rdram, uint32_t address) {
    uint32_t after = 0;
    for (uint32_t record = load_u32(rdram, in_use_head);
         record != 0 && field(rdram, record, dma_buffer::start) <= address;
         record = field(rdram, record, dma_buffer::next)) {
        after = record;
    }
    return after;
}

void link_in_use_after(uint8_t* rdram, uint32_t record, uint32_t after) {
    uint32_t next = after == 0 ? load_u32(rdram, in_use_head) : field(rdram, after, dma_buffer::next);
    store_u32(rdram, record + dma_buffer::previous, after);
    store_u32(rdram, record + dma_buffer::next, next);
    if (next != 0) {
        store_u32(rdram, next + dma_buffer::previous, record);
    }
    store_u32(rdram, after == 0 ? in_use_head : after + dma_buffer::next, record);
}

void unlink_in_use(uint8_t* rdram, uint32_t record) {
    uint32_t previous = field(rdram, record, dma_buffer::previous);
    uint32_t next = field(rdram, record, dma_buffer::next);
    if (next != 0) {
        store_u32(rdram, next + dma_buffer::previous, previous);
    }
    store_u32(rdram, previous == 0 ? in_use_head : previous + dma_buffer::next, next);
}

void push_free(uint8_t* rdram, uint32_t record) {
    store_u32(rdram, record + dma_buffer::previous, 0);
    store_u32(rdram, record + dma_buffer::next, load_u32(rdram, free_head));
    store_u32(rdram, free_head, record);
}

// Places the buffer in the in-use list for `address`, keeps it two frames and fills it with L
// bytes from the even address at or below `address`.
void load(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t address, uint32_t handle) {
    link_in_use_after(rdram, record, insertion_point(rdram, address));
    uint32_t start = address & ~1u;
    store_u32(rdram, record + dma_buffer::start, start);
    store_u32(rdram, record + dma_buffer::frames_left, frames_kept);
    uint32_t issued = load_u32(rdram, requests_issued);
    store_u32(rdram, requests_issued, issued + 1);
    uint32_t request = load_u32(rdram, io_requests) + io_request::record_size * issued;
    store_u8(rdram, request + io_request::priority, 0);
    store_u32(rdram, request + io_request::queue, reply_queue);
    store_u32(rdram, request + io_request::console_address, field(rdram, record, dma_buffer::data));
    store_u32(rdram, request + io_request::device_address, start);
    store_u32(rdram, request + io_request::size, length(rdram));
    call_routine(rdram, ctx, func_80092260, handle, request, read_from_device);
    mark_read(rdram, record);
}

// The first in-use buffer that no command of this frame reads, 0 when every one is read.
uint32_t reusable_in_use(const uint8_t* rdram) {
    for (uint32_t record = load_u32(rdram, in_use_head); record != 0; record = field(rdram, record, dma_buffer::next)) {
        if (!marked(rdram, record)) {
            return record;
        }
    }
    return 0;
}

void report_once(bool& reported, const char* text) {
    if (!reported) {
        reported = true;
        std::fprintf(stderr, "[audio] %s\n", text);
    }
}

}  // namespace

// Sample DMA set-up (a0 = buffer count N, a1 = buffer length L): the cartridge handle, 2N
// cartridge requests, the reply queue's 2N slots and N buffer records linked in array order,
// each with its L-byte buffer, never loaded; every buffer free. v0 = the DMA-set-up routine.
extern "C" void func_80080BD0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t count = argument(rdram, ctx, 0);
    uint32_t bytes = argument(rdram, ctx, 1);
    store_u32(rdram, cartridge_handle, call_routine(rdram, ctx, func_80092460));
    store_u32(rdram, io_requests,
              allocate_for_setup(rdram, ctx, 2 * count * io_request::record_size, "sample DMA requests"));
    store_u32(rdram, reply_slots, allocate_for_setup(rdram, ctx, 2 * count * 4, "sample DMA reply slots"));
    uint32_t records = allocate_for_setup(rdram, ctx, count * dma_buffer::size, "sample DMA buffer records");
    store_u32(rdram, buffer_records, records);
    fill_console(rdram, records, 0, count * dma_buffer::size);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t record = records + dma_buffer::size * k;
        if (k + 1 < count) {
            store_u32(rdram, record + dma_buffer::next, record + dma_buffer::size);
            store_u32(rdram, record + dma_buffer::size + dma_buffer::previous, record);
        }
        store_u32(rdram, record + dma_buffer::data, allocate_for_setup(rdram, ctx, bytes, "sample DMA buffer"));
        store_u32(rdram, record + dma_buffer::start, never_loaded);
    }
    read_this_frame().assign(count, false);
    store_u32(rdram, buffer_length, bytes);
    store_u32(rdram, requests_issued, 0);
    store_u32(rdram, in_use_head, 0);
    store_u32(rdram, free_head, records);
    call_routine(rdram, ctx, func_80087670, reply_queue, load_u32(rdram, reply_slots), 2 * count);
    set_result(ctx, dma_setup_routine);
}

// The synthesizer's DMA-set-up routine: v0 = the DMA routine. Nothing is written through a0.
extern "C" void func_80080E14(uint8_t* /*rdram*/, recomp_context* ctx) {
    set_result(ctx, dma_routine);
}

// The DMA routine (a0 = device address, a1 = length; a2 is not read): v0 = the physical address
// at which the bytes can be read: in their buffer, or in place when the sample data lies in
// console memory. When every buffer is read by this frame the game answered with an address
// that could lie outside the buffer it named; an address outside it is answered here with the
// buffer's own start.
extern "C" void func_80080E20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t bytes = argument(rdram, ctx, 1);
    uint32_t record = call_routine(rdram, ctx, func_80080E8C, address, bytes);
    if (record == 0) {
        set_result(ctx, call_routine(rdram, ctx, func_80088F50, address));
        return;
    }
    uint32_t offset = device_address(address) - field(rdram, record, dma_buffer::start);
    if (offset >= length(rdram)) {
        offset = 0;
    }
    set_result(ctx, call_routine(rdram, ctx, func_80088F50, field(rdram, record, dma_buffer::data) + offset));
}

// Finds or loads the buffer holding the a1 bytes at device address a0: a buffer in use holds
// them when they lie wholly inside it (a hit does not renew its frames); on a miss a free
// buffer is loaded at the address rounded down to even and linked into the in-use list in
// order. v0 = the buffer, or 0 when the sample data is read in place.
//
// With no buffer free the game returned the first in-use buffer without a transfer; this
// reloads instead an in-use buffer that no command of this frame reads, and only when every
// buffer is read by this frame returns the first in-use one, reported once. An address tagged
// for the second handle while no second handle was given is reported once and read in place.
extern "C" void func_80080E8C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t bytes = argument(rdram, ctx, 1);
    uint32_t handle = load_u32(rdram, cartridge_handle);
    if ((address >> 24) == second_handle_tag) {
        handle = load_u32(rdram, second_cartridge_handle);
        if (handle == 0) {
            static bool reported = false;
            report_once(reported,
                        "a sample address for the second cartridge handle, which was not given, is read in place");
            set_result(ctx, 0);
            return;
        }
        address = device_address(address);
    } else if ((load_u32(rdram, player_config_flags) & sample_data_in_place) != 0) {
        set_result(ctx, 0);
        return;
    }
    for (uint32_t record = load_u32(rdram, in_use_head);
         record != 0 && field(rdram, record, dma_buffer::start) <= address;
         record = field(rdram, record, dma_buffer::next)) {
        if (holds(rdram, record, address, bytes)) {
            mark_read(rdram, record);
            set_result(ctx, record);
            return;
        }
    }
    uint32_t record = load_u32(rdram, free_head);
    if (record != 0) {
        store_u32(rdram, free_head, field(rdram, record, dma_buffer::next));
    } else if ((record = reusable_in_use(rdram)) != 0) {
        unlink_in_use(rdram, record);
    } else {
        static bool reported = false;
        report_once(reported,
                    "every sample DMA buffer is read by this audio frame; a sample is read from the wrong bytes");
        set_result(ctx, load_u32(rdram, in_use_head));
        return;
    }
    load(rdram, ctx, record, address, handle);
    set_result(ctx, record);
}

// Housekeeping, once per audio frame before the frame is built: takes the replies of the
// transfers issued since the last pass without waiting, and returns to the free list every
// buffer whose two frames are over. No buffer is read by the new frame yet.
extern "C" void func_80080D44(uint8_t* rdram, recomp_context* ctx) {
    uint32_t issued = load_u32(rdram, requests_issued);
    if (issued != 0) {
        for (uint32_t k = 0; k < issued; ++k) {
            call_routine(rdram, ctx, func_80088730, reply_queue, 0, game_system::message_no_block);
        }
        store_u32(rdram, requests_issued, 0);
    }
    for (uint32_t record = load_u32(rdram, in_use_head); record != 0;) {
        uint32_t next = field(rdram, record, dma_buffer::next);
        uint32_t frames = field(rdram, record, dma_buffer::frames_left) - 1;
        store_u32(rdram, record + dma_buffer::frames_left, frames);
        if (frames == 0) {
            unlink_in_use(rdram, record);
            push_free(rdram, record);
        }
        record = next;
    }
    read_this_frame().assign(read_this_frame().size(), false);
}
