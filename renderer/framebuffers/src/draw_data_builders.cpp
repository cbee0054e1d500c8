/*
 * Prepares the matrices, tiles and look-at vectors that one generated frame draws with, and
 * uploads them as storage buffers. Matching results pair a workload's entries with those of an
 * earlier workload, and the builders blend each pair by the frame's weight; entries without a pair
 * keep their current values. Each builder works in two steps: build fills frame arrays inside the
 * workload's draw data, then upload queues jobs pointing into those arrays and submits them. Setup
 * therefore comes before the first upload, and the arrays must not be resized between addJob and
 * the submission.
 */
#include "ulvo/draw_data_builders.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "interpolation_access.h"
#include "ulvo/interpolation_state.h"
#include "ulvo/matrix_helpers.h"
#include "ulvo/render_worker.h"
#include "ulvo/workload.h"
#include "ulvo/workload_queue.h"

namespace Ulvo {

using interpolation::viewProjGroup;

namespace {

// The per-frame arrays are structured buffers read by the vertex passes and raster shaders.
constexpr uint32_t frameBufferFlags = vantle::RenderBufferFlag::STORAGE;
// The viewport origin that means the viewport has none.
constexpr uint16_t noViewportOrigin = 2048;
// The ASPECT setting of a matrix group.
constexpr uint8_t aspectKeep = 1;
constexpr uint8_t aspectStretch = 2;
// An aspect-ratio scale this close to 1 stretches nothing.
constexpr float unstretchedTolerance = 1e-6f;

// These sizes are the strides of the upload jobs, so a changed struct layout has to stop the build
// here instead of shifting the elements that the shaders read.
static_assert(sizeof(float4x4) == 64 && sizeof(RDPTile) == 64 && sizeof(RSPLookAt) == 24);

// The matching results of a listed workload when the frame has an interpolation source and the
// workload was matched against it; null otherwise.
const WorkloadInterpolation* matchedResults(const DrawDataBuildParams& params, uint32_t slot) {
    const InterpolationState& current = *params.currentState;
    if (params.previousState == nullptr || slot >= current.workloadData.size() || !current.workloadData[slot].valid) {
        return nullptr;
    }
    return &current.workloadData[slot];
}

// Record i of a list of matching results when it was matched, and the matrix it pairs with in the
// previous workload's array; null when there is no such pairing.
struct MatchedTransform {
    // Null means there is no pairing, and previousIndex then carries no meaning. The pointer leads
    // into the results' own vector, so it lasts only while that vector is unchanged.
    const TransformInterpolation* record = nullptr;
    uint32_t previousIndex = 0;
};

MatchedTransform matchedTransform(const std::vector<TransformInterpolation>& records, uint32_t i,
                                  size_t previousCount) {
    // The record list may be shorter than the current array, and a stored index may lie beyond the
    // previous one. Both count as unmatched, so callers can index the previous array without
    // another test.
    if (i >= records.size() || !records[i].matched || records[i].previousIndex >= previousCount) {
        return {};
    }
    return {&records[i], records[i].previousIndex};
}

float4x4 transpose(const float4x4& m) {
    float4x4 result;
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            result[i][j] = m[j][i];
        }
    }
    return result;
}

// Turns normals with the world matrix: the transpose of its cofactor inverse.
float4x4 inverseTranspose(const float4x4& m) {
    return transpose(inverse(m));
}

// View is multiplied by projection in that order, so the first column produces clip-space x.
// Scaling it alone changes the horizontal extent and leaves y, depth and w as they were.
void scaleFirstColumn(float4x4& m, float factor) {
    for (size_t row = 0; row < 4; ++row) {
        m[row][0] *= factor;
    }
}

