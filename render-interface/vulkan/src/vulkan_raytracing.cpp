#include "vulkan_raytracing.h"

#include <cstdio>

namespace vantle {

void reportNoRaytracing(const char* callName) {
    std::fprintf(stderr, "[vantle] %s is not available: the device offers no ray tracing\n", callName);
}

RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    auto found = programMap.find(name);
    return {found != programMap.end() ? found->second : NoShaderGroup};
}

}  // namespace vantle
