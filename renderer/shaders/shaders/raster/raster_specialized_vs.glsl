// The vertex stage of the specialisation modules.
#include "raster/raster_program.glsl"
#include "raster/raster_specialized_params.glsl"
#include "raster/raster_vs_interface.glsl"

void main() {
    vec4 flatColor;
    rasterVS(specializedRenderParams(), iPosition, iUV, iColor, gl_Position, oUV, oSmoothColor, flatColor);
#ifndef RASTER_SMOOTH_ONLY
    oFlatColor = flatColor;
#endif
}
