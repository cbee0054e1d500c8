#pragma once
// The MIPS register file handed to every recompiled routine, with its exact binary layout:
// generated code and the hook system copy it whole (0x220 bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>

using gpr = uint64_t;  // a general register: 32-bit values are kept sign-extended

// One floating-point register slot, read as single (low word), double, low word or all 64 bits.
union fpr {
    double d;
    float fl;
    uint32_t u32l;
    uint64_t u64;
};
static_assert(sizeof(fpr) == 8);

struct recomp_context {
    gpr r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15, r16, r17, r18, r19, r20, r21, r22, r23,
        r24, r25, r26, r27, r28, r29, r30, r31;
    fpr f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23,
        f24, f25, f26, f27, f28, f29, f30, f31;
    uint8_t reserved[16];
    // Base of the odd float registers: odd register n is the word at f_odd + (n - 1) * 8.
    // Points at f0's high word (context + 0x104) while the FR bit is clear, so odd registers
    // are the high halves of the even doubles, and at f1 (context + 0x108) while it is set.
    uint8_t* f_odd;
    uint32_t status_register;
    uint8_t fr_mode;
};

// Every recompiled routine has this signature.
using recomp_func_t = void(uint8_t* rdram, recomp_context* ctx);

static_assert(sizeof(recomp_context) == 0x220);
static_assert(offsetof(recomp_context, r0) == 0x000);
static_assert(offsetof(recomp_context, r2) == 0x010);
static_assert(offsetof(recomp_context, r3) == 0x018);
static_assert(offsetof(recomp_context, r4) == 0x020);
static_assert(offsetof(recomp_context, r5) == 0x028);
static_assert(offsetof(recomp_context, r6) == 0x030);
static_assert(offsetof(recomp_context, r7) == 0x038);
static_assert(offsetof(recomp_context, r29) == 0x0E8);
static_assert(offsetof(recomp_context, r31) == 0x0F8);
static_assert(offsetof(recomp_context, f0) == 0x100);
static_assert(offsetof(recomp_context, f31) == 0x1F8);
static_assert(offsetof(recomp_context, reserved) == 0x200);
static_assert(offsetof(recomp_context, f_odd) == 0x210);
static_assert(offsetof(recomp_context, status_register) == 0x218);
static_assert(offsetof(recomp_context, fr_mode) == 0x21C);

namespace recomp {

inline constexpr std::size_t f_odd_clear_offset = 0x104;  // FR clear: odd registers are high words
inline constexpr std::size_t f_odd_set_offset = 0x108;    // FR set: every register has its own slot

// A context as every console thread and the game start see it first: all zero, the odd
// float registers in FR-clear mode.
inline void reset_context(recomp_context* ctx) {
    std::memset(static_cast<void*>(ctx), 0, sizeof(recomp_context));
    ctx->f_odd = reinterpret_cast<uint8_t*>(ctx) + f_odd_clear_offset;
    ctx->fr_mode = 0;
}

// General register n (0..31) by number.
inline gpr& gpr_at(recomp_context* ctx, unsigned n) {
    return (&ctx->r0)[n];
}

// The single-precision value of float register n, honouring the FR mode for odd registers.
inline float get_f32(const recomp_context* ctx, unsigned n) {
    float value;
    if (n % 2 == 0) {
        value = (&ctx->f0)[n].fl;
    } else {
        std::memcpy(&value, ctx->f_odd + (n - 1) * 8, sizeof(value));
    }
    return value;
}

inline void set_f32(recomp_context* ctx, unsigned n, float value) {
    if (n % 2 == 0) {
        (&ctx->f0)[n].fl = value;
    } else {
        std::memcpy(ctx->f_odd + (n - 1) * 8, &value, sizeof(value));
    }
}

}  // namespace recomp
