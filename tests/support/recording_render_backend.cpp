// The call log, and the interface, device, queues and swap chains of the recording backend.
#include "support/recording_render_backend.h"

#include "support/recording_render_objects.h"

#include <ostream>

namespace test_support {

using namespace vantle;

// The line is taken by value and moved in under the lock, so the order of the vector is the order
// in which the callers got the mutex. The mutex is not recursive, so a method that holds the guard
// must not call another locking method of this class.
void RenderCallLog::record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

// Returns a copy made under the lock, so a test can walk it while other threads go on recording.
// The copy does not grow with later calls.
std::vector<std::string> RenderCallLog::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RenderCallLog::callsStartingWith(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> matching;
    for (const std::string& call : calls_) {
        // A plain text match: "buffer#1" also selects the lines of "buffer#10", so to get one
        // object's calls the prefix needs the dot, as in "buffer#1.".
        if (call.starts_with(prefix)) {
            matching.push_back(call);
        }
    }
    return matching;
}

void RenderCallLog::clear() {
    std::lock_guard lock(mutex_);
    // The counters are left alone, so a name is not used twice in one log: if "buffer#2" was made
    // before the clear, the next buffer is "buffer#3".
    calls_.clear();
}

std::string RenderCallLog::newObjectName(const std::string& kind) {
    std::lock_guard lock(mutex_);
    // A kind seen for the first time is inserted with 0 and incremented before use, so its first
    // name ends in 1. Naming and logging take the lock separately, so with several threads the
    // create lines can appear in another order than the numbers.
    return kind + "#" + std::to_string(++counters_[kind]);
}

namespace {

class RecordingCommandQueue final : public RenderCommandQueue, public Recorded {
public:
    // Recorded is a base and is initialised before context_, so context->log is read before the
    // pointer is moved from. The context must not be null.
    RecordingCommandQueue(std::shared_ptr<const RecordingContext> context)
        : Recorded(context->log, "commandQueue"), context_(std::move(context)) {}

    std::unique_ptr<RenderCommandList> createCommandList() override {
        auto list = std::make_unique<RecordingCommandList>(log());
        // The list is built before the call is logged because its name is the last argument of the
        // line. Raw keeps that name free of quotes.
        record("createCommandList", Raw{list->recordedName()});
        return list;
    }

    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override {
        // The swap chain gets the whole context and not just the log, because it reads the window
        // size and refresh rate from the settings later on.
        auto swapChain = std::make_unique<RecordingSwapChain>(context_, desc);
        record("createSwapChain", desc, Raw{swapChain->recordedName()});
        return swapChain;
    }

    void executeCommandLists(RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override {
        // No list is run and no semaphore or fence changes state. The three arrays and the fence
        // become one log line, with the arrays as single arguments.
        record("executeCommandLists", arrayOf(commandLists, commandListCount),
               arrayOf(waitSemaphores, waitSemaphoreCount), arrayOf(signalSemaphores, signalSemaphoreCount),
               signalFence);
    }

    // Returns at once, since no work is ever pending here; the log line is the whole effect.
    void waitForCommandFence(RenderCommandFence* fence) override {
        record("waitForCommandFence", fence);
    }

private:
    std::shared_ptr<const RecordingContext> context_;
};

class RecordingDevice final : public RenderDevice, public Recorded {
public:
    explicit RecordingDevice(std::shared_ptr<const RecordingContext> context)
        : Recorded(context->log, "device"), context_(std::move(context)) {}

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override {
        return created<RecordingDescriptorSet>("createDescriptorSet", "descriptorSet", desc);
    }

