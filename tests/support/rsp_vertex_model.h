#pragma once
// A CPU model of the GPU vertex passes, written from the signal processor's vertex rules: the
// vertex placed between frames and transformed through its world and view-projection matrices
// (console row-vector matrices: a point p becomes p x M over the stored rows), fog alpha,
// texture-coordinate generation from the look-at directions, lighting by directional and point
// lights, the screen mapping through the viewport, the direct vertex modifications, the vertex
// depth test, world-space vertices and smooth normals. Tests compare the GPU passes with it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ulvo/rsp_passes.h"

namespace test_support {

using Float4 = std::array<float, 4>;

// The per-vertex arrays, as the workload uploads them.
struct RSPVertexArrays {
    std::vector<float> positions;           // 3 per vertex
    std::vector<float> velocities;          // 3 per vertex
    std::vector<float> texCoords;           // 2 per vertex
    std::vector<float> texCoordVelocities;  // 2 per vertex
    std::vector<uint8_t> colorOrNormal;     // 4 per vertex: colour bytes, or normal as signed bytes
    std::vector<uint16_t> viewProjIndices;
    std::vector<uint16_t> worldIndices;
    std::vector<uint16_t> fogIndices;  // 0 no fog, else 1 + index
    std::vector<uint16_t> lightIndices;
    std::vector<uint8_t> lightCounts;     // 0 unlit
    std::vector<uint16_t> lookAtIndices;  // bit 0 generation, bit 1 linear, bits 2+ index

    uint32_t vertexCount() const {
        return static_cast<uint32_t>(worldIndices.size());
    }
};

struct RSPTables {
    std::vector<Ulvo::RSPViewport> viewports;
    std::vector<Ulvo::RSPFog> fogs;
    std::vector<Ulvo::RSPLight> lights;
    std::vector<Ulvo::RSPLookAt> lookAts;
    std::vector<Ulvo::RSPMatrix> viewProjTransforms;
    std::vector<Ulvo::RSPMatrix> worldTransforms;
};

struct ProcessedVertex {
    Float4 position{};  // screen x, y, depth, clip w
    std::array<float, 2> texCoord{};
    Float4 color{};
};

// What RSPProcessCS writes for vertex v.
ProcessedVertex processVertex(const RSPVertexArrays& arrays, const RSPTables& tables, uint32_t v, float curFrameWeight);

// One modification pair applied to the screen positions.
void applyVertexModify(std::vector<Float4>& screenPositions, uint32_t e0, uint32_t e1);

// The texel of the background depth that the vertex depth test reads for a screen position.
std::array<int32_t, 2> vertexTestTexel(const Float4& screenPosition, const float resolutionScale[2]);

// The destination face indices after the vertex depth test; `background` gives the depth at a
// texel.
void vertexTestZ(const std::vector<Float4>& screenPositions, const std::function<float(int32_t, int32_t)>& background,
                 const Ulvo::RSPVertexTestZCB& constants, const std::vector<uint32_t>& srcFaceIndices,
                 std::vector<uint32_t>& dstFaceIndices);

struct RSPWorldMatrices {
    std::vector<Ulvo::RSPMatrix> world;
    std::vector<Ulvo::RSPMatrix> inverseTransposed;
    std::vector<Ulvo::RSPMatrix> previous;
};

struct WorldVertex {
    Float4 position{};
    Float4 normal{};
    Float4 velocity{};
};

// What RSPWorldCS writes for vertex v.
WorldVertex worldVertex(const RSPVertexArrays& arrays, const RSPWorldMatrices& matrices, uint32_t v,
                        const Ulvo::RSPWorldCB& constants);

// The normals RSPSmoothNormalCS writes, by vertex index; vertices of no triangle keep theirs.
void smoothNormals(const std::vector<Float4>& worldPositions, const std::vector<uint32_t>& colors,
                   const std::vector<uint32_t>& faceIndices, const Ulvo::RSPSmoothNormalCB& constants,
                   std::vector<Float4>& normals);

}  // namespace test_support
