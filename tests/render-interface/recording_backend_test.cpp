// The recording backend other tests drive in place of a GPU.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_render_backend.h"

namespace recording_backend_test {

namespace {

using test_support::CreateRecordingInterface;
using test_support::RenderCallLog;

// The whole log is compared, so an extra, missing or reordered call fails the test. A creation
// line names the parent object first and the new object last, and objects are numbered from 1
// within their kind.
TEST(RecordingBackend, LogsCallsWithTheirArgumentsAndTheObjectsTheyMade) {
    auto log = std::make_shared<RenderCallLog>();
    auto renderInterface = CreateRecordingInterface(log);
    auto device = renderInterface->createDevice("");
    auto queue = device->createCommandQueue(vantle::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    // This is logged as size=64, heapType=2, flags=0x1: enumerations appear as plain numbers and
    // flag sets in hexadecimal.
    auto buffer = device->createBuffer(vantle::RenderBufferDesc::UploadBuffer(64, vantle::RenderBufferFlag::VERTEX));
    vantle::RenderTextureDesc textureDesc;
    textureDesc.dimension = vantle::RenderTextureDimension::TEXTURE_2D;
    textureDesc.width = 320;
    textureDesc.height = 240;
    textureDesc.format = vantle::RenderFormat::R8G8B8A8_UNORM;
    auto texture = device->createTexture(textureDesc);

    list->begin();
    vantle::RenderTextureBarrier barrier{texture.get(), vantle::RenderTextureLayout::COPY_DEST};
    list->barriers(vantle::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    // The view covers the buffer's tail exactly, since offset 16 plus size 48 is the full 64
    // bytes. The log flattens the nested buffer reference, so the buffer, offset and size stand
    // side by side.
    vantle::RenderVertexBufferView view{{buffer.get(), 16}, 48};
    list->setVertexBuffers(0, &view, 1, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    list->end();
    // The interface takes a pointer and a count. The log folds each such pair into one bracketed
    // list, or into null for the two empty semaphore-style arrays below, and leaves out the
    // counts.
    vantle::RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());

    // Fields left unset above show their defaults in the texture line: depth, mipLevels and
    // arraySize are 0, while sampleCount is 1.
    EXPECT_EQ(log->calls(), (std::vector<std::string>{
                                "interface#1.createDevice(\"\", device#1)",
                                "device#1.createCommandQueue(1, commandQueue#1)",
                                "commandQueue#1.createCommandList(commandList#1)",
                                "device#1.createCommandFence(commandFence#1)",
                                "device#1.createBuffer({size=64, heapType=2, flags=0x1, committed=false}, buffer#1)",
                                "device#1.createTexture({dimension=2, width=320, height=240, depth=0, mipLevels=0, "
                                "arraySize=0, sampleCount=1, format=20, arrangement=0, flags=0x0, committed=false}, "
                                "texture#1)",
                                "commandList#1.begin()",
                                "commandList#1.barriers(4, null, [{texture=texture#1, layout=7}])",
                                "commandList#1.setVertexBuffers(0, [{buffer=buffer#1, offset=16, size=48}], null)",
                                "commandList#1.drawInstanced(3, 1, 0, 0)",
                                "commandList#1.end()",
                                "commandQueue#1.executeCommandLists([commandList#1], null, null, commandFence#1)",
                                "commandQueue#1.waitForCommandFence(commandFence#1)",
                            }));

    // Clearing drops the lines but not the names, so the texture is still texture#1. Only the two
    // objects reset here may appear, in the order of the resets; the others are still alive when
    // the log is read.
    log->clear();
    texture.reset();
    list.reset();
    EXPECT_EQ(log->calls(), (std::vector<std::string>{"texture#1.destroy()", "commandList#1.destroy()"}));
}

TEST(RecordingBackend, SwapChainHasNoTexturesUntilItsFirstResize) {
    auto log = std::make_shared<RenderCallLog>();
    test_support::RecordingBackendSettings settings;
    // No real window exists, so the settings supply the size that resize() gives the swap chain.
    // The handle 0x2A is just a number that getWindow() has to hand back.
    settings.windowWidth = 640;
    settings.windowHeight = 480;
    auto renderInterface = CreateRecordingInterface(log, settings);
    auto device = renderInterface->createDevice("");
    auto queue = device->createCommandQueue(vantle::RenderCommandListType::DIRECT);
    vantle::RenderSwapChainDesc desc;
    desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 3;
    desc.windowHandle.window = 0x2A;
    auto swapChain = queue->createSwapChain(desc);
    auto semaphore = device->createCommandSemaphore();
    // Starting from 99 rather than 0 proves that the successful acquire wrote the index, because
    // the expected result is 0.
    uint32_t index = 99;

    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_FALSE(swapChain->acquireTexture(semaphore.get(), &index));
    // ASSERT stops the test here on failure, since the later lines use textures that exist only
    // after a resize.
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getTextureCount(), 3u);
    EXPECT_EQ(swapChain->getWidth(), 640u);
    EXPECT_EQ(swapChain->getWindow().window, 0x2Au);
    // This is an ASSERT too: after a failed acquire, index could still be 99 and would then be
    // passed to getTexture().
    ASSERT_TRUE(swapChain->acquireTexture(semaphore.get(), &index));
    EXPECT_EQ(index, 0u);

    // A framebuffer on a swap-chain texture takes the texture's size.
    const vantle::RenderTexture* attachments[] = {swapChain->getTexture(index)};
    vantle::RenderFramebufferDesc framebufferDesc;
    // The description holds only a pointer to the array, so attachments has to stay alive until
    // createFramebuffer() has run.
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    EXPECT_EQ(framebuffer->getWidth(), 640u);
    EXPECT_EQ(framebuffer->getHeight(), 480u);
    // A size of 0 converts to false, so this checks that nothing was presented without a call to
    // present.
    EXPECT_FALSE(log->callsStartingWith("swapChain#1.present").size());
}

TEST(RecordingBackend, MappedBufferMemoryKeepsWhatWasWritten) {
    auto log = std::make_shared<RenderCallLog>();
    auto renderInterface = CreateRecordingInterface(log);
    auto device = renderInterface->createDevice("");
    auto buffer = device->createBuffer(vantle::RenderBufferDesc::UploadBuffer(8));
    // Seven letters and the terminator fill all 8 bytes. Copying the terminator matters, because
    // EXPECT_STREQ below reads until it finds one.
    std::memcpy(buffer->map(0, nullptr), "abcdefg", 8);
    buffer->unmap(0, nullptr);
    EXPECT_STREQ(static_cast<const char*>(buffer->map(0, nullptr)), "abcdefg");
}

TEST(RecordingBackend, PushConstantsAreLoggedAsTheirWords) {
    auto log = std::make_shared<RenderCallLog>();
    auto renderInterface = CreateRecordingInterface(log);
    auto device = renderInterface->createDevice("");
    auto queue = device->createCommandQueue(vantle::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    const uint32_t words[] = {7, 0xFFFFFFFF, 0x12345678};
    // The lines from creating the device, queue and list are dropped, which leaves just the four
    // push-constant calls to compare.
    log->clear();
    list->setComputePushConstants(0, words, 0, 12);
    // The offset 4 is only logged; it does not move the source pointer. The 6 bytes start at
    // words[0], giving 7 and then two bytes of 0xFFFFFFFF, which is 65535.
    list->setGraphicsPushConstants(1, words, 4, 6);  // a partial last word is padded with zeros
    // With a size of 0 there are no words to show, so the log writes data for a pointer that is
    // not null. The next call shows that a null pointer is logged as null even with a size of 4.
    list->setRaytracingPushConstants(0, words, 0, 0);
    list->setComputePushConstants(0, nullptr, 0, 4);
    EXPECT_EQ(log->calls(), (std::vector<std::string>{
                                "commandList#1.setComputePushConstants(0, [7, 4294967295, 305419896], 0, 12)",
                                "commandList#1.setGraphicsPushConstants(1, [7, 65535], 4, 6)",
                                "commandList#1.setRaytracingPushConstants(0, data, 0, 0)",
                                "commandList#1.setComputePushConstants(0, null, 0, 4)",
                            }));
}

TEST(RecordingBackend, ADeviceThatCannotBeCreatedIsNull) {
    auto log = std::make_shared<RenderCallLog>();
    test_support::RecordingBackendSettings settings;
    settings.deviceCreationFails = true;
    auto renderInterface = CreateRecordingInterface(log, settings);
    // A failed creation is still logged, with null where the new device's name would be.
    EXPECT_EQ(renderInterface->createDevice("GeForce"), nullptr);
    EXPECT_EQ(log->calls(), std::vector<std::string>{"interface#1.createDevice(\"GeForce\", null)"});
}

TEST(RecordingBackend, CreatesFromSeveralThreadsWithoutLosingCalls) {
    auto log = std::make_shared<RenderCallLog>();
    auto renderInterface = CreateRecordingInterface(log);
    auto device = renderInterface->createDevice("");
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&] {
            for (int i = 0; i < perThread; i++) {
                // The returned buffer is not kept, so it is destroyed at the end of the statement.
                // Each pass therefore logs a creation and a destruction.
                device->createBuffer(vantle::RenderBufferDesc::UploadBuffer(16));
            }
        });
    }
    for (std::thread& worker : workers) {
        // Joining first means that no worker is still logging when the counts are read. Destroying
        // a thread that is still joinable would also end the program.
        worker.join();
    }
    // The braces accept the int product because both factors are constexpr; a run-time int would
    // be a narrowing error.
    EXPECT_EQ(log->callsStartingWith("device#1.createBuffer").size(), size_t{threads * perThread});
    // Creation lines begin with the device's name, so this prefix matches the destroy lines alone.
    EXPECT_EQ(log->callsStartingWith("buffer#").size(), size_t{threads * perThread});  // each destroyed
    // 4 threads times 200 buffers make 800, so the highest number must have been given out, and
    // exactly once.
    EXPECT_EQ(log->callsStartingWith("buffer#800.destroy()").size(), 1u);
}

}  // namespace

}  // namespace recording_backend_test
