#version 450
#extension GL_GOOGLE_include_directive : require
// The uber pixel program for two samples or more (the same program until the emulation reads
// multisampled targets).
#include "raster/raster_uber_ps.glsl"
