/*
 * Runs short pieces of GPU work for tests and gives each test a device, either its own or one
 * shared by the suite. The helpers reach the backend through renderDevice and nativeSteps, so the
 * same test code serves each backend. The record methods only add commands to a list; the copies
 * happen once that list is submitted, as run does.
 */
#include "support/gpu_work.h"

namespace test_support {

// Blocks until the fence is signalled, so results can be read and resources released as soon as
// this returns. The wait also keeps the local queue, list and fence alive while the GPU uses them.
void GpuWork::run(const std::function<void(vantle::RenderCommandList&)>& record) {
    auto queue = renderDevice().createCommandQueue(vantle::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = renderDevice().createCommandFence();
    list->begin();
    record(*list);
    list->end();
    vantle::RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
}

std::unique_ptr<vantle::RenderBuffer> GpuWork::storageBuffer(uint64_t size) {
    return renderDevice().createBuffer({size, vantle::RenderHeapType::DEFAULT,
                                        vantle::RenderBufferFlag::STORAGE | vantle::RenderBufferFlag::UNORDERED_ACCESS,
                                        false});
}

std::unique_ptr<vantle::RenderBuffer> GpuWork::readbackBuffer(uint64_t size) {
    return renderDevice().createBuffer({size, vantle::RenderHeapType::READBACK, 0, false});
}

// The bytes are copied before the return, so the caller may free `data` afterwards; it must hold
// at least `size` bytes.
std::unique_ptr<vantle::RenderBuffer> GpuWork::uploadBuffer(const void* data, uint64_t size, uint32_t flags) {
    auto buffer = renderDevice().createBuffer(vantle::RenderBufferDesc::UploadBuffer(size, flags));
    std::memcpy(buffer->map(0, nullptr), data, size);
    buffer->unmap(0, nullptr);
    return buffer;
}

vantle::RenderTextureDesc GpuWork::textureDesc(uint32_t width, uint32_t height, vantle::RenderFormat format,
                                               uint32_t flags, uint32_t samples) {
    vantle::RenderTextureDesc desc = vantle::RenderTextureDesc::Texture2D(width, height, format, flags);
    desc.multisampling.sampleCount = samples;
    return desc;
}

// Fills level 0 from texels that start at offset 0 of `source`, with rows `width` texels long. The
// texture stays in the COPY_DEST layout, so a later use needs its own barrier, and `source` must
// live until the list has finished.
void GpuWork::recordUpload(vantle::RenderCommandList& list, vantle::RenderTexture& texture,
                           const vantle::RenderBuffer& source, uint32_t width, uint32_t height,
                           vantle::RenderFormat format) {
    vantle::RenderTextureBarrier toCopy{&texture, vantle::RenderTextureLayout::COPY_DEST};
    list.barriers(vantle::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    vantle::RenderTextureCopyLocation destination;
    destination.texture = &texture;
    destination.type = vantle::RenderTextureCopyType::SUBRESOURCE;
    destination.subresource = {0, 0};
    vantle::RenderTextureCopyLocation from;
    from.buffer = &source;
    from.type = vantle::RenderTextureCopyType::PLACED_FOOTPRINT;
    from.placedFootprint = {format, width, height, 1, width, 0};
    list.copyTextureRegion(destination, from, 0, 0, 0, nullptr);
}

void GpuWork::recordReadback(vantle::RenderCommandList& list, vantle::RenderTexture& texture,
                             vantle::RenderBuffer& destination) {
    // The native copy step expects the copy-source layout, and the texture is left in it.
    vantle::RenderTextureBarrier toCopy{&texture, vantle::RenderTextureLayout::COPY_SOURCE};
    list.barriers(vantle::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    nativeSteps().recordTextureToBufferCopy(list, texture, destination, 0);
}

// A failed expectation marks the test as failed but still returns the count, here that of level 0:
// 64 by 32 gives 2048.
size_t GpuWork::texelCount(const vantle::RenderTexture& texture, size_t texelSize) {
    const vantle::RenderTextureDesc& desc = nativeSteps().textureDesc(texture);
    EXPECT_EQ(vantle::RenderFormatSize(desc.format), texelSize) << "texels read with the wrong size";
    EXPECT_EQ(desc.multisampling.sampleCount, 1u) << "a multisampled texture cannot be copied to a buffer";
    return size_t{desc.width} * desc.height;
}

void GpuTest::SetUp() {
    if (scope_ == DeviceScope::suite) {
        // The first test with these steps creates an empty entry, which is filled below; later
        // tests find its device and skip creation. Map entries do not move when others are added,
        // so the pointer stays good until the map is cleared.
        device_ = &suiteDevices()[&steps_];
    }
    if (device_->renderDevice == nullptr) {
        createDevice(*device_);
    }
}

void GpuTest::TearDown() {
    // The device goes before the interface that created it. In suite scope both pointers here are
    // empty, so the shared device outlives the test.
    ownDevice_.renderDevice.reset();
    ownDevice_.renderInterface.reset();
}

void GpuTest::TearDownTestSuite() {
    suiteDevices().clear();
}

void GpuTest::createDevice(Device& device) {
    device.renderInterface = steps_.createInterface();
    // A failed assertion leaves only this function, with renderDevice still null, so the next test
    // sharing the entry tries again.
    ASSERT_NE(device.renderInterface, nullptr);
    device.renderDevice = device.renderInterface->createDevice("");
    ASSERT_NE(device.renderDevice, nullptr);
}

// Keyed by the address of the steps object, so two backends tested in one suite get separate
// devices.
std::map<const NativeGpuSteps*, GpuTest::Device>& GpuTest::suiteDevices() {
    static std::map<const NativeGpuSteps*, Device> devices;
    return devices;
}

}  // namespace test_support
