// The free ranges of a descriptor heap: best fit by size, merging with free neighbours, the
// free count, and allocations and frees from several threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "descriptor_ranges.h"

namespace vantle {
namespace d3d12_descriptor_ranges_test {
namespace {

using Range = DescriptorRanges::Range;

// Adds up the listed ranges, so that the count the allocator reports can be checked against what
// its list really holds.
uint32_t sumOfRanges(const DescriptorRanges& ranges) {
    uint32_t sum = 0;
    for (const Range& range : ranges.freeRanges()) {
        sum += range.count;
    }
    return sum;
}

// After the first request the rest of the heap must be one range starting right behind it: size 16
// and request 15 leave {15, 1}. A request for the full size is then refused, and the second check
// of the count shows that a refusal takes nothing.
TEST(DescriptorRanges, AFreshHeapHandsOutFromItsStartAndRefusesWhatNoLongerFits) {
    struct Case {
        uint32_t size;
        uint32_t request;
    };
    for (const Case& c : {Case{16, 1}, Case{16, 15}, Case{65536, 100}, Case{1024, 1024}}) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << ", request " << c.request);
        DescriptorRanges ranges(c.size);
        ranges.addInitialRange();
        EXPECT_EQ(ranges.allocate(c.request), 0u);
        std::vector<Range> expected;
        // When the request takes the whole heap, as 1024 of 1024 does, the list must be empty and
        // not hold a range of zero descriptors.
        if (c.request < c.size) {
            expected.push_back({c.request, c.size - c.request});
        }
        EXPECT_EQ(ranges.freeRanges(), expected);
        EXPECT_EQ(ranges.freeCount(), c.size - c.request);
        EXPECT_EQ(ranges.allocate(c.size), NoDescriptorIndex);
        EXPECT_EQ(ranges.freeCount(), c.size - c.request);
    }
}

// Free ranges of 4 (freed first), 8 and 4 descriptors, with allocated descriptors between them.
void makeRangesOf4Then8Then4(DescriptorRanges& ranges) {
    // The whole heap is taken as one block and parts of it are given back, so a free need not
    // match an earlier allocation. The order of the frees matters: the range at 20 is recorded
    // before the equal one at 12, which the best-fit test relies on, although the list comes back
    // ordered by start. A failed ASSERT leaves only this helper, and the calling test goes on.
    ranges.addInitialRange();
    ASSERT_EQ(ranges.allocate(32), 0u);
    ranges.free(20, 4);
    ranges.free(2, 8);
    ranges.free(12, 4);
    ASSERT_EQ(ranges.freeRanges(), (std::vector<Range>{{2, 8}, {12, 4}, {20, 4}}));
}

TEST(DescriptorRanges, BestFitTakesTheSmallestRangeThatHoldsTheRequestAndTheFirstRecordedOfEqualSize) {
    DescriptorRanges ranges(32);
    makeRangesOf4Then8Then4(ranges);
    // Both ranges of 4 fit better than the range of 8, and the one at 20 wins because it was freed
    // first. The request takes the front of the range and leaves {23, 1}.
    EXPECT_EQ(ranges.allocate(3), 20u);
    EXPECT_EQ(ranges.freeRanges(), (std::vector<Range>{{2, 8}, {12, 4}, {23, 1}}));
    // The next request for 3 skips the remainder of 1 and takes the other range of 4.
    EXPECT_EQ(ranges.allocate(3), 12u);
    // A request for 5 fits only the range of 8.
    EXPECT_EQ(ranges.allocate(5), 2u);
    // Each range has lost its front: {2, 8} gave 5 and {12, 4} gave 3. Nothing merges, because
    // allocated descriptors lie between the remainders, and 3 + 1 + 1 are the 5 free ones.
    EXPECT_EQ(ranges.freeRanges(), (std::vector<Range>{{7, 3}, {15, 1}, {23, 1}}));
    EXPECT_EQ(ranges.freeCount(), 5u);
}

TEST(DescriptorRanges, FreedRangesMergeWithTheNeighboursTheyTouchOnly) {
    struct Case {
        const char* name;
        uint32_t index;
        uint32_t count;
        std::vector<Range> expected;
    };
    // Start: free {2, 8}, {12, 4}, {20, 4}; allocated 0-1, 10-11, 16-19, 24-31.
    const std::vector<Case> cases = {
        {"between two free neighbours", 10, 2, {{2, 14}, {20, 4}}},
        {"touching the one before", 16, 2, {{2, 8}, {12, 6}, {20, 4}}},
        {"touching the one after", 18, 2, {{2, 8}, {12, 4}, {18, 6}}},
        {"next to neither", 26, 2, {{2, 8}, {12, 4}, {20, 4}, {26, 2}}},
        {"at the heap's start", 0, 2, {{0, 10}, {12, 4}, {20, 4}}},
        {"at the heap's end", 28, 4, {{2, 8}, {12, 4}, {20, 4}, {28, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new heap for each case, because the free would change the start ranges for the next
        // one.
        DescriptorRanges ranges(32);
        makeRangesOf4Then8Then4(ranges);
        ranges.free(c.index, c.count);
        EXPECT_EQ(ranges.freeRanges(), c.expected);
        // The start ranges hold 8 + 4 + 4 = 16 free descriptors, and merging must not change the
        // sum.
        EXPECT_EQ(ranges.freeCount(), 16u + c.count);
        // The merged range is also found by size: the largest free range can be allocated whole.
        uint32_t largest = 0;
        // In the first case this is 14, from 8 + 2 + 4. Its allocation fails if the merge only
        // updates the list by position and leaves the lookup by size with the old parts.
        for (const Range& range : c.expected) {
            largest = std::max(largest, range.count);
        }
        EXPECT_NE(ranges.allocate(largest), NoDescriptorIndex);
    }
}

// The constructor alone adds no free range; addInitialRange has to be called before the first
// allocation. A request for 0 is refused here as well.
TEST(DescriptorRanges, AHeapWithoutItsInitialRangeRefusesEveryAllocation) {
    DescriptorRanges ranges(1024);
    EXPECT_EQ(ranges.allocate(1), NoDescriptorIndex);
    EXPECT_EQ(ranges.allocate(0), NoDescriptorIndex);
    EXPECT_TRUE(ranges.freeRanges().empty());
}

TEST(DescriptorRanges, ThreadsAllocatingAndFreeingKeepTheFreeCountEqualToTheSumOfTheRanges) {
    constexpr uint32_t heapSize = 16384;
    constexpr int threadCount = 8;
    constexpr int roundsPerThread = 2000;
    DescriptorRanges ranges(heapSize);
    ranges.addInitialRange();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++) {
        // The heap is shared by reference, while t is copied because the loop goes on changing it
        // after the thread has started.
        threads.emplace_back([&ranges, t] {
            std::vector<Range> held;
            for (int round = 0; round < roundsPerThread; round++) {
                // Sizes run from 1 to 13 and differ between threads: thread 1 asks for 1 + 17 % 13
                // = 5 in round 2.
                const uint32_t count = 1 + static_cast<uint32_t>((round * 7 + t * 3) % 13);
                const uint32_t first = ranges.allocate(count);
                if (first != NoDescriptorIndex) {
                    held.push_back({first, count});
                }
                // A thread holds at most 9 ranges at a time, so the 8 threads together take at
                // most 8 * 9 * 13 = 936 of the 16384 descriptors. The oldest goes back first,
                // which opens gaps between ranges still held and keeps the merging busy.
                if (held.size() > 8 || (first == NoDescriptorIndex && !held.empty())) {
                    ranges.free(held.front().first, held.front().count);
                    held.erase(held.begin());
                }
            }
            // Without giving back what is still held, the checks after the joins could not expect
            // a full heap.
            for (const Range& range : held) {
                ranges.free(range.first, range.count);
            }
        });
    }
    for (std::thread& thread : threads) {
        // The heap is read only after the last thread has ended, so the checks see its final
        // state.
        thread.join();
    }
    EXPECT_EQ(ranges.freeCount(), heapSize);
    EXPECT_EQ(sumOfRanges(ranges), heapSize);
    // A single range is stronger than a matching sum: it shows that the frees from different
    // threads merged completely.
    EXPECT_EQ(ranges.freeRanges(), (std::vector<Range>{{0, heapSize}}));
}

}  // namespace
}  // namespace d3d12_descriptor_ranges_test
}  // namespace vantle
