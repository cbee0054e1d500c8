#version 450
#extension GL_GOOGLE_include_directive : require
// The uber vertex program.
#include "raster/raster_uber_vs.glsl"
