// The Vulkan backend's memory allocator: the free space of a block, the choice of memory
// type on tables of typical devices, and sub-allocation, pools and mapping on lavapipe.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "lavapipe_fixture.h"
#include "memory_block_space.h"
#include "memory_type_choice.h"
#include "vulkan_memory_allocator.h"

namespace render_interface_tests {
namespace memory_allocator_test {
namespace {

using vantle::BlockSpace;
using vantle::MemoryAllocation;
using vantle::MemoryAllocationCreateInfo;
using vantle::MemoryAllocationFlag;
using vantle::MemoryAllocationInfo;
using vantle::MemoryUsage;

// ---- Free space of a block ----

TEST(BlockSpace, AlignsLeavesThePaddingFreeAndMergesOnRelease) {
    // The block ends up holding bytes 0 to 9, 10 to 59 and 64 to 163.
    BlockSpace space(1024);
    EXPECT_EQ(space.allocate(10, 1), 0u);
    EXPECT_EQ(space.allocate(100, 64), 64u);  // bytes 10 to 63 stay free
    EXPECT_EQ(space.allocate(50, 1), 10u);    // and are used first
    // 160 is 10 + 100 + 50: only requested bytes count as used, not the gap at 60 to 63 left by
    // the alignment.
    EXPECT_EQ(space.freeBytes(), 1024u - 160u);
    EXPECT_FALSE(space.allocate(2000, 1).has_value());
    // A request for nothing is refused, rather than given an offset that would share its place
    // with another range.
    EXPECT_FALSE(space.allocate(0, 1).has_value());
    // The order exercises merging on each side: 10 to 59 joins the free bytes after it, 0 to 9
    // then joins in front, and 64 to 163 finally closes the gap between two free ranges.
    space.release(10, 50);
    space.release(0, 10);
    space.release(64, 100);
    EXPECT_TRUE(space.empty());
    ASSERT_EQ(space.freeRanges().size(), 1u);
    EXPECT_EQ(space.freeRanges().begin()->second, 1024u);
    // A request for the full size can only succeed if the ranges really became one.
    EXPECT_EQ(space.allocate(1024, 1024), 0u);
}

// The ranges a random run of a block's space holds, oldest first: each one handed out is
// checked (aligned, inside the block, overlapping none held) and the free bytes must always
// be the block's size less what is held.
class HeldRanges {
public:
    // The space must outlive this object, start out empty and be used through it alone, since the
    // count of held bytes starts at zero.
    explicit HeldRanges(BlockSpace& space) : space_(space) {}

    bool empty() const {
        return held_.empty();
    }
    std::size_t count() const {
        return held_.size();
    }

    // Asks for `size` bytes; false when the space refused them.
    bool take(uint64_t size, uint64_t alignment, int step) {
        std::optional<uint64_t> offset = space_.allocate(size, alignment);
        // A refusal is no failure here; nothing is recorded, and the caller decides what it means.
        if (!offset) {
            return false;
        }
        EXPECT_EQ(*offset % alignment, 0u) << "step " << step;
        EXPECT_LE(*offset + size, space_.size()) << "step " << step;
        for (const Range& other : held_) {
            // Two ranges are apart when one ends at or before the other's start, so 0 to 99 and a
            // range starting at 100 may touch.
            EXPECT_TRUE(*offset + size <= other.offset || other.offset + other.size <= *offset)
                << "overlap at step " << step;
        }
        held_.push_back({*offset, size});
        heldBytes_ += size;
        // Padding skipped for alignment must still count as free, or this sum would drift from the
        // space's own.
        EXPECT_EQ(space_.freeBytes(), space_.size() - heldBytes_) << "step " << step;
        return true;
    }

    // `index` must be below `count()`. The range is released and subtracted before it is erased,
    // because both steps read it.
    void give_back(std::size_t index) {
        space_.release(held_[index].offset, held_[index].size);
        heldBytes_ -= held_[index].size;
        // Erasing in place keeps the rest ordered from oldest to newest, which callers picking
        // index 0 or the last one rely on.
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
        EXPECT_EQ(space_.freeBytes(), space_.size() - heldBytes_);
    }

