/*
 * Turns calls on render objects into lines of text in a shared log. Each object class joins a
 * render interface with Recorded, which takes a numbered name from the log at construction and
 * logs the destruction. Recorded::record passes the arguments to callText, which has argumentText
 * choose a form for each by its static type. Classes that depend on the settings hold a shared
 * const RecordingContext, while the others need only the log. Several classes also keep a copy of
 * their description, so that a test can inspect an object as well as the log.
 */
#pragma once
// The classes of the recording backend (see recording_render_backend.h).
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/recording_render_backend.h"
#include "support/render_records_text.h"

namespace test_support {

// Text that goes into the log as it is (arrays, optional records).
struct Raw {
    // Skips the quoting that argumentText gives a std::string: Raw{"device#1"} is logged as
    // device#1, the bare string with quotes around it.
    std::string text;
};

// "{record}", or "null" for a null pointer.
template <typename T>
Raw optionalRecord(const T* record) {
    // The record is read only when the pointer is set. The type needs a describe overload, or the
    // template does not compile.
    return Raw{record != nullptr ? "{" + describe(*record) + "}" : "null"};
}

// Wraps the array's text in Raw so that the whole array counts as one argument and is not quoted
// as a string.
template <typename T>
Raw arrayOf(const T* items, uint32_t count) {
    return Raw{describeArray(items, count)};
}

// One argument as it appears in the log.
template <typename T>
std::string argumentText(const T& value) {
    // The order of the tests matters. bool and the floating types are arithmetic too, and the two
    // special pointer types are pointers too, so each has to be caught before the broader test
    // further down.
    if constexpr (std::is_same_v<T, Raw>) {
        return value.text;
    } else if constexpr (std::is_same_v<T, bool>) {
        // Without this branch a bool would reach std::to_string and print as 1 or 0.
        return value ? "true" : "false";
    } else if constexpr (std::is_enum_v<T>) {
        // Enums appear as their number. The cast is needed because a scoped enum does not convert
        // to an integer by itself, and a new enumerator needs no change here.
        return std::to_string(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return numberText(value);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        // Quotes inside the value are not escaped, so the text between the outer quotes is exactly
        // what the caller passed.
        return "\"" + value + "\"";
    } else if constexpr (std::is_same_v<T, const char*>) {
        // Null is tested first, as a std::string cannot be built from it. A string literal passed
        // directly does not come here: it is deduced as a char array, which is why fixed words are
        // wrapped in Raw.
        return value != nullptr ? "\"" + std::string(value) + "\"" : "null";
    } else if constexpr (std::is_same_v<T, const void*>) {
        // Only the presence of the data is logged. An address would differ from run to run, and
        // the size is not known here.
        return value != nullptr ? "data" : "null";
    } else if constexpr (std::is_pointer_v<T>) {
        // Remaining pointers are taken to be backend objects and are logged by name, so a line can
        // be matched with the one that created the object.
        return objectName(value);
    } else {
        // Whatever is left is a record and needs a describe overload. A new description type
        // without one fails to compile here.
        return "{" + describe(value) + "}";
    }
}

// Builds "dispatch(8, 4, 1)" from the operation "dispatch" and the arguments 8, 4 and 1. Without
// arguments the result is "wait()".
template <typename... Args>
std::string callText(const char* operation, const Args&... arguments) {
    std::string text = operation;
    text += '(';
    // The fold below runs from left to right and clears this flag after the first argument, so the
    // separator comes before the second and later ones and there is none at the end.
    bool first = true;
    ((text += (first ? "" : ", ") + argumentText(arguments), first = false), ...);
    return text + ')';
}

// Base of every recording object: logs its calls under its name, and its destruction.
class Recorded : public RecordedObject {
public:
    // The base is initialised before log_, so the name is taken while the log parameter still
    // holds its pointer. The log must not be null.
    Recorded(std::shared_ptr<RenderCallLog> log, const std::string& kind)
        : RecordedObject(log->newObjectName(kind)), log_(std::move(log)) {}
    // Runs after the derived class's members are gone, so objects it owned, such as a swap chain's
    // textures, log their destroy lines before their owner does. The name and the log pointer are
    // still alive at this point.
    ~Recorded() override {
        record("destroy");
    }

protected:
    // Const, so that getters can log as well; the log is reached through a pointer and can still
    // change. A literal such as record("wait") picks this template, as it needs no conversion to
    // std::string, and gets its parentheses from callText.
    template <typename... Args>
    void record(const char* operation, const Args&... arguments) const {
        log_->record(recordedName() + "." + callText(operation, arguments...));
    }
    // For a call text that is already complete: nothing is added after the name and the dot, so
    // the caller supplies the parentheses.
    void record(const std::string& call) const {
        log_->record(recordedName() + "." + call);
    }

    // Returns a reference; handing it to a constructor that takes the pointer by value gives the
    // new object its own share of the log.
    const std::shared_ptr<RenderCallLog>& log() const {
        return log_;
    }

private:
    // Each object owns a share of the log, so the destroy line can be written even when the test
    // has already let go of its own pointer.
    std::shared_ptr<RenderCallLog> log_;
};

// Held as const by the interface, device, queues, pools and swap chains of one backend. That fixes
// the settings and the log pointer, while the log itself still accepts lines.
struct RecordingContext {
    std::shared_ptr<RenderCallLog> log;
    RecordingBackendSettings settings;
};

class RecordingBuffer final : public vantle::RenderBuffer, public Recorded {
public:
    // A failed buffer has no memory: map gives null.
    RecordingBuffer(std::shared_ptr<RenderCallLog> log, const vantle::RenderBufferDesc& desc, bool failed = false);
    void* map(uint32_t subresource, const vantle::RenderRange* readRange) override;
    void unmap(uint32_t subresource, const vantle::RenderRange* writtenRange) override;
    std::unique_ptr<vantle::RenderBufferFormattedView> createBufferFormattedView(vantle::RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;

    // A copy made at construction that a test can read directly. Being const, it also rules out
    // assigning one buffer to another.
    const vantle::RenderBufferDesc desc;

private:
    bool failed_ = false;
    // Owned by the buffer, so a pointer into these bytes ends with the buffer, whether or not it
    // was unmapped.
    std::vector<uint8_t> memory_;
};

class RecordingTexture final : public vantle::RenderTexture, public Recorded {
public:
    RecordingTexture(std::shared_ptr<RenderCallLog> log, const vantle::RenderTextureDesc& desc);
    // The parameter has the same name as the texture's own description. A definition that keeps
    // the name sees the view's description and has to write this->desc for the texture's.
    std::unique_ptr<vantle::RenderTextureView> createTextureView(const vantle::RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;

    const vantle::RenderTextureDesc desc;
};

// Has no state beyond its name. The inherited constructor takes the kind, so whoever creates the
// view decides how it is named.
class RecordingBufferFormattedView final : public vantle::RenderBufferFormattedView, public Recorded {
public:
    using Recorded::Recorded;
};

class RecordingTextureView final : public vantle::RenderTextureView, public Recorded {
public:
    using Recorded::Recorded;
};

class RecordingSampler final : public vantle::RenderSampler, public Recorded {
public:
    // The pair of log and description is what the device's created() looks for. Changing these
    // parameters would send samplers to the branch that passes a kind.
    RecordingSampler(std::shared_ptr<RenderCallLog> log, const vantle::RenderSamplerDesc& desc);

    const vantle::RenderSamplerDesc desc;
};

// Carries no signalled state, so a test follows it by name: the device passes the kind
// "commandFence", which gives "commandFence#1" for the first one in a log.
class RecordingCommandFence final : public vantle::RenderCommandFence, public Recorded {
public:
    using Recorded::Recorded;
};

class RecordingCommandSemaphore final : public vantle::RenderCommandSemaphore, public Recorded {
public:
    using Recorded::Recorded;
};

// Keeps a copy of its description, arrays included.
class RecordingPipelineLayout final : public vantle::RenderPipelineLayout, public Recorded {
public:
    RecordingPipelineLayout(std::shared_ptr<RenderCallLog> log, const vantle::RenderPipelineLayoutDesc& desc);

    struct Set {
        // A range's immutable samplers, when it has them, point into `samplers` at its index.
        std::vector<vantle::RenderDescriptorRange> ranges;
        // The samplers themselves are borrowed; only the lists of pointers are owned. Moving a Set
        // keeps the inner lists where they are, but copying one leaves the copy's ranges pointing
        // into the original's lists.
        std::vector<std::vector<const vantle::RenderSampler*>> samplers;
        bool lastRangeIsBoundless = false;
        uint32_t boundlessRangeSize = 0;
    };

    std::vector<vantle::RenderPushConstantRange> pushConstantRanges;
    std::vector<Set> sets;
    uint32_t rootDescriptorCount = 0;
    bool isLocal = false;
    bool allowInputLayout = false;
};

// Its description is logged by the device but not kept, because the class has only the constructor
// from a kind.
class RecordingAccelerationStructure final : public vantle::RenderAccelerationStructure, public Recorded {
public:
    using Recorded::Recorded;
};

// What a shader was made from. The bytecode is borrowed: it identifies the caller's module.
struct RecordedShaderSource {
    // Good for comparing with the caller's pointer. It must not be read unless the caller's bytes
    // are known to be still there, as nothing here keeps them alive.
    const void* bytecode = nullptr;
    uint64_t byteCount = 0;
    std::string entryPointName;
    // UNKNOWN, a null pointer and a size of 0 together make up the empty source that stands for no
    // shader.
    vantle::RenderShaderFormat format = vantle::RenderShaderFormat::UNKNOWN;
};

class RecordingShader final : public vantle::RenderShader, public Recorded {
public:
    RecordingShader(std::shared_ptr<RenderCallLog> log, RecordedShaderSource source);
    void setName(const std::string& name) override;

    // The source of a shader of this backend; an empty source for null.
    static RecordedShaderSource sourceOf(const vantle::RenderShader* shader);

    // Held by value, entry point name included, so a copy of it remains usable after the shader is
    // destroyed, apart from the borrowed bytecode.
    const RecordedShaderSource source;
};

// A compute or graphics pipeline keeps a copy of its description: its input slots, input
// elements (with their semantic names) and specialization constants are copied too, and the
// copy points at them. The shaders and the layout it names are borrowed from the caller.
class RecordingPipeline final : public vantle::RenderPipeline, public Recorded {
public:
    using Recorded::Recorded;
    // This constructor and the next are told apart by the description type. A ray tracing pipeline
    // uses the inherited one with a kind, which leaves both optional descriptions empty.
    RecordingPipeline(std::shared_ptr<RenderCallLog> log, const vantle::RenderComputePipelineDesc& desc);
    RecordingPipeline(std::shared_ptr<RenderCallLog> log, const vantle::RenderGraphicsPipelineDesc& desc);
    void setName(const std::string& name) override;
    // Answers without logging, unlike the swap chain's method of the same name, so a test cannot
    // see from the log that it was called.
    bool isEmpty() const override {
        return false;
    }
    vantle::RenderPipelineProgram getProgram(const std::string& name) const override;

    // Test for a value before reading: which description is present depends on the constructor
    // used.
    std::optional<vantle::RenderComputePipelineDesc> computeDesc;
    std::optional<vantle::RenderGraphicsPipelineDesc> graphicsDesc;
    // The sources of the shaders the description names, taken at creation, so they are known
    // after the shaders are gone; empty for a stage the pipeline does not have.
    RecordedShaderSource computeShader;
    RecordedShaderSource vertexShader;
    RecordedShaderSource pixelShader;

private:
    const vantle::RenderSpecConstant* keepSpecConstants(const vantle::RenderSpecConstant* constants, uint32_t count);

    // The kept description points into this vector, so it must not grow once such a pointer has
    // been taken. The same goes for the slots and elements below, and a memberwise copy of the
    // pipeline would still point at the original's vectors.
    std::vector<vantle::RenderSpecConstant> specConstants_;
    std::vector<vantle::RenderInputSlot> inputSlots_;
    std::vector<vantle::RenderInputElement> inputElements_;
    // Input elements refer to the characters of these strings. A short string usually stores them
    // inside the object itself, so even moving the strings when the vector grows would break those
    // pointers.
    std::vector<std::string> semanticNames_;
};

// Has no fields for what is bound, so a test learns the contents of a set from the log lines and
// not from the object.
class RecordingDescriptorSet final : public vantle::RenderDescriptorSet, public Recorded {
public:
    using Recorded::Recorded;
    void setBuffer(uint32_t descriptorIndex, const vantle::RenderBuffer* buffer, uint64_t bufferSize,
                   const vantle::RenderBufferStructuredView* structuredView,
                   const vantle::RenderBufferFormattedView* formattedView) override;
    void setTexture(uint32_t descriptorIndex, const vantle::RenderTexture* texture,
                    vantle::RenderTextureLayout textureLayout, const vantle::RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const vantle::RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const vantle::RenderAccelerationStructure* accelerationStructure) override;
};

class RecordingQueryPool final : public vantle::RenderQueryPool, public Recorded {
public:
    RecordingQueryPool(std::shared_ptr<RenderCallLog> log, uint32_t queryCount);
    void queryResults() override;
    const uint64_t* getResults() const override;
    uint32_t getCount() const override;

private:
    std::vector<uint64_t> results_;
};

// Its buffers and textures fail as the device's do under the same settings.
class RecordingPool final : public vantle::RenderPool, public Recorded {
public:
    // Takes the whole context, since the buffer limits and the texture failure switch are needed
    // at each creation and not just the log.
    explicit RecordingPool(std::shared_ptr<const RecordingContext> context)
        : Recorded(context->log, "pool"), context_(std::move(context)) {}
    std::unique_ptr<vantle::RenderBuffer> createBuffer(const vantle::RenderBufferDesc& desc) override;
    std::unique_ptr<vantle::RenderTexture> createTexture(const vantle::RenderTextureDesc& desc) override;

private:
    std::shared_ptr<const RecordingContext> context_;
};

// Its size is that of its first colour attachment, or of its depth attachment without one.
class RecordingFramebuffer final : public vantle::RenderFramebuffer, public Recorded {
public:
    RecordingFramebuffer(std::shared_ptr<RenderCallLog> log, const vantle::RenderFramebufferDesc& desc);
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;

private:
    // The class keeps the size but not the attachments, which have to be looked up in the
    // createFramebuffer line.
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// Declares no data members: nothing is collected between begin and end, and the order of the
// commands is the order of the lines in the log. Tests that check state at a draw have to read
// back from the draw line.
class RecordingCommandList final : public vantle::RenderCommandList, public Recorded {
public:
    explicit RecordingCommandList(std::shared_ptr<RenderCallLog> log);
    void begin() override;
    void end() override;
    void barriers(uint32_t stages, const vantle::RenderBufferBarrier* bufferBarriers, uint32_t bufferBarrierCount,
                  const vantle::RenderTextureBarrier* textureBarriers, uint32_t textureBarrierCount) override;
    void dispatch(uint32_t groupCountX, uint32_t groupCountY, uint32_t groupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, vantle::RenderBufferReference shaderBindingTable,
                   const vantle::RenderShaderBindingGroupsInfo& shaderBindingGroups) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance) override;
    void setPipeline(const vantle::RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const vantle::RenderPipelineLayout* pipelineLayout) override;
    // The data is untyped, so byteSize alone says how much may be read: 12 bytes make three words
    // in the log.
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                 uint32_t byteSize) override;
    void setComputeDescriptorSet(const vantle::RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const vantle::RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                  uint32_t byteSize) override;
    void setGraphicsDescriptorSet(const vantle::RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(vantle::RenderBufferReference bufferReference,
                                   uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const vantle::RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t byteOffset,
                                    uint32_t byteSize) override;
    void setRaytracingDescriptorSet(const vantle::RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const vantle::RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const vantle::RenderVertexBufferView* views, uint32_t viewCount,
                          const vantle::RenderInputSlot* inputSlots) override;
    void setViewports(const vantle::RenderViewport* viewports, uint32_t count) override;
    void setScissors(const vantle::RenderRect* rects, uint32_t count) override;
    void setFramebuffer(const vantle::RenderFramebuffer* framebuffer) override;
    void setDepthBias(float constantFactor, float clamp, float slopeFactor) override;
    void clearColor(uint32_t attachmentIndex, vantle::RenderColor colour, const vantle::RenderRect* rects,
                    uint32_t rectCount) override;
    // The first parameter has the same name as the method and hides it in any body that keeps that
    // name.
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                    const vantle::RenderRect* rects, uint32_t rectCount) override;
    void copyBufferRegion(vantle::RenderBufferReference dst, vantle::RenderBufferReference src,
                          uint64_t byteSize) override;
    void copyTextureRegion(const vantle::RenderTextureCopyLocation& dst, const vantle::RenderTextureCopyLocation& src,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const vantle::RenderBox* srcBox) override;
    void copyBuffer(const vantle::RenderBuffer* dst, const vantle::RenderBuffer* src) override;
    void copyTexture(const vantle::RenderTexture* dst, const vantle::RenderTexture* src) override;
    void resolveTexture(const vantle::RenderTexture* dst, const vantle::RenderTexture* src) override;
    void resolveTextureRegion(const vantle::RenderTexture* dst, uint32_t dstX, uint32_t dstY,
                              const vantle::RenderTexture* src, const vantle::RenderRect* srcRect,
                              vantle::RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const vantle::RenderAccelerationStructure* dst, vantle::RenderBufferReference scratch,
                            const vantle::RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const vantle::RenderAccelerationStructure* dst, vantle::RenderBufferReference scratch,
                         vantle::RenderBufferReference instances,
                         const vantle::RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const vantle::RenderTexture* texture) override;
    void resetQueryPool(const vantle::RenderQueryPool* queryPool, uint32_t firstQuery, uint32_t queryCount) override;
    void writeTimestamp(const vantle::RenderQueryPool* queryPool, uint32_t queryIndex) override;
};

class RecordingSwapChain final : public vantle::RenderSwapChain, public Recorded {
public:
    RecordingSwapChain(std::shared_ptr<const RecordingContext> context, const vantle::RenderSwapChainDesc& desc);
    bool present(uint32_t textureIndex, vantle::RenderCommandSemaphore* const* waitSemaphores,
                 uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    vantle::RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override;
    bool acquireTexture(vantle::RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    vantle::RenderWindow getWindow() const override;
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;

private:
    bool empty() const;

    std::shared_ptr<const RecordingContext> context_;
    vantle::RenderSwapChainDesc desc_;
    // Held by pointer, so the textures stay at the same address while the vector grows. They live
    // until the next successful resize or the end of the swap chain.
    std::vector<std::unique_ptr<RecordingTexture>> textures_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    // The index that acquireTexture hands out next; it stays below the number of textures whenever
    // there are any.
    uint32_t nextTexture_ = 0;
    // Starts enabled, and changes nothing but the answer of isVsyncEnabled.
    bool vsync_ = true;
};

}  // namespace test_support
