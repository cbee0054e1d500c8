#pragma once
// The generic ("uber") raster pipelines: one vertex and one pixel program that serve every
// draw, reading the draw's RenderParams from DynamicRenderParams at run time (by the push
// constants' renderIndex). Only the fixed-function state differs between draws, so eight
// pipelines exist, one per combination of depth test, depth write and coverage add, plus three
// that draw the post-blend dither noise over a finished draw. The object also owns the raster
// pipeline layout, which the specialised raster pipelines share.
//
// The eight pipelines are created on creation threads so that start-up and a new antialiasing
// setting are not held up; pipeline 0 is created first and alone, the rest in parallel after
// it. The layout and the noise pipelines are made on the constructing thread.
//
// Threads: construction, waitForPipelineCreation, getPipeline and destruction belong to the
// thread that owns the renderer's raster shader cache (the application or the State's thread).
// Nothing reads `pipelines` before waitForPipelineCreation has returned.
//
// The raster programs exist here only as SPIR-V: for any other shader format (Direct3D 12's
// DXIL included) the constructor prints one line and creates nothing; getPipeline then gives
// null and waiting returns at once.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ulvo/raster_shader.h"
#include "vantle/render_interface.h"

namespace Ulvo {

class ShaderLibrary;

class RasterShaderUber {
public:
    static constexpr uint32_t pipelineCount = 8;
    static constexpr uint32_t maxCreationThreads = 8;

    // Creates the uber shaders for the sample count of `multisampling`, the raster pipeline
    // layout and the three noise pipelines, and starts min(creationThreadCount, 8) creation
    // threads (a count of 0 is taken as 1); returns before the eight pipelines exist. The
    // library's samplers are held by the layout and must outlive this object.
    RasterShaderUber(vantle::RenderDevice* device, vantle::RenderShaderFormat shaderFormat,
                     const vantle::RenderMultisampling& multisampling, const ShaderLibrary& shaderLibrary,
                     uint32_t creationThreadCount);
    RasterShaderUber(const RasterShaderUber&) = delete;
    RasterShaderUber& operator=(const RasterShaderUber&) = delete;
    // Joins the creation threads if that was not done, then releases the shaders, the lists,
    // the eleven pipelines and the layout they were made with.
    ~RasterShaderUber();

    // Returns once every creation thread has ended: the first call joins them, drops the lists
    // and releases the uber shaders; later calls return at once. A pipeline that could not be
    // created stays null (its creation thread said so on standard error).
    void waitForPipelineCreation();

    // The pipeline at index zCmp + 2 x zUpd + 4 x cvgAdd; null when it was not created.
    vantle::RenderPipeline* getPipeline(bool zCmp, bool zUpd, bool cvgAdd) const;

    static uint32_t pipelineIndex(bool zCmp, bool zUpd, bool cvgAdd) {
        return uint32_t(zCmp) + 2 * uint32_t(zUpd) + 4 * uint32_t(cvgAdd);
    }

    std::unique_ptr<vantle::RenderPipeline> pipelines[pipelineCount];
    std::unique_ptr<vantle::RenderPipeline> postBlendDitherNoiseAddPipeline;
    std::unique_ptr<vantle::RenderPipeline> postBlendDitherNoiseSubPipeline;
    std::unique_ptr<vantle::RenderPipeline> postBlendDitherNoiseSubNegativePipeline;
    // Order the creation of pipeline 0 before the others.
    std::mutex pipelinesMutex;
    std::condition_variable pipelinesCondition;
    std::unique_ptr<vantle::RenderPipelineLayout> pipelineLayout;
    // One list per creation thread, read by that thread alone.
    std::vector<std::vector<RasterShader::PipelineCreation>> pipelineCreations;
    std::vector<std::unique_ptr<std::thread>> pipelineThreads;
    std::unique_ptr<vantle::RenderShader> vertexShader;
    std::unique_ptr<vantle::RenderShader> pixelShader;
    bool pipelinesCreated = false;

private:
    void createLayout(vantle::RenderDevice& device, const ShaderLibrary& shaderLibrary);
    void startCreationThreads(vantle::RenderDevice& device, const vantle::RenderMultisampling& multisampling,
                              bool usesHDR, uint32_t creationThreadCount);
    void createNoisePipelines(vantle::RenderDevice& device, const vantle::RenderMultisampling& multisampling,
                              bool usesHDR);
    // The loop of creation thread `listIndex`.
    void createPipelines(size_t listIndex);

    bool firstPipelineFinished_ = false;  // guarded by pipelinesMutex
};

}  // namespace Ulvo
