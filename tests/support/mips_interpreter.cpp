/*
 * Runs MIPS functions one instruction at a time on a register context and console memory. call
 * sets the return address and loops over step, which fetches the word at pc_ and hands it to a
 * handler for its opcode group. Control flow rests on the pair pc_ and next_pc_: a jump changes
 * only what follows the next instruction, and that is how delay slots come about. The handlers
 * share the context's registers, hi, lo, the float condition and the host thread's rounding mode.
 * A handler returns false for a word it does not know, which ends the run with error set.
 */
#include "support/mips_interpreter.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

namespace test_support {
namespace {

// Console address that corresponds to offset 0 of rdram_; subtracted from each address after it is
// cut to 32 bits.
constexpr uint32_t console_base = 0x80000000;

// Keeps only the low 32 bits and copies bit 31 into the upper half, the form in which 32-bit
// results sit in 64-bit registers: 0x80000000 becomes 0xFFFFFFFF80000000.
uint64_t sign_extend_32(uint64_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}
// Bits 16 and up of the argument are dropped first, so a whole instruction word or a loaded
// halfword may be passed: 0x8010 becomes 0xFFFFFFFFFFFF8010.
uint64_t sign_extend_16(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(value)));
}

// The four field readers cut out five bits each. Float instructions reuse the same positions: rs
// holds the format, rt is ft, rd is fs and sa is fd.
uint32_t rs_of(uint32_t word) {
    return (word >> 21) & 31;
}
uint32_t rt_of(uint32_t word) {
    return (word >> 16) & 31;
}
uint32_t rd_of(uint32_t word) {
    return (word >> 11) & 31;
}
uint32_t sa_of(uint32_t word) {
    return (word >> 6) & 31;
}
// The result is unsigned, so using it directly zero-extends it, as the logical immediates need;
// arithmetic, branches and addresses pass it through sign_extend_16 first.
uint16_t immediate_of(uint32_t word) {
    return static_cast<uint16_t>(word);
}

// The console's rounding modes, in the encoding of the control register.
constexpr int rounding_modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};

// Inverse of the rounding_modes table: finds the code whose host mode is in force. A host mode
// outside the table reads as code 0, round to nearest.
uint32_t current_rounding_code() {
    for (uint32_t code = 0; code < 4; ++code) {
        if (rounding_modes[code] == std::fegetround()) {
            return code;
        }
    }
    return 0;
}

// round.w rounds to nearest with halfway cases to even, whatever the rounding mode.
double round_half_even(double value) {
    // Neither trunc nor round looks at the host rounding mode, so the result does not depend on
    // it. A halfway value is halved, rounded and doubled, which makes it even: 2.5 gives 2 *
    // round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
    if (std::fabs(value - std::trunc(value)) == 0.5) {
        return 2.0 * std::round(value / 2.0);
    }
    return std::round(value);
}

// A float to integer cast outside the target's range is undefined in C++, and nothing here checks
// for it.
template <typename Integer>
Integer to_integer(double rounded) {
    return static_cast<Integer>(rounded);  // callers keep values in range
}

}  // namespace

// The return address is compared before the fetch, so no instruction has to exist there. Because
// the check opens each iteration, a function that executes N instructions needs a limit of at
// least N + 1 to end as Returned. hi, lo and condition are not reset, so they carry over from one
// call to the next.
MipsInterpreter::Stop MipsInterpreter::call(uint32_t entry, uint64_t step_limit) {
    set_gpr(31, sign_extend_32(return_address));
    pc_ = entry;
    next_pc_ = entry + 4;
    for (uint64_t steps = 0; steps < step_limit; ++steps) {
        if (pc_ == return_address) {
            return Stop::Returned;
        }
        if (!step()) {
            return Stop::UnknownInstruction;
        }
    }
    return Stop::StepLimit;
}

// Indexes the context's registers as an array starting at r0, which relies on their lying one
// after another in the context. Register 0 is served from zero_, cleared on each access, so it
// reads as 0 whatever the context's r0 holds.
uint64_t& MipsInterpreter::gpr(uint32_t n) {
    zero_ = 0;
    return n == 0 ? zero_ : (&ctx_.r0)[n];
}

