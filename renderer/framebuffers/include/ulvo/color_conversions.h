#pragma once
// Colour and depth values of the console's framebuffers as floats and back, for clear values
// and the inspector. Colours are (red, green, blue, alpha) in 0..1; packed colours hold red in
// the top bits.
#include <array>
#include <cstdint>

namespace Ulvo {

// A 16-bit console depth value (3-bit exponent, 11-bit mantissa) as 0..1.
float depthToFloat(uint16_t value);

// RGBA5551: each channel scaled to 0..255 and rounded (a fraction of exactly one half rounds
// down), then its top five bits; alpha sets bit 0 when it is not zero.
uint16_t float4ToRGBA16(const std::array<float, 4>& colour);

// RGBA8888 with the same per-channel rounding.
uint32_t float4ToRGBA32(const std::array<float, 4>& colour);

// RGBA5551 to floats: five-bit channels widened to eight bits by repeating their top bits;
// alpha 1.0 when bit 0 is set.
std::array<float, 4> rgba16ToFloat4(uint16_t value);

std::array<float, 4> rgba32ToFloat4(uint32_t value);

}  // namespace Ulvo
