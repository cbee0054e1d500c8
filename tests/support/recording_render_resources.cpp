// Resources, views, pipelines and descriptor sets of the recording backend.
#include "support/recording_render_objects.h"

namespace test_support {

using namespace vantle;

RecordingBuffer::RecordingBuffer(std::shared_ptr<RenderCallLog> log, const RenderBufferDesc& desc, bool failed)
    : Recorded(std::move(log), "buffer"), desc(desc), failed_(failed) {}

void* RecordingBuffer::map(uint32_t subresource, const RenderRange* readRange) {
    record("map", subresource, optionalRecord(readRange));
    if (failed_) {
        return nullptr;
    }
    if (memory_.empty()) {
        memory_.resize(desc.size);
    }
    return memory_.data();
}

void RecordingBuffer::unmap(uint32_t subresource, const RenderRange* writtenRange) {
    record("unmap", subresource, optionalRecord(writtenRange));
}

std::unique_ptr<RenderBufferFormattedView> RecordingBuffer::createBufferFormattedView(RenderFormat format) {
    auto view = std::make_unique<RecordingBufferFormattedView>(log(), "bufferFormattedView");
    record("createBufferFormattedView", format, Raw{view->recordedName()});
    return view;
}

void RecordingBuffer::setName(const std::string& name) { record("setName", name); }

uint64_t RecordingBuffer::getDeviceAddress() const {
    record("getDeviceAddress");
    return reinterpret_cast<uintptr_t>(this);
}

RecordingTexture::RecordingTexture(std::shared_ptr<RenderCallLog> log, const RenderTextureDesc& desc)
    : Recorded(std::move(log), "texture"), desc(desc) {}

std::unique_ptr<RenderTextureView> RecordingTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    auto view = std::make_unique<RecordingTextureView>(log(), "textureView");
    record("createTextureView", viewDesc, Raw{view->recordedName()});
    return view;
}

void RecordingTexture::setName(const std::string& name) { record("setName", name); }

void RecordingShader::setName(const std::string& name) { record("setName", name); }

void RecordingPipeline::setName(const std::string& name) { record("setName", name); }

RenderPipelineProgram RecordingPipeline::getProgram(const std::string& name) const {
    record("getProgram", name);
    return RenderPipelineProgram{0};
}

void RecordingDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                       const RenderBufferStructuredView* structuredView,
                                       const RenderBufferFormattedView* formattedView) {
    record("setBuffer", descriptorIndex, buffer, bufferSize, optionalRecord(structuredView), formattedView);
}

void RecordingDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture,
                                        RenderTextureLayout textureLayout, const RenderTextureView* textureView) {
    record("setTexture", descriptorIndex, texture, textureLayout, textureView);
}

void RecordingDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    record("setSampler", descriptorIndex, sampler);
}

void RecordingDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                      const RenderAccelerationStructure* accelerationStructure) {
    record("setAccelerationStructure", descriptorIndex, accelerationStructure);
}

RecordingQueryPool::RecordingQueryPool(std::shared_ptr<RenderCallLog> log, uint32_t queryCount)
    : Recorded(std::move(log), "queryPool"), results_(queryCount, 0) {}

void RecordingQueryPool::queryResults() { record("queryResults"); }

const uint64_t* RecordingQueryPool::getResults() const {
    record("getResults");
    return results_.data();
}

uint32_t RecordingQueryPool::getCount() const {
    record("getCount");
    return static_cast<uint32_t>(results_.size());
}

std::unique_ptr<RenderBuffer> RecordingPool::createBuffer(const RenderBufferDesc& desc) {
    auto buffer = std::make_unique<RecordingBuffer>(log(), desc);
    record("createBuffer", desc, Raw{buffer->recordedName()});
    return buffer;
}

std::unique_ptr<RenderTexture> RecordingPool::createTexture(const RenderTextureDesc& desc) {
    auto texture = std::make_unique<RecordingTexture>(log(), desc);
    record("createTexture", desc, Raw{texture->recordedName()});
    return texture;
}

RecordingFramebuffer::RecordingFramebuffer(std::shared_ptr<RenderCallLog> log, const RenderFramebufferDesc& desc)
    : Recorded(std::move(log), "framebuffer") {
    const RenderTexture* sizing = desc.colorAttachmentsCount > 0 && desc.colorAttachments != nullptr
                                      ? desc.colorAttachments[0]
                                      : desc.depthAttachment;
    if (const auto* texture = dynamic_cast<const RecordingTexture*>(sizing)) {
        width_ = texture->desc.width;
        height_ = texture->desc.height;
    }
}

uint32_t RecordingFramebuffer::getWidth() const {
    record("getWidth");
    return width_;
}

uint32_t RecordingFramebuffer::getHeight() const {
    record("getHeight");
    return height_;
}

}  // namespace test_support