// Writes to register 0 are dropped here, so the instruction handlers need no check of their own
// for a destination of 0.
void MipsInterpreter::set_gpr(uint32_t n, uint64_t value) {
    if (n != 0) {
        (&ctx_.r0)[n] = value;
    }
}

// Drops the upper 32 bits, so a sign-extended address works as it is. The xor with 3 reverses the
// bytes within each aligned word: console address 0x80000001 is read from rdram_ offset 2.
uint8_t MipsInterpreter::load_byte(uint64_t address) const {
    return rdram_[(static_cast<uint32_t>(address) ^ 3) - console_base];
}

void MipsInterpreter::store_byte(uint64_t address, uint8_t value) {
    rdram_[(static_cast<uint32_t>(address) ^ 3) - console_base] = value;
}

// Goes byte by byte through load_byte, so the byte swap is applied to each address separately and
// the address need not be aligned. The byte at the lowest address ends up highest in the value.
uint64_t MipsInterpreter::load_big_endian(uint64_t address, unsigned bytes) const {
    uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        value = (value << 8) | load_byte(address + i);
    }
    return value;
}

void MipsInterpreter::store_big_endian(uint64_t address, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) {
        // The highest of the stored bytes goes to the lowest address: with 2 bytes and the value
        // 0x1234, i = 0 shifts by 8 and stores 0x12, then i = 1 stores 0x34. Higher bits of the
        // value are ignored.
        store_byte(address + i, static_cast<uint8_t>(value >> (8 * (bytes - 1 - i))));
    }
}

// The mode is read from where f_odd points: it is set when f_odd holds the address at
// f_odd_set_offset inside this same context. A context copied bytewise would still point into the
// old one and read as clear.
bool MipsInterpreter::fr_set() const {
    return ctx_.f_odd == reinterpret_cast<const uint8_t*>(&ctx_) + recomp::f_odd_set_offset;
}

// Even registers and, with the FR bit set, every register are the low word of their own slot;
// with it clear an odd register is the high word of the even slot below it.
uint32_t MipsInterpreter::float_word(uint32_t n) const {
    // The condition groups as (even or FR set) ? n : n - 1. With FR clear, register 5 therefore
    // reads slot 4, and the next line takes that slot's high half.
    const uint64_t slot = (&ctx_.f0)[n % 2 == 0 || fr_set() ? n : n - 1].u64;
    return static_cast<uint32_t>(n % 2 == 0 || fr_set() ? slot : slot >> 32);
}

// Replaces one half of a slot and keeps the other, so with FR clear the writes to an even register
// and to the odd one above it can come in either order.
void MipsInterpreter::set_float_word(uint32_t n, uint32_t value) {
    if (n % 2 == 0 || fr_set()) {
        uint64_t& slot = (&ctx_.f0)[n].u64;
        slot = (slot & 0xFFFFFFFF00000000) | value;
    } else {
        uint64_t& slot = (&ctx_.f0)[n - 1].u64;
        slot = (slot & 0xFFFFFFFF) | (static_cast<uint64_t>(value) << 32);
    }
}

