#pragma once
// The records the GPU passes read from the workload's draw-data buffers, laid out byte for byte
// as the shaders declare them: no padding, sizes and offsets checked at compile time. The
// signal processor's tables (RSPViewport, RSPFog, RSPLight, RSPLookAt) are declared with the
// vertex passes that read them.
#include <cstddef>
#include <cstdint>

#include "ulvo/rsp_passes.h"
#include "ulvo/shader_description.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

// One texture tile of a draw call as the raster shaders sample it.
struct RDPTile {
    int32_t fmt = 0;
    int32_t siz = 0;
    int32_t stride = 0;   // bytes per TMEM row (line << 3)
    int32_t address = 0;  // TMEM byte address (tmem << 3)
    int32_t palette = 0;
    int32_t masks = 0;  // 1 << mask, 0 without mask
    int32_t maskt = 0;
    float shifts = 0.0f;  // the shift as a scale factor
    float shiftt = 0.0f;
    float uls = 0.0f;  // raw 10.2 values
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    int32_t cms = 0;  // clamp-and-mirror bits
    int32_t cmt = 0;
    int32_t nativeSampler = 0;  // sample-mode code 0..9
};
static_assert(sizeof(RDPTile) == 64);
static_assert(offsetof(RDPTile, shifts) == 28 && offsetof(RDPTile, uls) == 36 && offsetof(RDPTile, cms) == 52);

// The display processor's per-draw-call colours and parameters.
struct RDPParams {
    float4 primColor;
    float2 primLOD;    // LOD fraction, minimum level
    float2 primDepth;  // z, delta z
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    int32_t convertK[6] = {};
};
static_assert(sizeof(RDPParams) == 128);
static_assert(offsetof(RDPParams, envColor) == 32 && offsetof(RDPParams, keyCenter) == 80 &&
              offsetof(RDPParams, keyScale) == 92 && offsetof(RDPParams, convertK) == 104);

// The raster programs' name for a draw's shader description.
using RenderParams = ShaderDescription;

// How the raster shaders scale and address one tile's texture; written by the workload thread.
struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    uint2 texelShift;
    uint2 texelMask;
    uint32_t textureIndex = 0;
    float3 textureDimensions;
    uint32_t flags = 0;
};
static_assert(sizeof(GPUTile) == 52);
static_assert(offsetof(GPUTile, texelShift) == 16 && offsetof(GPUTile, textureIndex) == 32 &&
              offsetof(GPUTile, textureDimensions) == 36 && offsetof(GPUTile, flags) == 48);

}  // namespace Ulvo
