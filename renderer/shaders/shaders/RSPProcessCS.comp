#version 450
#extension GL_GOOGLE_include_directive : require
// The signal processor's vertex work: each vertex placed between the previous and the current
// frame, transformed to screen space through its viewport, with its alpha from fog or the
// vertex, its texture coordinate generated from the look-at directions or interpolated, and its
// colour lit by its run of lights. Matrices are the console's row-vector matrices read with
// stored row i as column i, so M * v here is v x M there.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
#define SRC_NORM_BINDING 6
#include "common/rsp_inputs.glsl"

layout(push_constant) uniform RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gConstants;

layout(set = 0, binding = 3) uniform textureBuffer srcTc;
layout(set = 0, binding = 4) uniform textureBuffer srcTcVel;
layout(set = 0, binding = 5) uniform utextureBuffer srcCol;
layout(set = 0, binding = 7) uniform utextureBuffer srcViewProjIndices;
layout(set = 0, binding = 8) uniform utextureBuffer srcWorldIndices;
layout(set = 0, binding = 9) uniform utextureBuffer srcFogIndices;
layout(set = 0, binding = 10) uniform utextureBuffer srcLightIndices;
layout(set = 0, binding = 11) uniform utextureBuffer srcLightCounts;
layout(set = 0, binding = 12) uniform utextureBuffer srcLookAtIndices;

struct RSPViewport {
    float scale[3];
    float translate[3];
};
struct RSPFog {
    float mul;
    float offset;
};
struct RSPLight {
    float posDir[3];
    float col[3];
    float colc[3];
    uint kc;
    uint kl;
    uint kq;
};
struct RSPLookAt {
    float x[3];
    float y[3];
};

layout(std430, set = 0, binding = 13) readonly buffer RSPViewportVector {
    RSPViewport elements[];
} rspViewportVector;
layout(std430, set = 0, binding = 14) readonly buffer RSPFogVector {
    RSPFog elements[];
} rspFogVector;
layout(std430, set = 0, binding = 15) readonly buffer RSPLightVector {
    RSPLight elements[];
} rspLightVector;
layout(std430, set = 0, binding = 16) readonly buffer RSPLookAtVector {
    RSPLookAt elements[];
} rspLookAtVector;
layout(std430, set = 0, binding = 17) readonly buffer ViewProjTransforms {
    mat4 elements[];
} viewProjTransforms;
layout(std430, set = 0, binding = 18) readonly buffer WorldTransforms {
    mat4 elements[];
} worldTransforms;

layout(std430, set = 0, binding = 19) writeonly buffer DstPos {
    vec4 elements[];
} dstPos;
layout(std430, set = 0, binding = 20) writeonly buffer DstTc {
    vec2 elements[];
} dstTc;
layout(std430, set = 0, binding = 21) writeonly buffer DstCol {
    vec4 elements[];
} dstCol;

vec3 vec3Of(float v[3]) {
    return vec3(v[0], v[1], v[2]);
}

uint indexOf(utextureBuffer indices, uint v) {
    return texelFetch(indices, int(v)).r;
}

// Wt x d: a world direction in the model's frame.
vec3 toModel(mat4 world, vec3 direction) {
    return transpose(mat3(world)) * direction;
}

vec3 normalizedUnlessZero(vec3 v) {
    float size = length(v);
    return size > 0.0 ? v / size : v;
}

float vertexAlpha(uint v, vec4 clip) {
    uint fogIndex = indexOf(srcFogIndices, v);
    if (fogIndex == 0u) {
        return float(texelFetch(srcCol, int(4u * v + 3u)).r) / 255.0;
    }
    RSPFog fog = rspFogVector.elements[fogIndex - 1u];
    return clamp((max(clip.z, 0.0) / clip.w * fog.mul + fog.offset) / 255.0, 0.0, 1.0);
}

