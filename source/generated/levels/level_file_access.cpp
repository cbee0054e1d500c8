// The level-data overlay's small routines: the cartridge read every load goes through, the word
// fill, the size a level's name gives its list buffer, and the chunk search of a second
// section.
#include "generated/routines.h"
#include "levels/level_layout.h"
#include "oslib/message_layout.h"
#include "recomp/recomp.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::levels;
using generated::system::dma_reply_queue;

namespace {

constexpr uint32_t dma_priority = 0;
constexpr uint32_t dma_read = 0;
constexpr uint32_t cartridge_read_alignment = 8;

uint32_t strings_differ(uint8_t* rdram, recomp_context* ctx, uint32_t a, uint32_t b) {
    return call_routine(rdram, ctx, func_8007B82C, a, b);
}

// The cartridge read's frame: the DMA call's stack arguments, then its I/O message block.
namespace read_frame {
constexpr uint32_t io_message = 0x20;
constexpr uint32_t size = io_message + generated::oslib::io_message_size;
}  // namespace read_frame

}  // namespace

// Cartridge read: a2 bytes (rounded up to a multiple of 8) from cartridge address a0 to a1,
// waiting for the transfer.
extern "C" void func_801FBC68(uint8_t* rdram, recomp_context* ctx) {
    uint32_t cartridge = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    uint32_t length = (argument(rdram, ctx, 2) + cartridge_read_alignment - 1) & ~(cartridge_read_alignment - 1);
    StackFrame frame(rdram, ctx, read_frame::size);
    uint32_t io_message = frame.address(read_frame::io_message);
    call_routine(rdram, ctx, func_80087440, destination, length);  // data cache
    frame.call(func_80092F40, io_message, dma_priority, dma_read, cartridge, destination, length, dma_reply_queue);
    call_routine(rdram, ctx, func_80088730, dma_reply_queue, 0, generated::system::message_block);
}

// Word fill: stores a2 at a0, a0 + 4, ... until a1 bytes are written.
extern "C" void func_801FBD2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t length = argument(rdram, ctx, 1);
    uint32_t word = argument(rdram, ctx, 2);
    for (uint32_t offset = 0; offset < length; offset += 4) {
        store_u32(rdram, address + offset, word);
    }
}

// The size word of the level-name table's entry named a0, plus a1; 0 when the end-marker
// entry comes first.
extern "C" void func_801FA744(uint8_t* rdram, recomp_context* ctx) {
    uint32_t name = argument(rdram, ctx, 0);
    uint32_t added = argument(rdram, ctx, 1);
    for (uint32_t entry = level_name_table;
         strings_differ(rdram, ctx, entry + level_name_entry::name, level_names_end_marker) != 0;
         entry += level_name_entry::size_of) {
        if (strings_differ(rdram, ctx, entry + level_name_entry::name, name) == 0) {
            set_result(ctx, load_u32(rdram, entry + level_name_entry::size_word) + added);
            return;
        }
    }
    set_result(ctx, 0);
}

// Chunk search: steps the cursor at *a0 by words until the string there equals the tag a1,
// then leaves the cursor just past the tag and returns that address plus a2. The build makes
// sure beforehand that the tag lies inside the section (level_build.cpp).
extern "C" void func_801FA7D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t cursor_word = argument(rdram, ctx, 0);
    uint32_t tag = argument(rdram, ctx, 1);
    uint32_t extra = argument(rdram, ctx, 2);
    uint32_t position = load_u32(rdram, cursor_word);
    while (strings_differ(rdram, ctx, position, tag) != 0) {
        position += 4;
    }
    uint32_t data = position + 4;
    store_u32(rdram, cursor_word, data);
    set_result(ctx, data + extra);
}
