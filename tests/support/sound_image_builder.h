#pragma once
// Builds the music player's sound images as the game loads them from its files: song records,
// sound-effect banks and sample banks with their wave, codebook and loop records, big-endian,
// every internal reference an offset from the image's own start (the player relocates them in
// place). Each image comes with the offsets of its parts, so a test can find them before and
// after relocation. The data is the test's own; nothing of the game's is carried.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace test_support::sound_images {

using Bytes = std::vector<uint8_t>;

// A wave of a sample bank.
struct WaveContents {
    // Offset of its sample data from the bank's sample-data base, or an address whose top byte is
    // 0xFF (resolved by the sample loader, never relocated).
    uint32_t data = 0;
    uint32_t length = 0;
    uint8_t type = 0;                             // 0: compressed, with a codebook
    std::vector<uint32_t> codebook{};             // words of its codebook record (type 0)
    std::optional<std::vector<uint32_t>> loop{};  // words of its loop record; none: no loop
};

// A sample bank: entry i plays wave `entries[i].wave` (entries may share a wave record) with its
// fine-tune byte and base-note byte (0x30 leaves the pitch as it is).
struct SampleEntry {
    uint32_t wave = 0;
    int8_t fine_tune = 0;
    uint8_t base_note = 0x30;
};
struct SampleBankContents {
    std::vector<WaveContents> waves{};
    std::vector<SampleEntry> entries{};
};

struct SampleBankImage {
    Bytes bytes{};
    uint32_t base_notes = 0;  // offsets from the image's start
    uint32_t tunings = 0;
    uint32_t wave_table = 0;
    std::vector<uint32_t> wave_records{};  // per wave of the contents
    std::vector<uint32_t> codebooks{};     // per wave; 0 without one
    std::vector<uint32_t> loops{};         // per wave; 0 without one
};

SampleBankImage build_sample_bank(const SampleBankContents& contents);

// A sound-effect bank: a sound map and effects, each a sequence with its default priority.
struct EffectContents {
    Bytes sequence{};
    int32_t priority = 0;
};
struct EffectBankContents {
    std::vector<uint16_t> sound_map{};
    std::vector<EffectContents> effects{};
    uint32_t sample_bank = 0;  // the word at +0x10 in the file (the preparation clears it)
};

struct EffectBankImage {
    Bytes bytes{};
    uint32_t sound_map = 0;
    std::vector<uint32_t> sequences{};  // per effect
};

EffectBankImage build_effect_bank(const EffectBankContents& contents);

// A song: per track a main sequence (empty: no track) with its volume and pitch sequences
// (empty: none), the control track, envelopes (7 bytes each), key-map entries and a sound map.
struct TrackContents {
    Bytes main{};
    Bytes volume{};
    Bytes pitch{};
};
struct KeyMapEntry {
    uint16_t sound_number = 0;
    uint16_t envelope = 0;
    uint8_t pan = 0;   // the note pan times 2
    uint8_t note = 0;  // the note played
};
struct SongContents {
    std::vector<TrackContents> tracks{};
    Bytes control{};
    std::vector<std::array<uint8_t, 7>> envelopes{};
    std::vector<KeyMapEntry> key_maps{};
    std::vector<uint16_t> sound_map{};
};

struct SongImage {
    Bytes bytes{};
    uint32_t track_table = 0;
    uint32_t volume_table = 0;
    uint32_t pitch_table = 0;
    uint32_t envelopes = 0;  // 0 when the song has none (the word stays 0)
    uint32_t key_maps = 0;
    uint32_t sound_map = 0;
    uint32_t control = 0;
    std::vector<uint32_t> tracks{};   // per track, 0 for none
    std::vector<uint32_t> volumes{};  // per track, 0 for none
    std::vector<uint32_t> pitches{};  // per track, 0 for none
};

SongImage build_song(const SongContents& contents);

// Copies an image's bytes into console memory at `address`.
void place(uint8_t* rdram, uint32_t address, const Bytes& bytes);

}  // namespace test_support::sound_images
