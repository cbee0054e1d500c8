#pragma once
// A projection of a framebuffer pair: the draw calls drawn with one projection transform (or as
// rectangles or raw triangles), with the lights they used. Reused with its workload: the vectors
// keep entries beyond the counts in use and never shrink.
#include <cstdint>
#include <vector>

#include "ulvo/draw_call.h"
#include "ulvo/fixed_rect.h"
#include "ulvo/light_estimate.h"

namespace Ulvo {

enum class ProjectionType : uint32_t {
    None = 0,  // a reset projection
    Perspective = 1,
    Orthographic = 2,
    Rectangle = 3,
    Triangle = 4,
};

struct Projection {
    ProjectionType type = ProjectionType::None;
    uint32_t transformIndex = 0;  // the projection's transforms, viewport and clip ratios in the workload
    std::vector<DrawCall> drawCalls;
    uint32_t drawCallCount = 0;
    DirectionalLightList directionalLights;
    AmbientLightAccumulator ambientLight;
    std::vector<LightRecord> lights;
    uint32_t lightCount = 0;
    FixedRect scissor;  // union of the non-null scissors of its draw calls

    // Appends a copy; a call with a scissor widens the projection's scissor.
    void addDrawCall(const DrawCall& call);
    // Counts 0, type None, scissor null, light estimate empty; storage kept.
    void reset();
    bool isPerspectiveOrOrthographic() const;
    void addLight(const LightRecord& light);
    void clearLightEstimate();
};

}  // namespace Ulvo
