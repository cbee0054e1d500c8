// The builders of descriptor-set and pipeline-layout descriptions (vantle/common), checked
// field by field and through the recording backend.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/recording_render_backend.h"
#include "vantle/common/render_descriptor_set_base.h"
#include "vantle/common/render_pipeline_layout_builder.h"

namespace descriptor_builders_test {

namespace {

using vantle::RenderDescriptorRangeType;
using vantle::RenderDescriptorSetBase;
using vantle::RenderPipelineLayoutBuilder;
using vantle::RenderSampler;

class DescriptorBuilders : public ::testing::Test {
protected:
    // Creates the samplers through the recording device, then clears the log, so calls() starts
    // with the test's own first call.
    void SetUp() override {
        renderInterface_ = test_support::CreateRecordingInterface(log_);
        device_ = renderInterface_->createDevice("");
        for (auto& sampler : samplers_) {
            sampler = device_->createSampler({});
        }
        log_->clear();
    }

    vantle::RenderDevice& device() {
        return *device_;
    }
    const RenderSampler* sampler(size_t i) const {
        return samplers_[i].get();
    }
    std::vector<std::string> calls() const {
        return log_->calls();
    }

private:
    // Destruction runs from the last member to the first: the samplers go before the device, and
    // the log goes last.
    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    std::unique_ptr<RenderSampler> samplers_[4];
};

// A set of three ranges, one of them of immutable samplers, made with or without a device.
class SamplingSet final : public RenderDescriptorSetBase {
public:
    // Descriptor indices follow the order of the adds: textures take 0 to 2, samplers 3 and 4,
    // constants 5. `pair` ends with the constructor, which is allowed because the builder copies
    // the array. With a null device the set is described but not created.
    SamplingSet(const RenderSampler* first, const RenderSampler* second, vantle::RenderDevice* device) {
        begin();
        const RenderSampler* pair[] = {first, second};
        textures = addTexture(4, 3);
        samplers = addImmutableSampler(0, pair, 2);
        constants = addConstantBuffer(9);
        end();
        create(device);
    }

