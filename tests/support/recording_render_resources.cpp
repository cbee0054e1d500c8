// Resources, views, pipelines and descriptor sets of the recording backend.
#include "support/recording_render_objects.h"

namespace test_support {

using namespace vantle;

// A buffer flagged as failed is still a complete object that records its calls; the flag shows
// only in map, which then returns nullptr.
RecordingBuffer::RecordingBuffer(std::shared_ptr<RenderCallLog> log, const RenderBufferDesc& desc, bool failed)
    : Recorded(std::move(log), "buffer"), desc(desc), failed_(failed) {}

// The call is recorded before the failure check, so a failed map appears in the log as well. On
// success the caller gets ordinary CPU memory owned by this buffer, which must not be used after
// the buffer is destroyed.
void* RecordingBuffer::map(uint32_t subresource, const RenderRange* readRange) {
    record("map", subresource, optionalRecord(readRange));
    if (failed_) {
        return nullptr;
    }
    // Storage is allocated on the first successful map, so buffers that are never mapped cost no
    // memory. A later map finds it non-empty and returns the same bytes, with earlier writes still
    // in them.
    if (memory_.empty()) {
        memory_.resize(desc.size);
    }
    return memory_.data();
}

void RecordingBuffer::unmap(uint32_t subresource, const RenderRange* writtenRange) {
    record("unmap", subresource, optionalRecord(writtenRange));
}

std::unique_ptr<RenderBufferFormattedView> RecordingBuffer::createBufferFormattedView(RenderFormat format) {
    // The view is made before the call is recorded because the log entry includes the view's name.
    auto view = std::make_unique<RecordingBufferFormattedView>(log(), "bufferFormattedView");
    record("createBufferFormattedView", format, Raw{view->recordedName()});
    return view;
}

void RecordingBuffer::setName(const std::string& name) {
    record("setName", name);
}

uint64_t RecordingBuffer::getDeviceAddress() const {
    record("getDeviceAddress");
    // The object's own address serves as the device address. It is non-zero and unique among live
    // buffers, but it differs between runs and does not point at the bytes that map returns.
    return reinterpret_cast<uintptr_t>(this);
}

RecordingTexture::RecordingTexture(std::shared_ptr<RenderCallLog> log, const RenderTextureDesc& desc)
    : Recorded(std::move(log), "texture"), desc(desc) {}

std::unique_ptr<RenderTextureView> RecordingTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    auto view = std::make_unique<RecordingTextureView>(log(), "textureView");
    record("createTextureView", viewDesc, Raw{view->recordedName()});
    return view;
}

void RecordingTexture::setName(const std::string& name) {
    record("setName", name);
}

RecordingSampler::RecordingSampler(std::shared_ptr<RenderCallLog> log, const RenderSamplerDesc& desc)
    : Recorded(std::move(log), "sampler"), desc(desc) {}

// The desc only points at its arrays, so they are copied here and the layout can be inspected
// after the caller's arrays are gone. Of the root descriptors only the count is kept.
RecordingPipelineLayout::RecordingPipelineLayout(std::shared_ptr<RenderCallLog> log,
                                                 const RenderPipelineLayoutDesc& desc)
    : Recorded(std::move(log), "pipelineLayout"),
      rootDescriptorCount(desc.rootDescriptorDescsCount),
      isLocal(desc.isLocal),
      allowInputLayout(desc.allowInputLayout) {
    if (desc.pushConstantRanges != nullptr) {
        pushConstantRanges.assign(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount);
    }
    // All sets are created up front, so the reference taken in the loop stays valid while the
    // nested lists are filled.
    sets.resize(desc.descriptorSetDescsCount);
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        const RenderDescriptorSetDesc& setDesc = desc.descriptorSetDescs[i];
        Set& set = sets[i];
        set.lastRangeIsBoundless = setDesc.lastRangeIsBoundless;
        set.boundlessRangeSize = setDesc.boundlessRangeSize;
        set.ranges.assign(setDesc.descriptorRanges, setDesc.descriptorRanges + setDesc.descriptorRangesCount);
        // Runs parallel to ranges: samplers[r] belongs to ranges[r] and stays empty when that
        // range has no immutable samplers.
        set.samplers.resize(set.ranges.size());
        for (size_t r = 0; r < set.ranges.size(); r++) {
            RenderDescriptorRange& range = set.ranges[r];
            if (range.immutableSampler != nullptr) {
                set.samplers[r].assign(range.immutableSampler, range.immutableSampler + range.count);
                // The copied range still points at the caller's sampler array. It is redirected to
                // the copy held in samplers[r], which must not be resized afterwards or this
                // pointer would dangle.
                range.immutableSampler = set.samplers[r].data();
            }
        }
    }
}

RecordingShader::RecordingShader(std::shared_ptr<RenderCallLog> log, RecordedShaderSource source)
    : Recorded(std::move(log), "shader"), source(std::move(source)) {}

void RecordingShader::setName(const std::string& name) {
    record("setName", name);
}

// A null shader and a shader of another class both make the cast yield null, so either gives an
// empty source instead of a crash.
RecordedShaderSource RecordingShader::sourceOf(const RenderShader* shader) {
    const auto* recorded = dynamic_cast<const RecordingShader*>(shader);
    return recorded != nullptr ? recorded->source : RecordedShaderSource{};
}

