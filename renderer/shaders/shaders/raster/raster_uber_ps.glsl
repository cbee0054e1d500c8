// The uber pixel stage: the draw's RenderParams come from DynamicRenderParams.
#include "raster/raster_program.glsl"
#include "raster/dynamic_render_params.glsl"
#include "raster/raster_ps_interface.glsl"

void main() {
    vec2 uvDx = dFdx(vertexUV);
    vec2 uvDy = dFdy(vertexUV);
    vec4 resultColor;
    vec4 resultAlpha;
    if (!rasterPS(DynamicRenderParams[rasterIndices().instanceIndex], gl_FragCoord, vertexUV, uvDx, uvDy,
                  vertexSmoothColor, vertexFlatColor, resultColor, resultAlpha)) {
        discard;
    }
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
    gl_FragDepth = rasterDepth(DynamicRenderParams[rasterIndices().instanceIndex], gl_FragCoord.z);
}
