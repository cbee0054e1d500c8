/*
 * Creates buffers and images with their memory by passing each request down a chain: allocate
 * ranks the memory types, allocateInType chooses shared or dedicated memory, and the resource is
 * then bound at the resulting offset. The MemoryAllocation handed back points at its MemoryBlock
 * and, for shared memory, at the owning BlockList, so mapping and freeing start from that object
 * alone. One non-recursive mutex covers block lists, map counts and dedicated totals: newBlock,
 * releaseEmptyBlock and syncMappedRange run with it held, while allocate, bindBuffer, bindImage
 * and freeMemory lock on their own and must be entered without it.
 */
#include "vulkan_memory_allocator.h"

#include <algorithm>

#include "memory_block_space.h"

namespace vantle {

namespace {

// Which resources a shared block holds. An empty block takes whichever kind comes first and
// otherwise remembers the kind it held last.
enum class ResourceKind {
    // The state of a new block until its first allocation, including those createPool makes up
    // front.
    NONE,
    LINEAR,
    OPTIMAL
};

// A buffer with no usage bits outside this mask is touched by transfer commands only, which
// createBuffer passes on as no device access when memory types are ranked.
constexpr VkBufferUsageFlags TransferUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

// The results after which another memory type, or memory of its own, is worth trying. Other errors
// go straight back to the caller.
bool outOfMemory(VkResult result) {
    return result == VK_ERROR_OUT_OF_DEVICE_MEMORY || result == VK_ERROR_OUT_OF_HOST_MEMORY;
}

}  // namespace

// One VkDeviceMemory: a shared block with its free space, or the memory of one dedicated
// allocation (its space then has a single range).
struct MemoryBlock {
    // No destructor frees this handle: freeBlock must run before the object is dropped, or the
    // device memory leaks.
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint32_t memoryType = 0;
    BlockSpace space;
    ResourceKind kind = ResourceKind::NONE;
    // At zero the next allocation may change the block's kind, and the block becomes a candidate
    // for release.
    size_t allocationCount = 0;
    uint32_t mapCount = 0;  // maps of all its allocations together
    // Non-null while the memory is mapped. The mapping starts at byte 0 of the block, so an
    // allocation's address is this plus its offset.
    void* mapped = nullptr;

