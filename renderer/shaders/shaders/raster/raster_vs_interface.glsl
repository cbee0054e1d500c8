// The vertex stage's inputs (the raster input layout: POSITION, TEXCOORD, COLOR at locations
// 0 to 2) and outputs. Without RASTER_SMOOTH_ONLY the flat colour is an output of its own at
// location 2; with it (specialised for smooth shading) it is not passed on.
layout(location = 0) in vec4 iPosition;
layout(location = 1) in vec2 iUV;
layout(location = 2) in vec4 iColor;

layout(location = 0) out vec2 oUV;
layout(location = 1) out vec4 oSmoothColor;
#ifndef RASTER_SMOOTH_ONLY
layout(location = 2) flat out vec4 oFlatColor;
#endif