// The screen area the clip ratios allow around transform t's viewport, in 10.2 fixed point:
// x from the first and third ratio, y from the second and fourth; null when the workload has no
// viewport record for t.
FixedRect viewportRectangle(const DrawData& d, uint32_t t) {
    // Each transform owns four consecutive ratios. The index is widened to size_t before the
    // multiplication so that a large t cannot wrap around in 32 bits and pass the test.
    if (t >= d.rspViewports.size() || size_t{t} * 4 + 3 >= d.viewportClipRatios.size()) {
        return FixedRect();
    }
    const RSPViewport& v = d.rspViewports[t];
    const int16_t* ratios = &d.viewportClipRatios[size_t{t} * 4];
    // The factor 4 gives the two fraction bits. With translate 160 and scale 160, a ratio of 1
    // gives 0 and a ratio of -1 gives 1280, which is 320 pixels.
    const auto corner = [](float translate, int16_t ratio, float scale) {
        return truncateToInt32(std::round(4.0f * (translate - static_cast<float>(ratio) * scale)));
    };
    const int32_t x0 = corner(v.translate.x, ratios[0], v.scale.x);
    const int32_t y0 = corner(v.translate.y, ratios[1], v.scale.y);
    const int32_t x1 = corner(v.translate.x, ratios[2], v.scale.x);
    const int32_t y1 = corner(v.translate.y, ratios[3], v.scale.y);
    // The sign of a ratio or of the viewport scale decides which corner comes out smaller, so the
    // corners are sorted before they form a rectangle.
    return FixedRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// The factor on the first column of a projection. The automatic setting stretches a projection
// whose visible area, with a viewport that has no origin, covers the pair's scissor from side to
// side and is wider than tall: a full-screen scene rather than a HUD element or a split view.
float aspectFactor(float aspectRatioScale, const Workload& workload, const FramebufferPair& pair,
                   const Projection& projection) {
    const uint32_t t = projection.transformIndex;
    const uint8_t setting = viewProjGroup(workload, t).aspect;
    // The group's explicit settings are decided before any geometry is looked at; every other
    // value falls through to the automatic test. A scale of 4/3 gives a factor of 0.75.
    if (setting == aspectStretch) {
        return 1.0f / aspectRatioScale;
    }
    if (setting == aspectKeep) {
        return 1.0f;
    }
    const DrawData& d = workload.drawData;
    // The visible area is what both the projection's scissor and the viewport's clip area let
    // through. When nothing is left the projection keeps its shape.
    const FixedRect rect = projection.scissor.intersection(viewportRectangle(d, t));
    if (rect.isEmpty()) {
        return 1.0f;
    }
    const bool noOrigin = t < d.viewportOrigins.size() && d.viewportOrigins[t] == noViewportOrigin;
    const FixedRect& scissor = pair.reservedRect;
    // Only the left and right edges are compared, so a scene with bars above and below still
    // counts as full width.
    const bool spansScissor = rect.ulx <= scissor.ulx && scissor.lrx <= rect.lrx;
    const bool wide = rect.width(true, true) > rect.height(true, true);
    return noOrigin && spansScissor && wide ? 1.0f / aspectRatioScale : 1.0f;
}

// The frame's and the previous frame's camera of one camera-group member.
void placeCamera(const DrawDataBuildParams& params, const ProjectionRef& member, uint32_t groupIndex) {
    Workload& workload = params.workloadQueue->workload(member.workloadIndex);
    const FramebufferPair& pair = workload.framebufferPairs[member.framebufferPairIndex];
    const Projection& projection = pair.projections[member.projectionIndex];
    DrawData& d = workload.drawData;
    const uint32_t t = projection.transformIndex;
    if (projection.scissor.isNull() || t >= d.frameViewTransforms.size() || t >= d.frameProjTransforms.size()) {
        return;  // nothing drawn through it: the copied matrices stay
    }

    // The free camera replaces the previous frame's camera too, so it never interpolates.
    const DebuggerCamera& debugger = workload.debuggerCamera;
    // Left empty when the workload has no matching results or the free camera is on; both frames
    // then share one camera.
    MatchedTransform source;
    const Workload* previous = nullptr;
    if (const WorkloadInterpolation* results = matchedResults(params, member.workloadIndex);
        results != nullptr && !debugger.enabled) {
        previous = &params.workloadQueue->workload(results->previousWorkloadIndex);
        // One index is used for both the view and the projection array of the previous workload,
        // so the shorter of the two sets the limit.
        const size_t previousCount =
            std::min(previous->drawData.viewTransforms.size(), previous->drawData.projTransforms.size());
        source = matchedTransform(results->viewProjTransforms, t, previousCount);
    }

    // Computed once from the current workload and applied to the current and the previous
    // projection alike, so the stretch itself never changes between the two ends of a blend.
    const float factor = aspectFactor(params.aspectRatioScale, workload, pair, projection);
    float4x4 view = d.viewTransforms[t];
    float4x4 projectionMatrix = d.projTransforms[t];
    // Group numbers start at zero in the perspective list and again in the orthographic list. The
    // type test keeps an orthographic group with the same number from taking the free camera.
    if (debugger.enabled && projection.type == ProjectionType::Perspective && groupIndex == debugger.reserved) {
        view = debugger.view;
        projectionMatrix = debugger.projection;
    }
    // Scaling comes after the free camera's replacement, so that camera gets the same horizontal
    // correction as the scene's own.
    scaleFirstColumn(projectionMatrix, factor);

    // Taken after the replacement and the scaling, so without a pairing the previous frame's
    // camera equals this frame's and shows no motion.
    float4x4 previousView = view;
    float4x4 previousProjection = projectionMatrix;
    if (source.record != nullptr) {
        const TransformInterpolation& record = *source.record;
        // The first interpolate call writes its result into view, while both calls need the
        // unblended matrix as input; hence the copy.
        const float4x4 currentView = view;
        const float4x4& sourceView = previous->drawData.viewTransforms[source.previousIndex];
        record.interpolate(view, params.curFrameWeight, sourceView, currentView, true);
        record.interpolate(previousView, params.prevFrameWeight, sourceView, currentView, true);
        // The projection is blended only when the view's translation or rotation is. Otherwise
        // both frames use the current projection.
        if (record.interpolateTranslation || record.interpolateRotation) {
            float4x4 sourceProjection = previous->drawData.projTransforms[source.previousIndex];
            // The previous workload holds its projection unscaled, so a copy is scaled here.
            // Blending an unscaled matrix with a scaled one would make the picture's width drift
            // with the weight.
            scaleFirstColumn(sourceProjection, factor);
            const float4x4 currentProjection = projectionMatrix;
            projectionMatrix = lerpMatrix(sourceProjection, currentProjection, params.curFrameWeight);
            previousProjection = lerpMatrix(sourceProjection, currentProjection, params.prevFrameWeight);
        } else {
            previousProjection = projectionMatrix;
        }
    }

    d.frameViewTransforms[t] = view;
    d.frameProjTransforms[t] = projectionMatrix;
    // The product is formed from the finished view and projection rather than blended by itself,
    // so the three arrays agree with one another.
    d.frameViewProjTransforms[t] = multiply(view, projectionMatrix);
    d.prevFrameViewTransforms[t] = previousView;
    d.prevFrameProjTransforms[t] = previousProjection;
    d.prevFrameViewProjTransforms[t] = multiply(previousView, previousProjection);
}

// The group's position in its list is passed along because the free camera is chosen by that
// number.
void placeCameraGroups(const DrawDataBuildParams& params, const std::vector<CameraGroup>& groups) {
    for (uint32_t g = 0; g < groups.size(); ++g) {
        for (const ProjectionRef& member : groups[g].members) {
            placeCamera(params, member, g);
        }
    }
}

}  // namespace

