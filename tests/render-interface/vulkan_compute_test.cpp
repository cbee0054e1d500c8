// Compute pipelines, push constants, specialisation constants, descriptor sets and timestamps
// on lavapipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "gpu_work_fixture.h"
#include "test_shaders.h"

namespace render_interface_tests {
namespace vulkan_compute_test {
namespace {

using vantle::RenderBarrierStage;
using vantle::RenderDescriptorRange;
using vantle::RenderDescriptorRangeType;
using vantle::RenderTextureLayout;

// Not a multiple of the 64 that recordMultiply divides by, so the last thread group is only partly
// needed and the round-up in the dispatch matters. At four bytes an element the buffers hold 4,000
// bytes.
constexpr uint32_t element_count = 1000;

// One storage buffer at binding 0.
const RenderDescriptorRange output_range{RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
// Holds a pointer to output_range, not a copy, so the range must outlive it. The pipeline layout
// and the set are both built from this one description, which keeps them compatible.
const vantle::RenderDescriptorSetDesc output_set{&output_range, 1, false, 0};

// makeMultiplyPipeline fills the three members; a test then points binding 0 of `set` at its
// output buffer and only afterwards runs a list recorded by recordMultiply.
class VulkanCompute : public GpuWorkTest {
protected:
    // gtest runs TearDown before the fixture's destructor, so without these resets the members
    // would outlive the base class's TearDown.
    void TearDown() override {
        set.reset();
        pipeline.reset();
        layout.reset();
        GpuWorkTest::TearDown();
    }

    // The multiply shader with a 16-byte push range and its output set.
    void makeMultiplyPipeline(std::vector<vantle::RenderSpecConstant> specConstants = {}) {
        // Sixteen bytes are the four uint32_t values that recordMultiply pushes; the range and
        // that array must change together.
        vantle::RenderPushConstantRange pushRange{0, 0, 0, 16, vantle::RenderShaderStageFlag::COMPUTE};
        vantle::RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &pushRange;
        layoutDesc.pushConstantRangesCount = 1;
        layoutDesc.descriptorSetDescs = &output_set;
        layoutDesc.descriptorSetDescsCount = 1;
        // layoutDesc points at the local pushRange, which is still alive here. The layout has to
        // exist before the pipeline description below can name it.
        layout = renderDevice().createPipelineLayout(layoutDesc);
        // The shader object lasts only until this method returns, while the pipeline built from it
        // is bound later.
        auto multiply = shader(test_shaders::multiply_comp);
        vantle::RenderComputePipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.computeShader = multiply.get();
        // With the default empty vector the count is 0 and data() may be null, so the count
        // decides whether there is anything to read.
        desc.specConstants = specConstants.data();
        desc.specConstantsCount = static_cast<uint32_t>(specConstants.size());
        // The same 64 by which recordMultiply divides the element count; changing one without the
        // other dispatches the wrong number of groups.
        desc.threadGroupSizeX = 64;
        pipeline = renderDevice().createComputePipeline(desc);
        // The new set has no buffer yet: each test writes binding 0 itself before it dispatches.
        set = renderDevice().createDescriptorSet(output_set);
    }

    // Binds the pipeline, pushes factor and count, dispatches over every element and copies
    // `output` into `readback`.
    void recordMultiply(vantle::RenderCommandList& list, uint32_t factor, vantle::RenderBuffer& output,
                        vantle::RenderBuffer& readback) {
        // Factor and count take the first eight bytes; the two zeros fill the rest of the 16-byte
        // range.
        const uint32_t push[4] = {factor, element_count, 0, 0};
        list.setPipeline(pipeline.get());
        list.setComputePipelineLayout(layout.get());
        list.setComputeDescriptorSet(set.get(), 0);
        list.setComputePushConstants(0, push, 0, 0);
        // Rounds up: (1000 + 63) / 64 gives 16 groups, or 1,024 invocations. A plain 1000 / 64
        // would give 15 and stop after element 959.
        list.dispatch((element_count + 63) / 64, 1, 1);
        vantle::RenderBufferBarrier toCopy{&output, vantle::RenderBufferAccess::READ};
        // The copy reads what the dispatch writes. Without this barrier the GPU could start
        // copying before the shader's writes are finished and visible.
        list.barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
        list.copyBufferRegion({&readback, 0}, {&output, 0}, element_count * 4);
    }

    // Members are destroyed in reverse order of declaration, which gives the same sequence as
    // TearDown: set, pipeline, layout.
    std::unique_ptr<vantle::RenderPipelineLayout> layout;
    std::unique_ptr<vantle::RenderPipeline> pipeline;
    std::unique_ptr<vantle::RenderDescriptorSet> set;
};

// Counts mismatches so that a broken run fails with one number instead of a thousand messages.
// With factor 3 and addend 5, element 2 must hold 11. An empty vector also gives 0, so the caller
// must pass the full number of elements.
int wrongValues(const std::vector<uint32_t>& values, uint32_t factor, uint32_t addend) {
    int wrong = 0;
    for (uint32_t i = 0; i < values.size(); i++) {
        wrong += values[i] != i * factor + addend;
    }
    return wrong;
}

TEST_F(VulkanCompute, APipelineWithASixteenBytePushRangeWritesIndexTimesFactorForAThousandElements) {
    makeMultiplyPipeline();
    auto output = storageBuffer(element_count * 4);
    auto readback = readbackBuffer(element_count * 4);
    set->setBuffer(0, output.get(), 0, nullptr, nullptr);
    run([&](vantle::RenderCommandList& list) {
        recordMultiply(list, 7, *output, *readback);
    });
    std::vector<uint32_t> values = contents<uint32_t>(*readback, element_count);
    EXPECT_EQ(wrongValues(values, 7, 0), 0);
    // 999 * 7 = 6993. The last element lies in the sixteenth, partly used group, so a dispatch
    // that rounded down would miss it.
    EXPECT_EQ(values[999], 6993u);
}

TEST_F(VulkanCompute, SpecialisationConstantsReachTheShader) {
    // Sets constant 0 to 5, which the shader adds to each product: element 10 must read 10 * 3 + 5
    // = 35. The other tests pass no constants and expect an addend of 0.
    makeMultiplyPipeline({{0, 5}});
    auto output = storageBuffer(element_count * 4);
    auto readback = readbackBuffer(element_count * 4);
    set->setBuffer(0, output.get(), 0, nullptr, nullptr);
    run([&](vantle::RenderCommandList& list) {
        recordMultiply(list, 3, *output, *readback);
    });
    EXPECT_EQ(wrongValues(contents<uint32_t>(*readback, element_count), 3, 5), 0);
}

TEST_F(VulkanCompute, ANullBufferInADescriptorWriteLeavesTheDescriptorAsItWas) {
    makeMultiplyPipeline();
    auto written = storageBuffer(element_count * 4);
    auto readback = readbackBuffer(element_count * 4);
    set->setBuffer(0, written.get(), 0, nullptr, nullptr);
    // Overwrites binding 0 with null after a valid write. The dispatch below must still reach
    // `written`; had the null replaced the descriptor, the products would not arrive there.
    set->setBuffer(0, nullptr, 0, nullptr, nullptr);
    run([&](vantle::RenderCommandList& list) {
        recordMultiply(list, 2, *written, *readback);
    });
    EXPECT_EQ(wrongValues(contents<uint32_t>(*readback, element_count), 2, 0), 0);
}

TEST_F(VulkanCompute, TwoTimestampsAroundADispatchDoNotDecrease) {
    makeMultiplyPipeline();
    auto output = storageBuffer(element_count * 4);
    auto readback = readbackBuffer(element_count * 4);
    set->setBuffer(0, output.get(), 0, nullptr, nullptr);
    auto timestamps = renderDevice().createQueryPool(2);
    // An assertion rather than an expectation, because the lines below index entry 1.
    ASSERT_EQ(timestamps->getCount(), 2u);
    // Before queryResults has been called the entry reads 0, so a later value has to come from the
    // query.
    EXPECT_EQ(timestamps->getResults()[1], 0u);
    run([&](vantle::RenderCommandList& list) {
        // Vulkan requires a query to be reset before it is written, so the reset is recorded ahead
        // of both timestamps.
        list.resetQueryPool(timestamps.get(), 0, 2);
        list.writeTimestamp(timestamps.get(), 0);
        recordMultiply(list, 1, *output, *readback);
        list.writeTimestamp(timestamps.get(), 1);
    });
    // Fetches the values into the pool; getResults alone hands back what the last fetch stored, so
    // this call has to come after the run and before the read.
    timestamps->queryResults();
    const uint64_t* results = timestamps->getResults();
    // The casts match %llu, since uint64_t is not unsigned long long on every platform.
    std::printf("timestamps: %llu ns, %llu ns\n", static_cast<unsigned long long>(results[0]),
                static_cast<unsigned long long>(results[1]));
    EXPECT_GT(results[0], 0u);
    // Equality is allowed because a short dispatch can begin and end within one tick of the
    // timestamp counter.
    EXPECT_GE(results[1], results[0]);
}

// ---- Texture arrays ----

class TextureArrays : public GpuWorkTest {
protected:
    // Leaves both one-texel textures in SHADER_READ, the layout that readElement names when it
    // writes them into a set.
    void SetUp() override {
        GpuWorkTest::SetUp();
        const uint32_t redPixel = red;
        const uint32_t bluePixel = blue;
        target = renderDevice().createTexture(rgbaTexture(1, 1));
        other = renderDevice().createTexture(rgbaTexture(1, 1));
        // The upload buffers are locals of SetUp, so the copies that read them must be submitted
        // within this method; run does that before they go out of scope.
        auto redUpload = uploadBuffer(&redPixel, 4);
        auto blueUpload = uploadBuffer(&bluePixel, 4);
        run([&](vantle::RenderCommandList& list) {
            recordUpload(list, *target, *redUpload, 1, 1);
            recordUpload(list, *other, *blueUpload, 1, 1);
            vantle::RenderTextureBarrier toRead[] = {{target.get(), RenderTextureLayout::SHADER_READ},
                                                     {other.get(), RenderTextureLayout::SHADER_READ}};
            list.barriers(RenderBarrierStage::COMPUTE, nullptr, 0, toRead, 2);
        });
    }

    void TearDown() override {
        target.reset();
        other.reset();
        GpuWorkTest::TearDown();
    }

    // Runs `pipeline` over a set whose binding 1 holds `textures`, with the red texture at
    // `element` and blue ones around it, and returns the colour the shader read.
    std::array<float, 4> readElement(vantle::RenderPipeline& pipeline, vantle::RenderPipelineLayout& layout,
                                     vantle::RenderDescriptorSet& set, uint32_t element,
                                     const std::vector<uint32_t>& blueElements, const void* push) {
        // Sixteen bytes hold the four floats of one colour.
        auto output = storageBuffer(16);
        auto readback = readbackBuffer(16);
        set.setBuffer(0, output.get(), 0, nullptr, nullptr);
        for (uint32_t blueElement : blueElements) {
            // Descriptor index 0 belongs to the output buffer at binding 0, so array element n
            // sits at index n + 1; element 5000 is written at 5001.
            set.setTexture(1 + blueElement, other.get(), RenderTextureLayout::SHADER_READ, nullptr);
        }
        // Written after the blue ones, so the red texture stays in place even if `element` also
        // appears in the blue list.
        set.setTexture(1 + element, target.get(), RenderTextureLayout::SHADER_READ, nullptr);
        run([&](vantle::RenderCommandList& list) {
            list.setPipeline(&pipeline);
            list.setComputePipelineLayout(&layout);
            list.setComputeDescriptorSet(&set, 0);
            // Null means the pipeline takes its index from a specialisation constant and its
            // layout has no push range to write to.
            if (push != nullptr) {
                list.setComputePushConstants(0, push, 0, 0);
            }
            list.dispatch(1, 1, 1);
            vantle::RenderBufferBarrier toCopy{output.get(), vantle::RenderBufferAccess::READ};
            list.barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
            list.copyBuffer(readback.get(), output.get());
        });
        std::vector<float> colour = contents<float>(*readback, 4);
        return {colour[0], colour[1], colour[2], colour[3]};
    }

    std::unique_ptr<vantle::RenderTexture> target;  // red
    std::unique_ptr<vantle::RenderTexture> other;   // blue
};

// Compared for exact equality, which works because 0 and 1 are represented exactly as floats.
constexpr std::array<float, 4> red_colour = {1.0f, 0.0f, 0.0f, 1.0f};

// Without descriptor indexing a texture array is bounded by the driver's per-stage limit; the
// index is scaled from 5,000 of 8,192 to the array the driver allows, and every element is
// written because a fully bound array must be.
TEST_F(TextureArrays, ADescriptorIndexReachesItsElementInTheLargestArrayTheDriverAllows) {
    const VkPhysicalDeviceLimits& limits = device().physicalDeviceProperties.limits;
    // The output buffer takes one of the stage's resources.
    uint32_t count = std::min({limits.maxPerStageDescriptorSampledImages, limits.maxDescriptorSetSampledImages,
                               limits.maxPerStageResources - 1, 8192u});
    // Multiplies before dividing, since 5000 / 8192 alone is 0 in integers. A count of 8,192 gives
    // element 5000 and a count of 16 gives 9; for a count above 0 the result is below the count.
    uint32_t element = static_cast<uint32_t>(uint64_t{count} * 5000 / 8192);
    std::printf("texture array of %u elements, element %u\n", count, element);
    // The buffer range comes first and has one descriptor, which is what the offset of 1 in
    // readElement relies on.
    const RenderDescriptorRange ranges[] = {output_range, {RenderDescriptorRangeType::TEXTURE, count, 1, nullptr}};
    vantle::RenderDescriptorSetDesc setDesc{ranges, 2, false, 0};
    vantle::RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = renderDevice().createPipelineLayout(layoutDesc);
    auto reader = shader(test_shaders::texture_array_comp);
    // Constant 0 carries the element to read and constant 1 the same count as the texture range,
    // so that shader and layout agree.
    const vantle::RenderSpecConstant constants[] = {{0, element}, {1, count}};
    vantle::RenderComputePipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.computeShader = reader.get();
    desc.specConstants = constants;
    desc.specConstantsCount = 2;
    auto pipeline = renderDevice().createComputePipeline(desc);
    auto set = renderDevice().createDescriptorSet(setDesc);

    // Holds count - 1 indices; readElement writes the red texture to the one left out, which
    // completes the array.
    std::vector<uint32_t> everyOther;
    for (uint32_t i = 0; i < count; i++) {
        if (i != element) {
            everyOther.push_back(i);
        }
    }
    EXPECT_EQ(readElement(*pipeline, *layout, *set, element, everyOther, nullptr), red_colour);
}

TEST_F(TextureArrays, ADescriptorIndexOf5000InABoundless8192EntryArrayReachesElement5000) {
    // Skips instead of failing, because the set below is left mostly unwritten and that needs
    // partially bound descriptors.
    if (!renderDevice().getCapabilities().descriptorIndexing) {
        GTEST_SKIP() << "the driver has no descriptor indexing (partially bound, variable-count runtime arrays)";
    }
    const RenderDescriptorRange ranges[] = {output_range, {RenderDescriptorRangeType::TEXTURE, 8192, 1, nullptr}};
    // The last two values mark the set as boundless and size its variable part at 8,192 entries.
    vantle::RenderDescriptorSetDesc setDesc{ranges, 2, true, 8192};
    // Four bytes: the single uint32_t index, pushed at run time here instead of being fixed when
    // the pipeline is created.
    vantle::RenderPushConstantRange pushRange{0, 0, 0, 4, vantle::RenderShaderStageFlag::COMPUTE};
    vantle::RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &pushRange;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = renderDevice().createPipelineLayout(layoutDesc);
    auto reader = shader(test_shaders::texture_array_boundless_comp);
    vantle::RenderComputePipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.computeShader = reader.get();
    auto pipeline = renderDevice().createComputePipeline(desc);
    auto set = renderDevice().createDescriptorSet(setDesc);
    const uint32_t element = 5000;
    // Only five of the 8,192 entries are written. Blue at 4999 and 5001 exposes an index that is
    // off by one, blue at 0 and 8191 one that is dropped or clamped to an end.
    EXPECT_EQ(readElement(*pipeline, *layout, *set, element, {0, 4999, 5001, 8191}, &element), red_colour);
}

}  // namespace
}  // namespace vulkan_compute_test
}  // namespace render_interface_tests
