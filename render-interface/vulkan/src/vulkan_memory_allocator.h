#pragma once
// The Vulkan backend's device-memory allocator. Buffers and images are created together with
// their memory: small ones share large blocks of device memory (one VkDeviceMemory holds many
// resources at aligned offsets), large ones and those that ask for it get memory of their own.
// Pools are sets of blocks of one memory type with their own block size and block-count
// limits. Mapping nests: an allocation (and the block under it) stays mapped until every map
// has been matched by an unmap.
//
// Every operation may run on any thread; one lock guards the bookkeeping and the native
// allocation, mapping and freeing of device memory. Each block holds either buffers and
// linear images or optimally tiled images, never both, so neighbours never need the device's
// buffer-image granularity between them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "memory_type_choice.h"
#include "vulkan_api.h"
#include "vulkan_loader.h"

namespace vantle {

class MemoryAllocation;
class MemoryPool;
struct MemoryBlock;
struct BlockList;

struct MemoryAllocationInfo {
    uint32_t memoryType = 0;
    VkDeviceMemory deviceMemory = VK_NULL_HANDLE;
    uint64_t offset = 0;  // of the resource within deviceMemory
    uint64_t size = 0;
};

struct MemoryPoolFlag {
    // The pool is used like a stack or a ring: each allocation in a block goes right after the
    // one made before it (see BlockSpace's linear placement).
    static constexpr uint32_t LINEAR_ALGORITHM = 0x1;
};

struct MemoryPoolCreateInfo {
    uint32_t memoryTypeIndex = 0;
    uint32_t flags = 0;        // MemoryPoolFlag mask
    uint64_t blockSize = 0;    // 0: the allocator's block size for the type's heap
    size_t minBlockCount = 0;  // blocks made when the pool is created and always kept
    size_t maxBlockCount = 0;  // 0: no limit
};

struct MemoryStatistics {
    size_t blockCount = 0;       // shared blocks and dedicated allocations
    size_t allocationCount = 0;  // live allocations
    uint64_t allocatedBytes = 0;
    uint64_t deviceMemoryAllocations = 0;  // device memory allocated so far, freed or not
};

struct MemoryAllocatorSettings {
    VkDevice device = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory{};
    uint64_t nonCoherentAtomSize = 1;
    // Device memory is allocated so that buffers placed in it can give their device address.
    bool bufferDeviceAddress = false;
};

class VulkanMemoryAllocator {
public:
    VulkanMemoryAllocator(const VulkanFunctions& vk, const MemoryAllocatorSettings& settings);
    // Frees every block still held; pools and allocations must already be destroyed.
    ~VulkanMemoryAllocator();

    VulkanMemoryAllocator(const VulkanMemoryAllocator&) = delete;
    VulkanMemoryAllocator& operator=(const VulkanMemoryAllocator&) = delete;

    const VkPhysicalDeviceMemoryProperties& memoryProperties() const {
        return settings_.memory;
    }

    // The best memory type for an allocation described by `info` among `memoryTypeBits`;
    // VK_ERROR_FEATURE_NOT_PRESENT when none qualifies.
    VkResult findMemoryTypeIndex(uint32_t memoryTypeBits, const MemoryAllocationCreateInfo& info,
                                 uint32_t* memoryTypeIndex) const;

    // Creates the buffer, allocates its memory (at an offset aligned to at least
    // minAlignment) and binds it. On failure everything is undone and the handles are null.
    VkResult createBuffer(const VkBufferCreateInfo& bufferInfo, const MemoryAllocationCreateInfo& allocationInfo,
                          uint64_t minAlignment, VkBuffer* buffer, MemoryAllocation** allocation,
                          MemoryAllocationInfo* info);
    void destroyBuffer(VkBuffer buffer, MemoryAllocation* allocation);

    VkResult createImage(const VkImageCreateInfo& imageInfo, const MemoryAllocationCreateInfo& allocationInfo,
                         VkImage* image, MemoryAllocation** allocation, MemoryAllocationInfo* info);
    void destroyImage(VkImage image, MemoryAllocation* allocation);

    VkResult createPool(const MemoryPoolCreateInfo& info, MemoryPool** pool);
    void destroyPool(MemoryPool* pool);

    // The host address of the allocation's first byte. VK_ERROR_MEMORY_MAP_FAILED for memory
    // the host cannot access.
    VkResult mapMemory(MemoryAllocation* allocation, void** data);
    // Matches one mapMemory; an unmatched unmap does nothing.
    void unmapMemory(MemoryAllocation* allocation);

    MemoryStatistics statistics() const;
    MemoryStatistics poolStatistics(const MemoryPool* pool) const;

private:
    struct Placement;

    VkResult allocate(const Placement& placement, MemoryAllocation** allocation);
    VkResult allocateInType(const Placement& placement, uint32_t memoryType, BlockList* list,
                            MemoryAllocation** allocation);
    VkResult allocateDedicated(const Placement& placement, uint32_t memoryType, MemoryAllocation** allocation);
    VkResult allocateFromBlocks(const Placement& placement, BlockList& list, MemoryAllocation** allocation);
    VkResult allocateDeviceMemory(uint32_t memoryType, uint64_t size, const Placement* dedicatedTo,
                                  VkDeviceMemory* memory);
    std::unique_ptr<MemoryBlock> newBlock(const BlockList& list);
    void freeMemory(MemoryAllocation* allocation);
    VkResult bindBuffer(VkBuffer buffer, const MemoryAllocation& allocation);
    VkResult bindImage(VkImage image, const MemoryAllocation& allocation);
    void releaseEmptyBlock(BlockList& list, MemoryBlock* block);
    void freeBlock(MemoryBlock& block);
    bool hostCoherent(uint32_t memoryType) const;
    void syncMappedRange(const MemoryAllocation& allocation, bool toHost);
    void fillInfo(const MemoryAllocation& allocation, MemoryAllocationInfo* info) const;

    const VulkanFunctions& vk_;
    MemoryAllocatorSettings settings_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<BlockList>> defaultLists_;  // one per memory type
    std::unordered_set<MemoryPool*> pools_;
    std::atomic<uint64_t> deviceMemoryAllocations_{0};
    size_t dedicatedCount_ = 0;  // allocations with memory of their own
    uint64_t dedicatedBytes_ = 0;
};

}  // namespace vantle
