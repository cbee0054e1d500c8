#pragma once
// The GPU vertex passes that do the signal processor's vertex work, through the shader
// library's records; the descriptor-set classes are in rsp_descriptor_sets.h. This header
// fixes what the code that fills their buffers and these shaders share: the push constants
// (the table records and the storage order of the matrices are in shader_layouts.h, with the
// other records the GPU passes read).
//
// Per-vertex arrays (formatted buffers, element v or 2v, 3v, 4v + component): positions and
// velocities (R32_FLOAT, 3 per vertex), texture coordinates and their velocities (R32_FLOAT,
// 2 per vertex), colour-or-normal (4 bytes per vertex: an R8_UINT view as colour, an R8_SINT
// view as normal with 127 = 1.0), per-vertex table indices (R16_UINT or R8_UINT views; a fog
// index of 0 means no fog, else 1 + index; a look-at word has bit 0 texture generation on,
// bit 1 linear generation, bits 2 and up the index).
// Tables (structured buffers): RSPViewport, RSPFog, RSPLight, RSPLookAt, matrices of RSPMatrix
// (shader_layouts.h). Results (read-write structured buffers): float4 screen positions (x, y,
// depth, clip w), float2 texture coordinates, float4 colours; float4 world positions, normals
// (w = 1) and velocities.
//
// rspProcess (RSPProcessCS), RSPProcessCB: vertices vertexStart .. vertexStart + vertexCount - 1,
//   vertexPassGroups(vertexCount) groups; vertex v reads and writes element v.
// rspModify (RSPModifyCS), RSPModifyCB: modifyCount (vertex, value) word pairs of srcModifyPos
//   applied to screenPos: word 0 = vertex << 1 | 1 sets depth = value / 65536, word 0 =
//   vertex << 1 sets x, y = the signed high and low halves of the value / 4.
// rspVertexTestZ, rspVertexTestZMS (RSPVertexTestZCS, RSPVertexTestZMSCS), one group,
//   RSPVertexTestZCB: copies indexCount face indices from srcFaceIndices[srcIndexStart ..] to
//   dstFaceIndices[dstIndexStart ..], or sets them all to vertexIndex when the background depth
//   under that vertex is at or in front of its depth.
// rspWorld (RSPWorldCS), RSPWorldCB: world positions, normals and velocities of vertices
//   vertexStart .. vertexStart + vertexCount - 1.
// rspSmoothNormal (RSPSmoothNormalCS), RSPSmoothNormalCB: one invocation per triangle t of
//   srcFaceIndices[indexStart ..] (3t < indexCount); each corner's normal averages the faces
//   around it whose corners lie within 1 unit of it and share its colour, written at the
//   corner's vertex index.
#include <cstddef>
#include <cstdint>

#include "ulvo/fixed_pass_groups.h"
#include "ulvo/shader_layouts.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

// The push constants of RSPProcessCS (16 bytes); prevFrameWeight is not read there. A vertex
// is placed at position - velocity x (1 - curFrameWeight).
struct RSPProcessCB {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
};
static_assert(sizeof(RSPProcessCB) == 16 && offsetof(RSPProcessCB, curFrameWeight) == 12);

// The push constants of RSPWorldCS: the same fields, and there the previous world position
// reads prevFrameWeight with the previous frame's matrices.
using RSPWorldCB = RSPProcessCB;

struct RSPModifyCB {
    uint32_t modifyCount = 0;  // pairs of words
};
static_assert(sizeof(RSPModifyCB) == 4);

struct RSPSmoothNormalCB {
    uint32_t indexStart = 0;
    uint32_t indexCount = 0;  // three per triangle
};
static_assert(sizeof(RSPSmoothNormalCB) == 8);

// The push constants of the vertex depth tests, 24 bytes. The background depth is read at the
// vertex's screen position in whole pixels times resolutionScale, truncated.
struct RSPVertexTestZCB {
    float resolutionScale[2] = {1.0f, 1.0f};
    uint32_t vertexIndex = 0;
    uint32_t srcIndexStart = 0;
    uint32_t dstIndexStart = 0;
    uint32_t indexCount = 0;
};
static_assert(sizeof(RSPVertexTestZCB) == 24 && offsetof(RSPVertexTestZCB, vertexIndex) == 8 &&
              offsetof(RSPVertexTestZCB, indexCount) == 20);

}  // namespace Ulvo
