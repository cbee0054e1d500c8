#pragma once
// Shared libraries opened at run time by file name, and the addresses of their exported
// symbols. The library stays loaded while its DynamicLibrary exists.
#include <optional>
#include <string>

namespace platform {

class DynamicLibrary {
public:
    // Opens `file_name` (a bare name is looked up on the system's library path), resolving
    // every symbol now. Nothing when the library cannot be found or loaded.
    static std::optional<DynamicLibrary> open(const std::string& file_name);

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // The address of an exported symbol, or null when the library does not export it.
    void* symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace platform
