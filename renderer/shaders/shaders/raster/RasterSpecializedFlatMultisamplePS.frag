#version 450
#extension GL_GOOGLE_include_directive : require
// The pixel program specialised for draws that read the flat colour, at two samples or more
// per pixel; the same program as the one-sample one until the emulation reads multisampled
// targets.
#include "raster/raster_specialized_ps.glsl"
