#version 450
#extension GL_GOOGLE_include_directive : require
// The vertex program specialised for smooth shading: no flat colour is passed on.
#define RASTER_SMOOTH_ONLY
#include "raster/raster_specialized_vs.glsl"
