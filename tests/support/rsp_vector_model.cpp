/*
 * Works vector operations out lane by lane on a VectorState, whose registers, accumulator and
 * flags carry over from one operation to the next. Arithmetic goes through for_each_lane, which
 * picks the operand elements, calls a small function that updates the accumulator and returns the
 * lane's result, and writes vd last. The multiplies share multiply() and the compares share
 * select(). Because state persists, order matters: vaddc leaves the carries that the next vadd or
 * vsub consumes, and a vmad* adds to what earlier multiplies left. Loads and stores move single
 * bytes between a register and data memory.
 */
#include "support/rsp_vector_model.h"

#include <algorithm>

#include "recomp/rsp.h"

namespace test_support::rsp_model {
namespace {

constexpr int64_t accumulator_span = int64_t{1} << 48;

// Keeps the low 48 bits and sign-extends them, so overflow wraps as in a 48-bit register: 2^47
// becomes -2^47.
int64_t wrap48(int64_t value) {
    int64_t wrapped = value & (accumulator_span - 1);
    return wrapped >= accumulator_span / 2 ? wrapped - accumulator_span : wrapped;
}

int32_t as_signed(uint16_t value) {
    return static_cast<int16_t>(value);
}

// Saturates to the signed range and returns the bits: 40000 gives 0x7FFF, -40000 gives 0x8000.
uint16_t clamp16(int64_t value) {
    return static_cast<uint16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

// vs and vt' of one lane.
struct Lane {
    uint16_t s;
    uint16_t t;
};

// Runs `body(lane, operands)` for every lane with the operands read before any result is
// written (vd may be vs or vt), then stores the results into vd.
template <typename Body>
void for_each_lane(VectorState& state, int vd, int vs, int vt, int e, Body body) {
    Vector s = state.registers[vs];
    Vector t = state.registers[vt];
    Vector result{};
    for (int k = 0; k < 8; ++k) {
        result[k] = body(k, Lane{s[k], t[selected_element(k, e)]});
    }
    state.registers[vd] = result;
}

// Replaces bits 15..0 of the accumulator and leaves the upper two slices, as the add, logic and
// compare operations need.
void set_low_slice(VectorState& state, int lane, uint16_t value) {
    state.set_slices(lane, state.high(lane), state.middle(lane), value);
}

// The multiply family: the accumulator set (or added to) from the product, then the result.
enum class Result {
    clamped_upper,
    low,
    middle,
    low_unless_saturated
};

// Reads the accumulator after the product has gone in, so the caller must update it first.
uint16_t result_of(const VectorState& state, int lane, Result kind) {
    int64_t accumulator = state.accumulator[lane];
    switch (kind) {
        case Result::clamped_upper:
            return clamp16(accumulator >> 16);
        case Result::low:
            return state.low(lane);
        case Result::middle:
            return state.middle(lane);
        case Result::low_unless_saturated:
            // The low slice is valid only while the upper 32 bits fit a signed halfword. An
            // accumulator of 0x80000000 has 32768 there and gives 0xFFFF; one just below
            // -0x80000000 gives 0.
            if ((accumulator >> 16) >= -32768 && (accumulator >> 16) <= 32767) {
                return state.low(lane);
            }
            return accumulator < 0 ? 0 : 0xFFFF;
    }
    return 0;
}

template <typename Product>
void multiply(VectorState& state, int vd, int vs, int vt, int e, bool accumulate, Result kind, Product product) {
    for_each_lane(state, vd, vs, vt, e, [&](int k, Lane lane) {
        int64_t value = product(lane);
        // The sum is formed in 64 bits and then wrapped; saturation touches the register result,
        // not the accumulator.
        state.accumulator[k] = wrap48(accumulate ? state.accumulator[k] + value : value);
        return result_of(state, k, kind);
    });
}

// -32768 squared and doubled is 2^31, which needs the 64-bit type.
int64_t doubled(Lane l) {
    return 2 * int64_t{as_signed(l.s)} * as_signed(l.t);
}
int64_t signed_by_unsigned(Lane l) {
    return int64_t{as_signed(l.s)} * l.t;
}
int64_t unsigned_by_signed(Lane l) {
    return int64_t{l.s} * as_signed(l.t);
}
// Multiplying by 65536 places the product in the high and middle slices and is well defined for
// negative products too.
int64_t shifted(Lane l) {
    return (int64_t{as_signed(l.s)} * as_signed(l.t)) * 65536;
}

void clear_carry(VectorState& state) {
    state.carry.fill(false);
    state.carry_not_equal.fill(false);
}

// VLT and VGE: `chooses(lane, equal_flags)` says whether lane takes vs.
template <typename Chooses>
void select(VectorState& state, int vd, int vs, int vt, int e, Chooses chooses) {
    // Collected apart from the state and stored after the loop, when all lanes have been decided.
    Flags chosen{};
    for_each_lane(state, vd, vs, vt, e, [&](int k, Lane l) {
        // The last argument settles ties: it is true when an earlier operation left both carry
        // flags of the lane set.
        chosen[k] = chooses(as_signed(l.s), as_signed(l.t), state.carry_not_equal[k] && state.carry[k]);
        uint16_t result = chosen[k] ? l.s : l.t;
        set_low_slice(state, k, result);
        return result;
    });
    state.compare_low = chosen;
    state.compare_high.fill(false);
    // The compare uses up the carries, so they are cleared once the lanes have read them.
    clear_carry(state);
}

// Bytes lie reversed within each 32-bit word: address 5 is at index 6. The mask wraps addresses at
// 4 KiB, so 0x1000 is address 0 again.
uint8_t& dmem(uint32_t address) {
    return recomp::rsp_dmem()[(address ^ 3) & 0xFFF];
}

// Register byte i of a vector (element i / 2, high byte first).
uint8_t register_byte(const Vector& v, int i) {
    return static_cast<uint8_t>(i % 2 == 0 ? v[i / 2] >> 8 : v[i / 2]);
}
void set_register_byte(Vector& v, int i, uint8_t value) {
    uint16_t& element = v[i / 2];
    element = i % 2 == 0 ? static_cast<uint16_t>((element & 0x00FF) | (value << 8))
                         : static_cast<uint16_t>((element & 0xFF00) | value);
}

// Stops at register byte 15 without wrapping round: 8 bytes from byte 12 fill just bytes 12 to 15.
void load(Vector& v, int first_byte, uint32_t address, int count) {
    for (int i = 0; i < count && first_byte + i < 16; ++i) {
        set_register_byte(v, first_byte + i, dmem(address + i));
    }
}
void store(const Vector& v, int first_byte, uint32_t address, int count) {
    for (int i = 0; i < count && first_byte + i < 16; ++i) {
        dmem(address + i) = register_byte(v, first_byte + i);
    }
}
// Unsigned arithmetic makes negative offsets work modulo 2^32: base 0x20, offset -1 and size 16
// give 0x10.
uint32_t address_of(uint32_t base, int32_t offset, uint32_t size) {
    return base + static_cast<uint32_t>(offset) * size;
}

}  // namespace

// Bit 15 of the high slice is the sign: slices 0xFFFF, 0, 0 store -2^32.
void VectorState::set_slices(int lane, uint16_t high, uint16_t middle, uint16_t low) {
    accumulator[lane] = wrap48((int64_t{high} << 32) | (int64_t{middle} << 16) | low);
}

int selected_element(int lane, int e) {
    if (e <= 1) {
        return lane;
    }
    // Pairs share their even element: lanes 4 and 5 both take 4.
    if (e == 2) {
        return lane & 6;
    }
    // Pairs share their odd element: lanes 4 and 5 both take 5.
    if (e == 3) {
        return lane | 1;
    }
    // Each half of the vector repeats one of its own elements: e = 6 gives element 2 to lanes 0-3
    // and element 6 to lanes 4-7.
    if (e <= 7) {
        return (lane & 4) + (e - 4);
    }
    // One element goes to all lanes: e = 11 gives element 3.
    return e - 8;
}

// Adding 0x8000 rounds the upper part to nearest. 0x8000 times 0x8000 gives 2^31 + 0x8000, whose
// upper part 32768 is clamped to 0x7FFF.
void vmulf(VectorState& s, int vd, int vs, int vt, int e) {
    multiply(s, vd, vs, vt, e, false, Result::clamped_upper, [](Lane l) {
        return doubled(l) + 0x8000;
    });
}
// Adds no rounding constant; one brought in by an earlier vmulf stays in the sum.
void vmacf(VectorState& s, int vd, int vs, int vt, int e) {
    multiply(s, vd, vs, vt, e, true, Result::clamped_upper, doubled);
}
// Keeps the upper half of the unsigned product: 0xFFFF times 0xFFFF is 0xFFFE0001 and leaves
// 0xFFFE.
void vmudl(VectorState& s, int vd, int vs, int vt, int e) {
    multiply(s, vd, vs, vt, e, false, Result::low, [](Lane l) {
        return (int64_t{l.s} * l.t) >> 16;
    });
}
void vmudm(VectorState& s, int vd, int vs, int vt, int e) {
    multiply(s, vd, vs, vt, e, false, Result::middle, signed_by_unsigned);
}
void vmudn(VectorState& s, int vd, int vs, int vt, int e) {
    multiply(s, vd, vs, vt, e, false, Result::low, unsigned_by_signed);
}
void vmudh(VectorState& s, int vd, int vs, int vt, int e) {
    multiply(s, vd, vs, vt, e, false, Result::clamped_upper, shifted);
}
void vmadm(VectorState& s, int vd, int vs, int vt, int e) {
    multiply(s, vd, vs, vt, e, true, Result::clamped_upper, signed_by_unsigned);
}
void vmadn(VectorState& s, int vd, int vs, int vt, int e) {
    multiply(s, vd, vs, vt, e, true, Result::low_unless_saturated, unsigned_by_signed);
}
void vmadh(VectorState& s, int vd, int vs, int vt, int e) {
    multiply(s, vd, vs, vt, e, true, Result::clamped_upper, shifted);
}

// The accumulator takes the wrapped sum and the register the clamped one: 0x7FFF + 1 leaves 0x8000
// in the low slice and 0x7FFF in vd.
void vadd(VectorState& state, int vd, int vs, int vt, int e) {
    for_each_lane(state, vd, vs, vt, e, [&](int k, Lane l) {
        int32_t sum = as_signed(l.s) + as_signed(l.t) + (state.carry[k] ? 1 : 0);
        set_low_slice(state, k, static_cast<uint16_t>(sum));
        return clamp16(sum);
    });
    clear_carry(state);
}

// Here the carry flag acts as a borrow.
void vsub(VectorState& state, int vd, int vs, int vt, int e) {
    for_each_lane(state, vd, vs, vt, e, [&](int k, Lane l) {
        int32_t difference = as_signed(l.s) - as_signed(l.t) - (state.carry[k] ? 1 : 0);
        set_low_slice(state, k, static_cast<uint16_t>(difference));
        return clamp16(difference);
    });
    clear_carry(state);
}

// Unsigned and unclamped: 0xFFFF + 1 gives 0 and sets the carry, which a following vadd adds to
// the upper halves of 32-bit numbers.
void vaddc(VectorState& state, int vd, int vs, int vt, int e) {
    Flags carry{};
    for_each_lane(state, vd, vs, vt, e, [&](int k, Lane l) {
        uint32_t sum = uint32_t{l.s} + l.t;
        carry[k] = sum > 0xFFFF;
        set_low_slice(state, k, static_cast<uint16_t>(sum));
        return static_cast<uint16_t>(sum);
    });
    state.carry = carry;
    state.carry_not_equal.fill(false);
}

void vand(VectorState& state, int vd, int vs, int vt, int e) {
    for_each_lane(state, vd, vs, vt, e, [&](int k, Lane l) {
        set_low_slice(state, k, l.s & l.t);
        return static_cast<uint16_t>(l.s & l.t);
    });
}

void vxor(VectorState& state, int vd, int vs, int vt, int e) {
    for_each_lane(state, vd, vs, vt, e, [&](int k, Lane l) {
        set_low_slice(state, k, l.s ^ l.t);
        return static_cast<uint16_t>(l.s ^ l.t);
    });
}

// On equal operands vd is the same either way, but the tie rule still decides the compare_low
// flag.
void vlt(VectorState& state, int vd, int vs, int vt, int e) {
    select(state, vd, vs, vt, e, [](int32_t s, int32_t t, bool both) {
        return s < t || (s == t && both);
    });
}

// The exact complement of vlt, ties included.
void vge(VectorState& state, int vd, int vs, int vt, int e) {
    select(state, vd, vs, vt, e, [](int32_t s, int32_t t, bool both) {
        return s > t || (s == t && !both);
    });
}

// Slices other than 8 and 9 read the low one; the accumulator is unchanged.
void vsar(VectorState& state, int vd, int slice) {
    for (int k = 0; k < 8; ++k) {
        state.registers[vd][k] = slice == 8 ? state.high(k) : slice == 9 ? state.middle(k) : state.low(k);
    }
}

void lsv(VectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    load(state.registers[vt], element, address_of(base, offset, 2), 2);
}
void ldv(VectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    load(state.registers[vt], element, address_of(base, offset, 8), 8);
}
// Loads up to the end of the 16-byte line: address 0x106 gives 10 bytes, 0x106 to 0x10F.
void lqv(VectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    uint32_t address = address_of(base, offset, 16);
    load(state.registers[vt], element, address, 16 - static_cast<int>(address & 15));
}
// The other half of an unaligned load: address 0x116 puts the 6 bytes from 0x110 into register
// bytes 10 to 15. An aligned address loads nothing and leaves the register as it was.
void lrv(VectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    uint32_t address = address_of(base, offset, 16);
    int count = static_cast<int>(address & 15);
    load(state.registers[vt], 16 - count + element, address & ~15u, count);
}
void ssv(VectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    store(state.registers[vt], element, address_of(base, offset, 2), 2);
}
void sdv(VectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    store(state.registers[vt], element, address_of(base, offset, 8), 8);
}
// Like lqv, ends at the 16-byte line, so memory past it keeps its contents.
void sqv(VectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    uint32_t address = address_of(base, offset, 16);
    store(state.registers[vt], element, address, 16 - static_cast<int>(address & 15));
}

}  // namespace test_support::rsp_model