    std::unique_ptr<RenderShader> createShader(const void* bytecode, uint64_t byteCount, const char* entryPointName,
                                               RenderShaderFormat shaderFormat) override {
        // A null entry point is stored as an empty string, because building a std::string from a
        // null pointer is undefined. The log line below receives the original pointer and so still
        // shows "null".
        auto shader = std::make_unique<RecordingShader>(
            log(),
            RecordedShaderSource{bytecode, byteCount, entryPointName != nullptr ? entryPointName : "", shaderFormat});
        record("createShader", bytecode, byteCount, entryPointName, shaderFormat, Raw{shader->recordedName()});
        return shader;
    }

    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override {
        return created<RecordingSampler>("createSampler", "sampler", desc);
    }

    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override {
        return created<RecordingPipeline>("createComputePipeline", "pipeline", desc);
    }

    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override {
        return created<RecordingPipeline>("createGraphicsPipeline", "pipeline", desc);
    }

    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override {
        // Uses the constructor inherited from Recorded, so the pipeline has neither a compute nor
        // a graphics description. What it was made from can be read only in the log line, which
        // also names the previous pipeline.
        auto pipeline = std::make_unique<RecordingPipeline>(log(), "pipeline");
        record("createRaytracingPipeline", desc, previousPipeline, Raw{pipeline->recordedName()});
        return pipeline;
    }

    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override {
        // The type goes into the log but is not passed on, so queues of different types behave
        // alike and share one number sequence.
        auto queue = std::make_unique<RecordingCommandQueue>(context_);
        record("createCommandQueue", type, Raw{queue->recordedName()});
        return queue;
    }

    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override {
        // The two limits give two kinds of failure, and this one is tested first. With a non-null
        // limit of 1000 and a memory limit of 100, size 2000 returns null, size 500 returns a
        // buffer marked as failed, and size 100 returns a working one. A size equal to a limit
        // still passes it.
        if (desc.size > context_->settings.largestNonNullBufferSize) {
            record("createBuffer", desc, Raw{"null"});
            return nullptr;
        }
        auto buffer = std::make_unique<RecordingBuffer>(log(), desc, desc.size > context_->settings.largestBufferSize);
        record("createBuffer", desc, Raw{buffer->recordedName()});
        return buffer;
    }

    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override {
        // No texture object is constructed on this path, so the failed call uses up no number and
        // leaves no destroy line.
        if (context_->settings.textureCreationFails) {
            record("createTexture", desc, Raw{"null"});
            return nullptr;
        }
        auto texture = std::make_unique<RecordingTexture>(log(), desc);
        record("createTexture", desc, Raw{texture->recordedName()});
        return texture;
    }

    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override {
        return created<RecordingAccelerationStructure>("createAccelerationStructure", "accelerationStructure", desc);
    }

    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override {
        // The pool shares the context so that its own createBuffer and createTexture can see the
        // same failure settings as the device.
        auto pool = std::make_unique<RecordingPool>(context_);
        record("createPool", desc, Raw{pool->recordedName()});
        return pool;
    }

    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override {
        return created<RecordingPipelineLayout>("createPipelineLayout", "pipelineLayout", desc);
    }

    std::unique_ptr<RenderCommandFence> createCommandFence() override {
        auto fence = std::make_unique<RecordingCommandFence>(log(), "commandFence");
        record("createCommandFence", Raw{fence->recordedName()});
        return fence;
    }

    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override {
        auto semaphore = std::make_unique<RecordingCommandSemaphore>(log(), "commandSemaphore");
        record("createCommandSemaphore", Raw{semaphore->recordedName()});
        return semaphore;
    }

    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override {
        auto framebuffer = std::make_unique<RecordingFramebuffer>(log(), desc);
        record("createFramebuffer", desc, Raw{framebuffer->recordedName()});
        return framebuffer;
    }

    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override {
        auto pool = std::make_unique<RecordingQueryPool>(log(), queryCount);
        record("createQueryPool", queryCount, Raw{pool->recordedName()});
        return pool;
    }

    // Fills in just the count and the two preferences. The mesh array is neither read nor logged,
    // and other fields of buildInfo keep what the caller put there.
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh*,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override {
        record("setBottomLevelASBuildInfo", meshCount, preferFastBuild, preferFastTrace);
        buildInfo.meshCount = meshCount;
        buildInfo.preferFastBuild = preferFastBuild;
        buildInfo.preferFastTrace = preferFastTrace;
    }

    // The counterpart for instances: the instance array is ignored, and only the count and the two
    // preferences are written back.
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance*,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override {
        record("setTopLevelASBuildInfo", instanceCount, preferFastBuild, preferFastTrace);
        buildInfo.instanceCount = instanceCount;
        buildInfo.preferFastBuild = preferFastBuild;
        buildInfo.preferFastTrace = preferFastTrace;
    }

    // Logs the program count of each of the four groups and the pipeline. The info record is not
    // written, so it comes back as the caller passed it, and the descriptor sets do not appear in
    // the log.
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo&, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet* const*) override {
        record("setShaderBindingTableInfo", groups.rayGen.programsCount, groups.miss.programsCount,
               groups.hitGroup.programsCount, groups.callable.programsCount, pipeline);
    }

