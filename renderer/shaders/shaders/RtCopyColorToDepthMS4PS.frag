#version 450
#extension GL_GOOGLE_include_directive : require
// RtCopyColorToDepthPS: 4 samples.
#define SAMPLE_COUNT 4
#include "common/rt_copy_color_to_depth.glsl"
