#pragma once
// The game-data cartridge's music and sound effects, all of the project's own making: three
// instruments encoded here as compressed waves (a sine and a square that loop, and a pluck that
// dies away), a sample bank that plays them, and two songs written as note lists (one the title
// page plays, one the level plays), each several bars of the three instruments with rests, encoded
// as the music player's song records; and the effects' own two squares, their sample bank and the
// effect bank whose entries the game's code plays by number (the menus' cursor and confirm sounds
// among them).
#include <array>
#include <cstdint>
#include <vector>

namespace test_support::game_data {

// The output rate the audio start-up gives the synthesizer; a wave sounds at one of its samples
// per output sample when its pitch ratio is 1.
inline constexpr uint32_t music_output_rate = 22050;

// A wave of the music's sample bank: `frames` compressed frames of 16 samples at `data` in the
// samples file; one cycle of its tone is `period` samples. A looped wave repeats its whole data
// for as long as its note lasts.
struct MusicWave {
    uint32_t period = 0;
    uint32_t data = 0;
    uint32_t frames = 0;
    bool looped = false;
};
namespace music_sound {
inline constexpr uint16_t sine = 0;
inline constexpr uint16_t square = 1;
inline constexpr uint16_t pluck = 2;
}  // namespace music_sound
inline constexpr uint32_t music_frame_samples = 16;
inline constexpr uint32_t music_frame_bytes = 9;
inline constexpr std::array<MusicWave, 3> music_waves = {{
    {.period = 64, .data = 0, .frames = 32, .looped = true},                         // sine
    {.period = 128, .data = 32 * music_frame_bytes, .frames = 32, .looped = true},   // square
    {.period = 32, .data = 64 * music_frame_bytes, .frames = 620, .looped = false},  // pluck
}};
inline constexpr uint32_t music_samples_size = (64 + 620) * music_frame_bytes;
// Every entry's base-note byte: the tuning it gives (byte - 0x30, signed) is -60 semitones, so
// note 60 plays a wave at ratio 1 and note n at 2^((n - 60) / 12); the player silences ratios
// above 2, so the songs keep below note 72.
inline constexpr uint8_t music_base_note = 0xF4;
constexpr int music_tuning() {
    return static_cast<int8_t>(static_cast<uint8_t>(music_base_note - 0x30));
}
// The frequency of note `note` on `wave` at the output rate.
double music_note_frequency(const MusicWave& wave, int note);

// A song as a score: parts of notes (a rest is note `song_rest`), lengths in the player's ticks
// (48 to a beat at the player's reset tempo of 120 beats a minute). A part first plays its intro
// once, then its body again and again; every part's intro, and every part's body, lasts as long as
// the others'.
inline constexpr uint8_t song_rest = 0x60;
struct SongNote {
    uint8_t note = 0;
    uint16_t ticks = 0;
};
struct SongPart {
    uint16_t sound = 0;  // music_sound
    // The envelope: unit, start level, attack time, attack level, decay time, sustain level,
    // release time (times in units of the unit's ticks).
    std::array<uint8_t, 7> envelope{};
    uint8_t level = 0x7F;     // volume level
    uint8_t pan = 0x40;       // 0 left .. 0x7F right
    uint8_t velocity = 0x7F;  // every note's
    std::vector<SongNote> intro{};
    std::vector<SongNote> body{};
};
struct Song {
    std::vector<SongPart> parts{};
};
// The title page's song: a bar of single notes, one instrument at a time, then four bars of all
// three; and the level's song: four bars of all three.
Song title_song();
Song level_song();
// Ticks of a part's notes.
uint32_t song_ticks(const std::vector<SongNote>& notes);

// The samples file: the three waves' frames.
std::vector<uint8_t> music_samples_file();
// The sample bank over it, padded with zeros to `size` bytes: entry i plays music_waves[i].
std::vector<uint8_t> music_sample_bank_file(uint32_t size);
// The song record of `song`: a track per part in the order of the parts (each loads its
// envelope, sound, level, pan and velocity, plays its intro, then loops its body for ever) and a
// control track that ends at once; its sound map names the bank's entries.
std::vector<uint8_t> song_record(const Song& song);

// The effects' waves, in their own samples file and sample bank (both looped squares, with the
// music's tuning: note 60 sounds at the wave's own rate), high above the songs' notes so a
// listener tells them from the music.
namespace effect_sound {
inline constexpr uint16_t blip = 0;  // 1,378 Hz at note 60
inline constexpr uint16_t tone = 1;  // 1,838 Hz at note 60
}  // namespace effect_sound
inline constexpr std::array<MusicWave, 2> effect_waves = {{
    {.period = 16, .data = 0, .frames = 4, .looped = true},
    {.period = 12, .data = 4 * music_frame_bytes, .frames = 3, .looped = true},
}};
inline constexpr uint32_t effect_samples_size = 7 * music_frame_bytes;
// An effect of the effect bank: one note of one wave under an envelope that holds nearly its
// full level, at its default priority.
struct EffectNote {
    uint16_t effect = 0;  // the number the game's code plays it by
    uint16_t sound = 0;   // effect_sound
    uint8_t note = 0;
    uint8_t ticks = 0;
    int32_t priority = 0;
};
// The menus' sounds: the cursor moved down or right, up or left, and A, B or Start.
namespace menu_effect {
inline constexpr uint16_t down = 108;
inline constexpr uint16_t up = 107;
inline constexpr uint16_t confirm = 21;
}  // namespace menu_effect
// The bank's effects that sound; every other number up to the largest plays a sequence that
// ends at once.
inline constexpr EffectNote sounding_effects[] = {
    {.effect = 0, .sound = effect_sound::blip, .note = 0x3C, .ticks = 2, .priority = 4},
    {.effect = 1, .sound = effect_sound::tone, .note = 0x3E, .ticks = 4, .priority = 5},
    {.effect = menu_effect::confirm, .sound = effect_sound::tone, .note = 0x3C, .ticks = 12, .priority = 6},
    {.effect = menu_effect::up, .sound = effect_sound::blip, .note = 0x3E, .ticks = 5, .priority = 6},
    {.effect = menu_effect::down, .sound = effect_sound::blip, .note = 0x3C, .ticks = 5, .priority = 6},
};
// The effect of number `effect` among them (nullptr for a silent one).
const EffectNote* sounding_effect(uint16_t effect);

// The effects' samples file (snd/esmp.raw), their sample bank over it (snd/efx.pkd, which the
// audio start-up installs) and the effect bank (snd/two.pkd, which it prepares; the effect call
// takes every effect from it), the last two padded with zeros to `size` bytes. The sequences are
// written for the command table of support/audio_game_data.h, which the cartridge holds.
std::vector<uint8_t> effect_samples_file();
std::vector<uint8_t> effect_sample_bank_file(uint32_t size);
std::vector<uint8_t> effect_bank_file(uint32_t size);

}  // namespace test_support::game_data
