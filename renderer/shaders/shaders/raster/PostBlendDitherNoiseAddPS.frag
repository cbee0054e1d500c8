#version 450
#extension GL_GOOGLE_include_directive : require
// Post-blend dither noise, the positive part (drawn with the add blend).
#define NOISE_ADD
#include "raster/post_blend_dither_noise.glsl"
