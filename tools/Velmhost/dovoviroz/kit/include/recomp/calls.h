#pragma once
// Calling conventions of recompiled routines: arguments in a0..a3 (r4..r7) and the caller's
// stack words at sp + 0x10 and up, float arguments in f12/f14, results in v0/v1/f0, every
// 32-bit value sign-extended in its 64-bit register.
#include <cstdint>

#include "recomp/arithmetic.h"
#include "recomp/context.h"
#include "recomp/memory.h"

namespace recomp {

inline constexpr uint32_t stack_argument_offset = 0x10;  // first stack word of a call: argument 4

// Console address of the stack word of argument n (n >= 4) as the callee sees it.
inline uint32_t stack_argument_address(const recomp_context* ctx, unsigned n) {
    return static_cast<uint32_t>(ctx->r29) + stack_argument_offset + (n - 4) * 4;
}

// Integer argument n as a 32-bit value: a0..a3 for n < 4, the caller's stack words after that.
inline uint32_t argument(const uint8_t* rdram, const recomp_context* ctx, unsigned n) {
    if (n < 4) {
        return static_cast<uint32_t>((&ctx->r4)[n]);
    }
    return load_u32(rdram, stack_argument_address(ctx, n));
}

// Sets register argument n (0..3) for a call this routine makes.
inline void set_argument(recomp_context* ctx, unsigned n, uint32_t value) { (&ctx->r4)[n] = sign_extend(value); }

inline uint32_t result(const recomp_context* ctx) { return static_cast<uint32_t>(ctx->r2); }
inline void set_result(recomp_context* ctx, uint32_t value) { ctx->r2 = sign_extend(value); }
// A 64-bit result: the high word in v0, the low word in v1.
inline void set_result_u64(recomp_context* ctx, uint64_t value) {
    ctx->r2 = sign_extend(static_cast<uint32_t>(value >> 32));
    ctx->r3 = sign_extend(static_cast<uint32_t>(value));
}
inline uint64_t result_u64(const recomp_context* ctx) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ctx->r2)) << 32) | static_cast<uint32_t>(ctx->r3);
}
inline float result_f32(const recomp_context* ctx) { return ctx->f0.fl; }
inline void set_result_f32(recomp_context* ctx, float value) { ctx->f0.fl = value; }

// Calls `routine` with integer arguments in a0.. and returns its v0 as a 32-bit value:
//   uint32_t block = call_routine(rdram, ctx, func_80077DD0, heap, size, 0, 0);
// Arguments past the fourth go on the caller's stack first (StackFrame::set_stack_argument).
template <typename... Arguments>
inline uint32_t call_routine(uint8_t* rdram, recomp_context* ctx, recomp_func_t* routine, Arguments... arguments) {
    static_assert(sizeof...(Arguments) <= 4, "arguments past a3 are stack words: StackFrame::set_stack_argument");
    unsigned n = 0;
    (set_argument(ctx, n++, static_cast<uint32_t>(arguments)), ...);
    routine(rdram, ctx);
    return result(ctx);
}

// A routine's own stack frame in console memory, for anything whose address it hands to
// other routines (I/O blocks, out-parameters, stack arguments of its calls). The frame moves
// sp down on construction and puts it back when it goes out of scope, also when a console
// thread is unwound. Frames are 8-byte aligned, like the game's.
class StackFrame {
public:
    StackFrame(uint8_t* rdram, recomp_context* ctx, uint32_t size)
        : rdram_(rdram), ctx_(ctx), saved_sp_(ctx->r29) {
        ctx_->r29 = subu(saved_sp_, (size + 7u) & ~7u);
    }
    ~StackFrame() { ctx_->r29 = saved_sp_; }
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;

    // Console address of byte `offset` of the frame.
    uint32_t address(uint32_t offset) const { return static_cast<uint32_t>(ctx_->r29) + offset; }

    // Writes stack argument n (n >= 4) of a call made while this frame is the top one.
    void set_stack_argument(unsigned n, uint32_t value) { store_u32(rdram_, stack_argument_address(ctx_, n), value); }

private:
    uint8_t* rdram_;
    recomp_context* ctx_;
    gpr saved_sp_;
};

}  // namespace recomp
