#pragma once
// The product State on the software Vulkan driver (no descriptor indexing) with render to RAM:
// F3DEX2 lists run through the interpreter, and each full sync renders the frame's
// framebuffer pairs and writes their drawn rows back into console memory before the
// display-processor interrupt is raised; console memory as it was at that moment is kept.
// The tests of a suite share the device, the shader library and the raster shader cache with its
// uber pipelines (built once: on the software driver they cost most of a test); each test ends
// by making the cache forget the shaders it built and the descriptions it was given, so that the
// next starts with none, as with a new cache.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "state_fixture.h"
#include "support/display_list_builder.h"
#include "support/gpu_work.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/gbi_database.h"
#include "ulvo/interpreter.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_library.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"

namespace state_tests {

using test_support::f3dex2::Command;

class RenderToRAMGpuFixture : public test_support::VulkanGpuTest {
public:
    static void TearDownTestSuite();

protected:
    static constexpr uint32_t defaultMemoryBytes = 2u << 20;
    // Where the test's microcode and its display lists lie.
    static constexpr uint32_t textAddress = 0x1000;
    static constexpr uint32_t textSize = 0x200;
    static constexpr uint32_t dataAddress = 0x2000;
    static constexpr uint32_t dataSize = 0x100;
    static constexpr uint32_t listAddress = 0x10000;

    // `memoryBytes` of console memory: 2 MiB, or the console's 8 MiB for frames of a game's run.
    explicit RenderToRAMGpuFixture(uint32_t memoryBytes = defaultMemoryBytes)
        : VulkanGpuTest(DeviceScope::suite), memoryBytes(memoryBytes) {}
    const uint32_t memoryBytes;

    void SetUp() override;
    void TearDown() override;

    uint8_t* bytes() {
        return reinterpret_cast<uint8_t*>(memory_.data());
    }
    // Writes the list with a full sync and the end after it, and runs it as one graphics task;
    // memoryAtInterrupt_ then holds console memory as the interrupt found it.
    void runFrame(std::vector<Command> list);

    std::vector<uint32_t> memory_;
    std::vector<uint8_t> memoryAtInterrupt_;
    uint32_t miIntr_ = 0;
    CallLog log_;
    const Ulvo::GBIInstance build_{"test F3DEX2", Ulvo::GBIFamily::F3DEX2, 0, 1, 0, 0, 1};
    std::unique_ptr<Ulvo::GBIDatabase> database_;
    std::unique_ptr<Ulvo::RenderWorker> worker_;
    std::unique_ptr<Ulvo::RenderWorker> directWorker_;
    std::unique_ptr<Ulvo::RenderWorker> copyWorker_;
    Ulvo::ShaderLibrary* library_ = nullptr;  // the suite's
    Ulvo::RasterShaderCache* cache_ = nullptr;
    std::unique_ptr<Ulvo::TextureCache> textureCache_;
    std::array<std::unique_ptr<Ulvo::BufferUploader>, 3> uploaders_;
    // The workloads hold GPU buffers: they go before the device.
    std::unique_ptr<FakeWorkloadRing> ring_ = std::make_unique<FakeWorkloadRing>();
    std::unique_ptr<FakePresentRing> presents_ = std::make_unique<FakePresentRing>();
    Ulvo::UserConfiguration userConfig_;
    Ulvo::EmulatorConfiguration emulatorConfig_;
    Ulvo::EnhancementConfiguration enhancementConfig_;
    std::unique_ptr<Ulvo::State> state_;
    std::unique_ptr<Ulvo::Interpreter> interpreter_;

private:
    // What the suite's tests share on the suite's device; the cache goes before the library,
    // whose samplers its pipeline layout holds.
    struct SuiteShaders {
        std::unique_ptr<Ulvo::ShaderLibrary> library;
        std::unique_ptr<Ulvo::RasterShaderCache> cache;
    };
    static std::unique_ptr<SuiteShaders>& suiteShaders();
    // The suite's shaders, built on the first call.
    SuiteShaders& sharedShaders();
};

}  // namespace state_tests
