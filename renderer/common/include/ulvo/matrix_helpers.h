#pragma once
// Free functions on 4x4 float matrices and on the console's fixed-point matrices: the signal
// processor's matrix commands use the conversions and the classification, frame interpolation the
// blends, and the inspector's free camera the builders and projection read-outs.
#include <cstdint>

#include "ulvo/vector_math.h"

namespace Ulvo {

// The console's 64-byte fixed-point matrix as it lies in console memory (32-bit words in host
// byte order): 16 signed 16-bit integer parts, then 16 unsigned 16-bit fractions, both row by row.
// Each element becomes (integer x 65536 + fraction) / 65536.
float4x4 fixedMatrixToFloat(const uint8_t* consoleMatrix);

// The console's half-word writes into a loaded matrix: the element is taken as 16.16 fixed point
// (truncated), its integer (high) or fraction (low) 16 bits are replaced by value, and the result
// is stored back divided by 65536.
void setMatrixElementInteger(float4x4& m, int row, int column, uint16_t value);
void setMatrixElementFraction(float4x4& m, int row, int column, uint16_t value);

// Last column exactly (0, 0, 0, 1); a NaN fails.
bool isAffineMatrix(const float4x4& m);
// Every element exactly equal to the identity's.
bool isIdentityMatrix(const float4x4& m);
// m[3][3] is neither 0 nor 1 (within 1e-6): the matrix carries a view transform besides a
// projection.
bool hasProjectiveW(const float4x4& m);
// Splits a combined view-projection of a perspective camera into a view part and a GL-style
// projection part. When the split gives any NaN (an orthographic matrix, for example) the view is
// the identity and the projection is m itself.
void splitViewProjection(const float4x4& m, float4x4& view, float4x4& projection);

// The 3x3 identity, built once and shared.
const float3x3& identityMatrix3();
// Rotations by an angle in radians.
float3x3 rotationMatrixX3(float angle);
float3x3 rotationMatrixY3(float angle);
// The identity with (offset, 1) in row 3.
float4x4 translationMatrix(float3 offset);
// The upper-left 3x3 of m.
float3x3 loadMatrix3x3(const float4x4& m);
// Each row divided by the length of its first three elements.
float3x3 normalizeAxes3(const float3x3& m);

// m[0][0] + m[1][1] + m[2][2], of a 3x3 or a 4x4 matrix.
template <size_t RowCount>
float matrixTrace3(const RowMatrix<RowCount>& m) {
    return m[0][0] + m[1][1] + m[2][2];
}

// Read-outs of a GL-style perspective projection in the row-vector convention (m[2][3] = -1,
// m[3][3] = 0). Each has a lower bound; a NaN quotient stays NaN.
float projectionNearPlane(const float4x4& m);
float projectionFarPlane(const float4x4& m);
// The vertical field of view in radians.
float projectionFov(const float4x4& m);

// from + (to - from) x weight, element by element.
float4x4 lerpMatrix(const float4x4& from, const float4x4& to, float weight);
// Blends chosen parts of two matrices, taking the rest from `to`: with linear the first three
// elements of rows 0-2, with translation those of row 3, with projective the fourth element of
// every row.
float4x4 lerpMatrixRows(const float4x4& from, const float4x4& to, bool translation, bool linear, bool projective,
                        float weight);
// The sum of the absolute differences of the 16 elements.
float matrixDifference(const float4x4& a, const float4x4& b);

}  // namespace Ulvo
