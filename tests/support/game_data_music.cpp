#include "support/game_data_music.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <stdexcept>

#include "support/audio_game_data.h"
#include "support/sound_image_builder.h"

namespace test_support::game_data {
namespace {

// The waves' codebook record: order 2, one predictor whose two rows of eight coefficients are
// all 0, so the decoder predicts nothing and each sample is its 4-bit code shifted left by its
// frame's scale (the synthesizer loads order × predictors × 16 = 32 bytes of it, from +0x08).
std::vector<uint32_t> silent_predictor_codebook() {
    std::vector<uint32_t> codebook = {2, 1};
    codebook.resize(codebook.size() + 2 * 1 * 16 / 4, 0);
    return codebook;
}

// Compressed frames of `samples` (a whole number of frames) for that codebook: each frame takes
// the smallest scale (0 to 12) at which its largest sample fits a 4-bit code, and rounds every
// sample to a code at it. `decoded` receives what the decoder makes of the frames.
std::vector<uint8_t> encode_frames(const std::vector<double>& samples, std::vector<int16_t>& decoded) {
    std::vector<uint8_t> bytes;
    for (std::size_t first = 0; first + music_frame_samples <= samples.size(); first += music_frame_samples) {
        const auto frame = std::span(samples).subspan(first, music_frame_samples);
        int scale = 0;
        while (scale < 12 && std::any_of(frame.begin(), frame.end(), [scale](double x) {
                   const double code = std::round(x / std::ldexp(1.0, scale));
                   return code < -8 || code > 7;
               })) {
            ++scale;
        }
        bytes.push_back(static_cast<uint8_t>(scale << 4));  // predictor 0
        for (uint32_t k = 0; k < music_frame_samples; k += 2) {
            uint8_t pair = 0;
            for (uint32_t half = 0; half < 2; ++half) {
                const int code =
                    std::clamp(static_cast<int>(std::round(frame[k + half] / std::ldexp(1.0, scale))), -8, 7);
                decoded.push_back(static_cast<int16_t>(code * (1 << scale)));
                pair = static_cast<uint8_t>(pair | ((code & 0xF) << (half == 0 ? 4 : 0)));
            }
            bytes.push_back(pair);
        }
    }
    return bytes;
}

// One sample of each shape of wave at sample `n`.
double sine_sample(const MusicWave& wave, uint32_t n) {
    return 26000.0 * std::sin(2 * std::numbers::pi * n / wave.period);
}
double square_sample(const MusicWave& wave, uint32_t n) {
    return n % wave.period < wave.period / 2 ? 28000.0 : -28000.0;
}
// A plucked string: its tone and a fainter octave, both dying away, the octave sooner.
double pluck_sample(const MusicWave& wave, uint32_t n) {
    const double t = static_cast<double>(n) / music_output_rate;
    const double phase = 2 * std::numbers::pi * n / wave.period;
    return 28000.0 * std::exp(-t / 0.12) * (std::sin(phase) + 0.35 * std::exp(-t / 0.05) * std::sin(2 * phase));
}
using WaveShape = double (*)(const MusicWave&, uint32_t);
// The shapes of the music's waves (by music_sound) and of the effects' (by effect_sound).
constexpr WaveShape music_shapes[] = {sine_sample, square_sample, pluck_sample};
constexpr WaveShape effect_shapes[] = {square_sample, square_sample};

struct EncodedWave {
    std::vector<uint8_t> bytes;
    std::vector<int16_t> decoded;
};
EncodedWave encoded_wave(const MusicWave& wave, WaveShape shape) {
    std::vector<double> samples(wave.frames * music_frame_samples);
    for (uint32_t n = 0; n < samples.size(); ++n) {
        samples[n] = shape(wave, n);
    }
    EncodedWave encoded;
    encoded.bytes = encode_frames(samples, encoded.decoded);
    return encoded;
}

// A looped wave's loop record: it loops from its first sample to its end for ever, and the
// decoder's state at the loop start is its first frame as decoded (the 16 samples the loop
// plays before it decodes the frames after them).
std::vector<uint32_t> whole_wave_loop(const MusicWave& wave, const std::vector<int16_t>& decoded) {
    std::vector<uint32_t> words = {0, wave.frames * music_frame_samples, 0xFFFFFFFF};
    for (uint32_t k = 0; k < music_frame_samples; k += 2) {
        words.push_back((static_cast<uint32_t>(static_cast<uint16_t>(decoded[k])) << 16) |
                        static_cast<uint16_t>(decoded[k + 1]));
    }
    return words;
}

// The samples file of `waves`: each one's frames at its data offset.
std::vector<uint8_t> samples_file(std::span<const MusicWave> waves, std::span<const WaveShape> shapes, uint32_t size) {
    std::vector<uint8_t> bytes(size, 0);
    for (std::size_t i = 0; i < waves.size(); ++i) {
        const std::vector<uint8_t> frames = encoded_wave(waves[i], shapes[i]).bytes;
        std::copy(frames.begin(), frames.end(), bytes.begin() + waves[i].data);
    }
    return bytes;
}

// A sample bank over that file, padded with zeros to `size` bytes: entry i plays waves[i] at
// the tuning of music_base_note.
std::vector<uint8_t> sample_bank_file(std::span<const MusicWave> waves, std::span<const WaveShape> shapes,
                                      uint32_t size) {
    sound_images::SampleBankContents contents;
    for (uint16_t i = 0; i < waves.size(); ++i) {
        const MusicWave& wave = waves[i];
        sound_images::WaveContents record = {.data = wave.data,
                                             .length = wave.frames * music_frame_bytes,
                                             .type = 0,
                                             .codebook = silent_predictor_codebook()};
        if (wave.looped) {
            record.loop = whole_wave_loop(wave, encoded_wave(wave, shapes[i]).decoded);
        }
        contents.waves.push_back(record);
        contents.entries.push_back({.wave = i, .base_note = music_base_note});
    }
    std::vector<uint8_t> bytes = sound_images::build_sample_bank(contents).bytes;
    if (bytes.size() > size) {
        throw std::invalid_argument("a sample bank outgrows its file");
    }
    bytes.resize(size, 0);
    return bytes;
}

// A variable-length number of the sequences: one byte up to 0x7F, else two.
void append_length(std::vector<uint8_t>& sequence, uint16_t value) {
    if (value > 0x7FFF) {
        throw std::invalid_argument("a song length above 0x7FFF ticks");
    }
    if (value > 0x7F) {
        sequence.push_back(static_cast<uint8_t>(0x80 | (value >> 8)));
    }
    sequence.push_back(static_cast<uint8_t>(value));
}

void append_notes(std::vector<uint8_t>& sequence, const std::vector<SongNote>& notes) {
    for (const SongNote& note : notes) {
        sequence.push_back(note.note);
        append_length(sequence, note.ticks);
    }
}

std::vector<uint8_t> part_sequence(const SongPart& part) {
    using audio_game_data::sequence_command;
    std::vector<uint8_t> sequence = {sequence_command(0x8007FA0C)};
    sequence.insert(sequence.end(), part.envelope.begin(), part.envelope.end());
    sequence.insert(sequence.end(), {sequence_command(0x8007F9B0), static_cast<uint8_t>(part.sound),
                                     sequence_command(0x80080188), part.level, sequence_command(0x8007FFA0),
                                     static_cast<uint8_t>(2 * part.pan), sequence_command(0x8007FF8C), part.velocity});
    append_notes(sequence, part.intro);
    sequence.insert(sequence.end(), {sequence_command(0x8007FE34), 0xFF});  // a loop without end
    append_notes(sequence, part.body);
    sequence.insert(sequence.end(), {sequence_command(0x8007FEA0), audio_game_data::sequence_end});
    return sequence;
}

// Envelopes: the sine swells and settles, the square speaks at once and settles lower, the pluck
// holds the level its wave dies away under; each lets go over a few ticks.
constexpr std::array<uint8_t, 7> sine_envelope = {1, 0, 3, 0x7F, 16, 0x78, 8};
constexpr std::array<uint8_t, 7> square_envelope = {1, 0, 1, 0x7F, 24, 0x68, 6};
constexpr std::array<uint8_t, 7> pluck_envelope = {1, 0, 1, 0x7F, 2, 0x7F, 12};

// The effects speak at once, hold nearly their full level and let go quickly.
constexpr std::array<uint8_t, 7> effect_envelope = {1, 0, 1, 0x7F, 4, 0x78, 3};

constexpr uint16_t eighth = 24;
constexpr uint16_t quarter = 48;
constexpr uint16_t half = 96;

// Eight eighths of `notes` played twice over: an arpeggio bar.
std::vector<SongNote> arpeggio(std::initializer_list<uint8_t> four) {
    std::vector<SongNote> notes;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint8_t note : four) {
            notes.push_back({note, eighth});
        }
    }
    return notes;
}
std::vector<SongNote> joined(std::initializer_list<std::vector<SongNote>> bars) {
    std::vector<SongNote> notes;
    for (const std::vector<SongNote>& bar : bars) {
        notes.insert(notes.end(), bar.begin(), bar.end());
    }
    return notes;
}

}  // namespace

