/*
 * Computes the vector products, lengths and matrix inverse for the renderer, plus a
 * float-to-integer conversion with a defined result for every input. The functions keep no state
 * and can be called in any order. The lengths are built on dot and normalize on length, so a
 * change to dot reaches them all.
 */
#include "ulvo/vector_math.h"

#include <cmath>
#include <limits>

namespace Ulvo {

float dot(float3 a, float3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float dot(float4 a, float4 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Operand order sets the sign: (1,0,0) with (0,1,0) gives (0,0,1), and swapping them gives
// (0,0,-1).
float3 cross(float3 a, float3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(float3 v) {
    return std::sqrt(dot(v, v));
}

float length(float4 v) {
    return std::sqrt(dot(v, v));
}

// A zero vector has length 0 and is divided by it without a check, so callers must exclude it if
// they need finite components.
float3 normalize(float3 v) {
    return v / length(v);
}

float4x4 identityMatrix4() {
    float4x4 m;
    for (size_t i = 0; i < 4; ++i) {
        m[i][i] = 1.0f;
    }
    return m;
}

float3 rowXYZ(const float4& row) {
    return {row.x, row.y, row.z};
}

float4x4 inverse(const float4x4& m) {
    // The 2x2 minors of the upper two rows (s) and of the lower two rows (c) give every
    // cofactor with few products.
    const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    // Diagonal 2, 4, 1, 1 gives s0 = 8, c5 = 1 and determinant 8, so result[0][0] is 4 * 1 / 8 =
    // 0.5. A singular matrix gives 0 here, and the divisions below do not test for it.
    const float determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;

    float4x4 result;
    // Cofactors are stored transposed: element [0][1] leaves out row 1 and column 0 of m.
    result[0] = float4{m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3, -m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3,
                       m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3, -m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3} /
                determinant;
    result[1] = float4{-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1, m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1,
                       -m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1, m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1} /
                determinant;
    result[2] = float4{m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0, -m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0,
                       m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0, -m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0} /
                determinant;
    result[3] = float4{-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0, m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0,
                       -m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0, m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0} /
                determinant;
    return result;
}

int32_t truncateToInt32(float value) {
    // 2^31 is exactly representable; every float below it and at or above -2^31 truncates
    // into range.
    constexpr float limit = 2147483648.0f;
    // The negated test also catches NaN, which fails both comparisons; casting it or an
    // out-of-range value would be undefined behaviour.
    if (!(value >= -limit && value < limit)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

}  // namespace Ulvo
