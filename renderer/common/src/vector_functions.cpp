#include "ulvo/vector_functions.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace Ulvo {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float halfPi = pi / 2.0f;

// acos(a) ~ sqrt(1 - a) x polynomial(a) for a in [0, 1].
constexpr float aCosCoefficients[] = {halfPi, -0.21453293f, 0.087973088f, -0.045130268f, 0.019467467f, -0.0043601324f};
// sin(x) ~ x (1 + x^2 (c0 + x^2 (c1 + c2 x^2))) for x in [-pi/2, pi/2].
constexpr float sinCoefficients[] = {-0.16665578f, 0.0083109383f, -0.00018447748f};

float aCosLane(float x) {
    const float a = std::fabs(x);
    if (!(a <= 1.0f)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    float polynomial = 0.0f;
    for (int i = 5; i >= 0; --i) {
        polynomial = polynomial * a + aCosCoefficients[i];
    }
    const float result = std::sqrt(1.0f - a) * polynomial;
    return x < 0.0f ? pi - result : result;
}

// x minus the nearest multiple of 2 pi, computed in double so that large angles keep their
// precision.
float reduceToPiRange(float x) {
    constexpr double twoPi = 2.0 * std::numbers::pi;
    const double angle = x;
    return static_cast<float>(angle - std::nearbyint(angle / twoPi) * twoPi);
}

float sinLane(float x) {
    x = reduceToPiRange(x);
    if (x > halfPi) {
        x = pi - x;
    } else if (x < -halfPi) {
        x = -pi - x;
    }
    const float x2 = x * x;
    return x * (1.0f + x2 * (sinCoefficients[0] + x2 * (sinCoefficients[1] + sinCoefficients[2] * x2)));
}

}  // namespace

float4 vectorACos(float4 x) {
    return {aCosLane(x.x), aCosLane(x.y), aCosLane(x.z), aCosLane(x.w)};
}

float4 vectorSin(float4 x) {
    return {sinLane(x.x), sinLane(x.y), sinLane(x.z), sinLane(x.w)};
}

float2 barycentric2D(float2 p, float2 a, float2 b, float2 c) {
    const float denominator = a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y);
    const float u = (a.x * (p.y - c.y) + p.x * (c.y - a.y) + c.x * (a.y - p.y)) / denominator;
    const float v = (a.x * (b.y - p.y) + b.x * (p.y - a.y) + p.x * (a.y - b.y)) / denominator;
    return {u, v};
}

float nextRandomFloat(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state & 0xFFFFFFu) / 16777216.0f;
}

}  // namespace Ulvo
