#pragma once
// Controller-pak files: one 32 KiB image per port in the saves folder.
#include <filesystem>

namespace host {

// Prepares the pak of each of the four ports in `saves_dir`; touches no file.
void init_controller_paks(const std::filesystem::path& saves_dir);

}  // namespace host
