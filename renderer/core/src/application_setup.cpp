// Application::setup: the renderer's start, step by step. Each step runs only when the ones
// before it succeeded; a failure prints its message and returns its code.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "ulvo/application.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/configuration_file.h"
#include "ulvo/game_editor.h"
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
#include "platform/window.h"

namespace Ulvo {
namespace {

using GraphicsAPI = UserConfiguration::GraphicsAPI;

constexpr uint32_t vendorNVIDIA = 0x10DE;
constexpr uint32_t vendorAMD = 0x1002;
constexpr uint32_t vendorIntel = 0x8086;
// Driver versions as four 16-bit parts, most significant first.
constexpr uint64_t nvidiaResolveFixedDriver = 0x0020'0000'000F'19BEull;   // 32.0.15.6590
constexpr uint64_t nvidiaOldDriver = 0x001E'0000'000E'1D5Aull;            // 30.0.14.7514
constexpr uint64_t amdOldDriver = 0x0018'0014'2B08'0004ull;               // 24.20.11016.4
constexpr uint64_t intelOldDriver = 0x001F'0000'0065'0843ull;             // 31.0.101.2115
constexpr uint64_t unknownDriver = UINT64_MAX;

// The device's wish for high-precision output. The interface reports it as the dedicated
// video memory being large (the backends' capability record names it so).
bool prefersHDR(const vantle::RenderDevice& device) { return device.getCapabilities().largeDedicatedVideoMemory; }

bool usesHDRFor(UserConfiguration::InternalColorFormat format, const vantle::RenderDevice& device) {
    switch (format) {
        case UserConfiguration::InternalColorFormat::Standard: return false;
        case UserConfiguration::InternalColorFormat::High: return true;
        case UserConfiguration::InternalColorFormat::Automatic: return prefersHDR(device);
        default: return false;
    }
}

// What the vendor table asks of a Direct3D 12 device.
struct Workaround {
    bool disableHardwareResolve = false;
    bool fallBackToVulkan = false;
};

Workaround vendorWorkaround(const vantle::RenderDeviceDescription& description, const UserConfiguration& config,
                            bool devicePrefersHDR) {
    Workaround workaround;
    const bool automaticAPI = config.graphicsAPI == GraphicsAPI::Automatic;
    const uint64_t driver = description.driverVersion;
    switch (description.vendor) {
        case vendorNVIDIA:
            workaround.disableHardwareResolve = config.hardwareResolve == UserConfiguration::HardwareResolve::Automatic &&
                                                driver >= nvidiaResolveFixedDriver && driver != unknownDriver;
            workaround.fallBackToVulkan = automaticAPI && driver <= nvidiaOldDriver;
            break;
        case vendorAMD: {
            const std::string_view name = description.name;
            const bool rx7000 = name.find("AMD Radeon RX 7") != std::string_view::npos ||
                                name.find("AMD Radeon(TM) RX 7") != std::string_view::npos;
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
    readConfigurationFile();
    createStateAndWindow();
    if (SetupResult result = createDevice(); result != SetupResult::Success) {
        return result;
    }
    const vantle::RenderDeviceDescription& description = device->getDescription();
    std::printf("Device Name: %s\n", description.name.c_str());
    std::printf("Device Vendor: 0x%X\n", description.vendor);
    std::printf("Driver Version: 0x%" PRIx64 "\n", description.driverVersion);
    std::fflush(stdout);

    bool useHardwareResolve = userConfig.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
    if (SetupResult result = applyVendorWorkarounds(useHardwareResolve); result != SetupResult::Success) {
        return result;
    }
    const bool usesHDR = usesHDRFor(userConfig.internalColorFormat, *device);
    if (RenderHookInit init = GetRenderHookInit()) {
        init(renderInterface.get(), device.get());
    }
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
    interpreter = factories_.createInterpreter();
    state.reset();
    state = std::make_unique<State>(RDRAMWindow(core_.rdram, core_.rdramSize), core_.miInterrupt,
                                    core_.checkInterrupts, factories_.createStateSubsystems());
    interpreter->setup(state.get());
    appWindow = std::make_unique<ApplicationWindow>();
    if (core_.window != nullptr) {
        appWindow->setupFromHandle(core_.window, this);
    } else {
        appWindow->setup("Ulvo", this);
    }
    appWindow->detectRefreshRate();
}

std::unique_ptr<vantle::RenderInterface> Application::createInterface(GraphicsAPI api) {
    return api == GraphicsAPI::D3D12 ? factories_.createD3D12Interface() : factories_.createVulkanInterface();
}

Application::SetupResult Application::createDevice() {
    graphicsAPI_ = UserConfiguration::resolveGraphicsAPI(userConfig.graphicsAPI);
    const int attempts = userConfig.graphicsAPI == GraphicsAPI::Automatic ? 2 : 1;
    for (int attempt = 0; attempt < attempts && device == nullptr; attempt++) {
        if (attempt == 1) {
            if (graphicsAPI_ == GraphicsAPI::D3D12) {
                std::fprintf(stderr, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n");
                graphicsAPI_ = GraphicsAPI::Vulkan;
            } else if (graphicsAPI_ == GraphicsAPI::Vulkan) {
                std::fprintf(stderr, "Unable to initialize a Vulkan device. Falling back to D3D12.\n");
                graphicsAPI_ = GraphicsAPI::D3D12;
            }
            renderInterface.reset();
        }
        if (graphicsAPI_ == GraphicsAPI::Metal) {
            std::fprintf(stderr, "Metal is not supported on this platform. Please select a different Graphics API.\n");
            return SetupResult::InvalidGraphicsAPI;
        }
        if (graphicsAPI_ != GraphicsAPI::D3D12 && graphicsAPI_ != GraphicsAPI::Vulkan) {
            std::fprintf(stderr, "Unknown Graphics API specified in configuration.\n");
            return SetupResult::InvalidGraphicsAPI;
        }
        renderInterface = createInterface(graphicsAPI_);
        if (renderInterface != nullptr) {
            device = renderInterface->createDevice("");
        }
    }
    if (renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::GraphicsAPINotFound;
    }
    if (device == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return SetupResult::GraphicsDeviceNotFound;
    }
    return SetupResult::Success;
}

Application::SetupResult Application::applyVendorWorkarounds(bool& useHardwareResolve) {
    if (graphicsAPI_ != GraphicsAPI::D3D12) {
        return SetupResult::Success;
    }
    const Workaround workaround = vendorWorkaround(device->getDescription(), userConfig, prefersHDR(*device));
    if (workaround.disableHardwareResolve) {
        useHardwareResolve = false;
    }
    return workaround.fallBackToVulkan ? fallBackToVulkan() : SetupResult::Success;
}

Application::SetupResult Application::fallBackToVulkan() {
    std::printf("Falling back to Vulkan due to device workaround.\n");
    std::fflush(stdout);
    device.reset();
    renderInterface = factories_.createVulkanInterface();
    if (renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::GraphicsAPINotFound;
    }
    graphicsAPI_ = GraphicsAPI::Vulkan;
    device = renderInterface->createDevice("");
    if (device == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return SetupResult::GraphicsDeviceNotFound;
    }
    return SetupResult::Success;
}

void Application::createWorkersAndSwapChain() {
    for (auto& uploader : stateUploaders) {
        uploader = std::make_unique<BufferUploader>(device.get());
    }
    for (auto& uploader : workloadUploaders) {
        uploader = std::make_unique<BufferUploader>(device.get());
    }
    using vantle::RenderCommandListType;
    framebufferGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
    workloadGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    presentGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::DIRECT);

    vantle::RenderSwapChainDesc desc;
    desc.windowHandle = renderWindowOf(appWindow->windowHandle());
    desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = userConfig.displayBuffering == UserConfiguration::DisplayBuffering::Triple ? 3 : 2;
    if (device->getCapabilities().presentWait) {
        desc.enablePresentWait = true;
        desc.maxFrameLatency = graphicsAPI_ == GraphicsAPI::Vulkan ? 2 : 1;
    }
    swapChain = presentGraphicsWorker->commandQueue->createSwapChain(desc);
}

void Application::createCaches(bool usesHDR, bool useHardwareResolve) {
    const uint32_t colorSamples = device->getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR));
    const uint32_t depthSamples = device->getSampleCountsSupported(RenderTarget::depthBufferFormat());
    if ((colorSamples & depthSamples & userConfig.msaaSampleCount()) == 0) {
        userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    }
    const vantle::RenderMultisampling multisampling = RasterShader::generateMultisamplingLocations(
        userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations);

    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, useHardwareResolve);
    shaderLibrary->setupCommonShaders(*renderInterface, *device);
    shaderLibrary->setupMultisamplingShaders(*renderInterface, *device, multisampling);

