#include "platform/process.h"

#include <unistd.h>

#include <array>

namespace platform {

std::optional<std::filesystem::path> running_executable_path() {
    std::array<char, 32768> buffer;
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

}  // namespace platform
