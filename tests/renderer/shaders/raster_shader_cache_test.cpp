// The raster shader cache on the recording backend: requests queued once per description, built
// in the background and found afterwards; clearing requests and caches; a build held on the
// device to see what waits for it; builds that fail (no pipeline, a compile that raises) store
// nothing while the thread goes on serving; the thread counts for a hardware thread count.
// Builds are waited for by polling the cache with a generous time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_shader_compiler.h"
#include "forwarding_device.h"
#include "platform/thread_names.h"
#include "raster_shader_modules.h"
#include "support/recording_render_backend.h"
#include "support/recording_render_objects.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/shader_library.h"

namespace renderer_shaders_tests {
namespace raster_shader_cache_test {
namespace {

using Ulvo::RasterShaderCache;
using Ulvo::ShaderDescription;

constexpr auto patience = std::chrono::seconds(60);

// What a backend returns when a pipeline's native creation failed.
class EmptyPipeline final : public vantle::RenderPipeline {
public:
    void setName(const std::string&) override {}
    bool isEmpty() const override {
        return true;
    }
    vantle::RenderPipelineProgram getProgram(const std::string&) const override {
        return {0};
    }
};

enum class FailedPipeline {
    Null,
    Empty
};

// Passes everything on, and for the pipelines of specialised shaders (those whose vertex program
// is not the uber one) counts them, notes the naming of the thread that asked, can hold them
// until released and can fail a number of them.
class BuildGateDevice final : public ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;

    std::unique_ptr<vantle::RenderPipeline> createGraphicsPipeline(
        const vantle::RenderGraphicsPipelineDesc& desc) override {
        if (test_support::RecordingShader::sourceOf(desc.vertexShader).bytecode ==
            Ulvo::raster_shaders::RasterUberVS.data()) {
            return device_->createGraphicsPipeline(desc);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        builds_++;
        threadNames_.push_back(platform::registered_thread_name(platform::current_native_thread_id()).value_or(""));
        changed_.notify_all();
        changed_.wait(lock, [this] {
            return !holding_;
        });
        if (failures_ > 0) {
            failures_--;
            return failure_ == FailedPipeline::Null ? nullptr : std::make_unique<EmptyPipeline>();
        }
        lock.unlock();
        return device_->createGraphicsPipeline(desc);
    }

    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    void fail(uint32_t count, FailedPipeline failure) {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_ = count;
        failure_ = failure;
    }
    // Waits until `count` specialised pipelines were asked for.
    bool waitForBuilds(uint32_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, patience, [&] {
            return builds_ >= count;
        });
    }
    uint32_t builds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return builds_;
    }
    std::vector<std::string> threadNames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threadNames_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    uint32_t failures_ = 0;
    FailedPipeline failure_ = FailedPipeline::Null;
    uint32_t builds_ = 0;
    std::vector<std::string> threadNames_;
};

// True once `condition` holds, polled until the time limit.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ShaderDescription description(uint32_t n) {
    return {n, 0x1000 + n, 0x30 + n, 0, 0x8};
}

std::string buildFailure(const ShaderDescription& d, const std::string& reason) {
    char hash[17];
    std::snprintf(hash, sizeof(hash), "%016" PRIX64, d.hash());
    return "Failed to build the raster shader " + std::string(hash) + ": " + reason + ".\n";
}

class RasterShaderCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface_ = test_support::CreateRecordingInterface(log_);
        device = std::make_unique<BuildGateDevice>(renderInterface_->createDevice(""));
        library_ = std::make_unique<Ulvo::ShaderLibrary>(false, true);
        library_->nearestSamplers.setup(*device, vantle::RenderFilter::NEAREST, false);
        library_->linearSamplers.setup(*device, vantle::RenderFilter::LINEAR, true);
    }

    void TearDown() override {
        device->release();
        cache.reset();
    }

    void start(uint32_t compilerThreads, vantle::RenderShaderFormat format = vantle::RenderShaderFormat::SPIRV,
               std::unique_ptr<Ulvo::ShaderCompilerBackend> backend = nullptr) {
        cache = std::make_unique<RasterShaderCache>(compilerThreads, 2, std::move(backend));
        cache->setup(device.get(), format, *library_, {});
        cache->getUber()->waitForPipelineCreation();
    }

    bool built(const ShaderDescription& d) {
        return eventually([&] {
            return cache->getGPUShader(d) != nullptr;
        });
    }

    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<BuildGateDevice> device;
    std::unique_ptr<Ulvo::ShaderLibrary> library_;
    std::unique_ptr<RasterShaderCache> cache;
};

// A description submitted twice is built once, on an "Ulvo Shader" thread, and found by its
// description afterwards; one never submitted is not. (One thread builds in submission order,
// so a second build of description 1 would come before description 2's.)
TEST_F(RasterShaderCacheTest, BuildsEachDescriptionOnceAndFindsItByItsDescription) {
    start(1);
    EXPECT_NE(cache->getUber(), nullptr);
    cache->submit(description(1));
    cache->submit(description(1));
    cache->submit(description(2));
    ASSERT_TRUE(built(description(1)));
    ASSERT_TRUE(built(description(2)));
    EXPECT_EQ(cache->shaderCount(), 2u);
    EXPECT_EQ(device->builds(), 2u);
    const Ulvo::RasterShader* shader = cache->getGPUShader(description(1));
    EXPECT_EQ(shader->description, description(1));
    EXPECT_NE(shader->pipeline, nullptr);
    EXPECT_EQ(cache->getGPUShader(description(3)), nullptr);
    EXPECT_EQ(device->threadNames(), (std::vector<std::string>{"Ulvo Shader", "Ulvo Shader"}));
}

