#version 450
#extension GL_GOOGLE_include_directive : require
// RtCopyDepthToColorPS: one sample.
#define SAMPLE_COUNT 1
#include "common/rt_copy_depth_to_color.glsl"
