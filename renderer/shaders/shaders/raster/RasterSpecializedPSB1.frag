#version 450
#extension GL_GOOGLE_include_directive : require
// Pixel specialisation source B1: the flat colour read, one sample.
#include "raster/raster_specialized_ps.glsl"
