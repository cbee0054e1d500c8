#version 450
#extension GL_GOOGLE_include_directive : require
// TextureCopyPS: the box resolve of 2 samples.
#define SAMPLE_COUNT 2
#include "common/texture_copy.glsl"
