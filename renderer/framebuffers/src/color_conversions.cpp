#include "ulvo/color_conversions.h"

#include <algorithm>
#include <cmath>

namespace Ulvo {
namespace {

// c x 255 clamped to 0..255, rounded up only when its fraction is above one half: the
// fraction times 1.9999999 must reach 1, so 127.5 gives 127. A NaN channel clamps to 0
// (fmax takes the number), so the conversion to an integer is always defined.
uint32_t channelToByte(float channel) {
    float scaled = std::fmin(std::fmax(channel * 255.0f, 0.0f), 255.0f);
    float whole = std::floor(scaled);
    uint32_t byte = static_cast<uint32_t>(whole);
    if ((scaled - whole) * 1.9999999f >= 1.0f) {
        byte += 1;
    }
    return byte;
}

float byteToChannel(uint32_t byte) {
    return static_cast<float>(byte) / 255.0f;
}

// Five bits widened to eight: the top three bits repeated below them.
uint32_t widenFiveBits(uint32_t value) {
    return (value << 3) | (value >> 2);
}

}  // namespace

float depthToFloat(uint16_t value) {
    const uint32_t exponent = value >> 13;
    const uint32_t mantissa = (value >> 2) & 0x7FF;
    const uint32_t z = (mantissa << (6 - std::min(exponent, 6u))) + 0x40000 - (0x40000 >> exponent);
    return static_cast<float>(z / 262143.0);
}

uint16_t float4ToRGBA16(const std::array<float, 4>& colour) {
    const uint32_t r = channelToByte(colour[0]);
    const uint32_t g = channelToByte(colour[1]);
    const uint32_t b = channelToByte(colour[2]);
    const uint32_t a = channelToByte(colour[3]);
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xF8) << 3) | ((b & 0xF8) >> 2) | (a != 0 ? 1 : 0));
}

uint32_t float4ToRGBA32(const std::array<float, 4>& colour) {
    return (channelToByte(colour[0]) << 24) | (channelToByte(colour[1]) << 16) | (channelToByte(colour[2]) << 8) |
           channelToByte(colour[3]);
}

std::array<float, 4> rgba16ToFloat4(uint16_t value) {
    return {byteToChannel(widenFiveBits((value >> 11) & 0x1F)), byteToChannel(widenFiveBits((value >> 6) & 0x1F)),
            byteToChannel(widenFiveBits((value >> 1) & 0x1F)), (value & 1) != 0 ? 1.0f : 0.0f};
}

std::array<float, 4> rgba32ToFloat4(uint32_t value) {
    return {byteToChannel(value >> 24), byteToChannel((value >> 16) & 0xFF), byteToChannel((value >> 8) & 0xFF),
            byteToChannel(value & 0xFF)};
}

}  // namespace Ulvo
