#pragma once
// The game start: the host asks for it from its release thread; the Game Start Thread then
// starts the runtime's threads, loads the boot segment from the cartridge, writes the boot
// variables, loads mods and calls the game's boot routine. Also the body every console
// thread's entry runs in.
#include <cstdint>
#include <string>

#include "osrt/renderer/renderer_context.h"
#include "recomp/context.h"

namespace recomp {

// Asks the Game Start Thread to start `game_id` in `game_mode` ("vanilla").
void request_game_start(const std::string& game_id, const std::string& game_mode);
// True once a start (or a quit) has been requested.
bool is_game_started();
// True when the last start request was refused (the stored cartridge or the mods could not be
// loaded, and the error was shown): the game does not run until a later request succeeds.
bool was_game_start_refused();
// The chosen game id; std::runtime_error when none is chosen.
std::string get_current_game_id();

// A console thread's entry: a fresh context with sp and a0 set, the game's thread-start hook,
// then the routine at `entry` through the function lookup.
void run_thread_entry(uint8_t* rdram, uint32_t entry, uint64_t stack_pointer, uint64_t argument);

// Body of the Game Start Thread.
void game_start_thread(uint8_t* rdram, osrt::renderer::WindowHandle window);
// One start request: true when the thread is done, false to wait for the next request.
bool run_game_when_requested(uint8_t* rdram, recomp_context* ctx);

inline constexpr uint32_t boot_segment_rom = 0x1000;
inline constexpr uint32_t boot_segment_size = 0x100000;
inline constexpr uint32_t patch_data_address = 0x80801000;
inline constexpr uint32_t mod_code_base = 0x81000000;

}  // namespace recomp
