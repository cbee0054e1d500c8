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
    vec4 resultColor;
    vec4 resultAlpha;
    if (!rasterPS(specializedRenderParams(), gl_FragCoord, vertexUV, uvDx, uvDy, vertexSmoothColor, vertexFlatColor,
                  resultColor, resultAlpha)) {
        discard;
    }
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
    gl_FragDepth = rasterDepth(specializedRenderParams(), gl_FragCoord.z);
}
