// The audio microcode's vector unit: the multiply-accumulate family (one of each of its nine
// operations, as the resampler and the decoder chain them) and the loads and stores, per
// operation, beside the scalar 48-bit model doing the same operations on the same lanes.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "audio_microcode/rsp_vector_unit.h"
#include "audio_vector_unit.h"
#include "support/rsp_vector_model.h"

namespace korvel_bench {
namespace {

namespace audio = generated::audio_microcode;
namespace model = test_support::rsp_model;

// Both units start from the same register contents, as the value depends on nothing but the
// register and lane numbers. The product wraps at 32 bits, and the shift and cast keep its bits 13
// to 28: register 0 holds 0 in lane 0 and 0xF1BB in lane 1.
template <typename State>
void fill_registers(State& state, void (*set)(State&, int, int, uint16_t)) {
    for (int r = 0; r < 32; ++r) {
        for (int k = 0; k < 8; ++k) {
            set(state, r, k, static_cast<uint16_t>((r * 8 + k) * 2654435761u >> 13));
        }
    }
}

void set_simd(audio::RspVectorState& state, int r, int k, uint16_t value) {
    audio::set_vector_element(state.registers[r], k, value);
}
void set_scalar(model::VectorState& state, int r, int k, uint16_t value) {
    state.registers[r][k] = value;
}

// The same chain on both units: set, accumulate, read, with selectors 0, a quarter and an element.
template <typename State, typename Operations>
void multiply_family(State& state, const Operations& o) {
    // The order matters: a vmud or vmulf starts the accumulator afresh and the vmad or vmacf calls
    // after it add to that sum. Registers written here (1, 6, 13, 18, 21) are never sources, so
    // each iteration multiplies the same inputs. The number of calls has to match
    // audio_vector_multiply_operations.
    o.vmudn(state, 1, 2, 3, 0);
    o.vmadn(state, 1, 4, 5, 8);
    o.vmudm(state, 6, 7, 8, 4);
    // Selector 12 repeats lane 4 of the last operand across all eight lanes, as 8 does lane 0 and
    // 9 lane 1.
    o.vmadm(state, 6, 9, 10, 12);
    o.vmadh(state, 6, 11, 12, 0);
    o.vmulf(state, 13, 14, 15, 0);
    o.vmacf(state, 13, 16, 17, 9);
    o.vmudh(state, 18, 19, 20, 2);
    o.vmudl(state, 21, 22, 23, 0);
}

template <typename State, typename Operations>
void loads(State& state, const Operations& o) {
    o.lsv(state, 1, 14, 0x102, 0);
    o.ldv(state, 2, 8, 0x108, 0);
    o.lqv(state, 3, 0, 0x110, 0);
    // LRV fills the right end of the register from the start of the 16-byte block up to the
    // address: here 12 bytes, 0x120 to 0x12B. An aligned address would load nothing.
    o.lrv(state, 4, 0, 0x12C, 0);
}

// The registers stored are not changed by the chain, so each iteration writes the same bytes.
template <typename State, typename Operations>
void stores(State& state, const Operations& o) {
    o.ssv(state, 1, 14, 0x202, 0);
    o.sdv(state, 2, 8, 0x208, 0);
    o.sqv(state, 3, 0, 0x210, 0);
}

// Each declaration takes its type from its first function, so the others must share that signature
// to compile.
struct SimdOperations {
    decltype(&audio::vmulf) vmulf = audio::vmulf, vmacf = audio::vmacf, vmudl = audio::vmudl, vmudm = audio::vmudm,
                            vmudn = audio::vmudn, vmudh = audio::vmudh, vmadm = audio::vmadm, vmadn = audio::vmadn,
                            vmadh = audio::vmadh;
    decltype(&audio::lsv) lsv = audio::lsv, ldv = audio::ldv, lqv = audio::lqv, lrv = audio::lrv, ssv = audio::ssv,
                          sdv = audio::sdv, sqv = audio::sqv;
};

struct ScalarOperations {
    model::Operation vmulf = model::vmulf, vmacf = model::vmacf, vmudl = model::vmudl, vmudm = model::vmudm,
                     vmudn = model::vmudn, vmudh = model::vmudh, vmadm = model::vmadm, vmadn = model::vmadn,
                     vmadh = model::vmadh;
    decltype(&model::lsv) lsv = model::lsv, ldv = model::ldv, lqv = model::lqv, lrv = model::lrv, ssv = model::ssv,
                          sdv = model::sdv, sqv = model::sqv;
};

// Setup stays outside the timed loop, and the state carries over between iterations. One iteration
// is a whole chain, not one operation.
template <typename State, typename Operations, typename Chain>
void run_chain(benchmark::State& run, void (*set)(State&, int, int, uint16_t), Chain chain) {
    State state{};
    fill_registers(state, set);
    Operations o;
    for (auto _ : run) {
        chain(state, o);
        // Makes the whole state count as used, so the compiler cannot drop the chain's results.
        benchmark::DoNotOptimize(state);
    }
}

using Simd = audio::RspVectorState;
using Scalar = model::VectorState;

// Chain is deduced from the function passed, so its template arguments are spelt out again and
// must name the same state and operations.
void BM_AudioVectorMultiplyFamily(benchmark::State& run) {
    run_chain<Simd, SimdOperations>(run, set_simd, multiply_family<Simd, SimdOperations>);
}
void BM_AudioVectorMultiplyFamilyModel(benchmark::State& run) {
    run_chain<Scalar, ScalarOperations>(run, set_scalar, multiply_family<Scalar, ScalarOperations>);
}
void BM_AudioVectorLoads(benchmark::State& run) {
    run_chain<Simd, SimdOperations>(run, set_simd, loads<Simd, SimdOperations>);
}
void BM_AudioVectorLoadsModel(benchmark::State& run) {
    run_chain<Scalar, ScalarOperations>(run, set_scalar, loads<Scalar, ScalarOperations>);
}
void BM_AudioVectorStores(benchmark::State& run) {
    run_chain<Simd, SimdOperations>(run, set_simd, stores<Simd, SimdOperations>);
}
void BM_AudioVectorStoresModel(benchmark::State& run) {
    run_chain<Scalar, ScalarOperations>(run, set_scalar, stores<Scalar, ScalarOperations>);
}

}  // namespace

BENCHMARK(BM_AudioVectorMultiplyFamily);
BENCHMARK(BM_AudioVectorMultiplyFamilyModel);
BENCHMARK(BM_AudioVectorLoads);
BENCHMARK(BM_AudioVectorLoadsModel);
BENCHMARK(BM_AudioVectorStores);
BENCHMARK(BM_AudioVectorStoresModel);

}  // namespace korvel_bench
