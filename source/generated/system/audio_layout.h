#pragma once
// The words of the sound wrappers between the game and its music and sound-effect player: the
// music buffer and state, the stored request, the delayed stops, the two banks loaded at
// start-up, the game's track table, and the files they are read from.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/file_layer_layout.h"

namespace generated::system {

// --- music -----------------------------------------------------------------------------------------

inline constexpr uint32_t music_buffer = 0x80142140;       // every song is loaded here
inline constexpr uint32_t song_handle = 0x80142144;        // the playing song's instance handle
inline constexpr uint32_t music_state = 0x80142148;        // music_state_* below
inline constexpr uint32_t requested_track = 0x8014214C;    // halfword: 1..39, 0 = none
inline constexpr uint32_t music_buffer_size = 0x80142150;  // the largest (unpacked) track + 16
inline constexpr uint32_t stored_track = 0x80142154;       // halfword: a request kept for later
inline constexpr uint32_t stored_fade = 0x80142158;
inline constexpr uint32_t current_track = 0x8014215C;  // halfword: 0 = none

inline constexpr uint32_t music_state_idle = 0;
inline constexpr uint32_t music_state_playing = 1;
inline constexpr uint32_t music_state_fading_out = 2;
inline constexpr uint32_t music_state_start_requested = 3;

// The player's kinds of channels (flags of its stop and master-volume calls).
inline constexpr uint32_t effect_channels = 1;
inline constexpr uint32_t music_channels = 2;

// The game's track table: 39 entries of 12 bytes, track n at entry n - 1.
inline constexpr uint32_t track_table = 0x8009B9F0;
inline constexpr uint32_t track_count = 39;
namespace track_entry {
inline constexpr uint32_t size_of = 12;
inline constexpr uint32_t path = 0x00;    // the file's path
inline constexpr uint32_t packed = 0x04;  // non-zero: a packed file
inline constexpr uint32_t gain = 0x08;    // float
}  // namespace track_entry
inline uint32_t track_entry_address(uint32_t track) {
    return track_table + track_entry::size_of * (track - 1);
}

// --- banks and sound effects ----------------------------------------------------------------------

inline constexpr uint32_t second_bank = 0x801421F0;  // unpacked at start-up, 0 when none
inline constexpr uint32_t effect_bank = 0x801421F4;  // unpacked at start-up, 0 when none

// Delayed stops: eight slots of 16 bytes, each a handle (0 = free) and the 64-bit time in
// microseconds after which it is stopped.
inline constexpr uint32_t delayed_stops = 0x80142160;
inline constexpr uint32_t delayed_stop_count = 8;
namespace delayed_stop {
inline constexpr uint32_t size_of = 16;
inline constexpr uint32_t handle = 0x00;
inline constexpr uint32_t expiry_high = 0x08;
inline constexpr uint32_t expiry_low = 0x0C;
}  // namespace delayed_stop

// --- files -------------------------------------------------------------------------------------------

// A packed file starts with its unpacked size as a little-endian word, which the front end's
// byte-order routine turns around; the stream decoder reads the same size as a native word
// before the coded data.
inline constexpr uint32_t seek_from_start = 0;
inline constexpr uint32_t packed_size_bytes = 4;

// Opens `path` into the FileHandle at `record`; the file's size (the handle's, also when the
// open failed: the game does not look).
inline uint32_t open_file(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t path) {
    recomp::call_routine(rdram, ctx, func_80076674, record, path);
    return recomp::load_u32(rdram, record + file_handle::file_size);
}

// The unpacked size a packed file opened at `record` declares, read through the word at
// `scratch`; the file's position is then 4.
inline uint32_t read_unpacked_size(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t scratch) {
    recomp::call_routine(rdram, ctx, func_80076A8C, record, scratch, packed_size_bytes);
    return recomp::call_routine(rdram, ctx, func_8002FF94, recomp::load_u32(rdram, scratch));
}

// Reads the rest of a packed file from its start into `packed` (`size` bytes, the whole file),
// closes it, puts the unpacked size in front of the coded data as the decoder reads it and
// unpacks to `destination`. The decoder's result is not looked at.
inline void read_and_unpack(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t size, uint32_t unpacked_size,
                            uint32_t packed, uint32_t destination) {
    recomp::call_routine(rdram, ctx, func_800769D8, record, 0, seek_from_start);
    recomp::call_routine(rdram, ctx, func_80076A8C, record, packed, size);
    recomp::call_routine(rdram, ctx, func_800768DC, record);
    recomp::store_u32(rdram, packed, unpacked_size);
    recomp::call_routine(rdram, ctx, func_80019D40, size, packed, unpacked_size, destination);
}

}  // namespace generated::system
