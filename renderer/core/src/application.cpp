/*
 * Builds the Application from a set of factories, settles where its data folder is, loads and
 * saves the user configuration there, and tears the renderer down again. The constructor only
 * records options, makes the file dialog and prepares the paths; the device, workers, caches and
 * queues are released here in end(), which the destructor also calls. An empty data path is the
 * shared sign that nothing may be read or written. The objects hold raw pointers to one another,
 * so the order of the resets in end() matters.
 */
#include "ulvo/application.h"

#include <cstdio>
#include <filesystem>
#include <thread>

#include "ulvo/buffer_uploader.h"
#include "ulvo/configuration_file.h"
#include "ulvo/file_dialog.h"
#include "ulvo/interpreter.h"
#include "ulvo/present_queue.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_library.h"
#include "ulvo/shared_resources.h"
#include "ulvo/state.h"
#include "ulvo/state_subsystems.h"
#include "ulvo/texture_cache.h"
#include "ulvo/workload_queue.h"
#include "vantle/d3d12/d3d12_factory.h"
#include "vantle/vulkan/vulkan_factory.h"

namespace Ulvo {
namespace fs = std::filesystem;

ApplicationFactories productFactories() {
    ApplicationFactories factories;
    factories.createVulkanInterface = [] {
        return vantle::CreateVulkanInterface();
    };
    factories.createD3D12Interface = [] {
        return vantle::CreateD3D12Interface();
    };
    factories.createInterpreter = [] {
        return std::make_unique<Interpreter>();
    };
    factories.createStateSubsystems = createStateSubsystems;
    factories.createFileDialog = createDesktopFileDialog;
    factories.hardwareThreads = std::thread::hardware_concurrency();
    return factories;
}

Application::Application(const Core& core, const ApplicationConfiguration& options, ApplicationFactories factories)
    : core_(core),
      factories_(std::move(factories)),
      appId_(options.appId),
      useConfigurationFile_(options.useConfigurationFile) {
    fileDialog_ = factories_.createFileDialog();
    // hardware_concurrency() may return 0 when the count is unknown; that becomes 1, so the thread
    // counts worked out in setup start from at least one.
    threadsAvailable_ = factories_.hardwareThreads == 0 ? 1 : factories_.hardwareThreads;
    fs::path dataPath = fs::path(options.dataPath);
    if (options.detectDataPath) {
        // Detection overrides options.dataPath, and gives an empty path when neither XDG_DATA_HOME
        // nor HOME holds an absolute folder; the constructor then returns early with no paths set.
        dataPath = localAppDataPath(appId_);
    }
    paths_ = buildPaths(dataPath);
    if (paths_.dataPath.empty()) {
        return;
    }
    // The data folder is optional: without it the renderer runs on its defaults and writes
    // nothing, which beats ending the game over a settings folder.
    try {
        createDataPath(paths_);
    } catch (const fs::filesystem_error& error) {
        std::fprintf(stderr, "[ulvo] The data folder %s cannot be used (%s); settings will not be read or saved.\n",
                     paths_.dataPath.string().c_str(), error.code().message().c_str());
        // Clearing the paths turns later saves into an early false and makes setup skip the
        // configuration file.
        paths_ = buildPaths({});
    }
}

Application::~Application() {
    // The State borrows the window and the interpreter, so end() destroys it before these two go.
    // Calling end() earlier is fine: a second run finds null pointers and does nothing.
    end();
    appWindow_.reset();
    interpreter_.reset();
}

bool Application::loadConfiguration() {
    return Ulvo::loadConfiguration(paths_, useConfigurationFile_, userConfig);
}

bool Application::saveConfiguration() {
    if (!useConfigurationFile_ || paths_.dataPath.empty()) {
        return false;
    }
    if (!Ulvo::saveConfiguration(paths_, useConfigurationFile_, userConfig)) {
        std::fprintf(stderr, "[ulvo] Failed to save the user configuration to %s.\n",
                     paths_.userConfigPath.string().c_str());
        return false;
    }
    return true;
}

void Application::end() {
    // The State and the two queues first: their threads use everything after them. Each queue's
    // thread waits on the other queue, and each queue's stop wakes the other's waiters: both
    // stop before either is destroyed.
    state_.reset();
    if (workloadQueue_ != nullptr) {
        workloadQueue_->stop();
    }
    if (presentQueue_ != nullptr) {
        presentQueue_->stop();
    }
    workloadQueue_.reset();
    presentQueue_.reset();
    // The hook runs while the device and interface still exist; once the device is gone, a
    // repeated end() skips it.
    if (device_ != nullptr) {
        if (RenderHookDeinit deinit = GetRenderHookDeinit()) {
            deinit();
        }
    }
    for (auto& uploader : stateUploaders_) {
        uploader.reset();
    }
    for (auto& uploader : workloadUploaders_) {
        uploader.reset();
    }
    sharedResources_.reset();
    rasterShaderCache_.reset();
    textureCache_.reset();
    framebufferGraphicsWorker_.reset();
    textureDirectWorker_.reset();
    textureCopyWorker_.reset();
    // The swap chain was created from the present worker's command queue, so it goes before that
    // worker. The device follows everything made from it, and the interface that created the
    // device goes after it.
    swapChain_.reset();
    workloadGraphicsWorker_.reset();
    presentGraphicsWorker_.reset();
    shaderLibrary_.reset();
    device_.reset();
    renderInterface_.reset();
    fileDialog_.reset();
}

}  // namespace Ulvo
