// Buffers, textures, views, samplers and pools of the Vulkan backend on lavapipe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "lavapipe_fixture.h"
#include "vulkan_buffer.h"
#include "vulkan_command_list.h"
#include "vulkan_memory_allocator.h"
#include "vulkan_pool.h"
#include "vulkan_sampler.h"
#include "vulkan_texture.h"

namespace render_interface_tests {
namespace vulkan_resources_test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vantle::RenderBufferDesc;
using vantle::RenderBufferFlag;
using vantle::RenderFormat;
using vantle::RenderHeapType;
using vantle::RenderTextureDesc;
using vantle::RenderTextureDimension;
using vantle::RenderTextureFlag;
using vantle::VulkanBuffer;
using vantle::VulkanTexture;

// The casts are unchecked. They hold because the resources come from the Vulkan backend's own
// device and pools.
VulkanBuffer& vulkan(vantle::RenderBuffer& buffer) {
    return static_cast<VulkanBuffer&>(buffer);
}
VulkanTexture& vulkan(vantle::RenderTexture& texture) {
    return static_cast<VulkanTexture&>(texture);
}

// Sets mip levels and layers as well as the size; fields not named here, such as committed, keep
// their defaults until a test changes them.
RenderTextureDesc texture2D(uint32_t width, uint32_t height, uint32_t mips, uint32_t layers, RenderFormat format,
                            uint32_t flags = 0) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = mips;
    desc.arraySize = layers;
    desc.format = format;
    desc.flags = flags;
    return desc;
}

// Most tests here check the handles and allocator counts behind the render interface. For those
// that need the GPU, submitAndWait gives the caller a raw command buffer and returns once the
// queue has finished with it.
class VulkanResources : public LavapipeTest {
protected:
    // Records `record` into a fresh command list of a copy queue, submits it and waits.
    template <typename Record>
    void submitAndWait(Record record) {
        auto queue = renderDevice().createCommandQueue(vantle::RenderCommandListType::COPY);
        auto list = queue->createCommandList();
        auto fence = renderDevice().createCommandFence();
        // Recording goes straight to the Vulkan command buffer and not through the list's own
        // methods, so the callback has to record any barriers it needs itself.
        VkCommandBuffer commands = static_cast<vantle::VulkanCommandList&>(*list).vk;
        ASSERT_NE(commands, VK_NULL_HANDLE);
        beginRecording(commands);
        record(commands);
        ASSERT_EQ(native().vkEndCommandBuffer(commands), VK_SUCCESS);
        vantle::RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        // The wait has to come before the function returns: the fence, list and queue are
        // destroyed there, and the caller reads the results straight afterwards.
        queue->waitForCommandFence(fence.get());
    }
};

// The data travels from the upload buffer to device memory and on to the readback buffer, so one
// comparison at the end covers mapping, both copies and all three heap types.
TEST_F(VulkanResources, AnUploadWrittenThroughAMappingReadsBackEqualAfterGpuCopies) {
    constexpr uint64_t size = 64 * 1024;
    auto upload = renderDevice().createBuffer(RenderBufferDesc::UploadBuffer(size));
    auto onDevice = renderDevice().createBuffer({size, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE, false});
    auto readback = renderDevice().createBuffer({size, RenderHeapType::READBACK, 0, false});
    std::vector<uint32_t> pattern(size / 4);
    for (size_t i = 0; i < pattern.size(); i++) {
        // The multiplier is odd, so the low 32 bits differ for each of the 16384 values. Data
        // copied to the wrong place would therefore not compare equal.
        pattern[i] = static_cast<uint32_t>(i * 2654435761u);
    }
    void* written = upload->map(0, nullptr);
    ASSERT_NE(written, nullptr);
    std::memcpy(written, pattern.data(), size);
    upload->unmap(0, nullptr);

    submitAndWait([&](VkCommandBuffer commands) {
        VkBufferCopy region{0, 0, size};
        native().vkCmdCopyBuffer(commands, vulkan(*upload).vk, vulkan(*onDevice).vk, 1, &region);
        // Commands in one command buffer may overlap, so without this barrier the second copy
        // could read the device buffer before the first copy's writes are visible to it.
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        native().vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1,
                                      &barrier, 0, nullptr, 0, nullptr);
        native().vkCmdCopyBuffer(commands, vulkan(*onDevice).vk, vulkan(*readback).vk, 1, &region);
    });

    const void* read = readback->map(0, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::memcmp(read, pattern.data(), size), 0);
    readback->unmap(0, nullptr);
}

