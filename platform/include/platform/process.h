#pragma once
// Facts about the running process.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// The full path of the running executable, or nothing when the system cannot tell it or it
// is 32,768 characters or longer.
std::optional<std::filesystem::path> running_executable_path();

// Where the running executable is loaded: [base, base + size) covers every segment of its
// image, so code addresses can be told relative to the base and matched with its symbols.
struct ImageRange {
    uint64_t base = 0;
    uint64_t size = 0;

    bool contains(uint64_t address) const {
        return address >= base && address - base < size;
    }
};

ImageRange executable_image();

// The process id. Safe to call inside a signal handler.
uint32_t current_process_id();

}  // namespace platform
