/*
 * Builds a small player in console memory and lets a test drive it by single handlers, event steps
 * or whole ticks. SetUp writes the player's globals, command table and constants first, then has
 * the player's own functions take in the two banks and prepare the channels and voices. A test
 * usually places a sequence with play_effect, advances it with event_step or tick, and reads the
 * result from the channel fields or from the updates queued for a voice. The helpers share rdram
 * and the fixed addresses below, so a test that plants data of its own must keep clear of those
 * regions.
 */
#pragma once
// The music player's sequences under test: eight channels (four control-track channels without a
// voice, four voiced), a planted synthesizer whose voices show what the player sends them, a
// sample bank of two waves, and the tests' command table (support/audio_game_data.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game_runtime.h"
#include "music_player_fixture.h"
#include "support/sound_image_builder.h"

namespace sequence_test {

using namespace music_player_test;
namespace images = test_support::sound_images;
namespace type = generated::sound::update_type;

// The command byte the test's table gives a handler.
inline uint8_t command(uint32_t handler) {
    // Going through the handler's address keeps the sequences written in the tests independent of
    // how the table numbers its commands.
    return test_support::audio_game_data::sequence_command(handler);
}

// Commands used by name.
inline const uint8_t end_command = command(0x8007F990);
inline const uint8_t tempo_command = command(0x8007FB34);
inline const uint8_t default_length_command = command(0x8007FD44);
inline const uint8_t loop_start_command = command(0x8007FE34);
inline const uint8_t loop_end_command = command(0x8007FEA0);
inline const uint8_t velocity_bytes_command = command(0x8007FF70);
inline const uint8_t marker_command = command(0x800802F8);

inline constexpr uint32_t channel_array = 0x80200000;
// The split into four channels without a voice and four with one is written as a plain 4 in SetUp,
// voice() and event_step(), so a change here has to keep those in step.
inline constexpr uint32_t channel_total = 8;
inline constexpr uint32_t voices = 0x80210000;
inline constexpr uint32_t voice_config = 0x80211000;
inline constexpr uint32_t ring = 0x80212000;
inline constexpr uint32_t sample_bank = 0x80220000;
inline constexpr uint32_t sample_data = 0x80230000;
inline constexpr uint32_t sequences = 0x80240000;  // the tests' sequences, 0x100 bytes each
inline constexpr uint32_t effect_bank = 0x80250000;
inline constexpr uint32_t song = 0x80260000;
// One tick at the rate of 60 a second set below: 1000000 / 60 = 16666.67, cut to a whole number.
inline constexpr uint32_t tick_microseconds = 16666;

class SequenceTest : public MusicPlayerTest {
protected:
    // The order matters: the base fixture comes first, and memory is filled before the first call
    // into the player, which works on these globals.
    void SetUp() override {
        MusicPlayerTest::SetUp();
        generated_test::install_function_map({});
        plant_synthesizer(rdram, &ctx, 0x80500000, 8, 512, 0, 22050);
        recomp::store_u32(rdram, player::rate, 60);
        recomp::store_u32(rdram, player::tick_microseconds, tick_microseconds);
        recomp::store_u32(rdram, player::channel_count, channel_total);
        recomp::store_u32(rdram, player::channels, channel_array);
        recomp::store_u32(rdram, player::voices, voices);
        recomp::store_u32(rdram, player::next_handle, 1);
        recomp::store_u32(rdram, player::ring_entries, ring);
        recomp::store_u32(rdram, player::ring_length, 64);
        recomp::store_u16(rdram, player::effect_master_volume, 0x7FFF);
        recomp::store_u16(rdram, player::music_master_volume, 0x7FFF);
        test_support::audio_game_data::plant_sequence_command_table(rdram);
        test_support::audio_game_data::plant_player_double(rdram, generated::sound::player_constant::tuning_divisor,
                                                           64.0);
        // Every pitch sends ratio 1 (a scale of 0), within the limit.
        test_support::audio_game_data::plant_player_double(rdram, generated::sound::player_constant::ratio_limit, 2.0);
        images::SampleBankImage samples =
            images::build_sample_bank({.waves = {{.data = 0x100, .length = 0x200}, {.data = 0x400, .length = 0x200}},
                                       .entries = {{.wave = 0}, {.wave = 1, .base_note = 0x3C}}});
        images::place(rdram, sample_bank, samples.bytes);
        call(func_8007D7A4, {sample_bank, sample_data});
        // Read only after the bank has gone through the player's function, so these are the
        // table's entries as the player itself finds them.
        waves = {recomp::load_u32(rdram, sample_bank + samples.wave_table),
                 recomp::load_u32(rdram, sample_bank + samples.wave_table + 4)};
        images::place(rdram, effect_bank,
                      images::build_effect_bank({.sound_map = {0, 1}, .effects = {{{0x3C, 0x01}, 5}}}).bytes);
        call(func_8007D96C, {effect_bank});
        // All eight channels are reset, but only 4 to 7 get a voice set up.
        for (uint32_t c = 0; c < channel_total; ++c) {
            call(func_8007F13C, {ch(c)});
            if (c >= 4) {
                call(func_80083A50, {voice(c), voice_config});
            }
        }
    }

