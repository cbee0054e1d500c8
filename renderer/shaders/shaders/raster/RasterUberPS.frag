#version 450
#extension GL_GOOGLE_include_directive : require
// The uber pixel program for one sample.
#include "raster/raster_uber_ps.glsl"
