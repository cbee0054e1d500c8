#version 450
// One flat colour from the push constants.
layout(push_constant) uniform Push {
    vec4 colour;
} push;

layout(location = 0) out vec4 fragmentColour;

void main() {
    fragmentColour = push.colour;
}