void DrawDataBuilder::setup(RenderWorker& worker) {
    uploader_ = std::make_unique<BufferUploader>(worker.device);
}

// The count is in elements and the stride in bytes. An empty array still gets a job, with a null
// data pointer, so its destination is passed to the uploader too. The job keeps pointers to the
// source data and the buffer pair, and both must outlive the submission.
void DrawDataBuilder::addJob(const void* data, uint64_t count, uint64_t stride, BufferPair& destination) {
    BufferUploadJob job;
    job.data = count == 0 ? nullptr : static_cast<const uint8_t*>(data);
    job.begin = 0;
    job.end = count;
    job.stride = stride;
    job.bufferFlags = frameBufferFlags;
    job.destination = &destination;
    jobs_.push_back(std::move(job));
}

// With evenWhenEmpty the uploader is called even for an empty list. The view and world builders
// ask for that; the tile and look-at builders skip the call when no workload had matching results.
void DrawDataBuilder::submitJobs(RenderWorker& worker, bool evenWhenEmpty) {
    assert(uploader_ != nullptr && "a draw-data builder uploads only after setup");
    if (!jobs_.empty() || evenWhenEmpty) {
        uploader_->submit(worker, jobs_);
    }
}

// Works in two passes. The first copies the original matrices of every listed workload, which also
// gives the frame arrays their size; the second overwrites the entries reached through a camera
// group. Entries that no group refers to keep the copies, and placeCamera's size checks depend on
// the first pass.
void ViewProjectionBuilder::build(const DrawDataBuildParams& params) {
    const InterpolationState& current = *params.currentState;
    for (uint32_t slot : current.workloadIndices) {
        DrawData& d = params.workloadQueue->workload(slot).drawData;
        d.frameViewTransforms.assign(d.viewTransforms.begin(), d.viewTransforms.end());
        d.frameProjTransforms.assign(d.projTransforms.begin(), d.projTransforms.end());
        d.frameViewProjTransforms.assign(d.viewProjTransforms.begin(), d.viewProjTransforms.end());
        d.prevFrameViewTransforms.assign(d.viewTransforms.begin(), d.viewTransforms.end());
        d.prevFrameProjTransforms.assign(d.projTransforms.begin(), d.projTransforms.end());
        d.prevFrameViewProjTransforms.assign(d.viewProjTransforms.begin(), d.viewProjTransforms.end());
    }
    placeCameraGroups(params, current.perspectiveGroups);
    placeCameraGroups(params, current.orthographicGroups);
}

