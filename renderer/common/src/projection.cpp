/*
 * Gathers the draw calls and lights of one projection for reuse over many rounds. The counts, not
 * the container sizes, say how many elements are valid: adding raises the count, grows the storage
 * to hold it and writes the last slot, while reset only zeroes the counts.
 */
#include "ulvo/projection.h"

#include "ulvo/reusable_storage.h"

namespace Ulvo {

void Projection::addDrawCall(const DrawCall& call) {
    drawCallCount += 1;
    growToHold(drawCalls, drawCallCount);
    drawCalls[drawCallCount - 1] = call;
    // A call with a null scissor is still stored but leaves the merged scissor as it was.
    if (!call.scissor.isNull()) {
        scissor.merge(call.scissor);
    }
}

void Projection::reset() {
    type = ProjectionType::None;
    transformIndex = 0;
    drawCallCount = 0;
    lightCount = 0;
    scissor.reset();
    clearLightEstimate();
}

bool Projection::isPerspectiveOrOrthographic() const {
    return type == ProjectionType::Perspective || type == ProjectionType::Orthographic;
}

void Projection::addLight(const LightRecord& light) {
    lightCount += 1;
    growToHold(lights, lightCount);
    lights[lightCount - 1] = light;
}

void Projection::clearLightEstimate() {
    directionalLights.samples.clear();
    ambientLight.ambientSum = {};
    ambientLight.ambientCount = 0;
}

}  // namespace Ulvo
