#pragma once
// The push-constant blocks of the passes that fill, convert, resolve and downsample render
// targets, laid out as the fixed shaders declare them (FbChangesDrawColorPS and
// FbChangesDrawDepthPS, the RtCopy conversions, TextureCopyPS and BoxFilterCS).
#include <cstddef>
#include <cstdint>

namespace Ulvo {

// The change draws, 8 bytes: the change image's size in console pixels; the full-screen
// triangle's texture coordinates are scaled by it to find the texel of each pixel.
struct FbChangesDrawCommonCB {
    uint32_t Resolution[2] = {};
};
static_assert(sizeof(FbChangesDrawCommonCB) == 8);

// The depth and colour conversions, 4 bytes: non-zero when colour targets hold 16 bits per
// channel (the coverage in alpha then scales by 65535, else 255).
struct RenderTargetCopyCB {
    uint32_t usesHDR = 0;
};
static_assert(sizeof(RenderTargetCopyCB) == 4);

// The texture copies, 16 bytes: the texel read for a pixel is TEXCOORD0 x uvScale + uvScroll,
// both in texels.
struct TextureCopyCB {
    float uvScroll[2] = {};
    float uvScale[2] = {};
};
static_assert(sizeof(TextureCopyCB) == 16 && offsetof(TextureCopyCB, uvScroll) == 0 &&
              offsetof(TextureCopyCB, uvScale) == 8);

// The box filter, 24 bytes: output pixel p averages the ResolutionScale block of input pixels
// at p x ResolutionScale + Misalignment, clamped into the Resolution-sized input.
struct BoxFilterCB {
    int32_t Resolution[2] = {};
    int32_t ResolutionScale[2] = {};
    int32_t Misalignment[2] = {};
};
static_assert(sizeof(BoxFilterCB) == 24 && offsetof(BoxFilterCB, ResolutionScale) == 8 &&
              offsetof(BoxFilterCB, Misalignment) == 16);

}  // namespace Ulvo
