/*
 * Stores new configurations under one shared mutex, so a reader that holds configMutex never sees
 * a half-copied one.
 */
#include "ulvo/shared_resources.h"

namespace Ulvo {

void SharedResources::setUserConfig(const UserConfiguration& config, bool discard) {
    std::lock_guard lock(configMutex);
    userConfig = config;
    // Set under the same lock as the copy, so the flags match the stored configuration.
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

}  // namespace Ulvo