    MemoryBlock(VkDeviceMemory memory, uint32_t memoryType, uint64_t size, SpacePlacement placement)
        : memory(memory), memoryType(memoryType), space(size, placement) {}
};

// The shared blocks of one memory type: the allocator's default set for the type, or a pool.
struct BlockList {
    uint32_t memoryType = 0;
    uint64_t blockSize = 0;
    size_t minBlockCount = 0;
    size_t maxBlockCount = 0;  // 0: no limit
    bool custom = false;       // a pool: no dedicated fallback, allocations must fit a block
    SpacePlacement placement = SpacePlacement::FIRST_FIT;  // within each of its blocks
    std::vector<std::unique_ptr<MemoryBlock>> blocks;
};

// Allocations made from the pool's blocks keep a pointer to this list, so the pool has to outlive
// them.
class MemoryPool {
public:
    BlockList list;
    uint32_t flags = 0;
};

class MemoryAllocation {
public:
    // Leads into a block list or to `dedicated` below. Blocks are held through unique_ptr, so the
    // pointer survives growth of the list's vector.
    MemoryBlock* block = nullptr;
    BlockList* list = nullptr;               // null for a dedicated allocation
    std::unique_ptr<MemoryBlock> dedicated;  // the memory of a dedicated allocation
    uint64_t offset = 0;
    uint64_t size = 0;      // the resource's size
    // Can exceed `size` after rounding to the atom size. This is the length to give back on
    // release.
    uint64_t reserved = 0;  // the bytes taken from the block
    uint32_t mapCount = 0;
};

// Everything an allocation request carries.
struct VulkanMemoryAllocator::Placement {
    VkMemoryRequirements requirements{};
    bool prefersDedicated = false;
    bool requiresDedicated = false;
    uint64_t minAlignment = 1;
    ResourceKind kind = ResourceKind::LINEAR;
    // False only for transfer-only buffers; it influences the choice of memory type in allocate.
    bool deviceAccess = true;
    MemoryAllocationCreateInfo info;
    VkBuffer buffer = VK_NULL_HANDLE;  // the resource a dedicated allocation is made for
    VkImage image = VK_NULL_HANDLE;
};

// Keeps a reference to the function table, which therefore has to outlive the allocator. One empty
// list is made per memory type, so a type index is also an index into defaultLists_. No device
// memory is allocated yet.
VulkanMemoryAllocator::VulkanMemoryAllocator(const VulkanFunctions& vk, const MemoryAllocatorSettings& settings)
    : vk_(vk), settings_(settings) {
    // Zero is no usable alignment; 1 turns the rounding in allocateFromBlocks into a no-op.
    settings_.nonCoherentAtomSize = std::max<uint64_t>(settings_.nonCoherentAtomSize, 1);
    uint32_t typeCount = std::min<uint32_t>(settings_.memory.memoryTypeCount, VK_MAX_MEMORY_TYPES);
    for (uint32_t type = 0; type < typeCount; type++) {
        auto list = std::make_unique<BlockList>();
        list->memoryType = type;
        uint32_t heap = settings_.memory.memoryTypes[type].heapIndex;
        list->blockSize = preferredBlockSize(heap < VK_MAX_MEMORY_HEAPS ? settings_.memory.memoryHeaps[heap].size : 0);
        defaultLists_.push_back(std::move(list));
    }
}

// Takes no lock, so no other thread may still be using the allocator. Dedicated allocations are in
// none of these lists; their memory is freed through freeMemory alone.
VulkanMemoryAllocator::~VulkanMemoryAllocator() {
    for (auto& list : defaultLists_) {
        for (auto& block : list->blocks) {
            freeBlock(*block);
        }
    }
    for (MemoryPool* pool : pools_) {
        for (auto& block : pool->list.blocks) {
            freeBlock(*block);
        }
        delete pool;
    }
}

// Uses the same ranking as allocate but assumes device access, since no resource usage is known
// here. A transfer-only buffer may therefore end up in a different type than this reports.
VkResult VulkanMemoryAllocator::findMemoryTypeIndex(uint32_t memoryTypeBits, const MemoryAllocationCreateInfo& info,
                                                    uint32_t* memoryTypeIndex) const {
    std::vector<uint32_t> candidates =
        memoryTypeCandidates(settings_.memory, memoryTypeBits, memoryTypeRequest(info, true));
    if (candidates.empty()) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    *memoryTypeIndex = candidates.front();
    return VK_SUCCESS;
}

// The buffer comes first because memory requirements are queried from an existing handle.
// Allocation and binding can each fail afterwards, so the handle is destroyed on either path.
// `info` may be null.
VkResult VulkanMemoryAllocator::createBuffer(const VkBufferCreateInfo& bufferInfo,
                                             const MemoryAllocationCreateInfo& allocationInfo, uint64_t minAlignment,
                                             VkBuffer* buffer, MemoryAllocation** allocation,
                                             MemoryAllocationInfo* info) {
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vk_.vkCreateBuffer(settings_.device, &bufferInfo, nullptr, buffer);
    if (result != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return result;
    }
    // Chained behind the requirements so that one query also tells whether the driver prefers or
    // demands dedicated memory for this buffer.
    VkMemoryDedicatedRequirements dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated};
    VkBufferMemoryRequirementsInfo2 requirementsInfo{VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2};
    requirementsInfo.buffer = *buffer;
    vk_.vkGetBufferMemoryRequirements2(settings_.device, &requirementsInfo, &requirements);

