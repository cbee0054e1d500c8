#version 450
#extension GL_GOOGLE_include_directive : require
// The vertex depth test against a single-sample background depth.
#extension GL_EXT_samplerless_texture_functions : require
#define MULTISAMPLED 0
#include "common/rsp_vertex_test_z.glsl"
