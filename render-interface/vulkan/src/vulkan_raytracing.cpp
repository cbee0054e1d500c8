#include "vulkan_raytracing.h"

namespace vantle {

RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    auto found = programMap.find(name);
    return {found != programMap.end() ? found->second : NoShaderGroup};
}

}  // namespace vantle