    const RasterShaderCache::ThreadCounts counts = RasterShaderCache::threadCountsFor(threadsAvailable_);
    rasterShaderCache = std::make_unique<RasterShaderCache>(counts.compilerThreads, counts.uberThreads);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, *shaderLibrary,
                             multisampling);

    textureCache = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(),
                                                  TextureCache::streamWorkerCountFor(threadsAvailable_),
                                                  shaderLibrary.get());
    const uint64_t memory = device->getDescription().dedicatedVideoMemory;
    textureCache->setReplacementMemoryBudget(std::max(memory * 2 / 3, minimumReplacementBudget));
}

void Application::createQueues() {
    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    sharedResources = std::make_unique<SharedResources>();
    sharedResources->setUserConfig(userConfig, false);
    sharedResources->setEmulatorConfig(emulatorConfig);
    sharedResources->setEnhancementConfig(enhancementConfig);
    sharedResources->setSwapChainSize(swapChain->getWidth(), swapChain->getHeight());
    sharedResources->setSwapChainRate(appWindow->getRefreshRate());
    sharedResources->renderTargetManager.setMultisampling(RasterShader::generateMultisamplingLocations(
        userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations));
    sharedResources->renderTargetManager.setUsesHDR(shaderLibrary->usesHDR);

    WorkloadQueue::Setup workloadSetup;
    workloadSetup.device = device.get();
    workloadSetup.worker = workloadGraphicsWorker.get();
    for (size_t i = 0; i < workloadUploaders.size(); i++) {
        workloadSetup.uploaders[i] = workloadUploaders[i].get();
    }
    workloadSetup.presentQueue = presentQueue.get();
    workloadSetup.sharedResources = sharedResources.get();
    workloadSetup.rasterShaderCache = rasterShaderCache.get();
    workloadSetup.textureCache = textureCache.get();
    workloadSetup.shaderLibrary = shaderLibrary.get();
    workloadSetup.graphicsAPI = graphicsAPI_;
    workloadQueue->setup(workloadSetup);

    PresentQueue::Setup presentSetup;
    presentSetup.window = appWindow.get();
    presentSetup.device = device.get();
    presentSetup.swapChain = swapChain.get();
    presentSetup.presentWorker = presentGraphicsWorker.get();
    presentSetup.workloadQueue = workloadQueue.get();
    presentSetup.sharedResources = sharedResources.get();
    presentSetup.shaderLibrary = shaderLibrary.get();
    presentSetup.graphicsAPI = graphicsAPI_;
    presentSetup.rdram = RDRAMWindow(core_.rdram, core_.rdramSize);
    presentQueue->setup(presentSetup);

    State::Shared shared;
    shared.application = this;
    shared.appWindow = appWindow.get();
    shared.interpreter = interpreter.get();
    shared.device = device.get();
    shared.swapChain = swapChain.get();
    shared.framebufferGraphicsWorker = framebufferGraphicsWorker.get();
    shared.shaderLibrary = shaderLibrary.get();
    for (size_t i = 0; i < stateUploaders.size(); i++) {
        shared.bufferUploaders[i] = stateUploaders[i].get();
    }
    shared.workloadQueue = workloadQueue.get();
    shared.presentQueue = presentQueue.get();
    shared.sharedResources = sharedResources.get();
    shared.rasterShaderCache = rasterShaderCache.get();
    shared.textureCache = textureCache.get();
    shared.emulatorConfig = &emulatorConfig;
    shared.enhancementConfig = &enhancementConfig;
    shared.userConfig = &userConfig;
    shared.displayListTimer = &displayListTimer;
    shared.updateScreenTimer = &screenUpdateTimer;
    shared.graphicsAPI = graphicsAPI_;
    state->setup(shared);
    // In developer mode every full sync and paused tick draws the Game editor window.
    state->inspector = createApplicationGameEditor(*this);
    state->rdp->setCommandGBI();
}

}  // namespace Ulvo
