// Texture sampling of the raster programs: texel 0 and texel 1 of a draw come from its tiles
// (RenderIndices.rdpTileIndex + the tile number rasterLevels chooses), each read from the
// texture-cache slot of its GPUTile.
//
// Texture levels: with texture LOD (other mode H bit 16) the texel rate picks the level, as
// rasterLevels says; without it texel 0 reads tile 0 and texel 1 tile 1. The rate is the
// largest change of either coordinate along either screen axis, per console pixel (the
// derivatives times FbParams.resolutionScale), or per target pixel with the scale-LOD flag
// (bit 28). A draw that is not upscaled (flag bit 27 clear: a rectangle) samples, at every
// target pixel, the coordinate the console samples for the console pixel that target pixel
// shows: that of the pixel's upper-left corner, reached along the coordinate's derivatives, so
// that each console pixel becomes a block of target pixels that looks as the pixel does at
// scale 1. The console pixels are the rectangle's own, as RasterParams place them: a
// rectangle kept in proportion on a wider screen covers fewer target pixels across than the
// pair's scale (FbParams.resolutionScale) gives.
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
// The modes are those of the shader flags (bits 9-12 for the first tile, 13-16 for any other),
// or the tile's own when the draw's LOD tiles differ (flag bit 7).
//
// Where the texel is read: from raw TMEM (flag bit 8, not for a tile copied from a framebuffer,
// GPUTile flag bit 2) the texel is decoded from the slot's TMEM bytes (set 2) as the decode
// pass decodes it (16-bit YUV texels as (U, V, Y, Y), converted below in either case);
// otherwise it is the slot's texture (set 1): the addressed
// texel kept by GPUTile.texelMask and moved by GPUTile.texelShift (signed), its centre scaled
// by GPUTile.tcScale, with the tile's upper-left corner scaled by GPUTile.ulScale in place of
// tcScale (they differ only for some framebuffer copies).
//
// Every tile is addressed here, also one with a sample-mode code (flag bits 19-26), which says
// that one of the immutable addressing samplers would give the same texels: reading them
// through those samplers is not done, because the software driver (lavapipe of Mesa 22.3)
// pairs a texture of these arrays with the sampler of the texture's own index rather than the
// one the program names, so that road gives other texels there and could not be checked.
// Filtering, by other mode H bits 12-13 (not in copy mode, and none when the texture-filtering
// setting FrParams.textureFiltering is 0): 2 takes the texel the coordinate names and its right,
// lower and lower-right neighbours, weighed by the coordinate's fractions (1/32 texel) with no
// half-texel shift, as the display processor does (a game that wants texel centres moves its
// own coordinates): four with the hardware filter (flag bit 4, or the setting 2, host
// filtering), bilinear in 32nds, else three (the display processor's three-point filter); 3
// averages the same four texels equally; 0 and 1 point-sample. The device's own (anisotropic) filtering is not used: the programs address texels
// themselves.
//
// YUV tiles (format 1) follow the texture-convert field (other mode H bits 9-11): convert only
// (its bit 2 clear) converts both texels unfiltered; filter-and-convert (5) filters texel 0 and
// converts texel 1 unfiltered (the convert cycle); filter only (6, also 4 and 7) filters. The
// conversion, with RDPParams.convertK k0..k3 in 1/128 and U and V about 128:
// R = Y + k0 V, G = Y + k1 U + k2 V, B = Y + k3 U (each rounded, held to 0..255), alpha Y.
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
const uint RENDER_FLAG_UPSCALE = 0x8000000u;       // bit 27
const uint RENDER_FLAG_SCALE_LOD = 0x10000000u;    // bit 28
const uint OTHER_MODE_TEXTURE_LOD = 0x10000u;      // H bit 16
const uint OTHER_MODE_SHARPEN = 0x20000u;          // H bit 17
const uint OTHER_MODE_DETAIL = 0x40000u;           // H bit 18
const uint GPU_TILE_FROM_FRAMEBUFFER = 0x4u;       // GPUTile flags bit 2
const int TILE_FORMAT_YUV = 1;
const uint FILTER_POINT = 0u;
const uint FILTER_THREE_POINT = 1u;
const uint FILTER_BILINEAR = 2u;
const uint FILTER_AVERAGE = 3u;
const ivec4 RASTER_MISSING_TEXEL = ivec4(0, 0, 0, 0);
const float RASTER_COORDINATE_MARGIN = 1.0 / 64.0;  // in 1/32 texel: half of 1/1024 texel
const float RASTER_GRID_MARGIN = 1.0 / 64.0;        // console pixels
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
    vec2 ulScale;
    vec2 tcScale;
    ivec2 texelShift;
    ivec2 texelMask;
    ivec2 size;  // texels of the slot's texture
};

