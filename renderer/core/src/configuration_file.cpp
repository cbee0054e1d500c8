/*
 * Loads and saves the user's settings at userConfigPath. Both directions return false without
 * touching the file when the configuration file is switched off or no data path is known.
 */
#include "ulvo/configuration_file.h"

#include <cstdint>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "platform/safe_file.h"

namespace Ulvo {

namespace fs = std::filesystem;

bool loadConfiguration(const ApplicationPaths& paths, bool useConfigurationFile, UserConfiguration& config) {
    if (!useConfigurationFile || paths.dataPath.empty()) {
        return false;
    }
    std::ifstream stream = platform::open_with_backup(paths.userConfigPath, std::ios::binary);
    if (!stream.is_open()) {
        return false;
    }
    bool read = config.read(stream);
    // Runs even after a failed read, which may have filled config only in part; the result still
    // reports the read alone.
    config.validate();
    return read;
}

bool saveConfiguration(const ApplicationPaths& paths, bool useConfigurationFile, const UserConfiguration& config) {
    if (!useConfigurationFile || paths.dataPath.empty()) {
        return false;
    }
    try {
        createDataPath(paths);
    } catch (const fs::filesystem_error&) {
        return false;
    }
    // The text is built in memory first, so a failed write of the settings leaves the existing
    // file alone.
    std::ostringstream text;
    if (!config.write(text)) {
        return false;
    }
    std::string content = text.str();
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    return platform::write_file_safely(paths.userConfigPath, bytes) == platform::SafeWriteResult::ok;
}

}  // namespace Ulvo