    // Gives everything back: the block must be one free range again.
    void give_back_all() {
        while (!held_.empty()) {
            give_back(held_.size() - 1);
        }
        EXPECT_TRUE(space_.empty());
        EXPECT_EQ(space_.freeRanges().size(), 1u);
    }

private:
    struct Range {
        uint64_t offset, size;
    };
    BlockSpace& space_;
    std::vector<Range> held_;
    // The sum of the sizes in `held_`, kept up to date so that checks need not add them up.
    uint64_t heldBytes_ = 0;
};

// Mixes takes and releases at random in a 64 KiB block. The fixed seed makes a failing step come
// back on the next run.
TEST(BlockSpace, RandomAllocationsNeverOverlapAndAllFreeSpaceComesBack) {
    BlockSpace space(1 << 16);
    HeldRanges held(space);
    std::mt19937 random(1234);
    for (int step = 0; step < 4000; step++) {
        // With ranges held, about one step in three releases; below 4096 free bytes each step
        // does, so the block does not stay full. The empty check comes first because the remainder
        // below needs a count above zero.
        if (!held.empty() && (random() % 3 == 0 || space.freeBytes() < 4096)) {
            held.give_back(random() % held.count());
        } else {
            // Sizes run from 1 to 2000, leaving out 0, which the space refuses.
            uint64_t request = 1 + random() % 2000;
            // Shifts of 0 to 8 give alignments from 1 to 256, each a power of two.
            uint64_t alignment = uint64_t{1} << (random() % 9);
            // The result is dropped on purpose: a fragmented block may refuse a request even with
            // enough free bytes in total.
            held.take(request, alignment, step);
        }
    }
    held.give_back_all();
}

// One step of a placement sequence: a request (size, alignment) and the offset it must get
// (nothing: refused), or the release of the request made at step `releases`.
struct PlacementStep {
    uint64_t size = 0;
    uint64_t alignment = 1;
    std::optional<uint64_t> expected;
    // Negative marks a request; 0 or more is the index of the step to undo, counted over all steps
    // of the case, releases included.
    int releases = -1;
};

// The expected offset comes before the alignment so that cases without alignment can leave the
// last argument out.
PlacementStep request(uint64_t size, std::optional<uint64_t> expected, uint64_t alignment = 1) {
    return {size, alignment, expected, -1};
}
PlacementStep releaseStep(int step) {
    return {0, 1, std::nullopt, step};
}

// One row of the table below: a placement rule and the steps run on a fresh 1024-byte block.
struct PlacementCase {
    const char* name;
    vantle::SpacePlacement placement;
    std::vector<PlacementStep> steps;
};

TEST(BlockSpace, PlacementSequencesGiveTheirOffsets) {
    using vantle::SpacePlacement;
    // In the first case, 150 rounded up to 64 gives 192, and 900 bytes no longer fit after 222. In
    // the ring case, 300 bytes do not fit in the 224 after 800 and go to 0. From then on only the
    // space below the live range at 400 counts: 100 bytes fit at 300, and then even 1 byte is
    // refused although the tail is free.
    const PlacementCase cases[] = {
        {"linear: one after another in request order",
         SpacePlacement::LINEAR,
         {request(100, 0), request(50, 100), request(30, 192, 64), request(900, std::nullopt)}},
        {"linear: a hole in the middle is not used again",
         SpacePlacement::LINEAR,
         {request(100, 0), request(100, 100), request(100, 200), releaseStep(1), request(50, 300)}},
        {"first fit: the same hole is used again",
         SpacePlacement::FIRST_FIT,
         {request(100, 0), request(100, 100), request(100, 200), releaseStep(1), request(50, 100)}},
        {"linear: releasing the most recent moves the next place back (a stack)",
         SpacePlacement::LINEAR,
         {request(100, 0), request(100, 100), request(100, 200), releaseStep(2), request(60, 200), releaseStep(4),
          releaseStep(1), request(10, 100)}},
        {"linear: past the end it goes round below the oldest live allocation (a ring)",
         SpacePlacement::LINEAR,
         {request(400, 0), request(400, 400), releaseStep(0), request(300, 0), request(200, std::nullopt),
          request(100, 300), request(1, std::nullopt)}},
        {"linear: round to the start only when the start is free",
         SpacePlacement::LINEAR,
         {request(400, 0), request(400, 400), releaseStep(1), request(300, 400), request(400, std::nullopt)}},
        {"linear: an emptied block starts again at 0",
         SpacePlacement::LINEAR,
         {request(300, 0), request(300, 300), releaseStep(0), releaseStep(1), request(10, 0)}},
        {"linear: a block filled to its end goes round",
         SpacePlacement::LINEAR,
         {request(500, 0), request(524, 500), releaseStep(0), request(200, 0), request(300, 200)}},
    };
    for (const PlacementCase& test : cases) {
        SCOPED_TRACE(test.name);
        BlockSpace space(1024, test.placement);
        // Holds one entry per step, so a step's index also finds its offset.
        std::vector<std::optional<uint64_t>> offsets;
        for (size_t index = 0; index < test.steps.size(); index++) {
            const PlacementStep& step = test.steps[index];
            if (step.releases >= 0) {
                const PlacementStep& made = test.steps[static_cast<size_t>(step.releases)];
                // Stops the test if the step to be released got no place, since the next line
                // reads its offset.
                ASSERT_TRUE(offsets[static_cast<size_t>(step.releases)].has_value());
                space.release(*offsets[static_cast<size_t>(step.releases)], made.size);
                // An empty entry keeps the later indexes in line with the steps.
                offsets.push_back(std::nullopt);
                continue;
            }
            offsets.push_back(space.allocate(step.size, step.alignment));
            // Two empty values compare equal, so an expected refusal is checked by the same line
            // as an offset.
            EXPECT_EQ(offsets.back(), step.expected) << "step " << index;
        }
    }
}

// Runs the linear rule as a mix of ring and stack on a 16 KiB block, with the same checks after
// each take and release as the first-fit run.
TEST(BlockSpace, LinearPlacementUnderRandomUseNeverOverlapsAndGivesAllSpaceBack) {
    constexpr uint64_t size = 1 << 14;
    BlockSpace space(size, vantle::SpacePlacement::LINEAR);
    HeldRanges held(space);
    std::mt19937 random(99);
    int refused = 0;
    for (int step = 0; step < 6000; step++) {
        if (!held.empty() && random() % 3 == 0) {
            // Mostly the oldest (ring use) or the newest (stack use), now and then any.
            uint32_t pick = random() % 4;
            // Of the four picks, 0 takes any range, 1 the newest, and 2 and 3 the oldest, so about
            // half the releases follow ring order.
            held.give_back(pick == 0 ? random() % held.count() : pick == 1 ? held.count() - 1 : 0);
            continue;
        }
        uint64_t request = 1 + random() % 1500;
        uint64_t alignment = uint64_t{1} << (random() % 7);
        // Counts the requests that found no place, to prove below that the block did run full.
        refused += held.take(request, alignment, step) ? 0 : 1;
    }
    EXPECT_GT(refused, 0);  // the run did reach a full block and go round
    held.give_back_all();
    // The whole size at offset 0 shows both that the space merged and that the next place went
    // back to the start.
    EXPECT_EQ(space.allocate(size, 1), 0u);
}

// ---- Choice of memory type ----

constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags CACHED = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// Builds a device's memory table in which the position in the list is the type index that the
// tests expect back.
VkPhysicalDeviceMemoryProperties memoryTable(std::initializer_list<VkMemoryPropertyFlags> types) {
    VkPhysicalDeviceMemoryProperties memory{};
    memory.memoryHeapCount = 1;
    // A single 8 GiB heap serves each type, so the choice can rest on the property flags alone.
    memory.memoryHeaps[0] = {8ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    for (VkMemoryPropertyFlags flags : types) {
        // The count starts at zero from the value initialization above and doubles as the next
        // free index.
        memory.memoryTypes[memory.memoryTypeCount++] = {flags, 0};
    }
    return memory;
}

// Device-local; host memory written through; host memory cached; the small window of
// device-local memory the host can write.
const VkPhysicalDeviceMemoryProperties discreteGpu = memoryTable({DL, HV | HC, HV | HC | CACHED, DL | HV | HC});

// Returns the first candidate, the one the allocator would try before the others, or nothing when
// no type qualifies. Bit n of `typeBits` allows type n.
std::optional<uint32_t> bestType(const VkPhysicalDeviceMemoryProperties& memory, const MemoryAllocationCreateInfo& info,
                                 bool deviceAccess, uint32_t typeBits = 0xFFFFFFFF) {
    std::vector<uint32_t> candidates =
        vantle::memoryTypeCandidates(memory, typeBits, vantle::memoryTypeRequest(info, deviceAccess));
    if (candidates.empty()) {
        return std::nullopt;
    }
    return candidates.front();
}

TEST(MemoryTypeChoice, EachKindOfResourceGoesWhereItBelongsOnADiscreteGpu) {
    constexpr uint32_t sequential = MemoryAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
    constexpr uint32_t random = MemoryAllocationFlag::HOST_ACCESS_RANDOM;
    struct Case {
        const char* what;
        MemoryAllocationCreateInfo info;
        bool deviceAccess;
        uint32_t typeBits;
        std::optional<uint32_t> type;
    };
    // Expected types index `discreteGpu`. The same sequential write goes to type 1 for staging but
    // to type 3 once the device reads it, while with `UNKNOWN` usage it stays in type 1. `~1u`
    // clears bit 0, leaving type 3 as the only device-local one; `1u` leaves just type 0, which
    // the host cannot write.
    const Case cases[] = {
        {"default buffer", {0, MemoryUsage::AUTO, 0, DL}, true, ~0u, 0},
        {"staging upload", {sequential, MemoryUsage::AUTO, 0, 0}, false, ~0u, 1},
        {"vertex buffer written by the host", {sequential, MemoryUsage::AUTO, 0, 0}, true, ~0u, 3},
        {"read-back", {random, MemoryUsage::AUTO, 0, 0}, false, ~0u, 2},
        {"GPU upload", {sequential, MemoryUsage::AUTO, DL | HV, 0}, true, ~0u, 3},
        {"texture", {0, MemoryUsage::UNKNOWN, 0, DL}, true, ~0u, 0},
        {"upload pool maps", {sequential, MemoryUsage::UNKNOWN, 0, 0}, true, ~0u, 1},
        {"read-back pool maps", {random, MemoryUsage::UNKNOWN, 0, 0}, true, ~0u, 2},
        {"default buffer without type 0", {0, MemoryUsage::AUTO, 0, DL}, true, ~1u, 3},
        {"only type 0 allowed for an upload", {sequential, MemoryUsage::AUTO, 0, 0}, false, 1u, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bestType(discreteGpu, c.info, c.deviceAccess, c.typeBits), c.type) << c.what;
    }
}

TEST(MemoryTypeChoice, SpecialTypesAreTakenOnlyWhenRequired) {
    MemoryAllocationCreateInfo texture{0, MemoryUsage::UNKNOWN, 0, DL};
    // Both types are device-local, so flags alone would allow index 0; the extra property must
    // make it lose to the plain type after it.
    EXPECT_EQ(bestType(memoryTable({DL | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, DL}), texture, true), 1u);
    EXPECT_EQ(bestType(memoryTable({DL | VK_MEMORY_PROPERTY_PROTECTED_BIT, DL}), texture, true), 1u);
    // Here the lazy bit is asked for in the third field, and the special type must win although a
    // plain one comes first.
    MemoryAllocationCreateInfo lazy{0, MemoryUsage::UNKNOWN, VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, 0};
    EXPECT_EQ(bestType(memoryTable({DL, DL | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT}), lazy, true), 1u);
    MemoryAllocationCreateInfo upload{MemoryAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE, MemoryUsage::AUTO, DL | HV,
                                      0};
    // Index 0 has each flag the upload asks for, plus a device-coherent one it did not ask for,
    // and so must come second.
    EXPECT_EQ(
        bestType(memoryTable({DL | HV | HC | VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD, DL | HV | HC}), upload, true),
        1u);
}

TEST(MemoryTypeChoice, HostAccessNeedsCoherentHostMemory) {
    MemoryAllocationCreateInfo upload{MemoryAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE, MemoryUsage::AUTO, 0, 0};
    EXPECT_EQ(bestType(memoryTable({DL}), upload, false), std::nullopt);
    // Index 1 is host-visible but not coherent, so it is passed over and index 2 is chosen.
    EXPECT_EQ(bestType(memoryTable({DL, HV | CACHED, HV | HC}), upload, false), 2u);
    // A software driver's single type serves everything.
    VkPhysicalDeviceMemoryProperties single = memoryTable({DL | HV | HC | CACHED});
    EXPECT_EQ(bestType(single, upload, false), 0u);
    EXPECT_EQ(bestType(single, {0, MemoryUsage::AUTO, 0, DL}, true), 0u);
}

// Up to 1 GiB the tested heaps get an eighth of their size: 256 MiB gives 32 MiB and 1 GiB gives
// 128 MiB. At 2 GiB and above the size is a fixed 64 MiB, so a bigger heap can have smaller
// blocks.
TEST(MemoryTypeChoice, BlockSizeFollowsTheHeap) {
    EXPECT_EQ(vantle::preferredBlockSize(256ull << 20), 32ull << 20);
    EXPECT_EQ(vantle::preferredBlockSize(1ull << 30), 128ull << 20);
    EXPECT_EQ(vantle::preferredBlockSize(2ull << 30), 64ull << 20);
    EXPECT_EQ(vantle::preferredBlockSize(24ull << 30), 64ull << 20);
}

// ---- The allocator on lavapipe ----

class MemoryAllocatorOnLavapipe : public LavapipeTest {
protected:
    // The device's own allocator, shared with whatever else the device makes, which is why tests
    // compare its statistics with earlier values.
    vantle::VulkanMemoryAllocator& allocator() {
        return *device().allocator;
    }

    // A plain record of what creation returned. It frees nothing by itself, so a test must destroy
    // each buffer it created.
    struct Buffer {
        VkBuffer buffer = VK_NULL_HANDLE;
        MemoryAllocation* allocation = nullptr;
        MemoryAllocationInfo info;
        VkResult result = VK_SUCCESS;
    };

    // Takes the allocator as an argument for the test that builds its own. The result is stored,
    // not asserted, because some tests expect failure.
    Buffer createBuffer(vantle::VulkanMemoryAllocator& from, uint64_t size, MemoryAllocationCreateInfo memory = {}) {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
        Buffer buffer;
        buffer.result = from.createBuffer(info, memory, 1, &buffer.buffer, &buffer.allocation, &buffer.info);
        return buffer;
    }
    Buffer createBuffer(uint64_t size, MemoryAllocationCreateInfo memory = {}) {
        return createBuffer(allocator(), size, memory);
    }
    // Only for buffers from the device's allocator, and once per buffer, as the handles in the
    // record are not cleared.
    void destroy(Buffer& buffer) {
        allocator().destroyBuffer(buffer.buffer, buffer.allocation);
    }
};

TEST_F(MemoryAllocatorOnLavapipe, SmallBuffersShareABlockAtDistinctAlignedOffsets) {
    vantle::MemoryStatistics before = allocator().statistics();
    Buffer first = createBuffer(1000);
    Buffer second = createBuffer(3000);
    ASSERT_EQ(first.result, VK_SUCCESS);
    ASSERT_EQ(second.result, VK_SUCCESS);
    EXPECT_EQ(first.info.deviceMemory, second.info.deviceMemory);
    // Either buffer may come first in the block; the test asks only that they do not overlap.
    EXPECT_TRUE(first.info.offset + first.info.size <= second.info.offset ||
                second.info.offset + second.info.size <= first.info.offset);
    vantle::MemoryStatistics during = allocator().statistics();
    EXPECT_EQ(during.allocationCount, before.allocationCount + 2);
    // The count may also stay the same, when a block that already existed had room for both.
    EXPECT_LE(during.blockCount, before.blockCount + 1);
    destroy(first);
    destroy(second);
    EXPECT_EQ(allocator().statistics().allocationCount, before.allocationCount);
}

TEST_F(MemoryAllocatorOnLavapipe, LargeAndCommittedBuffersGetMemoryOfTheirOwn) {
    // Stands for an ordinary buffer in a shared block, to compare the memory of the other two
    // with.
    Buffer small = createBuffer(4096);
    Buffer large = createBuffer(48ull << 20);  // more than half a 64 MiB block
    // Small enough to share a block, so only the flag can give it its own memory.
    Buffer committed = createBuffer(4096, {MemoryAllocationFlag::DEDICATED_MEMORY});
    ASSERT_EQ(large.result, VK_SUCCESS);
    ASSERT_EQ(committed.result, VK_SUCCESS);
    EXPECT_NE(large.info.deviceMemory, small.info.deviceMemory);
    EXPECT_NE(committed.info.deviceMemory, small.info.deviceMemory);
    EXPECT_EQ(large.info.offset, 0u);
    EXPECT_EQ(committed.info.offset, 0u);
    size_t blocks = allocator().statistics().blockCount;
    destroy(large);
    destroy(committed);
    // Memory made for one resource counts as a block and must go away with it, not be kept for
    // reuse.
    EXPECT_EQ(allocator().statistics().blockCount, blocks - 2);
    destroy(small);
}

// Vulkan lets linear and optimal resources conflict when they lie within one granularity page of
// the same memory; keeping them in separate blocks avoids that without padding.
TEST_F(MemoryAllocatorOnLavapipe, BuffersAndOptimalImagesNeverShareABlock) {
    Buffer buffer = createBuffer(4096);
    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {16, 16, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    VkImage image = VK_NULL_HANDLE;
    MemoryAllocation* allocation = nullptr;
    MemoryAllocationInfo info;
    ASSERT_EQ(allocator().createImage(imageInfo, {}, &image, &allocation, &info), VK_SUCCESS);
    // Compares the memory objects, since offsets would say nothing across two blocks.
    EXPECT_NE(info.deviceMemory, buffer.info.deviceMemory);
    allocator().destroyImage(image, allocation);
    destroy(buffer);
}

TEST_F(MemoryAllocatorOnLavapipe, BuffersAndImagesMadeAndDestroyedInALoopReuseTheirBlocks) {
    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {32, 32, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    uint64_t allocationsAfterFirstRound = 0;
    for (int round = 0; round < 20; round++) {
        Buffer buffer = createBuffer(4096);
        VkImage image = VK_NULL_HANDLE;
        MemoryAllocation* allocation = nullptr;
        ASSERT_EQ(allocator().createImage(imageInfo, {}, &image, &allocation, nullptr), VK_SUCCESS);
        allocator().destroyImage(image, allocation);
        destroy(buffer);
        // The first round may have to allocate blocks, so its total is the baseline; the 19 rounds
        // after it must add nothing.
        if (round == 0) {
            allocationsAfterFirstRound = allocator().statistics().deviceMemoryAllocations;
        }
    }
    // This total counts allocations made so far, so a block freed and allocated again in each
    // round would show up here.
    EXPECT_EQ(allocator().statistics().deviceMemoryAllocations, allocationsAfterFirstRound);
    EXPECT_EQ(allocator().statistics().allocationCount, 0u);
}

TEST_F(MemoryAllocatorOnLavapipe, MapsNestPerAllocationAndPerBlock) {
    Buffer first = createBuffer(256);
    Buffer second = createBuffer(256);
    // The pointer comparison below only makes sense inside one block.
    ASSERT_EQ(first.info.deviceMemory, second.info.deviceMemory);
    void* outer = nullptr;
    void* inner = nullptr;
    void* other = nullptr;
    // Vulkan does not allow mapping memory that is already mapped, so three maps of one block only
    // work if the allocator counts them and shares one pointer.
    ASSERT_EQ(allocator().mapMemory(first.allocation, &outer), VK_SUCCESS);
    ASSERT_EQ(allocator().mapMemory(first.allocation, &inner), VK_SUCCESS);
    ASSERT_EQ(allocator().mapMemory(second.allocation, &other), VK_SUCCESS);
    EXPECT_EQ(outer, inner);
    // Both pointers come from the same mapping, so they must lie as far apart as the two offsets.
    EXPECT_EQ(static_cast<char*>(other) - static_cast<char*>(outer),
              static_cast<std::ptrdiff_t>(second.info.offset) - static_cast<std::ptrdiff_t>(first.info.offset));
    // The first allocation goes from two open maps to one and the second from one to none; the
    // block has to stay mapped for the one left.
    allocator().unmapMemory(first.allocation);
    allocator().unmapMemory(second.allocation);
    std::memset(outer, 0x5A, 256);  // the outer map is still open
    allocator().unmapMemory(first.allocation);
    allocator().unmapMemory(first.allocation);  // unmatched: nothing happens

    void* again = nullptr;
    ASSERT_EQ(allocator().mapMemory(first.allocation, &again), VK_SUCCESS);
    // Reads the last of the 256 bytes, showing that the extra unmap upset neither the count nor
    // the contents.
    EXPECT_EQ(static_cast<unsigned char*>(again)[255], 0x5A);
    allocator().unmapMemory(first.allocation);
    destroy(first);
    destroy(second);
}

TEST_F(MemoryAllocatorOnLavapipe, MemoryTheTableDeclaresHostInaccessibleIsNeverMapped) {
    // lavapipe's memory is all host-visible; this allocator is told otherwise.
    vantle::MemoryAllocatorSettings settings;
    settings.device = device().device;
    // Starts from the real table so that type indexes and heaps stay valid for the device; only
    // the visibility bit is changed in the copy.
    settings.memory = allocator().memoryProperties();
    for (uint32_t i = 0; i < settings.memory.memoryTypeCount; i++) {
        settings.memory.memoryTypes[i].propertyFlags &= ~VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    }
    vantle::VulkanMemoryAllocator deviceOnly(device().functions(), settings);
    Buffer buffer = createBuffer(deviceOnly, 1024, {0, MemoryUsage::AUTO, 0, DL});
    ASSERT_EQ(buffer.result, VK_SUCCESS);
    // Starts as a non-null value so that the check for null proves that the failed map wrote it.
    void* data = reinterpret_cast<void*>(1);
    EXPECT_EQ(deviceOnly.mapMemory(buffer.allocation, &data), VK_ERROR_MEMORY_MAP_FAILED);
    EXPECT_EQ(data, nullptr);
    // Asks for host access, which no type in the changed table offers, so creation must fail and
    // leave both handles null.
    Buffer upload =
        createBuffer(deviceOnly, 1024, {MemoryAllocationFlag::HOST_ACCESS_SEQUENTIAL_WRITE, MemoryUsage::AUTO});
    EXPECT_EQ(upload.result, VK_ERROR_FEATURE_NOT_PRESENT);
    EXPECT_EQ(upload.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(upload.allocation, nullptr);
    // Goes to the allocator that made the buffer; the fixture's `destroy` would hand it to the
    // device's allocator.
    deviceOnly.destroyBuffer(buffer.buffer, buffer.allocation);
    EXPECT_EQ(deviceOnly.statistics().allocationCount, 0u);
}

TEST_F(MemoryAllocatorOnLavapipe, APoolKeepsItsMinimumAndStopsAtItsMaximumBlockCount) {
    uint32_t type = 0;
    // A pool is tied to one memory type, so a device-local one is looked up first, with all type
    // bits allowed.
    ASSERT_EQ(allocator().findMemoryTypeIndex(0xFFFFFFFF, {0, MemoryUsage::UNKNOWN, 0, DL}, &type), VK_SUCCESS);
    vantle::MemoryPool* pool = nullptr;
    vantle::MemoryPoolCreateInfo poolInfo;
    poolInfo.memoryTypeIndex = type;
    poolInfo.blockSize = 64 * 1024;
    // A minimum of one makes the pool allocate its block at creation, as the count after it
    // checks.
    poolInfo.minBlockCount = 1;
    // With the maximum equal to the minimum the pool cannot grow, so a full block has to end in an
    // error.
    poolInfo.maxBlockCount = 1;
    ASSERT_EQ(allocator().createPool(poolInfo, &pool), VK_SUCCESS);
    EXPECT_EQ(allocator().poolStatistics(pool).blockCount, 1u);

    MemoryAllocationCreateInfo inPool;
    inPool.pool = pool;
    std::vector<Buffer> buffers;
    for (int i = 0; i < 3; i++) {
        buffers.push_back(createBuffer(16 * 1024, inPool));
        ASSERT_EQ(buffers.back().result, VK_SUCCESS);
    }
    EXPECT_EQ(allocator().poolStatistics(pool).allocationCount, 3u);
    // Three buffers of 16 KiB fill 48 of the 64 KiB, so 32 KiB more cannot fit and a second block
    // is not allowed.
    Buffer tooMuch = createBuffer(32 * 1024, inPool);
    EXPECT_EQ(tooMuch.result, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(tooMuch.buffer, VK_NULL_HANDLE);
    // This one is larger than a whole block and must not be given memory outside the pool either.
    Buffer larger = createBuffer(128 * 1024, inPool);
    EXPECT_EQ(larger.result, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    for (Buffer& buffer : buffers) {
        destroy(buffer);
    }
    vantle::MemoryStatistics emptied = allocator().poolStatistics(pool);
    EXPECT_EQ(emptied.allocationCount, 0u);
    // The empty block stays because of the minimum count.
    EXPECT_EQ(emptied.blockCount, 1u);
    allocator().destroyPool(pool);
}

TEST_F(MemoryAllocatorOnLavapipe, ALinearPoolPlacesBuffersOneAfterAnotherAndOthersStillFitTheFirstHole) {
    uint32_t type = 0;
    ASSERT_EQ(allocator().findMemoryTypeIndex(0xFFFFFFFF, {0, MemoryUsage::UNKNOWN, 0, DL}, &type), VK_SUCCESS);
    // Runs the same steps under both rules, so the difference in the last offset comes from the
    // placement alone.
    for (bool linear : {true, false}) {
        SCOPED_TRACE(linear ? "linear pool" : "first-fit pool");
        vantle::MemoryPool* pool = nullptr;
        vantle::MemoryPoolCreateInfo poolInfo;
        poolInfo.memoryTypeIndex = type;
        poolInfo.flags = linear ? vantle::MemoryPoolFlag::LINEAR_ALGORITHM : 0;
        poolInfo.blockSize = 256 * 1024;
        poolInfo.minBlockCount = 1;
        // One block keeps all offsets in the same memory, where they can be compared.
        poolInfo.maxBlockCount = 1;
        ASSERT_EQ(allocator().createPool(poolInfo, &pool), VK_SUCCESS);
        MemoryAllocationCreateInfo inPool;
        inPool.pool = pool;
        std::vector<Buffer> buffers;
        for (int i = 0; i < 3; i++) {
            buffers.push_back(createBuffer(16 * 1024, inPool));
            ASSERT_EQ(buffers.back().result, VK_SUCCESS);
        }
        EXPECT_LT(buffers[0].info.offset, buffers[1].info.offset);
        EXPECT_LT(buffers[1].info.offset, buffers[2].info.offset);
        uint64_t hole = buffers[1].info.offset;
        destroy(buffers[1]);
        // Half the size of the released buffer, so it would fit the hole under either rule.
        Buffer next = createBuffer(8 * 1024, inPool);
        ASSERT_EQ(next.result, VK_SUCCESS);
        if (linear) {
            // The linear pool goes on after the last buffer; the hole is left alone while the
            // buffers around it live.
            EXPECT_GE(next.info.offset, buffers[2].info.offset + buffers[2].info.size);
        } else {
            EXPECT_EQ(next.info.offset, hole);
        }
        // Each buffer must be gone before the pool that holds its memory is destroyed.
        destroy(next);
        destroy(buffers[0]);
        destroy(buffers[2]);
        allocator().destroyPool(pool);
    }
}

}  // namespace
}  // namespace memory_allocator_test
}  // namespace render_interface_tests
