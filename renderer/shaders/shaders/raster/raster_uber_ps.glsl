// The uber pixel stage: the draw's RenderParams come from DynamicRenderParams.
#include "raster/raster_program.glsl"
#include "raster/dynamic_render_params.glsl"
#include "raster/raster_ps_interface.glsl"

void main() {
    vec2 uvDx = dFdx(vertexUV);
    vec2 uvDy = dFdy(vertexUV);
#ifdef RASTER_MULTISAMPLE
    uint sampleMask = uint(gl_SampleMaskIn[0]);
#else
    uint sampleMask = 0xFFFFFFFFu;
#endif
    vec4 resultColor;
    vec4 resultAlpha;
    if (!rasterPS(DynamicRenderParams[rasterIndices().instanceIndex], gl_FragCoord, vertexUV, uvDx, uvDy, sampleMask,
                  vertexSmoothColor, vertexFlatColor, resultColor, resultAlpha)) {
        discard;
    }
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
    gl_FragDepth = rasterDepth(DynamicRenderParams[rasterIndices().instanceIndex], gl_FragCoord.z);
}
