#version 450
#extension GL_GOOGLE_include_directive : require
// The pixel program specialised for smooth shading at two samples or more per pixel; the
// same program as the one-sample one until the emulation reads multisampled targets.
#define RASTER_SMOOTH_ONLY
#include "raster/raster_specialized_ps.glsl"
