#version 450
// A stand-in for a generated raster pixel shader: specialization constants select the combiner
// inputs, a blend with the shade colour, the second texture and the alpha compare, the way the
// display processor's modes do.
layout(constant_id = 0) const uint COMBINER_A = 0u;
layout(constant_id = 1) const uint COMBINER_B = 0u;
layout(constant_id = 2) const int ALPHA_COMPARE = 0;
layout(constant_id = 3) const uint FLAGS = 0u;

layout(set = 0, binding = 0) uniform sampler2D texture0;
layout(set = 0, binding = 1) uniform sampler2D texture1;

layout(location = 0) in vec4 inShade;
layout(location = 1) in vec2 inUV;
layout(location = 0) out vec4 outColor;

vec4 combinerInput(uint selector, vec4 tex0, vec4 tex1, vec4 shade) {
    switch (selector) {
    case 0u:
        return tex0;
    case 1u:
        return tex1;
    case 2u:
        return shade;
    case 3u:
        return vec4(1.0);
    default:
        return vec4(0.0);
    }
}

void main() {
    uint flags = FLAGS;
    vec4 tex0 = texture(texture0, inUV);
    vec4 tex1 = vec4(0.0);
    if ((flags & 1u) != 0u) {
        tex1 = texture(texture1, inUV * 2.0);
    }
    vec4 color = combinerInput(COMBINER_A, tex0, tex1, inShade) * combinerInput(COMBINER_B, tex0, tex1, inShade);
    if ((flags & 2u) != 0u) {
        color.rgb = mix(color.rgb, inShade.rgb, 0.5);
    }
    int alphaCompare = ALPHA_COMPARE;
    if (alphaCompare == 1) {
        if (color.a < 0.5) {
            discard;
        }
    } else if (alphaCompare == 2) {
        if (color.a < inShade.a) {
            discard;
        }
    }
    outColor = color;
}
