/*
 * Turns the music setting into the source to play: 3 prefers Dreamcast (1) over PlayStation (2),
 * and unavailable music or another setting gives 0.
 */
#include "host/enhancement_discs.h"

namespace host {

int32_t resolve_music_source(int32_t setting, const EnhancementDiscStatus& status) {
    switch (setting) {
        case 1:
            return status.dreamcast_music ? 1 : 0;
        case 2:
            return status.playstation_music ? 2 : 0;
        case 3:
            if (status.dreamcast_music) {
                return 1;
            }
            return status.playstation_music ? 2 : 0;
        default:
            return 0;
    }
}

}  // namespace host
