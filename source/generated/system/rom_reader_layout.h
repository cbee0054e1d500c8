#pragma once
// The ROM reader's state: the request in progress, its 1 KiB read cache, the reader thread and
// its queues.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::system {

inline constexpr uint32_t rom_reader = 0x8016B290;  // 600 bytes
inline constexpr uint32_t rom_reader_size = 600;

namespace rom_reader_field {
inline constexpr uint32_t device = 0x00;  // the ROM device's index
inline constexpr uint32_t flags = 0x04;
inline constexpr uint32_t cache_buffer = 0x08;
inline constexpr uint32_t cache_size = 0x0C;
inline constexpr uint32_t cache_start = 0x10;  // cartridge addresses held: start and end (0, 0 = empty)
inline constexpr uint32_t cache_end = 0x14;
inline constexpr uint32_t total = 0x18;         // the request's length
inline constexpr uint32_t done = 0x1C;          // its bytes done
inline constexpr uint32_t next_address = 0x20;  // its next cartridge address
inline constexpr uint32_t dma_length = 0x24;    // the DMA in flight
inline constexpr uint32_t destination = 0x28;
inline constexpr uint32_t completion = 0x2C;    // 0 = none
inline constexpr uint32_t second_limit = 0x30;  // 0 = none
inline constexpr uint32_t first_limit = 0x34;   // DMA length limit and go-ahead window; 0 = none
inline constexpr uint32_t since_go_ahead = 0x38;
inline constexpr uint32_t stack = 0x3C;
inline constexpr uint32_t stack_size = 0x40;
inline constexpr uint32_t priority = 0x44;
inline constexpr uint32_t thread = 0x48;             // the console thread record, 432 bytes
inline constexpr uint32_t completion_queue = 0x1F8;  // four slots at +0x210
inline constexpr uint32_t completion_slots = 0x210;
inline constexpr uint32_t io_message = 0x220;      // of the DMA in flight
inline constexpr uint32_t go_ahead_queue = 0x238;  // one slot at +0x250
inline constexpr uint32_t go_ahead_slot = 0x250;
}  // namespace rom_reader_field

namespace rom_reader_flag {
inline constexpr uint32_t idle = 0x01;  // no transfer outstanding
inline constexpr uint32_t abort = 0x02;
inline constexpr uint32_t thread_started = 0x04;
inline constexpr uint32_t loop_running = 0x08;
inline constexpr uint32_t loop_repeat = 0x10;
inline constexpr uint32_t dma_to_cache = 0x20;
inline constexpr uint32_t waiting_for_go_ahead = 0x40;
}  // namespace rom_reader_flag

inline uint32_t rom_reader_word(const uint8_t* rdram, uint32_t field) {
    return recomp::load_u32(rdram, rom_reader + field);
}
inline void set_rom_reader_word(uint8_t* rdram, uint32_t field, uint32_t value) {
    recomp::store_u32(rdram, rom_reader + field, value);
}
inline bool rom_reader_has(const uint8_t* rdram, uint32_t flag) {
    return (rom_reader_word(rdram, rom_reader_field::flags) & flag) != 0;
}
inline void set_rom_reader_flag(uint8_t* rdram, uint32_t flag) {
    set_rom_reader_word(rdram, rom_reader_field::flags, rom_reader_word(rdram, rom_reader_field::flags) | flag);
}
inline void clear_rom_reader_flag(uint8_t* rdram, uint32_t flag) {
    set_rom_reader_word(rdram, rom_reader_field::flags, rom_reader_word(rdram, rom_reader_field::flags) & ~flag);
}

}  // namespace generated::system