void ViewProjectionBuilder::upload(const DrawDataBuildParams& params) {
    jobs_.clear();
    for (uint32_t slot : params.currentState->workloadIndices) {
        DrawData& d = params.workloadQueue->workload(slot).drawData;
        // Only this frame's combined matrices are uploaded here; the separate views and
        // projections and the previous frame's matrices stay in the draw data.
        addJob(d.frameViewProjTransforms.data(), d.frameViewProjTransforms.size(), sizeof(float4x4),
               d.buffer(DrawDataBufferIndex::ViewProjTransforms));
    }
    submitJobs(*params.worker, true);
}

void WorldTransformBuilder::build(const DrawDataBuildParams& params) {
    for (uint32_t slot : params.currentState->workloadIndices) {
        DrawData& d = params.workloadQueue->workload(slot).drawData;
        // The three arrays are emptied together and each loop turn appends one entry to each, so
        // index i means the same transform in all of them and in worldTransforms.
        d.frameWorldTransforms.clear();
        d.prevFrameWorldTransforms.clear();
        d.frameInvTWorldTransforms.clear();
        const WorkloadInterpolation* results = matchedResults(params, slot);
        // Null exactly when results is null, which is why the pairing below tests results before
        // it reads the previous workload.
        const Workload* previous =
            results != nullptr ? &params.workloadQueue->workload(results->previousWorkloadIndex) : nullptr;
        // A workload without matching results is drawn as it is: each matrix is also its
        // previous-frame matrix, so the arrays the jobs count are always filled.
        for (uint32_t i = 0; i < d.worldTransforms.size(); ++i) {
            const float4x4& current = d.worldTransforms[i];
            const MatchedTransform source =
                results != nullptr
                    ? matchedTransform(results->worldTransforms, i, previous->drawData.worldTransforms.size())
                    : MatchedTransform{};
            if (source.record == nullptr) {
                d.frameWorldTransforms.push_back(current);
                d.prevFrameWorldTransforms.push_back(current);
                d.frameInvTWorldTransforms.push_back(inverseTranspose(current));
                continue;
            }
            const float4x4& before = previous->drawData.worldTransforms[source.previousIndex];
            float4x4 frame;
            float4x4 previousFrame;
            // Both outputs blend the same two matrices and differ only in the weight, so the
            // motion between them matches the step from the previous frame's weight to this one's.
            source.record->interpolate(previousFrame, params.prevFrameWeight, before, current, true);
            source.record->interpolate(frame, params.curFrameWeight, before, current, true);
            d.prevFrameWorldTransforms.push_back(previousFrame);
            d.frameWorldTransforms.push_back(frame);
            // Derived from the blended matrix, so normals follow the orientation that is actually
            // drawn in this frame.
            d.frameInvTWorldTransforms.push_back(inverseTranspose(frame));
        }
    }
}

