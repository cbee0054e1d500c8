// The raster programs' two stages, shared by the uber programs (which read the draw's
// RenderParams from DynamicRenderParams) and the specialisation modules (whose RenderParams
// are specialization constants). Every choice made here is also made by the CPU model of the
// tests (tests/support/raster_pixel_model.h): the two change together.
//
// Vertex stage: a rectangle's position is its unit quad (Direct3D's normalised device
// coordinates, y up); every other draw's x and y are console pixels of the pair's image (y down:
// the signal processor's screen positions after its viewport, or a raw triangle's), taken to
// normalised device coordinates over the image's size in console pixels (FbParams.resolution).
// The push constants' screen scale and offset then place them as the renderer computes them, in
// Direct3D's clip space, whose y points up; Vulkan's points down, so y is then negated. The
// position's z is the depth after the perspective division and its w the clip w: x, y and z are
// multiplied by w, so the rasteriser divides them back and interpolates in perspective. The
// texture coordinate and the colour pass through, the colour both smooth and flat.
//
// Pixel stage: the push constants' renderIndex selects the instruction's RenderIndices, whose
// instanceIndex is the draw call's element of instanceRDPParams (and DynamicRenderParams).
// The shade colour is the interpolated colour with smooth shading (RenderFlags bit 3), else
// the flat one (the provoking vertex's). The texture coordinate's screen derivatives give the
// texel rate of the texture levels and the console pixel's coordinate of draws not upscaled. By the cycle type (other
// mode H bits 20-21):
//  - one cycle: the combiner over the second-cycle fields; both texel inputs read texel 0 (the
//    level's first tile), sampled when the flags say texture 0 or 1 is read (bits 17, 18);
//  - two cycles: the first cycle with texel 0 and texel 1 (each sampled when its flag says
//    so), then the second cycle with the first's result as the combined input, in which the
//    texel inputs name the other texel (texel 0 reads texture 1 and the other way round);
//  - copy: texel 0 of tile 0, point-sampled, as it is;
//  - fill: nothing is drawn (the renderer turns fill draws into clears): the pixel is
//    discarded.
// Texel sampling and the texture levels: raster_texture.glsl; the combiner:
// raster_combiner.glsl, whose LOD fraction input is the levels' fraction. After the combiner
// (one and two cycles):
// alpha compare, coverage, the blender and the target's alpha of raster_blender.glsl; target 0
// gets the blended colour and the second output's alpha the weight the raster blend gives it
// over the target's colour. A copied texel passes alpha compare by the same rules (with full
// coverage) and replaces the target's colour and alpha. The depth written is pixelDepth's.
#include "common/raster_params.glsl"
#include "common/frame_params.glsl"
#include "raster/raster_resources.glsl"
#include "raster/raster_noise.glsl"
#include "raster/raster_texture.glsl"
#include "raster/raster_combiner.glsl"
#include "raster/raster_blender.glsl"

const uint RENDER_FLAG_RECTANGLE = 0x1u;   // bit 0
const uint RENDER_FLAG_TEXEL0 = 0x20000u;  // bit 17
const uint RENDER_FLAG_TEXEL1 = 0x40000u;  // bit 18
const uint CYCLE_TYPE_TWO = 1u;
const uint CYCLE_TYPE_COPY = 2u;
const uint CYCLE_TYPE_FILL = 3u;

// The instruction's indices.
RenderIndices rasterIndices() {
    return instanceRenderIndices[rasterParams.renderIndex];
}

void rasterVS(RenderParams rp, vec4 iPosition, vec2 iUV, vec4 iColor, out vec4 oPosition, out vec2 oUV,
              out vec4 oSmoothColor, out vec4 oFlatColor) {
    const bool rectangle = (rp.flags & RENDER_FLAG_RECTANGLE) != 0u;
    const vec2 device = rectangle ? iPosition.xy / iPosition.w
                                  : iPosition.xy / FbParams.resolution * vec2(2.0, -2.0) + vec2(-1.0, 1.0);
    const vec2 placed = device * rasterParams.screenScale + rasterParams.screenOffset;
    oPosition = vec4(vec2(placed.x, -placed.y) * iPosition.w, iPosition.z * iPosition.w, iPosition.w);
    oUV = iUV;
    oSmoothColor = iColor;
    oFlatColor = iColor;
}

// 0..255 per pixel and frame.
int combinerNoise(vec4 vertexPosition) {
    return int(mixWords(uvec3(uvec2(vertexPosition.xy), FrParams.frameCount)).x >> 24u);
}

CombinerValues combinerValues(RDPParams p, ivec4 shade, int noise) {
    CombinerValues v;
    v.texel0 = ivec4(0);
    v.texel1 = ivec4(0);
    v.prim = eightBits(p.primColor);
    v.shade = shade;
    v.env = eightBits(p.envColor);
    v.keyCenter = eightBits(vec4(p.keyCenter[0], p.keyCenter[1], p.keyCenter[2], 0.0)).rgb;
    v.keyScale = eightBits(vec4(p.keyScale[0], p.keyScale[1], p.keyScale[2], 0.0)).rgb;
    v.lodFraction = 0;
    v.primLodFraction = int(clamp(round(p.primLOD.x * 256.0), 0.0, 255.0));
    v.noise = noise;
    v.k4 = p.convertK[4];
    v.k5 = p.convertK[5];
    return v;
}

