#pragma once
// A draw call: a run of triangles (or one rectangle) that share one complete snapshot of the
// signal- and display-processor drawing state. The State keeps one as its draw snapshot and
// copies it into the current projection when the call is closed; the full sync fills the
// material and the fields after attributesChanged. Also the tile record of each texture tile a
// call samples.
#include <array>
#include <cstdint>

#include "ulvo/fixed_rect.h"
#include "ulvo/rdp_records.h"
#include "ulvo/shader_layouts.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

// The value of an extended origin (a fraction of the colour image's width in 1/1024) that means
// no origin applies.
constexpr uint16_t noExtendedOrigin = 0x0800;

// Surface attributes read by the ray-traced lighting of the workload thread: 27 words (108
// bytes, one element of the workload's callMaterials), holding their defaults.
struct DrawCallMaterial {
    uint32_t enabledAttributes = 0;
    uint32_t reserved = 0;
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 1.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 1.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float3 specularColor{0.5f, 0.5f, 0.5f};
    float specularExponent = 5.0f;
    float solidAlphaMultiplier = 1.0f;
    float shadowAlphaMultiplier = 1.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 1.0f;
    float3 selfLight;
    uint32_t lightGroupMaskBits = 0xFFFFFFFFu;
    float4 diffuseColorMix;
    float rspLightDiffuseMix = 0.0f;
};
static_assert(sizeof(DrawCallMaterial) == 27 * 4);

// One texture tile a draw call samples (host only; the shaders read the matching RDPTile).
struct DrawCallTile {
    RDPTileDescriptor descriptor;  // as loaded
    uint64_t hash = 0;             // the texture hash, or the framebuffer-copy id on the fast path
    uint16_t sampleWidth = 0;
    uint16_t sampleHeight = 0;
    uint16_t lineTexels = 0;
    uint32_t tlutType = 0;  // other mode high & 0xC000
    // Texture-coordinate bounds of the call, widened as vertices and rectangles are added.
    int32_t minS = INT32_MAX;
    int32_t minT = INT32_MAX;
    int32_t maxS = INT32_MIN;
    int32_t maxT = INT32_MIN;
    uint8_t readsFramebuffer = 0;
    uint8_t fastPath = 0;
    uint16_t sourceWidth = 0;
    uint16_t sourceHeight = 0;
    uint8_t needsReinterpretation = 0;
    uint8_t sourceSiz = 0;
    uint8_t sourceFmt = 0;
    uint8_t rawTMEM = 0;
    uint8_t used = 0;  // the descriptor's line is not 0
};

struct DrawCall {
    uint32_t reserved = 0;
    int32_t id = 0;                   // running number within the workload
    uint16_t minWorldIndex = 0xFFFF;  // smallest world-transform index of the call's vertices; 0xFFFF none
    uint16_t maxWorldIndex = 0;
    uint32_t triangleCount = 0;
    FixedRect rect;        // rectangle calls: the rectangle (10.2)
    int16_t rectDsdx = 0;  // texture-rectangle steps, s5.10; 0 for other calls
    int16_t rectDtdy = 0;
    std::array<uint16_t, 2> rectOrigins{noExtendedOrigin, noExtendedOrigin};  // left, right
    FixedRect scissor;
    std::array<uint16_t, 2> scissorOrigins{noExtendedOrigin, noExtendedOrigin};
    std::array<uint32_t, 2> combine{};  // G_SETCOMBINE's first word (fields in its low 24 bits), then its second
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    float4 primColor;
    float2 primLOD;    // LOD fraction, minimum level
    float2 primDepth;  // z, delta z
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    std::array<int32_t, 6> convertK{};
    uint32_t fillColor = 0;
    uint32_t tileIndex = 0;  // first tile in the workload's rdpTiles and callTiles
    uint32_t tileCount = 0;
    uint32_t loadIndex = 0;  // first TMEM load recorded since the previous call
    uint32_t loadCount = 0;  // loads to replay before this call
    uint8_t rectMode = 0;
    uint8_t scissorMode = 0;
    uint8_t textureOn = 0;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t noNearClipping = 0;
    uint32_t geometryMode = 0;
    uint32_t objRenderMode = 0;
    uint32_t cullBothMask = 0;
    uint32_t smoothShadingMask = 0;
    uint8_t vertexTestState = 0;  // 1 a vertex depth test starts with this call, 2 it ends
    uint32_t vertexTestIndex = 0;
    uint32_t extendedFlags = 0;
    DrawCallMaterial material;
    uint32_t attributesChanged = 0;  // the draw attributes whose change ended the call
    RenderParams shaderDesc;         // key of the call's raster shader
    uint32_t rectIndexStart = 0;     // first vertex in trianglePositions (rectangle and triangle projections)
    uint32_t faceIndexStart = 0;     // first index in faceIndices (perspective and orthographic projections)
    float highlight = 0.0f;
    // The inspector's highlight colour for the call (RGBA8, red in the top byte); 0 for none.
    uint32_t highlightColor = 0;
    uint8_t interpolationEnabled = 1;

    // Both texture-rectangle steps are +1.0 or -1.0 (1024 or -1024 in s5.10): the rectangle
    // steps exactly one texel per pixel.
    bool hasUnitTexelStep() const;
};

}  // namespace Ulvo