void WorldTransformBuilder::upload(const DrawDataBuildParams& params) {
    jobs_.clear();
    for (uint32_t slot : params.currentState->workloadIndices) {
        DrawData& d = params.workloadQueue->workload(slot).drawData;
        addJob(d.frameWorldTransforms.data(), d.frameWorldTransforms.size(), sizeof(float4x4),
               d.buffer(DrawDataBufferIndex::WorldTransforms));
        addJob(d.prevFrameWorldTransforms.data(), d.prevFrameWorldTransforms.size(), sizeof(float4x4),
               d.buffer(DrawDataBufferIndex::PrevWorldMats));
        addJob(d.frameInvTWorldTransforms.data(), d.frameInvTWorldTransforms.size(), sizeof(float4x4),
               d.buffer(DrawDataBufferIndex::InvTWorldMats));
    }
    submitJobs(*params.worker, true);
}

void TileInterpolationBuilder::build(const DrawDataBuildParams& params) {
    for (uint32_t slot : params.currentState->workloadIndices) {
        const WorkloadInterpolation* results = matchedResults(params, slot);
        // A skipped workload keeps whatever its frame tiles held before, so upload has to leave it
        // out by the same test.
        if (results == nullptr) {
            continue;
        }
        DrawData& d = params.workloadQueue->workload(slot).drawData;
        d.frameRdpTiles.assign(d.rdpTiles.begin(), d.rdpTiles.end());
        // Tiles beyond the end of the result list keep the values just copied from the workload.
        const size_t count = std::min(d.frameRdpTiles.size(), results->tiles.size());
        for (size_t i = 0; i < count; ++i) {
            const TileInterpolation& tile = results->tiles[i];
            if (!tile.matched) {
                continue;
            }
            // The order of these pointers has to follow the order of the bases: uls, ult, lrs,
            // lrt.
            float* coordinates[4] = {&d.frameRdpTiles[i].uls, &d.frameRdpTiles[i].ult, &d.frameRdpTiles[i].lrs,
                                     &d.frameRdpTiles[i].lrt};
            for (size_t k = 0; k < 4; ++k) {
                // Blends from the base towards the current value. A base of 8, a current value of
                // 16 and a weight of 0.25 give 10; a weight of 1 gives the current value.
                const float base = tile.bases[k];
                *coordinates[k] = base + (*coordinates[k] - base) * params.curFrameWeight;
            }
        }
    }
}

void TileInterpolationBuilder::upload(const DrawDataBuildParams& params) {
    jobs_.clear();
    for (uint32_t slot : params.currentState->workloadIndices) {
        // Repeats the test made in build, so that only arrays filled for this frame are sent.
        if (matchedResults(params, slot) == nullptr) {
            continue;
        }
        DrawData& d = params.workloadQueue->workload(slot).drawData;
        addJob(d.frameRdpTiles.data(), d.frameRdpTiles.size(), sizeof(RDPTile),
               d.buffer(DrawDataBufferIndex::RdpTiles));
    }
    submitJobs(*params.worker, false);
}

