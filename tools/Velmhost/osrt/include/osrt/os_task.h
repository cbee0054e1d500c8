#pragma once
// The signal-processor task record the game builds in console memory (64 bytes, 16 words).
// Words are stored in host order in console memory, so a host pointer to a word-aligned task
// reads its fields directly.
#include <cstdint>

namespace osrt {

struct OSTask {
    uint32_t type;  // 1 graphics, 2 audio
    uint32_t flags;
    uint32_t ucode_boot;
    uint32_t ucode_boot_size;
    uint32_t ucode;  // +0x10 microcode address
    uint32_t ucode_size;
    uint32_t ucode_data;  // +0x18 microcode data address
    uint32_t ucode_data_size;
    uint32_t dram_stack;
    uint32_t dram_stack_size;
    uint32_t output_buff;
    uint32_t output_buff_size;
    uint32_t data_ptr;  // +0x30 display list or command list
    uint32_t data_size;
    uint32_t yield_data_ptr;
    uint32_t yield_data_size;
};
static_assert(sizeof(OSTask) == 64);

inline constexpr uint32_t graphics_task_type = 1;
inline constexpr uint32_t audio_task_type = 2;

}  // namespace osrt
