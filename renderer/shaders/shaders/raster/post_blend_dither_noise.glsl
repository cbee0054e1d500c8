// Post-blend dither noise: a signed noise of -4 to +3 steps of 1/255 per pixel, channel and
// frame, scaled by the frame's ditherNoiseStrength. Blending clamps, so it is applied in two
// draws over the blended target: the add pipeline adds its positive part (NOISE_ADD), the
// subtract pipeline then takes away its negative part (NOISE_SUBTRACT). The negative variant
// (NOISE_SUBTRACT_NEGATIVE) only darkens, by 0 to 7 steps, in one subtract draw. Alpha is
// left alone by all three (the pipelines' alpha blend keeps the target's).
#include "common/raster_params.glsl"
#include "common/frame_params.glsl"
#include "raster/raster_noise.glsl"

layout(location = 0) out vec4 pixelColor;

// 0 to 7 per channel for this pixel and frame.
vec3 noiseSteps() {
    uvec3 words = mixWords(uvec3(uvec2(gl_FragCoord.xy), FrParams.frameCount));
    return vec3(words >> 29u);
}

void main() {
    vec3 steps = noiseSteps();
#if defined(NOISE_SUBTRACT_NEGATIVE)
    vec3 amount = steps;
#else
    vec3 signedSteps = steps - 4.0;
#if defined(NOISE_ADD)
    vec3 amount = max(signedSteps, 0.0);
#else
    vec3 amount = max(-signedSteps, 0.0);
#endif
#endif
    pixelColor = vec4(amount * (FrParams.ditherNoiseStrength / 255.0), 0.0);
}
