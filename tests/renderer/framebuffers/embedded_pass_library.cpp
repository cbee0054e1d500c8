/*
 * Turns embedded SPIR-V modules into ready pipelines once, in the constructor, and then answers
 * lookups from a table indexed by pass kind. Each pass joins a pipeline layout, derived from a
 * descriptor-set class that is only described, with a graphics or compute pipeline made from
 * modules found by name. The same set classes supply the descriptor indices at construction and,
 * given a real device, the sets that callers later bind, so layouts, indices and sets share one
 * description. Callers get raw pointers from the table, valid only while the library lives.
 */
#include "embedded_pass_library.h"

#include <gtest/gtest.h>

#include <span>

#include "fixed_shader_modules.h"
#include "ulvo/framebuffer_descriptor_sets.h"
#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/render_target.h"
#include "vantle/common/render_pipeline_layout_builder.h"

namespace framebuffer_tests {

namespace {

using Ulvo::FramebufferPassKind;
using Ulvo::FramebufferSetKind;

// Finds a module by a linear search on its exact name. A missing name is reported with
// ADD_FAILURE, which, unlike the fatal gtest macros, can be used in a function that returns a
// value. The test is marked failed but execution goes on, and the caller receives an empty span.
std::span<const uint32_t> moduleWords(const std::string& name) {
    for (const Ulvo::fixed_shaders::EmbeddedModule& module : Ulvo::fixed_shaders::modules) {
        if (name == module.name) {
            return module.words;
        }
    }
    ADD_FAILURE() << "no embedded module " << name;
    return {};
}

// The renderer's class of a set kind, made on the device or, without one, only described.
std::unique_ptr<vantle::RenderDescriptorSetBase> makeSet(FramebufferSetKind kind, vantle::RenderDevice* device) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a set kind is added.
    switch (kind) {
        case FramebufferSetKind::ChangesClear:
            return std::make_unique<Ulvo::FbChangesClearDescriptorSet>(device);
        case FramebufferSetKind::ChangesInput:
            return std::make_unique<Ulvo::FbChangesInputDescriptorSet>(device);
        case FramebufferSetKind::ChangesOutput:
            return std::make_unique<Ulvo::FbChangesOutputDescriptorSet>(device);
        case FramebufferSetKind::ChangesDraw:
            return std::make_unique<Ulvo::FbChangesDrawDescriptorSet>(device);
        case FramebufferSetKind::WriteBuffer:
            return std::make_unique<Ulvo::FbWriteBufferDescriptorSet>(device);
        case FramebufferSetKind::WriteTexture:
            return std::make_unique<Ulvo::FbWriteTextureDescriptorSet>(device);
        case FramebufferSetKind::RenderTargetCopy:
            return std::make_unique<Ulvo::RenderTargetCopyDescriptorSet>(device);
        case FramebufferSetKind::TextureCopy:
            return std::make_unique<Ulvo::TextureCopyDescriptorSet>(device);
        case FramebufferSetKind::BoxFilter:
            return std::make_unique<Ulvo::BoxFilterDescriptorSet>(device);
    }
    // Reached only for a value that matches no case. Both callers dereference the result at once,
    // so a new set kind needs its case here before it is used in a pass or in createSet.
    return nullptr;
}

// Reads the indices from sets constructed without a device, so no descriptor set has to be created
// on the GPU to learn them. The sets are locals and only their index values are copied out.
Ulvo::FramebufferSetIndices describedIndices() {
    Ulvo::FramebufferSetIndices indices{};
    const Ulvo::FbChangesClearDescriptorSet clear;
    const Ulvo::FbChangesInputDescriptorSet input;
    const Ulvo::FbChangesOutputDescriptorSet output;
    const Ulvo::FbChangesDrawDescriptorSet draw;
    const Ulvo::FbWriteBufferDescriptorSet writeBuffer;
    const Ulvo::FbWriteTextureDescriptorSet writeTexture;
    const Ulvo::RenderTargetCopyDescriptorSet renderTargetCopy;
    const Ulvo::TextureCopyDescriptorSet textureCopy;
    const Ulvo::BoxFilterDescriptorSet boxFilter;
    // The braces fill each index group by position, not by name, so the order of the values must
    // follow the field order of the matching FramebufferSetIndices member.
    indices.changesClear = {clear.gOutputCount};
    indices.changesInput = {input.gNewInput, input.gCurInput, input.gOutputCount};
    indices.changesOutput = {output.gOutputChangeColor, output.gOutputChangeDepth, output.gOutputChangeBoolean};
    indices.changesDraw = {draw.gColor, draw.gDepth, draw.gBoolean};
    indices.writeBuffer = {writeBuffer.gOutput};
    indices.writeTexture = {writeTexture.gInput};
    indices.renderTargetCopy = {renderTargetCopy.gInput};
    indices.textureCopy = {textureCopy.gInput};
    indices.boxFilter = {boxFilter.gInput, boxFilter.gOutput};
    return indices;
}

// Builds a layout with one push-constant range and one descriptor set. The ranges and the set must
// be added between begin and end, and create comes last. The stages argument limits which shader
// stages see the push constants.
std::unique_ptr<vantle::RenderPipelineLayout> layoutOf(vantle::RenderDevice& device, FramebufferSetKind set,
                                                       uint32_t pushConstantSize, uint32_t stages) {
    vantle::RenderPipelineLayoutBuilder builder;
    builder.begin();
    builder.addPushConstant(0, 0, pushConstantSize, stages);
    // A null device gives just the description, which is all the layout needs; the object stays
    // alive until create has returned.
    const std::unique_ptr<vantle::RenderDescriptorSetBase> description = makeSet(set, nullptr);
    builder.addDescriptorSet(description->descriptorSetDesc);
    builder.end();
    return builder.create(device);
}

}  // namespace

