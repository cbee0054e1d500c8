/*
 * Converts the console's 16.16 fixed-point matrices to float and edits, tests, splits, builds and
 * blends float matrices. Vectors are rows multiplied from the left, so translation sits in row 3
 * and the w terms in column 3. The element setters go through the same fixed-point form as the
 * loader, and the projection readers return a small lower bound instead of zero or negative
 * results.
 */
#include "ulvo/matrix_helpers.h"

#include <cmath>
#include <cstring>

namespace Ulvo {

namespace {

// Half-word i of a run of 32-bit words stored in host byte order, as the console addressed it.
template <typename HalfWord>
HalfWord consoleHalfWord(const uint8_t* words, size_t i) {
    // i ^ 1 swaps the halves of each word: half-word 0 is read at byte 2 and half-word 1 at byte
    // 0, as the upper half comes second in a little-endian word. memcpy avoids alignment and
    // aliasing trouble.
    HalfWord value;
    std::memcpy(&value, words + 2 * (i ^ 1), sizeof(value));
    return value;
}

int32_t elementAsFixed(const float4x4& m, int row, int column) {
    return truncateToInt32(m[row][column] * 65536.0f);
}

// A float holds 24 significant bits, so fixed values of larger magnitude lose their lowest bits.
float fixedToFloat(int32_t fixed) {
    return static_cast<float>(fixed) / 65536.0f;
}

bool hasNaN(const float4x4& m) {
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            if (std::isnan(m[i][j])) {
                return true;
            }
        }
    }
    return false;
}

// max(bound, quotient) with the bound first, as the vector max does: a NaN quotient stays NaN.
float atLeast(float bound, float quotient) {
    return bound > quotient ? bound : quotient;
}

}  // namespace

// Reads 64 bytes: sixteen signed integer halves, then sixteen unsigned fraction halves from byte
// 32.
float4x4 fixedMatrixToFloat(const uint8_t* consoleMatrix) {
    const uint8_t* fractions = consoleMatrix + 32;
    float4x4 m;
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            const size_t index = 4 * i + j;
            const int32_t integer = consoleHalfWord<int16_t>(consoleMatrix, index);
            const uint16_t fraction = consoleHalfWord<uint16_t>(fractions, index);
            // Shifted as unsigned so that negative integers keep their bit pattern: integer -2
            // with fraction 0x8000 gives 0xFFFE8000, which is -1.5.
            m[i][j] = fixedToFloat(static_cast<int32_t>(static_cast<uint32_t>(integer) << 16 | fraction));
        }
    }
    return m;
}

// Replaces the upper 16 bits and keeps the fraction: 1.5 is 0x18000, and a value of 3 makes it
// 0x38000, or 3.5.
void setMatrixElementInteger(float4x4& m, int row, int column, uint16_t value) {
    const uint32_t fixed = static_cast<uint32_t>(elementAsFixed(m, row, column));
    m[row][column] = fixedToFloat(static_cast<int32_t>((fixed & 0xFFFFu) | (uint32_t{value} << 16)));
}

// Counterpart for the lower 16 bits: 1.5 with 0x4000 becomes 0x14000, or 1.25.
void setMatrixElementFraction(float4x4& m, int row, int column, uint16_t value) {
    const uint32_t fixed = static_cast<uint32_t>(elementAsFixed(m, row, column));
    m[row][column] = fixedToFloat(static_cast<int32_t>((fixed & 0xFFFF0000u) | value));
}

bool isAffineMatrix(const float4x4& m) {
    return m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f;
}

bool isIdentityMatrix(const float4x4& m) {
    return m == identityMatrix4();
}

// Looks at one element only, and is false for values near 0, near 1, or NaN.
bool hasProjectiveW(const float4x4& m) {
    const float w = m[3][3];
    return std::fabs(w) >= 1e-6f && std::fabs(1.0f - w) >= 1e-6f;
}

// Factors m into view times projection, assuming the view's upper 3x3 is a rotation. The outputs
// are written before m is read, so neither may alias m.
void splitViewProjection(const float4x4& m, float4x4& view, float4x4& projection) {
    view = identityMatrix4();
    projection = identityMatrix4();
    projection[2][3] = -1.0f;
    projection[3][3] = 0.0f;
    for (size_t i = 0; i < 4; ++i) {
        // The projection's w is minus view z, so the view's z column is the negated w column of m.
        view[i][2] = -m[i][3];
    }
    // Solved from row 0 alone; if both elements are 0 the quotient is NaN and the fallback below
    // applies.
    projection[2][2] = m[0][2] / -m[0][3];
    projection[3][2] = m[3][2] - projection[2][2] * view[3][2];
    // A rotation's columns have length 1, so the column lengths of m are the projection scales.
    // They are not negative, which leaves any mirroring in the view.
    const float sx = std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0]);
    const float sy = std::sqrt(m[0][1] * m[0][1] + m[1][1] * m[1][1] + m[2][1] * m[2][1]);
    projection[0][0] = sx;
    projection[1][1] = sy;
    for (size_t i = 0; i < 4; ++i) {
        view[i][0] = m[i][0] / sx;
        view[i][1] = m[i][1] / sy;
    }
    if (hasNaN(view) || hasNaN(projection)) {
        // The product of the two outputs still equals m.
        view = identityMatrix4();
        projection = m;
    }
}

