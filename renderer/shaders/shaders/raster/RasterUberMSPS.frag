#version 450
#extension GL_GOOGLE_include_directive : require
// The uber pixel program for two samples or more: the coverage at the primitive's edges comes
// from the samples it covers.
#define RASTER_MULTISAMPLE
#include "raster/raster_uber_ps.glsl"
