#version 450
#extension GL_GOOGLE_include_directive : require
// RtCopyColorToDepthPS: 8 samples.
#define SAMPLE_COUNT 8
#include "common/rt_copy_color_to_depth.glsl"