// settings_ is initialised before the body runs, which matters because graphicsPass reads the
// colour format and sample count from it. Kinds that get no assignment below keep their default,
// empty Pass.
EmbeddedPassLibrary::EmbeddedPassLibrary(vantle::RenderDevice& device, const EmbeddedPassSettings& settings)
    : settings_(settings), indices_(describedIndices()) {
    const std::string samples = std::to_string(settings.sampleCount);
    // Only these counts select multisampled shaders; with any other count the three MS entries
    // stay empty.
    const bool multisampled = settings.sampleCount == 2 || settings.sampleCount == 4 || settings.sampleCount == 8;
    // The enum value is the array index. The array has BoxFilter + 1 elements, so BoxFilter must
    // remain the highest kind.
    auto at = [this](FramebufferPassKind kind) -> Pass& { return passes_[static_cast<int>(kind)]; };
    // The last argument is {writesDepth, requested}: here no depth write, but the sample count of
    // the settings. The number before it is the push-constant size in bytes.
    at(FramebufferPassKind::ChangesDrawColor) =
        graphicsPass(device, "FbChangesDrawColorPS", FramebufferSetKind::ChangesDraw, 8, {false, true});
    at(FramebufferPassKind::ChangesDrawDepth) =
        graphicsPass(device, "FbChangesDrawDepthPS", FramebufferSetKind::ChangesDraw, 8, {true, true});
    at(FramebufferPassKind::CopyDepthToColor) =
        graphicsPass(device, "RtCopyDepthToColorPS", FramebufferSetKind::RenderTargetCopy, 4, {false, false});
    at(FramebufferPassKind::CopyColorToDepth) =
        graphicsPass(device, "RtCopyColorToDepthPS", FramebufferSetKind::RenderTargetCopy, 4, {true, false});
    at(FramebufferPassKind::TextureCopy) =
        graphicsPass(device, "TextureCopyPS", FramebufferSetKind::TextureCopy, 16, {false, false});
    if (multisampled) {
        // The sample count is part of the shader name: 4 gives "RtCopyDepthToColorMS4PS".
        at(FramebufferPassKind::CopyDepthToColorMS) = graphicsPass(
            device, "RtCopyDepthToColorMS" + samples + "PS", FramebufferSetKind::RenderTargetCopy, 4, {false, true});
        at(FramebufferPassKind::CopyColorToDepthMS) = graphicsPass(
            device, "RtCopyColorToDepthMS" + samples + "PS", FramebufferSetKind::RenderTargetCopy, 4, {true, true});
        // The shader varies with the sample count, yet requested is false, so the pipeline draws
        // to a single-sample target.
        at(FramebufferPassKind::TextureCopyMS) =
            graphicsPass(device, "TextureCopyMS" + samples + "PS", FramebufferSetKind::TextureCopy, 16, {false, false});
    }
    at(FramebufferPassKind::BoxFilter) = computePass(device, "BoxFilterCS", FramebufferSetKind::BoxFilter, 24);
}

// Members are destroyed in reverse order of declaration, so within each Pass the pipeline goes
// before the layout it was created with.
EmbeddedPassLibrary::~EmbeddedPassLibrary() = default;