void LookAtInterpolationBuilder::build(const DrawDataBuildParams& params) {
    // The results store the change that leads to the current vectors, so the blend runs backwards:
    // the part of the change not yet reached is taken off. A component of 1.0 with a delta of 0.4
    // at weight 0.25 becomes 1.0 - 0.4 x 0.75 = 0.7.
    const float remaining = 1.0f - params.curFrameWeight;
    for (uint32_t slot : params.currentState->workloadIndices) {
        const WorkloadInterpolation* results = matchedResults(params, slot);
        if (results == nullptr) {
            continue;
        }
        DrawData& d = params.workloadQueue->workload(slot).drawData;
        d.frameLookAts.assign(d.rspLookAts.begin(), d.rspLookAts.end());
        // Entries without a record, like unmatched ones, keep the current vectors.
        const size_t count = std::min(d.frameLookAts.size(), results->lookAts.size());
        for (size_t i = 0; i < count; ++i) {
            const LookAtInterpolation& lookAt = results->lookAts[i];
            if (!lookAt.matched) {
                continue;
            }
            RSPLookAt& out = d.frameLookAts[i];
            out.x = out.x - float3{lookAt.deltaX.x, lookAt.deltaX.y, lookAt.deltaX.z} * remaining;
            out.y = out.y - float3{lookAt.deltaY.x, lookAt.deltaY.y, lookAt.deltaY.z} * remaining;
        }
    }
}

void LookAtInterpolationBuilder::upload(const DrawDataBuildParams& params) {
    jobs_.clear();
    for (uint32_t slot : params.currentState->workloadIndices) {
        // Unmatched workloads had no frame look-at vectors built, so they get no job.
        if (matchedResults(params, slot) == nullptr) {
            continue;
        }
        DrawData& d = params.workloadQueue->workload(slot).drawData;
        addJob(d.frameLookAts.data(), d.frameLookAts.size(), sizeof(RSPLookAt),
               d.buffer(DrawDataBufferIndex::RspLookAts));
    }
    submitJobs(*params.worker, false);
}

// Prepares every builder up front, because the choice of which ones run is made anew for each call
// of buildAndUpload.
void DrawDataBuilders::setup(RenderWorker& worker) {
    viewProjectionBuilder.setup(worker);
    worldTransformBuilder.setup(worker);
    tileBuilder.setup(worker);
    lookAtBuilder.setup(worker);
}

// Cameras need work for any one of three reasons, while world matrices change only through
// matching. A scale of 4/3 with no other condition set therefore runs the camera builder alone.
DrawDataBuilderRuns DrawDataBuilders::select(float aspectRatioScale, const DrawDataBuildConditions& conditions) {
    DrawDataBuilderRuns runs;
    runs.viewProjection = std::fabs(aspectRatioScale - 1.0f) > unstretchedTolerance || conditions.matched ||
                          conditions.usesDebuggerCamera;
    runs.worldTransforms = conditions.matched;
    runs.tiles = conditions.tilesChanged;
    runs.lookAts = conditions.lookAtsChanged;
    return runs;
}

// Each selected builder fills its arrays before it uploads them, since the jobs take their
// pointers and counts from the finished arrays. The returned flags tell the caller which builders
// ran; the data of the others was not refreshed by this call.
DrawDataBuilderRuns DrawDataBuilders::buildAndUpload(const DrawDataBuildParams& params,
                                                     const DrawDataBuildConditions& conditions) {
    const DrawDataBuilderRuns runs = select(params.aspectRatioScale, conditions);
    if (runs.viewProjection) {
        viewProjectionBuilder.build(params);
        viewProjectionBuilder.upload(params);
    }
    if (runs.worldTransforms) {
        worldTransformBuilder.build(params);
        worldTransformBuilder.upload(params);
    }
    if (runs.tiles) {
        tileBuilder.build(params);
        tileBuilder.upload(params);
    }
    if (runs.lookAts) {
        lookAtBuilder.build(params);
        lookAtBuilder.upload(params);
    }
    return runs;
}

}  // namespace Ulvo
