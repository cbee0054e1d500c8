#version 450
#extension GL_GOOGLE_include_directive : require
// Depth write-back from a multisampled depth target.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#define MULTISAMPLED 1
#include "common/fb_common_constants.glsl"
#include "common/fb_write_depth.glsl"
