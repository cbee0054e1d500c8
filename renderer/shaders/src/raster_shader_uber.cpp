/*
 * Creates the raster pipelines that are not specialised for one description, the layout they use,
 * and the pipelines that add or subtract dither noise. The constructor makes the shaders and the
 * layout, starts threads that each work through a list of creations, and builds the noise
 * pipelines itself meanwhile. The thread with the first list creates pipeline 0, and the others
 * hold back until firstPipelineFinished_ is set. waitForPipelineCreation joins them and has to
 * come before getPipeline. RasterShaderCache borrows pipelineLayout for its own shaders.
 */
#include "ulvo/raster_shader_uber.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>

#include "raster_shader_modules.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/shader_library.h"
#include "ulvo/target_formats.h"
#include "vantle/common/render_pipeline_layout_builder.h"

namespace Ulvo {

namespace {

using vantle::RenderBlend;
using vantle::RenderBlendOperation;
using ShaderWords = std::span<const uint32_t>;

// RasterParams: renderIndex, a rectangle's console pixel (two floats) and the viewport's width,
// screenScale, screenOffset.
constexpr uint32_t rasterParamsSize = 32;

// True when the device takes the raster programs carried here (SPIR-V); otherwise says so.
bool carriesProgramsFor(vantle::RenderShaderFormat format) {
    if (format == vantle::RenderShaderFormat::SPIRV) {
        return true;
    }
    if (format == vantle::RenderShaderFormat::DXIL) {
        std::fputs("The raster shaders have no DXIL form on this platform; the raster pipelines are not created.\n",
                   stderr);
    } else {
        std::fprintf(stderr,
                     "The raster shaders have no form for shader format %u; the raster pipelines are not created.\n",
                     static_cast<unsigned>(format));
    }
    return false;
}

std::unique_ptr<vantle::RenderShader> createShader(vantle::RenderDevice& device, ShaderWords words,
                                                   const char* entryPoint) {
    return device.createShader(words.data(), words.size_bytes(), entryPoint, vantle::RenderShaderFormat::SPIRV);
}

// The threshold of 2 samples is the same as for the specialised pixel sources, so both kinds of
// pipeline switch to a multisample program together.
ShaderWords uberPixelProgram(const vantle::RenderMultisampling& multisampling) {
    return multisampling.sampleCount >= 2 ? raster_shaders::RasterUberMSPS : raster_shaders::RasterUberPS;
}

// Creates one of the eight pipelines; a failure leaves it null, reported in one line, and never
// escapes the creation thread.
std::unique_ptr<vantle::RenderPipeline> createUberPipeline(const RasterShader::PipelineCreation& creation,
                                                           uint32_t index) {
    try {
        std::unique_ptr<vantle::RenderPipeline> pipeline = RasterShader::createPipeline(creation);
        if (pipeline == nullptr) {
            std::fprintf(stderr, "Failed to create uber raster pipeline %u.\n", index);
        }
        return pipeline;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Failed to create uber raster pipeline %u: %s\n", index, error.what());
    } catch (...) {
        std::fprintf(stderr, "Failed to create uber raster pipeline %u.\n", index);
    }
    return nullptr;
}

}  // namespace

RasterShaderUber::RasterShaderUber(vantle::RenderDevice* device, vantle::RenderShaderFormat shaderFormat,
                                   const vantle::RenderMultisampling& multisampling, const ShaderLibrary& shaderLibrary,
                                   uint32_t creationThreadCount) {
    // With nothing to create, pipelinesCreated is set at once so that waiting returns immediately.
    // The layout and the pipelines stay null, and a RasterShader given that layout throws.
    if (device == nullptr || !carriesProgramsFor(shaderFormat)) {
        pipelinesCreated = true;
        return;
    }
    vertexShader = createShader(*device, raster_shaders::RasterUberVS, "VSMain");
    pixelShader = createShader(*device, uberPixelProgram(multisampling), "PSMain");
    // Shaders and layout must exist before the threads start, as each PipelineCreation carries raw
    // pointers to them.
    createLayout(*device, shaderLibrary);
    startCreationThreads(*device, multisampling, shaderLibrary.usesHDR, creationThreadCount);
    createNoisePipelines(*device, multisampling, shaderLibrary.usesHDR);
}

RasterShaderUber::~RasterShaderUber() {
    // The threads write into this object, and destroying a joinable std::thread ends the program,
    // so they are joined first.
    waitForPipelineCreation();
    postBlendDitherNoiseSubNegativePipeline.reset();
    postBlendDitherNoiseSubPipeline.reset();
    postBlendDitherNoiseAddPipeline.reset();
    for (std::unique_ptr<vantle::RenderPipeline>& pipeline : pipelines) {
        pipeline.reset();
    }
    pipelineLayout.reset();
}

void RasterShaderUber::createLayout(vantle::RenderDevice& device, const ShaderLibrary& shaderLibrary) {
    const vantle::RenderDeviceCapabilities& capabilities = device.getCapabilities();
    // Described without a device: only the sets' descriptions are built.
    const RasterCommonDescriptorSet common(shaderLibrary.linearSamplers, shaderLibrary.nearestSamplers,
                                           capabilities.raytracing);
    // A count of 0 is enough for a description: the array size passed to addTexture does not
    // depend on it.
    const TextureCacheDescriptorSet textureCache(0, capabilities.descriptorIndexing);
    const RasterFramebufferDescriptorSet framebuffer;
    vantle::RenderPipelineLayoutBuilder layout;
    layout.begin(false, false);
    layout.addPushConstant(0, 0, rasterParamsSize,
                           vantle::RenderShaderStageFlag::VERTEX | vantle::RenderShaderStageFlag::PIXEL, 0);
    layout.addDescriptorSet(common.descriptorSetDesc);
    layout.addDescriptorSet(textureCache.descriptorSetDesc);  // the texture-cache array
    layout.addDescriptorSet(textureCache.descriptorSetDesc);  // the TMEM images
    layout.addDescriptorSet(framebuffer.descriptorSetDesc);
    layout.end();
    pipelineLayout = layout.create(device);
}

void RasterShaderUber::startCreationThreads(vantle::RenderDevice& device,
                                            const vantle::RenderMultisampling& multisampling, bool usesHDR,
                                            uint32_t creationThreadCount) {
    // A request for 0 threads becomes 1, which also keeps the modulo below from dividing by zero.
    const uint32_t threadCount = std::clamp(creationThreadCount, 1u, maxCreationThreads);
    pipelineCreations.resize(threadCount);
    for (uint32_t i = 0; i < pipelineCount; i++) {
        RasterShader::PipelineCreation creation;
        creation.device = &device;
        creation.pipelineLayout = pipelineLayout.get();
        creation.vertexShader = vertexShader.get();
        creation.pixelShader = pixelShader.get();
        // The low bits of i are the three flags, so each combination occurs once: i = 5 compares
        // depth and adds coverage but does not write depth.
        creation.zCmp = (i & 1) != 0;
        creation.zUpd = (i & 2) != 0;
        creation.cvgAdd = (i & 4) != 0;
        // Blending stays on in all of these pipelines; a second-output alpha of 1 turns it into an
        // overwrite, so the shader can decide per pixel.
        creation.alphaBlend = true;
        creation.culling = false;
        creation.NoN = true;
        creation.usesHDR = usesHDR;
        creation.multisampling = multisampling;
        // Deals the creations out in turn: with 3 threads the first list gets 0, 3 and 6, the
        // second 1, 4 and 7, the third 2 and 5. Entry 0 always heads the first list, which
        // createPipelines relies on.
        pipelineCreations[i % threadCount].push_back(creation);
    }
    // Started only after the lists are filled, since the threads read them without a lock.
    for (size_t listIndex = 0; listIndex < pipelineCreations.size(); listIndex++) {
        pipelineThreads.push_back(std::make_unique<std::thread>(&RasterShaderUber::createPipelines, this, listIndex));
    }
}

void RasterShaderUber::createPipelines(size_t listIndex) {
    // The thread with list 0 must not wait, because it is the one that sets
    // firstPipelineFinished_.
    if (listIndex != 0) {
        std::unique_lock<std::mutex> lock(pipelinesMutex);
        pipelinesCondition.wait(lock, [this] {
            return firstPipelineFinished_;
        });
    }
    for (const RasterShader::PipelineCreation& creation : pipelineCreations[listIndex]) {
        const uint32_t index = pipelineIndex(creation.zCmp, creation.zUpd, creation.cvgAdd);
        if (index == 0) {
            // Marked finished whether or not it was created, so no thread waits for ever.
            {
                std::lock_guard<std::mutex> lock(pipelinesMutex);
                pipelines[0] = createUberPipeline(creation, 0);
                firstPipelineFinished_ = true;
            }
            pipelinesCondition.notify_all();
        } else {
            // Each index is written by exactly one thread.
            pipelines[index] = createUberPipeline(creation, index);
        }
    }
}

// Runs on the constructing thread and needs vertexShader, which waitForPipelineCreation releases.
void RasterShaderUber::createNoisePipelines(vantle::RenderDevice& device,
                                            const vantle::RenderMultisampling& multisampling, bool usesHDR) {
    struct NoisePipeline {
        // Refers to the class member, so the assignment at the end of the loop fills the object
        // itself.
        std::unique_ptr<vantle::RenderPipeline>& pipeline;
        ShaderWords program;
        RenderBlendOperation colourOperation;
    };
    NoisePipeline noisePipelines[] = {
        {postBlendDitherNoiseAddPipeline, raster_shaders::PostBlendDitherNoiseAddPS, RenderBlendOperation::ADD},
        {postBlendDitherNoiseSubPipeline, raster_shaders::PostBlendDitherNoiseSubPS,
         RenderBlendOperation::REV_SUBTRACT},
        {postBlendDitherNoiseSubNegativePipeline, raster_shaders::PostBlendDitherNoiseSubNegativePS,
         RenderBlendOperation::REV_SUBTRACT},
    };
    for (NoisePipeline& noise : noisePipelines) {
        // Owned by one pass of the loop, so the pipeline must be created before the pass ends.
        std::unique_ptr<vantle::RenderShader> noiseShader = createShader(device, noise.program, "PSMain");
        vantle::RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = pipelineLayout.get();
        desc.vertexShader = vertexShader.get();
        desc.pixelShader = noiseShader.get();
        RasterShader::describeRasterInput(desc);
        desc.multisampling = multisampling;
        desc.cullMode = vantle::RenderCullMode::NONE;
        desc.renderTargetCount = 1;
        desc.renderTargetFormat[0] = targetColorFormat(usesHDR);
        desc.depthTargetFormat = targetDepthFormat();
        desc.depthEnabled = false;
        // Colour becomes old plus noise, or old minus noise with REV_SUBTRACT: 0.5 and 0.1 give
        // 0.6 or 0.4. The alpha factors ZERO and ONE leave the target's alpha as it was.
        desc.renderTargetBlend[0] = {true,
                                     RenderBlend::ONE,
                                     RenderBlend::ONE,
                                     noise.colourOperation,
                                     RenderBlend::ZERO,
                                     RenderBlend::ONE,
                                     RenderBlendOperation::ADD,
                                     0xF};
        noise.pipeline = device.createGraphicsPipeline(desc);
    }
}

// Joins the threads and then frees what only creation needed; the layout stays, as specialised
// builds use it. A later call returns at once, but two threads must not call this together, since
// a thread can be joined only once.
void RasterShaderUber::waitForPipelineCreation() {
    if (pipelinesCreated) {
        return;
    }
    for (std::unique_ptr<std::thread>& thread : pipelineThreads) {
        thread->join();
    }
    pipelineThreads.clear();
    pipelineCreations.clear();
    pixelShader.reset();
    vertexShader.reset();
    pipelinesCreated = true;
}

// Slots are read without a lock, so call waitForPipelineCreation first. The result is null when
// that pipeline could not be created, and ownership stays here.
vantle::RenderPipeline* RasterShaderUber::getPipeline(bool zCmp, bool zUpd, bool cvgAdd) const {
    return pipelines[pipelineIndex(zCmp, zUpd, cvgAdd)].get();
}

}  // namespace Ulvo
