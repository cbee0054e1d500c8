#pragma once
// Calling conventions of recompiled routines, as the console's compiler laid them out.
//
// Arguments take 4-byte slots in order; slots 0..3 are the registers a0..a3 (r4..r7) and slot
// n >= 4 is the caller's stack word at sp + 4n (sp + 0x10 for the fifth). A double or a 64-bit
// integer takes an even-aligned pair of slots, high word first. A float or a double goes to f12,
// then f14, while every argument before it is a float or a double; any other float travels as its
// bits in its slot. Results come back in v0 (v1 for a second word), f0 for a float or a double.
// Every 32-bit value is kept sign-extended in its 64-bit register.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "recomp/arithmetic.h"
#include "recomp/context.h"
#include "recomp/frame_checks.h"
#include "recomp/memory.h"

// The helpers that read and place arguments are always inlined: the routines are built with
// inlining limited to functions declared inline (so one routine never swallows another), and a
// template is not declared inline by being a template. Inlined, each argument's placement is a
// constant and reading or placing it is one load or store.
#define RECOMP_ARGUMENT_HELPER [[gnu::always_inline]] inline

namespace recomp {

inline constexpr uint32_t stack_argument_offset = 0x10;  // first stack word of a call: slot 4

// A 64-bit integer argument of a call. A plain uint64_t is refused there, because a register
// value (`gpr`) has that type too and would silently take two slots.
struct Word64 {
    uint64_t value;
};

namespace convention {

enum class Kind {
    word,
    single,
    pair_double,
    pair_word
};

template <typename T>
constexpr Kind kind_of() {
    if constexpr (std::is_same_v<T, float>) {
        return Kind::single;
    } else if constexpr (std::is_same_v<T, double>) {
        return Kind::pair_double;
    } else if constexpr (std::is_same_v<T, Word64> || std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t>) {
        return Kind::pair_word;
    } else {
        static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4,
                      "an argument is a 32-bit (or narrower) integer, a float, a double or a 64-bit integer");
        return Kind::word;
    }
}

// Where one argument goes: its first slot, and the float register (12 or 14) when it has one.
struct Placement {
    Kind kind;
    unsigned slot;
    unsigned float_register;  // 0: none
};

// Places arguments of the given kinds in order; returns the number of slots they take.
constexpr unsigned place_kinds(const Kind* kinds, std::size_t count, Placement* placements) {
    unsigned slots = 0;
    unsigned float_registers_used = 0;
    bool only_floats_so_far = true;
    for (std::size_t i = 0; i < count; ++i) {
        Kind kind = kinds[i];
        bool pair = kind == Kind::pair_double || kind == Kind::pair_word;
        bool floating = kind == Kind::single || kind == Kind::pair_double;
        if (pair) {
            slots = (slots + 1) & ~1u;
        }
        unsigned float_register = 0;
        if (floating && only_floats_so_far && float_registers_used < 2) {
            float_register = 12 + 2 * float_registers_used++;
        }
        only_floats_so_far = only_floats_so_far && floating;
        placements[i] = {kind, slots, float_register};
        slots += pair ? 2 : 1;
    }
    return slots;
}

template <typename... Types>
struct Layout {
    std::array<Placement, sizeof...(Types)> placements{};
    unsigned slots = 0;
};

template <typename... Types>
constexpr Layout<Types...> layout_of() {
    Layout<Types...> layout;
    constexpr std::array<Kind, sizeof...(Types)> kinds = {kind_of<Types>()...};
    layout.slots = place_kinds(kinds.data(), kinds.size(), layout.placements.data());
    return layout;
}

RECOMP_ARGUMENT_HELPER uint32_t slot_word(const uint8_t* rdram, const recomp_context* ctx, unsigned slot) {
    if (slot < 4) {
        return static_cast<uint32_t>((&ctx->r4)[slot]);
    }
    return load_u32(rdram, static_cast<uint32_t>(ctx->r29) + 4 * slot);
}

template <typename T>
RECOMP_ARGUMENT_HELPER T read_one(const uint8_t* rdram, const recomp_context* ctx, Placement at) {
    if constexpr (std::is_same_v<T, float>) {
        return at.float_register != 0 ? (&ctx->f0)[at.float_register].fl
                                      : std::bit_cast<float>(slot_word(rdram, ctx, at.slot));
    } else {
        uint64_t pair = 0;
        if constexpr (sizeof(T) == 8) {
            pair = (static_cast<uint64_t>(slot_word(rdram, ctx, at.slot)) << 32) | slot_word(rdram, ctx, at.slot + 1);
        }
        if constexpr (std::is_same_v<T, double>) {
            return at.float_register != 0 ? (&ctx->f0)[at.float_register].d : std::bit_cast<double>(pair);
        } else if constexpr (std::is_same_v<T, Word64>) {
            return Word64{pair};
        } else if constexpr (sizeof(T) == 8) {
            return static_cast<T>(pair);
        } else {
            return static_cast<T>(slot_word(rdram, ctx, at.slot));
        }
    }
}

template <typename... Types, std::size_t... I>
RECOMP_ARGUMENT_HELPER std::tuple<Types...> read_all([[maybe_unused]] const uint8_t* rdram,
                                                     [[maybe_unused]] const recomp_context* ctx,
                                                     std::index_sequence<I...>) {
    [[maybe_unused]] constexpr auto layout = layout_of<Types...>();
    return std::tuple<Types...>{read_one<Types>(rdram, ctx, layout.placements[I])...};
}

}  // namespace convention

