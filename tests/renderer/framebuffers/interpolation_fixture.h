#pragma once
// Synthetic workloads for the frame interpolation tests: framebuffer pairs, cameras, world
// transforms with their vertices, draw calls and tiles, written into a real Workload the way the
// display-list state fills one, and a ring of four workloads with the two alternating states of
// the workload thread.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/recording_render_backend.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/interpolation_state.h"
#include "ulvo/matrix_helpers.h"
#include "ulvo/render_worker.h"
#include "ulvo/workload.h"

namespace interpolation_test {

using Ulvo::float2;
using Ulvo::float3;
using Ulvo::float4;
using Ulvo::float4x4;

inline float4x4 translated(float x, float y = 0.0f, float z = 0.0f) {
    return Ulvo::translationMatrix({x, y, z});
}

inline float4x4 rotationZ(float angle) {
    float4x4 m = Ulvo::identityMatrix4();
    m[0] = {std::cos(angle), std::sin(angle), 0.0f, 0.0f};
    m[1] = {-std::sin(angle), std::cos(angle), 0.0f, 0.0f};
    return m;
}

inline Ulvo::TransformGroup groupWithId(int32_t id) {
    Ulvo::TransformGroup group;
    group.id = id;
    return group;
}

// Fills one workload. Index 0 of every transform array is the default the workload starts with.
class SyntheticWorkload {
public:
    explicit SyntheticWorkload(Ulvo::Workload& workload) : w(workload) {
        w.reset();
        w.texcoordWrap = {8092.0f, 8092.0f, 0.0f, 0.0f};
    }

    int32_t group(const Ulvo::TransformGroup& g) {
        w.drawData.transformGroups.push_back(g);
        return static_cast<int32_t>(w.drawData.transformGroups.size() - 1);
    }

    // A camera's transforms; returns their index.
    uint32_t camera(const float4x4& view, const float4x4& projection = Ulvo::identityMatrix4(),
                    int32_t groupIndex = 0) {
        Ulvo::DrawData& d = w.drawData;
        d.viewTransforms.push_back(view);
        d.projTransforms.push_back(projection);
        d.viewProjTransforms.push_back(Ulvo::multiply(view, projection));
        d.viewProjTransformGroupIndices.push_back(groupIndex);
        return static_cast<uint32_t>(d.viewTransforms.size() - 1);
    }

    // A world transform and the vertices drawn with it; returns its index.
    uint32_t world(const float4x4& matrix, int32_t groupIndex = 0, const std::vector<float3>& positions = {},
                   const std::vector<float2>& texcoords = {}) {
        Ulvo::DrawData& d = w.drawData;
        d.worldFirstVertices.push_back(static_cast<int32_t>(d.worldIndices.size()));
        d.worldTransforms.push_back(matrix);
        d.worldTransformGroupIndices.push_back(groupIndex);
        d.worldSegmentedAddresses.push_back(0);
        d.worldAddresses.push_back(0);
        const uint16_t index = static_cast<uint16_t>(d.worldTransforms.size() - 1);
        for (size_t v = 0; v < positions.size(); ++v) {
            const float2 tc = v < texcoords.size() ? texcoords[v] : float2{};
            d.positions.insert(d.positions.end(), {positions[v].x, positions[v].y, positions[v].z});
            d.velocities.insert(d.velocities.end(), {0.0f, 0.0f, 0.0f});
            d.texcoords.insert(d.texcoords.end(), {tc.x, tc.y});
            d.texcoordVelocities.insert(d.texcoordVelocities.end(), {0.0f, 0.0f});
            d.worldIndices.push_back(index);
            d.lookAtIndices.push_back(0);
        }
        return index;
    }

    // A framebuffer pair drawing into a colour image; the next draw calls go into it.
    uint32_t pair(uint32_t colorAddress, uint16_t colorWidth = 320, uint32_t depthAddress = 0) {
        w.addFramebufferPair(colorAddress, 0, 2, colorWidth, depthAddress);
        return w.currentFramebufferPairIndex();
    }