double music_note_frequency(const MusicWave& wave, int note) {
    return static_cast<double>(music_output_rate) / wave.period * std::exp2((note + music_tuning()) / 12.0);
}

uint32_t song_ticks(const std::vector<SongNote>& notes) {
    uint32_t ticks = 0;
    for (const SongNote& note : notes) {
        ticks += note.ticks;
    }
    return ticks;
}

Song title_song() {
    const SongNote rest_quarter = {song_rest, quarter};
    Song song;
    // The melody; its first bar opens the song alone: two notes, then it waits for the others.
    song.parts.push_back({.sound = music_sound::sine,
                          .envelope = sine_envelope,
                          .level = 0x7F,
                          .pan = 0x40,
                          .intro = {{60, quarter}, {67, quarter}, rest_quarter, rest_quarter},
                          .body = {{64, quarter},
                                   {67, eighth},
                                   {69, eighth},
                                   {67, quarter},
                                   {64, quarter},
                                   {60, quarter},
                                   {song_rest, eighth},
                                   {64, eighth},
                                   {64, half},
                                   {65, quarter},
                                   {69, quarter},
                                   {67, eighth},
                                   {65, eighth},
                                   {64, quarter},
                                   {62, half + quarter},
                                   rest_quarter}});
    // The bass answers on the third beat, the pluck on the fourth, for an eighth: the eighth
    // after it is the song's rest, where nothing sounds.
    song.parts.push_back({.sound = music_sound::square,
                          .envelope = square_envelope,
                          .level = 0x78,
                          .pan = 0x38,
                          .intro = {rest_quarter, rest_quarter, {55, quarter}, rest_quarter},
                          .body = {{48, half},
                                   {55, quarter},
                                   rest_quarter,
                                   {45, half},
                                   {52, quarter},
                                   rest_quarter,
                                   {41, half},
                                   {48, quarter},
                                   rest_quarter,
                                   {43, half},
                                   {50, quarter},
                                   {43, quarter}}});
    std::vector<SongNote> pluck_body = joined({arpeggio({60, 64, 67, 64}), arpeggio({57, 60, 64, 60}),
                                               arpeggio({53, 57, 60, 57}), arpeggio({55, 59, 62, 59})});
    pluck_body.back().note = song_rest;
    song.parts.push_back({.sound = music_sound::pluck,
                          .envelope = pluck_envelope,
                          .level = 0x7F,
                          .pan = 0x48,
                          .intro = {{song_rest, 3 * quarter}, {64, eighth}, {song_rest, eighth}},
                          .body = pluck_body});
    return song;
}

