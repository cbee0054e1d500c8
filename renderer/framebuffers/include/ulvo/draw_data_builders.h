#pragma once
// The per-frame draw data of a display frame. Before a frame is recorded, four builders compute
// the frame's versions of a workload's camera matrices, world matrices, texture tiles and look-at
// vectors, and upload them into the GPU buffers that the vertex passes and the raster shaders
// read. This is where frame interpolation takes effect (each element is placed between its value
// in the previous game frame, weight 0, and in the current one, weight 1) and where projections
// are stretched horizontally for a wider output.
//
// Each builder owns a buffer uploader (and so an "Ulvo Buffer" thread), so the four uploads
// overlap each other and the recording; the recording waits for them after closing its command
// list. Builders are used only on the "Ulvo Workload" thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "ulvo/buffer_uploader.h"

namespace Ulvo {

struct InterpolationState;
class RenderWorker;
class WorkloadQueue;

// What a builder receives for one display frame.
struct DrawDataBuildParams {
    RenderWorker* worker = nullptr;          // "Workload Graphics": the device the uploads go to
    WorkloadQueue* workloadQueue = nullptr;  // whose ring slots the current state lists
    const InterpolationState* currentState = nullptr;
    // The state the current one was matched against; null when the frame has no interpolation
    // source, and then every element is presented as the current workload has it.
    const InterpolationState* previousState = nullptr;
    float curFrameWeight = 1.0f;   // of the frame being drawn
    float prevFrameWeight = 0.0f;  // of the frame drawn before it (for motion vectors)
    // The horizontal stretch of projections for the output's aspect ratio; read by the
    // view-projection builder only.
    float aspectRatioScale = 1.0f;
};

// What the builders have in common: the owned uploader and the jobs of the last upload.
class DrawDataBuilder {
public:
    // A new uploader on the worker's device, replacing (and so destroying) any earlier one.
    void setup(RenderWorker& worker);
    // Null until setup.
    BufferUploader* uploader() const {
        return uploader_.get();
    }
    const std::vector<BufferUploadJob>& jobs() const {
        return jobs_;
    }

protected:
    DrawDataBuilder() = default;
    ~DrawDataBuilder() = default;

    // One job of `count` elements of `stride` bytes from `data` (element 0 on), as structured
    // buffer contents without formatted views.
    void addJob(const void* data, uint64_t count, uint64_t stride, BufferPair& destination);
    // Hands the job list to the uploader; an empty list only when `evenWhenEmpty`.
    void submitJobs(RenderWorker& worker, bool evenWhenEmpty);

    std::unique_ptr<BufferUploader> uploader_;
    std::vector<BufferUploadJob> jobs_;
};

// Cameras: frame and previous-frame view, projection and view-projection matrices of every
// transform. Uploads the frame's view-projections.
class ViewProjectionBuilder final : public DrawDataBuilder {
public:
    void build(const DrawDataBuildParams& params);
    void upload(const DrawDataBuildParams& params);
};

// Model matrices: the frame's and the previous frame's world matrices and the inverse transposes
// of the frame's (for normals). Uploads all three.
class WorldTransformBuilder final : public DrawDataBuilder {
public:
    void build(const DrawDataBuildParams& params);
    void upload(const DrawDataBuildParams& params);
};

// Texture tiles: scrolling tile coordinates placed between the two frames. Builds and uploads
// only workloads that were matched; the others keep the tiles of their own draw-data upload.
class TileInterpolationBuilder final : public DrawDataBuilder {
public:
    void build(const DrawDataBuildParams& params);
    void upload(const DrawDataBuildParams& params);
};

// Look-at vectors (texture-coordinate generation) placed between the two frames; like the tiles,
// only for matched workloads.
class LookAtInterpolationBuilder final : public DrawDataBuilder {
public:
    void build(const DrawDataBuildParams& params);
    void upload(const DrawDataBuildParams& params);
};

// Which builders one frame runs, in the order their uploads are consumed.
struct DrawDataBuilderRuns {
    bool viewProjection = false;
    bool worldTransforms = false;
    bool tiles = false;
    bool lookAts = false;
};

// What decides which builders a frame needs.
struct DrawDataBuildConditions {
    bool matched = false;             // the frame interpolates against a matched previous state
    bool usesDebuggerCamera = false;  // a listed workload was drawn with the inspector's free camera
    bool tilesChanged = false;        // the match moved a tile
    bool lookAtsChanged = false;      // the match moved a look-at
};

// The workload queue's four builders. Declared so that they are destroyed in the order
// view-projection, world transforms, look-ats, tiles.
struct DrawDataBuilders {
    TileInterpolationBuilder tileBuilder;
    LookAtInterpolationBuilder lookAtBuilder;
    WorldTransformBuilder worldTransformBuilder;
    ViewProjectionBuilder viewProjectionBuilder;

    // Sets the four up on the worker: view-projection, world transforms, tiles, look-ats.
    void setup(RenderWorker& worker);

    // The builders a frame runs: the view-projection builder when projections are stretched
    // (the aspect-ratio scale is not 1), when the frame interpolates or when the free camera
    // replaces a camera; the world-transform builder when the frame interpolates; the tile and
    // look-at builders when the match moved a tile or a look-at. Without any of these the
    // workload's own matrices, tiles and look-ats are drawn as its draw-data upload left them.
    static DrawDataBuilderRuns select(float aspectRatioScale, const DrawDataBuildConditions& conditions);
    // Builds and uploads with the selected builders, in the order view-projection, world
    // transforms, tiles, look-ats; returns the selection.
    DrawDataBuilderRuns buildAndUpload(const DrawDataBuildParams& params, const DrawDataBuildConditions& conditions);
};

}  // namespace Ulvo
