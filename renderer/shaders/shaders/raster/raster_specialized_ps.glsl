// The pixel stage of the specialisation modules.
#define RASTER_PIXEL
#include "raster/raster_program.glsl"
#include "raster/raster_specialized_params.glsl"
#include "raster/raster_ps_interface.glsl"

void main() {
#ifdef RASTER_SMOOTH_ONLY
    vec4 vertexFlatColor = vertexSmoothColor;
#endif
    vec2 uvDx = dFdx(vertexUV);
    vec2 uvDy = dFdy(vertexUV);
#ifdef RASTER_MULTISAMPLE
    uint sampleMask = uint(gl_SampleMaskIn[0]);
#else
    uint sampleMask = 0xFFFFFFFFu;
#endif
    vec4 resultColor;
    vec4 resultAlpha;
    if (!rasterPS(specializedRenderParams(), gl_FragCoord, vertexUV, uvDx, uvDy, sampleMask, vertexSmoothColor,
                  vertexFlatColor, resultColor, resultAlpha)) {
        discard;
    }
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
    gl_FragDepth = rasterDepth(specializedRenderParams(), gl_FragCoord.z);
}
