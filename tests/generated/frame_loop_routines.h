#pragma once
// The routines of later work that the frame loop calls (the main loop, the states and the
// play-mode machine), each with the number of arguments its log line shows.
#include <vector>

#include "call_log.h"
#include "music_player_watch.h"
#include "recomp/memory.h"

namespace generated_test {

// A song that fades out and keeps sounding on a channel of the planted music player: every music
// step (one per frame start) finds it still playing and leaves it fading.
inline void keep_music_fading(uint8_t* rdram) {
    recomp::store_u32(rdram, 0x80142148, 2);  // fading out
    recomp::store_u32(rdram, 0x80142144, 0x66);
    keep_playing(rdram, 4, 0x66);
}

// Called by the main loop's start-up, the front end, the play set-up and state (the music
// player's master volumes they set are built: watch_master_volumes).
inline const std::vector<LoggedRoutine> state_routines = {
    {0x8007D2F8, 2},
};

}  // namespace generated_test
