#pragma once
// The workload thread's view for the draw-data builder tests: the workload queue's ring (the queue
// is never set up, so it has no thread), the two interpolation states, the builders set up on a
// worker, and helpers that write cameras with their viewports, and matching results, the way the
// display-list state and the matching leave them.
#include <array>
#include <cstdint>

#include "interpolation_fixture.h"
#include "ulvo/draw_data_builders.h"
#include "ulvo/workload_queue.h"

namespace draw_data_builders_test {

using interpolation_test::SyntheticWorkload;
using Ulvo::float4x4;

// A 320 x 240 screen: viewport scale and translate (160, 120), clip ratios (1, 1, -1, -1).
constexpr Ulvo::RSPViewport fullScreenViewport{{160.0f, 120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}};
constexpr uint16_t noOrigin = 2048;
// The whole screen in 10.2 fixed point.
inline Ulvo::FixedRect fullScreenRect() {
    return Ulvo::FixedRect(0, 0, 1280, 960);
}

// A camera's transforms with its viewport record; returns the transform index.
inline uint32_t addCamera(SyntheticWorkload& w, const float4x4& view, const float4x4& projection,
                          int32_t groupIndex = 0, uint16_t origin = noOrigin,
                          const Ulvo::RSPViewport& viewport = fullScreenViewport) {
    const uint32_t t = w.camera(view, projection, groupIndex);
    Ulvo::DrawData& d = w.w.drawData;
    d.rspViewports.push_back(viewport);
    d.viewportClipRatios.insert(d.viewportClipRatios.end(), {1, 1, -1, -1});
    d.viewportOrigins.push_back(origin);
    return t;
}

// A projection of the current pair through transform t whose draw calls cover `drawn`
// (a null rectangle: nothing drawn through it); the pair's scissor covers the whole screen.
inline void addProjection(SyntheticWorkload& w, Ulvo::ProjectionType type, uint32_t t, const Ulvo::FixedRect& drawn) {
    w.projection(type, t);
    Ulvo::DrawCall call = w.draw(0, 0);
    call.scissor = drawn;
    w.add(call);
    w.currentPair().reservedRect = fullScreenRect();
}

// A record that moves only the translation, blending matrix rows (no decomposition).
inline Ulvo::TransformInterpolation translationRecord(uint32_t previousIndex) {
    Ulvo::TransformInterpolation record;
    record.matched = true;
    record.previousIndex = previousIndex;
    record.interpolateTranslation = true;
    record.decompose = false;
    return record;
}

class BuilderRing {
public:
    BuilderRing() {
        builders.setup(uploads.worker());
    }

    // Starts filling the workload at a ring slot.
    SyntheticWorkload fill(uint32_t slot) {
        return SyntheticWorkload(queue.workload(slot));
    }

    // Describes the slot on the current state (camera groups, fresh results).
    void describe(uint32_t slot) {
        const uint32_t slots[] = {slot};
        current().build(queue.workloads(), slots);
    }
    // Describes the slot and gives it results paired with the previous slot, as a match does,
    // each record sized for the current workload and unmatched.
    Ulvo::WorkloadInterpolation& describeMatched(uint32_t slot, uint32_t previousSlot) {
        describe(slot);
        const Ulvo::DrawData& d = queue.workload(slot).drawData;
        Ulvo::WorkloadInterpolation& results = current().workloadData[slot];
        results.valid = true;
        results.previousWorkloadIndex = previousSlot;
        results.viewProjTransforms.assign(d.viewProjTransforms.size(), Ulvo::TransformInterpolation{});
        results.worldTransforms.assign(d.worldTransforms.size(), Ulvo::TransformInterpolation{});
        results.tiles.assign(d.rdpTiles.size(), Ulvo::TileInterpolation{});
        results.lookAts.assign(d.rspLookAts.size(), Ulvo::LookAtInterpolation{});
        current().matched = true;
        return results;
    }

    Ulvo::DrawDataBuildParams params(bool withPrevious, float curWeight = 1.0f, float prevWeight = 0.0f,
                                     float aspectRatioScale = 1.0f) {
        Ulvo::DrawDataBuildParams p;
        p.worker = &uploads.worker();
        p.workloadQueue = &queue;
        p.currentState = &current();
        p.previousState = withPrevious ? &previous() : nullptr;
        p.curFrameWeight = curWeight;
        p.prevFrameWeight = prevWeight;
        p.aspectRatioScale = aspectRatioScale;
        return p;
    }

    // The states alternate as the workload thread alternates them.
    void swapStates() {
        std::swap(currentIndex_, previousIndex_);
    }
    Ulvo::InterpolationState& current() {
        return states[currentIndex_];
    }
    Ulvo::InterpolationState& previous() {
        return states[previousIndex_];
    }
    Ulvo::DrawData& data(uint32_t slot) {
        return queue.workload(slot).drawData;
    }

    Ulvo::WorkloadQueue queue;
    interpolation_test::RecordingUploads uploads;
    std::array<Ulvo::InterpolationState, 2> states;
    Ulvo::DrawDataBuilders builders;

private:
    size_t currentIndex_ = 0;
    size_t previousIndex_ = 1;
};

}  // namespace draw_data_builders_test
