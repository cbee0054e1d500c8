#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace platform {

std::optional<DynamicLibrary> DynamicLibrary::open(const std::string& file_name) {
    void* handle = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return std::nullopt;
    }
    return DynamicLibrary(handle);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

namespace {

// Why a library that the loader refused could not be loaded, as an error number: the loader
// itself gives none, so the file is opened to tell a missing or unreadable file from one that
// is there but is no loadable library. A bare name searched on the library path gives 0.
int failed_load_error_code(const std::string& file_name) {
    if (file_name.find('/') == std::string::npos) {
        return 0;
    }
    int descriptor = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return errno;
    }
    ::close(descriptor);
    return ENOEXEC;
}

}  // namespace

bool DynamicLibrary::load_for_process_lifetime(const std::string& file_name, int& error_code) {
    if (dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
        error_code = failed_load_error_code(file_name);
        return false;
    }
    error_code = 0;
    return true;
}

std::optional<LoadedModule> module_containing(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) {
        return std::nullopt;
    }
    // The loader's own name for the program is empty (dladdr would give the program's
    // argv[0] instead, which need not be a path to it).
    return LoadedModule{reinterpret_cast<uintptr_t>(info.dli_fbase), map->l_name != nullptr ? map->l_name : ""};
}

namespace {

std::optional<std::string> program_file_path(int& error_code) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            error_code = errno;
            return std::nullopt;
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            error_code = 0;
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        buffer.resize(buffer.size() * 2);  // possibly cut short: read it again with more room
    }
}

}  // namespace

std::optional<std::string> module_file_path(const LoadedModule& module, int& error_code) {
    if (module.loader_name.empty()) {
        return program_file_path(error_code);
    }
    error_code = 0;
    return module.loader_name;
}

}  // namespace platform
