/*
 * Reduces what the driver reports to a physical device, three queue families and a capability
 * record. Device types become scores that chooseDevice compares, and chooseQueueFamilies runs one
 * selection three times over a shared list of families already chosen. The result of
 * summarizeMemory has its place in the DeviceFeatureReport that deviceCapabilities reads, so
 * memory is summarised before capabilities are derived.
 */
#include "device_selection.h"

#include <bit>

namespace vantle {

std::optional<uint32_t> deviceTypeScore(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_OTHER:
            return 0;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return 3;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return 4;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return 1;
        default:
            // Having no score differs from scoring 0: chooseDevice skips such a device even when
            // its name matches.
            return std::nullopt;
    }
}

RenderDeviceType toRenderDeviceType(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return RenderDeviceType::INTEGRATED;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return RenderDeviceType::DISCRETE;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return RenderDeviceType::VIRTUAL;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return RenderDeviceType::CPU;
        // Here OTHER and undefined types end up the same, unlike in deviceTypeScore.
        default:
            return RenderDeviceType::UNKNOWN;
    }
}

std::optional<uint32_t> chooseDevice(std::span<const PhysicalDeviceSummary> devices, std::string_view preferredName) {
    std::optional<uint32_t> taken;
    uint32_t bestScore = 0;
    for (uint32_t i = 0; i < devices.size(); i++) {
        std::optional<uint32_t> score = deviceTypeScore(devices[i].type);
        if (!score) {
            continue;
        }
        // An empty preferred name asks for the automatic choice, so it names no device.
        bool named = !preferredName.empty() && devices[i].name == preferredName;
        // The strict comparison keeps the first of equally scored devices, and since bestScore
        // starts at 0, a score of 0 cannot win by itself. Integrated, discrete, discrete takes
        // index 0, then 1, and stays at 1. A name match replaces even a better-scored device; if
        // no name matches, the automatic choice stands.
        if (*score > bestScore || named) {
            taken = i;
            bestScore = *score;
            if (named) {
                break;
            }
        }
    }
    return taken;
}

uint32_t chooseQueueFamily(std::span<const VkQueueFamilyProperties> families, VkQueueFlags needed,
                           std::vector<bool>& chosen) {
    uint32_t answer = 0;
    // Any family with fewer than 32 flags set beats this start value, so the first qualifying one
    // is taken.
    int bestBitCount = 32;
    uint32_t bestQueueCount = 0;
    bool bestAlreadyChosen = false;
    for (uint32_t i = 0; i < families.size(); i++) {
        const VkQueueFamilyProperties& family = families[i];
        if ((family.queueFlags & needed) != needed) {
            continue;
        }
        int bitCount = std::popcount(family.queueFlags);
        // Families past the end of `chosen` count as not chosen.
        bool alreadyChosen = i < chosen.size() && chosen[i];
        // Fewer flags always win. At equal flags, more queues win, and a family not yet chosen
        // also replaces a chosen one that has more queues: with 16 queues in a chosen family and 8
        // in a later free one, the free one is taken.
        bool take =
            bitCount < bestBitCount ||
            (bitCount == bestBitCount && (family.queueCount > bestQueueCount || (bestAlreadyChosen && !alreadyChosen)));
        if (take) {
            answer = i;
            bestBitCount = bitCount;
            bestQueueCount = family.queueCount;
            bestAlreadyChosen = alreadyChosen;
        }
    }
    // The fallback answer 0 is marked like a real one; the test keeps an empty list from being
    // written to.
    if (answer < chosen.size()) {
        chosen[answer] = true;
    }
    return answer;
}

QueueFamilyChoice chooseQueueFamilies(std::span<const VkQueueFamilyProperties> families) {
    std::vector<bool> chosen(families.size(), false);
    QueueFamilyChoice choice;
    // The order matters because each call sees the marks of those before it. With families
    // offering graphics+compute+transfer, compute+transfer and transfer alone, the answers are 0,
    // 1 and 2; with just the first of them, all three are 0.
    choice.direct = chooseQueueFamily(families, DirectQueueFlags, chosen);
    choice.compute = chooseQueueFamily(families, ComputeQueueFlags, chosen);
    choice.copy = chooseQueueFamily(families, CopyQueueFlags, chosen);
    return choice;
}

MemorySummary summarizeMemory(const VkPhysicalDeviceMemoryProperties& memory) {
    MemorySummary summary;
    constexpr VkMemoryPropertyFlags shared = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    for (uint32_t i = 0; i < memory.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; i++) {
        // Both flags must be on the same memory type; two types with one flag each do not count.
        if ((memory.memoryTypes[i].propertyFlags & shared) == shared) {
            summary.deviceLocalHostVisibleType = true;
        }
    }
    for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; i++) {
        const VkMemoryHeap& heap = memory.memoryHeaps[i];
        // Heaps are compared, not added up, so two device-local heaps of 256 MiB give 256 MiB.
        if ((heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0 && heap.size > summary.largestDeviceLocalHeap) {
            summary.largestDeviceLocalHeap = heap.size;
        }
    }
    return summary;
}

RenderDeviceCapabilities deviceCapabilities(const DeviceFeatureReport& report) {
    RenderDeviceCapabilities capabilities;
    capabilities.geometryShader = report.geometryShader;
    capabilities.raytracing = report.raytracing;
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = report.sampleLocationSampleCounts != 0;
    capabilities.resolveRegion = true;
    capabilities.programmableSamplePositions = false;
    capabilities.descriptorIndexing = report.descriptorIndexing;
    capabilities.scalarBlockLayout = report.scalarBlockLayout;
    capabilities.bufferDeviceAddress = report.bufferDeviceAddress;
    capabilities.samplerMirrorClampToEdge = report.samplerMirrorClampToEdgeOffered;
    capabilities.presentWait = report.presentWait;
    capabilities.displayTiming = report.displayTimingOffered;
    capabilities.maxTextureSize = report.maxImageDimension2D;
    // The comparison is strict, so a heap of exactly 512 MiB is not large.
    capabilities.largeDedicatedVideoMemory = report.memory.largestDeviceLocalHeap > LargeDedicatedVideoMemory;
    capabilities.vulkanOnlyA = true;
    capabilities.vulkanOnlyB = true;
    // The memory type alone is not enough: a discrete GPU with device-local, host-visible memory
    // still gets false here, and so for gpuUploadHeap, which copies this answer.
    capabilities.uma =
        report.type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU && report.memory.deviceLocalHostVisibleType;
    capabilities.gpuUploadHeap = capabilities.uma;
    capabilities.alwaysSupported = true;
    return capabilities;
}

}  // namespace vantle
