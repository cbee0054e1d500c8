#pragma once
// Reads a game heap from console memory block by block and checks its invariants, for the
// heap tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace heap_testing {

struct WalkedBlock {
    uint32_t address = 0;  // the header
    uint32_t size = 0;     // payload bytes
    bool free = false;
    uint32_t payload() const {
        return address + 12;
    }
};

struct WalkedHeap {
    std::vector<WalkedBlock> blocks;  // in address order
    uint32_t free_bytes = 0;          // the header's count

    uint32_t largest_free() const;
    uint32_t allocated_count() const;
    // The block whose payload holds `address`, or null.
    const WalkedBlock* block_holding(uint32_t address) const;
};

// Walks the heap at `heap` into `walked` and checks that the blocks lie back to back up to
// the end with correct back links and owners, that no two free blocks are adjacent, that
// every free block is on exactly the list of its bin and no allocated block is on any, and
// that the free-byte count is the sum of the free blocks.
::testing::AssertionResult walk_heap(const uint8_t* rdram, uint32_t heap, WalkedHeap& walked);

}  // namespace heap_testing
