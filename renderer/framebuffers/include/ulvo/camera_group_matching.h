#pragma once
// The pairing of camera groups between two consecutive workloads and, inside each pair of
// groups, of the camera transforms, the draw calls that share a render-state key, and through
// them of world transforms, texture tiles and look-ats. Part of InterpolationState::match, on the
// "Ulvo Workload" thread; its scratch containers are kept per thread between frames.
#include <cstdint>
#include <span>
#include <vector>

#include "ulvo/interpolation_state.h"

namespace Ulvo {

struct DrawCall;

// What one match call shares with the pairing of its camera groups.
struct CameraGroupMatch {
    std::span<Workload> workloads;  // the queue's ring
    InterpolationState& current;
    const InterpolationState& previous;
    VelocityFlagMap& velocityFlags;
    bool tilesChanged = false;
    bool lookAtsChanged = false;
};

// The value stored with a draw call's key: bits 0-9 the member's position in its camera group,
// bits 10-29 the draw call's index in its projection, bit 30 ordered (a matrix of the call pairs
// by order), bit 31 tiled (a matrix lets its tiles interpolate); beside it the tile-auto flag.
struct DrawCallKeyValue {
    static constexpr uint32_t orderedBit = 1u << 30;
    static constexpr uint32_t tiledBit = 1u << 31;

    uint32_t value = 0;
    bool tileAuto = false;

    uint32_t memberPosition() const {
        return value & 0x3FF;
    }
    uint32_t drawCallIndex() const {
        return (value >> 10) & 0xFFFFF;
    }
};

struct DrawCallKeyEntry {
    uint64_t key = 0;
    DrawCallKeyValue value;
};

// The keys of a camera group's draw calls. addDrawCallKeys appends; sortDrawCallKeys then orders
// them by key, equal keys in the order they were added, as the pairing walks them. A list keeps
// its capacity from frame to frame, unlike a tree of nodes.
using DrawCallKeyMap = std::vector<DrawCallKeyEntry>;
void sortDrawCallKeys(DrawCallKeyMap& keys);

// What a world transform pairing would cost: translation, rotation and screen-space distances.
struct WorldTransformCost {
    float translation = 0.0f;
    float rotation = 0.0f;
    float screen = 0.0f;
    bool valid = false;
};

// Pairs every current group with a previous one, cheapest camera difference first.
void matchCameraGroups(CameraGroupMatch& match, const std::vector<CameraGroup>& currentGroups,
                       const std::vector<CameraGroup>& previousGroups);
// One pair of groups: their camera transforms, then the world transforms, tiles and look-ats of
// their draw calls.
void matchCameraGroupPair(CameraGroupMatch& match, const CameraGroup& currentGroup, const CameraGroup& previousGroup);
// Appends the key of every draw call of the member's projection.
void addDrawCallKeys(std::span<const Workload> workloads, uint32_t memberPosition, const ProjectionRef& member,
                     DrawCallKeyMap& keys);
// XXH3-64 of the call's combiner, other mode, geometry mode, triangle count and the group ids of
// its world matrices.
uint64_t drawCallMatchKey(const Workload& workload, const DrawCall& call);
// Invalid when the two world matrices differ in handedness; previousRecord may be null.
WorldTransformCost worldTransformCost(const float4x4& currentWorld, const float4x4& currentViewProj,
                                      const float4x4& previousWorld, const float4x4& previousViewProj,
                                      const TransformInterpolation* previousRecord);

}  // namespace Ulvo