EmbeddedPassLibrary::Pass EmbeddedPassLibrary::graphicsPass(vantle::RenderDevice& device, const std::string& shader,
                                                            FramebufferSetKind set, uint32_t pushConstantSize,
                                                            GraphicsState state) const {
    Pass made;
    made.layout = layoutOf(device, set, pushConstantSize, vantle::RenderShaderStageFlag::PIXEL);
    const std::span<const uint32_t> vertexWords = moduleWords("FullScreenVS");
    const std::span<const uint32_t> pixelWords = moduleWords(shader);
    // The size is passed in bytes, not words: a span of 100 words gives 400. Both shader objects
    // are locals and are released on return; the Pass keeps only the layout and the pipeline.
    auto vertex = device.createShader(vertexWords.data(), vertexWords.size_bytes(), "VSMain",
                                      vantle::RenderShaderFormat::SPIRV);
    auto pixel =
        device.createShader(pixelWords.data(), pixelWords.size_bytes(), "PSMain", vantle::RenderShaderFormat::SPIRV);

    vantle::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = made.layout.get();
    desc.vertexShader = vertex.get();
    desc.pixelShader = pixel.get();
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = Ulvo::RenderTarget::colorBufferFormat(settings_.hdr);
    vantle::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    // ONE and ZERO with ADD give source * 1 + destination * 0, so the shader's output replaces
    // what the target held, in colour and alpha alike.
    blend.srcBlend = vantle::RenderBlend::ONE;
    blend.dstBlend = vantle::RenderBlend::ZERO;
    blend.blendOp = vantle::RenderBlendOperation::ADD;
    blend.srcBlendAlpha = vantle::RenderBlend::ONE;
    blend.dstBlendAlpha = vantle::RenderBlend::ZERO;
    blend.blendOpAlpha = vantle::RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = 0xF;
    desc.primitiveTopology = vantle::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = vantle::RenderCullMode::NONE;
    desc.frontFace = vantle::RenderFrontFace::CLOCKWISE;
    desc.depthFunction = vantle::RenderComparisonFunction::NEVER;
    // Depth writes happen in Vulkan only while the depth test is enabled, so the test is switched
    // on with ALWAYS: each fragment passes and its depth is stored whatever was there before. The
    // colour target stays declared in these passes too.
    if (state.writesDepth) {
        desc.depthTargetFormat = Ulvo::RenderTarget::depthBufferFormat();
        desc.depthEnabled = true;
        desc.depthWriteEnabled = true;
        desc.depthFunction = vantle::RenderComparisonFunction::ALWAYS;
    }
    // With a setting of 4, ChangesDrawColor is built for 4 samples and CopyDepthToColor for 1.
    desc.multisampling.sampleCount = state.requested ? settings_.sampleCount : 1;
    made.pipeline = device.createGraphicsPipeline(desc);
    return made;
}

// The compute counterpart of graphicsPass: the same layout helper, but with push constants visible
// to the compute stage, one module, and no target or sample state.
EmbeddedPassLibrary::Pass EmbeddedPassLibrary::computePass(vantle::RenderDevice& device, const std::string& shader,
                                                           FramebufferSetKind set, uint32_t pushConstantSize) const {
    Pass made;
    made.layout = layoutOf(device, set, pushConstantSize, vantle::RenderShaderStageFlag::COMPUTE);
    const std::span<const uint32_t> words = moduleWords(shader);
    auto module = device.createShader(words.data(), words.size_bytes(), "CSMain", vantle::RenderShaderFormat::SPIRV);
    vantle::RenderComputePipelineDesc desc;
    desc.pipelineLayout = made.layout.get();
    desc.computeShader = module.get();
    made.pipeline = device.createComputePipeline(desc);
    return made;
}

// A kind that was not built yields two null pointers rather than an error, so callers must check
// before binding.
Ulvo::FramebufferPass EmbeddedPassLibrary::pass(FramebufferPassKind kind) const {
    const Pass& chosen = passes_[static_cast<int>(kind)];
    return {chosen.pipeline.get(), chosen.layout.get()};
}

std::unique_ptr<vantle::RenderDescriptorSet> EmbeddedPassLibrary::createSet(vantle::RenderDevice& device,
                                                                           FramebufferSetKind kind) const {
    // The wrapper from makeSet is a temporary. Its descriptorSet is moved out to the caller, who
    // then owns it, and the rest of the wrapper is destroyed at the end of this statement.
    return std::move(makeSet(kind, &device)->descriptorSet);
}

}  // namespace framebuffer_tests
