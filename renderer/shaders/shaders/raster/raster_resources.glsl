// What the raster programs read of set 0 besides the frame constants and the draws'
// descriptions, the texture arrays of sets 1 and 2, and the pair's parameters of set 3. Record
// layouts are those the renderer writes (ulvo/shader_layouts.h).
#extension GL_EXT_samplerless_texture_functions : require

// The display processor's colours and parameters of one draw call, 128 bytes. Colours are 0..1
// (8-bit values / 255), primLOD.x the primitive LOD fraction / 256, convertK the raw
// conversion coefficients k0..k5.
struct RDPParams {
    vec4 primColor;
    vec2 primLOD;
    vec2 primDepth;
    vec4 envColor;
    vec4 fogColor;
    vec4 blendColor;
    float keyCenter[3];
    float keyScale[3];
    int convertK[6];
};

// One texture tile as the display processor addresses it, 64 bytes.
struct RDPTile {
    int fmt;
    int siz;
    int stride;   // bytes per TMEM row
    int address;  // TMEM byte address
    int palette;
    int masks;  // 1 << mask, 0 without mask
    int maskt;
    float shifts;  // the shift as a scale factor
    float shiftt;
    float uls;  // raw 10.2 values
    float ult;
    float lrs;
    float lrt;
    int cms;  // clamp-and-mirror bits: 1 mirror, 2 clamp
    int cmt;
    int nativeSampler;
};

// Which draw call an instruction draws and where its tiles are, 20 bytes.
struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

layout(std430, set = 0, binding = 2) readonly buffer InstanceRDPParamsBuffer {
    RDPParams instanceRDPParams[];
};
layout(std430, set = 0, binding = 3) readonly buffer RDPTilesBuffer {
    RDPTile RDPTiles[];
};
// GPUTile records of 52 bytes (13 words), read word by word: a std430 structure of its
// members would be padded to 56. Words: 0-1 ulScale, 2-3 tcScale, 4-5 texelShift, 6-7
// texelMask, 8 textureIndex, 9-11 textureDimensions, 12 flags.
layout(std430, set = 0, binding = 4) readonly buffer GPUTilesBuffer {
    uint GPUTileWords[];
};
layout(std430, set = 0, binding = 5) readonly buffer RenderIndicesBuffer {
    RenderIndices instanceRenderIndices[];
};

// The texture-cache slots the programs can read: the bounded array of a device without
// descriptor indexing (Ulvo::TextureCacheDescriptorSet::boundedTextureCount). With boundless
// sets the same arrays are read; a slot from this count on gives the missing texel.
const uint RASTER_TEXTURE_SLOTS = 38u;

// Set 1: the decoded (or replacement) texture of each slot. Set 2: the TMEM bytes each slot's
// texture was made from (one R8_UINT texel per byte).
layout(set = 1, binding = 0) uniform texture2D gTextures[RASTER_TEXTURE_SLOTS];
layout(set = 2, binding = 0) uniform utexture1D gTMEM[RASTER_TEXTURE_SLOTS];

// Set 3: the framebuffer pair's parameters (Ulvo::FramebufferParams, 20 bytes): the image's
// size in console pixels (the target's size over the resolution scale), the target pixels per
// console pixel, and the horizontal misalignment in target pixels.
layout(std140, set = 3, binding = 0) uniform FbParamsBuffer {
    vec2 resolution;
    vec2 resolutionScale;
    float horizontalMisalignment;
} FbParams;
