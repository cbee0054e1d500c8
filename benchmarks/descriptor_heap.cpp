// A frame's worth of descriptor ranges taken from and given back to a descriptor heap's free
// ranges (best fit by size, merging on free, under the heap's mutex), as descriptor sets and
// framebuffers do, beside a plain free list of fixed-size slots under a mutex (the least an
// allocator that hands out and takes back ranges can cost).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "descriptor_ranges.h"

namespace korvel_bench {
namespace {

constexpr uint32_t heapSize = 65536;
constexpr uint32_t rangesPerFrame = 512;

// Range sizes of one frame: mostly small sets, some larger texture arrays.
std::vector<uint32_t> frameRangeSizes() {
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < rangesPerFrame; i++) {
        sizes.push_back(i % 16 == 0 ? 40 : 1 + (i * 7) % 6);
    }
    return sizes;
}

// Frees the frame's ranges in an order that interleaves with the allocation order, so merges
// happen on both sides.
std::vector<uint32_t> freeOrder() {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < rangesPerFrame; i += 2) {
        order.push_back(i);
    }
    for (uint32_t i = 1; i < rangesPerFrame; i += 2) {
        order.push_back(rangesPerFrame - i);
    }
    return order;
}

void BM_DescriptorHeapFrame(benchmark::State& state) {
    const std::vector<uint32_t> sizes = frameRangeSizes();
    const std::vector<uint32_t> order = freeOrder();
    vantle::DescriptorRanges ranges(heapSize);
    ranges.addInitialRange();
    std::vector<uint32_t> firsts(rangesPerFrame);
    for (auto _ : state) {
        for (uint32_t i = 0; i < rangesPerFrame; i++) {
            firsts[i] = ranges.allocate(sizes[i]);
        }
        for (uint32_t i : order) {
            ranges.free(firsts[i], sizes[i]);
        }
        benchmark::DoNotOptimize(firsts.data());
    }
    state.SetItemsProcessed(state.iterations() * rangesPerFrame);
}

// The floor: every range takes one slot of a fixed size from a stack of free slots.
class SlotFreeList {
public:
    explicit SlotFreeList(uint32_t slotCount) {
        for (uint32_t slot = slotCount; slot > 0; slot--) {
            free_.push_back(slot - 1);
        }
    }
    uint32_t allocate() {
        std::lock_guard lock(mutex_);
        const uint32_t slot = free_.back();
        free_.pop_back();
        return slot;
    }
    void release(uint32_t slot) {
        std::lock_guard lock(mutex_);
        free_.push_back(slot);
    }

private:
    std::vector<uint32_t> free_;
    std::mutex mutex_;
};

void BM_SlotFreeListFrame(benchmark::State& state) {
    const std::vector<uint32_t> order = freeOrder();
    SlotFreeList list(heapSize / 64);
    std::vector<uint32_t> slots(rangesPerFrame);
    for (auto _ : state) {
        for (uint32_t i = 0; i < rangesPerFrame; i++) {
            slots[i] = list.allocate();
        }
        for (uint32_t i : order) {
            list.release(slots[i]);
        }
        benchmark::DoNotOptimize(slots.data());
    }
    state.SetItemsProcessed(state.iterations() * rangesPerFrame);
}

}  // namespace

BENCHMARK(BM_DescriptorHeapFrame);
BENCHMARK(BM_SlotFreeListFrame);

}  // namespace korvel_bench