Song level_song() {
    Song song;
    song.parts.push_back({.sound = music_sound::sine,
                          .envelope = sine_envelope,
                          .level = 0x7F,
                          .pan = 0x40,
                          .body = {{69, quarter + eighth},
                                   {67, eighth},
                                   {64, half},
                                   {65, quarter},
                                   {64, eighth},
                                   {62, eighth},
                                   {60, half},
                                   {64, quarter},
                                   {67, quarter},
                                   {69, quarter},
                                   {67, quarter},
                                   {62, half},
                                   {song_rest, half}}});
    song.parts.push_back({.sound = music_sound::square,
                          .envelope = square_envelope,
                          .level = 0x78,
                          .pan = 0x38,
                          .body = {{45, quarter}, {45, eighth}, {52, eighth}, {45, quarter}, {52, quarter},
                                   {41, quarter}, {41, eighth}, {48, eighth}, {41, quarter}, {48, quarter},
                                   {48, quarter}, {48, eighth}, {55, eighth}, {48, quarter}, {55, quarter},
                                   {43, quarter}, {43, eighth}, {50, eighth}, {43, quarter}, {song_rest, quarter}}});
    std::vector<SongNote> pluck_body = joined({arpeggio({57, 60, 64, 60}), arpeggio({53, 57, 60, 57}),
                                               arpeggio({60, 64, 67, 64}), arpeggio({55, 59, 62, 59})});
    pluck_body.back().note = song_rest;
    song.parts.push_back(
        {.sound = music_sound::pluck, .envelope = pluck_envelope, .level = 0x70, .pan = 0x48, .body = pluck_body});
    return song;
}

