#version 450
#extension GL_GOOGLE_include_directive : require
// Vertex specialisation source B: the flat colour passed on.
#include "raster/raster_specialized_vs.glsl"
