#pragma once
// The audio manager's shared words and records: the task request its thread hands to the
// routine table's task routine, the two words of the player's configuration the sample DMA
// reads, and the set-up's allocation from the audio pool.
#include <cstdint>

#include "recomp/context.h"

namespace generated::sound {

// Copies of the player's configuration words, made by the player's initialisation: its flags
// (bit 0: the sample data already lies in console memory, so nothing is transferred) and the
// second cartridge handle, used for sample addresses whose top byte is 0xFF.
inline constexpr uint32_t player_config_flags = 0x8016B850;
inline constexpr uint32_t second_cartridge_handle = 0x8016B8D0;

// What the manager's thread asks the task routine to run (20 bytes, in the thread's frame).
namespace audio_task_request {
inline constexpr uint32_t list = 0x00;
inline constexpr uint32_t list_bytes = 0x04;
inline constexpr uint32_t microcode = 0x08;
inline constexpr uint32_t microcode_data = 0x0C;
inline constexpr uint32_t command_count = 0x10;  // written by the synthesizer frame
inline constexpr uint32_t size = 20;
}  // namespace audio_task_request

// `size` bytes from the audio pool for the set-up's record `what`. The game used a 0 result as
// an address; an exhausted pool here ends the program, naming the record.
uint32_t allocate_for_setup(uint8_t* rdram, recomp_context* ctx, uint32_t size, const char* what);

}  // namespace generated::sound
