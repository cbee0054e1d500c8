// Three well-mixed words from three (a three-dimensional permuted congruential step): the
// per-pixel, per-frame noise of the combiner's noise input and of the post-blend dither noise.
uvec3 mixWords(uvec3 v) {
    v = v * 1664525u + 1013904223u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    v ^= v >> 16u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    return v;
}