// Which tiles texel 0 and texel 1 read at a pixel, and the LOD fraction (1/256).
struct TextureLevels {
    uint tile0;
    uint tile1;
    int lodFraction;
};

// What the texture unit does to one cycle's texel.
struct TexelTreatment {
    uint filterMode;
    bool convert;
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

TmemTile tmemTileOf(TileSampling ts) {
    return TmemTile(uint(ts.tile.fmt), uint(ts.tile.siz), uint(ts.tile.address), uint(ts.tile.stride), ts.tlut,
                    uint(ts.tile.palette), ts.slot);
}

ivec4 fetchTexel(TileSampling ts, ivec2 texel) {
    ivec2 addressed = ivec2(addressAxis(texel.x, ts.cms, ts.tile.masks, ts.tile.uls, ts.tile.lrs),
                            addressAxis(texel.y, ts.cmt, ts.tile.maskt, ts.tile.ult, ts.tile.lrt));
    if (ts.rawTmem) {
        return eightBits(decodeTmemTexel(tmemTileOf(ts), uvec2(addressed)));
    }
    ivec2 kept = (addressed & ts.texelMask) + ts.texelShift;
    vec2 ul = vec2(ts.tile.uls, ts.tile.ult) / 4.0;
    ivec2 scaled = ivec2(floor((vec2(kept) + 0.5) * ts.tcScale + ul * (ts.tcScale - ts.ulScale)));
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

// The filter of the draw (see the top of this file).
uint drawFilter(RenderParams rp) {
    uint mode = (rp.omH >> 12u) & 3u;
    if (FrParams.textureFiltering == 0u || mode < 2u) {
        return FILTER_POINT;
    }
    if (mode == 3u) {
        return FILTER_AVERAGE;
    }
    bool hardware = (rp.flags & RENDER_FLAG_HARDWARE_FILTER) != 0u || FrParams.textureFiltering == 2u;
    return hardware ? FILTER_BILINEAR : FILTER_THREE_POINT;
}

TexelTreatment texelTreatment(RenderParams rp, RDPTile tile, uint cycle, bool copyMode) {
    uint filterMode = copyMode ? FILTER_POINT : drawFilter(rp);
    if (tile.fmt != TILE_FORMAT_YUV) {
        return TexelTreatment(filterMode, false);
    }
    uint convertField = (rp.omH >> 9u) & 7u;
    bool convertOnly = (convertField & 4u) == 0u;
    bool convertCycle = convertField == 5u && cycle == 1u;
    bool converts = convertOnly || convertCycle;
    return TexelTreatment(converts ? FILTER_POINT : filterMode, !copyMode && converts);
}

// YUV (U, V, Y in R, G, B) to RGB with the coefficients k0..k3 (see the top of this file).
ivec4 convertYuv(ivec4 yuv, RDPParams p) {
    int u = yuv.r - 128;
    int v = yuv.g - 128;
    ivec3 chroma = ivec3(p.convertK[0] * v, p.convertK[1] * u + p.convertK[2] * v, p.convertK[3] * u);
    return ivec4(clamp(yuv.b + ((chroma + 64) >> 7), 0, 255), yuv.a);
}

// Texels per console pixel (per target pixel with the scale-LOD flag) from the coordinate's
// derivatives along x (du, dv) and y.
float texelRate(RenderParams rp, vec2 uvDx, vec2 uvDy) {
    vec2 scale = (rp.flags & RENDER_FLAG_SCALE_LOD) != 0u ? vec2(1.0) : FbParams.resolutionScale;
    return max(max(abs(uvDx.x), abs(uvDx.y)) * scale.x, max(abs(uvDy.x), abs(uvDy.y)) * scale.y);
}

// Texture levels by the texel rate, as the CPU model's rasterLevels describes: level
// l = log2(rate in 1/32 texel) - 5 with the primitive's minimum level, detail (tile 0 the detail
// texture, levels from tile 1) and sharpen modes, both texels on the last level with fraction
// 255 past it, and tile numbers held to the draw's last tile.
TextureLevels textureLevels(RenderParams rp, RenderIndices ri, RDPParams p, float rate) {
    TextureLevels levels = TextureLevels(0u, 1u, 0);
    if ((rp.omH & OTHER_MODE_TEXTURE_LOD) == 0u) {
        return levels;
    }
    bool detail = (rp.omH & OTHER_MODE_DETAIL) != 0u;
    bool sharpen = !detail && (rp.omH & OTHER_MODE_SHARPEN) != 0u;
    int lastTile = int(max(ri.rdpTileCount, 1u)) - 1;
    int base = detail ? 1 : 0;
    int maxLevel = max(lastTile - base, 0);
    float scaledRate = min(rate * 32.0, 32767.0);
    int minLevel = clamp(int(floor(p.primLOD.y * 32.0 + 0.5)), 0, 31);
    int lod = max(int(floor(scaledRate + 0.5)), minLevel);
    int tile0 = 0;
    int tile1 = 1;
    if (lod < 32) {
        levels.lodFraction = detail ? min((32 - lod) * 8, 255) : (sharpen ? (lod - 32) * 8 : 0);
    } else {
        int level = findMSB(lod) - 5;
        if (level >= maxLevel) {
            tile0 = base + maxLevel;
            tile1 = tile0;
            levels.lodFraction = 255;
        } else {
            tile0 = base + level;
            tile1 = tile0 + 1;
            levels.lodFraction = ((lod << 3) >> level) - 256;
        }
    }
    levels.tile0 = uint(min(tile0, lastTile));
    levels.tile1 = uint(min(tile1, lastTile));
    return levels;
}

// The coordinate the draw samples at this pixel (see the top of this file).
vec2 samplingCoordinate(RenderParams rp, vec2 uv, vec2 fragment, vec2 uvDx, vec2 uvDy) {
    vec2 pixel = vec2(rasterParams.consolePixelWidth, rasterParams.consolePixelHeight);
    if ((rp.flags & RENDER_FLAG_UPSCALE) != 0u || pixel.x <= 0.0 || pixel.y <= 0.0) {
        return uv;
    }
    // The rectangle's upper-left corner on the target: where its first console pixel's sample
    // point lies (the quad is placed half a target pixel right and down, so that at scale 1 the
    // pixel's centre is that point).
    vec2 viewport = vec2(rasterParams.viewportWidth, FbParams.resolution.y * FbParams.resolutionScale.y);
    vec2 placement = vec2(rasterParams.screenOffset.x, -rasterParams.screenOffset.y) - rasterParams.screenScale;
    vec2 corner = (1.0 + placement) * 0.5 * viewport;
    vec2 consolePixels = floor((fragment - corner) / pixel + RASTER_GRID_MARGIN);
    vec2 offset = corner + consolePixels * pixel - fragment;
    return uv + uvDx * offset.x + uvDy * offset.y;
}

// Tile k of the draw at texture coordinate uv, in 8-bit channels, as cycle `cycle` treats it.
ivec4 sampleTile(RenderParams rp, RenderIndices ri, uint k, vec2 uv, uint cycle, bool copyMode) {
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
    ts.ulScale = vec2(uintBitsToFloat(GPUTileWords[gpuTile]), uintBitsToFloat(GPUTileWords[gpuTile + 1u]));
    ts.tcScale = vec2(uintBitsToFloat(GPUTileWords[gpuTile + 2u]), uintBitsToFloat(GPUTileWords[gpuTile + 3u]));
    ts.texelShift = ivec2(GPUTileWords[gpuTile + 4u], GPUTileWords[gpuTile + 5u]);
    ts.texelMask = ivec2(GPUTileWords[gpuTile + 6u], GPUTileWords[gpuTile + 7u]);
    vec2 dimensions = vec2(uintBitsToFloat(GPUTileWords[gpuTile + 9u]), uintBitsToFloat(GPUTileWords[gpuTile + 10u]));
    ts.size = ivec2(clamp(dimensions, vec2(1.0), vec2(RASTER_MAX_TEXTURE_SIZE)));
    TexelTreatment treatment = texelTreatment(rp, ts.tile, cycle, copyMode);

    vec2 consoleCoordinate = floor(uv * 32.0 + RASTER_COORDINATE_MARGIN);
    ivec2 fixedPoint = ivec2(floor(consoleCoordinate * vec2(ts.tile.shifts, ts.tile.shiftt))) -
                       ivec2(vec2(ts.tile.uls, ts.tile.ult) * 8.0);
    // The texel the coordinate names and, filtered, its right, lower and lower-right
    // neighbours, read by one fetch in a loop: a fetch written out for each texel of each
    // filter is inlined at each place by the driver (see rasterPS's texel loop).
    ivec2 base = fixedPoint >> 5;
    uint texelCount = treatment.filterMode == FILTER_POINT ? 1u : 4u;
    ivec4 texels[4];
    for (uint i = 0u; i < texelCount; i++) {
        texels[i] = fetchTexel(ts, base + ivec2(i & 1u, i >> 1u));
    }
    ivec4 texel = texels[0];
    if (treatment.filterMode == FILTER_AVERAGE) {
        texel = (texels[0] + texels[1] + texels[2] + texels[3] + 2) >> 2;
    } else if (treatment.filterMode != FILTER_POINT) {
        ivec2 fraction = fixedPoint & 31;
        texel = treatment.filterMode == FILTER_BILINEAR ? bilinear(texels[0], texels[1], texels[2], texels[3], fraction)
                                                    : threePoint(texels[0], texels[1], texels[2], texels[3], fraction);
    }
    return treatment.convert ? convertYuv(texel, instanceRDPParams[ri.instanceIndex]) : texel;
}