// Built on first use and shared; the rotation builders modify copies.
const float3x3& identityMatrix3() {
    static const float3x3 identity = [] {
        float3x3 m;
        for (size_t i = 0; i < 3; ++i) {
            m[i][i] = 1.0f;
        }
        return m;
    }();
    return identity;
}

// The angle is in radians; at a quarter turn row 1 is about (0, 0, -1).
float3x3 rotationMatrixX3(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    float3x3 m = identityMatrix3();
    m[1][1] = c;
    m[1][2] = -s;
    m[2][1] = s;
    m[2][2] = c;
    return m;
}

// At a quarter turn row 0 is about (0, 0, 1), so the signs sit opposite to the X version.
float3x3 rotationMatrixY3(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    float3x3 m = identityMatrix3();
    m[0][0] = c;
    m[0][2] = s;
    m[2][0] = -s;
    m[2][2] = c;
    return m;
}

float4x4 translationMatrix(float3 offset) {
    float4x4 m = identityMatrix4();
    m[3] = float4{offset.x, offset.y, offset.z, 1.0f};
    return m;
}

float3x3 loadMatrix3x3(const float4x4& m) {
    float3x3 result;
    for (size_t i = 0; i < 3; ++i) {
        // Rows are stored as float4; the unused fourth component is kept at 0.
        result[i] = float4{m[i].x, m[i].y, m[i].z, 0.0f};
    }
    return result;
}

// Scales each row to length 1; a zero row yields NaN.
float3x3 normalizeAxes3(const float3x3& m) {
    float3x3 result;
    for (size_t i = 0; i < 3; ++i) {
        result[i] = m[i] / length(rowXYZ(m[i]));
    }
    return result;
}

// Solves for the distance at which z equals -w. With m[2][2] = -2, m[2][3] = -1, m[3][2] = -3 and
// m[3][3] = 0, near is -3 / -3 = 1.
float projectionNearPlane(const float4x4& m) {
    return atLeast(1e-5f, (m[3][2] + m[3][3]) / (m[2][2] + m[2][3]));
}

// Solves z equals w; the same numbers give -3 / -1 = 3.
float projectionFarPlane(const float4x4& m) {
    return atLeast(1e-4f, (m[3][2] - m[3][3]) / (m[2][2] - m[2][3]));
}

// Vertical angle in radians: m[1][1] = 1 and m[2][3] = -1 give 2 atan(1), a right angle.
float projectionFov(const float4x4& m) {
    return atLeast(0.01f, 2.0f * std::atan(-m[2][3] / m[1][1]));
}

float4x4 lerpMatrix(const float4x4& from, const float4x4& to, float weight) {
    float4x4 result;
    for (size_t i = 0; i < 4; ++i) {
        result[i] = from[i] + (to[i] - from[i]) * weight;
    }
    return result;
}

float4x4 lerpMatrixRows(const float4x4& from, const float4x4& to, bool translation, bool linear, bool projective,
                        float weight) {
    // Starts from the target, so parts whose flag is off jump straight to it. Together the three
    // flags cover all sixteen elements.
    float4x4 result = to;
    const auto blendXYZ = [&](size_t row) {
        for (size_t j = 0; j < 3; ++j) {
            result[row][j] = lerp(from[row][j], to[row][j], weight);
        }
    };
    if (linear) {
        for (size_t row = 0; row < 3; ++row) {
            blendXYZ(row);
        }
    }
    if (translation) {
        blendXYZ(3);
    }
    if (projective) {
        for (size_t row = 0; row < 4; ++row) {
            result[row][3] = lerp(from[row][3], to[row][3], weight);
        }
    }
    return result;
}

// A NaN element makes the sum NaN, which fails any less-than test.
float matrixDifference(const float4x4& a, const float4x4& b) {
    float sum = 0.0f;
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            sum += std::fabs(a[i][j] - b[i][j]);
        }
    }
    return sum;
}

}  // namespace Ulvo
