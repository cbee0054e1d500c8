#include "ulvo/library_preload.h"

#include <cstdio>
#include <optional>

#include "platform/dynamic_library.h"

namespace Ulvo {
namespace {

// The folder of the module this code was linked into (the program itself when the renderer
// is linked statically), with its trailing separator; nothing after printing why.
std::optional<std::string> rendererFolder() {
    auto module = platform::module_containing(reinterpret_cast<const void*>(&moduleFolder));
    if (!module) {
        // The system keeps no error number for an address outside every module.
        std::fprintf(stderr, "GetModuleHandleExW failed with error code 0x%lX\n", 0ul);
        return std::nullopt;
    }
    int errorCode = 0;
    std::optional<std::string> path = platform::module_file_path(*module, errorCode);
    if (!path) {
        std::fprintf(stderr, "GetModuleFileNameW failed with error code 0x%lX\n",
                     static_cast<unsigned long>(errorCode));
        return std::nullopt;
    }
    return moduleFolder(*path);
}

}  // namespace

std::span<const DynamicLibraryEntry> dynamicLibraryList() {
    return {};
}

bool preloadDynamicLibraries(std::span<const DynamicLibraryEntry> libraries) {
    std::optional<std::string> folder = rendererFolder();
    if (!folder) {
        return false;
    }
    for (const DynamicLibraryEntry& entry : libraries) {
        const std::string path = *folder + std::string(entry.fileName);
        int errorCode = 0;
        if (!platform::DynamicLibrary::load_for_process_lifetime(path, errorCode) && entry.required) {
            std::fprintf(stderr, "LoadLibraryW with path %s failed with error code 0x%lX\n", path.c_str(),
                         static_cast<unsigned long>(errorCode));
            return false;
        }
    }
    return true;
}

bool preloadDynamicLibraries() {
    return preloadDynamicLibraries(dynamicLibraryList());
}

std::string moduleFolder(const std::string& modulePath) {
    const size_t separator = modulePath.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : modulePath.substr(0, separator + 1);
}

}  // namespace Ulvo
