#pragma once
// The shader library's records as the tests expect them: for each record its member, its
// embedded module, and its layout and fixed state. Shared by the description tests on the
// recording backend and the creation tests on the driver.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ulvo/shader_library.h"

namespace renderer_shaders_tests {

enum class ColorTarget {
    None,         // a compute record
    ColorBuffer,  // RenderTarget::colorBufferFormat(usesHDR)
    RGBA32Float,
    BGRA8,
};

enum class Sampling {
    One,      // one sample, no locations
    Request,  // the multisampling record of the setup
};

struct ExpectedRecord {
    const char* name;
    Ulvo::ShaderRecord Ulvo::ShaderLibrary::*member;
    // The module; for the per-count variants "%" stands for the sample count.
    const char* shader;
    uint32_t pushConstantSize;                  // bytes; 0 for none
    std::array<uint32_t, 3> group = {0, 0, 0};  // compute records
    ColorTarget target = ColorTarget::None;
    bool alphaBlend = false;
    bool writesDepth = false;
    Sampling sampling = Sampling::One;
    bool multisampledVariant = false;  // built only for 2, 4 and 8 samples
    bool nearestVideoSampler = false;  // the layout holds nearestSamplers.borderBorder
};

// In the order setupCommonShaders builds them.
const std::vector<ExpectedRecord>& commonRecords();
// In the order setupMultisamplingShaders builds them.
const std::vector<ExpectedRecord>& multisamplingRecords();
// Every record, in the library's declaration order.
std::vector<const ExpectedRecord*> recordsInDeclarationOrder();

// The module of a record for a sample count.
std::string moduleName(const ExpectedRecord& record, uint32_t sampleCount);

}  // namespace renderer_shaders_tests
