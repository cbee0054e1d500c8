#version 450
#extension GL_GOOGLE_include_directive : require
// Post-blend dither noise, the negative part (drawn with the reverse-subtract blend).
#define NOISE_SUBTRACT
#include "raster/post_blend_dither_noise.glsl"
