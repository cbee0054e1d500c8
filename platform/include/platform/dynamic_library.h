#pragma once
// Shared libraries opened at run time by file name, and the addresses of their exported
// symbols. The library stays loaded while its DynamicLibrary exists, or for the rest of the
// process when loaded through load_for_process_lifetime. Also which module (the program or a
// shared library) holds a given address, and that module's file.
#include <cstdint>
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

    // Loads `file_name` as DynamicLibrary::open does and never unloads it. On failure false, with an error
    // number in `error_code`: why the file could not be opened (ENOENT, EACCES, ...), ENOEXEC
    // for a file that is no loadable library, 0 for a bare name not found on the library path.
    static bool load_for_process_lifetime(const std::string& file_name, int& error_code);

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

// A module loaded in this process: the program itself or a shared library.
struct LoadedModule {
    uintptr_t base = 0;       // where its image starts
    std::string loader_name;  // the file name the dynamic loader knows it by; empty for the program
};

// The module whose loaded image holds `address` (a function or data of that module); nothing
// when no module does.
std::optional<LoadedModule> module_containing(const void* address);

// The module's file: for the program its resolved path (/proc/self/exe), for a library the path
// the loader opened it by. Nothing when it cannot be read, with the system's error number in
// `error_code`.
std::optional<std::string> module_file_path(const LoadedModule& module, int& error_code);

}  // namespace platform
