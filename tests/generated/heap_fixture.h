/*
 * Lets a test create one heap in console memory, allocate, resize and free on it, and then check
 * what the heap and the data look like. A test calls create first, which lays the heap over a
 * region at a fixed start address; allocations then name the heap through its reference, while
 * frees and resizes take just the payload pointer. The heap's state stays in console memory, where
 * the accessors read its header words and walk checks the whole structure. Patterns and snapshots
 * show whether a call kept the bytes it should.
 */
#pragma once
// A fixture for the game heap's tests: one heap named by the game's heap reference over a
// region of test memory, the heap's public routines as calls, and data patterns.
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "heap_walker.h"
#include "support/console_fixture.h"

namespace heap_testing {

class HeapFixture : public test_support::ConsoleTest {
public:
    static constexpr uint32_t reference = 0x80141E48;  // game_heap
    static constexpr uint32_t default_heap = 0x800B3060;
    static constexpr uint32_t bump_top = 0x8007CAD8;
    static constexpr uint32_t bump_end = 0x8007CADC;
    static constexpr uint32_t start = 0x80200000;
    static constexpr uint32_t overhead = 148;  // header and the first block's header

    using ConsoleTest::call;
    using ConsoleTest::rdram;

    // The region ends just before start + bytes. The random test expects 1 as the result of a
    // successful creation.
    uint32_t create(uint32_t bytes) {
        return call(func_80077C74, {reference, start, start + bytes});
    }
    uint32_t end() const {
        return recomp::load_u32(rdram, start);
    }
    // The space taken by headers is not counted: an empty heap of 0x10000 bytes reports 65536 -
    // 148 = 65388.
    uint32_t free_bytes() const {
        return recomp::load_u32(rdram, start + 4);
    }

    uint32_t allocate(uint32_t size) {
        return call(func_80077FFC, {reference, size});
    }
    uint32_t allocate_low(uint32_t size) {
        return call(func_8007804C, {reference, size});
    }
    uint32_t allocate_zeroed(uint32_t size) {
        return call(func_80078024, {reference, size});
    }
    uint32_t allocate_aligned(uint32_t size, uint32_t alignment) {
        return call(func_800780CC, {reference, size, alignment});
    }
    uint32_t allocate_aligned_low(uint32_t size, uint32_t alignment) {
        return call(func_80078128, {reference, size, alignment});
    }
    void free(uint32_t pointer) {
        call(func_8007871C, {pointer});
    }
    uint32_t resize(uint32_t pointer, uint32_t size) {
        return call(func_800786B0, {pointer, size});
    }
    uint32_t resize_low(uint32_t pointer, uint32_t size) {
        return call(func_800786D4, {pointer, size});
    }
    uint32_t resize_in_place(uint32_t pointer, uint32_t size) {
        return call(func_800786F8, {pointer, size});
    }
    uint32_t largest_free() {
        return call(func_80078838, {reference});
    }

    // The payload size of the block whose payload starts at `pointer` (no padding).
    uint32_t block_size(uint32_t pointer) const {
        // The size word lies 8 bytes before the payload and carries the free flag in bit 0, so
        // that bit is masked off. A word of 0x65 means a free block of 0x64 bytes.
        return recomp::load_u32(rdram, pointer - 8) & ~1u;
    }
    bool block_is_free(uint32_t pointer) const {
        return (recomp::load_u32(rdram, pointer - 8) & 1) != 0;
    }

    // Walks the heap; a broken invariant fails the test.
    WalkedHeap walk() const {
        WalkedHeap walked;
        // A non-fatal check, because fatal assertions need a function that returns void. After a
        // failure the caller still receives whatever had been walked.
        EXPECT_TRUE(walk_heap(rdram, start, walked));
        return walked;
    }

    std::vector<uint8_t> snapshot(uint32_t address, uint32_t size) const {
        std::vector<uint8_t> bytes(size);
        recomp::copy_from_console(bytes.data(), rdram, address, size);
        return bytes;
    }

    // The sum is cut to a byte, so seed 250 gives 250, 1, 8 and so on. Two different seeds differ
    // at every index, which exposes data from another allocation as well as shifted data.
    static uint8_t pattern_byte(uint8_t seed, uint32_t i) {
        return static_cast<uint8_t>(seed + i * 7);
    }
    void write_pattern(uint32_t address, uint32_t size, uint8_t seed) {
        for (uint32_t i = 0; i < size; ++i) {
            recomp::store_u8(rdram, address + i, pattern_byte(seed, i));
        }
    }
    bool has_pattern(uint32_t address, uint32_t size, uint8_t seed) const {
        for (uint32_t i = 0; i < size; ++i) {
            if (recomp::load_u8(rdram, address + i) != pattern_byte(seed, i)) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace heap_testing
