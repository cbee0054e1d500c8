// The bounded writer of the game synthesizer's audio command list (one list at a time, on the
// audio manager thread only).
#include "sound/audio_command_list.h"

#include <cstdio>

#include "oslib/synth_commands.h"

namespace generated::sound {

namespace {

constexpr uint32_t command_bytes = 8;

struct ListBounds {
    uint32_t end = 0;            // 0 = unbounded
    uint32_t kept_commands = 0;  // room kept for fixed commands
    bool overfull = false;
    bool reported = false;
};

ListBounds bounds;

bool fits(uint32_t at, uint32_t kept_commands) {
    if (bounds.end == 0) {
        return true;
    }
    uint64_t needed = uint64_t{at} + command_bytes + uint64_t{kept_commands} * command_bytes;
    return needed <= bounds.end;
}

}  // namespace

void set_audio_command_list_end(uint32_t end) {
    bounds = ListBounds{.end = end};
}

namespace audio_command_list {

void keep_room_for(uint32_t commands) {
    bounds.kept_commands = commands;
}

uint32_t append_voice(uint8_t* rdram, uint32_t at, uint32_t w0, uint32_t w1) {
    if (!fits(at, bounds.kept_commands)) {
        bounds.overfull = true;
        return at;
    }
    return oslib::store_command(rdram, at, w0, w1);
}

uint32_t append_fixed(uint8_t* rdram, uint32_t at, uint32_t w0, uint32_t w1) {
    if (!fits(at, 0)) {
        return at;
    }
    return oslib::store_command(rdram, at, w0, w1);
}

bool take_overfull() {
    bool overfull = bounds.overfull;
    bounds.overfull = false;
    return overfull;
}

void report_silenced_voice() {
    if (!bounds.reported) {
        bounds.reported = true;
        std::fprintf(stderr, "[audio] the audio command list is full: a voice is silent for a chunk\n");
    }
}

}  // namespace audio_command_list
}  // namespace generated::sound