    Placement placement;
    placement.requirements = requirements.memoryRequirements;
    placement.prefersDedicated = dedicated.prefersDedicatedAllocation;
    placement.requiresDedicated = dedicated.requiresDedicatedAllocation;
    placement.minAlignment = std::max<uint64_t>(minAlignment, 1);
    placement.kind = ResourceKind::LINEAR;
    // TRANSFER_SRC alone gives false; TRANSFER_SRC with VERTEX_BUFFER leaves a bit after masking
    // and gives true.
    placement.deviceAccess = (bufferInfo.usage & ~TransferUsage) != 0;
    placement.info = allocationInfo;
    placement.buffer = *buffer;
    result = allocate(placement, allocation);
    if (result == VK_SUCCESS) {
        result = bindBuffer(*buffer, **allocation);
        if (result != VK_SUCCESS) {
            // bindBuffer has released the mutex by now, and freeMemory takes it again.
            freeMemory(*allocation);
            *allocation = nullptr;
        }
    }
    if (result != VK_SUCCESS) {
        vk_.vkDestroyBuffer(settings_.device, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
        return result;
    }
    fillInfo(**allocation, info);
    return VK_SUCCESS;
}

// The buffer goes first, so its handle is gone before the range under it can be handed to another
// resource. Either argument may be null and is then skipped.
void VulkanMemoryAllocator::destroyBuffer(VkBuffer buffer, MemoryAllocation* allocation) {
    if (buffer != VK_NULL_HANDLE) {
        vk_.vkDestroyBuffer(settings_.device, buffer, nullptr);
    }
    if (allocation != nullptr) {
        freeMemory(allocation);
    }
}

// Follows the steps of createBuffer but has no caller alignment: minAlignment stays 1, leaving the
// driver's requirement and, in non-coherent memory, the atom size to decide.
VkResult VulkanMemoryAllocator::createImage(const VkImageCreateInfo& imageInfo,
                                            const MemoryAllocationCreateInfo& allocationInfo, VkImage* image,
                                            MemoryAllocation** allocation, MemoryAllocationInfo* info) {
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vk_.vkCreateImage(settings_.device, &imageInfo, nullptr, image);
    if (result != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return result;
    }
    VkMemoryDedicatedRequirements dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated};
    VkImageMemoryRequirementsInfo2 requirementsInfo{VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2};
    requirementsInfo.image = *image;
    vk_.vkGetImageMemoryRequirements2(settings_.device, &requirementsInfo, &requirements);

    Placement placement;
    placement.requirements = requirements.memoryRequirements;
    placement.prefersDedicated = dedicated.prefersDedicatedAllocation;
    placement.requiresDedicated = dedicated.requiresDedicatedAllocation;
    // Linear images may share blocks with buffers. Any other tiling counts as optimal and is kept
    // in separate blocks.
    placement.kind = imageInfo.tiling == VK_IMAGE_TILING_LINEAR ? ResourceKind::LINEAR : ResourceKind::OPTIMAL;
    placement.deviceAccess = true;
    placement.info = allocationInfo;
    placement.image = *image;
    result = allocate(placement, allocation);
    if (result == VK_SUCCESS) {
        result = bindImage(*image, **allocation);
        if (result != VK_SUCCESS) {
            freeMemory(*allocation);
            *allocation = nullptr;
        }
    }
    if (result != VK_SUCCESS) {
        vk_.vkDestroyImage(settings_.device, *image, nullptr);
        *image = VK_NULL_HANDLE;
        return result;
    }
    fillInfo(**allocation, info);
    return VK_SUCCESS;
}

// Keeps the order of destroyBuffer: the image first, then its memory.
void VulkanMemoryAllocator::destroyImage(VkImage image, MemoryAllocation* allocation) {
    if (image != VK_NULL_HANDLE) {
        vk_.vkDestroyImage(settings_.device, image, nullptr);
    }
    if (allocation != nullptr) {
        freeMemory(allocation);
    }
}

