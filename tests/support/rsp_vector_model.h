#pragma once
// A plain scalar model of the signal processor's vector unit, written lane by lane from the
// processor's definitions with a 64-bit integer per lane for the 48-bit accumulator. The tests
// of the translated audio microcode compare the SIMD vector unit with it bit for bit, and the
// benchmark measures both on the same lanes. Registers and lanes are in element order (element
// 0, the most significant halfword, first).
#include <array>
#include <cstdint>

namespace test_support::rsp_model {

using Vector = std::array<uint16_t, 8>;
using Flags = std::array<bool, 8>;

struct VectorState {
    std::array<Vector, 32> registers{};
    std::array<int64_t, 8> accumulator{};  // 48-bit two's complement, kept sign-extended
    Flags carry_not_equal{};               // VCO high
    Flags carry{};                         // VCO low
    Flags compare_high{};                  // VCC high
    Flags compare_low{};                   // VCC low
    Flags clip{};                          // VCE

    uint16_t high(int lane) const {
        return static_cast<uint16_t>(accumulator[lane] >> 32);
    }
    uint16_t middle(int lane) const {
        return static_cast<uint16_t>(accumulator[lane] >> 16);
    }
    uint16_t low(int lane) const {
        return static_cast<uint16_t>(accumulator[lane]);
    }
    void set_slices(int lane, uint16_t high, uint16_t middle, uint16_t low);
};

// The element of vt that lane k of the second operand takes under selector e (0..15).
int selected_element(int lane, int e);

using Operation = void (*)(VectorState& state, int vd, int vs, int vt, int e);

void vmulf(VectorState& state, int vd, int vs, int vt, int e);
void vmacf(VectorState& state, int vd, int vs, int vt, int e);
void vmudl(VectorState& state, int vd, int vs, int vt, int e);
void vmudm(VectorState& state, int vd, int vs, int vt, int e);
void vmudn(VectorState& state, int vd, int vs, int vt, int e);
void vmudh(VectorState& state, int vd, int vs, int vt, int e);
void vmadm(VectorState& state, int vd, int vs, int vt, int e);
void vmadn(VectorState& state, int vd, int vs, int vt, int e);
void vmadh(VectorState& state, int vd, int vs, int vt, int e);
void vadd(VectorState& state, int vd, int vs, int vt, int e);
void vsub(VectorState& state, int vd, int vs, int vt, int e);
void vaddc(VectorState& state, int vd, int vs, int vt, int e);
void vand(VectorState& state, int vd, int vs, int vt, int e);
void vxor(VectorState& state, int vd, int vs, int vt, int e);
void vlt(VectorState& state, int vd, int vs, int vt, int e);
void vge(VectorState& state, int vd, int vs, int vt, int e);

// Reading one slice of the accumulator: 8 high, 9 middle, 10 low.
void vsar(VectorState& state, int vd, int slice);

// Loads and stores through the runtime's data memory (recomp::rsp_dmem(), byte A at
// (A xor 3) & 0xFFF), at base + offset x size.
void lsv(VectorState& state, int vt, int element, uint32_t base, int32_t offset);
void ldv(VectorState& state, int vt, int element, uint32_t base, int32_t offset);
void lqv(VectorState& state, int vt, int element, uint32_t base, int32_t offset);
void lrv(VectorState& state, int vt, int element, uint32_t base, int32_t offset);
void ssv(VectorState& state, int vt, int element, uint32_t base, int32_t offset);
void sdv(VectorState& state, int vt, int element, uint32_t base, int32_t offset);
void sqv(VectorState& state, int vt, int element, uint32_t base, int32_t offset);

}  // namespace test_support::rsp_model
