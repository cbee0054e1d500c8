#version 450
#extension GL_GOOGLE_include_directive : require
// RtCopyColorToDepthPS: one sample.
#define SAMPLE_COUNT 1
#include "common/rt_copy_color_to_depth.glsl"
