#pragma once
// Frame interpolation matching. When the display runs faster than the game, a game frame is shown
// several times with the scene moved between the previous game frame and the current one. The
// display lists carry no identities, so the workload thread finds what continues what: cameras by
// their matrices, draw calls by a hash of their render state, transforms by the matrix groups the
// display lists give them, and then transforms, tiles and look-ats of paired draw calls one by
// one. The results are interpolation records per transform, tile and look-at of the current
// workload, per-vertex velocities in its draw data, and flags for the recording of the frame.
//
// Everything here runs on the "Ulvo Workload" thread. The workload queue keeps two states and
// alternates them as current and previous: build describes each workload on the current state,
// match pairs it with the previous one.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ulvo/preset_scene.h"
#include "ulvo/transform_interpolation.h"

namespace Ulvo {

struct Workload;
class BufferUploader;
class RenderWorker;

// One projection of a workload: ring slot, framebuffer pair and projection within the pair.
struct ProjectionRef {
    uint32_t workloadIndex = 0;
    uint32_t framebufferPairIndex = 0;
    uint32_t projectionIndex = 0;

    bool operator==(const ProjectionRef&) const = default;
};

// Projections that look through the same camera; the first member represents the group.
struct CameraGroup {
    std::vector<ProjectionRef> members;
};

// A tile's per-frame change of uls, ult, lrs and lrt, and the coordinates the builders blend
// from: they present bases + (current - bases) x weight.
struct TileInterpolation {
    float4 offsets;
    float4 bases;
    bool matched = false;
};

// Current minus previous of a look-at's x and y directions (w unused); the builders present
// current - delta x (1 - weight).
struct LookAtInterpolation {
    float4 deltaX;
    float4 deltaY;
    bool matched = false;
};

// The matching results of one ring slot. A fresh entry is invalid and empty: the builders then
// present its workload without interpolation.
struct WorkloadInterpolation {
    std::vector<TransformInterpolation> viewProjTransforms;  // one per view-projection matrix
    std::vector<TransformInterpolation> worldTransforms;     // one per world matrix
    std::vector<TileInterpolation> tiles;                    // one per rdpTiles entry
    std::vector<LookAtInterpolation> lookAts;                // one per look-at
    // Over the previous workload's world matrices, tiles and look-ats: already paired.
    std::vector<bool> usedWorldTransforms;
    std::vector<bool> usedTiles;
    std::vector<bool> usedLookAts;
    uint32_t previousWorkloadIndex = 0;
    bool valid = false;

    // Back to a fresh entry; list capacities are kept.
    void clear();
};

// Whether a matched world transform's vertex ranges got new position or texture-coordinate
// velocities (texcoords: the range takes part in texture-coordinate interpolation).
struct VelocityFlags {
    bool positions = false;
    bool texcoords = false;

    bool any() const {
        return positions || texcoords;
    }
    VelocityFlags& operator|=(const VelocityFlags& other) {
        positions = positions || other.positions;
        texcoords = texcoords || other.texcoords;
        return *this;
    }
};

// The velocity flags of the current workloads by ring slot, in the order the slots first got
// one; a handful of entries, kept per thread.
using VelocityFlagMap = std::vector<std::pair<uint32_t, VelocityFlags>>;
// ORs the flags into the slot's entry, adding the entry when the slot has none.
void addVelocityFlags(VelocityFlagMap& map, uint32_t slot, const VelocityFlags& flags);

// What match reports for the recording of the frame.
struct InterpolationMatchResult {
    bool velocitiesUploaded = false;
    bool tilesChanged = false;
    bool lookAtsChanged = false;
};

struct InterpolationState {
    PresetScene scene;                                // the frame's scene settings
    std::vector<WorkloadInterpolation> workloadData;  // by ring slot; four entries after build
    std::vector<CameraGroup> perspectiveGroups;
    std::vector<CameraGroup> orthographicGroups;
    std::vector<uint32_t> workloadIndices;  // the ring slots this state describes
    bool matched = false;                   // match has run, so workloadData carries results

    // Describes the workloads at the given ring slots: groups their perspective and orthographic
    // projections by camera, resets the scene settings, appends each workload's lights to its
    // perspective projections and makes four fresh workloadData entries.
    void build(std::span<Workload> workloads, std::span<const uint32_t> slots);
    // Pairs this (current) state with the previous one and fills workloadData; uploads the
    // velocities that changed through the uploader on the worker's device.
    InterpolationMatchResult match(RenderWorker& worker, std::span<Workload> workloads,
                                   const InterpolationState& previous, BufferUploader& uploader);
    // Any workload of the state was drawn with the inspector's free camera.
    bool usesDebuggerCamera(std::span<const Workload> workloads) const;
};

// Whether candidate projection m looks through the same camera as the group led by f: the same
// colour image (and depth image, when both pairs use depth) unless both lie in one framebuffer
// pair, and view and projection matrices within 1e-6.
bool camerasMatch(std::span<const Workload> workloads, const ProjectionRef& f, const ProjectionRef& m);

// Rebuilds the workload's id map of the world transforms that pair by their group id, and lists
// in `uninterpolated` those that are never interpolated (group id 0).
void indexTransformIds(Workload& workload, std::vector<uint32_t>& uninterpolated);

// Pairs world transform x of the current workload with y of the previous one: record x takes
// over the history of the previous record (when there is one), is updated by the group settings
// of x and marked matched, and y is marked used. Velocities of the two vertex ranges are written
// when the ranges have the same length and their contents moved.
VelocityFlags matchWorldTransform(Workload& current, const Workload& previous, WorkloadInterpolation& currentData,
                                  const WorkloadInterpolation* previousData, uint32_t currentIndex,
                                  uint32_t previousIndex);

}  // namespace Ulvo