    Ulvo::FramebufferPair& currentPair() {
        return w.framebufferPairs[w.currentFramebufferPairIndex()];
    }

    uint32_t projection(Ulvo::ProjectionType type, uint32_t transformIndex) {
        return currentPair().addProjection(transformIndex, type);
    }

    // A draw call over world transforms [first, last] into the last projection.
    Ulvo::DrawCall draw(uint16_t firstWorld, uint16_t lastWorld, uint32_t triangles = 1) {
        Ulvo::DrawCall call;
        call.minWorldIndex = firstWorld;
        call.maxWorldIndex = lastWorld;
        call.triangleCount = triangles;
        call.combine = {0x00FC1234, 0x5678ABCD};
        return call;
    }

    void add(const Ulvo::DrawCall& call) {
        currentPair().addDrawCall(call);
    }

    // A tile of the workload's rdpTiles with its call-tile record; returns its index.
    uint32_t tile(const Ulvo::RDPTile& tile, uint64_t textureHash = 0x1234) {
        w.drawData.rdpTiles.push_back(tile);
        Ulvo::DrawCallTile callTile;
        callTile.hash = textureHash;
        w.drawData.callTiles.push_back(callTile);
        return static_cast<uint32_t>(w.drawData.rdpTiles.size() - 1);
    }

    uint32_t lookAt(float3 x, float3 y) {
        w.drawData.rspLookAts.push_back({x, y});
        return static_cast<uint32_t>(w.drawData.rspLookAts.size() - 1);
    }

    Ulvo::Workload& w;
};

// The recording GPU backend with a render worker and a buffer uploader, as the workload thread has.
class RecordingUploads {
public:
    RecordingUploads()
        : interface_(test_support::CreateRecordingInterface(log_)),
          device_(interface_->createDevice("")),
          worker_(device_.get(), "Workload Graphics", vantle::RenderCommandListType::DIRECT),
          uploader_(std::make_unique<Ulvo::BufferUploader>(device_.get())) {}

    Ulvo::RenderWorker& worker() {
        return worker_;
    }
    Ulvo::BufferUploader& uploader() {
        return *uploader_;
    }
    test_support::RenderCallLog& log() {
        return *log_;
    }

private:
    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    Ulvo::RenderWorker worker_;
    std::unique_ptr<Ulvo::BufferUploader> uploader_;
};

// The workload thread's view: a ring of four workloads and two states that alternate as current
// and previous, one workload per state.
class InterpolationRing {
public:
    // Starts filling the workload of the next frame (ring slots 0, 1, 2, 3, 0, ...).
    SyntheticWorkload next() {
        slot_ = frames_ % 4;
        frames_ += 1;
        return SyntheticWorkload(workloads[slot_]);
    }

    // Builds the current state for the frame just filled; matches it against the previous state
    // when there was a previous frame (interpolation active) and `matchIt` is set.
    Ulvo::InterpolationMatchResult advance(bool matchIt = true) {
        std::swap(currentIndex_, previousIndex_);
        const uint32_t slots[] = {slot_};
        current().build(workloads, slots);
        Ulvo::InterpolationMatchResult result;
        if (matchIt && frames_ > 1) {
            result = current().match(uploads.worker(), workloads, previous(), uploads.uploader());
            uploads.uploader().wait();
        }
        return result;
    }

    Ulvo::InterpolationState& current() {
        return states[currentIndex_];
    }
    Ulvo::InterpolationState& previous() {
        return states[previousIndex_];
    }
    Ulvo::Workload& currentWorkload() {
        return workloads[slot_];
    }
    Ulvo::WorkloadInterpolation& results() {
        return current().workloadData[slot_];
    }

    std::array<Ulvo::Workload, 4> workloads;
    std::array<Ulvo::InterpolationState, 2> states;
    RecordingUploads uploads;

private:
    uint32_t slot_ = 0;
    uint32_t frames_ = 0;
    size_t currentIndex_ = 1;
    size_t previousIndex_ = 0;
};

}  // namespace interpolation_test
