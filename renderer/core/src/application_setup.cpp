// Application::setup: the renderer's start, step by step. Each step runs only when the ones
// before it succeeded; a failure prints its message and returns its code.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "platform/window.h"
#include "ulvo/application.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/configuration_file.h"
#include "ulvo/interpreter.h"
#include "ulvo/library_preload.h"
#include "ulvo/present_queue.h"
#include "ulvo/raster_shader.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/render_target.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_library.h"
#include "ulvo/shared_resources.h"
#include "ulvo/state.h"
#include "ulvo/state_subsystems.h"
#include "ulvo/texture_cache.h"
#include "ulvo/workload_queue.h"

namespace Ulvo {
namespace {

using GraphicsAPI = UserConfiguration::GraphicsAPI;

// PCI vendor IDs, matched against the vendor in the device's description.
constexpr uint32_t vendorNVIDIA = 0x10DE;
constexpr uint32_t vendorAMD = 0x1002;
constexpr uint32_t vendorIntel = 0x8086;
// Driver versions as four 16-bit parts, most significant first.
constexpr uint64_t nvidiaResolveFixedDriver = 0x0020'0000'000F'19BEull;  // 32.0.15.6590
constexpr uint64_t nvidiaOldDriver = 0x001E'0000'000E'1D5Aull;           // 30.0.14.7514
constexpr uint64_t amdOldDriver = 0x0018'0014'2B08'0004ull;              // 24.20.11016.4
constexpr uint64_t intelOldDriver = 0x001F'0000'0065'0843ull;            // 31.0.101.2115
// Larger than every limit above, so the "old driver" tests with <= never match it. A test with >=
// would, and has to exclude it explicitly.
constexpr uint64_t unknownDriver = UINT64_MAX;

// The device's wish for high-precision output. The interface reports it as the dedicated
// video memory being large (the backends' capability record names it so).
bool prefersHDR(const vantle::RenderDevice& device) {
    return device.getCapabilities().largeDedicatedVideoMemory;
}

// Only Automatic asks the device; a value outside the enumeration counts as Standard.
bool usesHDRFor(UserConfiguration::InternalColorFormat format, const vantle::RenderDevice& device) {
    switch (format) {
        case UserConfiguration::InternalColorFormat::Standard:
            return false;
        case UserConfiguration::InternalColorFormat::High:
            return true;
        case UserConfiguration::InternalColorFormat::Automatic:
            return prefersHDR(device);
        default:
            return false;
    }
}

// What the vendor table asks of a Direct3D 12 device.
struct Workaround {
    bool disableHardwareResolve = false;
    bool fallBackToVulkan = false;
};

// Decides from the description and the configuration alone and changes nothing itself. Its caller
// consults it only while Direct3D 12 is the running API. A vendor outside the table gets no
// workaround.
Workaround vendorWorkaround(const vantle::RenderDeviceDescription& description, const UserConfiguration& config,
                            bool devicePrefersHDR) {
    Workaround workaround;
    const bool automaticAPI = config.graphicsAPI == GraphicsAPI::Automatic;
    const uint64_t driver = description.driverVersion;
    switch (description.vendor) {
        case vendorNVIDIA:
            // Only an Automatic setting can be overruled; a user who chose a hardware resolve
            // setting keeps it.
            workaround.disableHardwareResolve =
                config.hardwareResolve == UserConfiguration::HardwareResolve::Automatic &&
                driver >= nvidiaResolveFixedDriver && driver != unknownDriver;
            // On this vendor an explicit choice of Direct3D 12 is respected even with an old
            // driver. The old-driver tests for the other two vendors below apply whatever API was
            // chosen.
            workaround.fallBackToVulkan = automaticAPI && driver <= nvidiaOldDriver;
            break;
        case vendorAMD: {
            const std::string_view name = description.name;
            // Matches by name prefix, with or without "(TM)": "AMD Radeon RX 7800 XT" matches,
            // "AMD Radeon RX 6800" does not.
            const bool rx7000 = name.find("AMD Radeon RX 7") != std::string_view::npos ||
                                name.find("AMD Radeon(TM) RX 7") != std::string_view::npos;
            // An old driver is enough by itself. An RX 7000 card falls back only when both the API
            // and the colour format are Automatic and the device would get high precision; fixing
            // either setting by hand keeps Direct3D 12.
            workaround.fallBackToVulkan =
                driver <= amdOldDriver ||
                (automaticAPI && rx7000 &&
                 config.internalColorFormat == UserConfiguration::InternalColorFormat::Automatic && devicePrefersHDR);
            break;
        }
        case vendorIntel:
            workaround.fallBackToVulkan = driver <= intelOldDriver;
            break;
        default:
            break;
    }
    return workaround;
}

// Without a platform window the result is an empty handle.
vantle::RenderWindow renderWindowOf(const platform::Window* window) {
    if (window == nullptr) {
        return {};
    }
    const platform::NativeWindow native = window->native();
    return vantle::RenderWindow{native.display, native.window};
}

}  // namespace

Application::SetupResult Application::setup() {
    // Nothing to preload on this platform (the list is empty), but a platform with a list stops here.
    if (!preloadDynamicLibraries()) {
        std::fprintf(stderr,
                     "Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n");
        return SetupResult::DynamicLibrariesNotFound;
    }
    // Comes before everything that reads userConfig: the choice of API, the vendor table, the
    // buffer count and the sample count.
    readConfigurationFile();
    createStateAndWindow();
    if (SetupResult result = createDevice(); result != SetupResult::Success) {
        return result;
    }
    const vantle::RenderDeviceDescription& description = device_->getDescription();
    std::printf("Device Name: %s\n", description.name.c_str());
    std::printf("Device Vendor: 0x%X\n", description.vendor);
    std::printf("Driver Version: 0x%" PRIx64 "\n", description.driverVersion);
    std::fflush(stdout);

    // Starts from the user's setting; the vendor table can only turn it off, never on.
    bool useHardwareResolve = userConfig.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
    // This may replace device_ and its interface, after which `description` would refer to a
    // destroyed device; it is not used below this point.
    if (SetupResult result = applyVendorWorkarounds(useHardwareResolve); result != SetupResult::Success) {
        return result;
    }
    // Asked only now, because under Automatic the answer must come from the device that is kept,
    // not from one the workaround discarded.
    const bool usesHDR = usesHDRFor(userConfig.internalColorFormat, *device_);
    // The hook likewise sees only the final interface and device, before any worker or swap chain
    // is made.
    if (RenderHookInit init = GetRenderHookInit()) {
        init(renderInterface_.get(), device_.get());
    }
    // The order follows the dependencies: the caches need the device and the texture workers, and
    // the queues take pointers to all of them.
    createWorkersAndSwapChain();
    createCaches(usesHDR, useHardwareResolve);
    createQueues();
    return SetupResult::Success;
}

void Application::readConfigurationFile() {
    if (!useConfigurationFile_ || paths_.dataPath.empty()) {
        return;
    }
    // A missing file gets the configuration as the owner set it; a file that does not read
    // leaves the defaults, which are written back.
    if (!loadConfiguration()) {
        saveConfiguration();
    }
}

void Application::createStateAndWindow() {
    interpreter_ = factories_.createInterpreter();
    state_.reset();
    // At this point the State gets only the console's memory, the interrupt hooks and its
    // subsystems. The device, queues and caches do not exist yet and reach it through State::setup
    // at the end of createQueues.
    state_ = std::make_unique<State>(RDRAMWindow(core_.rdram, core_.rdramSize), core_.miInterrupt,
                                     core_.checkInterrupts, factories_.createStateSubsystems());
    // The interpreter keeps working on this State, so a new State needs this call again.
    interpreter_->setup(state_.get());
    appWindow_ = std::make_unique<ApplicationWindow>();
    // A window supplied by the host is adopted; otherwise the renderer opens its own. Either way
    // the Application is passed along with it.
    if (core_.window != nullptr) {
        appWindow_->setupFromHandle(core_.window, this);
    } else {
        appWindow_->setup("Ulvo", this);
    }
    // The detected rate is read back in createQueues, where it becomes the swap chain's rate.
    appWindow_->detectRefreshRate();
}

// Everything but D3D12 yields Vulkan, so createDevice rejects Metal and unknown values before
// calling this.
std::unique_ptr<vantle::RenderInterface> Application::createInterface(GraphicsAPI api) {
    return api == GraphicsAPI::D3D12 ? factories_.createD3D12Interface() : factories_.createVulkanInterface();
}

// Tries the resolved API and, only when the user left the choice Automatic, the other of Vulkan
// and Direct3D 12 once. An API chosen by hand gets a single attempt and fails rather than
// switching. On success graphicsAPI_ names the API that actually produced the device.
Application::SetupResult Application::createDevice() {
    graphicsAPI_ = UserConfiguration::resolveGraphicsAPI(userConfig.graphicsAPI);
    const int attempts = userConfig.graphicsAPI == GraphicsAPI::Automatic ? 2 : 1;
    for (int attempt = 0; attempt < attempts && device_ == nullptr; attempt++) {
        if (attempt == 1) {
            if (graphicsAPI_ == GraphicsAPI::D3D12) {
                std::fprintf(stderr, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n");
                graphicsAPI_ = GraphicsAPI::Vulkan;
            } else if (graphicsAPI_ == GraphicsAPI::Vulkan) {
                std::fprintf(stderr, "Unable to initialize a Vulkan device. Falling back to D3D12.\n");
                graphicsAPI_ = GraphicsAPI::D3D12;
            }
            // Drops the interface whose device could not be made, so that after the loop a null
            // interface means the last API tried was unavailable, and not that an earlier one was.
            renderInterface_.reset();
        }
        if (graphicsAPI_ == GraphicsAPI::Metal) {
            std::fprintf(stderr, "Metal is not supported on this platform. Please select a different Graphics API.\n");
            return SetupResult::InvalidGraphicsAPI;
        }
        if (graphicsAPI_ != GraphicsAPI::D3D12 && graphicsAPI_ != GraphicsAPI::Vulkan) {
            std::fprintf(stderr, "Unknown Graphics API specified in configuration.\n");
            return SetupResult::InvalidGraphicsAPI;
        }
        renderInterface_ = createInterface(graphicsAPI_);
        if (renderInterface_ != nullptr) {
            device_ = renderInterface_->createDevice("");
        }
    }
    // The two failures are told apart here: no interface means the API could not be started, while
    // an interface without a device means no suitable adapter was found.
    if (renderInterface_ == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::GraphicsAPINotFound;
    }
    if (device_ == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return SetupResult::GraphicsDeviceNotFound;
    }
    return SetupResult::Success;
}

// Vulkan needs nothing from the table. useHardwareResolve is both input and output, and is left
// alone unless the table disables it.
Application::SetupResult Application::applyVendorWorkarounds(bool& useHardwareResolve) {
    if (graphicsAPI_ != GraphicsAPI::D3D12) {
        return SetupResult::Success;
    }
    const Workaround workaround = vendorWorkaround(device_->getDescription(), userConfig, prefersHDR(*device_));
    if (workaround.disableHardwareResolve) {
        useHardwareResolve = false;
    }
    return workaround.fallBackToVulkan ? fallBackToVulkan() : SetupResult::Success;
}

Application::SetupResult Application::fallBackToVulkan() {
    std::printf("Falling back to Vulkan due to device workaround.\n");
    std::fflush(stdout);
    // The device goes before the interface that created it, which the assignment on the next line
    // destroys.
    device_.reset();
    renderInterface_ = factories_.createVulkanInterface();
    if (renderInterface_ == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::GraphicsAPINotFound;
    }
    // Changed only once the Vulkan interface exists. The swap chain's latency and the setups of
    // both queues and the State read it later, so it must match the new device.
    graphicsAPI_ = GraphicsAPI::Vulkan;
    device_ = renderInterface_->createDevice("");
    if (device_ == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return SetupResult::GraphicsDeviceNotFound;
    }
    return SetupResult::Success;
}

// Each of the five workers serves its own kind of work: framebuffers, two for textures, workloads
// and presentation. They borrow the device, so fallBackToVulkan, which replaces it, has to be over
// by now.
void Application::createWorkersAndSwapChain() {
    for (auto& uploader : stateUploaders_) {
        uploader = std::make_unique<BufferUploader>(device_.get());
    }
    for (auto& uploader : workloadUploaders_) {
        uploader = std::make_unique<BufferUploader>(device_.get());
    }
    using vantle::RenderCommandListType;
    framebufferGraphicsWorker_ =
        std::make_unique<RenderWorker>(device_.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
    textureDirectWorker_ =
        std::make_unique<RenderWorker>(device_.get(), "Texture Direct", RenderCommandListType::DIRECT);
    textureCopyWorker_ = std::make_unique<RenderWorker>(device_.get(), "Texture Copy", RenderCommandListType::COPY);
    workloadGraphicsWorker_ =
        std::make_unique<RenderWorker>(device_.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    presentGraphicsWorker_ =
        std::make_unique<RenderWorker>(device_.get(), "Present Graphics", RenderCommandListType::DIRECT);

    vantle::RenderSwapChainDesc desc;
    desc.windowHandle = renderWindowOf(appWindow_->windowHandle());
    desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
    // Any setting other than Triple gives two buffers.
    desc.textureCount = userConfig.displayBuffering == UserConfiguration::DisplayBuffering::Triple ? 3 : 2;
    // The latency limit is set only together with present wait: 2 frames on Vulkan, 1 on Direct3D
    // 12. Without that capability both fields keep their defaults.
    if (device_->getCapabilities().presentWait) {
        desc.enablePresentWait = true;
        desc.maxFrameLatency = graphicsAPI_ == GraphicsAPI::Vulkan ? 2 : 1;
    }
    // Created from the present worker's queue, which ties the swap chain to that worker and makes
    // end() release it first.
    swapChain_ = presentGraphicsWorker_->commandQueue->createSwapChain(desc);
}

void Application::createCaches(bool usesHDR, bool useHardwareResolve) {
    const uint32_t colorSamples = device_->getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR));
    const uint32_t depthSamples = device_->getSampleCountsSupported(RenderTarget::depthBufferFormat());
    // The supported counts are bit masks in which the bit's value is the sample count. With colour
    // 0b1111 and depth 0b0111, asking for 8 gives 15 & 7 & 8 = 0 and antialiasing is turned off,
    // while asking for 4 gives 4 and is kept.
    if ((colorSamples & depthSamples & userConfig.msaaSampleCount()) == 0) {
        // Changes userConfig itself, so the shaders below and the render targets and shared
        // configuration in createQueues all use the reduced count. It therefore has to come before
        // the sample locations are generated.
        userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    }
    const vantle::RenderMultisampling multisampling = RasterShader::generateMultisamplingLocations(
        userConfig.msaaSampleCount(), device_->getCapabilities().sampleLocations);

    shaderLibrary_ = std::make_unique<ShaderLibrary>(usesHDR, useHardwareResolve);
    // The library's shaders must exist before the raster cache is set up, since the cache takes
    // the library along with the same multisampling.
    shaderLibrary_->setupCommonShaders(*renderInterface_, *device_);
    shaderLibrary_->setupMultisamplingShaders(*renderInterface_, *device_, multisampling);

    // threadsAvailable_ is at least 1, as the constructor ensures; the texture cache's stream
    // workers are sized from the same number.
    const RasterShaderCache::ThreadCounts counts = RasterShaderCache::threadCountsFor(threadsAvailable_);
    rasterShaderCache_ = std::make_unique<RasterShaderCache>(counts.compilerThreads, counts.uberThreads);
    rasterShaderCache_->setup(device_.get(), renderInterface_->getCapabilities().shaderFormat, *shaderLibrary_,
                              multisampling);

    textureCache_ =
        std::make_unique<TextureCache>(textureDirectWorker_.get(), textureCopyWorker_.get(),
                                       TextureCache::streamWorkerCountFor(threadsAvailable_), shaderLibrary_.get());
    const uint64_t memory = device_->getDescription().dedicatedVideoMemory;
    // Two thirds of the dedicated memory, but no less than the minimum: 8 GiB gives 5,726,623,061
    // bytes. A device that reports 0 gets the minimum. Multiplying before dividing avoids losing
    // the remainder early.
    textureCache_->setReplacementMemoryBudget(std::max(memory * 2 / 3, minimumReplacementBudget));
}

// Creates the two queues and the shared resources, then connects everything by raw pointers. The
// Application keeps ownership, which is why end() must take down the State and the queues before
// the objects they borrow.
void Application::createQueues() {
    // All three objects exist before any setup call, because the workload queue is given the
    // present queue and the other way round.
    workloadQueue_ = std::make_unique<WorkloadQueue>();
    presentQueue_ = std::make_unique<PresentQueue>();
    sharedResources_ = std::make_unique<SharedResources>();
    // The configurations, the swap chain's size and rate and the target settings are filled in
    // before the queues are set up, so the queues start from complete values.
    sharedResources_->setUserConfig(userConfig, false);
    sharedResources_->setEmulatorConfig(emulatorConfig);
    sharedResources_->setEnhancementConfig(enhancementConfig);
    sharedResources_->setSwapChainSize(swapChain_->getWidth(), swapChain_->getHeight());
    sharedResources_->setSwapChainRate(appWindow_->getRefreshRate());
    // Generated again from the same inputs as in createCaches, so it matches the pipelines there;
    // userConfig's antialiasing must not change between the two.
    sharedResources_->renderTargetManager.setMultisampling(RasterShader::generateMultisamplingLocations(
        userConfig.msaaSampleCount(), device_->getCapabilities().sampleLocations));
    // Taken from the library and not worked out again, so the targets' colour format agrees with
    // what the shaders were built for.
    sharedResources_->renderTargetManager.setUsesHDR(shaderLibrary_->usesHDR);

    WorkloadQueue::Setup workloadSetup;
    workloadSetup.device = device_.get();
    workloadSetup.worker = workloadGraphicsWorker_.get();
    for (size_t i = 0; i < workloadUploaders_.size(); i++) {
        workloadSetup.uploaders[i] = workloadUploaders_[i].get();
    }
    workloadSetup.presentQueue = presentQueue_.get();
    workloadSetup.sharedResources = sharedResources_.get();
    workloadSetup.rasterShaderCache = rasterShaderCache_.get();
    workloadSetup.textureCache = textureCache_.get();
    workloadSetup.shaderLibrary = shaderLibrary_.get();
    workloadSetup.graphicsAPI = graphicsAPI_;
    workloadQueue_->setup(workloadSetup);

    PresentQueue::Setup presentSetup;
    presentSetup.window = appWindow_.get();
    presentSetup.device = device_.get();
    presentSetup.swapChain = swapChain_.get();
    presentSetup.presentWorker = presentGraphicsWorker_.get();
    presentSetup.workloadQueue = workloadQueue_.get();
    presentSetup.sharedResources = sharedResources_.get();
    presentSetup.shaderLibrary = shaderLibrary_.get();
    presentSetup.graphicsAPI = graphicsAPI_;
    // The same console memory that the State was constructed over, so both see the same contents.
    presentSetup.rdram = RDRAMWindow(core_.rdram, core_.rdramSize);
    presentQueue_->setup(presentSetup);

    State::Shared shared;
    shared.application = this;
    shared.appWindow = appWindow_.get();
    shared.interpreter = interpreter_.get();
    shared.device = device_.get();
    shared.swapChain = swapChain_.get();
    shared.framebufferGraphicsWorker = framebufferGraphicsWorker_.get();
    shared.shaderLibrary = shaderLibrary_.get();
    for (size_t i = 0; i < stateUploaders_.size(); i++) {
        shared.bufferUploaders[i] = stateUploaders_[i].get();
    }
    shared.workloadQueue = workloadQueue_.get();
    shared.presentQueue = presentQueue_.get();
    shared.sharedResources = sharedResources_.get();
    shared.rasterShaderCache = rasterShaderCache_.get();
    shared.textureCache = textureCache_.get();
    // The State gets the addresses of the Application's own configurations, not snapshots. The
    // game editor edits them in place through the State, and saveConfiguration writes the same
    // userConfig.
    shared.emulatorConfig = &emulatorConfig;
    shared.enhancementConfig = &enhancementConfig;
    shared.userConfig = &userConfig;
    shared.displayListTimer = &displayListTimer_;
    shared.updateScreenTimer = &screenUpdateTimer_;
    shared.graphicsAPI = graphicsAPI_;
    // From here on the State can reach the device, queues and caches; these pointers hold until
    // end(), which destroys the State first.
    state_->setup(shared);
    // In developer mode every full sync and paused tick draws the Game editor window.
    state_->inspector = createGameEditor();
    state_->rdp->setCommandGBI();
}

}  // namespace Ulvo
