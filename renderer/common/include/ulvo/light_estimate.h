#pragma once
// Light estimation for perspective projections. While a projection's draw calls are closed, the
// lights the display list set on the signal processor are gathered per projection; at full sync
// one representative directional light is derived from them for the GPU lighting of the
// workload thread.
#include <array>
#include <cstdint>
#include <vector>

#include "ulvo/vector_math.h"

namespace Ulvo {

// One light slot of the signal processor, 16 bytes exactly as the console stores them in RDRAM,
// so 32-bit words in host byte order: console byte n sits at n xor 3. Console bytes: colour r, g,
// b at 0-2, byte 3 kc (non-zero marks a point light when point lighting is active), a copy of
// the colour at 4-6, byte 7 kl; a directional light's direction x, y, z as signed bytes at 8-10.
struct ConsoleLight {
    std::array<uint8_t, 16> bytes{};

    uint8_t consoleByte(uint32_t offset) const {
        return bytes[offset ^ 3u];
    }
    void setConsoleByte(uint32_t offset, uint8_t value) {
        bytes[offset ^ 3u] = value;
    }

    // 0..1 per channel.
    float3 color() const;
    // -1..1 per axis (signed bytes / 127).
    float3 direction() const;
    bool isPointLight() const {
        return consoleByte(3) != 0;
    }
};
static_assert(sizeof(ConsoleLight) == 16);

// One light of a projection's light list and of a workload's lights (80 bytes). Fields 4 to 12
// are read by the workload thread's GPU lighting; the values below are those of an estimated
// light.
struct LightRecord {
    float3 position;             // unit direction x distance
    float3 direction;            // the chosen direction as sampled (not normalised)
    float3 color;                // colour x intensity
    float radius = 0.0f;         // 1.0e11
    float distanceScale = 0.0f;  // distance x 0.01
    float parameterA = 0.0f;     // 1.0
    float parameterB = 0.0f;     // 1.0
    float3 secondColor;          // colour x intensity x 0.5
    uint32_t wordA = 0;          // 0
    float parameterC = 0.0f;     // 1.0
    uint32_t wordB = 0;          // 0
    uint32_t wordC = 0;          // 1
};
static_assert(sizeof(LightRecord) == 80);

// The directional lights seen by a projection's draw calls, one sample per distinct direction,
// weighted by the squared length of their colours.
struct DirectionalLightList {
    struct Sample {
        float4 direction;  // x, y, z, 0
        float4 colorSum;   // sum of weight x colour; r, g, b, 0
        float weight = 0.0f;
    };

    std::vector<Sample> samples;

    // Samples the slot unless positional lighting is on and the slot is a point light.
    void addIfNotPoint(const ConsoleLight& slot, bool positional);
    // Adds the slot's colour to the sample with exactly its direction, or starts a sample.
    void add(const ConsoleLight& slot);
    // The light of the heaviest sample (the first of equal ones); without a sample of positive
    // weight a default warm light from above. A zero-length direction places the light at the
    // origin.
    LightRecord estimateLight(float intensity, float distance) const;
};

// The ambient colours of a projection's draw calls.
struct AmbientLightAccumulator {
    float4 ambientSum;  // r, g, b, 0
    uint32_t ambientCount = 0;

    void add(const ConsoleLight& slot);
    // The mean colour x scale (fourth element 0); zero when nothing was added.
    float4 average(float scale) const;
};

}  // namespace Ulvo
