// The library's raw probes and transfers of the audio, display, signal-processor and serial
// interfaces. The runtime replaces the calls that use them, so they have no caller in the program
// (or only one another); the registers they address are not console memory here, so every access
// goes through the register guard, which ends the program naming the routine and the register.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;

namespace {

constexpr uint32_t sp_memory_address = 0xA4040000;
constexpr uint32_t sp_ram_address = 0xA4040004;
constexpr uint32_t sp_read_length = 0xA4040008;
constexpr uint32_t sp_write_length = 0xA404000C;
constexpr uint32_t sp_status = 0xA4040010;
constexpr uint32_t dp_status = 0xA410000C;
constexpr uint32_t ai_status = 0xA450000C;
constexpr uint32_t si_status = 0xA4800018;
constexpr uint32_t device_segment = 0xA0000000;  // uncached: the serial device's words

constexpr uint32_t sp_busy_bits = 0x1C;  // I/O full, DMA busy, DMA full
constexpr uint32_t dp_dma_busy = 0x100;
constexpr uint32_t si_busy_bits = 0x3;  // DMA busy, I/O read busy

// The assertion texts of the serial device's raw word read and write (cartridge data).
constexpr uint32_t device_read_expression = 0x8009B770;
constexpr uint32_t device_read_file = 0x8009B774;
constexpr uint32_t device_write_expression = 0x8009B780;
constexpr uint32_t device_write_file = 0x8009B784;
constexpr uint32_t alignment_line = 51;
constexpr uint32_t result_line = 52;
constexpr uint32_t write_alignment_line = 52;

uint32_t flag(bool value) {
    return value ? 1 : 0;
}
bool word_aligned(uint32_t address) {
    return (address & 3) == 0;
}

void assertion_failed(uint8_t* rdram, recomp_context* ctx, uint32_t expression, uint32_t file, uint32_t line) {
    call_routine(rdram, ctx, func_800890C0, expression, file, line);
}

}  // namespace

// v0 = 1 when the audio interface is full (status bit 31), else 0.
extern "C" void func_8008CE40(uint8_t*, recomp_context* ctx) {
    set_result(ctx, flag(static_cast<int32_t>(read_hardware_register(__func__, ai_status)) < 0));
}

// v0 = 1 while the display processor's DMA is busy (status bit 8), else 0.
extern "C" void func_8008CF00(uint8_t*, recomp_context* ctx) {
    set_result(ctx, flag((read_hardware_register(__func__, dp_status) & dp_dma_busy) != 0));
}

// v0 = 1 while the signal processor's DMA or I/O is busy, else 0.
extern "C" void func_8008D160(uint8_t*, recomp_context* ctx) {
    set_result(ctx, flag((read_hardware_register(__func__, sp_status) & sp_busy_bits) != 0));
}

// Writes a0 to the signal processor's status register.
extern "C" void func_8008D180(uint8_t* rdram, recomp_context* ctx) {
    write_hardware_register(__func__, sp_status, argument(rdram, ctx, 0));
}

// Starts a transfer of a3 bytes between the signal processor's memory at a1 and console memory
// at a2: into the processor when a0 is not 0, out of it when a0 is 0. v0 = -1 while the
// processor is busy, else 0. (The game's alignment checks of a1, a2 and a3 report nothing.)
extern "C" void func_8008D1C0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t direction = argument(rdram, ctx, 0);
    uint32_t processor_address = argument(rdram, ctx, 1);
    uint32_t ram_address = argument(rdram, ctx, 2);
    uint32_t length = argument(rdram, ctx, 3);
    if (call_routine(rdram, ctx, func_8008D160) != 0) {
        set_result(ctx, static_cast<uint32_t>(-1));
        return;
    }
    write_hardware_register(__func__, sp_memory_address, processor_address);
    write_hardware_register(__func__, sp_ram_address, call_routine(rdram, ctx, func_80088F50, ram_address));
    write_hardware_register(__func__, direction != 0 ? sp_read_length : sp_write_length, length - 1);
    set_result(ctx, 0);
}

// v0 = the signal processor's status register.
extern "C" void func_8008D330(uint8_t*, recomp_context* ctx) {
    set_result(ctx, read_hardware_register(__func__, sp_status));
}

// Reads the serial device's word at a0 into the word at a1. v0 = -1 while the serial interface
// is busy, else 0. A misaligned a0 (line 51) or a zero a1 (line 52) is reported to the assertion
// sink first, and the read goes on.
extern "C" void func_8008DEB0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t device_address = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    if (!word_aligned(device_address)) {
        assertion_failed(rdram, ctx, device_read_expression, device_read_file, alignment_line);
    }
    if (result_word == 0) {
        assertion_failed(rdram, ctx, device_read_expression, device_read_file, result_line);
    }
    if (call_routine(rdram, ctx, func_8008DF40) != 0) {
        set_result(ctx, static_cast<uint32_t>(-1));
        return;
    }
    store_u32(rdram, result_word, read_hardware_register(__func__, device_address | device_segment));
    set_result(ctx, 0);
}

// v0 = 1 while the serial interface's DMA or I/O read is busy, else 0.
extern "C" void func_8008DF40(uint8_t*, recomp_context* ctx) {
    set_result(ctx, flag((read_hardware_register(__func__, si_status) & si_busy_bits) != 0));
}

// Writes a1 to the serial device's word at a0. v0 = -1 while the serial interface is busy, else
// 0. A misaligned a0 (line 52) is reported to the assertion sink first, and the write goes on.
extern "C" void func_8008DF60(uint8_t* rdram, recomp_context* ctx) {
    uint32_t device_address = argument(rdram, ctx, 0);
    uint32_t value = argument(rdram, ctx, 1);
    if (!word_aligned(device_address)) {
        assertion_failed(rdram, ctx, device_write_expression, device_write_file, write_alignment_line);
    }
    if (call_routine(rdram, ctx, func_8008DF40) != 0) {
        set_result(ctx, static_cast<uint32_t>(-1));
        return;
    }
    write_hardware_register(__func__, device_address | device_segment, value);
    set_result(ctx, 0);
}
