// Light estimation: the signal processor's light slots read in the console's layout, sampling
// per projection, the representative light chosen at full sync and the ambient average.
#include "ulvo/light_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ulvo/projection.h"

namespace light_estimate_test {

namespace {

using Ulvo::ConsoleLight;
using Ulvo::DirectionalLightList;
using Ulvo::float3;
using Ulvo::LightRecord;

// A slot as the game's G_MOVEMEM would leave it: colour, kc, colour copy, kl, direction.
ConsoleLight slot(uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y, int8_t z, uint8_t kc = 0) {
    ConsoleLight light;
    // Entries stand in console byte order. The casts keep the two's complement pattern of a
    // negative component, so -127 is stored as 0x81.
    const uint8_t consoleBytes[16] = {
        r, g, b, kc, r, g, b, 0, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(z),
        0, 0, 0, 0,  0};
    // Writing through setConsoleByte leaves the placement inside the host-order words to the light
    // itself, so the tests that use slot() need no byte swapping of their own.
    for (uint32_t i = 0; i < 16; ++i) {
        light.setConsoleByte(i, consoleBytes[i]);
    }
    return light;
}

// The tolerance is absolute. Near 25000 neighbouring floats lie about 0.002 apart, so a position
// that large has to match exactly, while colours and directions get room for rounding.
void expectNear(float3 actual, float3 expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// For a colour this is the weight one light brings to its sample; the tests compute it separately
// from the list to form their expected values.
float squaredLength(float3 c) {
    return c.x * c.x + c.y * c.y + c.z * c.z;
}

TEST(ConsoleLight, ReadsTheConsoleBytesOfHostOrderWords) {
    // Console memory holds 32-bit words in host order: word 0 is 0xRRGGBBkc as a number.
    const uint32_t words[4] = {0xFF804001u, 0xFF804000u, 0x7F81C000u, 0};
    ConsoleLight light;
    std::memcpy(light.bytes.data(), words, sizeof(words));
    expectNear(light.color(), {1.0f, 128 / 255.0f, 64 / 255.0f}, "colour");
    // Word 2 is 0x7F81C000: its bytes 0x7F, 0x81 and 0xC0 read as signed are 127, -127 and -64,
    // each divided by 127.
    expectNear(light.direction(), {1.0f, -127 / 127.0f, -64 / 127.0f}, "direction");
    EXPECT_TRUE(light.isPointLight());
    // Byte 7 is the lowest byte of word 1, which is 0. On a little-endian host the raw byte at
    // index 7 is 0xFF, so an access without the swap would show up here.
    EXPECT_EQ(light.consoleByte(7), 0);
}

TEST(DirectionalLightList, CallsLitByOneLightShareASampleWeightedBySquaredColour) {
    DirectionalLightList list;
    const ConsoleLight light = slot(200, 100, 50, 0, 127, 0);
    list.add(light);
    list.add(light);
    ASSERT_EQ(list.samples.size(), 1u);
    const float3 color = light.color();
    // One light weighs (200² + 100² + 50²) / 255², about 0.807, so the two calls together give
    // about 1.615.
    EXPECT_FLOAT_EQ(list.samples[0].weight, 2 * squaredLength(color));
    EXPECT_FLOAT_EQ(list.samples[0].direction.y, 1.0f);

    // A different direction starts a sample of its own.
    list.add(slot(200, 100, 50, 0, 126, 0));
    EXPECT_EQ(list.samples.size(), 2u);
}

TEST(DirectionalLightList, TheHeaviestSampleGivesTheEstimatedLight) {
    DirectionalLightList list;
    // The weights are about 0.115, 1.252, 0.756 and 0.461. The heaviest sample is neither first
    // nor last, and the fourth light has to find it behind a sample added later.
    list.add(slot(50, 50, 50, 127, 0, 0));
    list.add(slot(255, 128, 0, 0, 0, 127));  // heaviest
    list.add(slot(128, 128, 128, 0, 127, 0));
    list.add(slot(100, 100, 100, 0, 0, 127));  // same direction: mixes into the heaviest
    const float intensity = 1.5f;
    const float distance = 25000.0f;
    const LightRecord light = list.estimateLight(intensity, distance);

    const float3 a = slot(255, 128, 0, 0, 0, 127).color();
    const float3 b = slot(100, 100, 100, 0, 0, 127).color();
    const float wa = squaredLength(a);
    const float wb = squaredLength(b);
    // The colours mix by weight, so the brighter light dominates: red is (1 * 1.252 + 0.392 *
    // 0.461) / 1.713, about 0.836, where a plain average would give 0.696.
    const float3 mixed = (a * wa + b * wb) / (wa + wb);
    expectNear(light.position, {0.0f, 0.0f, distance}, "position");
    expectNear(light.direction, {0.0f, 0.0f, 1.0f}, "direction");
    expectNear(light.color, mixed * intensity, "colour");
    expectNear(light.secondColor, mixed * intensity * 0.5f, "second colour");
    EXPECT_FLOAT_EQ(light.radius, 1.0e11f);
    EXPECT_FLOAT_EQ(light.distanceScale, 250.0f);
    EXPECT_EQ(light.parameterA, 1.0f);
    EXPECT_EQ(light.parameterB, 1.0f);
    EXPECT_EQ(light.wordA, 0u);
    EXPECT_EQ(light.parameterC, 1.0f);
    EXPECT_EQ(light.wordB, 0u);
    EXPECT_EQ(light.wordC, 1u);
}

TEST(DirectionalLightList, EqualWeightsKeepTheFirstSample) {
    DirectionalLightList list;
    list.add(slot(90, 90, 90, 127, 0, 0));
    list.add(slot(90, 90, 90, 0, -127, 0));
    // A later sample has to weigh strictly more to replace the one chosen so far, so on a tie the
    // order of the calls decides.
    expectNear(list.estimateLight(1.0f, 10.0f).direction, {1.0f, 0.0f, 0.0f}, "direction");
}

TEST(DirectionalLightList, BlackLightsAreNeverChosenAndAloneGiveTheDefaultLight) {
    DirectionalLightList list;
    list.add(slot(0, 0, 0, 127, 0, 0));
    list.add(slot(0, 0, 0, 0, 0, -127));
    ASSERT_EQ(list.samples.size(), 2u);
    EXPECT_EQ(list.samples[0].weight, 0.0f);

    // A list holding nothing but zero weights and a list without samples must both end at the same
    // default light.
    for (const DirectionalLightList& lights : {list, DirectionalLightList{}}) {
        const LightRecord light = lights.estimateLight(2.0f, 100.0f);
        // The default direction (0.5, 1, 0) has length sqrt(1.25). The position uses it
        // normalised, about (44.7, 89.4, 0) at distance 100, while the record keeps the direction
        // at its original length.
        const float unit = 1.0f / std::sqrt(1.25f);
        expectNear(light.position, {0.5f * unit * 100.0f, unit * 100.0f, 0.0f}, "position");
        expectNear(light.direction, {0.5f, 1.0f, 0.0f}, "direction");
        expectNear(light.color, {1.6f, 1.4f, 1.2f}, "colour");
    }

    // One coloured light among black ones wins.
    list.add(slot(1, 0, 0, 0, 127, 0));
    // The weight is just (1 / 255)², about 0.000015, yet any weight above zero beats the black
    // samples ahead of it.
    expectNear(list.estimateLight(1.0f, 1.0f).direction, {0.0f, 1.0f, 0.0f}, "direction");
}

TEST(DirectionalLightList, AZeroLengthDirectionPlacesTheLightAtTheOrigin) {
    DirectionalLightList list;
    // White weighs 3, so this sample is chosen despite its missing direction and the default light
    // does not step in.
    list.add(slot(255, 255, 255, 0, 0, 0));
    const LightRecord light = list.estimateLight(1.5f, 25000.0f);
    expectNear(light.position, {0.0f, 0.0f, 0.0f}, "position");
    expectNear(light.direction, {0.0f, 0.0f, 0.0f}, "direction");
    expectNear(light.color, {1.5f, 1.5f, 1.5f}, "colour");
    // Dividing a zero vector by its length would give NaN, which must not reach the record.
    for (float value : {light.position.x, light.position.y, light.position.z, light.color.x}) {
        EXPECT_TRUE(std::isfinite(value));
    }
}

TEST(DirectionalLightList, PositionalLightingSkipsPointLightsOnly) {
    const ConsoleLight point = slot(255, 0, 0, 10, 20, 30, /*kc=*/8);
    const ConsoleLight directional = slot(0, 255, 0, 0, 127, 0);
    struct Case {
        bool positional;
        size_t expectedSamples;
    };
    // With positional lighting off, the nonzero kc is ignored and the point light is sampled like
    // a directional one.
    for (const Case c : {Case{true, 1}, Case{false, 2}}) {
        DirectionalLightList list;
        list.addIfNotPoint(point, c.positional);
        list.addIfNotPoint(directional, c.positional);
        EXPECT_EQ(list.samples.size(), c.expectedSamples) << "positional " << c.positional;
        // The directional light is added last, so it is the back sample in both cases; the point
        // light's y would be 20 / 127.
        EXPECT_EQ(list.samples.back().direction.y, 1.0f);
    }
}

TEST(AmbientLightAccumulator, AveragesTheAmbientColoursTimesTheScale) {
    Ulvo::AmbientLightAccumulator ambient;
    // With a count of zero the average must return zeros instead of dividing by the count.
    EXPECT_EQ(ambient.average(2.0f), (Ulvo::float4{}));  // nothing added yet
    ambient.add(slot(255, 0, 51, 0, 0, 0));
    ambient.add(slot(0, 255, 51, 0, 0, 0));
    EXPECT_EQ(ambient.ambientCount, 2u);
    const Ulvo::float4 mean = ambient.average(2.0f);
    EXPECT_FLOAT_EQ(mean.x, 1.0f);
    EXPECT_FLOAT_EQ(mean.y, 1.0f);
    // Blue is 51 / 255 = 0.2 in both lights: the mean 0.2 times the scale 2 gives 0.4.
    EXPECT_FLOAT_EQ(mean.z, 0.4f);
    EXPECT_EQ(mean.w, 0.0f);
}

TEST(Projection, ClearingTheEstimateEmptiesSamplesAndAmbient) {
    Ulvo::Projection projection;
    projection.directionalLights.add(slot(10, 20, 30, 1, 2, 3));
    projection.ambientLight.add(slot(10, 20, 30, 0, 0, 0));
    projection.clearLightEstimate();
    EXPECT_TRUE(projection.directionalLights.samples.empty());
    EXPECT_EQ(projection.ambientLight.ambientCount, 0u);
    // The sum has to go together with the count, or old colours would leak into the next average.
    EXPECT_EQ(projection.ambientLight.ambientSum, (Ulvo::float4{}));
}

}  // namespace

}  // namespace light_estimate_test
