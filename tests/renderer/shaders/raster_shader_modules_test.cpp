// The raster programs read back from their SPIR-V: each is a SPIR-V 1.0 module with its entry
// point, reads only the resources its role allows (the draw programs the frame constants, the
// draw's records, the two texture arrays and the pair's parameters, the uber programs
// DynamicRenderParams besides; the noise programs only the frame constants) through ranges of
// the raster layout's sets, and sees RasterParams, FrameParams and FbParams with the sizes and
// offsets the renderer writes.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <spirv/unified1/spirv.hpp>

#include "raster_shader_modules.h"
#include "spirv_module_facts.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/sampler_set.h"

namespace renderer_shaders_tests {
namespace raster_shader_modules_test {
namespace {

using Kind = ResourceKind;

// (set, binding, kind) of one resource a module reads.
struct Read {
    uint32_t set;
    uint32_t binding;
    Kind kind;
};

struct RasterModule {
    const char* name;
    spv::ExecutionModel stage;
    std::vector<Read> reads;
};

const Read dynamicRenderParams{0, 6, Kind::ReadOnlyStorageBuffer};
const Read frameParams{0, 1, Kind::UniformBuffer};
// What every program that draws reads besides its description: the frame constants, the RDP
// parameters, tiles, GPU tiles and render indices, the textures (set 1), TMEM images (set 2) and
// the pair's parameters (set 3).
const std::vector<Read> drawReads = {frameParams,
                                     {0, 2, Kind::ReadOnlyStorageBuffer},
                                     {0, 3, Kind::ReadOnlyStorageBuffer},
                                     {0, 4, Kind::ReadOnlyStorageBuffer},
                                     {0, 5, Kind::ReadOnlyStorageBuffer},
                                     {1, 0, Kind::Texture},
                                     {2, 0, Kind::Texture},
                                     {3, 0, Kind::UniformBuffer}};

std::vector<Read> uberReads() {
    std::vector<Read> reads = drawReads;
    reads.insert(reads.begin() + 5, dynamicRenderParams);
    return reads;
}

void PrintTo(const RasterModule& module, std::ostream* out) {
    *out << module.name;
}

std::span<const uint32_t> wordsOf(const std::string& name) {
    for (const Ulvo::raster_shaders::EmbeddedModule& module : Ulvo::raster_shaders::modules) {
        if (name == module.name) {
            return module.words;
        }
    }
    ADD_FAILURE() << "no raster module " << name;
    return {};
}

// The range of binding `binding` in a set description, or null.
const vantle::RenderDescriptorRange* rangeAt(const vantle::RenderDescriptorSetDesc& desc, uint32_t binding) {
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        if (desc.descriptorRanges[i].binding == binding) {
            return &desc.descriptorRanges[i];
        }
    }
    return nullptr;
}

// The range type the raster layout binds a resource of a kind with (only the kinds these
// programs read).
std::optional<vantle::RenderDescriptorRangeType> rangeTypeFor(Kind kind) {
    switch (kind) {
        case Kind::UniformBuffer:
            return vantle::RenderDescriptorRangeType::CONSTANT_BUFFER;
        case Kind::ReadOnlyStorageBuffer:
            return vantle::RenderDescriptorRangeType::STRUCTURED_BUFFER;
        case Kind::Texture:
            return vantle::RenderDescriptorRangeType::TEXTURE;
        default:
            return std::nullopt;
    }
}

class RasterModules : public ::testing::TestWithParam<RasterModule> {};

TEST_P(RasterModules, ReadOnlyTheirResourcesThroughTheRasterLayoutWithTheRasterParams) {
    const RasterModule& expected = GetParam();
    std::optional<SpirvModuleFacts> facts = readModuleFacts(wordsOf(expected.name));
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->version, 0x00010000u);
    ASSERT_EQ(facts->entryPoints.size(), 1u);
    EXPECT_EQ(facts->entryPoints[0].executionModel, static_cast<uint32_t>(expected.stage));
    EXPECT_EQ(facts->entryPoints[0].name, expected.stage == spv::ExecutionModelVertex ? "VSMain" : "PSMain");

