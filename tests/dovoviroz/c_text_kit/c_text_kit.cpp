// The routines that C text of the C text generator calls in the tests (c_text_kit.h), over the
// project's recompiled-code kit and the runtime. The text's register file is the kit's
// recomp_context by layout; C and C++ each name it in their own terms.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "c_text_functions.h"
#include "recomp/arithmetic.h"
#include "recomp/context.h"
#include "recomp/memory.h"
#include "recomp/mods/mod_events.h"
#include "recomp/overlays.h"
#include "recomp/traps.h"
#include "zentrock/float_helpers.h"

namespace {

// The unaligned accesses on the console's big-endian view of memory: the left forms move the
// bytes from the address up to the end of the aligned unit to or from the value's high end, the
// right forms the bytes from the unit's start up to the address to or from its low end.
uint64_t unaligned_load(const uint8_t* rdram, uint64_t old_value, uint32_t address, unsigned size, bool left) {
    const unsigned offset = address & (size - 1);
    const unsigned count = left ? size - offset : offset + 1;
    uint64_t value = old_value;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned shift = left ? 8 * (size - 1 - i) : 8 * i;
        const uint64_t byte = recomp::load_u8(rdram, left ? address + i : address - i);
        value = (value & ~(uint64_t{0xFF} << shift)) | (byte << shift);
    }
    return value;
}

void unaligned_store(uint8_t* rdram, uint32_t address, uint64_t value, unsigned size, bool left) {
    const unsigned offset = address & (size - 1);
    const unsigned count = left ? size - offset : offset + 1;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned shift = left ? 8 * (size - 1 - i) : 8 * i;
        recomp::store_u8(rdram, left ? address + i : address - i, static_cast<uint8_t>(value >> shift));
    }
}

// A word load: when the word's sign bit was loaded the result is the word sign-extended, else
// the register's upper half stays.
gpr word_load(const uint8_t* rdram, gpr old_value, gpr base, gpr offset, bool left) {
    const uint32_t address = static_cast<uint32_t>(base + offset);
    const uint64_t word = unaligned_load(rdram, old_value & 0xFFFFFFFF, address, 4, left);
    const bool sign_loaded = left || (address & 3) == 3;
    return sign_loaded ? recomp::sign_extend(static_cast<uint32_t>(word)) : (old_value & 0xFFFFFFFF00000000) | word;
}

[[noreturn]] void unavailable(const char* what) {
    std::fprintf(stderr, "C text test kit: %s is not available\n", what);
    std::abort();
}

}  // namespace

