#version 450
// The raster pixel stage's two outputs: the colour, and a second value whose alpha (here the
// texture coordinate's x) the pipelines blend with as the second source.
layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec4 color;

layout(location = 0, index = 0) out vec4 pixelColor;
layout(location = 0, index = 1) out vec4 pixelAlpha;

void main() {
    pixelColor = color;
    pixelAlpha = vec4(0.0, 0.0, 0.0, texcoord.x);
}
