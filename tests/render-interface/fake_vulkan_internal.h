#pragma once
// What the stand-in driver's source files share: the installed configuration, the state the
// tests read, handle numbering and the tables of entry points each file offers.
#include <span>
#include <string_view>

#include "fake_vulkan_driver.h"

namespace fake_vulkan::driver {

extern Config config;
extern State state;

// The configured device the last vkCreateDevice made (null before one was made).
extern const Device* createdDevice;

// Handles of buffers, memory and every other non-dispatchable object, counted up from 1.
uint64_t newHandle();

template <typename Handle>
Handle newHandleOf() {
    return reinterpret_cast<Handle>(newHandle());
}

// A new handle of an object the tests count in State::liveObjects, and its destruction.
template <typename Handle>
VkResult makeObject(Handle* handle) {
    *handle = newHandleOf<Handle>();
    state.liveObjects++;
    return VK_SUCCESS;
}

template <typename Handle>
void destroyObject(Handle handle) {
    if (handle != VK_NULL_HANDLE) {
        state.liveObjects--;
    }
}

struct Entry {
    std::string_view name;
    PFN_vkVoidFunction function;
};

// The entry points of fake_vulkan_objects.cpp: images, render passes, descriptor sets,
// shaders, pipelines, command buffers and the recorded commands.
std::span<const Entry> objectEntries();

// The entry points of fake_vulkan_raytracing.cpp: buffer device addresses, acceleration
// structures, ray-tracing pipelines, their group handles, builds and traces.
std::span<const Entry> raytracingEntries();

// Appends a vkCmd call's name (without the "vkCmd" prefix) to the recorded commands.
void recordCommand(const char* command);

template <typename Record>
const Record* findInChain(const void* next, VkStructureType type) {
    for (auto* item = static_cast<const VkBaseInStructure*>(next); item != nullptr; item = item->pNext) {
        if (item->sType == type) {
            return reinterpret_cast<const Record*>(item);
        }
    }
    return nullptr;
}

}  // namespace fake_vulkan::driver
