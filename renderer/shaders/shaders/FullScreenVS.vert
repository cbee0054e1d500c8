#version 450
// One triangle that covers the whole target: vertex 0 at the top-left corner, 1 below and 2 to
// the right of the target, each twice its size, so TEXCOORD0 runs from 0 to 1 across it.
layout(location = 0) out vec2 TEXCOORD0;

void main() {
    vec2 t = vec2(gl_VertexIndex == 2 ? 2.0 : 0.0, gl_VertexIndex == 1 ? 2.0 : 0.0);
    // (2t.x - 1, 1 - 2t.y) in Direct3D's clip space, whose y points up; Vulkan's points down,
    // so y is negated.
    gl_Position = vec4(2.0 * t.x - 1.0, -(1.0 - 2.0 * t.y), 1.0, 1.0);
    TEXCOORD0 = t;
}