// Console address of the stack word of argument slot n (n >= 4) as the callee sees it.
inline uint32_t stack_argument_address(const recomp_context* ctx, unsigned n) {
    return static_cast<uint32_t>(ctx->r29) + stack_argument_offset + (n - 4) * 4;
}

// The arguments of the running routine, by their types in order:
//   auto [matrix, angle, scale] = read_arguments<uint32_t, float, float>(rdram, ctx);
// uint32_t/int32_t (and narrower) read a word slot, float and double follow the float rule above,
// uint64_t/int64_t read a register pair. Read them first thing: after a call a0..a3 hold
// whatever the callee left, and once the routine's own frame is open sp no longer points at the
// caller's stack words.
template <typename... Types>
RECOMP_ARGUMENT_HELPER std::tuple<Types...> read_arguments(const uint8_t* rdram, const recomp_context* ctx) {
    constexpr auto layout = convention::layout_of<Types...>();
    if constexpr (layout.slots > 4) {
        frame_checks::check_stack_read(ctx, layout.slots - 1);
    }
    return convention::read_all<Types...>(rdram, ctx, std::index_sequence_for<Types...>{});
}

// Integer argument n as a 32-bit value: a0..a3 for n < 4, the caller's stack words after that.
// For a routine whose arguments are all 32-bit integers; with floats, doubles or 64-bit integers
// use read_arguments.
RECOMP_ARGUMENT_HELPER uint32_t argument(const uint8_t* rdram, const recomp_context* ctx, unsigned n) {
    if (n >= 4) {
        frame_checks::check_stack_read(ctx, n);
    }
    return convention::slot_word(rdram, ctx, n);
}

// Sets register argument n (0..3) for a call this routine makes.
RECOMP_ARGUMENT_HELPER void set_argument(recomp_context* ctx, unsigned n, uint32_t value) {
    (&ctx->r4)[n] = sign_extend(value);
}

inline uint32_t result(const recomp_context* ctx) {
    return static_cast<uint32_t>(ctx->r2);
}
inline void set_result(recomp_context* ctx, uint32_t value) {
    ctx->r2 = sign_extend(value);
}
// A 64-bit result: the high word in v0, the low word in v1.
inline void set_result_u64(recomp_context* ctx, uint64_t value) {
    ctx->r2 = sign_extend(static_cast<uint32_t>(value >> 32));
    ctx->r3 = sign_extend(static_cast<uint32_t>(value));
}
inline uint64_t result_u64(const recomp_context* ctx) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ctx->r2)) << 32) | static_cast<uint32_t>(ctx->r3);
}
inline float result_f32(const recomp_context* ctx) {
    return ctx->f0.fl;
}
inline void set_result_f32(recomp_context* ctx, float value) {
    ctx->f0.fl = value;
}
inline double result_f64(const recomp_context* ctx) {
    return ctx->f0.d;
}
inline void set_result_f64(recomp_context* ctx, double value) {
    ctx->f0.d = value;
}

namespace convention {

template <typename T>
constexpr void refuse_register_values() {
    static_assert(!std::is_same_v<T, uint64_t> && !std::is_same_v<T, int64_t>,
                  "pass a 64-bit integer as Word64{value}, or cast a register value to uint32_t");
}

// Puts one word in its slot; slots past a3 go to the stack words at sp + 4n, which the calling
// routine's frame must hold.
RECOMP_ARGUMENT_HELPER void put_word(uint8_t* rdram, recomp_context* ctx, unsigned slot, uint32_t word) {
    if (slot < 4) {
        set_argument(ctx, slot, word);
    } else {
        frame_checks::check_stack_write(ctx, slot);
        store_u32(rdram, static_cast<uint32_t>(ctx->r29) + 4 * slot, word);
    }
}

// Puts a 64-bit value in a pair of slots, high word first.
RECOMP_ARGUMENT_HELPER void put_pair(uint8_t* rdram, recomp_context* ctx, unsigned slot, uint64_t pair) {
    put_word(rdram, ctx, slot, static_cast<uint32_t>(pair >> 32));
    put_word(rdram, ctx, slot + 1, static_cast<uint32_t>(pair));
}

// Puts one argument where the callee looks for it.
template <typename T>
RECOMP_ARGUMENT_HELPER void place_one(uint8_t* rdram, recomp_context* ctx, Placement at, T value) {
    if constexpr (std::is_same_v<T, float>) {
        if (at.float_register != 0) {
            (&ctx->f0)[at.float_register].fl = value;
        } else {
            put_word(rdram, ctx, at.slot, std::bit_cast<uint32_t>(value));
        }
    } else if constexpr (std::is_same_v<T, double>) {
        if (at.float_register != 0) {
            (&ctx->f0)[at.float_register].d = value;
        } else {
            put_pair(rdram, ctx, at.slot, std::bit_cast<uint64_t>(value));
        }
    } else if constexpr (std::is_same_v<T, Word64>) {
        put_pair(rdram, ctx, at.slot, value.value);
    } else {
        put_word(rdram, ctx, at.slot, static_cast<uint32_t>(value));
    }
}

// (A call without arguments uses none of these.)
template <typename... Arguments, std::size_t... I>
RECOMP_ARGUMENT_HELPER void place_all([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] recomp_context* ctx,
                                      std::index_sequence<I...>, Arguments... arguments) {
    [[maybe_unused]] constexpr auto layout = layout_of<Arguments...>();
    (place_one(rdram, ctx, layout.placements[I], arguments), ...);
}

template <typename... Arguments>
RECOMP_ARGUMENT_HELPER void place_arguments(uint8_t* rdram, recomp_context* ctx, Arguments... arguments) {
    (refuse_register_values<Arguments>(), ...);
    place_all(rdram, ctx, std::index_sequence_for<Arguments...>{}, arguments...);
}

template <typename... Arguments>
constexpr unsigned slots_of() {
    return layout_of<Arguments...>().slots;
}

}  // namespace convention

