/*
 * Turns captured audio bytes into samples, measures level, silence and pitch on them, and works
 * out from a song's score what ought to be heard. The measuring functions take interleaved stereo,
 * so a frame is two neighbouring samples. On the score side, scored_notes lays the parts on a
 * common tick line and longest_rest_ticks looks for the gaps in it. samples_per_song_tick links
 * the two sides by converting ticks to output samples.
 */
#include "song_capture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace test_host {

namespace game_data = test_support::game_data;

std::vector<int16_t> stereo_samples(const std::vector<uint8_t>& little_endian_bytes) {
    // Only whole frames of 4 bytes count: 10 bytes give 4 samples and the last 2 bytes are
    // ignored.
    std::vector<int16_t> samples(little_endian_bytes.size() / 4 * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(little_endian_bytes[2 * i] | (little_endian_bytes[2 * i + 1] << 8));
    }
    return samples;
}

std::size_t first_sound_frame(std::span<const int16_t> stereo) {
    auto found = std::find_if(stereo.begin(), stereo.end(), [](int16_t sample) {
        return sample != 0;
    });
    // Halving turns a sample index into a frame index, so a sound in either channel counts: sample
    // 5 is in frame 2.
    return static_cast<std::size_t>(found - stereo.begin()) / 2;
}

double rms_dbfs(std::span<const int16_t> stereo) {
    double sum = 0;
    for (int16_t sample : stereo) {
        sum += static_cast<double>(sample) * sample;
    }
    // The lower bound of 1 keeps an empty span from dividing by zero; it measures as silence.
    const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(stereo.size(), 1)));
    // The floor keeps the logarithm finite: pure silence comes out near -270 dB. A constant 16384
    // gives about -6 dB.
    return 20 * std::log10(std::max(rms, 1e-9) / 32768.0);
}

// `other` must hold at least as many samples as `reference`, whose length drives the loop. The
// sums are powers, hence 10 and not 20 before the logarithm: a difference a tenth as large gives
// -20 dB. Two silent spans give 0 dB, as both sums sit at the floor.
double difference_db(std::span<const int16_t> reference, std::span<const int16_t> other) {
    double difference = 0;
    double level = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double stray = static_cast<double>(reference[i]) - other[i];
        difference += stray * stray;
        level += static_cast<double>(reference[i]) * reference[i];
    }
    return 10 * std::log10(std::max(difference, 1e-9) / std::max(level, 1e-9));
}

double longest_silence_seconds(std::span<const int16_t> stereo, uint32_t rate, uint32_t window, double threshold_dbfs) {
    std::size_t run = 0;
    std::size_t longest = 0;
    // Windows don't overlap and an incomplete last one is ignored, so the result is a multiple of
    // the window length. `window` must be above zero, being the loop's step. With a rate of 32000
    // and windows of 320 frames, 50 quiet ones in a row give 0.5 s.
    for (std::size_t first = 0; first + 2 * window <= stereo.size(); first += 2 * window) {
        run = rms_dbfs(stereo.subspan(first, 2 * window)) < threshold_dbfs ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest * window) / rate;
}

double spectral_peak(std::span<const int16_t> stereo, uint32_t rate, double lowest, double highest) {
    const std::size_t frames = stereo.size() / 2;
    std::vector<double> mid(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        // Fades both ends to zero, so that a strong tone spreads less into neighbouring
        // frequencies.
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / static_cast<double>(frames));
        mid[n] = hann * (stereo[2 * n] + stereo[2 * n + 1]);
    }
    double peak = lowest;
    // Below any real power, so the first frequency is taken at once; silence therefore returns
    // `lowest`.
    double strongest = -1;
    // The step is a factor, so `lowest` must be above zero. One octave takes about 694 passes over
    // the whole span, which makes long captures slow.
    for (double frequency = lowest; frequency <= highest; frequency *= 1.001) {
        // Goertzel's recurrence: the power of the one frequency.
        const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
        double previous = 0;
        double before = 0;
        for (double sample : mid) {
            const double next = sample + coefficient * previous - before;
            before = previous;
            previous = next;
        }
        const double power = previous * previous + before * before - coefficient * previous * before;
        if (power > strongest) {
            strongest = power;
            peak = frequency;
        }
    }
    return peak;
}

double samples_per_song_tick(uint32_t rate) {
    constexpr uint32_t player_rate = 60;
    // Both divisions are done in integers and drop their remainder: 16666 microseconds and 409
    // clock units. At a rate of 32000 that gives 533.312 * 256 / 409, about 333.8 samples a tick.
    constexpr double microseconds_per_player_tick = 1'000'000 / player_rate;
    constexpr double clock_per_player_tick = 0x6000 / player_rate;
    return rate * microseconds_per_player_tick / 1e6 * 256 / clock_per_player_tick;
}

std::vector<ScoredNote> scored_notes(const game_data::Song& song) {
    std::vector<ScoredNote> notes;
    for (std::size_t part = 0; part < song.parts.size(); ++part) {
        // Restarts for each part but runs on from intro to body. Rests add no note yet still
        // advance it.
        uint32_t tick = 0;
        for (const auto* section : {&song.parts[part].intro, &song.parts[part].body}) {
            for (const game_data::SongNote& note : *section) {
                if (note.note != game_data::song_rest) {
                    notes.push_back({part, tick, note.ticks, note.note});
                }
                tick += note.ticks;
            }
        }
    }
    // Notes were gathered part by part, so a stable sort keeps part order among equal starts.
    std::stable_sort(notes.begin(), notes.end(), [](const ScoredNote& a, const ScoredNote& b) {
        return a.start < b.start;
    });
    return notes;
}

// The first part stands for the whole song, so there must be at least one.
uint32_t song_pass_ticks(const game_data::Song& song) {
    return game_data::song_ticks(song.parts.front().intro) + game_data::song_ticks(song.parts.front().body);
}

uint32_t longest_rest_ticks(const game_data::Song& song) {
    std::vector<bool> sounding(song_pass_ticks(song), false);
    for (const ScoredNote& note : scored_notes(song)) {
        // Marks are written without a bound check, so no part may run past the first one, whose
        // length sized the vector.
        std::fill_n(sounding.begin() + note.start, note.ticks, true);
    }
    uint32_t run = 0;
    uint32_t longest = 0;
    for (bool sound : sounding) {
        run = sound ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace test_host
