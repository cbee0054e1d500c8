#pragma once
// A 4x4 matrix split into perspective, translation, rotation, skew and scale, so that frame
// interpolation can blend each part on its own and put the matrix back together.
#include "ulvo/vector_math.h"

namespace Ulvo {

struct DecomposedTransform {
    float4 rotation;     // quaternion x, y, z, w
    float4 scale;        // x, y, z; the fourth element stays 0
    float4 skew;         // x (yz), y (xz), z (xy); the fourth element stays 0
    float4 translation;  // row 3 of the normalised matrix (w is 1)
    float4 perspective;  // (0, 0, 0, 1) without a projective part
    bool flip = false;   // the basis was left-handed; folded into a negated scale
    bool valid = false;  // the decomposition succeeded

    // All zero with both flags false.
    DecomposedTransform() = default;
    // Decomposes m; valid tells whether that succeeded (otherwise every part stays zero or
    // partly filled and must not be used).
    explicit DecomposedTransform(const float4x4& m);
};

// The matrix of the parts: composing a valid decomposition gives its input back, divided by its
// m[3][3] (up to rounding).
float4x4 composeTransform(const float4& rotation, const float4& scale, const float4& skew, const float4& translation,
                          const float4& perspective);

// Blends from A to B by weight. Each part is blended only when its flag is set and is otherwise
// B's. Rotation takes the shorter way round; with spherical its weight follows the arc between the
// two quaternions. The result is valid and not flipped.
DecomposedTransform lerpDecomposedTransform(const DecomposedTransform& from, const DecomposedTransform& to,
                                            float weight, bool translation, bool rotation, bool scale, bool skew,
                                            bool perspective, bool spherical);

}  // namespace Ulvo