extern "C" {

uint8_t* c_text_memory(uint8_t* rdram, uint64_t address) {
    return recomp::host_address(rdram, static_cast<uint32_t>(address));
}
uint64_t c_text_load_u64(uint8_t* rdram, uint64_t address) {
    return recomp::load_u64(rdram, static_cast<uint32_t>(address));
}
void c_text_store_u64(uint8_t* rdram, uint64_t address, uint64_t value) {
    recomp::store_u64(rdram, static_cast<uint32_t>(address), value);
}

gpr do_lwl(uint8_t* rdram, gpr old_value, gpr base, gpr offset) {
    return word_load(rdram, old_value, base, offset, true);
}
gpr do_lwr(uint8_t* rdram, gpr old_value, gpr base, gpr offset) {
    return word_load(rdram, old_value, base, offset, false);
}
gpr do_ldl(uint8_t* rdram, gpr old_value, gpr base, gpr offset) {
    return unaligned_load(rdram, old_value, static_cast<uint32_t>(base + offset), 8, true);
}
gpr do_ldr(uint8_t* rdram, gpr old_value, gpr base, gpr offset) {
    return unaligned_load(rdram, old_value, static_cast<uint32_t>(base + offset), 8, false);
}
void do_swl(uint8_t* rdram, gpr offset, gpr base, gpr value) {
    unaligned_store(rdram, static_cast<uint32_t>(base + offset), value, 4, true);
}
void do_swr(uint8_t* rdram, gpr offset, gpr base, gpr value) {
    unaligned_store(rdram, static_cast<uint32_t>(base + offset), value, 4, false);
}
void do_sdl(uint8_t* rdram, gpr offset, gpr base, gpr value) {
    unaligned_store(rdram, static_cast<uint32_t>(base + offset), value, 8, true);
}
void do_sdr(uint8_t* rdram, gpr offset, gpr base, gpr value) {
    unaligned_store(rdram, static_cast<uint32_t>(base + offset), value, 8, false);
}

// The base program's sections, as the runtime placed them.
uint32_t c_text_reference_section_address(uint16_t section) {
    return recomp::overlays::get_section_ram_address(section);
}

int32_t c_text_cvt_w_s(float value) {
    return recomp::cvt_w_s(value);
}
int32_t c_text_cvt_w_d(double value) {
    return recomp::cvt_w_d(value);
}
int64_t c_text_cvt_l_s(float value) {
    return Zentrock::rint_s_to_l(value);
}
int64_t c_text_cvt_l_d(double value) {
    return Zentrock::rint_d_to_l(value);
}
int32_t c_text_trunc_w_s(float value) {
    return recomp::trunc_w_s(value);
}
int32_t c_text_trunc_w_d(double value) {
    return recomp::trunc_w_d(value);
}

void DMULT(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    const __int128 product = static_cast<__int128>(a) * b;
    *lo = static_cast<uint64_t>(product);
    *hi = static_cast<uint64_t>(product >> 64);
}
void DMULTU(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    *lo = static_cast<uint64_t>(product);
    *hi = static_cast<uint64_t>(product >> 64);
}
// A zero divisor gives lo = -1 for a non-negative dividend and 1 for a negative one, hi = the
// dividend; the lowest value divided by -1 gives itself and no remainder.
void DDIV(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    if (b == 0) {
        *lo = a < 0 ? 1 : ~uint64_t{0};
        *hi = static_cast<uint64_t>(a);
    } else if (a == std::numeric_limits<int64_t>::min() && b == -1) {
        *lo = static_cast<uint64_t>(a);
        *hi = 0;
    } else {
        *lo = static_cast<uint64_t>(a / b);
        *hi = static_cast<uint64_t>(a % b);
    }
}
void DDIVU(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    *lo = b == 0 ? ~uint64_t{0} : a / b;
    *hi = b == 0 ? a : a % b;
}

int32_t get_cop1_cs(void) {
    return Zentrock::get_host_rounding_mode();
}
void set_cop1_cs(gpr value) {
    Zentrock::set_host_rounding_mode(static_cast<int32_t>(value));
}

// The compiled functions first, then the runtime's function map (which ends the program for an
// address without a function).
recomp_func_t* c_text_lookup_function(uint32_t vram) {
    for (unsigned i = 0; i < c_text_function_count; ++i) {
        if (c_text_functions[i].vram == vram) {
            return c_text_functions[i].function;
        }
    }
    return recomp::overlays::get_function(vram);
}

uint32_t c_text_cop0_status_read(recomp_context* ctx) {
    return cop0_status_read(ctx);
}
void c_text_cop0_status_write(recomp_context* ctx, gpr value) {
    cop0_status_write(ctx, value);
}
void c_text_switch_error(const char* function_name, uint32_t jr_vram, uint32_t table_vram) {
    switch_error(function_name, jr_vram, table_vram);
}
void c_text_do_break(uint32_t vram) {
    do_break(vram);
}

// Pausing needs a console thread and system calls a mod's handler; the tests have neither.
void pause_self(uint8_t*) {
    unavailable("pausing the running thread");
}
void recomp_syscall_handler(uint8_t*, recomp_context*, uint32_t) {
    unavailable("a system-call handler");
}

uint32_t base_event_index = 0;
void c_text_trigger_event(uint8_t* rdram, recomp_context* ctx, uint32_t event_index) {
    recomp::mods::recomp_trigger_event(rdram, ctx, event_index);
}

}  // extern "C"
