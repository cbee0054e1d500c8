// The uber pixel stage: the draw's RenderParams come from DynamicRenderParams.
#include "raster/raster_program.glsl"
#include "raster/dynamic_render_params.glsl"
#include "raster/raster_ps_interface.glsl"

void main() {
    vec4 resultColor;
    vec4 resultAlpha;
    if (!rasterPS(DynamicRenderParams[rasterIndices().instanceIndex], gl_FragCoord, vertexUV, vertexSmoothColor,
                  vertexFlatColor, resultColor, resultAlpha)) {
        discard;
    }
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
    gl_FragDepth = rasterDepth(DynamicRenderParams[rasterIndices().instanceIndex], gl_FragCoord.z);
}
