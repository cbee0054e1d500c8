/*
 * Turns what an allocation asks for into masks of required, preferred and avoided memory
 * properties, then ranks the device's memory types against them. A caller builds the masks with
 * memoryTypeRequest and hands them to memoryTypeCandidates, which drops unfit types and sorts the
 * rest by their number of mismatches. The block size is worked out separately, from the heap size
 * alone. Nothing here keeps state between calls.
 */
#include "memory_type_choice.h"

#include <algorithm>
#include <bit>

namespace vantle {

namespace {

constexpr VkMemoryPropertyFlags HostAccessProperties =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
// Types for special uses that an ordinary allocation must not land in by accident.
constexpr VkMemoryPropertyFlags SpecialProperties =
    VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
// Slower types of one vendor, taken only when asked for.
constexpr VkMemoryPropertyFlags AvoidedProperties =
    VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD | VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD;

constexpr uint64_t SmallHeapLimit = 1ull << 30;
constexpr uint64_t LargeHeapBlockSize = 64ull << 20;

}  // namespace

MemoryTypeRequest memoryTypeRequest(const MemoryAllocationCreateInfo& info, bool deviceAccess) {
    MemoryTypeRequest request{info.requiredFlags, info.preferredFlags, 0};
    bool sequentialWrite = (info.flags & MemoryAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE) != 0;
    bool randomAccess = (info.flags & MemoryAllocationFlag::HOST_ACCESS_RANDOM) != 0;
    if (sequentialWrite || randomAccess) {
        request.required |= HostAccessProperties;
    }
    // With both host flags set, random access wins: cached memory is preferred and not avoided.
    if (randomAccess) {
        request.preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    } else if (sequentialWrite) {
        request.notPreferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    }
    if (info.usage == MemoryUsage::AUTO) {
        if (!sequentialWrite && !randomAccess) {
            request.preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
            request.notPreferred |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        } else if (deviceAccess) {
            request.preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        } else {
            request.notPreferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        }
    }
    request.notPreferred |= AvoidedProperties;
    // What is required or preferred is never also avoided.
    request.preferred &= ~request.required;
    // For example, a caller that prefers HOST_VISIBLE with AUTO usage and no host flags has that
    // bit in both masks until this line, where the preference wins.
    request.notPreferred &= ~(request.required | request.preferred);
    return request;
}

std::vector<uint32_t> memoryTypeCandidates(const VkPhysicalDeviceMemoryProperties& memory, uint32_t typeBits,
                                           const MemoryTypeRequest& request) {
    struct Candidate {
        uint32_t index;
        int cost;
    };
    std::vector<Candidate> candidates;
    // The clamp keeps i inside memoryTypes and below 32, so the shift of 1u stays defined.
    uint32_t count = std::min<uint32_t>(memory.memoryTypeCount, VK_MAX_MEMORY_TYPES);
    for (uint32_t i = 0; i < count; i++) {
        VkMemoryPropertyFlags flags = memory.memoryTypes[i].propertyFlags;
        bool allowed = (typeBits & (1u << i)) != 0;
        bool special = (flags & SpecialProperties & ~request.required) != 0;
        if (!allowed || special || (flags & request.required) != request.required) {
            continue;
        }
        // Each mismatch costs one. With DEVICE_LOCAL preferred and HOST_VISIBLE avoided, a type
        // with only the first bit costs 0, one with both costs 1 and one with only the second
        // costs 2.
        int cost = std::popcount(request.preferred & ~flags) + std::popcount(request.notPreferred & flags);
        candidates.push_back({i, cost});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.cost < b.cost;
    });
    std::vector<uint32_t> indices;
    indices.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        indices.push_back(candidate.index);
    }
    return indices;
}

// The limit is inclusive: a heap of exactly 1 GiB gets 128 MiB blocks, while one just above it
// gets 64 MiB.
uint64_t preferredBlockSize(uint64_t heapSize) {
    return heapSize <= SmallHeapLimit ? heapSize / 8 : LargeHeapBlockSize;
}

}  // namespace vantle
