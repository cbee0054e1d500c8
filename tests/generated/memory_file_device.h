#pragma once
// A device of the game's file layer that serves files the test holds in memory: a driver routine
// in the test's function map, registered as the only (and so current) device, whose reads and
// seeks finish inside the request. It logs the reads it serves, so a test sees where each file
// went.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "recomp/context.h"

namespace generated_test {

class MemoryFileDevice {
public:
    // The driver's console address among the test's routines.
    static constexpr uint32_t driver_address = test_routine_base + 0xF000;

    MemoryFileDevice();
    ~MemoryFileDevice();
    MemoryFileDevice(const MemoryFileDevice&) = delete;
    MemoryFileDevice& operator=(const MemoryFileDevice&) = delete;

    // The entry to give install_function_map.
    static TestRoutine routine();

    void add_file(const std::string& path, std::vector<uint8_t> content) { files_[path] = std::move(content); }
    // Clears the file layer and registers this device; call it after the function map holds
    // the driver.
    void mount(uint8_t* rdram, recomp_context* ctx);

    struct Read {
        uint32_t buffer;
        uint32_t position;
        uint32_t length;
        friend bool operator==(const Read&, const Read&) = default;
    };
    const std::vector<Read>& reads() const { return reads_; }

private:
    static void driver(uint8_t* rdram, recomp_context* ctx);
    void serve(uint8_t* rdram, recomp_context* ctx);

    std::map<std::string, std::vector<uint8_t>> files_;
    std::vector<const std::vector<uint8_t>*> open_files_;  // handle n is entry n - 1
    uint32_t device_index_ = 0;
    std::vector<Read> reads_;
};

}  // namespace generated_test
