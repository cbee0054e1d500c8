#pragma once
// The renderer's small vector and matrix values. Matrices are rows of float4 in the console's
// row-vector convention: a point p is transformed as p x M, row 3 holds the translation, and
// multiply(a, b) applies a first, then b. A 3x3 matrix is three rows of four floats whose fourth
// element is 0, so it combines with the rows of a 4x4 matrix directly.
#include <array>
#include <cstddef>
#include <cstdint>

namespace Ulvo {

struct int2 {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const int2&) const = default;
};

struct uint2 {
    uint32_t x = 0;
    uint32_t y = 0;

    bool operator==(const uint2&) const = default;
};

struct uint3 {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;

    bool operator==(const uint3&) const = default;
};

struct float2 {
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const float2&) const = default;
};

struct float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    bool operator==(const float3&) const = default;
};

struct float4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    // Element i: 0 x, 1 y, 2 z, 3 w.
    float& operator[](size_t i) {
        return this->*lanes[i];
    }
    float operator[](size_t i) const {
        return this->*lanes[i];
    }
    bool operator==(const float4&) const = default;

private:
    static constexpr float float4::*lanes[4] = {&float4::x, &float4::y, &float4::z, &float4::w};
};

inline float3 operator+(float3 a, float3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline float3 operator-(float3 a, float3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline float3 operator*(float3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float3 operator/(float3 a, float s) {
    return {a.x / s, a.y / s, a.z / s};
}
inline float4 operator+(float4 a, float4 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline float4 operator-(float4 a, float4 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline float4 operator*(float4 a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline float4 operator/(float4 a, float s) {
    return {a.x / s, a.y / s, a.z / s, a.w / s};
}

inline float lerp(float from, float to, float weight) {
    return from + (to - from) * weight;
}

float dot(float3 a, float3 b);
float dot(float4 a, float4 b);
float3 cross(float3 a, float3 b);
float length(float3 v);
float length(float4 v);
// v divided by its length (non-finite for a zero vector).
float3 normalize(float3 v);

// A matrix of RowCount rows of four floats; m[i][j] is element j of row i.
template <size_t RowCount>
struct RowMatrix {
    std::array<float4, RowCount> rows{};

    float4& operator[](size_t i) {
        return rows[i];
    }
    const float4& operator[](size_t i) const {
        return rows[i];
    }
    bool operator==(const RowMatrix&) const = default;
};

using float3x3 = RowMatrix<3>;
using float4x4 = RowMatrix<4>;

float4x4 identityMatrix4();
// The first three elements of a row (the axis or position it holds).
float3 rowXYZ(const float4& row);

// a x b in the row-vector convention (a applies first): row i of the result is the sum over k
// of a[i][k] x row k of b.
template <size_t RowCount>
RowMatrix<RowCount> multiply(const RowMatrix<RowCount>& a, const RowMatrix<RowCount>& b) {
    RowMatrix<RowCount> result;
    for (size_t i = 0; i < RowCount; ++i) {
        float4 row = b[0] * a[i][0];
        for (size_t k = 1; k < RowCount; ++k) {
            row = row + b[k] * a[i][k];
        }
        result[i] = row;
    }
    return result;
}

// The general inverse: cofactors divided by the determinant. A singular matrix gives
// non-finite elements.
float4x4 inverse(const float4x4& m);

// Truncates toward zero as the x86 conversion instruction does: NaN and values outside the
// 32-bit range give INT32_MIN, so every input has a defined result.
int32_t truncateToInt32(float value);

}  // namespace Ulvo
