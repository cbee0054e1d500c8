// The target side of a development kit's link to a host computer: interrupt masking through the
// processor's status register (host stubs in this system), bytes and words moved over the
// cartridge bus while watching the PI status register, and a small command protocol through a
// shared window with which the host reads and writes console memory and stops or resumes the
// game. The link is not live here: the bus goes through generated::KitBus.
#include <cstdio>

#include "generated/kit_bus.h"
#include "generated/routines.h"
#include "osrt/errors.h"
#include "recomp/recomp.h"

using namespace recomp;

namespace generated {
namespace {

KitBus* installed_bus = nullptr;

}  // namespace

KitBus* install_kit_bus(KitBus* bus) {
    KitBus* previous = installed_bus;
    installed_bus = bus;
    return previous;
}

}  // namespace generated

namespace {

constexpr uint32_t window_start = 0xB1FE0000;
constexpr uint32_t call_result = 0xB1FFFFDC;
constexpr uint32_t call_command = 0xB1FFFFE0;
constexpr uint32_t call_arguments = 0xB1FFFFE4;  // three words
constexpr uint32_t host_word = 0xB1FFFFF0;
constexpr uint32_t transfer_address = 0xB1FFFFF4;
constexpr uint32_t transfer_length = 0xB1FFFFF8;
constexpr uint32_t acknowledge = 0xB1FFFFFC;
constexpr uint32_t pi_status = 0xA4600010;
constexpr uint32_t pi_busy = 0x3;  // DMA busy, I/O busy

constexpr uint32_t attached_flag = 0x8016A560;  // byte
constexpr uint32_t run_flag = 0x8016A562;       // byte
constexpr uint32_t interrupt_word = 0x8016A3B8;
constexpr uint32_t delay_counter = 0x8016A230;
// 8-byte entries: the region's last address, then its flags.
constexpr uint32_t region_table = 0x800B0C80;
constexpr uint32_t to_host_allowed = 0x1;
constexpr uint32_t from_host_allowed = 0x2;
constexpr uint32_t byte_wise = 0x4;
constexpr uint32_t read_merge_write = 0x8;
constexpr uint32_t high_address_offset = 0x8F16A240;

constexpr uint32_t command_cancel = 2;
constexpr uint32_t busy_acknowledge = 0x101;
constexpr uint32_t poll_delay = 1000;
constexpr uint32_t command_poll_delay = 500;

// The kit's word loads and stores reach console memory like any load; only the addresses
// outside it (the shared window, the PI status register) need the kit.
bool in_console_memory(uint32_t address) {
    return address >= 0x80000000u && address < 0x80800000u;
}

uint32_t bus_read(uint8_t* rdram, uint32_t address) {
    if (in_console_memory(address)) {
        return load_u32(rdram, address);
    }
    if (generated::installed_bus == nullptr) {
        std::fprintf(stderr,
                     "[devkit] the development kit's bus was read at 0x%08X, where nothing lies in this system\n",
                     address);
        osrt::quick_exit_with_location(__FILE__, __LINE__, __func__, 1);
    }
    return generated::installed_bus->read(address);
}

void bus_write(uint8_t* rdram, uint32_t address, uint32_t word) {
    if (in_console_memory(address)) {
        store_u32(rdram, address, word);
        return;
    }
    if (generated::installed_bus == nullptr) {
        std::fprintf(stderr,
                     "[devkit] the development kit's bus was written at 0x%08X, where nothing lies in this system\n",
                     address);
        osrt::quick_exit_with_location(__FILE__, __LINE__, __func__, 1);
    }
    generated::installed_bus->write(address, word);
}

uint32_t call_delay(uint8_t* rdram, recomp_context* ctx, uint32_t count) {
    return call_routine(rdram, ctx, func_8006F2EC, count);
}

uint32_t pi_read(uint8_t* rdram, recomp_context* ctx, uint32_t address) {
    return call_routine(rdram, ctx, func_8006F2B0, address);
}

void pi_write(uint8_t* rdram, recomp_context* ctx, uint32_t address, uint32_t word) {
    call_routine(rdram, ctx, func_8006F278, address, word);
}

}  // namespace

