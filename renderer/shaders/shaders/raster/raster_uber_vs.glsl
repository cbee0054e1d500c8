// The uber vertex stage: the draw's RenderParams come from DynamicRenderParams.
#include "raster/raster_program.glsl"
#include "raster/dynamic_render_params.glsl"
#include "raster/raster_vs_interface.glsl"

void main() {
    vec4 flatColor;
    rasterVS(DynamicRenderParams[rasterIndices().instanceIndex], iPosition, iUV, iColor, gl_Position, oUV,
             oSmoothColor, flatColor);
    oFlatColor = flatColor;
}
