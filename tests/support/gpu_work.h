#pragma once
// GPU work through the render interface for tests, on one backend over the machine's Vulkan
// driver (Mesa's lavapipe in the test runs): command lists submitted and waited for, buffers
// filled and read, textures uploaded with buffer-to-texture copies and read back with the
// backend's native copy into a read-back buffer (the interface offers no texture-to-buffer
// copy).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/gpu_backend.h"
#include "vantle/render_interface.h"

namespace test_support {

// Mixed into a fixture that supplies the device and its backend's native steps.
class GpuWork {
public:
    virtual ~GpuWork() = default;

protected:
    virtual vantle::RenderDevice& renderDevice() = 0;
    virtual const NativeGpuSteps& nativeSteps() const = 0;

    // Records with a fresh list of a direct queue, submits it and waits for it.
    void run(const std::function<void(vantle::RenderCommandList&)>& record);

    std::unique_ptr<vantle::RenderBuffer> storageBuffer(uint64_t size);
    std::unique_ptr<vantle::RenderBuffer> readbackBuffer(uint64_t size);
    std::unique_ptr<vantle::RenderBuffer> uploadBuffer(const void* data, uint64_t size, uint32_t flags = 0);

    template <typename T>
    std::vector<T> contents(vantle::RenderBuffer& buffer, size_t count) {
        std::vector<T> values(count);
        const void* mapped = buffer.map(0, nullptr);
        std::memcpy(values.data(), mapped, count * sizeof(T));
        buffer.unmap(0, nullptr);
        return values;
    }

    // A 2D texture of one level and layer.
    static vantle::RenderTextureDesc textureDesc(uint32_t width, uint32_t height, vantle::RenderFormat format,
                                                 uint32_t flags = 0, uint32_t samples = 1);
    static vantle::RenderTextureDesc rgbaTexture(uint32_t width, uint32_t height, uint32_t flags = 0,
                                                 uint32_t samples = 1) {
        return textureDesc(width, height, vantle::RenderFormat::R8G8B8A8_UNORM, flags, samples);
    }

    // Records the upload of width x height tightly packed texels of `format` from `source`.
    static void recordUpload(vantle::RenderCommandList& list, vantle::RenderTexture& texture,
                             const vantle::RenderBuffer& source, uint32_t width, uint32_t height,
                             vantle::RenderFormat format = vantle::RenderFormat::R8G8B8A8_UNORM);

    // Records the copy of level 0 of a single-sample texture into `destination`, texels tightly
    // packed: a barrier to COPY_SOURCE through the list, then the backend's native copy.
    void recordReadback(vantle::RenderCommandList& list, vantle::RenderTexture& texture,
                        vantle::RenderBuffer& destination);

    // The texels of a single-sample texture whose texels are sizeof(T) bytes, row by row.
    template <typename T>
    std::vector<T> readTexels(vantle::RenderTexture& texture) {
        size_t count = texelCount(texture, sizeof(T));
        auto readback = readbackBuffer(count * sizeof(T));
        run([&](vantle::RenderCommandList& list) {
            recordReadback(list, texture, *readback);
        });
        return contents<T>(*readback, count);
    }

    // The pixels of a 4-byte texture (RGBA8: R in the lowest byte).
    std::vector<uint32_t> readPixels(vantle::RenderTexture& texture) {
        return readTexels<uint32_t>(texture);
    }

private:
    // Width x height; fails the test when the texture's texels are not texelSize bytes.
    size_t texelCount(const vantle::RenderTexture& texture, size_t texelSize);
};

// A fixture with an interface and device of the backend whose steps it is given. Each test gets
// a device of its own, unless the fixture asks for the suite's: one device per backend, made by
// the first test of the suite that runs and released when the suite ends (TearDownTestSuite), so
// that a fixture can build its costly objects (pipelines) once for all the tests of its suite.
// A fixture that keeps objects on the suite's device releases them in its own
// TearDownTestSuite, before calling this one's.
class GpuTest : public ::testing::Test, public GpuWork {
public:
    static void TearDownTestSuite();

protected:
    enum class DeviceScope {
        test,
        suite
    };

    explicit GpuTest(const NativeGpuSteps& steps, DeviceScope scope = DeviceScope::test)
        : steps_(steps), scope_(scope) {}

    void SetUp() override;
    void TearDown() override;

    vantle::RenderInterface& renderInterface() {
        return *device_->renderInterface;
    }
    vantle::RenderDevice& renderDevice() override {
        return *device_->renderDevice;
    }
    const NativeGpuSteps& nativeSteps() const override {
        return steps_;
    }

private:
    struct Device {
        std::unique_ptr<vantle::RenderInterface> renderInterface;
        std::unique_ptr<vantle::RenderDevice> renderDevice;  // released before its interface
    };
    // Makes the interface and device of `steps_` into `device`; fails the test when it cannot.
    void createDevice(Device& device);
    // The suite's devices by backend (the steps of each).
    static std::map<const NativeGpuSteps*, Device>& suiteDevices();

    const NativeGpuSteps& steps_;
    const DeviceScope scope_;
    Device ownDevice_;  // DeviceScope::test
    Device* device_ = &ownDevice_;
};

// The fixture on the Vulkan backend.
class VulkanGpuTest : public GpuTest {
protected:
    explicit VulkanGpuTest(DeviceScope scope = DeviceScope::test) : GpuTest(vulkanGpuSteps(), scope) {}
};

// Tests of behaviour both backends share, written once with TEST_P and instantiated with the
// backends' steps:
//   INSTANTIATE_TEST_SUITE_P(Backends, MyTest, testing::Values(&vulkanGpuSteps(), &d3d12GpuSteps()),
//                            backendTestName);
class BackendGpuTest : public GpuTest, public ::testing::WithParamInterface<const NativeGpuSteps*> {
protected:
    BackendGpuTest() : GpuTest(*GetParam()) {}
};

// "Vulkan" or "D3D12": the name of a test instantiated on a backend.
inline std::string backendTestName(const ::testing::TestParamInfo<const NativeGpuSteps*>& info) {
    return gpuBackendName(info.param->backend());
}

}  // namespace test_support