    const RenderDeviceCapabilities& getCapabilities() const override {
        record("getCapabilities");
        // The reference points into the shared context, so it stays valid as long as some object
        // of this backend holds that context.
        return context_->settings.deviceCapabilities;
    }

    const RenderDeviceDescription& getDescription() const override {
        record("getDescription");
        return context_->settings.deviceDescription;
    }

    uint32_t getSampleCountsSupported(RenderFormat format) const override {
        record("getSampleCountsSupported", format);
        const auto& byFormat = context_->settings.sampleCountsByFormat;
        const auto found = byFormat.find(format);
        // An entry for the format replaces the general value and is not combined with it: with 0x5
        // stored for one format and the default of 0x1, that format gets 0x5 and the others get
        // 0x1.
        return found != byFormat.end() ? found->second : context_->settings.sampleCountsSupported;
    }

    // Answers false whatever the settings say; a test can still see from the log that the question
    // was asked.
    bool reservedQueryA() const override {
        record("reservedQueryA");
        return false;
    }

    bool reservedQueryB() const override {
        record("reservedQueryB");
        return false;
    }

private:
    // Makes an object of a class constructed from (log, description) when it keeps its
    // description, else from (log, kind), and logs the call with its description and the new
    // object's name.
    template <typename Object, typename Desc>
    std::unique_ptr<Object> created(const char* operation, const char* kind, const Desc& desc) {
        std::unique_ptr<Object> object;
        // The choice has to be made at compile time, as a class like RecordingSampler declares no
        // constructor from a kind. RecordingSampler, RecordingPipelineLayout and RecordingPipeline
        // take the first branch, while RecordingDescriptorSet and RecordingAccelerationStructure
        // take the second. The kind argument is used only in the second.
        if constexpr (std::is_constructible_v<Object, std::shared_ptr<RenderCallLog>, const Desc&>) {
            object = std::make_unique<Object>(log(), desc);
        } else {
            object = std::make_unique<Object>(log(), kind);
        }
        record(operation, desc, Raw{object->recordedName()});
        return object;
    }

    // Shared ownership, so the device and what it creates can outlive the interface and still read
    // the settings.
    std::shared_ptr<const RecordingContext> context_;
};

class RecordingInterface final : public RenderInterface, public Recorded {
public:
    explicit RecordingInterface(std::shared_ptr<const RecordingContext> context)
        : Recorded(context->log, "interface"), context_(std::move(context)) {}

    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override {
        // The failed attempt is logged with "null" in place of a device name, so a test can tell
        // it from a call that was not made.
        if (context_->settings.deviceCreationFails) {
            record("createDevice", preferredDeviceName, Raw{"null"});
            return nullptr;
        }
        auto device = std::make_unique<RecordingDevice>(context_);
        record("createDevice", preferredDeviceName, Raw{device->recordedName()});
        return device;
    }

    const std::vector<std::string>& getDeviceNames() const override {
        record("getDeviceNames");
        return context_->settings.deviceNames;
    }

    const RenderInterfaceCapabilities& getCapabilities() const override {
        record("getCapabilities");
        return context_->settings.interfaceCapabilities;
    }

private:
    std::shared_ptr<const RecordingContext> context_;
};

}  // namespace

// No textures are made here and the size stays 0 by 0, so the swap chain is empty until resize
// succeeds.
RecordingSwapChain::RecordingSwapChain(std::shared_ptr<const RecordingContext> context, const RenderSwapChainDesc& desc)
    : Recorded(context->log, "swapChain"), context_(std::move(context)), desc_(desc) {}

bool RecordingSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore* const* waitSemaphores,
                                 uint32_t waitSemaphoreCount) {
    record("present", textureIndex, arrayOf(waitSemaphores, waitSemaphoreCount));
    // Uses the private empty() because isEmpty() would add a line of its own to the log. The
    // texture index is logged but not checked.
    return !empty();
}

void RecordingSwapChain::wait() {
    record("wait");
}

