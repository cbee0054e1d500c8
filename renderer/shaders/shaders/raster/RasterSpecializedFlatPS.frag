#version 450
#extension GL_GOOGLE_include_directive : require
// The pixel program specialised for draws that read the flat colour, at one sample per pixel.
#include "raster/raster_specialized_ps.glsl"