    ASSERT_EQ(facts->resources.size(), expected.reads.size());
    // Set 0 of the raster layout, the texture-cache layout of sets 1 and 2, the framebuffer set 3.
    Ulvo::SamplerSet unusedSamplers;  // only the description is read
    const Ulvo::RasterCommonDescriptorSet common(unusedSamplers, unusedSamplers, false);
    const Ulvo::TextureCacheDescriptorSet textures(0, false);
    const Ulvo::RasterFramebufferDescriptorSet framebuffer;
    const auto layoutOf = [&](uint32_t set) -> const vantle::RenderDescriptorSetDesc& {
        if (set == 0) {
            return common.descriptorSetDesc;
        }
        return set == 3 ? framebuffer.descriptorSetDesc : textures.descriptorSetDesc;
    };
    for (size_t r = 0; r < expected.reads.size(); r++) {
        const ModuleResource& resource = facts->resources[r];
        SCOPED_TRACE(resource.name);
        EXPECT_EQ(resource.set, expected.reads[r].set);
        EXPECT_EQ(resource.binding, expected.reads[r].binding);
        EXPECT_EQ(resource.kind, expected.reads[r].kind);
        const vantle::RenderDescriptorRange* range = rangeAt(layoutOf(resource.set), resource.binding);
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(std::optional(range->type), rangeTypeFor(resource.kind));
    }

    ASSERT_TRUE(facts->pushConstants.has_value());
    EXPECT_EQ(facts->pushConstants->size, 32u);
    EXPECT_EQ(facts->pushConstants->offsets, (std::vector<uint32_t>{0, 4, 8, 12, 16, 24}));
    for (const auto& [key, block] : facts->uniformBlocks) {
        SCOPED_TRACE(block.name);
        if (key == 1u) {  // set 0, binding 1: FrameParams
            EXPECT_EQ(block.size, 16u);
            EXPECT_EQ(block.offsets, (std::vector<uint32_t>{0, 4, 8, 12}));
        } else {
            EXPECT_EQ(key, 3u << 16);  // set 3, binding 0: FramebufferParams
            EXPECT_EQ(block.size, 20u);
            EXPECT_EQ(block.offsets, (std::vector<uint32_t>{0, 8, 16}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, RasterModules,
    ::testing::Values(RasterModule{"RasterUberVS", spv::ExecutionModelVertex, uberReads()},
                      RasterModule{"RasterUberPS", spv::ExecutionModelFragment, uberReads()},
                      RasterModule{"RasterUberMSPS", spv::ExecutionModelFragment, uberReads()},
                      RasterModule{"PostBlendDitherNoiseAddPS", spv::ExecutionModelFragment, {frameParams}},
                      RasterModule{"PostBlendDitherNoiseSubPS", spv::ExecutionModelFragment, {frameParams}},
                      RasterModule{"PostBlendDitherNoiseSubNegativePS", spv::ExecutionModelFragment, {frameParams}},
                      RasterModule{"RasterSpecializedSmoothVS", spv::ExecutionModelVertex, drawReads},
                      RasterModule{"RasterSpecializedFlatVS", spv::ExecutionModelVertex, drawReads},
                      RasterModule{"RasterSpecializedSmoothPS", spv::ExecutionModelFragment, drawReads},
                      RasterModule{"RasterSpecializedSmoothMultisamplePS", spv::ExecutionModelFragment, drawReads},
                      RasterModule{"RasterSpecializedFlatPS", spv::ExecutionModelFragment, drawReads},
                      RasterModule{"RasterSpecializedFlatMultisamplePS", spv::ExecutionModelFragment, drawReads}),
    [](const ::testing::TestParamInfo<RasterModule>& info) {
        return std::string(info.param.name);
    });

// A driver inlines every call of a program before it compiles it, so a function called at n
// places is compiled n times. The software driver creates each of the eight uber pipelines from
// the inlined program, and the first frame of a run waits for all eight: the raster programs
// call their texel fetch and their combiner cycle at one place each (in loops), so that inlined
// they stay within twice their written length. Written out at each place a filter, texel input
// and cycle needed them (nine texel fetches in each of four texel samplings, three combiner
// cycles), the uber pixel program was nineteen times its written length inlined, and a
// pipeline of it took the software driver one to two seconds to create instead of a tenth of one.
TEST(RasterProgramLengths, TheProgramsStayWithinTwiceTheirWrittenLengthOnceTheirCallsAreInlined) {
    for (const char* name :
         {"RasterUberVS", "RasterUberPS", "RasterUberMSPS", "RasterSpecializedSmoothVS", "RasterSpecializedFlatVS",
          "RasterSpecializedSmoothPS", "RasterSpecializedSmoothMultisamplePS", "RasterSpecializedFlatPS",
          "RasterSpecializedFlatMultisamplePS"}) {
        SCOPED_TRACE(name);
        std::optional<FunctionLengths> lengths = readFunctionLengths(wordsOf(name));
        ASSERT_TRUE(lengths.has_value());
        EXPECT_GT(lengths->written, 0u);
        EXPECT_LE(lengths->inlined, 2 * lengths->written);
    }
}

}  // namespace
}  // namespace raster_shader_modules_test
}  // namespace renderer_shaders_tests