// Until its build ends a submitted description has no shader.
TEST_F(RasterShaderCacheTest, ASubmittedDescriptionHasNoShaderUntilItsBuildEnds) {
    start(1);
    device->hold();
    cache->submit(description(1));
    ASSERT_TRUE(device->waitForBuilds(1));
    EXPECT_EQ(cache->getGPUShader(description(1)), nullptr);
    EXPECT_EQ(cache->shaderCount(), 0u);
    device->release();
    EXPECT_TRUE(built(description(1)));
}

// clearRequests alone leaves the descriptions remembered: a resubmission is not built again
// (one thread builds in submission order, so description 2 comes after it). clearCaches forgets
// shaders and descriptions, and the resubmission is built.
TEST_F(RasterShaderCacheTest, OnlyClearingTheCachesLetsADescriptionBeBuiltAgain) {
    start(1);
    cache->submit(description(1));
    ASSERT_TRUE(built(description(1)));
    cache->clearRequests();
    cache->submit(description(1));
    cache->submit(description(2));
    ASSERT_TRUE(built(description(2)));
    EXPECT_EQ(device->builds(), 2u);

    cache->clearCaches();
    EXPECT_EQ(cache->shaderCount(), 0u);
    EXPECT_EQ(cache->getGPUShader(description(1)), nullptr);
    cache->submit(description(1));
    EXPECT_TRUE(built(description(1)));
    EXPECT_EQ(device->builds(), 3u);
}

// While a build runs, clearRequests drops what is queued and returns only once that build has
// stored its shader; with every thread waiting it returns at once.
TEST_F(RasterShaderCacheTest, ClearRequestsDropsTheQueueAndWaitsForTheRunningBuild) {
    start(1);
    cache->clearRequests();
    device->hold();
    for (uint32_t n = 1; n <= 3; n++) {
        cache->submit(description(n));
    }
    ASSERT_TRUE(device->waitForBuilds(1));
    std::future<void> clearing = std::async(std::launch::async, [this] {
        cache->clearRequests();
    });
    EXPECT_EQ(clearing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    device->release();
    ASSERT_EQ(clearing.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(cache->shaderCount(), 1u);
    EXPECT_NE(cache->getGPUShader(description(1)), nullptr);
    EXPECT_EQ(device->builds(), 1u);
}

// A build whose pipeline comes back null, or without its native pipeline, prints one line and
// stores nothing; the thread goes on with the next description.
TEST_F(RasterShaderCacheTest, ABuildWithoutAPipelineStoresNothingAndTheThreadGoesOn) {
    start(1);
    for (FailedPipeline failure : {FailedPipeline::Null, FailedPipeline::Empty}) {
        SCOPED_TRACE(failure == FailedPipeline::Null ? "null" : "empty");
        cache->clearCaches();
        device->fail(1, failure);
        testing::internal::CaptureStderr();
        cache->submit(description(1));
        cache->submit(description(2));
        const bool secondBuilt = built(description(2));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), buildFailure(description(1), "the device gave no pipeline"));
        ASSERT_TRUE(secondBuilt);
        EXPECT_EQ(cache->getGPUShader(description(1)), nullptr);
        EXPECT_EQ(cache->shaderCount(), 1u);
    }
}

// On DXIL a compile that raises ends that build with one line; the next one is served the same
// way. Nothing is stored.
TEST_F(RasterShaderCacheTest, ABuildWhoseCompileRaisesStoresNothingAndTheThreadGoesOn) {
    auto compilerLog = std::make_shared<FakeCompilerLog>();
    FakeCompilerSettings settings;
    settings.operationStatus = -1;
    settings.errors = "error X3000: syntax error";
    testing::internal::CaptureStderr();
    start(1, vantle::RenderShaderFormat::DXIL, createFakeCompilerBackend(compilerLog, settings));
    cache->submit(description(1));
    cache->submit(description(2));
    const bool bothTried = eventually([&] {
        return compilerLog->callsOf("compile").size() == 2;
    });
    cache->clearRequests();  // the second build has ended
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bothTried);
    EXPECT_EQ(printed,
              "The raster shaders have no DXIL form on this platform; the raster pipelines are not created.\n" +
                  buildFailure(description(1), "Shader compilation error: error X3000: syntax error") +
                  buildFailure(description(2), "Shader compilation error: error X3000: syntax error"));
    EXPECT_EQ(cache->shaderCount(), 0u);
}

TEST(RasterShaderCacheThreads, CountsFollowTheHardwareThreadCount) {
    struct Case {
        uint32_t hardware, compiler, uber;
    };
    const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 2, 2}, {16, 8, 14}, {17, 8, 15}};
    for (const Case& c : cases) {
        const RasterShaderCache::ThreadCounts counts = RasterShaderCache::threadCountsFor(c.hardware);
        EXPECT_EQ(counts.compilerThreads, c.compiler) << c.hardware;
        EXPECT_EQ(counts.uberThreads, c.uber) << c.hardware;
    }
}

}  // namespace
}  // namespace raster_shader_cache_test
}  // namespace renderer_shaders_tests
