#version 450
#extension GL_GOOGLE_include_directive : require
// The pixel program specialised for smooth shading at two samples or more per pixel: the
// coverage at the primitive's edges comes from the samples it covers.
#define RASTER_SMOOTH_ONLY
#define RASTER_MULTISAMPLE
#include "raster/raster_specialized_ps.glsl"
