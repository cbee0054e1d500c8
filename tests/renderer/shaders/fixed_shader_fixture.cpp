#include "fixed_shader_fixture.h"

#include "fixed_shader_modules.h"
#include "vantle/common/render_pipeline_layout_builder.h"

namespace renderer_shaders_tests {

namespace {

bool isCompute(const std::string& shader) { return shader.ends_with("CS"); }

const FixedPipeline* tableEntry(const std::string& shader) {
    for (const FixedPipeline& pipeline : fixedPipelines()) {
        if (pipeline.shader == shader) {
            return &pipeline;
        }
    }
    return nullptr;
}

}  // namespace

void applyGraphicsState(vantle::RenderGraphicsPipelineDesc& desc, const GraphicsState& state) {
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = state.colorFormat;
    vantle::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend.blendEnabled = state.alphaBlend;
    blend.srcBlend = state.alphaBlend ? vantle::RenderBlend::SRC_ALPHA : vantle::RenderBlend::ONE;
    blend.dstBlend = state.alphaBlend ? vantle::RenderBlend::INV_SRC_ALPHA : vantle::RenderBlend::ZERO;
    blend.blendOp = vantle::RenderBlendOperation::ADD;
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
        desc.depthEnabled = true;
        desc.depthWriteEnabled = true;
        desc.depthFunction = vantle::RenderComparisonFunction::ALWAYS;
    }
}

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
    if (HasFatalFailure()) {
        return;
    }
    nearestSamplers_.setup(renderDevice(), vantle::RenderFilter::NEAREST, false);
    // The shader library's linear samplers filter anisotropically; lavapipe then spreads its
    // taps along the screen derivatives even for the explicit level-0 lookups of these
    // shaders, which blurs exactly the edges the tests look at. Here they filter isotropically.
    linearSamplers_.setup(renderDevice(), vantle::RenderFilter::LINEAR, false);
}

void FixedShaderTest::TearDown() {
    linearSamplers_ = {};
    nearestSamplers_ = {};
    VulkanGpuTest::TearDown();
}

SetTarget FixedShaderTest::setTarget(vantle::RenderDevice* device) {
    const vantle::RenderDeviceCapabilities& capabilities = renderDevice().getCapabilities();
    return {capabilities.raytracing, capabilities.descriptorIndexing, device};
}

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
    if (entry->pushConstantSize > 0) {
        builder.addPushConstant(0, 0, entry->pushConstantSize,
                                compute ? vantle::RenderShaderStageFlag::COMPUTE : vantle::RenderShaderStageFlag::PIXEL);
    }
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
                                                                      vantle::RenderFormat format,
                                                                      const void* texels, uint32_t flags) {
    auto texture = renderDevice().createTexture(textureDesc(width, height, format, flags));
    auto upload = uploadBuffer(texels, uint64_t{width} * height * vantle::RenderFormatSize(format));
    run([&](vantle::RenderCommandList& list) { recordUpload(list, *texture, *upload, width, height, format); });
    return texture;
}

std::unique_ptr<vantle::RenderFramebuffer> FixedShaderTest::framebufferOf(const vantle::RenderTexture& colour,
                                                                         const vantle::RenderTexture* depth) {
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

}  // namespace renderer_shaders_tests
