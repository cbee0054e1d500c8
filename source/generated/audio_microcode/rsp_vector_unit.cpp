// The vector unit's operations one call each, on a task's RspVectorState: each reads its
// operands from the state, runs the inline operation of rsp_vector_ops.h and writes back what
// that operation changes. The multiply family works on the accumulator's three 16-bit slices:
// each product is split into slices and added with the carries of every 16-bit addition
// propagated upward, so the slices always hold the exact 48-bit sum; results clamp with one
// signed 32-to-16-bit pack of the middle and high slices.
#include "audio_microcode/rsp_vector_unit.h"

#include "audio_microcode/rsp_vector_ops.h"
#include "recomp/rsp.h"

namespace generated::audio_microcode {
namespace {

using Operation = RspVector (*)(Accumulator&, RspVector, RspVector);
using FlagOperation = RspVector (*)(Accumulator&, VectorFlags&, RspVector, RspVector);

// vd = op(vs, vt'), with the accumulator read from and written back to the state.
template <Operation operation>
void run(RspVectorState& state, int vd, int vs, int vt, int e) {
    Accumulator acc = accumulator_of(state);
    state.registers[vd] = operation(acc, state.registers[vs], select(state.registers[vt], e));
    keep_accumulator(state, acc);
}

// The same for the operations that read or write the flags.
template <FlagOperation operation>
void run_with_flags(RspVectorState& state, int vd, int vs, int vt, int e) {
    Accumulator acc = accumulator_of(state);
    VectorFlags flags = flags_of(state);
    state.registers[vd] = operation(acc, flags, state.registers[vs], select(state.registers[vt], e));
    keep_accumulator(state, acc);
    keep_flags(state, flags);
}

uint32_t address_of(uint32_t base, int32_t offset, uint32_t size) {
    return base + static_cast<uint32_t>(offset) * size;
}

}  // namespace

uint16_t vector_element(const RspVector& vector, int element) {
    return element_of(vector, element);
}

void set_vector_element(RspVector& vector, int element, uint16_t value) {
    vector = with_element(vector, element, value);
}

// ---- Loads and stores.

void lsv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    state.registers[vt] =
        audio_microcode::lsv(state.registers[vt], recomp::rsp_dmem(), address_of(base, offset, 2), element);
}

void ldv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    state.registers[vt] =
        audio_microcode::ldv(state.registers[vt], recomp::rsp_dmem(), address_of(base, offset, 8), element);
}

void lqv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    state.registers[vt] =
        audio_microcode::lqv(state.registers[vt], recomp::rsp_dmem(), address_of(base, offset, 16), element);
}

void lrv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    state.registers[vt] =
        audio_microcode::lrv(state.registers[vt], recomp::rsp_dmem(), address_of(base, offset, 16), element);
}

void ssv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    audio_microcode::ssv(state.registers[vt], recomp::rsp_dmem(), address_of(base, offset, 2), element);
}

void sdv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    audio_microcode::sdv(state.registers[vt], recomp::rsp_dmem(), address_of(base, offset, 8), element);
}

void sqv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    audio_microcode::sqv(state.registers[vt], recomp::rsp_dmem(), address_of(base, offset, 16), element);
}

// ---- Arithmetic.

void vmulf(RspVectorState& state, int vd, int vs, int vt, int e) {
    run<audio_microcode::vmulf>(state, vd, vs, vt, e);
}
void vmacf(RspVectorState& state, int vd, int vs, int vt, int e) {
    run<audio_microcode::vmacf>(state, vd, vs, vt, e);
}
void vmudl(RspVectorState& state, int vd, int vs, int vt, int e) {
    run<audio_microcode::vmudl>(state, vd, vs, vt, e);
}
void vmudm(RspVectorState& state, int vd, int vs, int vt, int e) {
    run<audio_microcode::vmudm>(state, vd, vs, vt, e);
}
void vmudn(RspVectorState& state, int vd, int vs, int vt, int e) {
    run<audio_microcode::vmudn>(state, vd, vs, vt, e);
}
void vmudh(RspVectorState& state, int vd, int vs, int vt, int e) {
    run<audio_microcode::vmudh>(state, vd, vs, vt, e);
}
void vmadm(RspVectorState& state, int vd, int vs, int vt, int e) {
    run<audio_microcode::vmadm>(state, vd, vs, vt, e);
}
void vmadn(RspVectorState& state, int vd, int vs, int vt, int e) {
    run<audio_microcode::vmadn>(state, vd, vs, vt, e);
}
void vmadh(RspVectorState& state, int vd, int vs, int vt, int e) {
    run<audio_microcode::vmadh>(state, vd, vs, vt, e);
}
void vadd(RspVectorState& state, int vd, int vs, int vt, int e) {
    run_with_flags<audio_microcode::vadd>(state, vd, vs, vt, e);
}
void vsub(RspVectorState& state, int vd, int vs, int vt, int e) {
    run_with_flags<audio_microcode::vsub>(state, vd, vs, vt, e);
}
void vaddc(RspVectorState& state, int vd, int vs, int vt, int e) {
    run_with_flags<audio_microcode::vaddc>(state, vd, vs, vt, e);
}
void vand(RspVectorState& state, int vd, int vs, int vt, int e) {
    run<audio_microcode::vand>(state, vd, vs, vt, e);
}
void vxor(RspVectorState& state, int vd, int vs, int vt, int e) {
    run<audio_microcode::vxor>(state, vd, vs, vt, e);
}
void vlt(RspVectorState& state, int vd, int vs, int vt, int e) {
    run_with_flags<audio_microcode::vlt>(state, vd, vs, vt, e);
}
void vge(RspVectorState& state, int vd, int vs, int vt, int e) {
    run_with_flags<audio_microcode::vge>(state, vd, vs, vt, e);
}

void vsar(RspVectorState& state, int vd, AccumulatorSlice slice) {
    switch (slice) {
        case AccumulatorSlice::high:
            state.registers[vd] = state.accumulator_high;
            break;
        case AccumulatorSlice::middle:
            state.registers[vd] = state.accumulator_middle;
            break;
        case AccumulatorSlice::low:
            state.registers[vd] = state.accumulator_low;
            break;
    }
}

}  // namespace generated::audio_microcode
