// What both backends promise alike of descriptor sets and pipeline layouts, run on each backend
// over the machine's Vulkan driver: every kind of descriptor written without complaint, an
// index past the set refused with the same line, a boundless texture range addressed to its
// end, and pipeline layouts of push constants, sets and immutable samplers created.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/gpu_work.h"

namespace render_interface_tests {
namespace backend_descriptors_test {
namespace {

using test_support::BackendGpuTest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vantle::RenderDescriptorRange;
using vantle::RenderDescriptorRangeType;
using vantle::RenderTextureLayout;

using BackendDescriptors = BackendGpuTest;

// A linear, wrapping sampler: every enumeration of the description named.
vantle::RenderSamplerDesc linearSampler() {
    vantle::RenderSamplerDesc desc;
    desc.minFilter = vantle::RenderFilter::LINEAR;
    desc.magFilter = vantle::RenderFilter::LINEAR;
    desc.mipmapMode = vantle::RenderMipmapMode::LINEAR;
    desc.addressU = vantle::RenderTextureAddressMode::WRAP;
    desc.addressV = vantle::RenderTextureAddressMode::WRAP;
    desc.addressW = vantle::RenderTextureAddressMode::WRAP;
    desc.comparisonFunc = vantle::RenderComparisonFunction::NEVER;
    desc.borderColor = vantle::RenderBorderColor::OPAQUE_BLACK;
    desc.shaderVisibility = vantle::RenderShaderVisibility::ALL;
    desc.maxLOD = 16.0f;
    return desc;
}

// Builds the full expected line, newline included, so that several refusals can be joined with +
// and compared with the captured output in order.
std::string refusal(uint32_t index, uint32_t count) {
    return "[vantle] descriptor index " + std::to_string(index) + " is past the " + std::to_string(count) +
           " descriptors of the set; nothing was written\n";
}

TEST_P(BackendDescriptors, EveryKindIsWrittenQuietlyAndAnIndexPastTheSetIsRefusedWithOneLine) {
    // The second number of each range is its descriptor count, giving 1 + 3 + 2 + 1 + 1 = 8
    // descriptors. The setters below take a flat position counted across the ranges in this order:
    // 0 is the constant buffer, 1 to 3 the textures, 4 and 5 the samplers, 6 the structured buffer
    // and 7 the byte address buffer.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 3, 1, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 2, 2, nullptr},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 3, nullptr},
        {RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, 1, 4, nullptr},
    };
    std::unique_ptr<vantle::RenderDescriptorSet> set = renderDevice().createDescriptorSet({ranges, 5, false, 0});
    std::unique_ptr<vantle::RenderBuffer> constants =
        renderDevice().createBuffer(vantle::RenderBufferDesc::UploadBuffer(256, vantle::RenderBufferFlag::CONSTANT));
    std::unique_ptr<vantle::RenderBuffer> storage = storageBuffer(1024);
    std::unique_ptr<vantle::RenderTexture> texture = renderDevice().createTexture(rgbaTexture(4, 4));
    std::unique_ptr<vantle::RenderSampler> sampler = renderDevice().createSampler(linearSampler());
    const vantle::RenderBufferStructuredView structured{16, 2};

