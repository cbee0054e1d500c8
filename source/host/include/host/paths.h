#pragma once
// The program's folders, worked out once for the whole process: the executable's folder, the
// data root (the executable's folder, or the source checkout the executable was built in),
// the runtime folder under the data root, and the screenshots folder beside the executable.
#include <filesystem>

namespace host {

// Works the folders out on the first call (later and concurrent callers wait for it) and
// prints "[paths] data root=...".
void init_paths();

const std::filesystem::path& get_exe_dir();
const std::filesystem::path& get_data_root();
const std::filesystem::path& get_runtime_dir();
const std::filesystem::path& get_screenshots_dir();

// The running executable's folder; the current folder when the system cannot tell it, "."
// when even that fails.
std::filesystem::path find_exe_dir();

// A source checkout's top folder holds the file CMakeLists.txt and the folders source/host
// and config.
bool is_source_checkout(const std::filesystem::path& folder);

// The data root for an executable in `exe_dir`: the first source checkout among `exe_dir`
// and its 7 nearest ancestors, else `exe_dir` itself.
std::filesystem::path find_data_root(const std::filesystem::path& exe_dir);

}  // namespace host
