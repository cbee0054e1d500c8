// A long random sequence of allocations, frees and resizes on one heap, checked after every
// step against a model of the live allocations (where each is, its size, the bytes it holds)
// and against the heap's invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>

#include "generated/routines.h"
#include "heap_fixture.h"

namespace heap_random_test {

namespace {

using heap_testing::HeapFixture;
using heap_testing::WalkedBlock;
using heap_testing::WalkedHeap;

constexpr uint32_t region_size = 0x10000;
constexpr int step_count = 4000;

// Rounds up to a multiple of 4, the step in which the heap hands out payload: 5 becomes 8, and 8
// stays 8.
uint32_t rounded(uint32_t size) {
    return (size + 3) & ~3u;
}

class HeapRandomSequence : public HeapFixture {
protected:
    struct Allocation {
        uint32_t size;
        uint8_t seed;  // the allocation holds pattern_byte(seed, i) at byte i
    };

    // The distribution includes both ends, hence bound - 1. The bound must not be 0, or the
    // subtraction would wrap to the full 32-bit range.
    uint32_t random_below(uint32_t bound) {
        return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_);
    }
    uint32_t random_size() {
        // Mostly small requests, now and then one that may not fit.
        return random_below(10) == 0 ? 1000 + random_below(30000) : 1 + random_below(600);
    }
    // Needs at least one live allocation. The main loop guarantees this by forcing an allocation
    // step when there is none.
    uint32_t random_live_pointer() {
        auto chosen = live_.begin();
        std::advance(chosen, random_below(static_cast<uint32_t>(live_.size())));
        return chosen->first;
    }

    // Fills just the requested bytes, not the rounding behind them, and gives each allocation the
    // next seed. The seed wraps after 256 allocations, so neighbours rarely share one.
    void remember(uint32_t pointer, uint32_t size) {
        uint8_t seed = next_seed_++;
        write_pattern(pointer, size, seed);
        live_[pointer] = Allocation{size, seed};
    }

    // The steps return void because the fatal gtest assertions inside them require it.
    void allocate_step(const WalkedHeap& before);
    void free_step();
    void resize_step(const WalkedHeap& before);
    void check_model();

