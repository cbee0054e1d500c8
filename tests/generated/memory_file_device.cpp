/*
 * Stands in for a storage device behind the game's file layer, serving file contents from host
 * memory. Requests made through the function map enter a static driver, which passes them to the
 * live object, where the arguments are decoded and dispatched by operation code. An open yields a
 * handle that later reads and closes pass back. The object must outlive every driver call, since
 * the static entry finds it through a shared pointer.
 */
#include "memory_file_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated_test {
namespace {

// The function map takes a plain function, so the static driver reaches its object through this
// pointer. Only one device serves at a time: the one constructed last.
MemoryFileDevice* active = nullptr;

// The driver's operation codes and the completion's status of a finished transfer.
enum Operation : uint32_t {
    register_device = 0,
    open = 5,
    close = 7,
    seek = 9,
    read = 10,
    wait = 12
};
constexpr uint32_t finished = 1;

std::string text_at(const uint8_t* rdram, uint32_t address) {
    std::string text;
    for (uint8_t c; (c = recomp::load_u8(rdram, address)) != 0; ++address) {
        text += static_cast<char>(c);
    }
    return text;
}

}  // namespace

MemoryFileDevice::MemoryFileDevice() {
    active = this;
}
MemoryFileDevice::~MemoryFileDevice() {
    active = nullptr;
}

void MemoryFileDevice::install(uint8_t* rdram, recomp_context* ctx, const std::vector<TestRoutine>& routines) {
    std::vector<TestRoutine> map = routines;
    // The driver must be in the map before the registration below, which passes nothing but its
    // address.
    map.push_back({driver_address, driver});
    install_function_map(map);
    recomp::call_routine(rdram, ctx, func_80076284);
    recomp::call_routine(rdram, ctx, func_800762CC, driver_address);
}

void MemoryFileDevice::add_file(const std::string& path, std::vector<uint8_t> content) {
    files_[path] = std::move(content);
}

void MemoryFileDevice::on_read(const std::string& path,
                               std::function<void(uint8_t* rdram, recomp_context* ctx)> action) {
    read_actions_[path] = std::move(action);
}

size_t MemoryFileDevice::open_files() const {
    return static_cast<size_t>(std::count_if(handles_.begin(), handles_.end(), [](const std::string& path) {
        return !path.empty();
    }));
}

void MemoryFileDevice::driver(uint8_t* rdram, recomp_context* ctx) {
    active->run(rdram, ctx);
}

void MemoryFileDevice::run(uint8_t* rdram, recomp_context* ctx) {
    uint32_t operation = recomp::argument(rdram, ctx, 0);
    uint32_t a = recomp::argument(rdram, ctx, 1);
    uint32_t b = recomp::argument(rdram, ctx, 2);
    uint32_t c = recomp::argument(rdram, ctx, 3);
    uint32_t result = 0;
    switch (operation) {
        case register_device:
            // Kept because both the seek and read completions must hand the device index back.
            device_index_ = a;
            recomp::store_u32(rdram, b, 0);
            result = 1;
            break;
        case open: {
            auto file = files_.find(text_at(rdram, b));
            if (file != files_.end()) {
                recomp::store_u32(rdram, recomp::argument(rdram, ctx, 4), static_cast<uint32_t>(file->second.size()));
                handles_.push_back(file->first);
                // Handles count from 1, so 0 can mean failure: the first open fills entry 0 and
                // returns 1, while an unknown path returns 0 and leaves the size unwritten.
                result = static_cast<uint32_t>(handles_.size());
            }
            break;
        }
        case close:
            // Only the name is emptied. Erasing the entry would shift the later handles: with 1
            // and 2 open, closing 1 must leave 2 at entry 1.
            handles_.at(a - 1).clear();
            result = 1;
            break;
        case seek:
            // No position is stored, as each read brings its own; a seek just reports completion.
            recomp::call_indirect(rdram, ctx, recomp::argument(rdram, ctx, 5), device_index_, finished);
            result = 1;
            break;
        case read: {
            uint32_t length = recomp::argument(rdram, ctx, 4);
            const std::string& path = handles_.at(a - 1);
            const std::vector<uint8_t>& content = files_.at(path);
            EXPECT_LE(static_cast<size_t>(b) + length, content.size()) << path;
            recomp::copy_to_console(rdram, c, content.data() + b, length);
            reads_.push_back({path, c, length, b});
            recomp::call_indirect(rdram, ctx, recomp::argument(rdram, ctx, 5), device_index_, c, length, finished);
            if (auto action = read_actions_.find(path); action != read_actions_.end()) {
                action->second(rdram, ctx);
            }
            result = 1;
            break;
        }
        case wait:
            result = 1;
            break;
        default:
            break;
    }
    recomp::set_result(ctx, result);
}

}  // namespace generated_test