    uint32_t textures;
    uint32_t samplers;
    uint32_t constants;
};

// Each add returns the index of its first descriptor and moves the counter on by its count: 0,
// then 3 after three textures, 4 after one buffer, 6 after two, then 7, and 8 at the end. The
// binding numbers play no part in this.
TEST_F(DescriptorBuilders, DescriptorIndicesCountDescriptorsNotBindings) {
    RenderDescriptorSetBase set;
    set.begin();
    EXPECT_TRUE(set.open);
    EXPECT_EQ(set.addTexture(5, 3), 0u);
    EXPECT_EQ(set.addConstantBuffer(1), 3u);
    EXPECT_EQ(set.addStructuredBuffer(9, 2), 4u);
    EXPECT_EQ(set.addImmutableSampler(2, sampler(0)), 6u);
    EXPECT_EQ(set.addReadWriteTexture(0), 7u);
    EXPECT_EQ(set.descriptorIndex, 8u);
    set.end(true, 12);
    EXPECT_FALSE(set.open);

    const vantle::RenderDescriptorSetDesc& desc = set.descriptorSetDesc;
    ASSERT_EQ(desc.descriptorRangesCount, 5u);
    // The description points into the set's own vector, so it can be used only while the set is
    // alive.
    EXPECT_EQ(desc.descriptorRanges, set.descriptorRanges.data());
    EXPECT_TRUE(desc.lastRangeIsBoundless);
    EXPECT_EQ(desc.boundlessRangeSize, 12u);
    struct Expected {
        RenderDescriptorRangeType type;
        uint32_t count;
        uint32_t binding;
    };
    // Ranges keep the order in which they were added and are not sorted by binding.
    const Expected expected[] = {{RenderDescriptorRangeType::TEXTURE, 3, 5},
                                 {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 1},
                                 {RenderDescriptorRangeType::STRUCTURED_BUFFER, 2, 9},
                                 {RenderDescriptorRangeType::SAMPLER, 1, 2},
                                 {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 0}};
    for (uint32_t i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(desc.descriptorRanges[i].type, expected[i].type);
        EXPECT_EQ(desc.descriptorRanges[i].count, expected[i].count);
        EXPECT_EQ(desc.descriptorRanges[i].binding, expected[i].binding);
        EXPECT_EQ(desc.descriptorRanges[i].immutableSampler != nullptr, i == 3);
    }

    // Reusing the same object shows that begin drops the old ranges and counter, and that end
    // without arguments clears the boundless setting of the first round.
    set.begin();
    EXPECT_EQ(set.addByteAddressBuffer(3), 0u) << "begin starts the count again";
    set.end();
    EXPECT_EQ(set.descriptorSetDesc.descriptorRangesCount, 1u);
    EXPECT_FALSE(set.descriptorSetDesc.lastRangeIsBoundless);
}

TEST_F(DescriptorBuilders, EveryTypedAddDeclaresItsRangeType) {
    using Add = uint32_t (RenderDescriptorSetBase::*)(uint32_t, uint32_t);
    const std::pair<Add, RenderDescriptorRangeType> adds[] = {
        {&RenderDescriptorSetBase::addConstantBuffer, RenderDescriptorRangeType::CONSTANT_BUFFER},
        {&RenderDescriptorSetBase::addFormattedBuffer, RenderDescriptorRangeType::FORMATTED_BUFFER},
        {&RenderDescriptorSetBase::addReadWriteFormattedBuffer, RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER},
        {&RenderDescriptorSetBase::addTexture, RenderDescriptorRangeType::TEXTURE},
        {&RenderDescriptorSetBase::addReadWriteTexture, RenderDescriptorRangeType::READ_WRITE_TEXTURE},
        {&RenderDescriptorSetBase::addStructuredBuffer, RenderDescriptorRangeType::STRUCTURED_BUFFER},
        {&RenderDescriptorSetBase::addReadWriteStructuredBuffer,
         RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER},
        {&RenderDescriptorSetBase::addByteAddressBuffer, RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER},
        {&RenderDescriptorSetBase::addReadWriteByteAddressBuffer,
         RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER},
        {&RenderDescriptorSetBase::addAccelerationStructure, RenderDescriptorRangeType::ACCELERATION_STRUCTURE},
    };
    RenderDescriptorSetBase set;
    set.begin();
    for (const auto& [add, type] : adds) {
        // The number of ranges before the add serves as the binding, giving each entry its own: 0
        // for the first, 1 for the second.
        uint32_t binding = static_cast<uint32_t>(set.descriptorRanges.size());
        (set.*add)(binding, 1);
        // The range just added is the last one, so it is checked at once, without calling end.
        EXPECT_EQ(set.descriptorRanges.back().type, type) << "binding " << binding;
        EXPECT_EQ(set.descriptorRanges.back().immutableSampler, nullptr);
    }
}

// Ranges point to sampler arrays that the set owns. Those pointers must survive further adds, so
// the arrays must not move when the set's storage grows.
TEST_F(DescriptorBuilders, ImmutableSamplerArraysAreCopiedAndStayPutWhileRangesAreAdded) {
    RenderDescriptorSetBase set;
    set.begin();
    const RenderSampler* pair[] = {sampler(0), sampler(1)};
    set.addImmutableSampler(0, pair, 2);
    pair[0] = sampler(2);  // the caller's array is not referred to
    // Adds 39 more ranges, enough to make growing storage reallocate several times. Binding 5 gets
    // sampler(1), since 5 % 4 is 1.
    for (uint32_t binding = 1; binding < 40; binding++) {
        set.addImmutableSampler(binding, sampler(binding % 4));
    }
    set.end();
    const vantle::RenderDescriptorRange& first = set.descriptorSetDesc.descriptorRanges[0];
    ASSERT_NE(first.immutableSampler, nullptr);
    EXPECT_NE(first.immutableSampler, pair);
    EXPECT_EQ(first.immutableSampler[0], sampler(0));
    EXPECT_EQ(first.immutableSampler[1], sampler(1));
    // Each range must have kept an array of its own; one shared slot would show the last sampler
    // everywhere.
    for (uint32_t binding = 1; binding < 40; binding++) {
        EXPECT_EQ(set.descriptorSetDesc.descriptorRanges[binding].immutableSampler[0], sampler(binding % 4));
    }
}

TEST_F(DescriptorBuilders, ASetIsCreatedOnlyWhenADeviceIsGiven) {
    SamplingSet describedOnly(sampler(0), sampler(1), nullptr);
    EXPECT_EQ(describedOnly.descriptorSet, nullptr);
    EXPECT_TRUE(calls().empty());

    // Held in an optional so that the test can destroy the set with reset and find the destruction
    // in the log.
    auto set = std::make_optional<SamplingSet>(sampler(0), sampler(1), &device());
    EXPECT_EQ(set->textures, 0u);
    EXPECT_EQ(set->samplers, 3u);
    EXPECT_EQ(set->constants, 5u);
    ASSERT_NE(set->descriptorSet, nullptr);
    set.reset();
    // The log numbers samplers from 1, so sampler(0) and sampler(1) appear as sampler#1 and
    // sampler#2. The described-only set above adds no entry.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "device#1.createDescriptorSet({ranges=[{type=4, count=3, binding=4, immutableSampler=null}, "
                           "{type=6, count=2, binding=0, immutableSampler=[sampler#1, sampler#2]}, "
                           "{type=1, count=1, binding=9, immutableSampler=null}], lastRangeIsBoundless=false, "
                           "boundlessRangeSize=0}, descriptorSet#1)",
                           "descriptorSet#1.destroy()",
                       }));
}

