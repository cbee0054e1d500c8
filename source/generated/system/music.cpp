// Music requests and the per-frame music machine: a request fades the playing song out; once
// the player reports it silent the requested track is loaded into the music buffer (packed
// tracks unpack in place) and started. Beside them the stored request and the music and
// sound-effect volume settings. The host may take a request for external music first.
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/audio_layout.h"
#include "system/file_layer_layout.h"
#include "system/frame_records.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::system;

namespace {

constexpr uint32_t first_invalid_track = 40;
constexpr uint32_t milliseconds_per_second = 1000;

// The gain when no track is current, and the two factors of the music volume (game data).
constexpr uint32_t default_track_gain = 0x80095FF0;
constexpr uint32_t music_volume_scale = 0x80095FF4;
constexpr uint32_t music_volume_divisor = 0x80095FF8;

constexpr int32_t full_volume = 32767;
constexpr int32_t volume_steps = 10;

// The machine's frame: the file record and a scratch word.
namespace track_load_frame {
constexpr uint32_t record = 0x10;
constexpr uint32_t scratch = record + file_handle::size_of;
constexpr uint32_t size = scratch + 4;
}  // namespace track_load_frame

uint32_t state(const uint8_t* rdram) {
    return load_u32(rdram, music_state);
}
void set_state(uint8_t* rdram, uint32_t value) {
    store_u32(rdram, music_state, value);
}

// Loads track `track` into the music buffer: a raw track is read whole to the buffer's start;
// a packed one is read to the buffer's end (rounded down to a word) and unpacked from there to
// the start, which the unpacked data reaches only after the decoder has read past it.
void load_track(uint8_t* rdram, recomp_context* ctx, uint32_t track) {
    StackFrame frame(rdram, ctx, track_load_frame::size);
    uint32_t record = frame.address(track_load_frame::record);
    uint32_t entry = track_entry_address(track);
    uint32_t size = open_file(rdram, ctx, record, load_u32(rdram, entry + track_entry::path));
    uint32_t buffer = load_u32(rdram, music_buffer);
    if (load_u32(rdram, entry + track_entry::packed) == 0) {
        call_routine(rdram, ctx, func_80076A8C, record, buffer, size);
        call_routine(rdram, ctx, func_800768DC, record);
        return;
    }
    uint32_t unpacked_size = read_unpacked_size(rdram, ctx, record, frame.address(track_load_frame::scratch));
    uint32_t packed = (load_u32(rdram, music_buffer_size) - size + buffer) & ~3u;
    read_and_unpack(rdram, ctx, record, size, unpacked_size, packed, buffer);
}

// Starts the requested track after every music channel was stopped; track 0 leaves the music
// idle. The volume is set before the current track changes, so it takes the gain of the track
// that was playing.
void start_requested_track(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8007D2F8, music_channels, 0);
    uint16_t track = load_u16(rdram, requested_track);
    if (track == 0) {
        store_u16(rdram, current_track, 0);
        set_state(rdram, music_state_idle);
        return;
    }
    call_routine(rdram, ctx, func_800040AC, load_u32(rdram, music_volume_setting));
    load_track(rdram, ctx, track);
    store_u32(rdram, song_handle, call_routine(rdram, ctx, func_8007CEE0, load_u32(rdram, music_buffer)));
    set_state(rdram, music_state_playing);
    store_u16(rdram, current_track, track);
}

}  // namespace

// The play request (a0 track, low 16 bits; a1 fade time in milliseconds). The host's hook sees
// it first and may clear the track. Tracks from 40 are ignored. A playing song fades out over
// the fade time in frames; from silence a track other than 0 is started at the next frame. In
// every case the track becomes the requested one.
extern "C" void func_800038A8(uint8_t* rdram, recomp_context* ctx) {
    if (auto hook = generated::game_music_hooks().play_music) {
        hook(rdram, ctx);
    }
    uint32_t track = argument(rdram, ctx, 0) & 0xFFFF;
    uint32_t fade_milliseconds = argument(rdram, ctx, 1);
    if (track >= first_invalid_track) {
        return;
    }
    if (state(rdram) == music_state_playing) {
        uint32_t frames = load_u32(rdram, frame_rate) * fade_milliseconds / milliseconds_per_second;
        call_routine(rdram, ctx, func_8007D444, load_u32(rdram, song_handle), frames);
        set_state(rdram, music_state_fading_out);
    } else if (state(rdram) == music_state_idle && track != 0) {
        set_state(rdram, music_state_start_requested);
    }
    store_u16(rdram, requested_track, static_cast<uint16_t>(track));
}

// Once per frame: a faded-out song hands over to the requested track (or to silence), a
// requested track is loaded and started; then the delayed stops that are due.
extern "C" void func_80003948(uint8_t* rdram, recomp_context* ctx) {
    switch (state(rdram)) {
        case music_state_fading_out:
            if (call_routine(rdram, ctx, func_8007D4F8, load_u32(rdram, song_handle)) == 0) {
                set_state(rdram,
                          load_u16(rdram, requested_track) != 0 ? music_state_start_requested : music_state_idle);
            }
            break;
        case music_state_start_requested:
            start_requested_track(rdram, ctx);
            break;
        default:
            break;
    }
    call_routine(rdram, ctx, func_800037E0);
}

// Keeps a request (a0 track, a1 fade time) for later.
extern "C" void func_80004040(uint8_t* rdram, recomp_context* ctx) {
    uint32_t track = argument(rdram, ctx, 0);
    uint32_t fade_milliseconds = argument(rdram, ctx, 1);
    store_u16(rdram, stored_track, static_cast<uint16_t>(track));
    store_u32(rdram, stored_fade, fade_milliseconds);
}

// Forgets the kept request.
extern "C" void func_80004054(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u16(rdram, stored_track, 0);
    store_u32(rdram, stored_fade, 0);
}

// Plays the kept request, if there is one, and forgets it: v0 = 1, else 0.
extern "C" void func_80004068(uint8_t* rdram, recomp_context* ctx) {
    uint16_t track = load_u16(rdram, stored_track);
    if (track == 0) {
        set_result(ctx, 0);
        return;
    }
    call_routine(rdram, ctx, func_800038A8, track, load_u32(rdram, stored_fade));
    call_routine(rdram, ctx, func_80004054);
    set_result(ctx, 1);
}

// The music volume from the menu setting a0 (0..10), scaled by the current track's gain. The
// host's hook hears of the setting first.
extern "C" void func_800040AC(uint8_t* rdram, recomp_context* ctx) {
    int32_t setting = static_cast<int32_t>(argument(rdram, ctx, 0));
    if (auto hook = generated::game_music_hooks().volume_setting) {
        hook(rdram, ctx);
    }
    uint16_t track = load_u16(rdram, current_track);
    float gain = track != 0 ? load_f32(rdram, track_entry_address(track) + track_entry::gain)
                            : load_f32(rdram, default_track_gain);
    float scaled = cvt_s_w(setting) * load_f32(rdram, music_volume_scale) * gain;
    int32_t volume = trunc_w_s(scaled / load_f32(rdram, music_volume_divisor));
    call_routine(rdram, ctx, func_8007CEB4, music_channels, volume);
}

// The sound-effect volume from the menu setting a0 (0..10): setting tenths of full volume.
extern "C" void func_80004138(uint8_t* rdram, recomp_context* ctx) {
    uint32_t setting = argument(rdram, ctx, 0);
    int32_t volume = static_cast<int32_t>(setting * static_cast<uint32_t>(full_volume)) / volume_steps;
    call_routine(rdram, ctx, func_8007CEB4, effect_channels, volume);
}
