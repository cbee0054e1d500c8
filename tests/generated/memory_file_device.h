#pragma once
// A device of the game's file layer for tests: files the test holds in memory, found by their
// whole path (no device prefix) and transferred at once, inside the request. Installed as the
// file layer's only device, so routines that load files through the layer run without the
// cartridge. Every read is noted with the file, the destination and the length.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "recomp/context.h"
#include "support/game_data_files.h"

namespace generated_test {

class MemoryFileDevice {
public:
    // The driver's address in the function map.
    static constexpr uint32_t driver_address = test_routine_base + 0x800;

    struct Read {
        std::string path;
        uint32_t destination;
        uint32_t length;
        uint32_t position;  // in the file
    };

    MemoryFileDevice();
    ~MemoryFileDevice();
    MemoryFileDevice(const MemoryFileDevice&) = delete;
    MemoryFileDevice& operator=(const MemoryFileDevice&) = delete;

    // Puts the driver (and the test's `routines`) in the function map, clears the file layer
    // and registers the driver as its device.
    void install(uint8_t* rdram, recomp_context* ctx, const std::vector<TestRoutine>& routines = {});

    void add_file(const std::string& path, std::vector<uint8_t> content);
    // From now on `action` runs on the reading thread each time the file at `path` is read, after
    // its bytes are in console memory and the transfer is complete: a point inside the routine
    // that loads it, for a test's own steps.
    void on_read(const std::string& path, std::function<void(uint8_t* rdram, recomp_context* ctx)> action);

    const std::vector<Read>& reads() const {
        return reads_;
    }
    void clear_reads() {
        reads_.clear();
    }
    // Files opened and not closed.
    size_t open_files() const;

private:
    static void driver(uint8_t* rdram, recomp_context* ctx);
    void run(uint8_t* rdram, recomp_context* ctx);

    std::map<std::string, std::vector<uint8_t>> files_;
    std::map<std::string, std::function<void(uint8_t*, recomp_context*)>> read_actions_;
    std::vector<std::string> handles_;  // handle h names the file of entry h - 1 ("" once closed)
    std::vector<Read> reads_;
    uint32_t device_index_ = 0;
};

// A packed file as the game stores it (the stream coder's output, its size word little-endian).
using test_support::game_data::packed_game_file;

}  // namespace generated_test
