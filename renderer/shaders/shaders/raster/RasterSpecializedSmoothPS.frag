#version 450
#extension GL_GOOGLE_include_directive : require
// The pixel program specialised for smooth shading at one sample per pixel.
#define RASTER_SMOOTH_ONLY
#include "raster/raster_specialized_ps.glsl"
