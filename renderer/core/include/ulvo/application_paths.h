#pragma once
// The renderer's data folder and the files it keeps there. Paths are UTF-8.
#include <filesystem>
#include <string_view>

namespace Ulvo {

// In the data folder: the user configuration, the per-game folder, the inspector's window
// layout and the log.
inline constexpr const char* UserConfigurationFileName = "ulvo.json";
inline constexpr const char* GamesDirectoryName = "games";
inline constexpr const char* ImGuiFileName = "ulvo-imgui.ini";
inline constexpr const char* LogFileName = "ulvo.log";
// In a texture pack: its database, and the cache of low-resolution textures the pack shows
// while its replacements stream in.
inline constexpr const char* TexturePackDatabaseFileName = "ulvo.json";
inline constexpr const char* LowMipCacheFileName = "ulvo-low-mip-cache.bin";

struct ApplicationPaths {
    std::filesystem::path dataPath;
    std::filesystem::path gamesPath;
    std::filesystem::path userConfigPath;
    std::filesystem::path imguiPath;
    std::filesystem::path logPath;
};

// The paths in `dataPath`; all empty when dataPath is empty.
ApplicationPaths buildPaths(const std::filesystem::path& dataPath);

// Creates paths.dataPath with every missing parent, unless it is a directory already. Throws
// std::filesystem::filesystem_error naming "status" when the path cannot be examined (other
// than by being absent) and "create_directories" when it cannot be created.
void createDataPath(const ApplicationPaths& paths);

// The user's folder for application data ($XDG_DATA_HOME, else $HOME/.local/share) joined
// with appId; empty when neither variable holds an absolute path.
std::filesystem::path localAppDataPath(std::string_view appId);

}  // namespace Ulvo
