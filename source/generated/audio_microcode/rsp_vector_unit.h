#pragma once
// The signal processor's vector unit as the translated audio microcode runs on it: 32 registers
// of eight 16-bit elements, a 48-bit accumulator per lane kept as three 16-bit slices, the
// carry, compare and clip flags, the element selector, and the loads, stores and arithmetic
// with the processor's rounding and clamping.
//
// Element k of a register is its k-th big-endian halfword (element 0 the most significant) and
// is kept in host lane 7 - k, register byte i at host byte 15 - i, so one host SIMD register
// holds one vector register. Flags are lane masks: 0xFFFF set, 0 clear.
//
// The operations are built with SSE4.1 (byte shuffles and blends); this header needs only SSE2
// and may be included anywhere.
#include <emmintrin.h>

#include <cstdint>

namespace generated::audio_microcode {

using RspVector = __m128i;

// One task's vector state, all zero when the task starts.
struct RspVectorState {
    RspVector registers[32];
    RspVector accumulator_high;    // bits 32..47 of each lane's accumulator
    RspVector accumulator_middle;  // bits 16..31
    RspVector accumulator_low;     // bits 0..15
    RspVector carry_not_equal;     // VCO high
    RspVector carry;               // VCO low
    RspVector compare_high;        // VCC high
    RspVector compare_low;         // VCC low
    RspVector clip;                // VCE
    RspVector spare;               // touched by no operation of this microcode
};

// Element k (0 = most significant) of a register, and setting it.
uint16_t vector_element(const RspVector& vector, int element);
void set_vector_element(RspVector& vector, int element, uint16_t value);

// ---- Loads and stores: register vt, byte element e, address base + offset x size; every
// byte goes through the data-memory rule, so addresses wrap at 4 KiB.
void lsv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset);  // 2 bytes
void ldv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset);  // 8 bytes
// 16 bytes, stopping before register byte 16 and before the next 16-byte boundary of the address.
void lqv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset);
// Register bytes 16 - (A & 15) + e .. 15 from A & ~15 upward (nothing when A is 16-aligned).
void lrv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset);
void ssv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset);
void sdv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset);
void sqv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset);

// ---- Arithmetic: vd <- vs op vt', vt' chosen from vt by the element selector e (0..15).
void vmulf(RspVectorState& state, int vd, int vs, int vt, int e);
void vmacf(RspVectorState& state, int vd, int vs, int vt, int e);
void vmudl(RspVectorState& state, int vd, int vs, int vt, int e);
void vmudm(RspVectorState& state, int vd, int vs, int vt, int e);
void vmudn(RspVectorState& state, int vd, int vs, int vt, int e);
void vmudh(RspVectorState& state, int vd, int vs, int vt, int e);
void vmadm(RspVectorState& state, int vd, int vs, int vt, int e);
void vmadn(RspVectorState& state, int vd, int vs, int vt, int e);
void vmadh(RspVectorState& state, int vd, int vs, int vt, int e);
void vadd(RspVectorState& state, int vd, int vs, int vt, int e);
void vsub(RspVectorState& state, int vd, int vs, int vt, int e);
void vaddc(RspVectorState& state, int vd, int vs, int vt, int e);
void vand(RspVectorState& state, int vd, int vs, int vt, int e);
void vxor(RspVectorState& state, int vd, int vs, int vt, int e);
void vlt(RspVectorState& state, int vd, int vs, int vt, int e);
void vge(RspVectorState& state, int vd, int vs, int vt, int e);

// Reading the accumulator (VSAR): vd <- one slice; the selector values are the instruction's.
enum class AccumulatorSlice {
    high = 8,
    middle = 9,
    low = 10
};
void vsar(RspVectorState& state, int vd, AccumulatorSlice slice);

}  // namespace generated::audio_microcode
