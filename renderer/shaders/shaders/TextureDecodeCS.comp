#version 450
#extension GL_GOOGLE_include_directive : require
// Decodes a tile of the display processor's texture memory (TMEM, 4096 bytes) into RGBA
// (common/tmem_texel.glsl says how a texel is read). Invocations outside Resolution write
// nothing.
#extension GL_EXT_samplerless_texture_functions : require
#include "common/tmem_texel.glsl"
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
} gConstants;

layout(set = 0, binding = 1) uniform utexture1D TMEM;
layout(set = 0, binding = 2) uniform writeonly image2D RGBA32;

uint tmemByte(uint slot, uint address) {
    return texelFetch(TMEM, int(address & 4095u), 0).r;
}

void main() {
    uvec2 texel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(texel, gConstants.Resolution))) {
        return;
    }
    TmemTile tile = TmemTile(gConstants.fmt, gConstants.siz, gConstants.address, gConstants.stride, gConstants.tlut,
                             gConstants.palette, 0u);
    imageStore(RGBA32, ivec2(texel), decodeTmemTexel(tile, texel));
}
