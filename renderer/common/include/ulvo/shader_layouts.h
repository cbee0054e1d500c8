#pragma once
// The records the GPU passes read from the workload's draw-data buffers, laid out byte for byte
// as the shaders declare them: no padding, sizes and offsets checked at compile time. The
// signal processor's tables (RSPMatrix, RSPViewport, RSPFog, RSPLight, RSPLookAt) are read by
// the vertex passes (rsp_passes.h), the others by the raster shaders.
#include <cstddef>
#include <cstdint>

#include "ulvo/shader_description.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

// Matrix tables (view-projection, world, previous world, inverse-transpose world) hold
// Ulvo::float4x4 exactly as the renderer keeps it: four rows of four floats, row by row, in
// the console's row-vector convention (translation in row 3). The shaders read stored row i as
// column i of a column-major matrix, so their M x v equals v x M on the stored rows.
using RSPMatrix = float4x4;
static_assert(sizeof(RSPMatrix) == 64);

struct RSPViewport {
    float3 scale;
    float3 translate;
};
static_assert(sizeof(RSPViewport) == 24);

struct RSPFog {
    float mul = 0.0f;
    float offset = 0.0f;
};
static_assert(sizeof(RSPFog) == 8);

// kc > 0 marks a point light with attenuation factors kc, kl, kq; otherwise posDir is a
// direction. The last light of a vertex's run is its ambient light (col only). colc is not
// read by the shaders.
struct RSPLight {
    float3 posDir;
    float3 col;
    float3 colc;
    uint32_t kc = 0;
    uint32_t kl = 0;
    uint32_t kq = 0;
};
static_assert(sizeof(RSPLight) == 48 && offsetof(RSPLight, kc) == 36);

struct RSPLookAt {
    float3 x;
    float3 y;
};
static_assert(sizeof(RSPLookAt) == 24);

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
