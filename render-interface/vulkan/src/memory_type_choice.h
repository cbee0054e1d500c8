#pragma once
// What an allocation asks of the device's memory, and the choice of memory type that follows:
// the records the resources fill in, and pure functions over the device's memory table.
#include <cstdint>
#include <vector>

#include "vulkan_api.h"

namespace vantle {

class MemoryPool;

struct MemoryAllocationFlag {
    // The allocation gets device memory of its own instead of a range of a shared block.
    static constexpr uint32_t DEDICATED_MEMORY = 0x1;
    // The host writes the memory front to back through a mapping (uploads).
    static constexpr uint32_t HOST_ACCESS_SEQUENTIAL_WRITE = 0x2;
    // The host reads and writes the memory in any order through a mapping (read-backs).
    static constexpr uint32_t HOST_ACCESS_RANDOM = 0x4;
};

enum class MemoryUsage : uint32_t {
    // Only the flags and the required and preferred properties decide.
    UNKNOWN = 0,
    // As UNKNOWN, and the resource's own use adds a preference: memory the device reads fast
    // for resources the device uses, host memory for staging copies only the host touches.
    AUTO = 1,
};

struct MemoryAllocationCreateInfo {
    uint32_t flags = 0;  // MemoryAllocationFlag mask
    MemoryUsage usage = MemoryUsage::UNKNOWN;
    VkMemoryPropertyFlags requiredFlags = 0;
    VkMemoryPropertyFlags preferredFlags = 0;
    MemoryPool* pool = nullptr;  // allocate from this pool's blocks instead of the default ones
};

// The properties a memory type must have, should have, and should rather not have.
struct MemoryTypeRequest {
    VkMemoryPropertyFlags required = 0;
    VkMemoryPropertyFlags preferred = 0;
    VkMemoryPropertyFlags notPreferred = 0;
};

// Host access always requires host-visible, host-coherent memory, so a mapping needs no flush
// and sees the device's writes. With AUTO usage, `deviceAccess` (the resource is used by the
// device beyond transfers) decides between device-local and host memory.
MemoryTypeRequest memoryTypeRequest(const MemoryAllocationCreateInfo& info, bool deviceAccess);

// The memory types allowed by `typeBits` that have every required property, best first: fewest
// preferred properties missing plus not-preferred properties present, then lowest index.
// Protected and lazily allocated types are taken only when required.
std::vector<uint32_t> memoryTypeCandidates(const VkPhysicalDeviceMemoryProperties& memory, uint32_t typeBits,
                                           const MemoryTypeRequest& request);

// The size of the blocks shared allocations are placed in: an eighth of heaps up to 1 GiB,
// 64 MiB for larger heaps.
uint64_t preferredBlockSize(uint64_t heapSize);

}  // namespace vantle
