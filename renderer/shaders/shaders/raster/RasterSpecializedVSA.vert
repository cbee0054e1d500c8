#version 450
#extension GL_GOOGLE_include_directive : require
// Vertex specialisation source A: smooth shading, no flat colour passed on.
#define RASTER_SMOOTH_ONLY
#include "raster/raster_specialized_vs.glsl"
