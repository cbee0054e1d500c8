#version 450
#extension GL_GOOGLE_include_directive : require
// RtCopyColorToDepthPS: 2 samples.
#define SAMPLE_COUNT 2
#include "common/rt_copy_color_to_depth.glsl"
