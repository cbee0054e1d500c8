// Texture sampling of the raster programs: texel 0 and texel 1 of a draw come from its tiles
// (RenderIndices.rdpTileIndex + 0 or 1), each read from the texture-cache slot of its GPUTile.
//
// Texel coordinates: the interpolated texture coordinate (texels, the console's s and t / 32)
// taken to the display processor's 10.5 fixed point, shifted by the tile's shift and moved by
// its upper-left corner (uls, ult: 10.2, taken to 10.5), as the display processor does. The
// console steps a rectangle's coordinate in 1/1024 texel, so that on a rectangle drawn one texel
// a pixel it lies on a texel's edge at every pixel; the interpolated coordinate lands within a
// hair of it, on either side. Half of that 1/1024 step is added before the fraction below 1/32
// is dropped, so that the pixel reads the texel the console's coordinate names, wherever the
// rectangle lies in an image of any size. A texel is then addressed per axis in the
// display processor's order: clamp to the tile's clamp range (clamp bit 2 of the mode, or no
// mask), mirror every other repetition of the mask (mode bit 1), wrap to the mask (1 << mask).
// The modes are those of the shader flags (bits 9-12 for the first tile, 13-16 for the second),
// or the tile's own when the draw's LOD tiles differ (flag bit 7).
//
// Where the texel is read: from raw TMEM (flag bit 8, not for a tile copied from a framebuffer,
// GPUTile flag bit 2) the texel is decoded from the slot's TMEM bytes (set 2) as the decode
// pass decodes it; otherwise it is the slot's texture (set 1) at the addressed texel's centre
// scaled by GPUTile.tcScale.
//
// Every tile is addressed here, also one with a sample-mode code (flag bits 19-26), which says
// that one of the immutable addressing samplers would give the same texels: reading them
// through those samplers is not done, because the software driver (lavapipe of Mesa 22.3)
// pairs a texture of these arrays with the sampler of the texture's own index rather than the
// one the program names, so that road gives other texels there and could not be checked.
// Filtering (other mode H bit 13, not in copy mode) takes the texels around the coordinate
// less half a texel: four with the hardware filter (flag bit 4), bilinear in fifths of 32,
// else three (the display processor's three-point filter).
//
// A texel whose tile is not among the draw's tiles (index past rdpTileCount), or whose slot is
// past the bound array, is RASTER_MISSING_TEXEL. Reads of a slot's texture stay within
// GPUTile.textureDimensions (held to 1..16384), the size the renderer records for the texture it
// binds there; the texture's own size is not queried, because the software driver reports a
// wrong size for the higher elements of the array. Reads of TMEM bytes stay within the TMEM
// image.
#include "common/tmem_texel.glsl"

const uint RENDER_FLAG_HARDWARE_FILTER = 0x10u;    // bit 4
const uint RENDER_FLAG_LOD_TILES_DIFFER = 0x80u;   // bit 7
const uint RENDER_FLAG_RAW_TMEM = 0x100u;          // bit 8
const uint GPU_TILE_FROM_FRAMEBUFFER = 0x4u;       // GPUTile flags bit 2
const ivec4 RASTER_MISSING_TEXEL = ivec4(0, 0, 0, 0);
const float RASTER_COORDINATE_MARGIN = 1.0 / 64.0;  // in 1/32 texel: half of 1/1024 texel
const float RASTER_MAX_TEXTURE_SIZE = 16384.0;

uint tmemByte(uint slot, uint address) {
    uint a = address & 4095u;
    return a < uint(textureSize(gTMEM[slot], 0)) ? texelFetch(gTMEM[slot], int(a), 0).r : 0u;
}

// A colour read from a texture as 8-bit channels.
ivec4 eightBits(vec4 color) {
    return ivec4(round(clamp(color, 0.0, 1.0) * 255.0));
}

// One tile as a draw samples it.
struct TileSampling {
    RDPTile tile;
    uint slot;
    uint cms;
    uint cmt;
    bool rawTmem;
    uint tlut;
    vec2 tcScale;
    ivec2 size;  // texels of the slot's texture
};

int addressAxis(int coordinate, uint mode, int mask, float ul, float lr) {
    if ((mode & 2u) != 0u || mask == 0) {
        int clampMax = max(int(lr) - int(ul), 0) >> 2;
        coordinate = clamp(coordinate, 0, clampMax);
    }
    if (mask != 0) {
        if ((mode & 1u) != 0u && (coordinate & mask) != 0) {
            coordinate = ~coordinate;
        }
        coordinate &= mask - 1;
    }
    return coordinate;
}

