/*
 * Runs the allocator's console routines on a 4 KB region of console memory and checks both the
 * addresses they return and the state words they leave behind. Allocations move a single top
 * upwards, and only the latest block can be resized or given back. The fixture resets the top and
 * the end before each test, so expected addresses are offsets from the region's start.
 */
#include <gtest/gtest.h>

#include "generated/routines.h"
#include "support/console_fixture.h"

namespace bump_allocator_test {

namespace {

using recomp::load_u32;
using recomp::store_u32;

constexpr uint32_t bump_top = 0x8007CAD8;
constexpr uint32_t bump_end = 0x8007CADC;
// The top as it was before the latest allocation, which a free puts back; this word and the next
// are 0 when no block can be freed.
constexpr uint32_t bump_last_top = 0x8016B7A0;
constexpr uint32_t bump_last_block = 0x8016B7A4;

class BumpAllocator : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t region = 0x80300000;
    static constexpr uint32_t region_end = 0x80301000;

    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, bump_top, region);
        store_u32(rdram, bump_end, region_end);
    }
    uint32_t top() const {
        return load_u32(rdram, bump_top);
    }
    // The allocator callback: operation, context, x, y.
    uint32_t callback(uint32_t operation, uint32_t x = 0, uint32_t y = 0) {
        return call(func_8007C214, {operation, 0x5A5A5A5A, x, y});
    }
};

TEST_F(BumpAllocator, AllocationsAreRoundedTo4AndZeroBytesReturnTheTopWithoutMoving) {
    EXPECT_EQ(call(func_8007C0BC, {1}), region);
    EXPECT_EQ(top(), region + 4);
    EXPECT_EQ(call(func_8007C0BC, {0}), region + 4);
    EXPECT_EQ(top(), region + 4);
    EXPECT_EQ(call(func_8007C1FC, {}), region_end - region - 4);
}

TEST_F(BumpAllocator, AnAllocationThatDoesNotFitGives0AndChangesNothing) {
    call(func_8007C0BC, {0x100});
    // 0xF00 bytes are left, so this asks for one too many.
    EXPECT_EQ(call(func_8007C0BC, {region_end - region - 0x100 + 1}), 0u);
    EXPECT_EQ(call(func_8007C10C, {region_end - region - 0x100, 16}), region + 0x100);  // exactly the rest fits
    EXPECT_EQ(call(func_8007C0BC, {1}), 0u);
    EXPECT_EQ(top(), region_end);
    // The failed request left this word alone, so the block before it is still the one that can be
    // freed.
    EXPECT_EQ(load_u32(rdram, bump_last_block), region + 0x100);
}

TEST_F(BumpAllocator, AlignedAllocationSkipsToTheAlignmentAndFreeingRestoresTheOldTop) {
    store_u32(rdram, bump_top, region + 4);
    uint32_t block = call(func_8007C10C, {20, 16});
    EXPECT_EQ(block, region + 16);
    EXPECT_EQ(top(), region + 16 + 20);
    // The saved top is the one before the 12 bytes of alignment padding, so the free gives back
    // the padding along with the block.
    EXPECT_EQ(load_u32(rdram, bump_last_top), region + 4);
    call(func_8007C1BC, {block});
    EXPECT_EQ(top(), region + 4);
    EXPECT_EQ(load_u32(rdram, bump_last_top), 0u);
    EXPECT_EQ(load_u32(rdram, bump_last_block), 0u);
}

TEST_F(BumpAllocator, OnlyTheLastAllocationCanBeFreedAndOnlyOnce) {
    uint32_t first = call(func_8007C0BC, {8});
    uint32_t second = call(func_8007C0BC, {8});
    call(func_8007C1BC, {first});
    EXPECT_EQ(top(), region + 16);
    call(func_8007C1BC, {0});
    EXPECT_EQ(top(), region + 16);
    call(func_8007C1BC, {second});
    EXPECT_EQ(top(), region + 8);
    call(func_8007C0BC, {0});  // an allocation of 0 bytes at the top is the last one now
    // The empty block got the address region + 8, the same as `second`, so this free matches it
    // and restores a top equal to the present one.
    call(func_8007C1BC, {second});
    EXPECT_EQ(top(), region + 8);
}

TEST_F(BumpAllocator, OnlyTheLastAllocationCanBeResizedAndItCanStillBeFreed) {
    uint32_t first = call(func_8007C0BC, {8});
    uint32_t second = call(func_8007C0BC, {8});
    EXPECT_EQ(call(func_8007C16C, {first, 32}), 0u);
    EXPECT_EQ(call(func_8007C16C, {0, 32}), 0u);
    // The new size counts from the block's start, not from the top, so this is one byte past the
    // region's end.
    EXPECT_EQ(call(func_8007C16C, {second, region_end - second + 1}), 0u);
    EXPECT_EQ(top(), region + 16);
    EXPECT_EQ(call(func_8007C16C, {second, 30}), second);
    EXPECT_EQ(top(), second + 32);
    EXPECT_EQ(call(func_8007C16C, {second, 2}), second);
    EXPECT_EQ(top(), second + 4);
    // Resizing kept the saved top, so the free returns the whole block whatever its size now.
    call(func_8007C1BC, {second});
    EXPECT_EQ(top(), region + 8);
}

TEST_F(BumpAllocator, ForgettingTheLastAllocationKeepsItAllocated) {
    uint32_t block = call(func_8007C0BC, {8});
    call(func_8007C090, {});
    EXPECT_EQ(load_u32(rdram, bump_last_top), 0u);
    EXPECT_EQ(load_u32(rdram, bump_last_block), 0u);
    // With the last block's word cleared the address no longer matches, and the top stays above
    // the block.
    call(func_8007C1BC, {block});
    EXPECT_EQ(top(), region + 8);
}

TEST_F(BumpAllocator, CallbackDispatchesEachOperationAndUnknownOnesGive0) {
    // The 6 bytes round up to 8, then operation 1 grows the same block to 12 in place.
    EXPECT_EQ(callback(0, 6), region);
    EXPECT_EQ(callback(1, region, 12), region);
    EXPECT_EQ(top(), region + 12);
    EXPECT_EQ(callback(3), region_end - region - 12);
    // A free returns 0 even when it succeeds, so only the top shows that it took effect.
    EXPECT_EQ(callback(2, region), 0u);
    EXPECT_EQ(top(), region);
    store_u32(rdram, bump_top, region + 4);
    EXPECT_EQ(callback(4, 256, 8), region + 8);  // how the controller module asks for its stack
    EXPECT_EQ(top(), region + 8 + 256);
    // 5 is just past the last operation, and 0xFFFFFFFF would be -1 in a signed comparison, so
    // both sides of the range are tried.
    for (uint32_t unknown : {5u, 0xFFFFFFFFu}) {
        EXPECT_EQ(callback(unknown, 16, 16), 0u);
        EXPECT_EQ(top(), region + 8 + 256);
    }
}

}  // namespace

}  // namespace bump_allocator_test
