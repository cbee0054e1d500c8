#pragma once
// What the stand-in driver's source files share: the installed configuration, the state the
// tests read, handle numbering and the tables of entry points each file offers.
#include <span>
#include <string_view>

#include "fake_vulkan_driver.h"

namespace fake_vulkan::driver {

extern Config config;
extern State state;

// Handles of buffers, memory and every other non-dispatchable object, counted up from 1.
uint64_t newHandle();

template <typename Handle>
Handle newHandleOf() {
    return reinterpret_cast<Handle>(newHandle());
}

struct Entry {
    std::string_view name;
    PFN_vkVoidFunction function;
};

// The entry points of fake_vulkan_objects.cpp: images, render passes, descriptor sets,
// command buffers and the recorded commands.
std::span<const Entry> objectEntries();

}  // namespace fake_vulkan::driver
