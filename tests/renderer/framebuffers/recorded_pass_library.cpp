#include "recorded_pass_library.h"

#include "support/render_records_text.h"

namespace framebuffer_tests {

using Ulvo::FramebufferPassKind;
using Ulvo::FramebufferSetKind;

namespace {

bool isGraphics(FramebufferPassKind kind) {
    return kind >= FramebufferPassKind::ChangesDrawColor && kind <= FramebufferPassKind::TextureCopyMS;
}

}  // namespace

RecordedPassLibrary::RecordedPassLibrary(vantle::RenderDevice& device, bool hdr, bool hardwareResolve)
    : hdr_(hdr), hardwareResolve_(hardwareResolve) {
    indices_.changesClear = {3};
    indices_.changesInput = {4, 5, 6};
    indices_.changesOutput = {7, 8, 9};
    indices_.changesDraw = {10, 11, 12};
    indices_.writeBuffer = {13};
    indices_.writeTexture = {14};
    indices_.renderTargetCopy = {15};
    indices_.textureCopy = {16};
    indices_.boxFilter = {17, 18};
    indices_.reinterpret = {19, 20, 21};
    for (int i = 0; i < passCount; ++i) {
        layouts_[i] = device.createPipelineLayout({});
        if (isGraphics(static_cast<FramebufferPassKind>(i))) {
            vantle::RenderGraphicsPipelineDesc desc;
            desc.pipelineLayout = layouts_[i].get();
            pipelines_[i] = device.createGraphicsPipeline(desc);
        } else {
            vantle::RenderComputePipelineDesc desc;
            desc.pipelineLayout = layouts_[i].get();
            pipelines_[i] = device.createComputePipeline(desc);
        }
    }
}

Ulvo::FramebufferPass RecordedPassLibrary::pass(FramebufferPassKind kind) const {
    const auto i = static_cast<size_t>(kind);
    return {pipelines_[i].get(), layouts_[i].get()};
}

std::unique_ptr<vantle::RenderDescriptorSet> RecordedPassLibrary::createSet(vantle::RenderDevice& device,
                                                                            FramebufferSetKind kind) const {
    // One range of 16; the recording backend checks no descriptor index against it.
    const vantle::RenderDescriptorRange range{kind == FramebufferSetKind::ChangesClear
                                                  ? vantle::RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER
                                                  : vantle::RenderDescriptorRangeType::TEXTURE,
                                              16, 0, nullptr};
    vantle::RenderDescriptorSetDesc desc;
    desc.descriptorRanges = &range;
    desc.descriptorRangesCount = 1;
    return device.createDescriptorSet(desc);
}

std::string RecordedPassLibrary::pipelineName(FramebufferPassKind kind) const {
    return test_support::objectName(pass(kind).pipeline);
}

std::string RecordedPassLibrary::layoutName(FramebufferPassKind kind) const {
    return test_support::objectName(pass(kind).layout);
}

RecordedReadbackTarget::RecordedReadbackTarget(vantle::RenderDevice& device, uint32_t samples) : samples(samples) {
    vantle::RenderTextureDesc desc = vantle::RenderTextureDesc::Texture2D(
        640, 480, vantle::RenderFormat::R8G8B8A8_UNORM, vantle::RenderTextureFlag::RENDER_TARGET);
    desc.multisampling.sampleCount = samples;
    texture = device.createTexture(desc);
}

void RecordedReadbackTarget::resolveTarget(Ulvo::RenderWorker& worker, const Ulvo::FramebufferPassLibrary&) {
    // A mark in the log where the resolve is recorded.
    worker.commandList->resolveTexture(texture.get(), texture.get());
    resolves += 1;
}

}  // namespace framebuffer_tests
