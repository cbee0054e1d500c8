#pragma once
// How frame interpolation matching reads a workload: the group of a matrix, the projection a
// camera-group member names, the vertices a world transform covers. Shared by the matching of
// workloads and of camera groups.
#include <algorithm>
#include <cstdint>
#include <span>

#include "ulvo/interpolation_state.h"
#include "ulvo/workload.h"

namespace Ulvo::interpolation {

// Group settings byte values.
constexpr uint8_t settingSkip = 0;
constexpr uint8_t settingInterpolate = 1;
constexpr uint8_t settingAutomatic = 2;

// Group ids: 0 never interpolates, -1 pairs automatically, others are the game's identifiers.
constexpr int32_t groupIdNone = 0;
constexpr int32_t groupIdAutomatic = -1;

// A group index outside the workload's groups (the signal-processor model never writes one) reads
// as the default group.
inline const TransformGroup& groupAt(const Workload& workload, int32_t index) {
    static const TransformGroup defaultGroup;
    const auto& groups = workload.drawData.transformGroups;
    if (index < 0 || static_cast<size_t>(index) >= groups.size()) {
        return defaultGroup;
    }
    return groups[static_cast<size_t>(index)];
}

inline const TransformGroup& worldGroup(const Workload& workload, uint32_t worldIndex) {
    const auto& indices = workload.drawData.worldTransformGroupIndices;
    return groupAt(workload, worldIndex < indices.size() ? indices[worldIndex] : 0);
}

inline const TransformGroup& viewProjGroup(const Workload& workload, uint32_t transformIndex) {
    const auto& indices = workload.drawData.viewProjTransformGroupIndices;
    return groupAt(workload, transformIndex < indices.size() ? indices[transformIndex] : 0);
}

inline const FramebufferPair& pairOf(std::span<const Workload> workloads, const ProjectionRef& ref) {
    return workloads[ref.workloadIndex].framebufferPairs[ref.framebufferPairIndex];
}

inline const Projection& projectionOf(std::span<const Workload> workloads, const ProjectionRef& ref) {
    return pairOf(workloads, ref).projections[ref.projectionIndex];
}

// Vertices of the workload that carry positions, velocities and texture coordinates of both kinds.
inline uint32_t vertexCount(const Workload& workload) {
    const DrawData& d = workload.drawData;
    const size_t count = std::min({d.worldIndices.size(), d.positions.size() / 3, d.velocities.size() / 3,
                                   d.texcoords.size() / 2, d.texcoordVelocities.size() / 2});
    return static_cast<uint32_t>(count);
}

// The vertices a world transform covers: from its first vertex to the next transform's first
// vertex, or to the end for the last one.
struct VertexRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

inline VertexRange worldVertexRange(const Workload& workload, uint32_t worldIndex) {
    const auto& starts = workload.drawData.worldFirstVertices;
    const int64_t vertices = vertexCount(workload);
    if (worldIndex >= starts.size()) {
        return {};
    }
    const int64_t begin = std::clamp<int64_t>(starts[worldIndex], 0, vertices);
    const int64_t end =
        worldIndex + 1 < starts.size() ? std::clamp<int64_t>(starts[worldIndex + 1], 0, vertices) : vertices;
    if (end <= begin) {
        return {static_cast<uint32_t>(begin), 0};
    }
    return {static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)};
}

// The previous state's results for a ring slot, when that state was matched and the entry holds
// results; null otherwise.
inline const WorkloadInterpolation* previousResults(const InterpolationState& previous, uint32_t slot) {
    if (!previous.matched || slot >= previous.workloadData.size() || !previous.workloadData[slot].valid) {
        return nullptr;
    }
    return &previous.workloadData[slot];
}

// Element i of a list of the previous results, or null past its end.
template <typename Record>
const Record* previousRecord(const std::vector<Record>* records, uint32_t i) {
    return records != nullptr && i < records->size() ? &(*records)[i] : nullptr;
}

}  // namespace Ulvo::interpolation
