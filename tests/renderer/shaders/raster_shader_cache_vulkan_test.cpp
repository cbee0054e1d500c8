// The raster shader cache on the machine's Vulkan driver (lavapipe in the test runs): set up
// with the driver's device, it builds a specialised pipeline for a submitted description on
// its compiler thread, from the carried specialisation sources, and that pipeline draws the
// same pixels as the uber pipeline the framebuffer renderer would take for the description
// (raster_draw_fixture.h draws; the CPU model says what both must give).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "raster_draw_fixture.h"
#include "ulvo/raster_shader.h"
#include "ulvo/raster_shader_cache.h"

namespace renderer_shaders_tests {
namespace raster_shader_cache_vulkan_test {
namespace {

using namespace raster_bits;

const CombinerCycle primitiveOnly{zeroA, zeroB, zeroC, 3, alphaZero, alphaZero, alphaZero, 3};

class RasterShaderCacheOnDriver : public RasterDrawTest {
protected:
    void SetUp() override {
        RasterDrawTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        cache_ = std::make_unique<Ulvo::RasterShaderCache>(2, 8);
        cache_->setup(&renderDevice(), vantle::RenderShaderFormat::SPIRV, library(), vantle::RenderMultisampling{});
        cache_->getUber()->waitForPipelineCreation();
    }

    void TearDown() override {
        cache_.reset();
        RasterDrawTest::TearDown();
    }

    void submit(const Ulvo::ShaderDescription& description) {
        cache_->submit(description);
    }

    // The specialised shader of a submitted description, once its build has ended (null when it
    // has not by `deadline`).
    const Ulvo::RasterShader* specialisedShader(const Ulvo::ShaderDescription& description,
                                                std::chrono::steady_clock::time_point deadline) {
        while (cache_->getGPUShader(description) == nullptr && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return cache_->getGPUShader(description);
    }

    // The uber pipeline the framebuffer renderer takes for the description.
    const vantle::RenderPipeline* uberPipeline(const Ulvo::ShaderDescription& description) {
        Ulvo::RasterShader::PipelineCreation flags;
        Ulvo::RasterShader::setModeFlags(description, flags);
        return cache_->getUber()->getPipeline(flags.zCmp, flags.zUpd, flags.cvgAdd);
    }

    std::vector<uint32_t> draw(const vantle::RenderPipeline* pipeline, const RasterScene& scene) {
        return drawScene(*cache_->getUber()->pipelineLayout, {pipeline}, scene);
    }

private:
    std::unique_ptr<Ulvo::RasterShaderCache> cache_;
};

TEST_F(RasterShaderCacheOnDriver, TheSpecialisedPipelineDrawsTheUberPipelinesPixels) {
    RasterScene flat = rasterScene(oneCycle(shadeOnly, 0));
    flat.corners = {test_support::Color{1.0f, 0.0f, 0.0f, 1.0f}, test_support::Color{0.0f, 1.0f, 0.0f, 0.5f},
                    test_support::Color{0.0f, 0.0f, 1.0f, 0.0f}};
    const RasterScene scenes[] = {rasterScene(oneCycle(shadeOnly, smoothShade)), flat,
                                  rasterScene(oneCycle(primitiveOnly, smoothShade))};
    // The cache's compiler threads run at idle priority: on a busy machine they get a processor
    // only when nothing else wants one, and builds have taken minutes there. All three are
    // submitted at once and share one long wait, within the test's time limit, so that a build
    // that never ends still fails here naming its description.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(500);
    for (const RasterScene& scene : scenes) {
        submit(scene.draw.params);
    }
    for (const RasterScene& scene : scenes) {
        const Ulvo::ShaderDescription& description = scene.draw.params;
        SCOPED_TRACE(testing::Message() << "flags " << description.flags << ", combiner " << description.ccL);
        const Ulvo::RasterShader* shader = specialisedShader(description, deadline);
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(shader->pipeline, nullptr);
        EXPECT_FALSE(shader->pipeline->isEmpty());
        const std::vector<uint32_t> uberPixels = draw(uberPipeline(description), scene);
        EXPECT_EQ(draw(shader->pipeline.get(), scene), uberPixels);
        EXPECT_EQ(uberPixels, scene.modelPixels());
    }
}

}  // namespace
}  // namespace raster_shader_cache_vulkan_test
}  // namespace renderer_shaders_tests
