#pragma once
// The test host's run of hooked game functions (--test-hooked-functions): the synthetic
// cartridge with the hookable game's MIPS code written in (support/hookable_game_code.h), that
// game's sections in place of the game's own, and a boot routine that first calls the hookable
// functions, by their console addresses and by their native entries, prints one line of what
// they gave and what the mods' hooks logged, then ends the run: the line is all the run is for,
// and a run timed in seconds could end before a loaded machine reached it.
#include <cstdint>
#include <vector>

#include "host/cartridge_edition.h"
#include "recomp/context.h"

namespace test_support {

// Hook functions of a test's mod log here: the number of entries, then one word per entry.
inline constexpr uint32_t hook_log = 0x80500000;

const std::vector<uint8_t>& hooked_functions_image();
host::CartridgeEdition hooked_functions_edition();
void hooked_functions_boot(uint8_t* rdram, recomp_context* ctx);

}  // namespace test_support
