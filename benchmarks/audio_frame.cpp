// One whole audio frame of the game: the music player's ticks (called by the synthesizer frame as
// its client, as often as the 552-sample frame's time span requires), the frame's command list for
// 40 sounding channels, and the audio task the translated microcode runs on the list; beside its
// floor, the frame's playing time. Every voiced channel plays an effect whose sequence repeats one
// note for ever (a loop of count 0xFF) at its own pitch and length, so notes keep starting their
// waves, ramping their voices down and sending pitch, volume and pan while the others sound.
#include "audio_frame.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio_microcode.h"
#include "generated/audio_game_data.h"
#include "generated/routines.h"
#include "recomp/calls.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "sound/music_player_layout.h"
#include "sound/synth_layout.h"
#include "synth_scene.h"

namespace korvel_bench {
namespace {

namespace sound = generated::sound;
namespace channel = sound::music_channel;
namespace player = sound::music_player;

constexpr uint32_t channel_total = scene_voices + player::unvoiced_channels;
constexpr uint32_t channels = 0x80500000;
constexpr uint32_t voices = 0x80510000;
constexpr uint32_t voice_config = 0x80511000;  // priority 0, bus 0
constexpr uint32_t ring = 0x80512000;
constexpr uint32_t sample_bank = 0x80520000;
constexpr uint32_t effect_bank = 0x80530000;
constexpr uint32_t sequences = 0x80540000;  // 16 bytes a channel
constexpr uint32_t ticks_per_second = 60;

// The benchmark's command table (the game's comes from the cartridge): two commands.
constexpr uint8_t loop_start = 0x80;
constexpr uint8_t loop_end = 0x81;

// The player's constants: semitones to the exponential's argument (ln 2 / 12) and the
// exponential's Taylor terms on both sides, with the highest ratio the synthesizer takes.
void plant_player_constants(uint8_t* rdram) {
    namespace c = sound::player_constant;
    recomp::store_f64(rdram, c::pitch_scale, 0.0577622650466621);
    recomp::store_f64(rdram, c::ratio_limit, 1.99996);
    const double powers[] = {1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24};
    for (uint32_t terms : {c::positive_terms, c::negative_terms}) {
        for (uint32_t k = 0; k < 4; ++k) {
            recomp::store_f64(rdram, terms + 8 * k, powers[k]);
        }
        recomp::store_f64(rdram, terms + 32, 1.0);
        recomp::store_f64(rdram, terms + 40, 1.0 / 120);
        recomp::store_f64(rdram, terms + 48, 1.0 / 720);
    }
}

// An installed sample bank whose one wave is the scene's sound, tuned 60 semitones down so that
// notes 60 to 71 play it at ratios 1 to 2; and a prepared effect bank mapping sound 0 to it.
void plant_banks(uint8_t* rdram) {
    namespace bank = sound::sample_bank;
    recomp::store_u32(rdram, sample_bank + bank::flags, bank::installed_bit);
    recomp::store_u32(rdram, sample_bank + bank::wave_count, 1);
    recomp::store_u32(rdram, sample_bank + bank::tunings, sample_bank + 0x40);
    recomp::store_f32(rdram, sample_bank + 0x40, -60.0f);
    recomp::store_u32(rdram, sample_bank + bank::waves, sample_bank + 0x50);
    recomp::store_u32(rdram, sample_bank + 0x50, SynthScene::wave);
    recomp::store_u32(rdram, effect_bank + sound::effect_bank::flags, sound::effect_bank::prepared);
    recomp::store_u32(rdram, effect_bank + sound::effect_bank::sound_map, effect_bank + 0x40);
    recomp::store_u16(rdram, effect_bank + 0x40, 0);
}

uint32_t channel_at(uint32_t c) {
    return channels + c * channel::size;
}

// The player's words, channels and voices as its initialisation leaves them, the synthesizer's
// voices given to the voiced channels, and its client registered.
void set_up_player(SynthScene& scene) {
    uint8_t* rdram = scene.rdram;
    recomp_context* ctx = &scene.ctx;
    recomp::store_u32(rdram, player::rate, ticks_per_second);
    recomp::store_u32(rdram, player::tick_microseconds, 1000000 / ticks_per_second);
    recomp::store_u32(rdram, player::channel_count, channel_total);
    recomp::store_u32(rdram, player::channels, channels);
    recomp::store_u32(rdram, player::voices, voices);
    recomp::store_u32(rdram, player::first_voiced_channel, channel_at(player::unvoiced_channels));
    recomp::store_u16(rdram, player::effect_master_volume, player::full_volume);
    recomp::store_u16(rdram, player::music_master_volume, player::full_volume);
    recomp::store_u32(rdram, player::ring_entries, ring);
    recomp::store_u32(rdram, player::ring_length, 64);
    recomp::store_u32(rdram, player::default_sample_bank, sample_bank);
    for (uint32_t c = 0; c < channel_total; ++c) {
        recomp::call_routine(rdram, ctx, func_8007F13C, channel_at(c));
        if (c >= player::unvoiced_channels) {
            uint32_t voice = voices + (c - player::unvoiced_channels) * sound::synth_voice::size;
            recomp::call_routine(rdram, ctx, func_80083A50, voice, voice_config);
        }
    }
    recomp::store_u32(rdram, player::client + sound::synth_client::handler, 0x8007DC9C);
    scene.register_client(player::client);
}

// Voiced channel c plays for ever: note 60 + c mod 12 for 10 + c mod 8 ticks, again and again.
void start_effects(uint8_t* rdram) {
    for (uint32_t c = player::unvoiced_channels; c < channel_total; ++c) {
        uint32_t sequence = sequences + 16 * c;
        const uint8_t bytes[] = {loop_start, 0xFF, static_cast<uint8_t>(60 + c % 12), static_cast<uint8_t>(10 + c % 8),
                                 loop_end};
        recomp::copy_to_console(rdram, sequence, bytes, sizeof(bytes));
        uint32_t ch = channel_at(c);
        recomp::store_u32(rdram, ch + channel::effect_bank, effect_bank);
        recomp::store_u32(rdram, ch + channel::main_sequence, sequence);
        recomp::store_u32(rdram, ch + channel::read_pointer, sequence);
        recomp::store_u32(rdram, ch + channel::handle, c);
    }
}

void BM_AudioFrame(benchmark::State& run) {
    SynthScene scene;
    recomp::overlays::function_map.insert(0x8007DC9C, func_8007DC9C);
    recomp::overlays::function_map.insert(0x8007FE34, func_8007FE34);
    recomp::overlays::function_map.insert(0x8007FEA0, func_8007FEA0);
    recomp::store_u32(scene.rdram, generated::audio::sequence_command_table + 4 * (loop_start & 0x7F), 0x8007FE34);
    recomp::store_u32(scene.rdram, generated::audio::sequence_command_table + 4 * (loop_end & 0x7F), 0x8007FEA0);
    plant_player_constants(scene.rdram);
    plant_banks(scene.rdram);
    set_up_player(scene);
    start_effects(scene.rdram);
    std::vector<uint8_t> microcode_data = microcode_data_image();
    // A few frames first, so every channel has started its note.
    for (int frame = 0; frame < 8; ++frame) {
        scene.build_frame();
    }
    for (auto _ : run) {
        scene.build_frame();
        if (!scene.run_task(microcode_data)) {
            run.SkipWithError("the audio task failed");
            break;
        }
    }
    uint32_t sounding = 0;
    for (uint32_t c = player::unvoiced_channels; c < channel_total; ++c) {
        sounding += recomp::load_u8(scene.rdram, channel_at(c) + channel::voice_sounding);
    }
    run.counters["sounding channels"] = sounding;
    run.counters["commands"] = scene.commands();
}

}  // namespace

void print_audio_frame_goal(double frame_ns) {
    double times_real_time = audio_frame_playing_time_ns / frame_ns;
    std::printf("audio frame (player ticks, command list, audio task): %.1fx real time on one core (goal %.0fx: %s)\n",
                times_real_time, audio_frame_real_time_goal,
                times_real_time >= audio_frame_real_time_goal ? "met" : "NOT met");
}

BENCHMARK(BM_AudioFrame);

}  // namespace korvel_bench