ivec4 fetchTexel(TileSampling ts, ivec2 texel) {
    ivec2 addressed = ivec2(addressAxis(texel.x, ts.cms, ts.tile.masks, ts.tile.uls, ts.tile.lrs),
                            addressAxis(texel.y, ts.cmt, ts.tile.maskt, ts.tile.ult, ts.tile.lrt));
    if (ts.rawTmem) {
        TmemTile tmemTile = TmemTile(uint(ts.tile.fmt), uint(ts.tile.siz), uint(ts.tile.address), uint(ts.tile.stride),
                                     ts.tlut, uint(ts.tile.palette), ts.slot);
        return eightBits(decodeTmemTexel(tmemTile, uvec2(addressed)));
    }
    ivec2 scaled = ivec2(floor((vec2(addressed) + 0.5) * ts.tcScale));
    return eightBits(texelFetch(gTextures[ts.slot], clamp(scaled, ivec2(0), ts.size - 1), 0));
}

// The display processor's three-point filter over texels t00, t10 (right), t01 (below) and t11
// with fractions f in 1/32.
ivec4 threePoint(ivec4 t00, ivec4 t10, ivec4 t01, ivec4 t11, ivec2 f) {
    if (f.x + f.y < 32) {
        return t00 + ((f.x * (t10 - t00) + f.y * (t01 - t00) + 16) >> 5);
    }
    return t11 + (((32 - f.x) * (t01 - t11) + (32 - f.y) * (t10 - t11) + 16) >> 5);
}

ivec4 bilinear(ivec4 t00, ivec4 t10, ivec4 t01, ivec4 t11, ivec2 f) {
    ivec4 top = t00 * (32 - f.x) + t10 * f.x;
    ivec4 bottom = t01 * (32 - f.x) + t11 * f.x;
    return (top * (32 - f.y) + bottom * f.y + 512) >> 10;
}

// Texel k (0 or 1) of the draw at texture coordinate uv, in 8-bit channels.
ivec4 sampleTile(RenderParams rp, RenderIndices ri, uint k, vec2 uv, bool copyMode) {
    if (k >= ri.rdpTileCount) {
        return RASTER_MISSING_TEXEL;
    }
    uint tileIndex = ri.rdpTileIndex + k;
    uint gpuTile = tileIndex * 13u;
    TileSampling ts;
    ts.slot = GPUTileWords[gpuTile + 8u];
    if (ts.slot >= RASTER_TEXTURE_SLOTS) {
        return RASTER_MISSING_TEXEL;
    }
    ts.tile = RDPTiles[tileIndex];
    bool lodTilesDiffer = (rp.flags & RENDER_FLAG_LOD_TILES_DIFFER) != 0u;
    uint modes = (rp.flags >> (k == 0u ? 9u : 13u)) & 15u;
    ts.cms = lodTilesDiffer ? uint(ts.tile.cms) : (modes & 3u);
    ts.cmt = lodTilesDiffer ? uint(ts.tile.cmt) : (modes >> 2u);
    ts.rawTmem = (rp.flags & RENDER_FLAG_RAW_TMEM) != 0u &&
                 (GPUTileWords[gpuTile + 12u] & GPU_TILE_FROM_FRAMEBUFFER) == 0u;
    ts.tlut = rp.omH & 0xC000u;
    ts.tcScale = vec2(uintBitsToFloat(GPUTileWords[gpuTile + 2u]), uintBitsToFloat(GPUTileWords[gpuTile + 3u]));
    vec2 dimensions = vec2(uintBitsToFloat(GPUTileWords[gpuTile + 9u]), uintBitsToFloat(GPUTileWords[gpuTile + 10u]));
    ts.size = ivec2(clamp(dimensions, vec2(1.0), vec2(RASTER_MAX_TEXTURE_SIZE)));
    bool filtered = !copyMode && (rp.omH & 0x2000u) != 0u;
    bool hardwareFilter = (rp.flags & RENDER_FLAG_HARDWARE_FILTER) != 0u;

    vec2 consoleCoordinate = floor(uv * 32.0 + RASTER_COORDINATE_MARGIN);
    ivec2 fixedPoint = ivec2(floor(consoleCoordinate * vec2(ts.tile.shifts, ts.tile.shiftt))) -
                       ivec2(vec2(ts.tile.uls, ts.tile.ult) * 8.0);
    if (!filtered) {
        return fetchTexel(ts, fixedPoint >> 5);
    }
    ivec2 base = (fixedPoint - 16) >> 5;
    ivec2 fraction = (fixedPoint - 16) & 31;
    ivec4 t00 = fetchTexel(ts, base);
    ivec4 t10 = fetchTexel(ts, base + ivec2(1, 0));
    ivec4 t01 = fetchTexel(ts, base + ivec2(0, 1));
    ivec4 t11 = fetchTexel(ts, base + ivec2(1, 1));
    return hardwareFilter ? bilinear(t00, t10, t01, t11, fraction) : threePoint(t00, t10, t01, t11, fraction);
}
