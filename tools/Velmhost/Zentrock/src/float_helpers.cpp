#include "zentrock/float_helpers.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace Zentrock {
namespace {

// The integral value `rounded` as a T, or T's lowest value when it does not fit.
template <typename T>
T to_integer(double rounded) {
    // Both bounds are powers of two, so the comparisons are exact in double precision.
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
    if (!(rounded >= lowest && rounded < -lowest)) {
        return std::numeric_limits<T>::min();
    }
    return static_cast<T>(rounded);
}

// The host functions round in 64 bits (long long); a 32-bit result that does not fit is the
// lowest value, as for every other conversion.
int32_t narrow(long long value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

constexpr int mips_modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};

}  // namespace

int64_t ceil_d_to_l(double value) {
    return to_integer<int64_t>(std::ceil(value));
}
int64_t ceil_s_to_l(float value) {
    return to_integer<int64_t>(std::ceil(value));
}
int32_t ceil_d_to_w(double value) {
    return to_integer<int32_t>(std::ceil(value));
}
int32_t ceil_s_to_w(float value) {
    return to_integer<int32_t>(std::ceil(value));
}
int64_t floor_d_to_l(double value) {
    return to_integer<int64_t>(std::floor(value));
}
int64_t floor_s_to_l(float value) {
    return to_integer<int64_t>(std::floor(value));
}
int32_t floor_d_to_w(double value) {
    return to_integer<int32_t>(std::floor(value));
}
int32_t floor_s_to_w(float value) {
    return to_integer<int32_t>(std::floor(value));
}
int64_t rint_d_to_l(double value) {
    return std::llrint(value);
}
int64_t rint_s_to_l(float value) {
    return std::llrint(value);
}
int32_t rint_d_to_w(double value) {
    return narrow(std::llrint(value));
}
int32_t rint_s_to_w(float value) {
    return narrow(std::llrint(value));
}
int64_t round_d_to_l(double value) {
    return std::llround(value);
}
int64_t round_s_to_l(float value) {
    return std::llround(value);
}
int32_t round_d_to_w(double value) {
    return narrow(std::llround(value));
}
int32_t round_s_to_w(float value) {
    return narrow(std::llround(value));
}

int32_t get_host_rounding_mode() {
    const int mode = std::fegetround();
    for (int32_t code = 0; code < 4; ++code) {
        if (mips_modes[code] == mode) {
            return code;
        }
    }
    return 0;
}

void set_host_rounding_mode(int32_t value) {
    std::fesetround(mips_modes[value & 3]);
}

}  // namespace Zentrock