// Calls `routine` with its arguments placed as the convention says and returns its v0:
//   uint32_t block = call_routine(rdram, ctx, func_80077DD0, heap, size);
//   call_routine(rdram, ctx, func_8002FB7C, entry, width, x_scale, y_scale);  // floats in a2, a3
// Read a float or double result with result_f32 / result_f64 afterwards. Arguments that do not
// fit in a0..a3 go on the stack: call through the caller's StackFrame::call.
template <typename... Arguments>
RECOMP_ARGUMENT_HELPER uint32_t call_routine(uint8_t* rdram, recomp_context* ctx, recomp_func_t* routine,
                                             Arguments... arguments) {
    static_assert(convention::slots_of<Arguments...>() <= 4,
                  "arguments past a3 are stack words: call through StackFrame::call");
    convention::place_arguments(rdram, ctx, arguments...);
    frame_checks::CallInProgress call(ctx);
    routine(rdram, ctx);
    return result(ctx);
}

// The size of a frame that holds nothing but the stack arguments of the routine's calls: the
// four register slots a callee may store, then `stack_words` words for the largest call's
// arguments past a3 (StackFrame rounds it up to 8 bytes).
constexpr uint32_t call_frame_size(unsigned stack_words) {
    return 0x10 + 4 * stack_words;
}

// A routine's own stack frame in console memory, for anything whose address it hands to
// other routines (I/O blocks, out-parameters, records returned by value, stack arguments of its
// calls). The frame moves sp down on construction and puts it back when it goes out of scope,
// also when a console thread is unwound. Frames are 8-byte aligned, like the game's. Lay a frame
// out like the game: the stack arguments of its calls at 0x10 and up, its own words above them.
class StackFrame {
public:
    StackFrame(uint8_t* rdram, recomp_context* ctx, uint32_t size)
        : rdram_(rdram), ctx_(ctx), saved_sp_(ctx->r29), size_((size + 7u) & ~7u) {
        ctx_->r29 = subu(saved_sp_, size_);
        frame_checks::open_frame(ctx_, size_);
    }
    ~StackFrame() {
        frame_checks::close_frame(ctx_);
        ctx_->r29 = saved_sp_;
    }
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;

    // Console address of byte `offset` of the frame.
    uint32_t address(uint32_t offset) const {
        return static_cast<uint32_t>(ctx_->r29) + offset;
    }

    // Calls `routine` like call_routine, with arguments past a3 written to this frame's stack
    // words (the frame must be large enough for them: checked in checked builds).
    template <typename... Arguments>
    uint32_t call(recomp_func_t* routine, Arguments... arguments) {
        convention::place_arguments(rdram_, ctx_, arguments...);
        frame_checks::CallInProgress call(ctx_);
        routine(rdram_, ctx_);
        return result(ctx_);
    }

    // Calls a routine that returns a small record by value: the record's room is `record_offset`
    // in this frame, handed to the routine as a hidden first argument in a0, then the routine's
    // own arguments. Returns the record's console address.
    template <typename... Arguments>
    uint32_t call_for_record(recomp_func_t* routine, uint32_t record_offset, Arguments... arguments) {
        uint32_t record = address(record_offset);
        call(routine, record, arguments...);
        return record;
    }

    // Writes stack argument n (n >= 4) of a call made while this frame is the top one.
    void set_stack_argument(unsigned n, uint32_t value) {
        frame_checks::check_stack_write(ctx_, n);
        store_u32(rdram_, stack_argument_address(ctx_, n), value);
    }

private:
    uint8_t* rdram_;
    recomp_context* ctx_;
    gpr saved_sp_;
    uint32_t size_;
};

}  // namespace recomp
