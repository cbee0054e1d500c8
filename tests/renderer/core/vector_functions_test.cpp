/*
 * Sweeps the four-lane arccosine and sine against the standard library, then checks 2D barycentric
 * weights and a seeded float generator on worked values. Each sweep folds its lane errors into one
 * worst value and asserts once after the loop, so a failure shows the largest deviation found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <ulvo/vector_functions.h>

namespace vector_functions_test {

using namespace Ulvo;

namespace {

TEST(VectorFunctions, ACosFollowsTheLibraryOverItsDomain) {
    float worst = 0.0f;
    // Each step fills four neighbouring lanes. The last one, i = 2000, gives 1.0, 1.0005, 1.001
    // and 1.0015, and the domain test below drops the three past 1.
    for (int i = -2000; i <= 2000; i += 4) {
        const float4 x{i / 2000.0f, (i + 1) / 2000.0f, (i + 2) / 2000.0f, (i + 3) / 2000.0f};
        const float4 result = vectorACos(x);
        for (size_t lane = 0; lane < 4; ++lane) {
            if (std::fabs(x[lane]) <= 1.0f) {
                worst = std::max(worst, std::fabs(result[lane] - std::acos(x[lane])));
            }
        }
    }
    EXPECT_LT(worst, 2e-6f);
}

TEST(VectorFunctions, ACosOutsideItsDomainIsNaN) {
    const float4 result = vectorACos({1.0001f, -1.5f, 1.0f, -1.0f});
    EXPECT_TRUE(std::isnan(result.x));
    EXPECT_TRUE(std::isnan(result.y));
    EXPECT_EQ(result.z, 0.0f);
    EXPECT_NEAR(result.w, std::acos(-1.0f), 1e-6f);
    EXPECT_TRUE(std::isnan(vectorACos({std::nanf(""), 0, 0, 0}).x));
}

TEST(VectorFunctions, SinFollowsTheLibraryOverSeveralTurns) {
    float worst = 0.0f;
    for (int i = -20000; i <= 20000; i += 4) {
        const float4 x{i / 1000.0f, (i + 1) / 1000.0f, (i + 2) / 1000.0f, (i + 3) / 1000.0f};
        const float4 result = vectorSin(x);
        for (size_t lane = 0; lane < 4; ++lane) {
            worst = std::max(worst, std::fabs(result[lane] - std::sin(x[lane])));
        }
    }
    EXPECT_LT(worst, 2e-6f);
}

TEST(VectorFunctions, BarycentricWeightsOfTheVerticesAndTheCentroid) {
    const float2 a{1, 1};
    const float2 b{5, 2};
    const float2 c{2, 6};
    // The result holds the weights of b and c. That of a is 1 - x - y, which is why a itself gives
    // (0, 0).
    EXPECT_EQ(barycentric2D(b, a, b, c), (float2{1, 0}));
    EXPECT_EQ(barycentric2D(a, a, b, c), (float2{0, 0}));
    EXPECT_EQ(barycentric2D(c, a, b, c), (float2{0, 1}));
    // The mean of the vertices: (1 + 5 + 2) / 3 = 8/3 and (1 + 2 + 6) / 3 = 3.
    const float2 centroid = barycentric2D({8.0f / 3.0f, 3.0f}, a, b, c);
    EXPECT_NEAR(centroid.x, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(centroid.y, 1.0f / 3.0f, 1e-6f);
    // Outside: beyond the edge b-c the weights sum past 1.
    const float2 outside = barycentric2D({6, 6}, a, b, c);
    EXPECT_GT(outside.x + outside.y, 1.0f);
}

TEST(VectorFunctions, RandomFloatsFollowTheLinearCongruentialSequence) {
    uint32_t state = 0;
    // The state advances before the value is taken. From 0 the product vanishes and only the
    // increment remains; its low 24 bits over 2^24 stay below 1.
    EXPECT_EQ(nextRandomFloat(state), static_cast<float>(1013904223u & 0xFFFFFFu) / 16777216.0f);
    EXPECT_EQ(state, 1013904223u);
    const auto expectedNext = static_cast<uint32_t>((uint64_t{1013904223u} * 1664525u + 1013904223u) & 0xFFFFFFFFu);
    nextRandomFloat(state);
    EXPECT_EQ(state, expectedNext);

    for (int i = 0; i < 10000; ++i) {
        const float value = nextRandomFloat(state);
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
    }
}

}  // namespace

}  // namespace vector_functions_test
