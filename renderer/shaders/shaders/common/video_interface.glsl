// The video-interface output: the video area (videoResolution pixels at the top-left of a
// textureResolution-sized texture) stretched over the target, gamma applied, black outside it.
layout(push_constant) uniform VideoInterfaceCB {
    vec2 videoResolution;
    vec2 textureResolution;
    float gamma;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform sampler gSampler;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

// The video area's far corner in texture coordinates.
vec2 videoAreaLimit() {
    return gConstants.videoResolution / gConstants.textureResolution;
}

// The colour at texture coordinate u. Samples stay at least half a texel inside the video
// area, so filtering never reaches past its edge; where u reaches the area's limit on either
// axis the colour is black.
vec4 videoInterfaceColor(vec2 u) {
    vec2 limit = videoAreaLimit();
    vec2 halfTexel = 0.5 / gConstants.textureResolution;
    vec2 outside = step(limit, u);
    // min(max()) rather than clamp(): for an area under one texel the bounds cross, and the
    // upper one wins.
    vec2 uv = min(max(u, halfTexel), limit - halfTexel);
    // Alpha is written as 1 whatever the texel holds, so only the colour channels take the
    // gamma: a software driver pays for every pow of every pixel.
    vec3 color = pow(textureLod(sampler2D(gInput, gSampler), uv, 0.0).rgb, vec3(gConstants.gamma));
    return vec4(color * max(1.0 - outside.x - outside.y, 0.0), 1.0);
}
