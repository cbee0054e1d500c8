// How descriptor-set descriptions become layout bindings and pool sizes, and where each flat
// descriptor index is written.
#include <gtest/gtest.h>

#include <vector>

#include "descriptor_set_mapping.h"

namespace render_interface_tests {
namespace descriptor_set_mapping_test {
namespace {

using vantle::RenderDescriptorRange;
using vantle::RenderDescriptorRangeType;
using vantle::RenderDescriptorSetDesc;

// The returned description borrows the vector's storage through a raw pointer and copies nothing,
// so the vector must outlive every use of it. A temporary passed straight into a call, as with an
// empty list below, lives until the end of that full expression, which is just long enough.
RenderDescriptorSetDesc describe(const std::vector<RenderDescriptorRange>& ranges, bool boundless = false,
                                 uint32_t boundlessSize = 0) {
    return {ranges.data(), static_cast<uint32_t>(ranges.size()), boundless, boundlessSize};
}

// A constant buffer at binding 0, three textures at 1, two samplers at 2.
const std::vector<RenderDescriptorRange> example_ranges = {
    {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
    {RenderDescriptorRangeType::TEXTURE, 3, 1, nullptr},
    {RenderDescriptorRangeType::SAMPLER, 2, 2, nullptr},
};

// The rows use raw numbers instead of enumerators, which pins the numeric values of the range
// types as well as their conversion. It also lets 0 and 12, the values on either side of the
// accepted 1 to 11, be passed in to show that they give the MAX_ENUM marker.
TEST(DescriptorSetMapping, DescriptorTypesOfEveryRangeKind) {
    struct Row {
        uint32_t type;
        VkDescriptorType expected;
    };
    const Row rows[] = {
        {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
        {2, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER},
        {3, VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER},
        {4, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},
        {5, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE},
        {6, VK_DESCRIPTOR_TYPE_SAMPLER},
        {7, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        {8, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        {9, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        {10, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        {11, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR},
        {0, VK_DESCRIPTOR_TYPE_MAX_ENUM},
        {12, VK_DESCRIPTOR_TYPE_MAX_ENUM},
    };
    for (const Row& row : rows) {
        // The row's number is streamed into the failure message, because the loop would otherwise
        // not tell which row failed.
        EXPECT_EQ(vantle::toVkDescriptorType(static_cast<RenderDescriptorRangeType>(row.type)), row.expected)
            << row.type;
    }
}

TEST(DescriptorSetMapping, FlatIndicesOfTheExampleSetMapToTheirBindingAndElement) {
    RenderDescriptorSetDesc desc = describe(example_ranges);
    vantle::DescriptorIndexMap map = vantle::descriptorIndexMap(desc);
    // Both arrays have one entry per flat index, not per range. The base is the flat index at
    // which the owning range starts, so the array element is the index minus its base: index 5 has
    // base 4 and binding index 2, which gives element 1 of the samplers.
    EXPECT_EQ(map.indexBases, (std::vector<uint32_t>{0, 1, 1, 1, 4, 4}));
    EXPECT_EQ(map.bindingIndices, (std::vector<uint32_t>{0, 1, 1, 1, 2, 2}));
    EXPECT_EQ(map.total(), 6u);

    struct Expected {
        uint32_t bindingIndex;
        uint32_t arrayElement;
    };
    const Expected expected[] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}};
    for (uint32_t index = 0; index < 6; index++) {
        std::optional<vantle::DescriptorSlot> slot = vantle::locateDescriptor(map, index);
        ASSERT_TRUE(slot.has_value()) << index;
        EXPECT_EQ(slot->bindingIndex, expected[index].bindingIndex) << index;
        EXPECT_EQ(slot->arrayElement, expected[index].arrayElement) << index;
    }
    // Index 6 equals the total and is the first one past the end. The largest 32-bit value must be
    // refused in the same way, with an empty result and not a slot.
    EXPECT_FALSE(vantle::locateDescriptor(map, 6).has_value());
    EXPECT_FALSE(vantle::locateDescriptor(map, 0xFFFFFFFF).has_value());

    std::vector<VkDescriptorSetLayoutBinding> bindings = vantle::layoutBindings(desc);
    ASSERT_EQ(bindings.size(), 3u);
    EXPECT_EQ(bindings[1].binding, 1u);
    EXPECT_EQ(bindings[1].descriptorType, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
    EXPECT_EQ(bindings[1].descriptorCount, 3u);
    EXPECT_EQ(bindings[2].stageFlags, VkShaderStageFlags{VK_SHADER_STAGE_ALL});
    EXPECT_EQ(bindings[2].pImmutableSamplers, nullptr);
}

TEST(DescriptorSetMapping, TheExamplePoolHoldsOneOfEachDescriptor) {
    vantle::DescriptorPoolPlan plan = vantle::descriptorPoolPlan(describe(example_ranges));
    // One pool size per descriptor type is expected here, since the three ranges have three
    // different types: 1 + 3 + 2 = 6 descriptors, the same as the total of the index map.
    ASSERT_EQ(plan.sizes.size(), 3u);
    EXPECT_EQ(plan.sizes[0].type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    EXPECT_EQ(plan.sizes[0].descriptorCount, 1u);
    EXPECT_EQ(plan.sizes[1].type, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
    EXPECT_EQ(plan.sizes[1].descriptorCount, 3u);
    EXPECT_EQ(plan.sizes[2].descriptorCount, 2u);
    EXPECT_FALSE(plan.variableCount.has_value());
    EXPECT_FALSE(vantle::hasBoundlessRange(describe(example_ranges)));
}

TEST(DescriptorSetMapping, ABoundlessLastRangeKeepsItsFullIndexRangeButThePoolHoldsItsSize) {
    const std::vector<RenderDescriptorRange> ranges = {
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 2, 1, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 8192, 2, nullptr},
    };
    vantle::DescriptorIndexMap map = vantle::descriptorIndexMap(describe(ranges, true, 8192));
    // The flat index space counts the boundless range at its declared 8192 descriptors: 1 + 2 +
    // 8192 = 8195.
    EXPECT_EQ(map.total(), 8195u);
    // The first three flat indices belong to bindings 0 and 1, so the boundless range starts at 3
    // and index 5003 is its element 5000.
    std::optional<vantle::DescriptorSlot> slot = vantle::locateDescriptor(map, 3 + 5000);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->bindingIndex, 2u);
    EXPECT_EQ(slot->arrayElement, 5000u);

    vantle::DescriptorPoolPlan full = vantle::descriptorPoolPlan(describe(ranges, true, 8192));
    EXPECT_EQ(full.variableCount, 8192u);
    // Three ranges give two sizes, because both texture ranges share a type and are added
    // together. The type of the boundless range comes first, although that range is last in the
    // description.
    ASSERT_EQ(full.sizes.size(), 2u);
    EXPECT_EQ(full.sizes[0].type, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
    EXPECT_EQ(full.sizes[0].descriptorCount, 8192u + 2u);  // the boundless range and the two textures
    EXPECT_EQ(full.sizes[1].type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);

    // A boundless size of 0 still reserves one descriptor, so the texture entry is 1 + 2 = 3. The
    // index map ignores the boundless size and stays at 8195.
    vantle::DescriptorPoolPlan sizeZero = vantle::descriptorPoolPlan(describe(ranges, true, 0));
    EXPECT_EQ(sizeZero.variableCount, 1u);
    EXPECT_EQ(sizeZero.sizes[0].descriptorCount, 1u + 2u);
    EXPECT_EQ(vantle::descriptorIndexMap(describe(ranges, true, 0)).total(), 8195u);

    // The boundless flag refers to the last range. Without ranges it has nothing to apply to, so
    // the flag and the size of 4 are both ignored.
    EXPECT_FALSE(vantle::hasBoundlessRange(describe({}, true, 4)));
    EXPECT_FALSE(vantle::descriptorPoolPlan(describe({}, true, 4)).variableCount.has_value());
}

TEST(DescriptorSetMapping, BufferDescriptorsCoverTheGivenSizeOrTheRestOfTheBuffer) {
    // A requested size of 0 stands for everything from the offset to the end of the buffer.
    vantle::DescriptorBufferRange whole = vantle::descriptorBufferRange(1024, 0, nullptr, false);
    EXPECT_EQ(whole.offset, 0u);
    EXPECT_EQ(whole.range, 1024u);
    vantle::DescriptorBufferRange sized = vantle::descriptorBufferRange(1024, 256, nullptr, false);
    EXPECT_EQ(sized.range, 256u);

    // The offset of the view is the product of its two values, 16 * 4 = 64 bytes. With no size
    // given, the range shrinks to 1024 - 64 = 960; an explicit size such as 128 is used unchanged.
    vantle::RenderBufferStructuredView structured{16, 4};
    vantle::DescriptorBufferRange offset = vantle::descriptorBufferRange(1024, 0, &structured, false);
    EXPECT_EQ(offset.offset, 64u);
    EXPECT_EQ(offset.range, 1024u - 64u);  // never past the buffer's end
    EXPECT_EQ(vantle::descriptorBufferRange(1024, 128, &structured, false).range, 128u);
    // A formatted view is written as the texel view; the offset stays 0.
    EXPECT_EQ(vantle::descriptorBufferRange(1024, 0, &structured, true).offset, 0u);
}

}  // namespace
}  // namespace descriptor_set_mapping_test
}  // namespace render_interface_tests