bool RecordingSwapChain::resize() {
    record("resize");
    width_ = context_->settings.windowWidth;
    height_ = context_->settings.windowHeight;
    // The size is stored before this test, so after a failed resize getWidth and getHeight report
    // the window's values. The textures are not touched on this path.
    if (width_ == 0 || height_ == 0) {
        return false;
    }
    // Destroys the old textures, so pointers from getTexture end here, and their destroy lines
    // follow the resize line. The new ones are built directly: no createTexture line is recorded,
    // and the textureCreationFails setting does not apply.
    textures_.clear();
    for (uint32_t i = 0; i < desc_.textureCount; i++) {
        RenderTextureDesc textureDesc;
        textureDesc.dimension = RenderTextureDimension::TEXTURE_2D;
        textureDesc.width = width_;
        textureDesc.height = height_;
        textureDesc.depth = 1;
        textureDesc.mipLevels = 1;
        textureDesc.arraySize = 1;
        textureDesc.format = desc_.format;
        textureDesc.flags = RenderTextureFlag::RENDER_TARGET;
        textures_.push_back(std::make_unique<RecordingTexture>(log(), textureDesc));
    }
    return true;
}

bool RecordingSwapChain::needsResize() const {
    record("needsResize");
    // True before the first resize, because there are no textures. It stays true for a window with
    // a zero side, since resize then makes none.
    return textures_.empty() || width_ != context_->settings.windowWidth || height_ != context_->settings.windowHeight;
}

void RecordingSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    record("setVsyncEnabled", vsyncEnabled);
    vsync_ = vsyncEnabled;
}

bool RecordingSwapChain::isVsyncEnabled() const {
    record("isVsyncEnabled");
    return vsync_;
}

uint32_t RecordingSwapChain::getWidth() const {
    record("getWidth");
    return width_;
}

uint32_t RecordingSwapChain::getHeight() const {
    record("getHeight");
    return height_;
}

RenderTexture* RecordingSwapChain::getTexture(uint32_t textureIndex) {
    record("getTexture", textureIndex);
    // An index past the end gives null, which covers each index before the first resize. The swap
    // chain keeps ownership of the texture.
    return textureIndex < textures_.size() ? textures_[textureIndex].get() : nullptr;
}

uint32_t RecordingSwapChain::getTextureCount() const {
    record("getTextureCount");
    return static_cast<uint32_t>(textures_.size());
}

bool RecordingSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    record("acquireTexture", signalSemaphore);
    // This test also guards the modulo below against a division by zero. On failure the caller's
    // index is not written.
    if (textures_.empty()) {
        return false;
    }
    *textureIndex = nextTexture_;
    // Textures are handed out in turn: three of them give 0, 1, 2, 0. The position carries over a
    // resize, which is within range because the texture count comes from the same description.
    nextTexture_ = (nextTexture_ + 1) % static_cast<uint32_t>(textures_.size());
    return true;
}

RenderWindow RecordingSwapChain::getWindow() const {
    record("getWindow");
    return desc_.windowHandle;
}

bool RecordingSwapChain::isEmpty() const {
    record("isEmpty");
    return empty();
}

// The test behind isEmpty and present, kept apart from the public method so that internal checks
// do not show up as calls in the log.
bool RecordingSwapChain::empty() const {
    return textures_.empty() || width_ == 0 || height_ == 0;
}

uint32_t RecordingSwapChain::getRefreshRate() const {
    record("getRefreshRate");
    return context_->settings.refreshRate;
}

std::unique_ptr<RenderInterface> CreateRecordingInterface(std::shared_ptr<RenderCallLog> log,
                                                          RecordingBackendSettings settings) {
    // The log must not be null, as the interface takes its name from it at once. The caller keeps
    // its own pointer to read the calls. The settings are moved into a context that is shared as
    // const, so they are fixed from here on.
    auto context = std::make_shared<RecordingContext>(RecordingContext{std::move(log), std::move(settings)});
    return std::make_unique<RecordingInterface>(std::move(context));
}

// Writes letters, digits and underscores, starting for instance with "deviceMade_texturesFail".
// Settings that differ only in other fields, such as the window size, print the same text.
void PrintTo(const RecordingBackendSettings& settings, std::ostream* out) {
    *out << "device" << (settings.deviceCreationFails ? "Fails" : "Made") << "_textures"
         << (settings.textureCreationFails ? "Fail" : "Made") << "_nonNullBuffersUpTo"
         << settings.largestNonNullBufferSize << "_buffersWithMemoryUpTo" << settings.largestBufferSize;
}

}  // namespace test_support
