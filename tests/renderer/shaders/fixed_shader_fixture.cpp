/*
 * Turns a shader's name into a ready pipeline and runs it on small textures and buffers made for
 * one test. SetUp creates the samplers first, because build passes them to the set factories;
 * build then joins the table entry, its descriptor sets and the embedded words into a
 * FixedPipelineObjects, whose sets the test fills with its resources. draw and dispatch take that
 * bundle, record the texture barriers ahead of the work and submit through run. Buffers used for
 * uploads are locals, so the helpers count on run being done with them when it returns. TearDown
 * lets the samplers go before the base class.
 */
#include "fixed_shader_fixture.h"

#include <algorithm>
#include <cstring>

#include "fixed_shader_modules.h"
#include "support/vulkan_texture_readback.h"
#include "test_shaders.h"
#include "vantle/common/render_pipeline_layout_builder.h"

namespace renderer_shaders_tests {

namespace {

// The name's suffix alone picks the pipeline kind, and with it the entry point and push-constant
// stage in build: FbWriteDepthMSCS ends in CS and is compute, while a name with another ending is
// built as a pixel shader.
bool isCompute(const std::string& shader) {
    return shader.ends_with("CS");
}

// The result points into the table that fixedPipelines returns by reference, so nobody frees it. A
// linear search returns the first entry of that name, and null for an unknown one, which build
// reports as a test failure.
const FixedPipeline* tableEntry(const std::string& shader) {
    for (const FixedPipeline& pipeline : fixedPipelines()) {
        if (pipeline.shader == shader) {
            return &pipeline;
        }
    }
    return nullptr;
}

}  // namespace

// Fills the fixed state but neither shaders nor pipeline layout, which build and drawPerSample set
// themselves before calling it. Without alpha blending the factors are one and zero, so the source
// replaces the target; with it, a source of alpha 0.5 contributes half its colour and keeps half
// of the target's.
void applyGraphicsState(vantle::RenderGraphicsPipelineDesc& desc, const GraphicsState& state) {
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = state.colorFormat;
    vantle::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend.blendEnabled = state.alphaBlend;
    blend.srcBlend = state.alphaBlend ? vantle::RenderBlend::SRC_ALPHA : vantle::RenderBlend::ONE;
    blend.dstBlend = state.alphaBlend ? vantle::RenderBlend::INV_SRC_ALPHA : vantle::RenderBlend::ZERO;
    blend.blendOp = vantle::RenderBlendOperation::ADD;
    // Alpha takes the source at full weight in both modes, so coverage builds up: 0.5 drawn over
    // 0.5 gives 0.5 + 0.5 x 0.5 = 0.75, where a source-alpha factor would give 0.5.
    blend.srcBlendAlpha = vantle::RenderBlend::ONE;
    blend.dstBlendAlpha = state.alphaBlend ? vantle::RenderBlend::INV_SRC_ALPHA : vantle::RenderBlend::ZERO;
    blend.blendOpAlpha = vantle::RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = 0xF;
    desc.primitiveTopology = vantle::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = vantle::RenderCullMode::NONE;
    desc.frontFace = vantle::RenderFrontFace::CLOCKWISE;
    desc.multisampling.sampleCount = state.sampleCount;
    desc.depthFunction = vantle::RenderComparisonFunction::NEVER;
    if (state.depthFormat != vantle::RenderFormat::UNKNOWN) {
        desc.depthTargetFormat = state.depthFormat;
        // Vulkan writes depth only while the depth test is on, so the test is enabled with a
        // function that passes everything. draw does not clear its targets, and a real comparison
        // would depend on what they happen to hold.
        desc.depthEnabled = true;
        desc.depthWriteEnabled = true;
        desc.depthFunction = vantle::RenderComparisonFunction::ALWAYS;
    }
}

// The span looks into the embedded words and copies nothing. ADD_FAILURE does not end the test, so
// after an unknown name the caller carries on with an empty span.
std::span<const uint32_t> embeddedModule(const std::string& name) {
    for (const Ulvo::fixed_shaders::EmbeddedModule& module : Ulvo::fixed_shaders::modules) {
        if (name == module.name) {
            return module.words;
        }
    }
    ADD_FAILURE() << "no embedded module " << name;
    return {};
}

void FixedShaderTest::SetUp() {
    VulkanGpuTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here; otherwise the samplers would be created without a usable device.
    if (HasFatalFailure()) {
        return;
    }
    nearestSamplers_.setup(renderDevice(), vantle::RenderFilter::NEAREST, false);
    // The shader library's linear samplers filter anisotropically; lavapipe then spreads its
    // taps along the screen derivatives even for the explicit level-0 lookups of these
    // shaders, which blurs exactly the edges the tests look at. Here they filter isotropically.
    linearSamplers_.setup(renderDevice(), vantle::RenderFilter::LINEAR, false);
    videoSampler_ = Ulvo::createVideoInterfaceSampler(renderDevice());
}

void FixedShaderTest::TearDown() {
    videoSampler_.reset();
    linearSamplers_ = {};
    nearestSamplers_ = {};
    VulkanGpuTest::TearDown();
}

// Both calls that build makes for a set class go through here and so see the same two capability
// flags; that keeps the described set and the created one alike when a class varies its bindings
// with them. A null device asks for the description alone.
SetTarget FixedShaderTest::setTarget(vantle::RenderDevice* device) {
    const vantle::RenderDeviceCapabilities& capabilities = renderDevice().getCapabilities();
    return {capabilities.raytracing, capabilities.descriptorIndexing, device};
}

// On an unknown name the result comes back without layout or pipeline, after a non-fatal failure.
// The shader modules are locals: Vulkan lets them be destroyed once the pipeline exists, whereas
// the layout and sets stay in the result because recording needs them.
FixedPipelineObjects FixedShaderTest::build(const std::string& shader, const GraphicsState& state) {
    FixedPipelineObjects objects;
    const FixedPipeline* entry = tableEntry(shader);
    if (entry == nullptr) {
        ADD_FAILURE() << "no fixed pipeline for " << shader;
        return objects;
    }
    bool compute = isCompute(shader);
    objects.graphics = !compute;
    objects.pushConstantSize = entry->pushConstantSize;

    vantle::RenderPipelineLayoutBuilder builder;
    builder.begin();
    // A size of 0 declares no range at all, as Vulkan forbids empty ranges. The range is visible
    // to one stage, so FullScreenVS cannot read it.
    if (entry->pushConstantSize > 0) {
        builder.addPushConstant(
            0, 0, entry->pushConstantSize,
            compute ? vantle::RenderShaderStageFlag::COMPUTE : vantle::RenderShaderStageFlag::PIXEL);
    }
    // The position of a factory in the table is its set number: the layout receives the
    // descriptions in this order, and recordDraw and recordDispatch bind sets[i] as set i. Each
    // factory runs twice, once without a device for the layout and once with it for the set that
    // is bound.
    for (const SetFactory& make : entry->sets) {
        std::unique_ptr<vantle::RenderDescriptorSetBase> description = make(samplers(), setTarget(nullptr));
        builder.addDescriptorSet(description->descriptorSetDesc);
        objects.sets.push_back(make(samplers(), setTarget(&renderDevice())));
    }
    builder.end();
    objects.layout = builder.create(renderDevice());

    std::span<const uint32_t> words = embeddedModule(shader);
    auto module = renderDevice().createShader(words.data(), words.size_bytes(), compute ? "CSMain" : "PSMain",
                                              vantle::RenderShaderFormat::SPIRV);
    if (compute) {
        vantle::RenderComputePipelineDesc desc;
        desc.pipelineLayout = objects.layout.get();
        desc.computeShader = module.get();
        objects.pipeline = renderDevice().createComputePipeline(desc);
        return objects;
    }
    std::span<const uint32_t> vertexWords = embeddedModule("FullScreenVS");
    auto vertex = renderDevice().createShader(vertexWords.data(), vertexWords.size_bytes(), "VSMain",
                                              vantle::RenderShaderFormat::SPIRV);
    vantle::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = objects.layout.get();
    desc.vertexShader = vertex.get();
    desc.pixelShader = module.get();
    applyGraphicsState(desc, state);
    objects.pipeline = renderDevice().createGraphicsPipeline(desc);
    return objects;
}

// pushConstants must point to at least objects.pushConstantSize bytes; it is not used when that
// size is 0, so null will do then.
void FixedShaderTest::recordDraw(vantle::RenderCommandList& list, const FixedPipelineObjects& objects,
                                 const vantle::RenderFramebuffer& framebuffer, uint32_t width, uint32_t height,
                                 const void* pushConstants) {
    list.setFramebuffer(&framebuffer);
    vantle::RenderViewport viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    vantle::RenderRect scissor{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    list.setViewports(&viewport, 1);
    list.setScissors(&scissor, 1);
    list.setPipeline(objects.pipeline.get());
    list.setGraphicsPipelineLayout(objects.layout.get());
    for (uint32_t set = 0; set < objects.sets.size(); set++) {
        list.setGraphicsDescriptorSet(objects.sets[set]->descriptorSet.get(), set);
    }
    if (objects.pushConstantSize > 0) {
        list.setGraphicsPushConstants(0, pushConstants, 0, objects.pushConstantSize);
    }
    list.drawInstanced(3, 1, 0, 0);
}

void FixedShaderTest::recordDispatch(vantle::RenderCommandList& list, const FixedPipelineObjects& objects,
                                     uint32_t groupsX, uint32_t groupsY, const void* pushConstants) {
    list.setPipeline(objects.pipeline.get());
    list.setComputePipelineLayout(objects.layout.get());
    for (uint32_t set = 0; set < objects.sets.size(); set++) {
        list.setComputeDescriptorSet(objects.sets[set]->descriptorSet.get(), set);
    }
    if (objects.pushConstantSize > 0) {
        list.setComputePushConstants(0, pushConstants, 0, objects.pushConstantSize);
    }
    list.dispatch(groupsX, groupsY, 1);
}

std::unique_ptr<vantle::RenderTexture> FixedShaderTest::filledTexture(uint32_t width, uint32_t height,
                                                                      vantle::RenderFormat format, const void* texels,
                                                                      uint32_t flags) {
    auto texture = renderDevice().createTexture(textureDesc(width, height, format, flags));
    // Widening the first factor makes the whole product 64-bit. A 20 x 12 RGBA8 texture needs 960
    // bytes, and texels must hold that many.
    auto upload = uploadBuffer(texels, uint64_t{width} * height * vantle::RenderFormatSize(format));
    run([&](vantle::RenderCommandList& list) {
        recordUpload(list, *texture, *upload, width, height, format);
    });
    return texture;
}

std::unique_ptr<vantle::RenderFramebuffer> FixedShaderTest::framebufferOf(const vantle::RenderTexture& colour,
                                                                          const vantle::RenderTexture* depth) {
    // The description keeps a pointer to this local array, so it may be used only while this
    // function runs.
    const vantle::RenderTexture* attachments[] = {&colour};
    vantle::RenderFramebufferDesc desc;
    desc.colorAttachments = attachments;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = depth;
    return renderDevice().createFramebuffer(desc);
}

void FixedShaderTest::recordLayouts(vantle::RenderCommandList& list, uint32_t stages,
                                    std::initializer_list<vantle::RenderTexture*> textures,
                                    vantle::RenderTextureLayout layout) {
    std::vector<vantle::RenderTextureBarrier> barriers;
    for (vantle::RenderTexture* texture : textures) {
        barriers.push_back({texture, layout});
    }
    list.barriers(stages, nullptr, 0, barriers.data(), static_cast<uint32_t>(barriers.size()));
}

std::unique_ptr<vantle::RenderTexture> FixedShaderTest::target(uint32_t width, uint32_t height,
                                                               vantle::RenderFormat format, uint32_t samples) {
    bool depth = format == vantle::RenderFormat::D32_FLOAT;
    return renderDevice().createTexture(textureDesc(
        width, height, format,
        depth ? vantle::RenderTextureFlag::DEPTH_TARGET : vantle::RenderTextureFlag::RENDER_TARGET, samples));
}

void FixedShaderTest::draw(const FixedPipelineObjects& objects, vantle::RenderTexture& colour,
                           vantle::RenderTexture* depth, std::initializer_list<vantle::RenderTexture*> inputs,
                           const void* pushConstants) {
    using vantle::RenderBarrierStage;
    using vantle::RenderTextureLayout;
    const vantle::RenderTextureDesc& desc = test_support::vulkanTextureDesc(colour);
    auto framebuffer = framebufferOf(colour, depth);
    run([&](vantle::RenderCommandList& list) {
        if (inputs.size() > 0) {
            recordLayouts(list, RenderBarrierStage::GRAPHICS, inputs, RenderTextureLayout::SHADER_READ);
        }
        recordLayouts(list, RenderBarrierStage::GRAPHICS, {&colour}, RenderTextureLayout::COLOR_WRITE);
        if (depth != nullptr) {
            recordLayouts(list, RenderBarrierStage::GRAPHICS, {depth}, RenderTextureLayout::DEPTH_WRITE);
        }
        recordDraw(list, objects, *framebuffer, desc.width, desc.height, pushConstants);
    });
}

void FixedShaderTest::drawPerSample(vantle::RenderTexture& colour, vantle::RenderTexture& depth,
                                    const std::array<test_support::Color, 4>& colours,
                                    const std::array<float, 4>& depths) {
    vantle::RenderPipelineLayoutBuilder builder;
    builder.begin();
    // 80 bytes: four colours of four floats (64) followed by four depths (16). They go in as push
    // constants, so the pipeline needs no descriptor set and objects.sets stays empty.
    builder.addPushConstant(0, 0, 80, vantle::RenderShaderStageFlag::PIXEL);
    builder.end();
    FixedPipelineObjects objects;
    objects.layout = builder.create(renderDevice());
    objects.pushConstantSize = 80;
    std::span<const uint32_t> vertexWords = embeddedModule("FullScreenVS");
    auto vertex = renderDevice().createShader(vertexWords.data(), vertexWords.size_bytes(), "VSMain",
                                              vantle::RenderShaderFormat::SPIRV);
    auto pixel = renderDevice().createShader(test_shaders::per_sample_values_frag.data(),
                                             test_shaders::per_sample_values_frag.size_bytes(), "main",
                                             vantle::RenderShaderFormat::SPIRV);
    vantle::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = objects.layout.get();
    desc.vertexShader = vertex.get();
    desc.pixelShader = pixel.get();
    // These formats and the sample count are fixed, so both targets passed in must match them:
    // RGBA8 and D32_FLOAT with four samples.
    applyGraphicsState(desc, {vantle::RenderFormat::R8G8B8A8_UNORM, vantle::RenderFormat::D32_FLOAT, 4});
    objects.pipeline = renderDevice().createGraphicsPipeline(desc);
    float values[20];
    for (int s = 0; s < 4; s++) {
        // Colours fill values[0] to values[15] and depths follow: sample 2 has its colour at 8 to
        // 11 and its depth at 18.
        std::memcpy(values + 4 * s, colours[s].data(), 16);
        values[16 + s] = depths[s];
    }
    draw(objects, colour, &depth, {}, values);
}

void FixedShaderTest::dispatch(const FixedPipelineObjects& objects, uint32_t groupsX, uint32_t groupsY,
                               std::initializer_list<vantle::RenderTexture*> inputs,
                               std::initializer_list<vantle::RenderTexture*> outputs, const void* pushConstants) {
    using vantle::RenderBarrierStage;
    using vantle::RenderTextureLayout;
    run([&](vantle::RenderCommandList& list) {
        if (inputs.size() > 0) {
            recordLayouts(list, RenderBarrierStage::COMPUTE, inputs, RenderTextureLayout::SHADER_READ);
        }
        if (outputs.size() > 0) {
            recordLayouts(list, RenderBarrierStage::COMPUTE, outputs, RenderTextureLayout::GENERAL);
        }
        recordDispatch(list, objects, groupsX, groupsY, pushConstants);
    });
}

std::unique_ptr<vantle::RenderBuffer> FixedShaderTest::bufferOf(const void* data, size_t bytes, uint32_t flags) {
    auto buffer = renderDevice().createBuffer(
        {bytes, vantle::RenderHeapType::DEFAULT,
         vantle::RenderBufferFlag::STORAGE | vantle::RenderBufferFlag::UNORDERED_ACCESS | flags, false});
    auto upload = uploadBuffer(data, bytes);
    run([&](vantle::RenderCommandList& list) {
        list.copyBuffer(buffer.get(), upload.get());
    });
    return buffer;
}

FormattedBuffer FixedShaderTest::formattedBuffer(const void* data, size_t bytes, vantle::RenderFormat format) {
    // An empty input still yields one zeroed element, since Vulkan allows neither a buffer nor a
    // view of size 0: no bytes with R32_UINT makes 4. The copy is then skipped, as data may be
    // null.
    std::vector<uint8_t> contents(std::max<size_t>(bytes, vantle::RenderFormatSize(format)), 0);
    if (bytes > 0) {
        std::memcpy(contents.data(), data, bytes);
    }
    FormattedBuffer formatted;
    formatted.buffer = bufferOf(contents.data(), contents.size(), vantle::RenderBufferFlag::FORMATTED);
    formatted.view = formatted.buffer->createBufferFormattedView(format);
    return formatted;
}

void FixedShaderTest::recordBufferReadback(vantle::RenderCommandList& list, vantle::RenderBuffer& buffer,
                                           vantle::RenderBuffer& readback) {
    // Makes earlier shader writes visible to the copy; dispatch records barriers for textures
    // only, so without this one the readback could hold old contents.
    vantle::RenderBufferBarrier barrier{&buffer, vantle::RenderBufferAccess::READ};
    list.barriers(vantle::RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
    list.copyBuffer(&readback, &buffer);
}

}  // namespace renderer_shaders_tests
