#pragma once
// What frame interpolation decided about one transform (a camera's view matrix or a model's world
// matrix): whether it continues a transform of the previous game frame and which, which of its
// components may move between the two frames, and the decompositions of its last two values.
// The per-frame builders ask it for the matrix at a weight between the previous frame (0) and the
// current one (1).
//
// The update operations take a matrix-group setting byte: 0 skip, 1 interpolate, 2 automatic.
#include <array>
#include <cstdint>

#include "ulvo/decomposed_transform.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

struct TransformInterpolation {
    std::array<DecomposedTransform, 2> decompositions;
    float4 lastTranslationDelta;  // row 3 of current minus row 3 of previous at the last update
    float rotationAngle = 0.0f;   // radians, of the last rotation change; kept for inspection
    uint8_t newest = 0;           // the decomposition written last
    bool interpolateTranslation = false;
    bool interpolateRotation = false;
    bool interpolateScale = false;
    bool interpolateSkew = false;
    bool interpolatePerspective = false;
    bool decompose = true;       // the last update stored a decomposition
    uint32_t previousIndex = 0;  // the matched transform in the previous frame's array
    bool matched = false;

    void reset();
    // Takes every field up to `decompose` from the partner's record of the previous match, so the
    // decompositions and the last translation change carry over; previousIndex and matched stay.
    void copyHistory(const TransformInterpolation& partner);

    // Automatic (2): the translation is interpolated unless the step is long and does not continue
    // the direction of the last one; 1 always, anything else never.
    void updateTranslation(const float4x4& previous, const float4x4& current, uint8_t setting);
    void updateRotation(const float4x4& previous, const float4x4& current, uint8_t rotationSetting,
                        uint8_t scaleSetting, uint8_t skewSetting);
    // Only 1 interpolates the projective column; automatic counts as off.
    void updatePerspective(const float4x4& previous, const float4x4& current, uint8_t setting);
    // Writes the decomposition of the current matrix (or an invalid one without decompose) into the
    // older of the two slots and makes it the newest.
    void storeDecomposition(const float4x4& current, bool decomposeMatrix);

    // The matrix at weight (0 previous, 1 current): through the two decompositions when both are
    // valid and decompose is on, else by blending the rows of the two matrices. `spherical` is
    // passed on to the decomposed blend.
    float4x4& interpolate(float4x4& out, float weight, const float4x4& previous, const float4x4& current,
                          bool spherical) const;
};

}  // namespace Ulvo