// Interrupts off: clears bit 0 of the status word and returns its old value.
extern "C" void func_8006F210(uint8_t* rdram, recomp_context* ctx) {
    uint32_t status = call_routine(rdram, ctx, kmc_mfc0_status);
    call_routine(rdram, ctx, kmc_mtc0_status, status & ~1u);
    set_result(ctx, status & 1u);
}

// ORs a0 into the status word.
extern "C" void func_8006F248(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bits = argument(rdram, ctx, 0);
    uint32_t status = call_routine(rdram, ctx, kmc_mfc0_status);
    call_routine(rdram, ctx, kmc_mtc0_status, status | bits);
}

// Stores word a1 at PI address a0 once the bus is idle.
extern "C" void func_8006F278(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t word = argument(rdram, ctx, 1);
    while ((bus_read(rdram, pi_status) & pi_busy) != 0) {
    }
    bus_write(rdram, address, word);
}

// The word at PI address a0, once the bus is idle.
extern "C" void func_8006F2B0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    while ((bus_read(rdram, pi_status) & pi_busy) != 0) {
    }
    set_result(ctx, bus_read(rdram, address));
}

// Delay: counts the word at 0x8016A230 from 0 up to a0.
extern "C" void func_8006F2EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t count = argument(rdram, ctx, 0);
    store_u32(rdram, delay_counter, 0);
    while (static_cast<int32_t>(load_u32(rdram, delay_counter)) < static_cast<int32_t>(count)) {
        store_u32(rdram, delay_counter, load_u32(rdram, delay_counter) + 1);
    }
}

// The byte at PI address a0: its containing word's byte in big-endian position.
extern "C" void func_8006F334(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t word = pi_read(rdram, ctx, address & ~3u);
    set_result(ctx, (word >> (8 * (3 - (address & 3)))) & 0xFF);
}

namespace {

// Copies `count` bytes from PI `source` to console `destination`: bytes until the source is
// word-aligned, then words split into four bytes (most significant first), then the rest;
// each byte goes through `store`.
template <typename StoreByte>
void copy_from_bus(uint8_t* rdram, recomp_context* ctx, uint32_t source, uint32_t destination, uint32_t count,
                   StoreByte store) {
    while (count > 0 && (source & 3) != 0) {
        store(destination++, call_routine(rdram, ctx, func_8006F334, source++));
        --count;
    }
    while (count >= 4) {
        uint32_t word = pi_read(rdram, ctx, source);
        for (int shift = 24; shift >= 0; shift -= 8) {
            store(destination++, (word >> shift) & 0xFF);
        }
        source += 4;
        count -= 4;
    }
    while (count > 0) {
        store(destination++, call_routine(rdram, ctx, func_8006F334, source++));
        --count;
    }
}

}  // namespace

// Copies a2 bytes from PI address a0 to console address a1.
extern "C" void func_8006F374(uint8_t* rdram, recomp_context* ctx) {
    uint32_t source = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    uint32_t count = argument(rdram, ctx, 2);
    copy_from_bus(rdram, ctx, source, destination, count, [rdram](uint32_t address, uint32_t byte) {
        store_u8(rdram, address, static_cast<uint8_t>(byte));
    });
}

// Stores byte a1 at console address a0 by reading, merging and writing its containing word.
extern "C" void func_8006F450(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t byte = argument(rdram, ctx, 1) & 0xFF;
    uint32_t word_address = address & ~3u;
    uint32_t shift = 8 * (3 - (address & 3));
    uint32_t word = load_u32(rdram, word_address);
    store_u32(rdram, word_address, (word & ~(0xFFu << shift)) | (byte << shift));
}

// As func_8006F374, every byte stored through the read-merge-write func_8006F450.
extern "C" void func_8006F48C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t source = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    uint32_t count = argument(rdram, ctx, 2);
    copy_from_bus(rdram, ctx, source, destination, count, [rdram, ctx](uint32_t address, uint32_t byte) {
        call_routine(rdram, ctx, func_8006F450, address, byte);
    });
}