// Copying the desc copies its pointers only. The shader source is therefore taken by value and the
// constants are moved to storage owned by the pipeline, so both stay readable after the caller's
// objects are gone.
RecordingPipeline::RecordingPipeline(std::shared_ptr<RenderCallLog> log, const RenderComputePipelineDesc& desc)
    : Recorded(std::move(log), "pipeline"),
      computeDesc(desc),
      computeShader(RecordingShader::sourceOf(desc.computeShader)) {
    computeDesc->specConstants = keepSpecConstants(desc.specConstants, desc.specConstantsCount);
}

RecordingPipeline::RecordingPipeline(std::shared_ptr<RenderCallLog> log, const RenderGraphicsPipelineDesc& desc)
    : Recorded(std::move(log), "pipeline"),
      graphicsDesc(desc),
      vertexShader(RecordingShader::sourceOf(desc.vertexShader)),
      pixelShader(RecordingShader::sourceOf(desc.pixelShader)) {
    graphicsDesc->specConstants = keepSpecConstants(desc.specConstants, desc.specConstantsCount);
    if (desc.inputSlots != nullptr) {
        inputSlots_.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
        graphicsDesc->inputSlots = inputSlots_.data();
    }
    if (desc.inputElements != nullptr) {
        inputElements_.assign(desc.inputElements, desc.inputElements + desc.inputElementsCount);
        for (const RenderInputElement& element : inputElements_) {
            // A null name still adds an empty entry, which keeps semanticNames_ and inputElements_
            // aligned by index.
            semanticNames_.emplace_back(element.semanticName != nullptr ? element.semanticName : "");
        }
        // Pointers are taken in a second loop, once semanticNames_ has stopped growing. Growth can
        // move the strings, and a short string keeps its characters inside the object, so an
        // earlier c_str() could dangle. Null names stay null.
        for (size_t i = 0; i < inputElements_.size(); i++) {
            if (inputElements_[i].semanticName != nullptr) {
                inputElements_[i].semanticName = semanticNames_[i].c_str();
            }
        }
        graphicsDesc->inputElements = inputElements_.data();
    }
}

// Both constructors use this to replace the caller's pointer with one into specConstants_. The
// result is valid as long as that vector is unchanged; null input stays null whatever the count.
const RenderSpecConstant* RecordingPipeline::keepSpecConstants(const RenderSpecConstant* constants, uint32_t count) {
    if (constants == nullptr) {
        return nullptr;
    }
    specConstants_.assign(constants, constants + count);
    return specConstants_.data();
}

void RecordingPipeline::setName(const std::string& name) {
    record("setName", name);
}

RenderPipelineProgram RecordingPipeline::getProgram(const std::string& name) const {
    record("getProgram", name);
    // Every name gets the same program value; the name matters only in the log.
    return RenderPipelineProgram{0};
}

// The setters only record and keep no binding, so writing the same index twice gives two log
// entries, not one replaced value.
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

// One zero per query. queryResults only logs the request and leaves these values as they are.
RecordingQueryPool::RecordingQueryPool(std::shared_ptr<RenderCallLog> log, uint32_t queryCount)
    : Recorded(std::move(log), "queryPool"), results_(queryCount, 0) {}

void RecordingQueryPool::queryResults() {
    record("queryResults");
}

const uint64_t* RecordingQueryPool::getResults() const {
    record("getResults");
    return results_.data();
}

uint32_t RecordingQueryPool::getCount() const {
    record("getCount");
    return static_cast<uint32_t>(results_.size());
}

// Two limits give three outcomes. With largestBufferSize 1000 and largestNonNullBufferSize 5000,
// size 800 works, size 2000 gives a buffer whose map returns nullptr, and size 6000 gives no
// buffer at all. A size equal to a limit is still within it.
std::unique_ptr<RenderBuffer> RecordingPool::createBuffer(const RenderBufferDesc& desc) {
    if (desc.size > context_->settings.largestNonNullBufferSize) {
        record("createBuffer", desc, Raw{"null"});
        return nullptr;
    }
    auto buffer = std::make_unique<RecordingBuffer>(log(), desc, desc.size > context_->settings.largestBufferSize);
    record("createBuffer", desc, Raw{buffer->recordedName()});
    return buffer;
}

std::unique_ptr<RenderTexture> RecordingPool::createTexture(const RenderTextureDesc& desc) {
    if (context_->settings.textureCreationFails) {
        // The failed attempt is logged with "null" in place of a texture name.
        record("createTexture", desc, Raw{"null"});
        return nullptr;
    }
    auto texture = std::make_unique<RecordingTexture>(log(), desc);
    record("createTexture", desc, Raw{texture->recordedName()});
    return texture;
}

RecordingFramebuffer::RecordingFramebuffer(std::shared_ptr<RenderCallLog> log, const RenderFramebufferDesc& desc)
    : Recorded(std::move(log), "framebuffer") {
    // The first color attachment sets the size and the depth attachment is used only without one.
    // If the chosen pointer is null or not a RecordingTexture, width_ and height_ keep their
    // initial values.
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