// Maps of one buffer are counted: the first unmap undoes only the inner map, and the address stays
// valid until the second.
TEST_F(VulkanResources, TwoNestedMapsOfOneBufferShareTheAddress) {
    auto buffer = renderDevice().createBuffer(RenderBufferDesc::UploadBuffer(1024));
    auto* outer = static_cast<unsigned char*>(buffer->map(0, nullptr));
    auto* inner = static_cast<unsigned char*>(buffer->map(0, nullptr));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer, inner);
    inner[7] = 0xA5;
    buffer->unmap(0, nullptr);
    outer[8] = 0x5A;  // still mapped by the outer map
    buffer->unmap(0, nullptr);
    // Mapped afresh after the count fell to 0, this shows that both bytes outlive the unmapping.
    // The pointer is fetched again because the old ones are no longer valid.
    auto* again = static_cast<unsigned char*>(buffer->map(0, nullptr));
    EXPECT_EQ(again[7], 0xA5);
    EXPECT_EQ(again[8], 0x5A);
    buffer->unmap(0, nullptr);
}

// Mixed resources made and destroyed from several threads at once.
TEST_F(VulkanResources, FourThreadsCreateAndDestroyMixedBuffersAndTextures) {
    constexpr int threadCount = 4;
    constexpr int iterations = 500;
    // The count has to come back to this value, since each resource made in the loop is destroyed
    // at the end of its own iteration.
    size_t allocationsBefore = device().allocator->statistics().allocationCount;
    std::atomic<int> failures{0};
    // The capture spans all threads, so a failure line printed by any of them fails the test.
    CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++) {
        // The thread number is captured by value because the loop goes on changing it. The rest
        // can be captured by reference, as the threads are joined before those variables go out of
        // scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < iterations; i++) {
                // Sizes run from 256 bytes to 256 << 8 = 64 KiB, and adding the thread number
                // makes the threads ask for different sizes and heaps in the same round.
                uint64_t size = 256u << ((i + t) % 9);
                auto heap = static_cast<RenderHeapType>(1 + (i + t) % 3);
                auto buffer = renderDevice().createBuffer({size, heap, RenderBufferFlag::VERTEX, (i % 37) == 0});
                // Edges run from 4 to 64. With at most three mip levels even the smallest texture
                // is valid, as 4, 2, 1 is a full chain.
                uint32_t edge = 4u << (i % 5);
                auto texture = renderDevice().createTexture(
                    texture2D(edge, edge, 1 + i % 3, 1 + t % 2, RenderFormat::R8G8B8A8_UNORM,
                              (i % 2) != 0 ? RenderTextureFlag::RENDER_TARGET : 0));
                auto formatted =
                    renderDevice().createBuffer({1024, RenderHeapType::DEFAULT, RenderBufferFlag::FORMATTED, false});
                auto view = formatted->createBufferFormattedView(RenderFormat::R32_UINT);
                if (vulkan(*buffer).vk == VK_NULL_HANDLE || vulkan(*texture).imageView == VK_NULL_HANDLE ||
                    static_cast<vantle::VulkanBufferFormattedView&>(*view).vk == VK_NULL_HANDLE) {
                    // Threads only count failures here; the total is checked once after all of
                    // them have been joined.
                    failures++;
                }
                if (heap == RenderHeapType::UPLOAD) {
                    void* data = buffer->map(0, nullptr);
                    // The 16 bytes fit in every buffer, the smallest being 256 bytes.
                    std::memset(data, t, 16);
                    buffer->unmap(0, nullptr);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(device().allocator->statistics().allocationCount, allocationsBefore);
}

TEST_F(VulkanResources, ATebibyteBufferGivesTheCreationFailureLineAndAnObjectSafeToDestroy) {
    CaptureStderr();
    // 1 << 40 bytes is one tebibyte, more than the allocation can be given.
    auto buffer = renderDevice().createBuffer({1ull << 40, RenderHeapType::DEFAULT, 0, false});
    std::string err = GetCapturedStderr();
    // A failed creation still returns an object, so callers have to look at the Vulkan handle, not
    // at the pointer, to learn whether it worked.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(vulkan(*buffer).vk, VK_NULL_HANDLE);
    EXPECT_EQ(vulkan(*buffer).allocation, nullptr);
    // The code is the VkResult printed as an unsigned number: 0xFFFFFFFE is -2, out of device
    // memory.
    EXPECT_EQ(err, "vmaCreateBuffer failed with error code 0xFFFFFFFE.\n");
    buffer.reset();
    EXPECT_EQ(device().allocator->statistics().allocationCount, 0u);
}

TEST_F(VulkanResources, MappingABufferInMemoryWithoutHostAccessGivesTheFailureLineAndNull) {
    ASSERT_EQ(device().placeholderBuffer, nullptr);  // lavapipe has null descriptors
    // lavapipe's memory is all host-visible: the device gets an allocator told otherwise.
    vantle::MemoryAllocatorSettings settings;
    settings.device = device().device;
    settings.memory = device().allocator->memoryProperties();
    for (uint32_t i = 0; i < settings.memory.memoryTypeCount; i++) {
        // Only the copied properties change. The allocator built from them then believes that no
        // memory type can be mapped, although the real memory still can be.
        settings.memory.memoryTypes[i].propertyFlags &= ~VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    }
    // The original allocator is set aside, not destroyed, so that it can be put back for the
    // fixture's teardown.
    std::unique_ptr<vantle::VulkanMemoryAllocator> original = std::move(device().allocator);
    device().allocator = std::make_unique<vantle::VulkanMemoryAllocator>(device().functions(), settings);
    {
        // The buffer lives in an inner scope because its memory belongs to the temporary
        // allocator, which is destroyed when the original is moved back.
        auto buffer = renderDevice().createBuffer({4096, RenderHeapType::DEFAULT, RenderBufferFlag::VERTEX, false});
        ASSERT_NE(vulkan(*buffer).vk, VK_NULL_HANDLE);
        CaptureStderr();
        void* data = buffer->map(0, nullptr);
        // 0xFFFFFFFB is the VkResult -5, memory map failed. Creation succeeded just before, so the
        // mapping alone is refused.
        EXPECT_EQ(GetCapturedStderr(), "vmaMapMemory failed with error code 0xFFFFFFFB.\n");
        EXPECT_EQ(data, nullptr);
    }
    device().allocator = std::move(original);
}

TEST_F(VulkanResources, TexturesHaveTheirOwnViewAndViewsOverMipsAndLayers) {
    // Twelve layers make two cubes of six faces, which lets one image serve the cube array, single
    // cube and single layer views below.
    auto cube = renderDevice().createTexture(
        texture2D(64, 64, 5, 12, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::CUBE | RenderTextureFlag::STORAGE));
    VulkanTexture& texture = vulkan(*cube);
    ASSERT_NE(texture.vk, VK_NULL_HANDLE);
    EXPECT_NE(texture.imageView, VK_NULL_HANDLE);
    EXPECT_TRUE(texture.ownsImage);
    EXPECT_EQ(texture.imageFormat, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(texture.imageSubresourceRange.levelCount, 5u);
    EXPECT_EQ(texture.imageSubresourceRange.layerCount, 12u);
    // A new texture has no known layout and no stages, the state from which a first barrier starts
    // with the old layout UNDEFINED.
    EXPECT_EQ(texture.barrierState.layout, vantle::RenderTextureLayout::UNKNOWN);
    EXPECT_EQ(texture.barrierState.stages, 0u);

    vantle::RenderTextureViewDesc cubes;
    cubes.format = RenderFormat::R8G8B8A8_UNORM;
    cubes.dimension = vantle::RenderTextureViewDimension::TEXTURE_CUBE;
    auto cubeArray = cube->createTextureView(cubes);
    // Layer 6 is the first face of the second cube, and mip 2 of the 64-pixel image is 16 pixels
    // wide.
    cubes.arrayIndex = 6;
    cubes.mipSlice = 2;
    auto secondCube = cube->createTextureView(cubes);
    vantle::RenderTextureViewDesc swizzled;
    swizzled.format = RenderFormat::R8G8B8A8_UNORM;
    swizzled.dimension = vantle::RenderTextureViewDimension::TEXTURE_2D;
    swizzled.arrayIndex = 3;
    swizzled.arraySize = 1;
    swizzled.componentMapping = {vantle::RenderSwizzle::B, vantle::RenderSwizzle::G, vantle::RenderSwizzle::R,
                                 vantle::RenderSwizzle::ONE};
    auto oneLayer = cube->createTextureView(swizzled);
    for (auto* view : {cubeArray.get(), secondCube.get(), oneLayer.get()}) {
        EXPECT_NE(static_cast<vantle::VulkanTextureView*>(view)->vk, VK_NULL_HANDLE);
    }

    auto depth =
        renderDevice().createTexture(texture2D(32, 32, 1, 1, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET));
    // A format without stencil gets the depth aspect alone, unlike the combined format.
    EXPECT_EQ(vulkan(*depth).imageSubresourceRange.aspectMask, VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT});
    vantle::RenderTextureViewDesc depthView;
    depthView.format = RenderFormat::D32_FLOAT;
    depthView.dimension = vantle::RenderTextureViewDimension::TEXTURE_2D;
    EXPECT_NE(static_cast<vantle::VulkanTextureView&>(*depth->createTextureView(depthView)).vk, VK_NULL_HANDLE);

    // The texture cache's raw-memory textures.
    RenderTextureDesc raw;
    raw.dimension = RenderTextureDimension::TEXTURE_1D;
    raw.width = 4096;
    raw.height = raw.depth = raw.mipLevels = raw.arraySize = 1;
    raw.format = RenderFormat::R8_UINT;
    auto rawTexture = renderDevice().createTexture(raw);
    EXPECT_NE(vulkan(*rawTexture).imageView, VK_NULL_HANDLE);

    // A committed texture gets memory of its own, so it starts at offset 0 and shares no memory
    // object with the cube texture.
    RenderTextureDesc committed = texture2D(16, 16, 1, 1, RenderFormat::B8G8R8A8_UNORM);
    committed.committed = true;
    auto own = renderDevice().createTexture(committed);
    EXPECT_EQ(vulkan(*own).allocationInfo.offset, 0u);
    EXPECT_NE(vulkan(*own).allocationInfo.deviceMemory, texture.allocationInfo.deviceMemory);
}

TEST_F(VulkanResources, FormattedViewsSamplersAndDeviceAddresses) {
    auto buffer = renderDevice().createBuffer(
        {4096, RenderHeapType::DEFAULT, RenderBufferFlag::FORMATTED | RenderBufferFlag::UNORDERED_ACCESS, false});
    auto view = buffer->createBufferFormattedView(RenderFormat::R32_FLOAT);
    EXPECT_NE(static_cast<vantle::VulkanBufferFormattedView&>(*view).vk, VK_NULL_HANDLE);
    // Device addresses are optional, so the checks run only where the device reports them. Both
    // buffers are alive at once, which is why their addresses must differ.
    if (renderDevice().getCapabilities().bufferDeviceAddress) {
        auto other =
            renderDevice().createBuffer({4096, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS, false});
        EXPECT_NE(buffer->getDeviceAddress(), 0u);
        EXPECT_NE(buffer->getDeviceAddress(), other->getDeviceAddress());
    }

    // Each enumeration is given a value, because 0 lies outside all of them and createSampler
    // refuses such a description.
    vantle::RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = samplerDesc.magFilter = vantle::RenderFilter::LINEAR;
    samplerDesc.mipmapMode = vantle::RenderMipmapMode::LINEAR;
    samplerDesc.addressU = samplerDesc.addressV = vantle::RenderTextureAddressMode::WRAP;
    samplerDesc.addressW = vantle::RenderTextureAddressMode::CLAMP;
    samplerDesc.mipLODBias = -0.25f;
    samplerDesc.maxAnisotropy = 16;
    samplerDesc.comparisonFunc = vantle::RenderComparisonFunction::NEVER;
    samplerDesc.borderColor = vantle::RenderBorderColor::OPAQUE_BLACK;
    samplerDesc.maxLOD = 1000.0f;
    auto sampler = renderDevice().createSampler(samplerDesc);
    EXPECT_NE(static_cast<vantle::VulkanSampler&>(*sampler).vk, VK_NULL_HANDLE);
}

// A description whose enumerations are all 0 (outside every one of them) is refused with a line
// before the driver sees it (the software driver reads MAX_ENUM as a table index); the sampler
// has no handle and is safe to destroy.
TEST_F(VulkanResources, ASamplerDescriptionOutsideTheEnumerationsIsRefusedWithALine) {
    CaptureStderr();
    auto sampler = renderDevice().createSampler({});
    const std::string err = GetCapturedStderr();
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(static_cast<vantle::VulkanSampler&>(*sampler).vk, VK_NULL_HANDLE);
    EXPECT_EQ(err,
              "vkCreateSampler was not called: the sampler description holds a filter, mipmap mode, address mode, "
              "comparison function or border colour outside its enumeration.\n");
    sampler.reset();
}

TEST_F(VulkanResources, ResourcesCreatedThroughAPoolArePlacedInIt) {
    vantle::RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    // The minimum of one block is allocated along with the pool, so the statistics show a block
    // before any resource exists.
    poolDesc.minBlockCount = 1;
    poolDesc.maxBlockCount = 2;
    poolDesc.useLinearAlgorithm = true;
    auto pool = renderDevice().createPool(poolDesc);
    vantle::MemoryPool* memoryPool = static_cast<vantle::VulkanPool&>(*pool).vk;
    ASSERT_NE(memoryPool, nullptr);
    vantle::VulkanMemoryAllocator& allocator = *device().allocator;
    EXPECT_EQ(allocator.poolStatistics(memoryPool).blockCount, 1u);
    {
        auto buffer = pool->createBuffer(RenderBufferDesc::UploadBuffer(4096));
        auto texture = pool->createTexture(texture2D(8, 8, 1, 1, RenderFormat::R8G8B8A8_UNORM));
        // The buffer keeps a pointer to the pool it came from, so the pool has to outlive it. The
        // inner scope makes sure of that.
        EXPECT_EQ(vulkan(*buffer).pool, &static_cast<vantle::VulkanPool&>(*pool));
        EXPECT_NE(vulkan(*texture).imageView, VK_NULL_HANDLE);
        EXPECT_EQ(allocator.poolStatistics(memoryPool).allocationCount, 2u);
        void* data = buffer->map(0, nullptr);
        EXPECT_NE(data, nullptr);
        buffer->unmap(0, nullptr);
    }
    // Destroying the resources returns their allocations to the pool they were taken from.
    EXPECT_EQ(allocator.poolStatistics(memoryPool).allocationCount, 0u);
}

}  // namespace
}  // namespace vulkan_resources_test
}  // namespace render_interface_tests
