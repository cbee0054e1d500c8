#pragma once
// Facts about the running process.
#include <filesystem>
#include <optional>

namespace platform {

// The full path of the running executable, or nothing when the system cannot tell it or it
// is 32,768 characters or longer.
std::optional<std::filesystem::path> running_executable_path();

}  // namespace platform