// uvDx and uvDy: the texture coordinate's derivatives along the screen's x and y, which the
// pixel program's main takes before anything else, while every pixel of the quad still runs;
// sampleMask: the target's samples the primitive covers in this pixel (all with one sample).
bool rasterPS(RenderParams rp, vec4 vertexPosition, vec2 vertexUV, vec2 uvDx, vec2 uvDy, uint sampleMask,
              vec4 vertexSmoothColor, vec4 vertexFlatColor, out vec4 resultColor, out vec4 resultAlpha) {
    vec2 uv = samplingCoordinate(rp, vertexUV, vertexPosition.xy, uvDx, uvDy);
    resultAlpha = vec4(0.0, 0.0, 0.0, 1.0);
    resultColor = vec4(0.0);
    uint cycleType = (rp.omH >> 20u) & 3u;
    if (cycleType == CYCLE_TYPE_FILL) {
        return false;
    }
    RenderIndices ri = rasterIndices();
    RDPParams p = instanceRDPParams[ri.instanceIndex];
    bool readsTexel0 = (rp.flags & RENDER_FLAG_TEXEL0) != 0u;
    bool readsTexel1 = (rp.flags & RENDER_FLAG_TEXEL1) != 0u;
    bool copyMode = cycleType == CYCLE_TYPE_COPY;
    bool twoCycles = cycleType == CYCLE_TYPE_TWO;
    // Texel 0 (tile 0 as it is in copy mode, else the level's first tile; read for either
    // texel input in one cycle) and, with two cycles, texel 1 (the level's second tile),
    // sampled by one call in a loop. A driver inlines a function at every place it is called,
    // and the software driver's compile of the uber program, which a run's first frame waits
    // for, grows with that inlined length: sampleTile, its texel fetch and the combiner cycle
    // are each called at one place.
    TextureLevels levels =
        copyMode ? TextureLevels(0u, 1u, 0) : textureLevels(rp, ri, p, texelRate(rp, uvDx, uvDy));
    bool reads[2] = bool[2](twoCycles || copyMode ? readsTexel0 : readsTexel0 || readsTexel1, readsTexel1);
    ivec4 texels[2] = ivec4[2](RASTER_MISSING_TEXEL, RASTER_MISSING_TEXEL);
    uint texelCount = twoCycles ? 2u : 1u;
    for (uint t = 0u; t < texelCount; t++) {
        if (reads[t]) {
            texels[t] = sampleTile(rp, ri, t == 0u ? levels.tile0 : levels.tile1, uv, t, copyMode);
        }
    }
    if (copyMode) {
        ivec4 copied = texels[0];
        int blendAlpha = eightBits(p.blendColor).a;
        if (!alphaAndCoveragePass(rp.omL, copied.a, FULL_COVERAGE, blendAlpha, combinerNoise(vertexPosition))) {
            return false;
        }
        resultColor = vec4(copied) / 255.0;
        return true;
    }

    bool smoothShade = (rp.flags & RENDER_FLAG_SMOOTH_SHADE) != 0u;
    ivec4 shade = eightBits(smoothShade ? vertexSmoothColor : vertexFlatColor);
    int noise = combinerNoise(vertexPosition);
    CombinerValues v = combinerValues(p, shade, noise);
    v.lodFraction = levels.lodFraction;
    v.texel0 = texels[0];
    v.texel1 = twoCycles ? texels[1] : texels[0];
    // One cycle combines with the second cycle's fields; two cycles combine the first's and then
    // the second's, whose texel inputs name the other texel: one call in a loop, as above.
    ivec4 result = ivec4(0);
    for (uint cycle = twoCycles ? 0u : 1u; cycle < 2u; cycle++) {
        CombinerValues inputs = v;
        if (twoCycles && cycle == 1u) {
            inputs.texel0 = v.texel1;
            inputs.texel1 = v.texel0;
        }
        result = combineCycle(rp, cycle == 1u, result, inputs);
    }
    int coverage = pixelCoverage(rp.omL, result.a, edgeCoverage(rp.flags, sampleMask));
    if (!alphaAndCoveragePass(rp.omL, result.a, coverage, eightBits(p.blendColor).a, noise)) {
        return false;
    }
    BlenderInputs b;
    b.inputAlpha = float(blenderInputAlpha(rp.omL, result.a, coverage)) / 255.0;
    b.shadeAlpha = float(shade.a) / 255.0;
    b.fogColor = vec4(eightBits(p.fogColor)) / 255.0;
    b.blendColor = vec3(eightBits(p.blendColor).rgb) / 255.0;
    vec3 colour;
    float weight;
    blendPixel(rp.omL, cycleType == CYCLE_TYPE_TWO, vec3(result.rgb) / 255.0, b, colour, weight);
    resultColor = vec4(colour, targetAlpha(rp.omL, b.inputAlpha, coverage));
    resultAlpha = vec4(0.0, 0.0, 0.0, weight);
    return true;
}

// The depth the draw's pixel writes (see pixelDepth).
float rasterDepth(RenderParams rp, float interpolated) {
    return pixelDepth(rp.omL, instanceRDPParams[rasterIndices().instanceIndex], interpolated);
}
