#include "memory_file_device.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "generated/routines.h"
#include "recomp/calls.h"
#include "recomp/indirect_calls.h"
#include "recomp/memory.h"

namespace generated_test {
namespace {

// The one device installed; tests run one at a time.
MemoryFileDevice* installed = nullptr;

// The driver operations the file layer asks for (its first argument).
enum Operation : uint32_t {
    register_device = 0,
    open = 5,
    close = 7,
    seek = 9,
    read = 10,
    wait = 12,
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
    EXPECT_EQ(installed, nullptr) << "another memory file device is installed";
    installed = this;
}

MemoryFileDevice::~MemoryFileDevice() { installed = nullptr; }

TestRoutine MemoryFileDevice::routine() { return {driver_address, driver}; }

void MemoryFileDevice::mount(uint8_t* rdram, recomp_context* ctx) {
    recomp::call_routine(rdram, ctx, func_80076284);
    recomp::call_routine(rdram, ctx, func_800762CC, driver_address);
}

void MemoryFileDevice::driver(uint8_t* rdram, recomp_context* ctx) {
    ASSERT_NE(installed, nullptr) << "the memory file device's driver ran without a device";
    installed->serve(rdram, ctx);
}

// Answers one driver request: paths are matched whole, every read and seek finishes at once.
void MemoryFileDevice::serve(uint8_t* rdram, recomp_context* ctx) {
    uint32_t operation = recomp::argument(rdram, ctx, 0);
    uint32_t a = recomp::argument(rdram, ctx, 1);
    uint32_t b = recomp::argument(rdram, ctx, 2);
    uint32_t c = recomp::argument(rdram, ctx, 3);
    uint32_t answer = 0;
    switch (operation) {
    case register_device:
        device_index_ = a;
        recomp::store_u32(rdram, b, 0);
        answer = 1;
        break;
    case open: {
        auto file = files_.find(text_at(rdram, b));
        if (file != files_.end()) {
            open_files_.push_back(&file->second);
            recomp::store_u32(rdram, recomp::argument(rdram, ctx, 4), static_cast<uint32_t>(file->second.size()));
            answer = static_cast<uint32_t>(open_files_.size());
        }
        break;
    }
    case close:
        answer = 1;
        break;
    case seek: {
        uint32_t completion = recomp::argument(rdram, ctx, 5);
        recomp::call_indirect(rdram, ctx, completion, device_index_, finished);
        answer = 1;
        break;
    }
    case read: {
        const std::vector<uint8_t>& content = *open_files_.at(a - 1);
        uint32_t length = recomp::argument(rdram, ctx, 4);
        uint32_t completion = recomp::argument(rdram, ctx, 5);
        uint32_t count = std::min<uint32_t>(length, static_cast<uint32_t>(content.size()) - b);
        for (uint32_t i = 0; i < count; ++i) {
            recomp::store_u8(rdram, c + i, content[b + i]);
        }
        reads_.push_back({c, b, count});
        recomp::call_indirect(rdram, ctx, completion, device_index_, c, count, finished);
        answer = 1;
        break;
    }
    case wait:
        answer = 1;  // nothing is ever outstanding
        break;
    default:
        break;
    }
    recomp::set_result(ctx, answer);
}

}  // namespace generated_test
