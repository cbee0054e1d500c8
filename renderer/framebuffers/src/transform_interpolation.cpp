#include "ulvo/transform_interpolation.h"

#include <algorithm>
#include <cmath>

#include "ulvo/matrix_helpers.h"

namespace Ulvo {

namespace {

constexpr uint8_t settingInterpolate = 1;
constexpr uint8_t settingAutomatic = 2;

// A step this short is interpolated whatever its direction...
constexpr float shortStep = 5.0f;
// ...and a longer one while it is less than this many times the last step.
constexpr float stepGrowthLimit = 10.0f;
constexpr float smallestLength = 1e-6f;

// q x r, the Hamilton product with q on the left.
float4 multiplyQuaternions(const float4& q, const float4& r) {
    return float4{q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y, q.w * r.y - q.x * r.z + q.y * r.w + q.z * r.x,
                  q.w * r.z + q.x * r.y - q.y * r.x + q.z * r.w, q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z};
}

// The upper 3x3 of m with unit axes, as a 4x4 matrix that the general inverse accepts.
float4x4 unitAxes(const float4x4& m) {
    const float3x3 axes = normalizeAxes3(loadMatrix3x3(m));
    float4x4 result = identityMatrix4();
    for (size_t i = 0; i < 3; ++i) {
        result[i] = axes[i];
    }
    return result;
}

// A decomposition of the other handedness describes the same matrix by a rotation turned half
// way about one axis and that axis's two neighbours' scales negated. Of the stored rotation and
// its three half-turned forms, `previous` takes the one nearest to `next`, so that the blend
// between a matrix and its mirror image takes the short way. Each candidate starts from the
// stored scale, so repeated flips never pile negations up.
void alignMirroredRotation(DecomposedTransform& previous, const DecomposedTransform& next) {
    struct HalfTurn {
        float4 quaternion;
        float4 scaleSigns;
    };
    static constexpr HalfTurn halfTurns[] = {
        {{1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, -1.0f, -1.0f, 1.0f}},
        {{0.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, 1.0f, -1.0f, 1.0f}},
        {{0.0f, 0.0f, 1.0f, 0.0f}, {-1.0f, -1.0f, 1.0f, 1.0f}},
    };
    const float4 storedRotation = previous.rotation;
    const float4 storedScale = previous.scale;
    float best = std::fabs(dot(storedRotation, next.rotation));
    for (const HalfTurn& turn : halfTurns) {
        const float4 candidate = multiplyQuaternions(storedRotation, turn.quaternion);
        const float closeness = std::fabs(dot(candidate, next.rotation));
        if (closeness > best) {
            best = closeness;
            previous.rotation = candidate;
            previous.scale = float4{storedScale.x * turn.scaleSigns.x, storedScale.y * turn.scaleSigns.y,
                                    storedScale.z * turn.scaleSigns.z, storedScale.w};
        }
    }
}

}  // namespace

void TransformInterpolation::reset() {
    *this = TransformInterpolation{};
}

void TransformInterpolation::copyHistory(const TransformInterpolation& partner) {
    const uint32_t keptIndex = previousIndex;
    const bool keptMatched = matched;
    *this = partner;
    previousIndex = keptIndex;
    matched = keptMatched;
}

void TransformInterpolation::updateTranslation(const float4x4& previous, const float4x4& current, uint8_t setting) {
    if (setting != settingAutomatic) {
        interpolateTranslation = (setting == settingInterpolate);
        lastTranslationDelta = float4{};
        return;
    }
    const float4 delta = current[3] - previous[3];
    const float3 step = rowXYZ(delta);
    const float3 lastStep = rowXYZ(lastTranslationDelta);
    const float lastLength = std::max(smallestLength, length(lastStep));
    const float stepLength = std::max(smallestLength, length(step));
    // How well the step continues the last one: 1 straight on, down to the floor for a turn
    // of 90 degrees or more and for a first step after standing still.
    const float continuation = std::max(smallestLength, dot(step / stepLength, lastStep / lastLength));
    const float reach = length(step) / continuation;
    interpolateTranslation = (reach < shortStep) || (reach / lastLength < stepGrowthLimit);
    lastTranslationDelta = delta;
}

void TransformInterpolation::updateRotation(const float4x4& previous, const float4x4& current, uint8_t rotationSetting,
                                            uint8_t scaleSetting, uint8_t skewSetting) {
    interpolateScale = (scaleSetting == settingInterpolate);
    interpolateSkew = (skewSetting == settingInterpolate);
    if (rotationSetting != settingAutomatic) {
        rotationAngle = 0.0f;
        interpolateRotation = (rotationSetting == settingInterpolate);
        return;
    }
    const float4x4 relative = multiply(inverse(unitAxes(previous)), unitAxes(current));
    // Rounding can put the cosine of a still rotation a hair above 1; the angle is then 0, not NaN.
    rotationAngle = std::acos(std::clamp((matrixTrace3(relative) - 1.0f) * 0.5f, -1.0f, 1.0f));
    interpolateRotation = true;
    interpolateScale = interpolateScale || (scaleSetting == settingAutomatic);
    interpolateSkew = interpolateSkew || (skewSetting == settingAutomatic);
}

void TransformInterpolation::updatePerspective(const float4x4&, const float4x4&, uint8_t setting) {
    interpolatePerspective = (setting == settingInterpolate);
}

void TransformInterpolation::storeDecomposition(const float4x4& current, bool decomposeMatrix) {
    const uint8_t slot = newest ^ 1;
    decompositions[slot] = decomposeMatrix ? DecomposedTransform(current) : DecomposedTransform{};
    newest = slot;
    decompose = decomposeMatrix;
}

float4x4& TransformInterpolation::interpolate(float4x4& out, float weight, const float4x4& previous,
                                              const float4x4& current, bool spherical) const {
    const DecomposedTransform& next = decompositions[newest];
    DecomposedTransform last = decompositions[newest ^ 1];
    if (!decompose || !last.valid || !next.valid) {
        out = lerpMatrixRows(previous, current, interpolateTranslation, interpolateRotation, interpolatePerspective,
                             weight);
        return out;
    }
    if (last.flip != next.flip) {
        alignMirroredRotation(last, next);
    }
    const DecomposedTransform blended =
        lerpDecomposedTransform(last, next, weight, interpolateTranslation, interpolateRotation, interpolateScale,
                                interpolateSkew, interpolatePerspective, spherical);
    out = composeTransform(blended.rotation, blended.scale, blended.skew, blended.translation, blended.perspective);
    return out;
}

}  // namespace Ulvo
