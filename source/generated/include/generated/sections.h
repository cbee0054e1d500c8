#pragma once
// The game's code sections as they lie in the cartridge, each with its recompiled routines,
// and its overlay table: what the host hands to register_overlays.
#include "recomp/overlays.h"

namespace generated {

recomp::overlays::SectionTable game_section_table();
recomp::overlays::OverlayTable game_overlay_table();

}  // namespace generated
