#version 450
#extension GL_GOOGLE_include_directive : require
// RtCopyDepthToColorPS: 2 samples.
#define SAMPLE_COUNT 2
#include "common/rt_copy_depth_to_color.glsl"
