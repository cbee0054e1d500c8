/*
 * Splits a 4x4 matrix into translation, rotation, scale, skew and perspective, blends two such
 * splits, and builds a matrix back from the parts. Vectors are rows, so the translation sits in
 * the fourth row and the perspective in the fourth column. The constructor takes the parts off in
 * a fixed order and composeTransform puts them back in the reverse order, so the two must change
 * together. A matrix that cannot be split leaves the constructor before valid is set, so valid has
 * to be tested before the parts are used.
 */
#include "ulvo/decomposed_transform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "ulvo/matrix_helpers.h"

namespace Ulvo {

namespace {

constexpr float epsilon = std::numeric_limits<float>::epsilon();

// The determinant of a matrix whose last column is (0, 0, 0, 1): that of its upper-left 3x3.
float affineDeterminant(const float4x4& m) {
    return dot(rowXYZ(m[0]), cross(rowXYZ(m[1]), rowXYZ(m[2])));
}

// inverse(P) x v with P read row by row and v as a column.
float4 solveColumn(const float4x4& p, const float4& v) {
    const float4x4 inverted = inverse(p);
    return float4{dot(inverted[0], v), dot(inverted[1], v), dot(inverted[2], v), dot(inverted[3], v)};
}

// The quaternion of an orthonormal basis given as rows.
float4 quaternionFromRows(const std::array<float3, 3>& r) {
    const auto at = [&](size_t i, size_t j) {
        const float3& row = r[i];
        return j == 0 ? row.x : j == 1 ? row.y : row.z;
    };
    const float trace = r[0].x + r[1].y + r[2].z;
    if (trace > 0.0f) {
        // root is 2w, and each difference of mirrored elements is 4w times one component, so
        // multiplying by f = 1/(4w) leaves that component.
        const float root = std::sqrt(trace + 1.0f);
        const float f = 0.5f / root;
        return float4{f * (r[1].z - r[2].y), f * (r[2].x - r[0].z), f * (r[0].y - r[1].x), root / 2.0f};
    }
    // With a trace of zero or less, w may be too small to divide by, so the component with the
    // largest diagonal element is solved first. A half turn about x has the diagonal (1, -1, -1):
    // i is 0, root is 2 and the result is (1, 0, 0, 0).
    size_t i = 0;
    if (r[1].y > r[0].x) {
        i = 1;
    }
    if (r[2].z > at(i, i)) {
        i = 2;
    }
    const size_t j = (i + 1) % 3;
    const size_t k = (j + 1) % 3;
    const float root = std::sqrt(at(i, i) - at(j, j) - at(k, k) + 1.0f);
    const float f = 0.5f / root;
    float4 q;
    q[i] = root / 2.0f;
    q[j] = f * (at(i, j) + at(j, i));
    q[k] = f * (at(i, k) + at(k, i));
    q.w = f * (at(j, k) - at(k, j));
    return q;
}

float4x4 rotationMatrix(const float4& q) {
    float4x4 m;
    m[0] = float4{1.0f - 2.0f * (q.y * q.y + q.z * q.z), 2.0f * (q.x * q.y + q.w * q.z), 2.0f * (q.x * q.z - q.w * q.y),
                  0.0f};
    m[1] = float4{2.0f * (q.x * q.y - q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z), 2.0f * (q.y * q.z + q.w * q.x),
                  0.0f};
    m[2] = float4{2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y),
                  0.0f};
    m[3] = float4{0.0f, 0.0f, 0.0f, 1.0f};
    return m;
}

float4x4 shearMatrix(size_t row, size_t column, float amount) {
    float4x4 m = identityMatrix4();
    m[row][column] = amount;
    return m;
}

// x, y and z blended, w kept from `from`.
float4 lerpXYZ(const float4& from, const float4& to, float weight) {
    return float4{lerp(from.x, to.x, weight), lerp(from.y, to.y, weight), lerp(from.z, to.z, weight), from.w};
}

float4 lerpRotation(const float4& from, float4 to, float weight, bool spherical) {
    float d = dot(from, to);
    // q and -q are the same rotation; taking the nearer one blends along the shorter arc and keeps
    // the blend from vanishing before it is divided by its length.
    if (d <= 0.0f) {
        to = to * -1.0f;
        d = dot(from, to);
    }
    float w = weight;
    if (spherical) {
        const float theta = std::acos(std::clamp(d, -1.0f, 1.0f));
        const float sinTheta = std::sin(theta);
        // Equal rotations have a zero sine, and the plain weight is kept instead of dividing by
        // it.
        if (sinTheta != 0.0f) {
            w = std::sin(weight * theta) / sinTheta;
        }
    }
    const float4 q = from + (to - from) * w;
    return q / length(q);
}

}  // namespace

