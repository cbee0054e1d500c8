/*
 * Hooks the State up to the shared objects and the subsystems built on them, and drops and renews
 * what depends on the sample count when the configured count changes. setup copies the shared
 * pointers first because its later steps read them, and updateMultisampling relies on the storage
 * and renderer that setup creates. Both take the sample pattern from the user configuration, and
 * the exponent is derived last, from what the render targets then report.
 */
#include "ulvo/state.h"

#include "ulvo/raster_shader.h"

namespace Ulvo {
namespace {

// log2 of a sample count of 1, 2, 4 or 8; -1 for any other count.
int32_t sampleCountExponentOf(uint32_t sampleCount) {
    switch (sampleCount) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        default:
            return -1;
    }
}

}  // namespace

void State::setup(const Shared& sharedObjects) {
    shared = sharedObjects;
    shaderPasses = std::make_unique<ShaderLibraryPasses>(*shared.shaderLibrary);
    rspProcessor = subsystems->createRSPProcessor(*shared.device);
    framebufferRenderer = subsystems->createFramebufferRenderer(*shared.framebufferGraphicsWorker, shared.graphicsAPI,
                                                                *shared.shaderLibrary);
    shaderRequests = subsystems->createShaderRequests(shared.rasterShaderCache);
    framebufferStorage = std::make_unique<RenderFramebufferStorage>(shared.device);
    renderTargets.setMultisampling(configuredMultisampling());
    renderTargets.setUsesHDR(shared.shaderLibrary->usesHDR);
    updateSampleCountExponent();
}

void State::updateMultisampling() {
    const vantle::RenderMultisampling multisampling = configuredMultisampling();
    framebufferStorage->clear();
    renderTargets.destroyAll();
    // The new pattern is stored only once the targets made with the old one are gone.
    renderTargets.setMultisampling(multisampling);
    depthTargetFallback.reset();
    framebufferRenderer->releaseDummyTargets();
    updateSampleCountExponent();
}

void State::updateSampleCountExponent() {
    const int32_t exponent = sampleCountExponentOf(renderTargets.multisampling().sampleCount);
    // A count other than 1, 2, 4 or 8 gives -1 and leaves the earlier exponent in place; a count
    // of 4 stores 2.
    if (exponent >= 0) {
        sampleCountExponent = exponent;
    }
}

vantle::RenderMultisampling State::configuredMultisampling() {
    return RasterShader::generateMultisamplingLocations(shared.userConfig->msaaSampleCount(),
                                                        shared.device->getCapabilities().sampleLocations);
}

}  // namespace Ulvo
