#pragma once
// The settings one workload is drawn with: derived by the workload thread from the user settings
// and the video output before each workload, and read by the recording of its frames.
#include <array>
#include <cstdint>

namespace Ulvo {

struct WorkloadConfiguration {
    // Horizontal and vertical render scale; the last two are always 0.
    std::array<float, 4> resolutionScale{1.0f, 1.0f, 0.0f, 0.0f};
    uint32_t downsampleMultiplier = 1;
    uint32_t textureFiltering = 1;     // 0 nearest, 1 linear, 2 anti-aliased pixel scaling
    float nativeAspectRatio = 1.0f;    // width / height of the video output
    float targetAspectRatio = 1.0f;    // the aspect ratio presented
    float aspectRatioScale = 1.0f;     // targetAspectRatio / nativeAspectRatio
    float extAspectPercentage = 1.0f;  // 0..1: how far extended-aspect content may widen
    uint32_t targetRate = 0;           // display frames per second wanted; 0 follows the game
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
};

}  // namespace Ulvo
