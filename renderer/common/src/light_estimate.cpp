/*
 * Condenses console light slots into one directional light and one ambient colour. Directional
 * slots are grouped by direction as they are added, and the estimate turns the heaviest group into
 * a light record, or falls back to the defaults above when no group has weight. The ambient side
 * keeps a running sum and count and divides only when asked.
 */
#include "ulvo/light_estimate.h"

#include <cmath>

namespace Ulvo {
namespace {

// Used when no sampled light has any colour: a warm light from above.
constexpr float3 defaultDirection{0.5f, 1.0f, 0.0f};
constexpr float3 defaultColor{0.8f, 0.7f, 0.6f};

float3 xyz(const float4& v) {
    return {v.x, v.y, v.z};
}

}  // namespace

// Maps bytes 0 to 255 onto 0 to 1.
float3 ConsoleLight::color() const {
    return {consoleByte(0) / 255.0f, consoleByte(1) / 255.0f, consoleByte(2) / 255.0f};
}

// The bytes are signed: 127 gives 1, 0x81 gives -1 and 0x80 slightly less than -1. The result is
// not normalised.
float3 ConsoleLight::direction() const {
    const auto axis = [this](uint32_t offset) {
        return static_cast<int8_t>(consoleByte(offset)) / 127.0f;
    };
    return {axis(8), axis(9), axis(10)};
}

void DirectionalLightList::addIfNotPoint(const ConsoleLight& slot, bool positional) {
    if (positional && slot.isPointLight()) {
        return;
    }
    add(slot);
}

// The weight is the squared length of the colour, so bright slots dominate their group. Reds of
// 1.0 and 0.5 in one direction weigh 1 and 0.25; the sum 1.125 over 1.25 later gives 0.9.
void DirectionalLightList::add(const ConsoleLight& slot) {
    const float3 direction = slot.direction();
    const float3 color = slot.color();
    const float weight = dot(color, color);
    const float3 weighted = color * weight;
    for (Sample& sample : samples) {
        // Exact comparison works because equal direction bytes convert to equal floats.
        if (sample.direction.x == direction.x && sample.direction.y == direction.y &&
            sample.direction.z == direction.z) {
            sample.colorSum = sample.colorSum + float4{weighted.x, weighted.y, weighted.z, 0.0f};
            sample.weight += weight;
            return;
        }
    }
    samples.push_back(
        {{direction.x, direction.y, direction.z, 0.0f}, {weighted.x, weighted.y, weighted.z, 0.0f}, weight});
}

LightRecord DirectionalLightList::estimateLight(float intensity, float distance) const {
    const Sample* chosen = nullptr;
    for (const Sample& sample : samples) {
        // Strictly greater: the first group wins a tie, and black groups of weight 0 are not
        // chosen, which keeps the division below from dividing by zero.
        if (sample.weight > (chosen != nullptr ? chosen->weight : 0.0f)) {
            chosen = &sample;
        }
    }
    float3 direction = defaultDirection;
    float3 color = defaultColor;
    if (chosen != nullptr) {
        direction = xyz(chosen->direction);
        color = xyz(chosen->colorSum) / chosen->weight;
    }
    const float directionLength = length(direction);
    LightRecord light;
    // Direction bytes of 0, 0, 0 have no direction to place the light along: it sits at the origin.
    light.position = directionLength > 0.0f ? direction / directionLength * distance : float3{};
    // Stored as sampled, not normalised, unlike the direction used for the position.
    light.direction = direction;
    light.color = color * intensity;
    light.radius = 1.0e11f;
    light.distanceScale = distance * 0.01f;
    light.parameterA = 1.0f;
    light.parameterB = 1.0f;
    light.secondColor = color * intensity * 0.5f;
    light.wordA = 0;
    light.parameterC = 1.0f;
    light.wordB = 0;
    light.wordC = 1;
    return light;
}

void AmbientLightAccumulator::add(const ConsoleLight& slot) {
    const float3 color = slot.color();
    ambientSum = ambientSum + float4{color.x, color.y, color.z, 0.0f};
    ambientCount += 1;
}

float4 AmbientLightAccumulator::average(float scale) const {
    // Without samples the mean would be 0 / 0.
    if (ambientCount == 0) {
        return {};
    }
    const float3 mean = xyz(ambientSum) / static_cast<float>(ambientCount) * scale;
    return {mean.x, mean.y, mean.z, 0.0f};
}

}  // namespace Ulvo
