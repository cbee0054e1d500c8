#version 450
#extension GL_GOOGLE_include_directive : require
// Pixel specialisation source A1: smooth shading, one sample.
#define RASTER_SMOOTH_ONLY
#include "raster/raster_specialized_ps.glsl"
