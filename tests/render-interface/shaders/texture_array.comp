#version 450
// Reads texel (0, 0) of element ELEMENT of an array of TEXTURE_COUNT textures.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 1) in;

layout(constant_id = 0) const uint ELEMENT = 0;
layout(constant_id = 1) const uint TEXTURE_COUNT = 1;

layout(set = 0, binding = 0, std430) buffer Output {
    vec4 colour;
} result;

layout(set = 0, binding = 1) uniform texture2D textures[TEXTURE_COUNT];

void main() {
    result.colour = texelFetch(textures[ELEMENT], ivec2(0, 0), 0);
}