    // Capturing starts only after the resources exist, so the empty output expected below speaks
    // for the descriptor writes alone.
    CaptureStderr();
    set->setBuffer(0, constants.get(), 0, nullptr, nullptr);
    // One texture fills all three positions of its range, because a resource may be referenced by
    // several descriptors.
    for (uint32_t i = 1; i <= 3; i++) {
        set->setTexture(i, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    }
    set->setSampler(4, sampler.get());
    set->setSampler(5, sampler.get());
    set->setBuffer(6, storage.get(), 0, &structured, nullptr);
    set->setBuffer(7, storage.get(), 512, nullptr, nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");

    // A fresh capture separates the refusals from the valid writes. Index 8 is the first one past
    // the set, which catches a bound that is off by one.
    CaptureStderr();
    set->setBuffer(8, storage.get(), 0, nullptr, nullptr);
    set->setTexture(9, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    // The largest 32-bit index would wrap round to a small one if a bounds check added anything to
    // it in 32 bits; the expected line shows it as 4294967295.
    set->setSampler(0xFFFFFFFF, sampler.get());
    // The index is refused even with a null structure and a set that has no range of this kind, so
    // the bound is checked whichever setter is called.
    set->setAccelerationStructure(8, nullptr);
    // Four refused calls give exactly four lines, in call order.
    EXPECT_EQ(GetCapturedStderr(), refusal(8, 8) + refusal(9, 8) + refusal(0xFFFFFFFF, 8) + refusal(8, 8));
}

// The boundless range's upper bound and the size allocated are equal here, which is where the
// two backends' counts of the set meet.
TEST_P(BackendDescriptors, ABoundlessTextureRangeIsWrittenToItsLastIndexAndNoFurther) {
    if (!renderDevice().getCapabilities().descriptorIndexing) {
        GTEST_SKIP() << "the device has no descriptor indexing, so the renderer makes no boundless ranges on it";
    }
    // Two constant buffers take positions 0 and 1, so the 100 textures occupy 2 to 101 and the set
    // holds 102 descriptors.
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 2, 0, nullptr},
                                            {RenderDescriptorRangeType::TEXTURE, 100, 1, nullptr}};
    // The last two fields mark the final range as boundless and give the number of descriptors to
    // allocate for it, here the same 100 as the range's own count.
    std::unique_ptr<vantle::RenderDescriptorSet> set = renderDevice().createDescriptorSet({ranges, 2, true, 100});
    std::unique_ptr<vantle::RenderTexture> texture = renderDevice().createTexture(rgbaTexture(4, 4));
    CaptureStderr();
    // The writes hit the first texture position, one in the middle, the last one (2 + 100 - 1 =
    // 101) and the first one past the end.
    set->setTexture(2, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set->setTexture(60, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set->setTexture(101, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set->setTexture(102, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    // A single line means the three writes inside the range passed quietly. The count in it is
    // 102, so the boundless range is counted together with the constant buffers before it.
    EXPECT_EQ(GetCapturedStderr(), refusal(102, 102));
}

TEST_P(BackendDescriptors, LayoutsOfPushConstantsSetsAndImmutableSamplersAreCreated) {
    std::unique_ptr<vantle::RenderSampler> sampler = renderDevice().createSampler(linearSampler());
    // The range below only points at this array and the array at the sampler, so both have to stay
    // alive while layouts and sets are created from them.
    const vantle::RenderSampler* fixed[] = {sampler.get()};
    const vantle::RenderPushConstantRange push{
        0, 0, 0, 16, vantle::RenderShaderStageFlag::VERTEX | vantle::RenderShaderStageFlag::PIXEL};
    const RenderDescriptorRange setZero[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
                                             {RenderDescriptorRangeType::TEXTURE, 8, 1, nullptr}};
    // The last field of a range carries its immutable samplers. The first range has one fixed
    // here, while the null in the second leaves its two samplers to be written later.
    const RenderDescriptorRange setOne[] = {{RenderDescriptorRangeType::SAMPLER, 1, 0, fixed},
                                            {RenderDescriptorRangeType::SAMPLER, 2, 1, nullptr}};
    const vantle::RenderDescriptorSetDesc sets[] = {{setZero, 2, false, 0}, {setOne, 2, false, 0}};
    vantle::RenderPipelineLayoutDesc full;
    // The description holds plain pointers to the locals above, so they must outlive each
    // createPipelineLayout call that reads it, including the calls made through the copy in the
    // loop.
    full.pushConstantRanges = &push;
    full.pushConstantRangesCount = 1;
    full.descriptorSetDescs = sets;
    full.descriptorSetDescsCount = 2;
    full.allowInputLayout = true;

    // The default description covers a layout with no sets and no push constants at all, the full
    // one a layout with everything at once.
    for (const vantle::RenderPipelineLayoutDesc& desc : {vantle::RenderPipelineLayoutDesc{}, full}) {
        // The set count, 0 or 2, tells in a failure message which of the two descriptions was in
        // use.
        SCOPED_TRACE(desc.descriptorSetDescsCount);
        std::unique_ptr<vantle::RenderPipelineLayout> layout = renderDevice().createPipelineLayout(desc);
        ASSERT_NE(layout, nullptr);
        // A non-null wrapper is not enough, since an object can be returned without a native one
        // behind it.
        EXPECT_TRUE(nativeSteps().hasNativeObject(*layout));
    }
    // The sets of the description are made from the same ranges and their immutable sampler
    // takes no write.
    std::unique_ptr<vantle::RenderDescriptorSet> samplers = renderDevice().createDescriptorSet(sets[1]);
    CaptureStderr();
    // This set has 1 + 2 = 3 descriptors. Position 0 is the immutable sampler and is left alone, 1
    // and 2 are the writable ones, and 3 is refused. The count of 3 in the message shows that the
    // immutable sampler still takes up a position.
    samplers->setSampler(1, sampler.get());
    samplers->setSampler(2, sampler.get());
    samplers->setSampler(3, sampler.get());
    EXPECT_EQ(GetCapturedStderr(), refusal(3, 3));
}

// Every test above runs once per backend, with a pointer to that backend's steps object as its
// parameter.
INSTANTIATE_TEST_SUITE_P(Backends, BackendDescriptors,
                         ::testing::Values(&test_support::vulkanGpuSteps(), &test_support::d3d12GpuSteps()),
                         test_support::backendTestName);

}  // namespace
}  // namespace backend_descriptors_test
}  // namespace render_interface_tests
