// The music player's set-up: the initialisation that lays out its channels, voices and request
// ring in the audio pool, has the audio manager build the synthesizer, registers the player as a
// synthesizer client and gives every voiced channel its voice; the channel reset; the request
// ring's creation; and the two master volumes.
#include <algorithm>
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/audio_manager_layout.h"
#include "sound/music_player_layout.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::sound;

namespace {

// The player's tick, which the synthesizer calls through the client record.
constexpr uint32_t tick_routine = 0x8007DC9C;
// The effect type the player asks the synthesizer for.
constexpr uint32_t synth_effect_type = 2;
// The reverb preset recorded at set-up.
constexpr uint32_t startup_reverb_preset = 2;
constexpr uint32_t random_seed = 0x12345678;
constexpr uint32_t first_handle = 1;

// The channel reset divides by the rate; with a rate of 0 the division's break ends the program
// (the break lies in the reset; its entry is named).
constexpr uint32_t reset_division_break = 0x8007F13C;

// The initialisation's frame: the voice configuration above the four register slots.
namespace setup_frame {
constexpr uint32_t voice_config = 0x10;
constexpr uint32_t size = voice_config + 8;
}  // namespace setup_frame

// The reset values of a channel's fields that do not reset to 0.
constexpr uint32_t unity_float = 0x3F800000;                 // 1.0
constexpr uint32_t no_pitch_sent = 0x42C7CCCD;               // 99.9
constexpr uint32_t reset_decay_slope = 0x3B808081;           // 1/255
constexpr uint32_t reset_release_factor = 0x3D888889;        // 1/15
constexpr uint32_t reset_pitch_sequence_scale = 0x3D000000;  // 1/32
constexpr uint16_t unity_scale = 0x80;
constexpr uint8_t full_level = 0x7F;
constexpr uint8_t centre_pan = 0x40;
constexpr uint8_t nothing_sent = 0xFF;

int32_t player_rate(const uint8_t* rdram) {
    return load_s32(rdram, music_player::rate);
}

uint32_t allocate(uint8_t* rdram, recomp_context* ctx, uint32_t bytes) {
    return call_routine(rdram, ctx, func_8008160C, bytes);
}

// The reset's field values; the tempo increment is 0x6000 / rate.
void store_reset_values(uint8_t* rdram, uint32_t channel, uint16_t tempo_increment) {
    using namespace music_channel;
    store_u32(rdram, channel + stop_countdown, 0xFFFFFFFF);
    store_u32(rdram, channel + last_pitch, no_pitch_sent);
    store_u32(rdram, channel + attack_slope, unity_float);
    store_u32(rdram, channel + decay_slope, reset_decay_slope);
    store_u32(rdram, channel + release_factor, reset_release_factor);
    store_u32(rdram, channel + pitch_sequence_scale, reset_pitch_sequence_scale);
    store_u16(rdram, channel + tempo_scale, unity_scale);
    store_u16(rdram, channel + note_length, 1);
    store_u16(rdram, channel + music_channel::tempo_increment, tempo_increment);
    store_u16(rdram, channel + interface_volume, unity_scale);
    store_u16(rdram, channel + last_volume, 0xFFFF);
    store_u16(rdram, channel + volume_hold, 1);
    store_u16(rdram, channel + pitch_hold, 1);
    store_u16(rdram, channel + base_tempo_increment, tempo_increment);
    store_u16(rdram, channel + interface_pan, unity_scale);
    store_u8(rdram, channel + volume_level, full_level);
    store_u8(rdram, channel + note_pan, centre_pan);
    store_u8(rdram, channel + last_pan, nothing_sent);
    store_u8(rdram, channel + envelope_unit, 1);
    store_u8(rdram, channel + envelope_attack_level, full_level);
    store_u8(rdram, channel + envelope_sustain_level, full_level);
    store_u8(rdram, channel + attack_time, 1);
    store_u8(rdram, channel + decay_time, 0xFF);
    store_u8(rdram, channel + release_time_units, 0x0F);
    store_u8(rdram, channel + last_effect_amount, nothing_sent);
    store_u8(rdram, channel + default_velocity, full_level);
}

// Gives voice c - 4 to every voiced channel c, with the configuration's priority, effect bus 0 and
// the unity-pitch flag clear, after resetting every channel with its sounding flag cleared.
void reset_channels_and_allocate_voices(uint8_t* rdram, recomp_context* ctx, int16_t priority) {
    StackFrame frame(rdram, ctx, setup_frame::size);
    uint32_t config = frame.address(setup_frame::voice_config);
    store_u16(rdram, config + voice_config::priority, static_cast<uint16_t>(priority));
    store_u16(rdram, config + voice_config::effect_bus, 0);
    store_u8(rdram, config + voice_config::unity_pitch, 0);
    int32_t count = load_s32(rdram, music_player::channel_count);
    uint32_t channels = load_u32(rdram, music_player::channels);
    uint32_t voices = load_u32(rdram, music_player::voices);
    for (int32_t c = 0; c < count; ++c) {
        uint32_t channel = channels + static_cast<uint32_t>(c) * music_channel::size;
        store_u8(rdram, channel + music_channel::voice_sounding, 0);
        call_routine(rdram, ctx, func_8007F13C, channel);
        if (c >= static_cast<int32_t>(music_player::unvoiced_channels)) {
            uint32_t voice = voices + (static_cast<uint32_t>(c) - music_player::unvoiced_channels) * synth_voice::size;
            call_routine(rdram, ctx, func_80083A50, voice, config);
        }
    }
}

}  // namespace