DecomposedTransform::DecomposedTransform(const float4x4& input) {
    if (std::fabs(input[3][3]) < epsilon) {
        return;
    }
    float4x4 m;
    for (size_t i = 0; i < 4; ++i) {
        m[i] = input[i] / input[3][3];
    }

    // p is m without its perspective column. It must be invertible for solveColumn, and a
    // collapsed axis would also leave a zero length to divide by further down.
    float4x4 p = m;
    p[0][3] = p[1][3] = p[2][3] = 0.0f;
    p[3][3] = 1.0f;
    if (std::fabs(affineDeterminant(p)) < epsilon) {
        return;
    }

    const bool projective =
        std::fabs(m[0][3]) >= epsilon || std::fabs(m[1][3]) >= epsilon || std::fabs(m[2][3]) >= epsilon;
    if (projective) {
        // m equals p times an identity matrix whose fourth column is the perspective, so
        // inverse(p) times m's fourth column gives that column back.
        perspective = solveColumn(p, float4{m[0][3], m[1][3], m[2][3], m[3][3]});
        m[0][3] = m[1][3] = m[2][3] = 0.0f;
        m[3][3] = 1.0f;
    } else {
        perspective = float4{0.0f, 0.0f, 0.0f, 1.0f};
    }

    translation = m[3];

    // Gram-Schmidt on the rows: each loses its share of the earlier ones, kept as skew, and its
    // remaining length is the scale. Rows (2, 0, 0) and (1, 3, 0) give scale.x 2, a raw skew.z of
    // 1 and scale.y 3; skew.z then becomes 1/3 because composeTransform shears before it scales.
    std::array<float3, 3> r = {rowXYZ(m[0]), rowXYZ(m[1]), rowXYZ(m[2])};
    scale.x = length(r[0]);
    r[0] = r[0] / scale.x;
    skew.z = dot(r[0], r[1]);
    r[1] = r[1] - r[0] * skew.z;
    scale.y = length(r[1]);
    r[1] = r[1] / scale.y;
    skew.z = skew.z / scale.y;

    skew.y = dot(r[0], r[2]);
    r[2] = r[2] - r[0] * skew.y;
    skew.x = dot(r[1], r[2]);
    r[2] = r[2] - r[1] * skew.x;
    scale.z = length(r[2]);
    r[2] = r[2] / scale.z;
    skew.y = skew.y / scale.z;
    skew.x = skew.x / scale.z;

    // A mirrored basis has no quaternion. Negating all three rows makes it a proper rotation, and
    // negating the scales cancels that out; the skews stand, being products of two negated rows.
    flip = dot(r[0], cross(r[1], r[2])) < 0.0f;
    if (flip) {
        scale = float4{-scale.x, -scale.y, -scale.z, scale.w};
        for (float3& row : r) {
            row = row * -1.0f;
        }
    }

    rotation = quaternionFromRows(r);
    valid = true;
}

float4x4 composeTransform(const float4& rotation, const float4& scale, const float4& skew, const float4& translation,
                          const float4& perspective) {
    float4x4 m = identityMatrix4();
    for (size_t i = 0; i < 4; ++i) {
        m[i][3] = perspective[i];
    }
    m = multiply(translationMatrix(rowXYZ(translation)), m);
    m = multiply(rotationMatrix(rotation), m);
    // Row 2 must take its shares of rows 1 and 0 before row 1 is sheared; with skew.z first it
    // would also pick up skew.x * skew.z of row 0.
    if (std::fabs(skew.x) > 0.0f) {
        m = multiply(shearMatrix(2, 1, skew.x), m);
    }
    if (std::fabs(skew.y) > 0.0f) {
        m = multiply(shearMatrix(2, 0, skew.y), m);
    }
    if (std::fabs(skew.z) > 0.0f) {
        m = multiply(shearMatrix(1, 0, skew.z), m);
    }
    for (size_t i = 0; i < 3; ++i) {
        m[i] = m[i] * scale[i];
    }
    return m;
}

// A part whose switch is off is taken whole from `to`. The inputs' valid flags are not consulted,
// so callers test them beforehand.
DecomposedTransform lerpDecomposedTransform(const DecomposedTransform& from, const DecomposedTransform& to,
                                            float weight, bool translation, bool rotation, bool scale, bool skew,
                                            bool perspective, bool spherical) {
    DecomposedTransform result;
    result.translation = translation ? lerpXYZ(from.translation, to.translation, weight) : to.translation;
    result.scale = scale ? lerpXYZ(from.scale, to.scale, weight) : to.scale;
    result.skew = skew ? lerpXYZ(from.skew, to.skew, weight) : to.skew;
    result.perspective = perspective ? from.perspective + (to.perspective - from.perspective) * weight : to.perspective;
    result.rotation = rotation ? lerpRotation(from.rotation, to.rotation, weight, spherical) : to.rotation;
    result.flip = false;
    result.valid = true;
    return result;
}

}  // namespace Ulvo
