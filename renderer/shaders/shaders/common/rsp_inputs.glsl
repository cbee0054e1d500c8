// The per-vertex positions, velocities and normals that the vertex passes share; the normal's
// binding is SRC_NORM_BINDING.
layout(set = 0, binding = 1) uniform textureBuffer srcPos;
layout(set = 0, binding = 2) uniform textureBuffer srcVel;
layout(set = 0, binding = SRC_NORM_BINDING) uniform itextureBuffer srcNorm;

vec3 sourcePosition(uint v) {
    return vec3(texelFetch(srcPos, int(3u * v)).r, texelFetch(srcPos, int(3u * v + 1u)).r,
                texelFetch(srcPos, int(3u * v + 2u)).r);
}

vec3 sourceVelocity(uint v) {
    return vec3(texelFetch(srcVel, int(3u * v)).r, texelFetch(srcVel, int(3u * v + 1u)).r,
                texelFetch(srcVel, int(3u * v + 2u)).r);
}

// The vertex at `frameWeight` between the previous frame (0) and the current one (1).
vec3 placedPosition(uint v, float frameWeight) {
    return sourcePosition(v) - sourceVelocity(v) * (1.0 - frameWeight);
}

// The raw normal, 127 standing for 1.0.
ivec3 sourceNormal(uint v) {
    return ivec3(texelFetch(srcNorm, int(4u * v)).r, texelFetch(srcNorm, int(4u * v + 1u)).r,
                 texelFetch(srcNorm, int(4u * v + 2u)).r);
}
