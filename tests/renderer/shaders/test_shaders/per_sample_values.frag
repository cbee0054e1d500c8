#version 450
// Writes a chosen colour and depth to each sample of a multisampled target (runs per sample).
layout(push_constant) uniform PerSampleValues {
    vec4 colors[4];
    vec4 depths;
} values;

layout(location = 0) out vec4 color;

void main() {
    color = values.colors[gl_SampleID];
    gl_FragDepth = values.depths[gl_SampleID];
}