    static uint32_t ch(uint32_t c) {
        return channel_array + c * channel::size;
    }
    // Valid for channels 4 to 7 only: channel 5 has the second voice, at voices plus one record.
    static uint32_t voice(uint32_t c) {
        return voices + (c - 4) * generated::sound::synth_voice::size;
    }
    // Channel 7's sequence starts at 0x80240700. One longer than 0x100 bytes would run into the
    // next.
    static uint32_t sequence(uint32_t n) {
        return sequences + 0x100 * n;
    }
    uint32_t physical(uint32_t c) const {
        return recomp::load_u32(rdram, voice(c) + generated::sound::synth_voice::physical);
    }
    std::vector<Update> sent(uint32_t c) const {
        return queued(physical(c));
    }
    // Zeroes just the head of the queued list and leaves the entries in memory, so a test can look
    // at the updates of its next step alone.
    void forget_sent(uint32_t c) {
        recomp::store_u32(rdram, physical(c) + generated::sound::physical_voice::updates_head, 0);
    }

    // Channel `c` plays `bytes` (placed as sequence `c`) as an effect of the test's bank, handle
    // `handle`, started (not held).
    void play_effect(uint32_t c, const std::vector<uint8_t>& bytes, uint32_t handle = 0x51) {
        recomp::copy_to_console(rdram, sequence(c), bytes.data(), static_cast<uint32_t>(bytes.size()));
        recomp::store_u32(rdram, ch(c) + channel::effect_bank, effect_bank);
        recomp::store_u32(rdram, ch(c) + channel::main_sequence, sequence(c));
        recomp::store_u32(rdram, ch(c) + channel::read_pointer, sequence(c));
        recomp::store_u32(rdram, ch(c) + channel::handle, handle);
    }

    // One event step of channel c.
    void event_step(uint32_t c) {
        // The second argument is the voice index, 0 to 3 for channels 4 to 7.
        call(func_8007DF8C, {ch(c), c - 4});
    }
    // One player tick; returns its v0.
    uint32_t tick() {
        return call(func_8007DC9C, {player::client});
    }

    // These three readers return unsigned values, so a negative byte or halfword must be compared
    // in its raw form.
    uint32_t word(uint32_t c, uint32_t field) const {
        return recomp::load_u32(rdram, ch(c) + field);
    }
    uint32_t half(uint32_t c, uint32_t field) const {
        return recomp::load_u16(rdram, ch(c) + field);
    }
    uint32_t byte(uint32_t c, uint32_t field) const {
        return recomp::load_u8(rdram, ch(c) + field);
    }

    std::vector<uint32_t> waves;  // the bank's two wave records
};

}  // namespace sequence_test
