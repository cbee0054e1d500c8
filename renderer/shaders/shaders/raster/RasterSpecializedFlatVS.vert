#version 450
#extension GL_GOOGLE_include_directive : require
// The vertex program specialised for draws that read the flat colour: it is passed on.
#include "raster/raster_specialized_vs.glsl"