// Read-merge-write of byte a1 at PI address a0.
extern "C" void func_8006F5A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t byte = argument(rdram, ctx, 1) & 0xFF;
    uint32_t word_address = address & ~3u;
    uint32_t shift = 8 * (3 - (address & 3));
    uint32_t word = pi_read(rdram, ctx, word_address);
    pi_write(rdram, ctx, word_address, (word & ~(0xFFu << shift)) | (byte << shift));
}

namespace {

// Writes `count` bytes to PI `destination`: bytes until it is word-aligned, then words of four
// bytes (the first most significant), then the rest; `next_byte` gives the bytes in order.
template <typename NextByte>
void write_to_bus(uint8_t* rdram, recomp_context* ctx, uint32_t destination, uint32_t count, NextByte next_byte) {
    while (count > 0 && (destination & 3) != 0) {
        call_routine(rdram, ctx, func_8006F5A0, destination++, next_byte());
        --count;
    }
    while (count >= 4) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | (next_byte() & 0xFF);
        }
        pi_write(rdram, ctx, destination, word);
        destination += 4;
        count -= 4;
    }
    while (count > 0) {
        call_routine(rdram, ctx, func_8006F5A0, destination++, next_byte());
        --count;
    }
}

}  // namespace

// Copies a2 bytes from console address a1 to PI address a0.
extern "C" void func_8006F618(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    uint32_t count = argument(rdram, ctx, 2);
    write_to_bus(rdram, ctx, destination, count, [&] {
        return static_cast<uint32_t>(load_u8(rdram, source++));
    });
}

// Fills a2 bytes at PI address a0 with byte a1.
extern "C" void func_8006F704(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t byte = argument(rdram, ctx, 1) & 0xFF;
    uint32_t count = argument(rdram, ctx, 2);
    write_to_bus(rdram, ctx, destination, count, [byte] {
        return byte;
    });
}

// Copies a2 bytes within the PI domain, from a1 to a0, one by one.
extern "C" void func_8006F7D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    uint32_t count = argument(rdram, ctx, 2);
    for (uint32_t i = 0; i < count; ++i) {
        call_routine(rdram, ctx, func_8006F5A0, destination + i, call_routine(rdram, ctx, func_8006F334, source + i));
    }
}

// One memory transfer between console memory and the window: direction a0 1 to the host, 2
// from the host, region by region with each region's permissions and access kind.
extern "C" void func_8006F844(uint8_t* rdram, recomp_context* ctx) {
    uint32_t direction = argument(rdram, ctx, 0);
    uint32_t address = pi_read(rdram, ctx, transfer_address);
    uint32_t length = pi_read(rdram, ctx, transfer_length);
    if (address >= 0xF0000000u) {
        address += high_address_offset;
    }
    uint32_t window = window_start;
    uint32_t direction_bit = direction == 1 ? to_host_allowed : from_host_allowed;
    while (length != 0) {
        uint32_t region = region_table;
        while (load_u32(rdram, region) < address) {
            region += 8;
        }
        uint32_t flags = load_u32(rdram, region + 4);
        uint32_t chunk = load_u32(rdram, region) - address + 1;
        if (chunk > length) {
            chunk = length;
        }
        if ((flags & direction_bit) == 0) {
            if (direction == 1) {
                call_routine(rdram, ctx, func_8006F704, window, 0, chunk);
            }
        } else if ((flags & byte_wise) != 0) {
            if (direction == 1) {
                call_routine(rdram, ctx, func_8006F7D0, window, address, chunk);
            } else {
                call_routine(rdram, ctx, func_8006F7D0, address, window, chunk);
            }
        } else if (direction == 1) {
            call_routine(rdram, ctx, func_8006F618, window, address, chunk);
        } else {
            call_routine(rdram, ctx, (flags & read_merge_write) != 0 ? func_8006F48C : func_8006F374, window, address,
                         chunk);
        }
        window += chunk;
        address += chunk;
        length -= chunk;
    }
}

