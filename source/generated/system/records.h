#pragma once
// Console addresses and helpers that many files of the game system layer share: the console
// library's message flags, record words, unaligned words and word copies, and the machine's and
// the game's global settings.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::system {

// The block flag of the console library's message calls, and what a call that did not block
// returns when the queue was full (or empty).
inline constexpr uint32_t message_no_block = 0;
inline constexpr uint32_t message_block = 1;
inline constexpr uint32_t no_message = 0xFFFFFFFF;

// A word of a record in console memory.
inline uint32_t record_word(const uint8_t* rdram, uint32_t record, uint32_t offset) {
    return recomp::load_u32(rdram, record + offset);
}
inline void set_record_word(uint8_t* rdram, uint32_t record, uint32_t offset, uint32_t value) {
    recomp::store_u32(rdram, record + offset, value);
}

// The word of the four bytes at `address`, aligned or not (the processor's unaligned word load).
inline uint32_t load_unaligned_word(const uint8_t* rdram, uint32_t address) {
    return (static_cast<uint32_t>(recomp::load_u8(rdram, address)) << 24) |
           (static_cast<uint32_t>(recomp::load_u8(rdram, address + 1)) << 16) |
           (static_cast<uint32_t>(recomp::load_u8(rdram, address + 2)) << 8) | recomp::load_u8(rdram, address + 3);
}

// Copies `count` words from `from` to `to`, first to last.
inline void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        recomp::store_u32(rdram, to + 4 * k, recomp::load_u32(rdram, from + 4 * k));
    }
}

// 0 PAL, 1 NTSC, 2 MPAL (the console library takes any other value for NTSC): written by the
// runtime (word).
inline constexpr uint32_t tv_type = 0x80000300;
// Video frames per second, 60 or 50: set by the main thread from the TV type.
inline constexpr uint32_t frame_rate = 0x8007CAB4;
// The first address above usable memory (0x80400000 or 0x80800000).
inline constexpr uint32_t memory_end = 0x80166DE4;
// Byte: 1 when usable memory ends at 0x80800000 (the console has its memory expansion).
inline constexpr uint32_t expansion_memory = 0x800AB2E1;  // also: option_row3_enabled
// The queue on which the cartridge reads report done (capacity 100).
inline constexpr uint32_t dma_reply_queue = 0x800B9F38;  // also: cart_dma_queue
// The heap reference of the game heap, re-created over all free memory by each top-level state.
inline constexpr uint32_t game_heap = 0x80141E48;
// Buffer swaps that still show a blanked screen; the scheduler switches the blanking off when
// the count reaches 0 (word).
inline constexpr uint32_t black_frames_remaining = 0x800AF5E0;

}  // namespace generated::system
