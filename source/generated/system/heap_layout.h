#pragma once
// The bump allocator's words and the layout of the game's heaps and their blocks.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::system {

// The free memory above the program: the bump allocator's current top and the region's end.
inline constexpr uint32_t bump_top = 0x8007CAD8;
inline constexpr uint32_t bump_end = 0x8007CADC;

// A heap reference is the address of a word holding a heap's address; -1 names the default heap.
inline constexpr uint32_t default_heap = 0x800B3060;
inline constexpr uint32_t default_heap_reference = 0xFFFFFFFF;

// Heap: the header at the start of a heap's region.
namespace heap_record {
inline constexpr uint32_t end = 0x00;         // address one past the heap's last byte
inline constexpr uint32_t free_bytes = 0x04;  // payload bytes of the free blocks on bin lists
inline constexpr uint32_t bin_heads = 0x08;   // word i: first free block of bin i, 0 when empty
inline constexpr uint32_t bin_count = 32;
inline constexpr uint32_t first_block = 0x88;
}  // namespace heap_record

// HeapBlock: the header in front of every payload; blocks lie back to back up to the end.
namespace heap_block {
inline constexpr uint32_t prev = 0x00;       // the block directly below, 0 for the first
inline constexpr uint32_t size_word = 0x04;  // payload size, a multiple of 4, | free_bit
inline constexpr uint32_t owner = 0x08;      // the owning heap
inline constexpr uint32_t payload = 0x0C;    // a free block's first payload word links its bin
inline constexpr uint32_t free_bit = 1;
// A surplus below this stays with its block: a free block needs a header and 4 payload bytes.
inline constexpr uint32_t smallest_split = 16;
}  // namespace heap_block

inline uint32_t heap_end(const uint8_t* rdram, uint32_t heap) {
    return recomp::load_u32(rdram, heap + heap_record::end);
}
inline uint32_t bin_head_address(uint32_t heap, uint32_t bin) {
    return heap + heap_record::bin_heads + 4 * bin;
}

inline uint32_t block_size(const uint8_t* rdram, uint32_t block) {
    return recomp::load_u32(rdram, block + heap_block::size_word) & ~heap_block::free_bit;
}
inline bool block_is_free(const uint8_t* rdram, uint32_t block) {
    return (recomp::load_u32(rdram, block + heap_block::size_word) & heap_block::free_bit) != 0;
}
// The block directly above `block`; it exists only while below the heap's end.
inline uint32_t block_above(const uint8_t* rdram, uint32_t block) {
    return block + heap_block::payload + block_size(rdram, block);
}
inline uint32_t next_in_bin(const uint8_t* rdram, uint32_t block) {
    return recomp::load_u32(rdram, block + heap_block::payload);
}

}  // namespace generated::system
