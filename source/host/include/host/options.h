#pragma once
// The host's options, kept in options.json in the runtime folder.
#include <filesystem>

namespace host {

// Reads options.json from the runtime folder and applies it; failures leave defaults.
void load_options(const std::filesystem::path& runtime_dir);

}  // namespace host
