#pragma once
// Workloads of one framebuffer pair for the framebuffer renderer's tests, and the renderer's
// surroundings on a device: the shader library, the raster shader cache with its uber pipelines
// created, a colour and a depth target and their framebuffer entry.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ulvo/framebuffer_renderer.h"
#include "ulvo/framebuffer_storage.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/render_target.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_library.h"
#include "ulvo/workload.h"

namespace framebuffer_renderer_tests {

inline constexpr uint32_t fillCycle = 3u << 20;
inline constexpr uint32_t copyCycle = 2u << 20;

// A rectangle in whole console pixels as the display processor's 10.2 fixed point.
inline Ulvo::FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return Ulvo::FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

// A draw call covering `rect`, with it as its scissor too.
inline Ulvo::DrawCall drawCall(const Ulvo::FixedRect& rect, uint32_t triangles = 2, uint32_t otherModeL = 0,
                               uint32_t otherModeH = 0) {
    Ulvo::DrawCall call;
    call.rect = rect;
    call.scissor = rect;
    call.triangleCount = triangles;
    call.otherModeL = otherModeL;
    call.otherModeH = otherModeH;
    call.shaderDesc = {0, 0, otherModeL, otherModeH, 0};
    return call;
}

inline Ulvo::DrawCall fillCall(const Ulvo::FixedRect& rect, uint32_t fillColor) {
    Ulvo::DrawCall call = drawCall(rect, 1, 0, fillCycle);
    call.fillColor = fillColor;
    return call;
}

// A workload holding pair 0 over `drawArea` (16-bit colour unless said otherwise).
class PairBuilder {
public:
    explicit PairBuilder(Ulvo::Workload& workload, const Ulvo::FixedRect& drawArea, uint8_t colorSiz = 2)
        : workload_(workload) {
        workload_.reset();
        workload_.addFramebufferPair(0x100000, 0, colorSiz, 320, 0x200000);
        workload_.framebufferPairCount = 1;
        pair().colorDrawArea = drawArea;
    }

    Ulvo::FramebufferPair& pair() {
        return workload_.framebufferPairs[0];
    }

    // Starts a projection; perspective and orthographic ones get a viewport over `viewport` at
    // their transform index with the given origin.
    PairBuilder& projection(Ulvo::ProjectionType type, const Ulvo::FixedRect& viewport = pixels(0, 0, 320, 240),
                            uint16_t origin = Ulvo::noExtendedOrigin) {
        Ulvo::DrawData& data = workload_.drawData;
        const uint32_t index = static_cast<uint32_t>(data.rspViewports.size());
        const float halfWidth = static_cast<float>(viewport.lrx - viewport.ulx) / 8.0f;
        const float halfHeight = static_cast<float>(viewport.lry - viewport.uly) / 8.0f;
        data.rspViewports.push_back({{halfWidth, halfHeight, 0.5f},
                                     {static_cast<float>(viewport.ulx) / 4.0f + halfWidth,
                                      static_cast<float>(viewport.uly) / 4.0f + halfHeight, 0.5f}});
        data.viewportClipRatios.insert(data.viewportClipRatios.end(), {1, 1, -1, -1});
        data.viewportOrigins.push_back(origin);
        pair().addProjection(index, type);
        return *this;
    }

    PairBuilder& call(Ulvo::DrawCall call) {
        call.id = static_cast<int32_t>(workload_.drawCallCounter++);
        pair().addDrawCall(call);
        return *this;
    }

private:
    Ulvo::Workload& workload_;
};

}  // namespace framebuffer_renderer_tests
