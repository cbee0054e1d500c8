// The ROM device driver the file layer calls for "rom:" and "ms:" paths (and, as device 0,
// for paths without a prefix): files are found in the cartridge directory and read through the
// ROM reader. An open file's handle is its cartridge address.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/file_layer_layout.h"
#include "system/rom_reader_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

// Device status bits: 3 always, 8 while a request is outstanding.
constexpr uint32_t status_ready = 3;
constexpr uint32_t status_busy = 8;

bool reader_idle(const uint8_t* rdram) {
    return rom_reader_has(rdram, rom_reader_flag::idle);
}

// "rom:" or "ms:", exactly in lower case.
bool is_rom_device_name(const uint8_t* rdram, uint32_t name) {
    auto at = [&](uint32_t i) {
        return load_u8(rdram, name + i);
    };
    return (at(3) == ':' && at(0) == 'r' && at(1) == 'o' && at(2) == 'm') ||
           (at(2) == ':' && at(0) == 'm' && at(1) == 's');
}

// Operation 1: claims the device name; the state word is 0 and the prefix is never kept.
uint32_t match_name(uint8_t* rdram, uint32_t name, uint32_t state_out, uint32_t keep_prefix_out) {
    bool match = is_rom_device_name(rdram, name);
    if (match && state_out != 0) {
        store_u32(rdram, state_out, 0);
    }
    if (keep_prefix_out != 0) {
        store_u32(rdram, keep_prefix_out, 0);
    }
    return match ? 1 : 0;
}

// The open's frame: the cartridge address and size the directory lookup writes.
namespace open_frame {
constexpr uint32_t address = 0x10;
constexpr uint32_t file_size = address + 4;
constexpr uint32_t size = file_size + 4;
}  // namespace open_frame

// Operation 5: the file's cartridge address as its handle, with its size; 0 when not found.
uint32_t open_file(uint8_t* rdram, recomp_context* ctx, uint32_t path, uint32_t size_out) {
    StackFrame frame(rdram, ctx, open_frame::size);
    uint32_t address = frame.address(open_frame::address);
    uint32_t size = frame.address(open_frame::file_size);
    if (call_routine(rdram, ctx, func_8007A97C, path, address, size, 0) == 0) {
        return 0;
    }
    if (size_out != 0) {
        store_u32(rdram, size_out, load_u32(rdram, size));
    }
    return load_u32(rdram, address);
}

// Operation 12: with the block flag, waits until no request is outstanding, letting the
// runtime deliver messages and run the reader thread on every pass. 1 when idle.
uint32_t wait_for_reader(uint8_t* rdram, recomp_context* ctx, uint32_t block) {
    if (block != 0) {
        while (!reader_idle(rdram)) {
            call_routine(rdram, ctx, poll_messages_recomp);
        }
    }
    return reader_idle(rdram) ? 1 : 0;
}

}  // namespace

// The ROM device driver: operation code a0, its arguments in a1, a2, a3 and the caller's
// stack words at sp + 0x10 and sp + 0x14.
extern "C" void func_8007B414(uint8_t* rdram, recomp_context* ctx) {
    uint32_t operation = argument(rdram, ctx, 0);
    uint32_t first = argument(rdram, ctx, 1);
    uint32_t second = argument(rdram, ctx, 2);
    uint32_t third = argument(rdram, ctx, 3);
    uint32_t result = 0;
    switch (operation) {
        case file_operation::register_device:
            set_rom_reader_word(rdram, rom_reader_field::device, first);
            if (second != 0) {
                store_u32(rdram, second, 0);
            }
            result = 1;
            break;
        case file_operation::match_name:
            result = match_name(rdram, first, second, third);
            break;
        case file_operation::device_status:
            result = reader_idle(rdram) ? status_ready : status_ready | status_busy;
            break;
        case file_operation::uses_current_dir:
        case file_operation::close:
            result = 1;
            break;
        case file_operation::open:
            result = open_file(rdram, ctx, second, argument(rdram, ctx, 4));
            break;
        case file_operation::seek: {
            uint32_t completion = argument(rdram, ctx, 5);
            if (completion != 0) {
                call_indirect(rdram, ctx, completion, rom_reader_word(rdram, rom_reader_field::device),
                              transfer_finished);
            }
            result = 1;
            break;
        }
        case file_operation::read: {
            uint32_t length = argument(rdram, ctx, 4);
            uint32_t completion = argument(rdram, ctx, 5);
            result = call_routine(rdram, ctx, func_8007B2AC, first + second, third, length, completion);
            break;
        }
        case file_operation::wait:
            result = wait_for_reader(rdram, ctx, second);
            break;
        case file_operation::abort:
            if (!reader_idle(rdram)) {
                call_routine(rdram, ctx, func_8007AEE8);
            }
            break;
        case file_operation::progress:
            result = reader_idle(rdram) ? 0 : rom_reader_word(rdram, rom_reader_field::done);
            break;
        default:  // 3, 6, 8, 11, 14, 15 and 17 up: nothing
            break;
    }
    set_result(ctx, result);
}
