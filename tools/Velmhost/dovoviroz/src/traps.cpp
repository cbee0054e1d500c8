/*
 * Carries status register reads and writes for recompiled code, and ends the process with a
 * message on a break, an out-of-range switch or an unsupported status change.
 */
#include "recomp/traps.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t fr_bit = 1u << 26;

}  // namespace

uint32_t cop0_status_read(recomp_context* ctx) {
    return ctx->status_register;
}

void cop0_status_write(recomp_context* ctx, gpr value) {
    uint32_t new_value = static_cast<uint32_t>(value);
    uint32_t changed = new_value ^ ctx->status_register;
    if (changed & fr_bit) {
        bool fr_set = (new_value & fr_bit) != 0;
        // The pointer leads into this very context, so a bytewise copy of the context would still
        // point at the old one.
        ctx->f_odd = reinterpret_cast<uint8_t*>(ctx) + (fr_set ? recomp::f_odd_set_offset : recomp::f_odd_clear_offset);
        ctx->fr_mode = fr_set ? 1 : 0;
        // Going from 0 to 0x04000001 leaves 0x00000001 here, which ends the process below.
        changed &= ~fr_bit;
    }
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        std::fflush(stdout);
        std::quick_exit(EXIT_FAILURE);
    }
    ctx->status_register = new_value;
}

void do_break(uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    // quick_exit need not flush stdio, so buffered text could be lost without this.
    std::fflush(stdout);
    std::quick_exit(EXIT_FAILURE);
}

void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", func, vram, jtbl);
    std::fflush(stdout);
    std::quick_exit(EXIT_FAILURE);
}
