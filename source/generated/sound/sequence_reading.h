#pragma once
// What the music player's routines share when they read a channel's byte streams: the
// variable-length numbers of lengths and indices, and the test of a channel-clock time being due.
#include <cstdint>

#include "recomp/recomp.h"
#include "sound/music_player_layout.h"

namespace generated::sound {

// A number read at `address`: one byte 0x00..0x7F is the value; a first byte with bit 7 set is
// followed by a second, and the value is (first AND 0x7F) x 256 + second.
struct SequenceNumber {
    uint32_t value;
    uint32_t next;  // the address after the number
};

inline SequenceNumber read_sequence_number(const uint8_t* rdram, uint32_t address) {
    uint32_t first = recomp::load_u8(rdram, address);
    if ((first & 0x80) == 0) {
        return {first, address + 1};
    }
    return {(first & 0x7F) * 256 + recomp::load_u8(rdram, address + 1), address + 2};
}

// Whether the clock time in the channel's word at `time_field` is due: the signed 32-bit
// difference time - clock is below 0, so the clocks may wrap.
inline bool is_due(const uint8_t* rdram, uint32_t channel, uint32_t time_field) {
    uint32_t time = recomp::load_u32(rdram, channel + time_field);
    uint32_t clock = recomp::load_u32(rdram, channel + music_channel::clock);
    return static_cast<int32_t>(time - clock) < 0;
}

// One tick of the channel clock.
inline constexpr uint32_t clock_units_per_tick = 256;

}  // namespace generated::sound