// The type index is checked before it selects a default list below. A minimum above a non-zero
// maximum is refused: 3 with a maximum of 2 fails, while 3 with a maximum of 0 passes because 0
// means unlimited.
VkResult VulkanMemoryAllocator::createPool(const MemoryPoolCreateInfo& info, MemoryPool** pool) {
    *pool = nullptr;
    if (info.memoryTypeIndex >= defaultLists_.size() ||
        (info.maxBlockCount != 0 && info.minBlockCount > info.maxBlockCount)) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    auto created = std::make_unique<MemoryPool>();
    created->flags = info.flags;
    BlockList& list = created->list;
    list.memoryType = info.memoryTypeIndex;
    list.blockSize = info.blockSize != 0 ? info.blockSize : defaultLists_[info.memoryTypeIndex]->blockSize;
    list.minBlockCount = info.minBlockCount;
    list.maxBlockCount = info.maxBlockCount;
    list.custom = true;
    if ((info.flags & MemoryPoolFlag::LINEAR_ALGORITHM) != 0) {
        list.placement = SpacePlacement::LINEAR;
    }
    std::lock_guard lock(mutex_);
    while (list.blocks.size() < list.minBlockCount) {
        std::unique_ptr<MemoryBlock> block = newBlock(list);
        if (!block) {
            // Dropping `created` destroys only the host objects, so the device memory of the
            // blocks already made is given back here.
            for (auto& made : list.blocks) {
                freeBlock(*made);
            }
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        list.blocks.push_back(std::move(block));
    }
    *pool = created.release();
    // Registration lets statistics count the pool and lets the destructor free it if it is still
    // present.
    pools_.insert(*pool);
    return VK_SUCCESS;
}

// Frees the blocks without looking at their allocation counts. Allocations point at these blocks
// and at the pool's list, so they must be destroyed first; freeing one afterwards would follow
// dangling pointers.
void VulkanMemoryAllocator::destroyPool(MemoryPool* pool) {
    if (pool == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    for (auto& block : pool->list.blocks) {
        freeBlock(*block);
    }
    pools_.erase(pool);
    delete pool;
}

// A block's memory is also bound and mapped for other resources from other threads, and the
// driver may not take both at once on one memory object: binds and maps go under the lock.
VkResult VulkanMemoryAllocator::bindBuffer(VkBuffer buffer, const MemoryAllocation& allocation) {
    std::lock_guard lock(mutex_);
    // A dedicated allocation has offset 0 and a block pointer to its own memory, so both forms of
    // allocation bind the same way.
    return vk_.vkBindBufferMemory(settings_.device, buffer, allocation.block->memory, allocation.offset);
}

VkResult VulkanMemoryAllocator::bindImage(VkImage image, const MemoryAllocation& allocation) {
    std::lock_guard lock(mutex_);
    return vk_.vkBindImageMemory(settings_.device, image, allocation.block->memory, allocation.offset);
}

// Vulkan does not allow a memory object to be mapped twice at once, so the first map covers the
// whole block and later ones share it through counts. With allocation A mapped twice and B once in
// one block, block.mapCount is 3; two unmaps of A leave 1, and the memory stays mapped for B.
VkResult VulkanMemoryAllocator::mapMemory(MemoryAllocation* allocation, void** data) {
    *data = nullptr;
    MemoryBlock& block = *allocation->block;
    if ((settings_.memory.memoryTypes[block.memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    std::lock_guard lock(mutex_);
    if (block.mapCount == 0) {
        VkResult result = vk_.vkMapMemory(settings_.device, block.memory, 0, VK_WHOLE_SIZE, 0, &block.mapped);
        if (result != VK_SUCCESS) {
            block.mapped = nullptr;
            return result;
        }
    }
    block.mapCount++;
    // Only the allocation's first map invalidates, which makes device writes visible to the host.
    // A nested map must not, because host writes not yet flushed could be lost. The call follows
    // vkMapMemory since the range has to be mapped.
    if (allocation->mapCount++ == 0 && !hostCoherent(block.memoryType)) {
        syncMappedRange(*allocation, true);
    }
    *data = static_cast<char*>(block.mapped) + allocation->offset;
    return VK_SUCCESS;
}

void VulkanMemoryAllocator::unmapMemory(MemoryAllocation* allocation) {
    std::lock_guard lock(mutex_);
    if (allocation->mapCount == 0) {
        return;
    }
    MemoryBlock& block = *allocation->block;
    // The flush needs mapped memory, so it comes before vkUnmapMemory. It happens on this
    // allocation's last unmap even when neighbours keep the block mapped.
    if (--allocation->mapCount == 0 && !hostCoherent(block.memoryType)) {
        syncMappedRange(*allocation, false);
    }
    if (--block.mapCount == 0) {
        vk_.vkUnmapMemory(settings_.device, block.memory);
        block.mapped = nullptr;
    }
}

// Each dedicated allocation counts as one block and one allocation, hence the same number twice at
// the start. Shared blocks are added on top, and their bytes are those taken from the block,
// including rounding to the atom size.
MemoryStatistics VulkanMemoryAllocator::statistics() const {
    std::lock_guard lock(mutex_);
    MemoryStatistics total{dedicatedCount_, dedicatedCount_, dedicatedBytes_, deviceMemoryAllocations_.load()};
    auto add = [&](const BlockList& list) {
        for (const auto& block : list.blocks) {
            total.blockCount++;
            total.allocationCount += block->allocationCount;
            total.allocatedBytes += block->space.size() - block->space.freeBytes();
        }
    };
    for (const auto& list : defaultLists_) {
        add(*list);
    }
    for (const MemoryPool* pool : pools_) {
        add(pool->list);
    }
    return total;
}

// Covers the pool's shared blocks only. Dedicated allocations requested through the pool show up
// in statistics() instead, and deviceMemoryAllocations stays 0 here.
MemoryStatistics VulkanMemoryAllocator::poolStatistics(const MemoryPool* pool) const {
    std::lock_guard lock(mutex_);
    MemoryStatistics total;
    for (const auto& block : pool->list.blocks) {
        total.blockCount++;
        total.allocationCount += block->allocationCount;
        total.allocatedBytes += block->space.size() - block->space.freeBytes();
    }
    return total;
}

// A pool fixes the memory type, so its failure is final. Without a pool, the candidates are tried
// in ranked order against their default lists.
VkResult VulkanMemoryAllocator::allocate(const Placement& placement, MemoryAllocation** allocation) {
    if (MemoryPool* pool = placement.info.pool) {
        // Bit n stands for memory type n: a resource can go into a pool of type 3 only if 0x8 is
        // set in its mask.
        if ((placement.requirements.memoryTypeBits & (1u << pool->list.memoryType)) == 0) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
        return allocateInType(placement, pool->list.memoryType, &pool->list, allocation);
    }
    std::vector<uint32_t> candidates = memoryTypeCandidates(settings_.memory, placement.requirements.memoryTypeBits,
                                                            memoryTypeRequest(placement.info, placement.deviceAccess));
    // Returned unchanged when no type qualifies; otherwise the last attempt's result replaces it.
    VkResult result = VK_ERROR_FEATURE_NOT_PRESENT;
    // A type whose heap is exhausted gives way to the next best one.
    for (uint32_t type : candidates) {
        result = allocateInType(placement, type, defaultLists_[type].get(), allocation);
        if (!outOfMemory(result)) {
            return result;
        }
    }
    return result;
}

VkResult VulkanMemoryAllocator::allocateInType(const Placement& placement, uint32_t memoryType, BlockList* list,
                                               MemoryAllocation** allocation) {
    uint64_t size = placement.requirements.size;
    uint32_t heap = settings_.memory.memoryTypes[memoryType].heapIndex;
    // A resource larger than its heap cannot fit, so the driver is not asked. Reporting it as out
    // of memory lets allocate move on to the next candidate.
    if (size == 0 || heap >= VK_MAX_MEMORY_HEAPS || size > settings_.memory.memoryHeaps[heap].size) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    bool askedDedicated =
        (placement.info.flags & MemoryAllocationFlag::DEDICATED_MEMORY) != 0 || placement.requiresDedicated;
    // A pool disregards a mere driver preference for dedicated memory. An explicit flag or a
    // driver requirement still bypasses the pool's blocks, and with them its block size and block
    // limit.
    if (list->custom) {
        if (askedDedicated) {
            return allocateDedicated(placement, memoryType, allocation);
        }
        return size <= list->blockSize ? allocateFromBlocks(placement, *list, allocation)
                                       : VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    // The half-block limit keeps big resources from leaving large unusable remainders. With blocks
    // of 64 MiB, a 32 MiB resource may share one, while a 33 MiB resource gets its own memory.
    if (askedDedicated || placement.prefersDedicated || size > list->blockSize / 2) {
        return allocateDedicated(placement, memoryType, allocation);
    }
    VkResult result = allocateFromBlocks(placement, *list, allocation);
    // No room for another block: the resource may still fit in memory of its own.
    return outOfMemory(result) ? allocateDedicated(placement, memoryType, allocation) : result;
}

// Allocates exactly the required size, and the offset stays 0. The driver call is made before the
// lock is taken, which here guards just the dedicated totals. `list` stays null, and freeMemory
// recognises this form by `dedicated`.
VkResult VulkanMemoryAllocator::allocateDedicated(const Placement& placement, uint32_t memoryType,
                                                  MemoryAllocation** allocation) {
    uint64_t size = placement.requirements.size;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkResult result = allocateDeviceMemory(memoryType, size, &placement, &memory);
    if (result != VK_SUCCESS) {
        return result;
    }
    auto made = std::make_unique<MemoryAllocation>();
    made->dedicated = std::make_unique<MemoryBlock>(memory, memoryType, size, SpacePlacement::FIRST_FIT);
    made->dedicated->space.allocate(size, 1);
    made->dedicated->kind = placement.kind;
    made->dedicated->allocationCount = 1;
    made->block = made->dedicated.get();
    made->size = size;
    made->reserved = size;
    std::lock_guard lock(mutex_);
    dedicatedCount_++;
    dedicatedBytes_ += size;
    *allocation = made.release();
    return VK_SUCCESS;
}

// Takes the first compatible block with room and makes a new one only when none has any. The lock
// is held throughout, so a chosen empty block cannot be released by another thread before its
// count goes up.
VkResult VulkanMemoryAllocator::allocateFromBlocks(const Placement& placement, BlockList& list,
                                                   MemoryAllocation** allocation) {
    // The larger of two powers of two is a multiple of the smaller, so the maximum meets both.
    // Driver alignments are powers of two, and minAlignment has to be one as well.
    uint64_t alignment = std::max(placement.requirements.alignment, placement.minAlignment);
    uint64_t reserved = placement.requirements.size;
    // With an atom size of 64, a request for 100 bytes aligned to 16 becomes 128 bytes aligned to
    // 64.
    if (!hostCoherent(list.memoryType)) {
        // Flushes and invalidations of one allocation then never touch a neighbour's bytes.
        alignment = std::max(alignment, settings_.nonCoherentAtomSize);
        reserved = alignUp(reserved, settings_.nonCoherentAtomSize);
    }
    std::lock_guard lock(mutex_);
    MemoryBlock* chosen = nullptr;
    std::optional<uint64_t> offset;
    for (auto& block : list.blocks) {
        if (block->allocationCount == 0 || block->kind == placement.kind) {
            offset = block->space.allocate(reserved, alignment);
            if (offset) {
                chosen = block.get();
                break;
            }
        }
    }
    if (chosen == nullptr) {
        if (list.maxBlockCount != 0 && list.blocks.size() >= list.maxBlockCount) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        std::unique_ptr<MemoryBlock> block = newBlock(list);
        if (!block) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        offset = block->space.allocate(reserved, alignment);
        // Rounding can cause this: a pool block of 1000 bytes cannot take a 1000-byte request
        // rounded to 1024 for an atom size of 64. The new block is not in the list yet, so its
        // memory has to be freed here.
        if (!offset) {
            freeBlock(*block);
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        chosen = block.get();
        list.blocks.push_back(std::move(block));
    }
    // Changes something only for a block that was empty; a block in use already has this kind.
    chosen->kind = placement.kind;
    chosen->allocationCount++;
    auto made = std::make_unique<MemoryAllocation>();
    made->block = chosen;
    made->list = &list;
    made->offset = *offset;
    made->size = placement.requirements.size;
    made->reserved = reserved;
    *allocation = made.release();
    return VK_SUCCESS;
}

// `next` points at the open end of the pNext chain, so either extension structure can be present
// without the other. A null `dedicatedTo` means the memory is for a shared block.
VkResult VulkanMemoryAllocator::allocateDeviceMemory(uint32_t memoryType, uint64_t size, const Placement* dedicatedTo,
                                                     VkDeviceMemory* memory) {
    VkMemoryAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocateInfo.allocationSize = size;
    allocateInfo.memoryTypeIndex = memoryType;
    const void** next = &allocateInfo.pNext;
    VkMemoryAllocateFlagsInfo flagsInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    // Vulkan requires this flag on memory bound to buffers whose device address is used. It goes
    // on every allocation because the future contents of a shared block are unknown at this point.
    if (settings_.bufferDeviceAddress) {
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        *next = &flagsInfo;
        next = &flagsInfo.pNext;
    }
    VkMemoryDedicatedAllocateInfo dedicatedInfo{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
    // Vulkan accepts at most one non-null handle here: createBuffer sets only the buffer,
    // createImage only the image.
    if (dedicatedTo != nullptr) {
        dedicatedInfo.buffer = dedicatedTo->buffer;
        dedicatedInfo.image = dedicatedTo->image;
        *next = &dedicatedInfo;
    }
    VkResult result = vk_.vkAllocateMemory(settings_.device, &allocateInfo, nullptr, memory);
    if (result != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
        return result;
    }
    // Atomic because allocateDedicated arrives here without the lock. Freeing does not lower it.
    deviceMemoryAllocations_++;
    return VK_SUCCESS;
}

// Gives null for a zero block size or a failed driver call, which callers turn into an
// out-of-device-memory result. The caller must add the block to its list or free it.
std::unique_ptr<MemoryBlock> VulkanMemoryAllocator::newBlock(const BlockList& list) {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (list.blockSize == 0 || allocateDeviceMemory(list.memoryType, list.blockSize, nullptr, &memory) != VK_SUCCESS) {
        return nullptr;
    }
    return std::make_unique<MemoryBlock>(memory, list.memoryType, list.blockSize, list.placement);
}

// `owned` is declared before the lock, so the allocation object is deleted after unlocking. For a
// dedicated allocation that deletes the block object too, which is why freeBlock has to run before
// the return.
void VulkanMemoryAllocator::freeMemory(MemoryAllocation* allocation) {
    std::unique_ptr<MemoryAllocation> owned(allocation);
    std::lock_guard lock(mutex_);
    MemoryBlock& block = *allocation->block;
    // An allocation destroyed while mapped drops its maps.
    block.mapCount -= allocation->mapCount;
    // Maps held by neighbours keep the block mapped: if 2 of 3 maps belonged to this allocation, 1
    // remains and nothing is unmapped.
    if (block.mapCount == 0 && block.mapped != nullptr) {
        vk_.vkUnmapMemory(settings_.device, block.memory);
        block.mapped = nullptr;
    }
    if (allocation->dedicated) {
        freeBlock(block);
        dedicatedCount_--;
        dedicatedBytes_ -= allocation->size;
        return;
    }
    // Returns the rounded length that was taken. Passing `size` instead would leave the padding
    // marked as used.
    block.space.release(allocation->offset, allocation->reserved);
    block.allocationCount--;
    if (block.allocationCount == 0) {
        releaseEmptyBlock(*allocation->list, &block);
    }
}

// Runs just after `block` lost its last allocation, so the count below includes the block itself.
void VulkanMemoryAllocator::releaseEmptyBlock(BlockList& list, MemoryBlock* block) {
    // One empty block of each kind is kept (beyond a pool's minimum), so buffers and textures
    // made and destroyed in a loop do not allocate device memory every time.
    size_t emptyOfKind = std::count_if(list.blocks.begin(), list.blocks.end(), [&](const auto& candidate) {
        return candidate->allocationCount == 0 && candidate->kind == block->kind;
    });
    // With no minimum, two empty buffer blocks lose one. An empty buffer block beside an empty
    // block of optimal images stays, as each is the only one of its kind.
    if (list.blocks.size() <= list.minBlockCount || emptyOfKind < 2) {
        return;
    }
    auto found = std::find_if(list.blocks.begin(), list.blocks.end(), [&](const auto& candidate) {
        return candidate.get() == block;
    });
    // The device memory goes first, because erasing destroys the MemoryBlock and leaves `block`
    // dangling. Callers must not touch the block after this.
    freeBlock(*block);
    list.blocks.erase(found);
}

// Releases the native memory only; the MemoryBlock object stays with its owner, which must drop it
// without placing anything in it again.
void VulkanMemoryAllocator::freeBlock(MemoryBlock& block) {
    if (block.mapped != nullptr) {
        vk_.vkUnmapMemory(settings_.device, block.memory);
        block.mapped = nullptr;
    }
    vk_.vkFreeMemory(settings_.device, block.memory, nullptr);
    block.memory = VK_NULL_HANDLE;
}

// Also true for memory the host cannot see: it is never mapped, so it needs neither flushes nor
// atom padding.
bool VulkanMemoryAllocator::hostCoherent(uint32_t memoryType) const {
    VkMemoryPropertyFlags flags = settings_.memory.memoryTypes[memoryType].propertyFlags;
    return (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0 || (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0;
}

// The memory must still be mapped. `toHost` invalidates, so the host sees device writes; otherwise
// host writes are flushed towards the device.
void VulkanMemoryAllocator::syncMappedRange(const MemoryAllocation& allocation, bool toHost) {
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    range.memory = allocation.block->memory;
    range.offset = allocation.offset;
    // A dedicated allocation is the whole memory; a shared one is atom-aligned in its block.
    range.size = allocation.dedicated ? VK_WHOLE_SIZE : allocation.reserved;
    if (toHost) {
        vk_.vkInvalidateMappedMemoryRanges(settings_.device, 1, &range);
    } else {
        vk_.vkFlushMappedMemoryRanges(settings_.device, 1, &range);
    }
}

// Reports the resource's own size rather than the rounded reservation, so callers do not see the
// padding.
void VulkanMemoryAllocator::fillInfo(const MemoryAllocation& allocation, MemoryAllocationInfo* info) const {
    if (info == nullptr) {
        return;
    }
    info->memoryType = allocation.block->memoryType;
    info->deviceMemory = allocation.block->memory;
    info->offset = allocation.offset;
    info->size = allocation.size;
}

}  // namespace vantle
