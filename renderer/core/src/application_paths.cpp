#include "ulvo/application_paths.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace Ulvo {
namespace {

namespace fs = std::filesystem;

// An environment variable's value as a folder: only absolute paths count (a relative one
// would depend on the working folder).
fs::path absoluteFolderFrom(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) {
        return {};
    }
    fs::path folder(value);
    return folder.is_absolute() ? folder : fs::path();
}

}  // namespace

ApplicationPaths buildPaths(const fs::path& dataPath) {
    ApplicationPaths paths;
    paths.dataPath = dataPath;
    if (!dataPath.empty()) {
        paths.gamesPath = dataPath / GamesDirectoryName;
        paths.userConfigPath = dataPath / UserConfigurationFileName;
        paths.imguiPath = dataPath / ImGuiFileName;
        paths.logPath = dataPath / LogFileName;
    }
    return paths;
}

void createDataPath(const ApplicationPaths& paths) {
    std::error_code error;
    fs::file_status status = fs::status(paths.dataPath, error);
    // A missing path, or a missing or non-folder parent, only means the folder is absent.
    bool absent = error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
    if (error && !absent) {
        throw fs::filesystem_error("status", paths.dataPath, error);
    }
    if (!absent && fs::is_directory(status)) {
        return;
    }
    fs::create_directories(paths.dataPath, error);
    if (error) {
        throw fs::filesystem_error("create_directories", paths.dataPath, error);
    }
}

fs::path localAppDataPath(std::string_view appId) {
    fs::path folder = absoluteFolderFrom("XDG_DATA_HOME");
    if (folder.empty()) {
        fs::path home = absoluteFolderFrom("HOME");
        if (home.empty()) {
            return {};
        }
        folder = home / ".local" / "share";
    }
    return folder / fs::path(appId);
}

}  // namespace Ulvo
