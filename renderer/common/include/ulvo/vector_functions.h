#pragma once
// Small numeric helpers of the renderer: four-lane arc cosine and sine, the barycentric weights
// the inspector's picking uses, and the random numbers that colour its highlights.
#include <cstdint>

#include "ulvo/vector_math.h"

namespace Ulvo {

// acos of each lane, within about 1e-6 of the library function; NaN where |x| > 1.
float4 vectorACos(float4 x);
// sin of each lane, within about 1e-6 of the library function.
float4 vectorSin(float4 x);

// The weights of b and c for point p in triangle (a, b, c); the weight of a is 1 - u - v.
float2 barycentric2D(float2 p, float2 a, float2 b, float2 c);

// Advances the linear congruential state (state x 1664525 + 1013904223, modulo 2^32) and returns
// its low 24 bits as a float in [0, 1).
float nextRandomFloat(uint32_t& state);

}  // namespace Ulvo