    // A fixed seed, so a failing step number can be reached again by running the same build.
    std::mt19937 random_{12345678};
    std::map<uint32_t, Allocation> live_;
    uint8_t next_seed_ = 0;
};

void HeapRandomSequence::allocate_step(const WalkedHeap& before) {
    uint32_t size = random_size();
    uint32_t kind = random_below(5);
    // One of 8, 16, 32, 64 or 128. It is drawn for the unaligned kinds too, where it goes unused.
    uint32_t alignment = 8u << random_below(5);
    bool aligned = kind >= 3;
    uint32_t pointer = 0;
    switch (kind) {
        case 0:
            pointer = allocate(size);
            break;
        case 1:
            pointer = allocate_low(size);
            break;
        case 2:
            pointer = allocate_zeroed(size);
            break;
        case 3:
            pointer = allocate_aligned(size, alignment);
            break;
        default:
            pointer = allocate_aligned_low(size, alignment);
            break;
    }
    // The search walks every bin from the request's up, so it fails only when no block fits.
    uint32_t needed = aligned ? rounded(size + alignment - 1) : rounded(size);
    // An aligned request may have to skip up to alignment - 1 bytes: 10 bytes at alignment 16 need
    // 25, rounded to 28. Success and failure are both checked, against the heap as it was before
    // the call.
    ASSERT_EQ(pointer != 0, before.largest_free() >= needed) << "kind " << kind << ", size " << size;
    if (pointer == 0) {
        return;
    }
    if (aligned) {
        EXPECT_EQ(pointer % alignment, 0u);
    }
    if (kind == 2) {
        // Must run before remember, which overwrites the zeroes with the pattern.
        for (uint32_t i = 0; i < rounded(size); ++i) {
            ASSERT_EQ(recomp::load_u8(rdram, pointer + i), 0) << "zeroed allocation, byte " << i;
        }
    }
    remember(pointer, size);
}

void HeapRandomSequence::free_step() {
    uint32_t pointer = random_live_pointer();
    live_.erase(pointer);
    free(pointer);
}

void HeapRandomSequence::resize_step(const WalkedHeap& before) {
    uint32_t pointer = random_live_pointer();
    Allocation old = live_[pointer];
    uint32_t size = random_below(8) == 0 ? 0 : random_size();
    uint32_t kind = random_below(3);
    // Taken before the resize, so that a refused one can be compared byte by byte, headers
    // included.
    auto memory_before = snapshot(start, region_size);

    uint32_t resized = kind == 0   ? resize(pointer, size)
                       : kind == 1 ? resize_low(pointer, size)
                                   : resize_in_place(pointer, size);

    // Size 0 acts as a free for all three kinds of resize, so the model drops the allocation.
    if (size == 0) {
        EXPECT_EQ(resized, 0u);
        live_.erase(pointer);
        return;
    }
    if (resized == 0) {
        // A moving resize always finds a fresh block when one is large enough.
        ASSERT_TRUE(kind == 2 || before.largest_free() < rounded(size)) << "size " << size;
        ASSERT_EQ(snapshot(start, region_size), memory_before) << "a failed resize changed the heap";
        return;
    }
    if (kind == 2) {
        EXPECT_EQ(resized, pointer) << "an in-place resize moved the block";
    }
    // When shrinking, just the new size can be compared; when growing, just the old one held known
    // data.
    uint32_t kept = std::min(old.size, size);
    ASSERT_TRUE(has_pattern(resized, kept, old.seed)) << "the resize lost data";
    // Erase first: if the block did not move, both pointers are the same key, and erasing
    // afterwards would delete the new record.
    live_.erase(pointer);
    remember(resized, size);
}

void HeapRandomSequence::check_model() {
    WalkedHeap walked = walk();
    // Together with the check that no two allocations share a block, equal counts mean that every
    // allocated block belongs to exactly one live allocation.
    ASSERT_EQ(walked.allocated_count(), live_.size());
    const WalkedBlock* previous_block = nullptr;
    for (const auto& [pointer, allocation] : live_) {  // in address order
        // An aligned pointer can lie some way inside its block's payload, so the block is searched
        // by containment and not by its start address.
        const WalkedBlock* block = walked.block_holding(pointer);
        ASSERT_NE(block, nullptr);
        ASSERT_FALSE(block->free);
        ASSERT_NE(block, previous_block) << "two allocations share a block";
        ASSERT_LE(pointer + allocation.size, block->payload() + block->size);
        ASSERT_TRUE(has_pattern(pointer, allocation.size, allocation.seed));
        previous_block = block;
    }
    ASSERT_EQ(largest_free(), walked.largest_free());
    ASSERT_EQ(ctx.r29, recomp::sign_extend(stack_top)) << "a routine did not restore sp";
}

TEST_F(HeapRandomSequence, MatchesTheModelAndKeepsTheInvariantsAfterEveryStep) {
    ASSERT_EQ(create(region_size), 1u);
    for (int step = 0; step < step_count; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        WalkedHeap before = walk();
        // About half the steps allocate, a fifth free and the rest resize.
        uint32_t action = live_.empty() ? 0 : random_below(10);
        if (action < 5) {
            allocate_step(before);
        } else if (action < 7) {
            free_step();
        } else {
            resize_step(before);
        }
        check_model();
        // A fatal assertion leaves just the helper it is in, so the loop has to stop by itself
        // before later steps build on a broken heap.
        if (HasFatalFailure()) {
            return;
        }
    }
    while (!live_.empty()) {
        free_step();
    }
    WalkedHeap emptied = walk();
    // One block left means that the frees merged all neighbouring free blocks, whatever the order
    // in which they came.
    ASSERT_EQ(emptied.blocks.size(), 1u);
    EXPECT_EQ(free_bytes(), region_size - overhead);
}

}  // namespace

}  // namespace heap_random_test
