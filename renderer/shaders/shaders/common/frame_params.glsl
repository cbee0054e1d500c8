// FrameParams, 16 bytes: the frame constants at binding 1 of the common raster set.
layout(std140, set = 0, binding = 1) uniform FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
    uint textureFiltering;
} FrParams;
