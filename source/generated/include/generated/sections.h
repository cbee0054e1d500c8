#pragma once
// The game's code sections as they lie in the cartridge, each with its recompiled routines,
// and its overlay table: what the host hands to register_overlays.
#include <cstdint>
#include <span>

#include "recomp/overlays.h"

namespace generated {

recomp::overlays::SectionTable game_section_table();
recomp::overlays::OverlayTable game_overlay_table();

// The addresses the game enters routines at inside their own words (the routine lists'
// ENTERED_AT lines): the words in front of each are no routine's code. Written by the build with
// the routine table.
std::span<const uint32_t> routine_entries_inside();

}  // namespace generated
