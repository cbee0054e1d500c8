#version 450
// Reads texel (0, 0) of element `element` of a runtime-sized texture array.
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 1) in;

layout(push_constant) uniform Push {
    uint element;
} push;

layout(set = 0, binding = 0, std430) buffer Output {
    vec4 colour;
} result;

layout(set = 0, binding = 1) uniform texture2D textures[];

void main() {
    result.colour = texelFetch(textures[push.element], ivec2(0, 0), 0);
}
