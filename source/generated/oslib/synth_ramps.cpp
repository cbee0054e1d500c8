// The envelope mixer's volume ramps: the per-8-sample rate that takes a volume to its target over
// a ramp's length (as an integer part and a 16-bit fraction, the form the mixer's commands carry),
// and the volume a rate reaches after a number of samples. Only the library's filter chain,
// which the game never starts, reaches them.
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

double constant(const uint8_t* rdram, uint32_t address) {
    return load_f64(rdram, address);
}

// `start` times `base` to the power `exponent`, by squaring over the exponent's bits from the
// lowest.
double power_by_squaring(double start, double base, uint32_t exponent) {
    double result = start;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1) {
            result *= base;
        }
        base *= base;
    }
    return result;
}

// A ratio split as mantissa x 2^exponent by the game's scaling constants; the mantissa keeps
// the ratio's sign. A ratio of 0 is not split.
struct Split {
    double mantissa = 0.0;
    int32_t exponent = 0;
};

Split split_ratio(const uint8_t* rdram, double ratio) {
    Split split;
    if (ratio == 0.0) {
        return split;
    }
    double m = std::fabs(ratio);
    while (m >= constant(rdram, filter_chain_constant::ramp_split_limit)) {
        m *= constant(rdram, filter_chain_constant::ramp_split_factor);
        ++split.exponent;
    }
    while (m < constant(rdram, filter_chain_constant::ramp_split_floor)) {
        m += m;
        --split.exponent;
    }
    split.mantissa = ratio < 0.0 ? -m : m;
    return split;
}

}  // namespace

// The ramp rate from the current volume (f12, a double) to the target (f14, a double) over the
// samples at sp + 0x10: v0 = the rate per 8 samples as a signed halfword integer part, its 16-bit
// fraction stored at the address at sp + 0x14. A ramp of no samples jumps: 0x7FFF/0xFFFF up (or
// level), 0/0 down.
extern "C" void func_8008AF44(uint8_t* rdram, recomp_context* ctx) {
    auto [current, target, samples, fraction_word] = read_arguments<double, double, int32_t, uint32_t>(rdram, ctx);
    if (samples == 0) {
        bool rising = target >= current;
        store_u16(rdram, fraction_word, rising ? 0xFFFF : 0);
        set_result(ctx, rising ? 0x7FFF : 0);
        return;
    }
    double one = constant(rdram, filter_chain_constant::ramp_one);
    if (target < one) {
        target = one;
    }
    if (current <= 0.0) {
        current = one;
    }
    double ratio = target / current;
    int32_t exponent = trunc_w_d(constant(rdram, filter_chain_constant::ramp_power_scale) * (one / cvt_d_w(samples)));

    Split split = split_ratio(rdram, ratio);
    int32_t index = trunc_w_d(split.mantissa * constant(rdram, filter_chain_constant::ramp_index_scale));
    double logarithm = constant(rdram, filter_chain_constant::ramp_logarithms + 8 * static_cast<uint32_t>(index - 8));
    double base = constant(rdram, filter_chain_constant::ramp_base);
    double step = (cvt_d_w(split.exponent) + logarithm) * constant(rdram, filter_chain_constant::ramp_log_multiplier) /
                      constant(rdram, filter_chain_constant::ramp_log_divisor) +
                  base;
    double rate = power_by_squaring(base, step, static_cast<uint32_t>(exponent));
    for (int i = 0; i < 3; ++i) {
        rate *= rate;
    }

    int16_t integer_part = static_cast<int16_t>(trunc_w_d(rate));
    double fraction = (rate - cvt_d_w(integer_part)) * constant(rdram, filter_chain_constant::ramp_fraction_scale);
    store_u16(rdram, fraction_word, static_cast<uint16_t>(trunc_w_d(fraction)));
    set_result(ctx, static_cast<uint32_t>(static_cast<int32_t>(integer_part)));
}

// The volume (f12, a float) after a1 samples of the rate a2 (integer part) and a3 (16-bit
// fraction) per 8 samples: f0 = volume x rate^(samples >> 3), in single precision; fewer than
// 8 samples leave it as it is.
extern "C" void func_8008B1C4(uint8_t* rdram, recomp_context* ctx) {
    auto [volume, samples, rate, fraction] = read_arguments<float, int32_t, int32_t, int32_t>(rdram, ctx);
    int32_t steps = samples >> 3;
    if (steps == 0) {
        set_result_f32(ctx, volume);
        return;
    }
    float q =
        (cvt_s_w(fraction) + cvt_s_w(static_cast<int32_t>(static_cast<uint32_t>(rate) << 16))) * (1.0f / 65536.0f);
    float power = 1.0f;
    for (int round = 0; round < 32; ++round) {
        if (steps & 1) {
            power *= q;
        }
        steps >>= 1;
        if (steps == 0) {
            break;
        }
        q *= q;
    }
    set_result_f32(ctx, volume * power);
}