vec2 textureCoordinate(uint v, mat4 world, vec3 normal, float t) {
    vec2 tc = vec2(texelFetch(srcTc, int(2u * v)).r, texelFetch(srcTc, int(2u * v + 1u)).r);
    uint lookAtWord = indexOf(srcLookAtIndices, v);
    if ((lookAtWord & 1u) == 0u) {
        vec2 velocity = vec2(texelFetch(srcTcVel, int(2u * v)).r, texelFetch(srcTcVel, int(2u * v + 1u)).r);
        return tc - velocity * t;
    }
    RSPLookAt lookAt = rspLookAtVector.elements[lookAtWord >> 2u];
    vec3 x = normalizedUnlessZero(toModel(world, vec3Of(lookAt.x)));
    vec3 y = normalizedUnlessZero(toModel(world, vec3Of(lookAt.y)));
    vec2 d = clamp(vec2(dot(normal, x), dot(normal, y)), -1.0, 1.0);
    vec2 generated = (lookAtWord & 2u) != 0u ? acos(-d) * 325.9493 : (d + 1.0) * 512.0;
    return tc * (1.0 / 65536.0) * generated;
}

// A point light's share: a Lambert term scaled by 4 and the console's attenuation, whose
// distance counts the z difference twice and whose value wraps at 1.00000095.
vec3 pointLight(RSPLight light, mat4 world, vec3 position, vec3 normal) {
    vec3 delta = vec3Of(light.posDir) - (world * vec4(position, 1.0)).xyz;
    float range = sqrt(delta.x * delta.x + delta.y * delta.y + 2.0 * delta.z * delta.z);
    vec3 direction = range > 0.0 ? delta / range : delta;
    float lambert = clamp(4.0 * dot(normal, toModel(world, direction)), 0.0, 1.0);
    float attenuation = 1.0 / (0.5 + float(light.kc) / 16.0 + float(light.kl) / 32768.0 * range +
                               float(light.kq) / 524288.0 * range * range);
    attenuation -= 1.00000095 * floor(attenuation / 1.00000095);
    return vec3Of(light.col) * lambert * attenuation;
}

vec3 vertexColor(uint v, mat4 world, vec3 position, vec3 normal) {
    uint count = indexOf(srcLightCounts, v);
    if (count == 0u) {
        uvec3 color = uvec3(texelFetch(srcCol, int(4u * v)).r, texelFetch(srcCol, int(4u * v + 1u)).r,
                            texelFetch(srcCol, int(4u * v + 2u)).r);
        return vec3(color) / 255.0;
    }
    uint first = indexOf(srcLightIndices, v);
    vec3 color = vec3Of(rspLightVector.elements[first + count - 1u].col);
    for (uint l = first; l + 1u < first + count; l++) {
        RSPLight light = rspLightVector.elements[l];
        if (light.kc == 0u) {
            vec3 direction = normalize(toModel(world, vec3Of(light.posDir)));
            color += vec3Of(light.col) * max(dot(normal, direction), 0.0);
        } else {
            color += pointLight(light, world, position, normal);
        }
    }
    return min(color, vec3(1.0));
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= gConstants.vertexCount) {
        return;
    }
    uint v = gConstants.vertexStart + i;
    uint viewProjIndex = indexOf(srcViewProjIndices, v);
    mat4 world = worldTransforms.elements[indexOf(srcWorldIndices, v)];
    mat4 viewProj = viewProjTransforms.elements[viewProjIndex];
    vec3 normal = vec3(sourceNormal(v)) / 127.0;

    vec3 position = sourcePosition(v);
    vec4 clip = viewProj * (world * vec4(placedPosition(v, gConstants.curFrameWeight), 1.0));
    float alpha = vertexAlpha(v, clip);
    vec2 tc = textureCoordinate(v, world, normal, 1.0 - gConstants.curFrameWeight);
    vec3 color = vertexColor(v, world, position, normal);

    if (clip.w == 0.0) {
        clip.w = 0.000001;
    }
    RSPViewport viewport = rspViewportVector.elements[viewProjIndex];
    vec3 screen = vec3(clip.x / clip.w, clip.y / -clip.w, clip.z / clip.w) * vec3Of(viewport.scale) +
                  vec3Of(viewport.translate);
    dstPos.elements[v] = vec4(screen, clip.w);
    dstTc.elements[v] = tc;
    dstCol.elements[v] = vec4(color, alpha);
}
