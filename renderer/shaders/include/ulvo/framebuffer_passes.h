#pragma once
// The passes that move framebuffer pixels between emulated RAM and GPU targets, through the
// shader library's records; the descriptor-set classes are in framebuffer_descriptor_sets.h.
//
// RAM side: one element per pixel of a formatted buffer, addressed by pixel index (row x
// width + column), holding the pixel in the console's byte order; the buffer's view sets the
// element size (R8_UINT for 4- and 8-bit pixels, R16_UINT for 16-bit, R32_UINT for 32-bit). The
// write-back's buffer needs the storage and formatted flags (a storage texel buffer).
// A 16-bit element is the host value with its two bytes swapped, a 32-bit element the host value
// with all four swapped; the passes swap them back.
// GPU side: colour texels are floats in [0, 1] whose alpha carries the pixel's coverage; depth
// texels are floats in [0, 1] converted through the console's 16-bit depth word.
// Pixel formats (`fmt`): 0 RGBA, 2 CI, 3 IA, 4 I as on the console, framebufferDepthFormat for
// a depth buffer; sizes (`siz`) 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit; any other size converts
// to 0 (RAM) or (0, 0, 0, 0) (GPU). Every pass dispatches imagePassGroups(resolution.x) x
// imagePassGroups(resolution.y) x 1 groups and leaves invocations outside `resolution` idle.
//
// fbChangesCompare (FbChangesCompareCS), sets FbChangesInputDescriptorSet (0) and
// FbChangesOutputDescriptorSet (1), FbCommonCB: pixel (x, y) reads element y x resolution.x + x
// of gNewInput and gCurInput. Where they differ it writes the converted texel at offset + (x, y)
// into gOutputChangeDepth (fmt 5: the decoded depth word) or gOutputChangeColor (8-bit elements:
// value / 255 in all channels; 16-bit RGBA: RGBA5551; 32-bit RGBA: RGBA8888; anything else 0),
// 1 into gOutputChangeBoolean (an R8_UINT texture) and adds one to gOutputCount[0]; where they
// are equal it writes only 0 into gOutputChangeBoolean. Clear the counter first with
// fbChangesClear. The output textures are storage textures in the general layout; one texture
// may serve as both gOutputChangeColor and gOutputChangeDepth.
// fbChangesFull (FbChangesFullCS), same sets and block: every pixel converted and flagged 1;
// gCurInput and gOutputCount are not read.
// fbWriteColor, fbWriteDepth, fbWriteDepthMS (FbWriteColorCS, FbWriteDepthCS,
// FbWriteDepthMSCS), sets FbWriteBufferDescriptorSet (0) and FbWriteTextureDescriptorSet (1),
// FbCommonCB: pixel p = offset + (x, y) of gInput goes to element p.y x resolution.x + p.x of
// gOutput. Colour: 16-bit RGBA5551 with the dither of `ditherPattern`, 32-bit RGBA8888, 8-bit
// (fmt 2 or 4) the red channel on even and the green on odd columns, 0 otherwise; depth: the
// depth word of the first channel clamped to [0, 1] (sample 0 of a multisampled input), its two
// bytes swapped.
// fbReinterpret (FbReinterpretCS), set FbReinterpretDescriptorSet, FbReinterpretCB: texel (x, y)
// of gOutput from texel (floor(x x sampleScale), y) of gInputColor read with another format or
// size; gInputTLUT is the 4096 TMEM bytes as a 1-D R8_UINT texture, for 8-bit colour indices.
#include <cstddef>
#include <cstdint>

#include "ulvo/fixed_pass_groups.h"

namespace Ulvo {

// The `fmt` that marks a depth framebuffer.
constexpr uint32_t framebufferDepthFormat = 5;

// `ditherPattern` values: the 4x4 magic square, the 4x4 Bayer matrix, noise from
// `ditherRandomSeed` and the pixel index, or no dither (3 and any other value).
enum class FramebufferDither : uint32_t {
    MagicSquare = 0,
    Bayer = 1,
    Noise = 2,
    None = 3,
};

// The push constants of the change and write-back passes, 36 bytes.
struct FbCommonCB {
    uint32_t offset[2] = {};      // target pixel of invocation (0, 0)
    uint32_t resolution[2] = {};  // invocations that work; resolution.x is also the RAM row length
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t ditherPattern = 0;     // a FramebufferDither value; read by the colour write-back only
    uint32_t ditherRandomSeed = 0;  // read by the colour write-back only
    uint32_t usesHDR = 0;           // non-zero: coverage in alpha scales by 65535, else 255
};
static_assert(sizeof(FbCommonCB) == 36);
static_assert(offsetof(FbCommonCB, fmt) == 16 && offsetof(FbCommonCB, usesHDR) == 32);

// The push constants of the reinterpretation pass, 52 bytes.
struct FbReinterpretCB {
    uint32_t resolution[2] = {};
    float sampleScale = 1.0f;  // source column = floor(x x sampleScale)
    uint32_t srcSiz = 0;
    uint32_t srcFmt = 0;
    uint32_t dstSiz = 0;
    uint32_t dstFmt = 0;
    // 0 without a palette, else the palette type plus one: 0x8001 RGBA16 entries, 0xC001 IA16.
    uint32_t tlutFormat = 0;
    uint32_t ditherPattern = 0;
    uint32_t ditherRandomSeed = 0;
    uint32_t ditherOffset[2] = {};  // added to (x, y) for the dither position
    uint32_t usesHDR = 0;
};
static_assert(sizeof(FbReinterpretCB) == 52);
static_assert(offsetof(FbReinterpretCB, resolution) == 0 && offsetof(FbReinterpretCB, sampleScale) == 8 &&
              offsetof(FbReinterpretCB, srcSiz) == 12 && offsetof(FbReinterpretCB, srcFmt) == 16 &&
              offsetof(FbReinterpretCB, dstSiz) == 20 && offsetof(FbReinterpretCB, dstFmt) == 24 &&
              offsetof(FbReinterpretCB, tlutFormat) == 28 && offsetof(FbReinterpretCB, ditherPattern) == 32 &&
              offsetof(FbReinterpretCB, ditherRandomSeed) == 36 && offsetof(FbReinterpretCB, ditherOffset) == 40 &&
              offsetof(FbReinterpretCB, usesHDR) == 48);

}  // namespace Ulvo
