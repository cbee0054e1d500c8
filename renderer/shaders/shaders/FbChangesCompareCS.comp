#version 450
#extension GL_GOOGLE_include_directive : require
// Framebuffer change pass: RAM elements that differ from the current RAM image become texels,
// flagged 1 and counted; the others are flagged 0.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#define COMPARE 1
#include "common/fb_common_constants.glsl"
#include "common/fb_changes.glsl"