// The player's initialisation with the MusicPlayerConfig at a0; v0 = the bytes of the audio pool
// in use afterwards. The pool's allocations are not checked: the configuration's pool must hold
// them.
extern "C" void func_8007CC2C(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_player;
    uint32_t config = argument(rdram, ctx, 0);
    store_u32(rdram, second_cartridge_handle, load_u32(rdram, config + music_player_config::second_cartridge_handle));
    store_u32(rdram, player_config_flags, load_u32(rdram, config + music_player_config::flags));
    int32_t count =
        load_s32(rdram, config + music_player_config::voiced_channels) + static_cast<int32_t>(unvoiced_channels);
    store_u32(rdram, channel_count, static_cast<uint32_t>(count));

    int32_t ticks_per_second = load_u32(rdram, generated::system::tv_type) == 0 ? rate_50 : rate_60;
    store_u32(rdram, rate, static_cast<uint32_t>(ticks_per_second));
    store_u32(rdram, tick_microseconds, static_cast<uint32_t>(microseconds_per_second / ticks_per_second));

    call_routine(rdram, ctx, func_800815C0, load_u32(rdram, config + music_player_config::audio_memory),
                 load_u32(rdram, config + music_player_config::audio_memory_size));
    call_routine(rdram, ctx, func_80081020, load_u32(rdram, config + music_player_config::scheduler));

    uint32_t voiced = static_cast<uint32_t>(count) - unvoiced_channels;
    store_u32(rdram, voices, allocate(rdram, ctx, voiced * synth_voice::size));
    uint32_t channel_array = allocate(rdram, ctx, static_cast<uint32_t>(count) * music_channel::size);
    store_u32(rdram, channels, channel_array);
    store_u32(rdram, first_voiced_channel, channel_array + unvoiced_channels * music_channel::size);

    call_routine(rdram, ctx, func_8007DB20, load_u32(rdram, config + music_player_config::request_ring_length));

    store_u32(rdram, selected_sample_bank, 0);
    store_u32(rdram, default_sample_bank, 0);
    uint32_t bank = load_u32(rdram, config + music_player_config::sample_bank);
    uint32_t sample_data = load_u32(rdram, config + music_player_config::sample_data);
    if (bank != 0 && sample_data != 0) {
        call_routine(rdram, ctx, func_8007D7A4, bank, sample_data);
    }
    store_u32(rdram, one_shot_effect_bank, 0);
    store_u32(rdram, default_effect_bank, 0);
    uint32_t effects = load_u32(rdram, config + music_player_config::effect_bank);
    if (effects != 0) {
        call_routine(rdram, ctx, func_8007D96C, effects);
    }

    store_u32(rdram, marker_callback, 0);
    store_u32(rdram, reverb_preset, startup_reverb_preset);
    call_routine(rdram, ctx, func_800811D0, config, static_cast<uint32_t>(ticks_per_second), synth_effect_type);
    call_routine(rdram, ctx, func_8007CEB4, effect_volume_flag | music_volume_flag, full_volume);
    store_u32(rdram, next_handle, first_handle);
    store_u32(rdram, random_state, random_seed);

    store_u32(rdram, client + synth_client::next, 0);
    store_u32(rdram, client + synth_client::handler, tick_routine);
    store_u32(rdram, client + synth_client::data, client);
    call_routine(rdram, ctx, func_80083A00, client);

    int16_t priority = static_cast<int16_t>(load_u32(rdram, config + music_player_config::voice_priority));
    reset_channels_and_allocate_voices(rdram, ctx, priority);
    set_result(ctx, call_routine(rdram, ctx, func_8008163C));
}

// Master volumes: a1 becomes the effect master volume when a0 has bit 0, the music master volume
// when it has bit 1.
extern "C" void func_8007CEB4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t flags = argument(rdram, ctx, 0);
    uint16_t volume = static_cast<uint16_t>(argument(rdram, ctx, 1));
    if ((flags & music_player::effect_volume_flag) != 0) {
        store_u16(rdram, music_player::effect_master_volume, volume);
    }
    if ((flags & music_player::music_volume_flag) != 0) {
        store_u16(rdram, music_player::music_master_volume, volume);
    }
}

// Creates the request ring with the length a0, kept within 64..1024 entries.
extern "C" void func_8007DB20(uint8_t* rdram, recomp_context* ctx) {
    int32_t requested = static_cast<int32_t>(argument(rdram, ctx, 0));
    int32_t length = std::clamp(requested, player_request::shortest_ring, player_request::longest_ring);
    uint32_t entries = allocate(rdram, ctx, static_cast<uint32_t>(length) * player_request::size);
    store_u32(rdram, music_player::ring_entries, entries);
    store_u32(rdram, music_player::ring_length, static_cast<uint32_t>(length));
    store_u32(rdram, music_player::ring_read, 0);
    store_u32(rdram, music_player::ring_write, 0);
}

// Resets the channel at a0 to its free state, keeping its voice-sounding flag. Its sample bank
// is the one selected for the next start, or else the default one.
extern "C" void func_8007F13C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t channel = argument(rdram, ctx, 0);
    uint8_t sounding = load_u8(rdram, channel + music_channel::voice_sounding);
    store_u32(rdram, channel + music_channel::read_pointer, 0);
    fill_console(rdram, channel, 0, music_channel::size);
    int32_t rate = player_rate(rdram);
    if (rate == 0) {
        do_break(reset_division_break);
    }
    store_reset_values(rdram, channel, static_cast<uint16_t>(music_player::tempo_units_per_second / rate));
    uint32_t selected = load_u32(rdram, music_player::selected_sample_bank);
    store_u32(rdram, channel + music_channel::sample_bank,
              selected != 0 ? selected : load_u32(rdram, music_player::default_sample_bank));
    store_u8(rdram, channel + music_channel::voice_sounding, sounding);
}
