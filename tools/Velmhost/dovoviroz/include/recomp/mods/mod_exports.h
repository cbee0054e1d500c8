#pragma once
// The functions exported to mods through which mod code reads its configuration, learns its
// version, paths and dependency state, and switches the save file. Each is shaped like a
// recompiled function: arguments in a0..a2, results in v0 or f0. Those that need to know the
// calling mod take its index among the opened mods as a third argument, supplied by the
// trampoline that linking makes for each importing mod.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recomp/context.h"

namespace recomp::mods {

// The zero-terminated string at console address `address`, its bytes as they are.
std::string read_guest_string(const uint8_t* rdram, uint32_t address);
// Copies the text and a terminating zero into a new block of the recomp heap (the smallest
// multiple of 16 bytes that holds both) and sets v0 to its console address; the mod frees it
// with recomp_free_config_string. When the heap has no room, v0 is 0 and nothing is written.
void return_guest_string(uint8_t* rdram, recomp_context* ctx, std::string_view text);

// a0: option id. v0: an Enum's choice value, a Number truncated toward zero to a signed word
// (saturating; NaN gives 0), a Bool as 0 or 1; 0 for a String or an unknown option.
void recomp_get_config_u32(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index);
// a0: option id. f0 (double): an Enum's choice value, a Number, a Bool as 0 or 1; 0 otherwise.
void recomp_get_config_double(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index);
// a0: option id. v0: a String's value as a new console string; 0 for anything else.
void recomp_get_config_string(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index);
// a0: a string returned by these exports (0 does nothing).
void recomp_free_config_string(uint8_t* rdram, recomp_context* ctx);
// a0, a1, a2: console addresses of the words that receive major, minor and patch.
void recomp_get_mod_version(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index);
// a0: save name. Switches to that save file in the calling mod's folder of the saves folder.
void recomp_change_save_file(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index);
// v0: a new console string: the absolute path, in UTF-8, of the active save file, the mods
// folder, or the calling mod's file or folder.
void recomp_get_save_file_path(uint8_t* rdram, recomp_context* ctx);
void recomp_get_mod_folder_path(uint8_t* rdram, recomp_context* ctx);
void recomp_get_mod_file_path(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index);
// a0: dependency id. v0: 0 met, 1 not a dependency of the calling mod, 2 not loaded, 3 the
// loaded version is lower than the one required.
void recomp_is_dependency_met(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index);

// Registers the ten exports under their names: seven with the mod index, three without.
void register_config_exports();

}  // namespace recomp::mods
