#pragma once
// Synthetic workloads for the debugger's tests: framebuffer pairs, projections and draw calls
// appended in order, with the triangles of a call recorded as screen positions (perspective and
// orthographic projections, through face indices) or as the call's own vertices (other kinds).
#include <initializer_list>
#include <vector>

#include "ulvo/workload.h"

namespace test_workload {

// A triangle corner: x, y in framebuffer pixels, z its depth.
struct Corner {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
struct Triangle {
    Corner a;
    Corner b;
    Corner c;
};

class Builder {
public:
    Ulvo::Workload workload;

    // Appends a framebuffer pair; later projections go into it.
    Builder& pair() {
        workload.framebufferPairs.emplace_back();
        workload.framebufferPairCount = static_cast<uint32_t>(workload.framebufferPairs.size());
        return *this;
    }
    // Appends a projection to the last pair; later calls go into it.
    Builder& projection(Ulvo::ProjectionType type, uint32_t transformIndex = 0) {
        Ulvo::FramebufferPair& last = workload.framebufferPairs.back();
        Ulvo::Projection& added = last.projections.emplace_back();
        added.type = type;
        added.transformIndex = transformIndex;
        last.projectionCount = static_cast<uint32_t>(last.projections.size());
        return *this;
    }
    // Appends a call to the last projection.
    Ulvo::DrawCall& call(const Ulvo::DrawCall& call = {}) {
        Ulvo::FramebufferPair& lastPair = workload.framebufferPairs.back();
        Ulvo::Projection& last = lastPair.projections.back();
        last.drawCalls.push_back(call);
        last.drawCallCount = static_cast<uint32_t>(last.drawCalls.size());
        lastPair.drawCallCount += 1;
        workload.drawCallCounter += 1;
        return last.drawCalls.back();
    }
    Ulvo::DrawCall& rectangle(const Ulvo::FixedRect& rect) {
        Ulvo::DrawCall& added = call();
        added.rect = rect;
        return added;
    }
    // A call with these triangles, recorded as the last projection's kind reads them.
    Ulvo::DrawCall& triangles(std::initializer_list<Triangle> list) {
        Ulvo::DrawData& data = workload.drawData;
        const bool transformed = workload.framebufferPairs.back().projections.back().isPerspectiveOrOrthographic();
        Ulvo::DrawCall& added = call();
        added.triangleCount = static_cast<uint32_t>(list.size());
        added.faceIndexStart = static_cast<uint32_t>(data.faceIndices.size());
        added.rectIndexStart = static_cast<uint32_t>(data.trianglePositions.size() / 4);
        for (const Triangle& triangle : list) {
            for (const Corner& corner : {triangle.a, triangle.b, triangle.c}) {
                std::vector<float>& positions = transformed ? data.screenPositions : data.trianglePositions;
                if (transformed) {
                    data.faceIndices.push_back(static_cast<uint32_t>(positions.size() / 4));
                }
                positions.insert(positions.end(), {corner.x, corner.y, corner.z, 0.0f});
            }
        }
        return added;
    }
};

}  // namespace test_workload
