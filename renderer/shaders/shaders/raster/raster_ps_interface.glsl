// The pixel stage's inputs (matching raster_vs_interface.glsl) and its two outputs: the colour
// of target 0 and the second value whose alpha the raster blend takes as its second source.
layout(location = 0) in vec2 vertexUV;
layout(location = 1) in vec4 vertexSmoothColor;
#ifndef RASTER_SMOOTH_ONLY
layout(location = 2) flat in vec4 vertexFlatColor;
#endif

layout(location = 0, index = 0) out vec4 pixelColor;
layout(location = 0, index = 1) out vec4 pixelAlpha;