// Single and double arithmetic always work on the register's own slot.
float MipsInterpreter::single(uint32_t n) const {
    float value;
    const uint32_t bits = static_cast<uint32_t>((&ctx_.f0)[n].u64);
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Only the low half of the slot changes; the high half, which may be an odd register's word when
// FR is clear, survives a single-precision result.
void MipsInterpreter::set_single(uint32_t n, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    uint64_t& slot = (&ctx_.f0)[n].u64;
    slot = (slot & 0xFFFFFFFF00000000) | bits;
}

double MipsInterpreter::double_value(uint32_t n) const {
    return (&ctx_.f0)[n].d;
}
void MipsInterpreter::set_double(uint32_t n, double value) {
    (&ctx_.f0)[n].d = value;
}

void MipsInterpreter::branch(bool taken, uint32_t word, bool likely) {
    // The offset counts instructions from the delay slot. For a branch at 0x80200010 with
    // immediate 0xFFFC (-4), the target is 0x80200014 - 16 = 0x80200004; the 32-bit addition wraps
    // to give the backward jump.
    const uint32_t target = pc_ + 4 + static_cast<uint32_t>(sign_extend_16(immediate_of(word)) << 2);
    if (taken) {
        jump_to(target);
    } else if (likely) {  // the delay slot is skipped
        // At this point next_pc_ is the delay slot, so adding 4 steps over it. The ordinary
        // untaken branch below goes through jump_to instead, and so still runs its delay slot.
        pc_ = next_pc_ + 4;
        next_pc_ = pc_ + 4;
    } else {
        jump_to(next_pc_ + 4);
    }
}

// The delay slot runs, then control goes to target.
void MipsInterpreter::jump_to(uint32_t target) {
    // The order matters: pc_ must take the old next_pc_, the delay slot, before that is
    // overwritten with the target. The following step runs the slot and then moves on to the
    // target.
    pc_ = next_pc_;
    next_pc_ = target;
}

bool MipsInterpreter::step() {
    // The word can be read directly, without load_big_endian: the xor with 3 stores an aligned
    // word's bytes in reverse, so a little-endian host sees the big-endian value.
    const uint32_t word = *reinterpret_cast<const uint32_t*>(rdram_ + (pc_ - console_base));
    const uint32_t opcode = word >> 26;
    const uint32_t rs = rs_of(word);
    const uint32_t rt = rt_of(word);
    const uint16_t immediate = immediate_of(word);
    // Normally pc_ + 4, but the branch target when the instruction sits in a delay slot. Together
    // with pc_before it lets the end of step tell whether the instruction jumped.
    const uint32_t fallthrough = next_pc_;
    const uint32_t pc_before = pc_;
    bool known = true;
    bool control = true;  // the instruction set pc_ and next_pc_ itself
    // Handles the opcodes that set the program counters themselves. The others clear control and
    // are advanced at the end of the function; opcode 0 is among them although it also holds the
    // register jumps.
    switch (opcode) {
        case 0:
            control = false;
            known = execute_special(word);
            break;
        case 1:
            known = execute_regimm(word);
            break;
        case 2:
            jump_to((pc_ & 0xF0000000) | ((word & 0x03FFFFFF) << 2));
            break;
        case 3:
            // The link skips the delay slot, hence pc_ + 8, and must be computed before jump_to
            // changes pc_.
            set_gpr(31, sign_extend_32(pc_ + 8));
            jump_to((pc_ & 0xF0000000) | ((word & 0x03FFFFFF) << 2));
            break;
        case 4:
        // Opcodes 20 to 23 are the likely forms of 4 to 7, with the same condition; only what
        // happens to the delay slot of an untaken branch differs.
        case 20:
            branch(gpr(rs) == gpr(rt), word, opcode == 20);
            break;
        case 5:
        case 21:
            branch(gpr(rs) != gpr(rt), word, opcode == 21);
            break;
        case 6:
        case 22:
            branch(static_cast<int64_t>(gpr(rs)) <= 0, word, opcode == 22);
            break;
        case 7:
        case 23:
            branch(static_cast<int64_t>(gpr(rs)) > 0, word, opcode == 23);
            break;
        case 17:
            if (rs_of(word) == 8) {  // bc1f, bc1t and their likely forms
                // Bit 16 says which value of condition takes the branch and bit 17 marks the
                // likely form, so this one comparison covers the four variants.
                branch(condition == (((word >> 16) & 1) != 0), word, ((word >> 17) & 1) != 0);
            } else {
                control = false;
                known = execute_cop1(word);
            }
            break;
        default:
            control = false;
            break;
    }
    if (control) {
        if (!known) {
            error = "unknown instruction word " + std::to_string(word) + " at " + std::to_string(pc_before);
        }
        return known;
    }
    if (opcode != 0 && opcode != 17) {
        switch (opcode) {
            case 8:
            case 9:
                // The sum is cut to 32 bits and sign-extended. With 0xFFFFFFFF80310000 in rs and
                // immediate 0x8010, which is negative, the result is 0xFFFFFFFF80308010, and this
                // is why a high half is rounded up for such a low half.
                set_gpr(rt, sign_extend_32(gpr(rs) + sign_extend_16(immediate)));
                break;
            case 10:
                set_gpr(rt, static_cast<int64_t>(gpr(rs)) < static_cast<int64_t>(sign_extend_16(immediate)));
                break;
            case 11:
                // The immediate is sign-extended first and only then compared as unsigned. 0xFFFF
                // thus stands for the largest 64-bit value, and with register 0 as rs the result
                // is 1 for an immediate other than 0.
                set_gpr(rt, gpr(rs) < sign_extend_16(immediate));
                break;
            case 12:
                // The uint16_t operand widens with zeros, so this and clears bits 16 to 63, while
                // the or and xor below leave those bits of rs as they are.
                set_gpr(rt, gpr(rs) & immediate);
                break;
            case 13:
                set_gpr(rt, gpr(rs) | immediate);
                break;
            case 14:
                set_gpr(rt, gpr(rs) ^ immediate);
                break;
            case 15:
                set_gpr(rt, sign_extend_32(static_cast<uint32_t>(immediate) << 16));
                break;
            case 24:
            case 25:
                set_gpr(rt, gpr(rs) + sign_extend_16(immediate));
                break;
            default:
                // The remaining opcodes all land here; execute_memory returns false for the ones
                // that are not loads or stores.
                known = execute_memory(word, opcode);
                break;
        }
    }
    if (!known) {
        error = "unknown instruction word " + std::to_string(word) + " at " + std::to_string(pc_before);
        return false;
    }
    // jump_to moves pc_ on to the next instruction, so an unchanged pair means execute_special did
    // not jump. Advancing after a register jump as well would skip its delay slot.
    if (pc_ == pc_before && next_pc_ == fallthrough) {  // no jump register changed them
        pc_ = next_pc_;
        next_pc_ += 4;
    }
    return true;
}

bool MipsInterpreter::execute_special(uint32_t word) {
    const uint32_t rs = rs_of(word), rt = rt_of(word), rd = rd_of(word), sa = sa_of(word);
    // Both operands are copied before any result is written, so rd may name the same register as
    // rs or rt. In the names below, sa_ is a as a signed number and has nothing to do with the
    // shift amount sa.
    const uint64_t a = gpr(rs), b = gpr(rt);
    const int64_t sa_ = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
    const int32_t a32 = static_cast<int32_t>(a), b32 = static_cast<int32_t>(b);
    const uint32_t ua32 = static_cast<uint32_t>(a), ub32 = static_cast<uint32_t>(b);
    switch (word & 63) {
        case 0:
            set_gpr(rd, sign_extend_32(static_cast<uint32_t>(b) << sa));
            return true;
        case 2:
            set_gpr(rd, sign_extend_32(static_cast<uint32_t>(b) >> sa));
            return true;
        case 3:
            // The full 64-bit register is shifted before the result is cut to 32 bits, so bits of
            // the upper half can move in: 0x0000000100000000 shifted by 4 gives 0x10000000. For a
            // sign-extended operand this equals a plain 32-bit arithmetic shift.
            set_gpr(rd, sign_extend_32(static_cast<uint64_t>(sb >> sa)));
            return true;
        case 4:
            // Only the low five bits of the register count, so an amount of 33 shifts by 1. The
            // doubleword forms further down use six bits.
            set_gpr(rd, sign_extend_32(static_cast<uint32_t>(b) << (a & 31)));
            return true;
        case 6:
            set_gpr(rd, sign_extend_32(static_cast<uint32_t>(b) >> (a & 31)));
            return true;
        case 7:
            set_gpr(rd, sign_extend_32(static_cast<uint64_t>(sb >> (a & 31))));
            return true;
        case 8:
            jump_to(static_cast<uint32_t>(a));
            return true;
        case 9:
            // The target was already copied into a, so the link may overwrite the register that
            // held it. The link goes to rd, which need not be ra.
            set_gpr(rd, sign_extend_32(pc_ + 8));
            jump_to(static_cast<uint32_t>(a));
            return true;
        case 16:
            set_gpr(rd, hi);
            return true;
        case 17:
            hi = a;
            return true;
        case 18:
            set_gpr(rd, lo);
            return true;
        case 19:
            lo = a;
            return true;
        case 20:
            set_gpr(rd, b << (a & 63));
            return true;
        case 22:
            set_gpr(rd, b >> (a & 63));
            return true;
        case 23:
            set_gpr(rd, static_cast<uint64_t>(sb >> (a & 63)));
            return true;
        case 24: {
            const int64_t product = static_cast<int64_t>(a32) * b32;
            // Each half of the product is sign-extended on its own: -2 * 3 = -6 leaves
            // 0xFFFFFFFFFFFFFFFA in lo and all ones in hi.
            lo = sign_extend_32(static_cast<uint64_t>(product));
            hi = sign_extend_32(static_cast<uint64_t>(product) >> 32);
            return true;
        }
        case 25: {
            const uint64_t product = static_cast<uint64_t>(ua32) * ub32;
            // The halves are sign-extended even though the multiplication is unsigned: 0xFFFFFFFF
            // * 2 = 0x1FFFFFFFE leaves 0xFFFFFFFFFFFFFFFE in lo and 1 in hi.
            lo = sign_extend_32(product);
            hi = sign_extend_32(product >> 32);
            return true;
        }
        case 26:
            if (b32 == 0) {
                // Division by zero must be caught before the C++ operators, where it is undefined.
                // The quotient becomes 1 for a negative dividend and -1 otherwise, and the
                // dividend is left in hi as the remainder.
                lo = a32 < 0 ? 1 : ~uint64_t{0};
                hi = sign_extend_32(ua32);
            } else if (a32 == std::numeric_limits<int32_t>::min() && b32 == -1) {
                // The smallest integer divided by -1 does not fit the type and is undefined in C++
                // too, so the wrapped quotient, the dividend itself, is set by hand with remainder
                // 0.
                lo = sign_extend_32(ua32);
                hi = 0;
            } else {
                // C++ division truncates toward zero and the remainder takes the dividend's sign:
                // -7 / 2 leaves -3 in lo and -1 in hi.
                lo = sign_extend_32(static_cast<uint32_t>(a32 / b32));
                hi = sign_extend_32(static_cast<uint32_t>(a32 % b32));
            }
            return true;
        case 27:
            if (ub32 == 0) {
                lo = ~uint64_t{0};
                hi = sign_extend_32(ua32);
            } else {
                lo = sign_extend_32(ua32 / ub32);
                hi = sign_extend_32(ua32 % ub32);
            }
            return true;
        case 28: {
            // Needs a compiler with 128-bit integers. Widening one operand before the
            // multiplication keeps the upper 64 bits that go to hi.
            const __int128 product = static_cast<__int128>(sa_) * sb;
            lo = static_cast<uint64_t>(product);
            hi = static_cast<uint64_t>(product >> 64);
            return true;
        }
        case 29: {
            const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
            lo = static_cast<uint64_t>(product);
            hi = static_cast<uint64_t>(product >> 64);
            return true;
        }
        case 30:
            if (sb == 0) {
                lo = sa_ < 0 ? 1 : ~uint64_t{0};
                hi = a;
            } else if (sa_ == std::numeric_limits<int64_t>::min() && sb == -1) {
                lo = a;
                hi = 0;
            } else {
                lo = static_cast<uint64_t>(sa_ / sb);
                hi = static_cast<uint64_t>(sa_ % sb);
            }
            return true;
        case 31:
            lo = b == 0 ? ~uint64_t{0} : a / b;
            hi = b == 0 ? a : a % b;
            return true;
        case 32:
        case 33:
            set_gpr(rd, sign_extend_32(a + b));
            return true;
        case 34:
        case 35:
            set_gpr(rd, sign_extend_32(a - b));
            return true;
        case 36:
            set_gpr(rd, a & b);
            return true;
        case 37:
            set_gpr(rd, a | b);
            return true;
        case 38:
            set_gpr(rd, a ^ b);
            return true;
        case 39:
            set_gpr(rd, ~(a | b));
            return true;
        case 42:
            set_gpr(rd, sa_ < sb);
            return true;
        case 43:
            set_gpr(rd, a < b);
            return true;
        case 44:
        case 45:
            set_gpr(rd, a + b);
            return true;
        case 46:
        case 47:
            set_gpr(rd, a - b);
            return true;
        case 56:
            set_gpr(rd, b << sa);
            return true;
        case 58:
            set_gpr(rd, b >> sa);
            return true;
        case 59:
            set_gpr(rd, static_cast<uint64_t>(sb >> sa));
            return true;
        case 60:
            // The sa field has only five bits, so separate instructions add 32 to it and reach the
            // shifts from 32 to 63.
            set_gpr(rd, b << (sa + 32));
            return true;
        case 62:
            set_gpr(rd, b >> (sa + 32));
            return true;
        case 63:
            set_gpr(rd, static_cast<uint64_t>(sb >> (sa + 32)));
            return true;
        default:
            return word == 0;  // sll zero, zero, 0 is nop
    }
}

bool MipsInterpreter::execute_regimm(uint32_t word) {
    // Read before the link below is written, so a linking branch that tests ra sees its old value.
    const int64_t value = static_cast<int64_t>(gpr(rs_of(word)));
    const uint32_t code = rt_of(word);
    const bool less = value < 0;
    // The linking forms write ra whether or not the branch is taken, so this stands ahead of the
    // decision and uses pc_ before branch changes it.
    if (code == 16 || code == 17 || code == 18 || code == 19) {
        set_gpr(31, sign_extend_32(pc_ + 8));
    }
    switch (code) {
        case 0:
        case 2:
        case 16:
        case 18:
            branch(less, word, code == 2 || code == 18);
            return true;
        case 1:
        case 3:
        case 17:
        case 19:
            branch(!less, word, code == 3 || code == 19);
            return true;
        default:
            return false;
    }
}

bool MipsInterpreter::execute_cop1(uint32_t word) {
    const uint32_t sub = rs_of(word), rt = rt_of(word), fs = rd_of(word);
    switch (sub) {
        case 0:
            // The word moves go through float_word and set_float_word and so follow the FR mode,
            // whereas the doubleword moves take the numbered slot whole.
            set_gpr(rt, sign_extend_32(float_word(fs)));
            return true;
        case 1:
            set_gpr(rt, (&ctx_.f0)[fs].u64);
            return true;
        case 2:
            if (fs != 31) {
                return false;
            }
            set_gpr(rt, current_rounding_code());
            return true;
        case 4:
            set_float_word(fs, static_cast<uint32_t>(gpr(rt)));
            return true;
        case 5:
            (&ctx_.f0)[fs].u64 = gpr(rt);
            return true;
        case 6:
            if (fs != 31) {
                return false;
            }
            // Only the two lowest bits are used, as an index into rounding_modes. This sets the
            // host thread's mode, which later arithmetic and conversions follow and which stays in
            // force after call returns.
            std::fesetround(rounding_modes[gpr(rt) & 3]);
            return true;
        case 16:
        case 17:
        case 20:
        case 21:
            return execute_float_arithmetic(word, sub);
        default:
            return false;
    }
}

bool MipsInterpreter::execute_float_arithmetic(uint32_t word, uint32_t fmt) {
    const uint32_t ft = rt_of(word), fs = rd_of(word), fd = sa_of(word), funct = word & 63;
    // These two formats have integer sources and must be split off before the operands are read as
    // floats. A word source comes through the FR view, a 64-bit one from the whole slot.
    if (fmt == 20 || fmt == 21) {  // conversions from integers
        const int64_t integer =
            fmt == 20 ? static_cast<int32_t>(float_word(fs)) : static_cast<int64_t>((&ctx_.f0)[fs].u64);
        if (funct == 32) {
            // Converts straight from the 64-bit integer, so the value is rounded once; a detour
            // through double could round a large one twice.
            set_single(fd, static_cast<float>(integer));
        } else if (funct == 33) {
            set_double(fd, static_cast<double>(integer));
        } else {
            return false;
        }
        return true;
    }
    const bool is_double = fmt == 17;
    // Widening a single to double is exact, so compares, sign changes and conversions to integers
    // can share the double path for both formats.
    const double a = is_double ? double_value(fs) : single(fs);
    const double b = is_double ? double_value(ft) : single(ft);
    auto result = [&](double value) {
        if (is_double) {
            set_double(fd, value);
        } else {
            set_single(fd, static_cast<float>(value));
        }
    };
    // Single arithmetic is done in single precision, as the console does.
    const float af = single(fs), bf = single(ft);
    if (funct >= 48) {
        const bool unordered = std::isnan(a) || std::isnan(b);
        const bool equal = !unordered && a == b;
        const bool less = !unordered && a < b;
        // The low three bits of funct pick the relations that make the condition true. For 60 only
        // bit 4 counts, giving less; 62 adds bit 2, giving less or equal. With a NaN operand, less
        // and equal are false and only bit 1 can set the condition.
        condition = ((funct & 4) && less) || ((funct & 2) && equal) || ((funct & 1) && unordered);
        return true;
    }
    switch (funct) {
        case 0:
            is_double ? set_double(fd, a + b) : set_single(fd, af + bf);
            return true;
        case 1:
            is_double ? set_double(fd, a - b) : set_single(fd, af - bf);
            return true;
        case 2:
            is_double ? set_double(fd, a * b) : set_single(fd, af * bf);
            return true;
        case 3:
            is_double ? set_double(fd, a / b) : set_single(fd, af / bf);
            return true;
        case 4:
            is_double ? set_double(fd, std::sqrt(a)) : set_single(fd, std::sqrt(af));
            return true;
        case 5:
            result(std::fabs(a));
            return true;
        case 6:  // mov.s copies the single (the slot's low word), mov.d the whole slot
            if (is_double) {
                (&ctx_.f0)[fd].u64 = (&ctx_.f0)[fs].u64;
            } else {
                uint64_t& slot = (&ctx_.f0)[fd].u64;
                slot = (slot & 0xFFFFFFFF00000000) | ((&ctx_.f0)[fs].u64 & 0xFFFFFFFF);
            }
            return true;
        case 7:
            result(-a);
            return true;
        // Functions 8 to 11 give 64-bit integers and replace the whole slot; 12 to 15 are the same
        // four roundings with 32-bit results, written through set_float_word so that the other
        // half of the slot stays.
        case 8:
            (&ctx_.f0)[fd].u64 = static_cast<uint64_t>(to_integer<int64_t>(round_half_even(a)));
            return true;
        case 9:
            (&ctx_.f0)[fd].u64 = static_cast<uint64_t>(to_integer<int64_t>(std::trunc(a)));
            return true;
        case 10:
            (&ctx_.f0)[fd].u64 = static_cast<uint64_t>(to_integer<int64_t>(std::ceil(a)));
            return true;
        case 11:
            (&ctx_.f0)[fd].u64 = static_cast<uint64_t>(to_integer<int64_t>(std::floor(a)));
            return true;
        case 12:
            set_float_word(fd, static_cast<uint32_t>(to_integer<int32_t>(round_half_even(a))));
            return true;
        case 13:
            set_float_word(fd, static_cast<uint32_t>(to_integer<int32_t>(std::trunc(a))));
            return true;
        case 14:
            set_float_word(fd, static_cast<uint32_t>(to_integer<int32_t>(std::ceil(a))));
            return true;
        case 15:
            set_float_word(fd, static_cast<uint32_t>(to_integer<int32_t>(std::floor(a))));
            return true;
        case 32:
            set_single(fd, static_cast<float>(a));
            // The source format decides whether the word is known: conversion to single is
            // accepted only from double, and the next case accepts conversion to double only from
            // single.
            return is_double;
        case 33:
            set_double(fd, a);
            return !is_double;
        case 36:
            // Unlike the fixed roundings above, nearbyint follows the host's current mode, the one
            // set through the control register: 2.7 gives 3 in nearest mode and 2 toward zero.
            set_float_word(fd, static_cast<uint32_t>(to_integer<int32_t>(std::nearbyint(a))));
            return true;
        case 37:
            (&ctx_.f0)[fd].u64 = static_cast<uint64_t>(to_integer<int64_t>(std::nearbyint(a)));
            return true;
        default:
            return false;
    }
}

bool MipsInterpreter::execute_memory(uint32_t word, uint32_t opcode) {
    const uint32_t rt = rt_of(word);
    // The sum is cut to 32 bits and sign-extended, so an address that overflows 32 bits wraps.
    const uint64_t address = sign_extend_32(gpr(rs_of(word)) + sign_extend_16(immediate_of(word)));
    // Serves as the data of the integer stores and as the bits that an unaligned load leaves in
    // place; for float loads and stores rt names a float register and this value is not used.
    const uint64_t old = gpr(rt);
    switch (opcode) {
        case 32:
            // The cast to a signed byte extends the sign through all 64 bits; the unsigned load
            // below leaves the byte zero-extended.
            set_gpr(rt, static_cast<uint64_t>(static_cast<int8_t>(load_byte(address))));
            return true;
        case 36:
            set_gpr(rt, load_byte(address));
            return true;
        case 33:
            set_gpr(rt, sign_extend_16(static_cast<uint32_t>(load_big_endian(address, 2))));
            return true;
        case 37:
            set_gpr(rt, load_big_endian(address, 2));
            return true;
        case 35:
            set_gpr(rt, sign_extend_32(load_big_endian(address, 4)));
            return true;
        case 39:
            set_gpr(rt, load_big_endian(address, 4));
            return true;
        case 55:
            set_gpr(rt, load_big_endian(address, 8));
            return true;
        case 49:
            set_float_word(rt, static_cast<uint32_t>(load_big_endian(address, 4)));
            return true;
        case 53:
            (&ctx_.f0)[rt].u64 = load_big_endian(address, 8);
            return true;
        case 40:
            store_byte(address, static_cast<uint8_t>(old));
            return true;
        case 41:
            store_big_endian(address, old, 2);
            return true;
        case 43:
            store_big_endian(address, old, 4);
            return true;
        case 63:
            store_big_endian(address, old, 8);
            return true;
        case 57:
            store_big_endian(address, float_word(rt), 4);
            return true;
        case 61:
            store_big_endian(address, (&ctx_.f0)[rt].u64, 8);
            return true;
        default:
            break;
    }
    // Unaligned forms: the left ones move the bytes from the address up to the end of the aligned
    // unit into (or from) the value's high end, the right ones the bytes from the unit's start up
    // to the address into (or from) its low end.
    const bool wide = opcode == 26 || opcode == 27 || opcode == 44 || opcode == 45;
    const unsigned size = wide ? 8 : 4;
    const unsigned offset = static_cast<unsigned>(address & (size - 1));
    const bool left = opcode == 26 || opcode == 34 || opcode == 44 || opcode == 42;
    // With an address whose offset in its word is 1, a left form moves the three bytes at offsets
    // 1 to 3 and a right form the two at offsets 1 and 0. A left form at A and a right form at A +
    // 3 together cover an unaligned word.
    const unsigned count = left ? size - offset : offset + 1;
    const uint64_t width_mask = wide ? ~uint64_t{0} : 0xFFFFFFFF;
    switch (opcode) {
        case 26:
        case 27:
        case 34:
        case 38: {
            // Starts from the old register so that bytes the loop does not reach survive. A left
            // word load at offset 1 of bytes 11 22 33 over 0xAABBCCDD yields 0x112233DD.
            uint64_t value = old & width_mask;
            for (unsigned i = 0; i < count; ++i) {
                const unsigned shift = left ? 8 * (size - 1 - i) : 8 * i;
                const uint64_t byte = left ? load_byte(address + i) : load_byte(address - i);
                value = (value & ~(uint64_t{0xFF} << shift)) | (byte << shift);
            }
            if (wide) {
                set_gpr(rt, value);
            } else if (left || count == 4) {  // the word's sign bit was loaded
                set_gpr(rt, sign_extend_32(value));
            } else {
                // A right load of fewer than four bytes does not reach the word's sign bit, so the
                // register's upper half is kept; value has only 32 bits here thanks to width_mask.
                set_gpr(rt, (old & 0xFFFFFFFF00000000) | value);
            }
            return true;
        }
        case 42:
        case 44:
        case 45:
        case 46:
            // Mirrors the load loop with the same shifts, writing register bytes to memory. Only
            // count bytes are stored, so the rest of the aligned unit stays untouched.
            for (unsigned i = 0; i < count; ++i) {
                const unsigned shift = left ? 8 * (size - 1 - i) : 8 * i;
                const uint8_t byte = static_cast<uint8_t>(old >> shift);
                if (left) {
                    store_byte(address + i, byte);
                } else {
                    store_byte(address - i, byte);
                }
            }
            return true;
        default:
            return false;
    }
}

}  // namespace test_support
