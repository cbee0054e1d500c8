/*
 * Works out the program's folders on first use and hands out references to the stored results. The
 * getters go through init_paths, whose once flag makes concurrent first callers wait for a single
 * computation. The data root is a source checkout found at or above the executable's folder, or
 * that folder itself when the search finds none.
 */
#include "host/paths.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/process.h"

namespace host {
namespace {

constexpr int checkout_search_depth = 8;  // the executable's folder and its 7 nearest ancestors

struct ProgramPaths {
    std::filesystem::path exe_dir;
    std::filesystem::path data_root;
    std::filesystem::path runtime_dir;
    std::filesystem::path screenshots_dir;
};

// Written once under `paths_once`, read-only afterwards.
std::once_flag paths_once;
ProgramPaths paths;

// exe_dir comes first because the other three derive from it; screenshots stay beside the
// executable even when the data root is a checkout further up.
void compute_paths() {
    paths.exe_dir = find_exe_dir();
    paths.screenshots_dir = paths.exe_dir / "screenshots";
    paths.data_root = find_data_root(paths.exe_dir);
    paths.runtime_dir = paths.data_root / "runtime";
    std::fprintf(stderr, "[paths] data root=%s\n", paths.data_root.c_str());
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool regular_file_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool folder_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

void init_paths() {
    std::call_once(paths_once, compute_paths);
}

const std::filesystem::path& get_exe_dir() {
    init_paths();
    return paths.exe_dir;
}

const std::filesystem::path& get_data_root() {
    init_paths();
    return paths.data_root;
}

const std::filesystem::path& get_runtime_dir() {
    init_paths();
    return paths.runtime_dir;
}

const std::filesystem::path& get_screenshots_dir() {
    init_paths();
    return paths.screenshots_dir;
}

std::filesystem::path find_exe_dir() {
    if (std::optional<std::filesystem::path> executable = platform::running_executable_path()) {
        return executable->parent_path();
    }
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : current;
}

bool is_source_checkout(const std::filesystem::path& folder) {
    return regular_file_exists(folder / "CMakeLists.txt") && folder_exists(folder / "source" / "host") &&
           folder_exists(folder / "config");
}

// From /w/build/bin the folders tested are /w/build/bin, /w/build, /w and /, and the nearest match
// wins.
std::filesystem::path find_data_root(const std::filesystem::path& exe_dir) {
    std::filesystem::path candidate = exe_dir;
    for (int tested = 0; tested < checkout_search_depth; ++tested) {
        if (is_source_checkout(candidate)) {
            return candidate;
        }
        std::filesystem::path parent = candidate.parent_path();
        // The parent of a root such as / is itself, and a lone relative name has an empty parent;
        // both end the climb.
        if (parent.empty() || parent == candidate) {
            break;
        }
        candidate = parent;
    }
    return exe_dir;
}

}  // namespace host
