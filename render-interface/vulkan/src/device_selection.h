#pragma once
// The choices the Vulkan device makes from what the driver reports, as pure functions over
// plain records: which physical device, which queue families, and the capability record.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantle/render_enums.h"
#include "vantle/render_records.h"
#include "vulkan_api.h"

namespace vantle {

// ---- Physical device ----

struct PhysicalDeviceSummary {
    std::string name;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
};

// Discrete 4, integrated 3, virtual 2, CPU 1, other 0; nothing for a type Vulkan does not define.
std::optional<uint32_t> deviceTypeScore(VkPhysicalDeviceType type);

// Integrated, discrete, virtual and CPU keep their numbers; other and unknown types are UNKNOWN.
RenderDeviceType toRenderDeviceType(VkPhysicalDeviceType type);

// Walks the devices in order and takes one whose score beats the best so far, or whose name
// is exactly the preferred one (the walk then stops). Devices of unknown type are skipped, and
// a device of type other is taken only by name. Nothing when no device was taken.
std::optional<uint32_t> chooseDevice(std::span<const PhysicalDeviceSummary> devices, std::string_view preferredName);

// ---- Queue families ----

inline constexpr VkQueueFlags DirectQueueFlags = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
inline constexpr VkQueueFlags ComputeQueueFlags = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
inline constexpr VkQueueFlags CopyQueueFlags = VK_QUEUE_TRANSFER_BIT;

// The family for one kind of work: among the families offering every needed flag, the one
// with the fewest flags in all; on a tie the one with more queues, else one not chosen yet.
// Family 0 when none qualifies. Marks the answer in `chosen` (one entry per family).
uint32_t chooseQueueFamily(std::span<const VkQueueFamilyProperties> families, VkQueueFlags needed,
                           std::vector<bool>& chosen);

struct QueueFamilyChoice {
    uint32_t direct = 0;
    uint32_t compute = 0;
    uint32_t copy = 0;
};

// Chooses for direct, compute and copy work in that order, so direct work gets the most
// general family and compute and copy the most specialised ones.
QueueFamilyChoice chooseQueueFamilies(std::span<const VkQueueFamilyProperties> families);

// Queues created per chosen family.
inline constexpr uint32_t MaxQueuesPerFamily = 4;

// ---- Memory and capabilities ----

struct MemorySummary {
    bool deviceLocalHostVisibleType = false;  // a memory type both device-local and host-visible
    uint64_t largestDeviceLocalHeap = 0;      // bytes
};

MemorySummary summarizeMemory(const VkPhysicalDeviceMemoryProperties& memory);

// What the device reported and offered, reduced to what the capability record needs.
struct DeviceFeatureReport {
    bool geometryShader = false;
    bool raytracing = false;  // accelerationStructure and rayTracingPipeline both reported
    VkSampleCountFlags sampleLocationSampleCounts = 0;
    bool descriptorIndexing = false;  // the three descriptor-indexing features reported
    bool scalarBlockLayout = false;
    bool bufferDeviceAddress = false;
    bool samplerMirrorClampToEdgeOffered = false;
    bool presentWait = false;  // presentId and presentWait both reported
    bool displayTimingOffered = false;
    uint32_t maxImageDimension2D = 0;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    MemorySummary memory;
};

// Dedicated video memory above this many bytes (512 MiB) counts as large.
inline constexpr uint64_t LargeDedicatedVideoMemory = 0x20000000;

RenderDeviceCapabilities deviceCapabilities(const DeviceFeatureReport& report);

}  // namespace vantle