std::vector<uint8_t> music_samples_file() {
    return samples_file(music_waves, music_shapes, music_samples_size);
}

std::vector<uint8_t> music_sample_bank_file(uint32_t size) {
    return sample_bank_file(music_waves, music_shapes, size);
}

std::vector<uint8_t> song_record(const Song& song) {
    sound_images::SongContents contents = {.control = {audio_game_data::sequence_end}};
    for (const SongPart& part : song.parts) {
        if (song_ticks(part.intro) != song_ticks(song.parts.front().intro) ||
            song_ticks(part.body) != song_ticks(song.parts.front().body)) {
            throw std::invalid_argument("a song's parts differ in length");
        }
        contents.tracks.push_back({.main = part_sequence(part)});
    }
    for (uint16_t sound = 0; sound < music_waves.size(); ++sound) {
        contents.sound_map.push_back(sound);
    }
    return sound_images::build_song(contents).bytes;
}

const EffectNote* sounding_effect(uint16_t effect) {
    const auto found =
        std::find_if(std::begin(sounding_effects), std::end(sounding_effects), [effect](const EffectNote& note) {
            return note.effect == effect;
        });
    return found != std::end(sounding_effects) ? found : nullptr;
}

std::vector<uint8_t> effect_samples_file() {
    return samples_file(effect_waves, effect_shapes, effect_samples_size);
}

std::vector<uint8_t> effect_sample_bank_file(uint32_t size) {
    return sample_bank_file(effect_waves, effect_shapes, size);
}

std::vector<uint8_t> effect_bank_file(uint32_t size) {
    using audio_game_data::sequence_command;
    constexpr uint8_t end = audio_game_data::sequence_end;
    sound_images::EffectBankContents contents;
    for (uint16_t sound = 0; sound < effect_waves.size(); ++sound) {
        contents.sound_map.push_back(sound);
    }
    const uint16_t largest = std::max_element(std::begin(sounding_effects), std::end(sounding_effects),
                                              [](const EffectNote& a, const EffectNote& b) {
                                                  return a.effect < b.effect;
                                              })
                                 ->effect;
    for (uint16_t effect = 0; effect <= largest; ++effect) {
        const EffectNote* note = sounding_effect(effect);
        if (note == nullptr) {
            contents.effects.push_back({.sequence = {end}});
            continue;
        }
        std::vector<uint8_t> sequence = {sequence_command(0x8007FA0C)};
        sequence.insert(sequence.end(), effect_envelope.begin(), effect_envelope.end());
        sequence.insert(sequence.end(), {sequence_command(0x8007F9B0), static_cast<uint8_t>(note->sound), note->note,
                                         note->ticks, end});
        contents.effects.push_back({.sequence = sequence, .priority = note->priority});
    }
    std::vector<uint8_t> bytes = sound_images::build_effect_bank(contents).bytes;
    if (bytes.size() > size) {
        throw std::invalid_argument("the effect bank outgrows its file");
    }
    bytes.resize(size, 0);
    return bytes;
}

}  // namespace test_support::game_data
