#version 450
#extension GL_GOOGLE_include_directive : require
// Pixel specialisation source B2: the flat colour read, two samples or more (the same program
// as B1 until the emulation reads multisampled targets).
#include "raster/raster_specialized_ps.glsl"
