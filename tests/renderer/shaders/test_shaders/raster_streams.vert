#version 450
// The raster pipelines' three vertex streams passed through: the position as it is, the
// texture coordinate and the colour to the pixel stage.
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 texcoord;
layout(location = 2) in vec4 color;

layout(location = 0) out vec2 outTexcoord;
layout(location = 1) out vec4 outColor;

void main() {
    gl_Position = position;
    outTexcoord = texcoord;
    outColor = color;
}
