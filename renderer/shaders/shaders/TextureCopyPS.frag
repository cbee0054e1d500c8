#version 450
#extension GL_GOOGLE_include_directive : require
// TextureCopyPS: one sample.
#define SAMPLE_COUNT 1
#include "common/texture_copy.glsl"
