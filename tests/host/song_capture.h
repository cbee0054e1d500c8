#pragma once
// What a listener hears of a captured song, measured on the samples (level, silences, pitch), and
// what the song's score says should be heard (when each note sounds, its frequency, the rests),
// computed from the game-data image's own song data.
#include <cstdint>
#include <span>
#include <vector>

#include "support/game_data_music.h"

namespace test_host {

// Interleaved 16-bit stereo samples.
std::vector<int16_t> stereo_samples(const std::vector<uint8_t>& little_endian_bytes);
// The index of the first stereo frame holding a non-zero sample, or the frame count.
std::size_t first_sound_frame(std::span<const int16_t> stereo);
// The level of both channels' samples in dB below full scale.
double rms_dbfs(std::span<const int16_t> stereo);
// How far `other` strays from `reference` (as long): the level of their difference in dB
// relative to the level of `reference`.
double difference_db(std::span<const int16_t> reference, std::span<const int16_t> other);
// The longest run, in seconds at `rate`, of consecutive windows of `window` frames whose level is
// below `threshold_dbfs`.
double longest_silence_seconds(std::span<const int16_t> stereo, uint32_t rate, uint32_t window, double threshold_dbfs);
// The frequency of the strongest component of the mid channel between `lowest` and `highest`
// Hz: the largest of a Hann-windowed spectrum evaluated every 0.1 %.
double spectral_peak(std::span<const int16_t> stereo, uint32_t rate, double lowest, double highest);

// Output samples of one tick of the player's clock at its reset tempo: a player tick every
// 1,000,000 / 60 microseconds (integer), 0x6000 / 60 clock units a player tick, 256 a tick.
double samples_per_song_tick(uint32_t rate);

// A note of the song's score: which part plays it, from which tick, for how many.
struct ScoredNote {
    std::size_t part = 0;
    uint32_t start = 0;
    uint32_t ticks = 0;
    uint8_t note = 0;
};
// The notes (rests left out) of the song's intro and its body's first pass, in the order they
// start (parts in order among notes that start together).
std::vector<ScoredNote> scored_notes(const test_support::game_data::Song& song);
// Ticks of the intro and one pass of the body.
uint32_t song_pass_ticks(const test_support::game_data::Song& song);
// The longest stretch of ticks in that pass where no part plays a note.
uint32_t longest_rest_ticks(const test_support::game_data::Song& song);

}  // namespace test_host
