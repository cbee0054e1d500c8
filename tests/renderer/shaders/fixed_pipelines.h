#pragma once
// The fixed pipelines of the embedded shaders as the shader library builds them: for each
// module, the descriptor-set classes of its layout (set 0, 1, ...) and its push-constant range.
// The tests build layouts and pipelines straight from this table.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ulvo/sampler_set.h"
#include "vantle/common/render_descriptor_set_base.h"

namespace renderer_shaders_tests {

// The two sampler sets the sampler-carrying classes take theirs from, and the sampler of the
// video-interface sets.
struct FixedSamplers {
    const Ulvo::SamplerSet& nearest;
    const Ulvo::SamplerSet& linear;
    const vantle::RenderSampler* video = nullptr;
};

// What a set class is made for: the device's capabilities, and the device itself or null to
// only describe the set.
struct SetTarget {
    bool raytracing = false;
    bool descriptorIndexing = false;
    vantle::RenderDevice* device = nullptr;
};

using SetFactory =
    std::function<std::unique_ptr<vantle::RenderDescriptorSetBase>(const FixedSamplers&, const SetTarget&)>;

struct FixedPipeline {
    std::string shader;  // the module's name
    std::vector<SetFactory> sets;
    uint32_t pushConstantSize = 0;  // bytes, 0 for none
};

// Every embedded module but FullScreenVS, the vertex shader of all graphics pipelines.
const std::vector<FixedPipeline>& fixedPipelines();

}  // namespace renderer_shaders_tests
