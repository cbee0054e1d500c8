#pragma once
// The trace of the game's music requests (runtime/logs/music-events.log).
#include <filesystem>

namespace host {

void init_music_trace(const std::filesystem::path& runtime_dir);

}  // namespace host