// Initialisation: the host and acknowledge words cleared, attached, running.
extern "C" void func_8006F9F4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t interrupts = call_routine(rdram, ctx, func_8006F210);
    pi_write(rdram, ctx, host_word, 0);
    pi_write(rdram, ctx, acknowledge, 0);
    store_u8(rdram, attached_flag, 1);
    store_u8(rdram, run_flag, 0xFF);
    call_routine(rdram, ctx, func_8006F248, interrupts);
}

namespace {

void execute_command(uint8_t* rdram, recomp_context* ctx, uint32_t command) {
    switch (command) {
        case 0x12:
            store_u32(rdram, interrupt_word, load_u32(rdram, interrupt_word) & ~1u);
            store_u8(rdram, attached_flag, 0);
            store_u8(rdram, run_flag, 0);
            call_routine(rdram, ctx, func_8006F210);
            break;
        case 0x13:
            store_u8(rdram, run_flag, 0);
            store_u8(rdram, attached_flag, 0);
            break;
        case 0x14:
            store_u8(rdram, run_flag, 0xFF);
            break;
        case 0x15:
            store_u8(rdram, run_flag, 0);
            break;
        case 0x16:
            pi_write(rdram, ctx, window_start,
                     (uint32_t{load_u8(rdram, run_flag)} << 24) | (uint32_t{load_u8(rdram, attached_flag)} << 16));
            break;
        case 0x17:
            call_routine(rdram, ctx, func_8006F844, 2);
            break;
        case 0x18:
            call_routine(rdram, ctx, func_8006F844, 1);
            break;
        default:  // 0x10, 0x11 and unknown commands do nothing here
            break;
    }
}

}  // namespace

// Serves the host's commands until a "leave" (0x11) finds the run flag set.
extern "C" void func_8006FA60(uint8_t* rdram, recomp_context* ctx) {
    while (true) {
        uint32_t command = pi_read(rdram, ctx, host_word);
        while (command == 0) {
            call_delay(rdram, ctx, poll_delay);
            command = pi_read(rdram, ctx, host_word);
        }
        if (command == command_cancel) {
            pi_write(rdram, ctx, acknowledge, 0);
            call_delay(rdram, ctx, poll_delay);
            continue;
        }
        pi_write(rdram, ctx, acknowledge, busy_acknowledge);
        uint32_t now = pi_read(rdram, ctx, host_word);
        while (now == command) {
            call_delay(rdram, ctx, command_poll_delay);
            now = pi_read(rdram, ctx, host_word);
        }
        if (now == command_cancel) {
            pi_write(rdram, ctx, acknowledge, 0);
            continue;
        }
        execute_command(rdram, ctx, command);
        pi_write(rdram, ctx, acknowledge, 0);
        while (pi_read(rdram, ctx, host_word) == 1) {
            call_delay(rdram, ctx, command_poll_delay);
        }
        if (command == 0x11 && load_u8(rdram, run_flag) != 0) {
            return;
        }
    }
}

// A call to the host: command a0 with arguments a1..a3; returns the host's result word. A host
// command arriving meanwhile stops the game at the break instruction.
extern "C" void func_8006FC8C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t arguments[3] = {argument(rdram, ctx, 1), argument(rdram, ctx, 2), argument(rdram, ctx, 3)};
    for (uint32_t i = 0; i < 3; ++i) {
        pi_write(rdram, ctx, call_arguments + 4 * i, arguments[i]);
    }
    pi_write(rdram, ctx, call_command, command);
    do {
        call_delay(rdram, ctx, poll_delay);
        if (pi_read(rdram, ctx, host_word) != 0) {
            pi_write(rdram, ctx, call_command, 0);
            do_break(0x8006FC8C);  // the break instruction lies in this routine
        }
    } while (pi_read(rdram, ctx, call_command) != 0);
    set_result(ctx, pi_read(rdram, ctx, call_result));
}

// The length of the NUL-terminated string at a0, plus 1.
extern "C" void func_8006FD60(uint8_t* rdram, recomp_context* ctx) {
    uint32_t string = argument(rdram, ctx, 0);
    uint32_t length = 0;
    while (load_u8(rdram, string + length) != 0) {
        ++length;
    }
    set_result(ctx, length + 1);
}

// Returns at once.
extern "C" void func_800701C0(uint8_t*, recomp_context*) {}
