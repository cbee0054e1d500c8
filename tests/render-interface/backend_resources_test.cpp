// What both backends' buffers and textures promise alike, run on each backend over the
// machine's Vulkan driver: data written through a mapping survives GPU copies, nested maps,
// the failed creation of a buffer no memory can hold, and creation from several threads.
// Texture uploads and copies are in backend_drawing_test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support/gpu_work.h"

namespace render_interface_tests {
namespace backend_resources_test {
namespace {

using test_support::BackendGpuTest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vantle::RenderBufferDesc;
using vantle::RenderBufferFlag;
using vantle::RenderFormat;
using vantle::RenderHeapType;

using BackendResources = BackendGpuTest;

// Covers the life of buffers and textures: creation, mapping, a GPU copy, failure and destruction.
// Data goes in through a mapped upload buffer, is copied by the GPU and compared through a mapped
// readback buffer. Creation that fails still yields an object, so the tests ask the native steps
// whether a native object exists behind it. The last test repeats creation and destruction on four
// threads and counts failures in a shared atomic.
TEST_P(BackendResources, AnUploadWrittenThroughAMappingReadsBackEqualAfterACopy) {
    constexpr uint64_t size = 64 * 1024;
    auto upload = renderDevice().createBuffer(RenderBufferDesc::UploadBuffer(size));
    auto readback = renderDevice().createBuffer({size, RenderHeapType::READBACK, 0, false});
    std::vector<uint32_t> pattern(size / 4);
    for (size_t i = 0; i < pattern.size(); i++) {
        pattern[i] = static_cast<uint32_t>(i * 2654435761u);
    }
    void* written = upload->map(0, nullptr);
    ASSERT_NE(written, nullptr);
    std::memcpy(written, pattern.data(), size);
    const vantle::RenderRange all{0, size};
    upload->unmap(0, &all);

    nativeSteps().copyBufferAndWait(renderDevice(), *readback, *upload);

    const void* read = readback->map(0, &all);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::memcmp(read, pattern.data(), size), 0);
    readback->unmap(0, nullptr);
}

TEST_P(BackendResources, TwoNestedMapsOfOneBufferShareTheAddress) {
    auto buffer = renderDevice().createBuffer(RenderBufferDesc::UploadBuffer(1024));
    auto* outer = static_cast<unsigned char*>(buffer->map(0, nullptr));
    auto* inner = static_cast<unsigned char*>(buffer->map(0, nullptr));
    ASSERT_NE(outer, nullptr);
    // Each map needs its own unmap, and the memory stays mapped until the last of them.
    EXPECT_EQ(outer, inner);
    inner[7] = 0xA5;
    buffer->unmap(0, nullptr);
    outer[8] = 0x5A;  // still mapped by the outer map
    buffer->unmap(0, nullptr);
    // Byte 7 was written through the inner map and byte 8 after the first unmap; both must survive
    // the buffer being fully unmapped and mapped again.
    auto* again = static_cast<unsigned char*>(buffer->map(0, nullptr));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[7], 0xA5);
    EXPECT_EQ(again[8], 0x5A);
    buffer->unmap(0, nullptr);
}

TEST_P(BackendResources, ATebibyteBufferGivesTheCreationFailureLineAndAnObjectSafeToDestroy) {
    CaptureStderr();
    // 1 << 40 bytes is one tebibyte; the ull suffix is needed because the shift does not fit a
    // 32-bit int.
    auto buffer = renderDevice().createBuffer({1ull << 40, RenderHeapType::DEFAULT, 0, false});
    const std::string err = GetCapturedStderr();
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(nativeSteps().hasNativeObject(*buffer));
    EXPECT_EQ(err, nativeSteps().tebibyteBufferFailureLine());
    // The explicit reset makes destroying a buffer without a native object part of the test.
    buffer.reset();
}

// Mixed resources made and destroyed from several threads at once.
TEST_P(BackendResources, FourThreadsCreateAndDestroyMixedBuffersAndTextures) {
    constexpr int threadCount = 4;
    constexpr int iterations = 200;
    std::atomic<int> failures{0};
    CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < iterations; i++) {
                // Sizes run from 256 bytes to 256 << 8 = 65536. Adding t shifts the sequence, so
                // the threads ask for different sizes at the same step.
                const uint64_t size = 256u << ((i + t) % 9);
                // Relies on the heap types being numbered 1 to 3; with t = 1 and i = 4 the value
                // is 1 + 5 % 3 = 3.
                const auto heap = static_cast<RenderHeapType>(1 + (i + t) % 3);
                auto buffer = renderDevice().createBuffer({size, heap, RenderBufferFlag::VERTEX, (i % 37) == 0});
                const uint32_t edge = 4u << (i % 5);
                vantle::RenderTextureDesc textureDesc =
                    vantle::RenderTextureDesc::Texture2D(edge, edge, RenderFormat::R8G8B8A8_UNORM,
                                                         (i % 2) != 0 ? vantle::RenderTextureFlag::RENDER_TARGET : 0);
                // At most three mip levels are asked for, which even the smallest edge of 4 allows
                // (4, 2, 1).
                textureDesc.mipLevels = 1 + i % 3;
                textureDesc.arraySize = 1 + t % 2;
                auto texture = renderDevice().createTexture(textureDesc);
                auto formatted =
                    renderDevice().createBuffer({1024, RenderHeapType::DEFAULT, RenderBufferFlag::FORMATTED, false});
                auto view = formatted->createBufferFormattedView(RenderFormat::R32_UINT);
                // The count is checked after the join, and the continue keeps a buffer that was
                // not created from being mapped below.
                if (!nativeSteps().hasNativeObject(*buffer) || !nativeSteps().hasNativeObject(*texture) ||
                    !nativeSteps().hasNativeObject(*view)) {
                    failures++;
                    continue;
                }
                // Only upload buffers are written by the CPU here, and 16 bytes fit the smallest
                // size of 256.
                if (heap == RenderHeapType::UPLOAD) {
                    void* data = buffer->map(0, nullptr);
                    std::memset(data, t, 16);
                    buffer->unmap(0, nullptr);
                }
            }
        });
    }
    // All threads must be done before the captured output and the failure count are read.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(failures.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendResources,
                         ::testing::Values(&test_support::vulkanGpuSteps(), &test_support::d3d12GpuSteps()),
                         test_support::backendTestName);

}  // namespace
}  // namespace backend_resources_test
}  // namespace render_interface_tests
