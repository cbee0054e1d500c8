/*
 * Carries vertices through placement, transform, lighting, texture coordinates and fog in scalar
 * float code. processVertex takes one vertex from the shared arrays, looks up its matrices,
 * lights, fog and viewport by the indices stored there, and returns its screen position, colour
 * and texture coordinate. applyVertexModify then patches screen positions, and vertexTestZ reads
 * them to keep or collapse triangles. worldVertex gives world position, normal and velocity on its
 * own path, and smoothNormals builds normals from world positions and faces.
 */
#include "support/rsp_vertex_model.h"

#include <algorithm>
#include <cmath>

namespace test_support {

namespace {

using Vec3 = std::array<float, 3>;

Vec3 vec3(const Ulvo::float3& v) {
    return {v.x, v.y, v.z};
}
Vec3 add(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 subtract(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 scale(const Vec3& a, float s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A zero vector comes back unchanged, which avoids a division by zero.
Vec3 unitOrSame(const Vec3& v) {
    float size = std::sqrt(dot(v, v));
    return size > 0.0f ? scale(v, 1.0f / size) : v;
}

Vec3 unitOrZero(const Vec3& v) {
    float size = std::sqrt(dot(v, v));
    return size > 0.0f ? scale(v, 1.0f / size) : Vec3{};
}

// p x M over the stored rows (the console's row-vector product).
Float4 transform(const Float4& p, const Ulvo::RSPMatrix& m) {
    // Sums over rows, so row 3 of the matrix holds the translation and takes effect through p[3].
    Float4 out{};
    for (size_t j = 0; j < 4; j++) {
        for (size_t i = 0; i < 4; i++) {
            out[j] += p[i] * m[i][j];
        }
    }
    return out;
}

// A world direction in the model's frame: component i is the direction along stored row i.
Vec3 toModel(const Ulvo::RSPMatrix& world, const Vec3& direction) {
    // Multiplies by the transpose of the upper 3x3 part. For a pure rotation that is the inverse;
    // a scale stays in the result, so callers that need a unit vector normalise it afterwards.
    Vec3 out{};
    for (size_t i = 0; i < 3; i++) {
        out[i] = world[i][0] * direction[0] + world[i][1] * direction[1] + world[i][2] * direction[2];
    }
    return out;
}

Vec3 triple(const std::vector<float>& values, uint32_t v) {
    return {values[3 * v], values[3 * v + 1], values[3 * v + 2]};
}

// Steps back along the velocity: weight 1 gives the stored position, weight 0 a full velocity
// earlier, and 0.25 three quarters of it.
Vec3 placedPosition(const RSPVertexArrays& arrays, uint32_t v, float frameWeight) {
    return subtract(triple(arrays.positions, v), scale(triple(arrays.velocities, v), 1.0f - frameWeight));
}

// The first three bytes of a vertex serve as colour or normal; read as a normal they are signed,
// so 0xFF is -1. Byte 3 is alpha in both cases.
std::array<int32_t, 3> rawNormal(const RSPVertexArrays& arrays, uint32_t v) {
    auto signedByte = [&](uint32_t i) {
        return static_cast<int32_t>(static_cast<int8_t>(arrays.colorOrNormal[i]));
    };
    return {signedByte(4 * v), signedByte(4 * v + 1), signedByte(4 * v + 2)};
}

float vertexAlpha(const RSPVertexArrays& arrays, const RSPTables& tables, uint32_t v, const Float4& clip) {
    uint32_t fogIndex = arrays.fogIndices[v];
    // Fog indices start at 1, and 0 means no fog, so the stored alpha is used.
    if (fogIndex == 0) {
        return arrays.colorOrNormal[4 * v + 3] / 255.0f;
    }
    const Ulvo::RSPFog& fog = tables.fogs[fogIndex - 1];
    // Fog replaces the stored alpha. Depth 50 over w 100 with mul 200 and offset 2 gives 102 / 255
    // = 0.4; a negative depth counts as 0.
    return std::clamp((std::max(clip[2], 0.0f) / clip[3] * fog.mul + fog.offset) / 255.0f, 0.0f, 1.0f);
}

std::array<float, 2> textureCoordinate(const RSPVertexArrays& arrays, const RSPTables& tables, uint32_t v,
                                       const Ulvo::RSPMatrix& world, const Vec3& normal, float t) {
    std::array<float, 2> tc{arrays.texCoords[2 * v], arrays.texCoords[2 * v + 1]};
    uint32_t lookAtWord = arrays.lookAtIndices[v];
    // Bit 0 turns generated coordinates on, bit 1 picks the acos form and the bits above are the
    // table index: 13 is entry 3 in the linear form. Without bit 0 the stored coordinate steps
    // back with the position.
    if ((lookAtWord & 1) == 0) {
        return {tc[0] - arrays.texCoordVelocities[2 * v] * t, tc[1] - arrays.texCoordVelocities[2 * v + 1] * t};
    }
    const Ulvo::RSPLookAt& lookAt = tables.lookAts[lookAtWord >> 2];
    // The axes move into the model's frame so that they can be compared with the untransformed
    // normal.
    Vec3 axes[2] = {unitOrSame(toModel(world, vec3(lookAt.x))), unitOrSame(toModel(world, vec3(lookAt.y)))};
    std::array<float, 2> result{};
    for (size_t i = 0; i < 2; i++) {
        // Rounding or a normal byte of -128 can push the product beyond 1, outside the domain of
        // acos.
        float d = std::clamp(dot(normal, axes[i]), -1.0f, 1.0f);
        // Both forms run from 0 to about 1024 and give 512 at d = 0; they differ in the curve
        // between.
        float generated = (lookAtWord & 2) != 0 ? std::acos(-d) * 325.9493f : (d + 1.0f) * 512.0f;
        // The stored coordinate acts as a scale in 1/65536 units: 32768 halves the generated
        // value.
        result[i] = tc[i] * (1.0f / 65536.0f) * generated;
    }
    return result;
}

Vec3 pointLight(const Ulvo::RSPLight& light, const Ulvo::RSPMatrix& world, const Vec3& position, const Vec3& normal) {
    Float4 q = transform({position[0], position[1], position[2], 1.0f}, world);
    Vec3 delta = subtract(vec3(light.posDir), {q[0], q[1], q[2]});
    // The console counts the z difference twice.
    float distance = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + 2.0f * delta[2] * delta[2]);
    // A light exactly at the vertex leaves a zero direction, hence no light, rather than a
    // division by zero.
    Vec3 direction = distance > 0.0f ? scale(delta, 1.0f / distance) : delta;
    // The factor 4 reaches full strength at a cosine of 0.25, for a world matrix without scale.
    float lambert = std::clamp(4.0f * dot(normal, toModel(world, direction)), 0.0f, 1.0f);
    // The quotient can exceed 1, and the fmod below then wraps it instead of clamping: kc 4 at
    // distance 0 gives 1 / 0.75 = 1.333, which becomes 0.333.
    float attenuation =
        1.0f / (0.5f + static_cast<float>(light.kc) / 16.0f + static_cast<float>(light.kl) / 32768.0f * distance +
                static_cast<float>(light.kq) / 524288.0f * distance * distance);
    // And takes the attenuation modulo 1.00000095.
    attenuation = std::fmod(attenuation, 1.00000095f);
    return scale(vec3(light.col), lambert * attenuation);
}

Vec3 vertexColor(const RSPVertexArrays& arrays, const RSPTables& tables, uint32_t v, const Ulvo::RSPMatrix& world,
                 const Vec3& normal) {
    // With no lights the bytes are a colour; otherwise they were a normal, and the colour comes
    // entirely from the lights.
    uint32_t count = arrays.lightCounts[v];
    if (count == 0) {
        return {arrays.colorOrNormal[4 * v] / 255.0f, arrays.colorOrNormal[4 * v + 1] / 255.0f,
                arrays.colorOrNormal[4 * v + 2] / 255.0f};
    }
    uint32_t first = arrays.lightIndices[v];
    // The last light of the range is the ambient one and starts the sum. With first 5 and count 3,
    // light 7 is the base and the loop adds 5 and 6.
    Vec3 color = vec3(tables.lights[first + count - 1].col);
    // Lighting uses the stored position, without the velocity step that the drawn position takes.
    Vec3 position = triple(arrays.positions, v);
    for (uint32_t l = first; l + 1 < first + count; l++) {
        const Ulvo::RSPLight& light = tables.lights[l];
        // A zero kc marks a directional light, whose posDir is a direction; otherwise posDir is a
        // position in world space.
        if (light.kc == 0) {
            Vec3 direction = unitOrSame(toModel(world, vec3(light.posDir)));
            color = add(color, scale(vec3(light.col), std::max(dot(normal, direction), 0.0f)));
        } else {
            color = add(color, pointLight(light, world, position, normal));
        }
    }
    // Clamped after the sum, so the order of the lights does not cut any of them short.
    for (float& channel : color) {
        channel = std::min(channel, 1.0f);
    }
    return color;
}

}  // namespace

ProcessedVertex processVertex(const RSPVertexArrays& arrays, const RSPTables& tables, uint32_t v,
                              float curFrameWeight) {
    const Ulvo::RSPMatrix& world = tables.worldTransforms[arrays.worldIndices[v]];
    uint32_t viewProjIndex = arrays.viewProjIndices[v];
    std::array<int32_t, 3> raw = rawNormal(arrays, v);
    // Not normalised: -128 gives slightly less than -1.
    Vec3 normal{raw[0] / 127.0f, raw[1] / 127.0f, raw[2] / 127.0f};
    float t = 1.0f - curFrameWeight;
    Vec3 p = placedPosition(arrays, v, curFrameWeight);
    Float4 clip = transform(transform({p[0], p[1], p[2], 1.0f}, world), tables.viewProjTransforms[viewProjIndex]);

    ProcessedVertex out;
    // Fog reads clip as the matrices gave it; the replacement of a zero w further down affects
    // just the position.
    float alpha = vertexAlpha(arrays, tables, v, clip);
    out.texCoord = textureCoordinate(arrays, tables, v, world, normal, t);
    Vec3 color = vertexColor(arrays, tables, v, world, normal);
    out.color = {color[0], color[1], color[2], alpha};

    // Keeps the perspective division below from dividing by zero.
    if (clip[3] == 0.0f) {
        clip[3] = 0.000001f;
    }
    const Ulvo::RSPViewport& viewport = tables.viewports[viewProjIndex];
    // Dividing y by -w turns the upward clip axis into a downward screen axis.
    Vec3 ndc{clip[0] / clip[3], clip[1] / -clip[3], clip[2] / clip[3]};
    Vec3 scaleFactors = vec3(viewport.scale);
    Vec3 translate = vec3(viewport.translate);
    for (size_t i = 0; i < 3; i++) {
        out.position[i] = ndc[i] * scaleFactors[i] + translate[i];
    }
    // Keeps w, not its reciprocal, beside the screen position.
    out.position[3] = clip[3];
    return out;
}

// The low bit of e0 picks depth or x and y, and the rest is the vertex: 7 changes the depth of
// vertex 3.
void applyVertexModify(std::vector<Float4>& screenPositions, uint32_t e0, uint32_t e1) {
    Float4& position = screenPositions[e0 >> 1];
    if ((e0 & 1) != 0) {
        // Unsigned 16.16 fixed point: 0x8000 is 0.5.
        position[2] = static_cast<float>(e1) / 65536.0f;
        return;
    }
    // Signed quarter pixels, x in the upper half: 0x0140FFFC gives x = 80 and y = -1.
    position[0] = static_cast<float>(static_cast<int16_t>(e1 >> 16)) * 0.25f;
    position[1] = static_cast<float>(static_cast<int16_t>(e1 & 0xFFFF)) * 0.25f;
}

std::array<int32_t, 2> vertexTestTexel(const Float4& screenPosition, const float resolutionScale[2]) {
    std::array<int32_t, 2> texel{};
    for (size_t i = 0; i < 2; i++) {
        // The fraction is dropped before scaling: 10.7 at scale 2 gives texel 20, not 21.
        auto whole = static_cast<float>(static_cast<int32_t>(screenPosition[i]));
        texel[i] = static_cast<int32_t>(whole * resolutionScale[i]);
    }
    return texel;
}

void vertexTestZ(const std::vector<Float4>& screenPositions, const std::function<float(int32_t, int32_t)>& background,
                 const Ulvo::RSPVertexTestZCB& constants, const std::vector<uint32_t>& srcFaceIndices,
                 std::vector<uint32_t>& dstFaceIndices) {
    const Float4& s = screenPositions[constants.vertexIndex];
    std::array<int32_t, 2> texel = vertexTestTexel(s, constants.resolutionScale);
    // Equal depth counts as hidden.
    bool hidden = background(texel[0], texel[1]) <= s[2];
    for (uint32_t k = 0; k < constants.indexCount; k++) {
        // A hidden result writes the tested vertex into each index, so the triangles have no area
        // while the index count stays the same. The destination must already be large enough.
        dstFaceIndices[constants.dstIndexStart + k] =
            hidden ? constants.vertexIndex : srcFaceIndices[constants.srcIndexStart + k];
    }
}

WorldVertex worldVertex(const RSPVertexArrays& arrays, const RSPWorldMatrices& matrices, uint32_t v,
                        const Ulvo::RSPWorldCB& constants) {
    uint32_t m = arrays.worldIndices[v];
    // Both positions come from the same stored vertex, placed by their own weights and sent
    // through their own matrices, so the velocity covers object and matrix motion.
    Vec3 current = placedPosition(arrays, v, constants.curFrameWeight);
    Vec3 before = placedPosition(arrays, v, constants.prevFrameWeight);
    WorldVertex out;
    out.position = transform({current[0], current[1], current[2], 1.0f}, matrices.world[m]);
    Float4 previous = transform({before[0], before[1], before[2], 1.0f}, matrices.previous[m]);
    std::array<int32_t, 3> raw = rawNormal(arrays, v);
    out.normal = {0.0f, 0.0f, 0.0f, 1.0f};
    // A zero normal has no length to divide by and stays zero, with w 1.
    if (raw != std::array<int32_t, 3>{0, 0, 0}) {
        // The w of 0 keeps the matrix's translation row out of the normal.
        Float4 n = transform({static_cast<float>(raw[0]), static_cast<float>(raw[1]), static_cast<float>(raw[2]), 0.0f},
                             matrices.inverseTransposed[m]);
        float size = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + n[3] * n[3]);
        out.normal = {n[0] / size, n[1] / size, n[2] / size, 1.0f};
    }
    for (size_t i = 0; i < 4; i++) {
        out.velocity[i] = out.position[i] - previous[i];
    }
    return out;
}

void smoothNormals(const std::vector<Float4>& worldPositions, const std::vector<uint32_t>& colors,
                   const std::vector<uint32_t>& faceIndices, const Ulvo::RSPSmoothNormalCB& constants,
                   std::vector<Float4>& normals) {
    auto corner = [&](uint32_t triangle, uint32_t i) {
        return faceIndices[constants.indexStart + 3 * triangle + i];
    };
    auto position = [&](uint32_t vertex) {
        const Float4& p = worldPositions[vertex];
        return Vec3{p[0], p[1], p[2]};
    };
    // Whole triangles: leftover indices give no face.
    uint32_t triangles = constants.indexCount / 3;
    std::vector<Vec3> faces;
    // Face normals are made unit length first, so large and small triangles weigh the same in a
    // sum.
    for (uint32_t u = 0; u < triangles; u++) {
        Vec3 p0 = position(corner(u, 0));
        // A triangle of no area has no direction and adds nothing.
        faces.push_back(unitOrZero(cross(subtract(position(corner(u, 1)), p0), subtract(position(corner(u, 2)), p0))));
    }
    for (uint32_t t = 0; 3 * t < constants.indexCount; t++) {
        for (uint32_t i = 0; i < 3; i++) {
            uint32_t vertex = corner(t, i);
            Vec3 sum{};
            for (uint32_t u = 0; u < triangles; u++) {
                for (uint32_t j = 0; j < 3; j++) {
                    uint32_t other = corner(u, j);
                    Vec3 offset = subtract(position(other), position(vertex));
                    // Vertices merge when at most 1 unit apart, that distance included, and equal
                    // in colour; a colour difference keeps an edge sharp.
                    if (dot(offset, offset) <= 1.0f && colors[other] == colors[vertex]) {
                        // Added once for each matching corner, so a triangle with two corners in
                        // range counts twice.
                        sum = add(sum, faces[u]);
                    }
                }
            }
            Vec3 normal = unitOrZero(sum);
            // A vertex shared by several triangles is written again with the same value, since the
            // sum depends on its position and colour and not on the triangle.
            normals[vertex] = {normal[0], normal[1], normal[2], 1.0f};
        }
    }
}

}  // namespace test_support
