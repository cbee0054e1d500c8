/*
 * Setters that publish configuration and swap chain values under configMutex, and a reset request
 * for all frame progress under progressMutex.
 */
#include "ulvo/shared_resources.h"

namespace Ulvo {

void SharedResources::setUserConfig(const UserConfiguration& config, bool discard) {
    std::lock_guard lock(configMutex);
    userConfig = config;
    userConfigChanged = true;
    discardFramebuffers = discard;
    userConfigApplied = false;
}

void SharedResources::setEmulatorConfig(const EmulatorConfiguration& config) {
    std::lock_guard lock(configMutex);
    emulatorConfig = config;
}

void SharedResources::setEnhancementConfig(const EnhancementConfiguration& config) {
    std::lock_guard lock(configMutex);
    enhancementConfig = config;
}

void SharedResources::setSwapChainSize(uint32_t width, uint32_t height) {
    std::lock_guard lock(configMutex);
    // The flag is only raised here, so setting the same size again does not erase a change nobody
    // has handled yet.
    if (width != swapChainWidth || height != swapChainHeight) {
        swapChainSizeChanged = true;
    }
    swapChainWidth = width;
    swapChainHeight = height;
}

void SharedResources::setSwapChainRate(uint32_t rate) {
    std::lock_guard lock(configMutex);
    swapChainRate = rate;
}

void SharedResources::resetFrameProgress() {
    {
        std::lock_guard lock(progressMutex);
        for (FrameProgress& progress : frameProgress) {
            progress.reset = true;
        }
    }
    // Notifying after the lock is released lets woken threads take progressMutex at once.
    progressCondition.notify_all();
}

}  // namespace Ulvo
