// The raster programs' two stages, shared by the uber programs (which read the draw's
// RenderParams from DynamicRenderParams) and the specialisation modules (whose RenderParams
// are specialization constants).
//
// Vertex stage: the position's x and y are mapped by the push constants' screen scale and
// offset (in homogeneous form, so the offset is scaled by w); the texture coordinate and the
// colour pass through, the colour both smooth and flat.
//
// Pixel stage: the result is the draw's shade colour: the interpolated colour with smooth
// shading (RenderFlags bit 3), else the flat one (the provoking vertex's). Target 0 gets it;
// the second output's alpha of 1 makes the raster blend replace the target's colour with it.
// The display processor's combiner, blender, texturing, depth and coverage are not emulated
// yet. A pixel the program rejects is discarded (rasterPS returns false); this program keeps
// every pixel.
#include "common/raster_params.glsl"

void rasterVS(RenderParams rp, vec4 iPosition, vec2 iUV, vec4 iColor, out vec4 oPosition, out vec2 oUV,
              out vec4 oSmoothColor, out vec4 oFlatColor) {
    oPosition = vec4(iPosition.xy * rasterParams.screenScale + rasterParams.screenOffset * iPosition.w,
                     iPosition.z, iPosition.w);
    oUV = iUV;
    oSmoothColor = iColor;
    oFlatColor = iColor;
}

bool rasterPS(RenderParams rp, vec4 vertexPosition, vec2 vertexUV, vec4 vertexSmoothColor, vec4 vertexFlatColor,
              out vec4 resultColor, out vec4 resultAlpha) {
    bool smoothShade = (rp.flags & RENDER_FLAG_SMOOTH_SHADE) != 0u;
    resultColor = smoothShade ? vertexSmoothColor : vertexFlatColor;
    resultAlpha = vec4(0.0, 0.0, 0.0, 1.0);
    return true;
}
