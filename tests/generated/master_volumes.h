#pragma once
// The music player's two master volumes in a call log: the master-volume routine is built, so a
// test logs what it does ("effect volume 7FFF", "music volume 0") where the volume changes.
#include <cstdint>

#include "call_log.h"
#include "sound/music_player_layout.h"

namespace generated_test {

inline void watch_master_volumes(CallLog& log, const uint8_t* rdram) {
    log.watch_halfword(rdram, generated::sound::music_player::effect_master_volume, "effect volume");
    log.watch_halfword(rdram, generated::sound::music_player::music_master_volume, "music volume");
}

}  // namespace generated_test
