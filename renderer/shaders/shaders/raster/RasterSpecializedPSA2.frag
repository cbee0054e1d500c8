#version 450
#extension GL_GOOGLE_include_directive : require
// Pixel specialisation source A2: smooth shading, two samples or more (the same program as
// A1 until the emulation reads multisampled targets).
#define RASTER_SMOOTH_ONLY
#include "raster/raster_specialized_ps.glsl"