TEST_F(DescriptorBuilders, ALayoutNumbersItsSetsInOrderEachWithItsOwnCopiedRanges) {
    RenderPipelineLayoutBuilder builder;
    builder.begin();
    // Push constants and descriptor sets are numbered separately, so the first set below gets 0 as
    // well.
    EXPECT_EQ(builder.addPushConstant(0, 0, 36, vantle::RenderShaderStageFlag::COMPUTE), 0u);
    {
        // The sets live only in this block. Had the builder kept pointers to their ranges or
        // sampler arrays, the checks after it would read freed memory.
        SamplingSet first(sampler(0), sampler(1), nullptr);
        SamplingSet second(sampler(2), sampler(3), nullptr);
        EXPECT_EQ(builder.addDescriptorSet(first.descriptorSetDesc), 0u);
        EXPECT_EQ(builder.addDescriptorSet(second.descriptorSetDesc), 1u);
    }  // both sets, and the sampler arrays they own, are gone
    builder.end();
    EXPECT_FALSE(builder.open);

    const vantle::RenderPipelineLayoutDesc& desc = builder.pipelineLayoutDesc;
    ASSERT_EQ(desc.descriptorSetDescsCount, 2u);
    EXPECT_EQ(desc.descriptorSetDescs[0].descriptorRanges, builder.descriptorRanges.data());
    // The ranges of both sets lie one after the other in a single vector. The first set takes
    // elements 0 to 2, so the second starts at 3.
    EXPECT_EQ(desc.descriptorSetDescs[1].descriptorRanges, builder.descriptorRanges.data() + 3);
    for (uint32_t set = 0; set < 2; set++) {
        SCOPED_TRACE(set);
        ASSERT_EQ(desc.descriptorSetDescs[set].descriptorRangesCount, 3u);
        const vantle::RenderDescriptorRange& samplers = desc.descriptorSetDescs[set].descriptorRanges[1];
        ASSERT_EQ(samplers.count, 2u);
        // Set 0 must show samplers 0 and 1, and set 1 samplers 2 and 3, so the sets have not been
        // given each other's arrays.
        EXPECT_EQ(samplers.immutableSampler[0], sampler(2 * set));
        EXPECT_EQ(samplers.immutableSampler[1], sampler(2 * set + 1));
        EXPECT_EQ(desc.descriptorSetDescs[set].descriptorRanges[2].binding, 9u);
    }
    ASSERT_EQ(desc.pushConstantRangesCount, 1u);
    EXPECT_EQ(desc.pushConstantRanges[0].size, 36u);
    EXPECT_EQ(desc.pushConstantRanges[0].stageFlags, vantle::RenderShaderStageFlag::COMPUTE);
    EXPECT_EQ(desc.rootDescriptorDescs, nullptr);
    EXPECT_EQ(desc.rootDescriptorDescsCount, 0u);
}

TEST_F(DescriptorBuilders, OneFinishedLayoutDescriptionCreatesAnyNumberOfLayouts) {
    RenderPipelineLayoutBuilder builder;
    // The two arguments come out as isLocal and allowInputLayout, as the logged description shows.
    builder.begin(true, true);
    EXPECT_EQ(builder.addRootDescriptor(2, 1, vantle::RenderRootDescriptorType::UNORDERED_ACCESS), 0u);
    builder.end();
    EXPECT_EQ(builder.pipelineLayoutDesc.pushConstantRanges, nullptr) << "no push constants, no pointer";
    // create leaves the description as it is, so the second call logs the same text with just a
    // new layout number.
    auto first = builder.create(device());
    auto second = builder.create(device());
    std::string layout =
        "({pushConstantRanges=[], descriptorSets=[], rootDescriptorCount=1, isLocal=true, allowInputLayout=true}";
    // Both layouts are still held at this point, so the log contains their creation and no
    // destruction.
    EXPECT_EQ(calls(), (std::vector<std::string>{"device#1.createPipelineLayout" + layout + ", pipelineLayout#1)",
                                                 "device#1.createPipelineLayout" + layout + ", pipelineLayout#2)"}));

    // begin without arguments must undo the earlier round completely, including the root
    // descriptor and the local setting.
    builder.begin();
    builder.end();
    EXPECT_EQ(builder.pipelineLayoutDesc.rootDescriptorDescsCount, 0u) << "begin forgets everything";
    EXPECT_FALSE(builder.pipelineLayoutDesc.isLocal);
}

}  // namespace

}  // namespace descriptor_builders_test
