#include "ulvo/configuration_file.h"

#include <fstream>
#include <sstream>

#include "ulvo/safe_file_writer.h"

namespace Ulvo {

namespace fs = std::filesystem;

bool loadConfiguration(const ApplicationPaths& paths, bool useConfigurationFile, UserConfiguration& config) {
    if (!useConfigurationFile || paths.dataPath.empty()) {
        return false;
    }
    std::ifstream stream(paths.userConfigPath, std::ios::binary);
    if (!stream.is_open()) {
        stream.open(backupPathOf(paths.userConfigPath), std::ios::binary);
        if (!stream.is_open()) {
            return false;
        }
    }
    bool read = config.read(stream);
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
    std::ostringstream text;
    return config.write(text) && writeFileSafely(paths.userConfigPath, text.view());
}

}  // namespace Ulvo
