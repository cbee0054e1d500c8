// The music player's sound images: sample banks installed once (their waves relocated and their
// tunings turned into semitone offsets), effect banks prepared once, song records relocated once;
// how a note finds its wave and its target pitch; and an envelope definition loaded into a
// channel. The images come from the validated cartridge and are trusted: their counts and
// offsets are not checked against their sizes.
#include "sound/sound_images.h"

#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"

using namespace recomp;
using namespace generated::sound;

namespace {

// The envelope unit's scale: 1024 / unit.
constexpr int32_t envelope_scale_units = 1024;

// The bytes of an envelope definition.
namespace envelope_definition {
constexpr uint32_t unit = 0;
constexpr uint32_t start_level = 1;
constexpr uint32_t attack_time = 2;
constexpr uint32_t attack_level = 3;
constexpr uint32_t decay_time = 4;
constexpr uint32_t sustain_level = 5;
constexpr uint32_t release_time = 6;
}  // namespace envelope_definition

// Adds `base` to the `count` non-zero words of the table at `table`.
void relocate_table(uint8_t* rdram, recomp_context* ctx, uint32_t table, uint32_t base, int32_t count) {
    call_routine(rdram, ctx, func_8007F440, table, base, static_cast<uint32_t>(count));
}

void add_to_word(uint8_t* rdram, uint32_t address, uint32_t amount) {
    store_u32(rdram, address, load_u32(rdram, address) + amount);
}

// Tuning entry i becomes single(fine tune / divisor) plus the wave's base-note shift, in single
// precision.
void convert_tuning(uint8_t* rdram, uint32_t bank, uint32_t wave) {
    uint32_t entry = load_u32(rdram, bank + sample_bank::tunings) + wave * sample_bank::tuning_size;
    int8_t fine_tune = load_s8(rdram, entry);
    uint8_t base_note = load_u8(rdram, load_u32(rdram, bank + sample_bank::base_notes) + wave);
    auto shift = static_cast<int8_t>(static_cast<uint8_t>(base_note - sample_bank::unshifted_base_note));
    float tuning = cvt_s_d(cvt_d_w(fine_tune) / load_f64(rdram, player_constant::tuning_divisor));
    store_f32(rdram, entry, tuning + cvt_s_w(shift));
}

// Relocates a wave record once: its data by the sample-data base (unless the sample loader
// resolves it), its loop record and a compressed wave's codebook against the bank.
void relocate_wave(uint8_t* rdram, uint32_t wave, uint32_t bank, uint32_t sample_data) {
    if (load_u8(rdram, wave + wave_record::relocated) != 0) {
        return;
    }
    if (load_u32(rdram, wave + wave_record::data) >> 24 != wave_record::loader_resolved_top_byte) {
        add_to_word(rdram, wave + wave_record::data, sample_data);
    }
    store_u8(rdram, wave + wave_record::relocated, 1);
    if (load_u32(rdram, wave + wave_record::loop) != 0) {
        add_to_word(rdram, wave + wave_record::loop, bank);
    }
    if (load_u8(rdram, wave + wave_record::type) == wave_record::compressed_type) {
        add_to_word(rdram, wave + wave_record::codebook, bank);
    }
}

// The sound map a channel's sound numbers index: its song's, or its effect bank's.
uint32_t sound_map_of(const uint8_t* rdram, uint32_t channel) {
    uint32_t song = load_u32(rdram, channel + music_channel::song);
    if (song != 0) {
        return load_u32(rdram, song + song_record::sound_map);
    }
    return load_u32(rdram, load_u32(rdram, channel + music_channel::effect_bank) + effect_bank::sound_map);
}

uint32_t wave_number_of(const uint8_t* rdram, uint32_t channel) {
    uint32_t sound = load_u16(rdram, channel + music_channel::sound_number);
    return load_u16(rdram, sound_map_of(rdram, channel) + 2 * sound);
}

// The key-map entry of the note gives the sound number, the note pan and the envelope; the note
// it plays is returned.
uint32_t apply_key_map(uint8_t* rdram, uint32_t channel, uint32_t note) {
    uint32_t entry = load_u32(rdram, channel + music_channel::key_map) + key_map_entry::size * note;
    store_u16(rdram, channel + music_channel::sound_number, load_u16(rdram, entry + key_map_entry::sound_number));
    store_u8(rdram, channel + music_channel::note_pan, load_u8(rdram, entry + key_map_entry::pan) / 2);
    uint32_t song = load_u32(rdram, channel + music_channel::song);
    uint32_t envelope = load_u32(rdram, song + song_record::envelopes) +
                        song_record::envelope_size * load_u16(rdram, entry + key_map_entry::envelope);
    load_envelope(rdram, channel, envelope, player_constant::key_map_envelope);
    return load_u8(rdram, entry + key_map_entry::note);
}

// The transposition in effect: the low 8 bits of (1 - off flag) x transposition, as a signed
// byte (0 once transposition is off).
int32_t transposition_of(const uint8_t* rdram, uint32_t channel) {
    uint32_t off = load_u8(rdram, channel + music_channel::transposition_off);
    uint32_t semitones = load_u8(rdram, channel + music_channel::transposition);
    return static_cast<int8_t>(static_cast<uint8_t>((1 - off) * semitones));
}

}  // namespace

namespace generated::sound {

void relocate_song_record(uint8_t* rdram, recomp_context* ctx, uint32_t song) {
    if (load_u32(rdram, song + song_record::relocated) != 0) {
        return;
    }
    store_u32(rdram, song + song_record::relocated, 1);
    relocate_table(rdram, ctx, song + song_record::tracks, song, song_record::relocated_words);
    int32_t tracks = load_s32(rdram, song + song_record::track_count);
    for (uint32_t table : {song_record::tracks, song_record::volume_sequences, song_record::pitch_sequences}) {
        relocate_table(rdram, ctx, load_u32(rdram, song + table), song, tracks);
    }
}

NoteSound look_up_note(uint8_t* rdram, uint32_t channel, uint32_t note) {
    bool song_channel = load_u32(rdram, channel + music_channel::song) != 0;
    bool key_mapped = load_u32(rdram, channel + music_channel::key_map) != 0;
    if (note == rest_note || (song_channel && !key_mapped && wave_number_of(rdram, channel) == no_sound)) {
        return NoteSound{.rest = true};
    }
    if (key_mapped) {
        note = apply_key_map(rdram, channel, note);
    }
    NoteSound sound;
    sound.wave_number = wave_number_of(rdram, channel);
    uint32_t bank = load_u32(rdram, channel + music_channel::sample_bank);
    sound.wave = load_u32(rdram, load_u32(rdram, bank + sample_bank::waves) + 4 * sound.wave_number);
    float tuning =
        load_f32(rdram, load_u32(rdram, bank + sample_bank::tunings) + sample_bank::tuning_size * sound.wave_number);
    int32_t semitones = static_cast<int32_t>(note) + transposition_of(rdram, channel);
    store_f32(rdram, channel + music_channel::target_pitch, tuning + cvt_s_w(semitones));
    return sound;
}

void load_envelope(uint8_t* rdram, uint32_t channel, uint32_t definition, uint32_t constant) {
    using namespace envelope_definition;
    auto byte = [&](uint32_t offset) {
        return load_u8(rdram, definition + offset);
    };
    uint8_t unit_ticks = byte(unit) != 0 ? byte(unit) : 1;
    store_u8(rdram, channel + music_channel::envelope_unit, unit_ticks);
    store_u32(rdram, channel + music_channel::envelope_scale, static_cast<uint32_t>(envelope_scale_units / unit_ticks));
    store_u8(rdram, channel + music_channel::envelope_start_level, byte(start_level));
    store_u8(rdram, channel + music_channel::attack_time, byte(attack_time));
    store_u8(rdram, channel + music_channel::envelope_attack_level, byte(attack_level));
    store_u8(rdram, channel + music_channel::decay_time, byte(decay_time));
    store_u8(rdram, channel + music_channel::envelope_sustain_level, byte(sustain_level));
    store_u8(rdram, channel + music_channel::release_time_units, byte(release_time));
    double k = load_f64(rdram, constant);
    // A time of 0 divides by zero in double precision, as the game's code does (no trap).
    double attack_rise = cvt_d_w(byte(attack_level) - byte(start_level));
    double decay_fall = cvt_d_w(byte(sustain_level) - byte(attack_level));
    store_f32(rdram, channel + music_channel::attack_slope, cvt_s_d(attack_rise * (k / cvt_d_w(byte(attack_time)))));
    store_f32(rdram, channel + music_channel::decay_slope, cvt_s_d(decay_fall * (k / cvt_d_w(byte(decay_time)))));
    store_f32(rdram, channel + music_channel::release_factor, cvt_s_d(k / cvt_d_w(byte(release_time))));
}

}  // namespace generated::sound

// Adds a1 to each non-zero word of the a2 words of the table at a0.
extern "C" void func_8007F440(uint8_t* rdram, recomp_context* ctx) {
    uint32_t table = argument(rdram, ctx, 0);
    uint32_t base = argument(rdram, ctx, 1);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 2));
    for (int32_t i = 0; i < count; ++i) {
        uint32_t word = table + 4 * static_cast<uint32_t>(i);
        if (load_u32(rdram, word) != 0) {
            add_to_word(rdram, word, base);
        }
    }
}

// Installs the sample bank at a0 once, with a1 the base of its sample data: its tables and waves
// are relocated and its tunings become semitone offsets. A wave record listed more than once is
// relocated once.
extern "C" void func_8007EF10(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bank = argument(rdram, ctx, 0);
    uint32_t sample_data = argument(rdram, ctx, 1);
    uint32_t flags = load_u32(rdram, bank + sample_bank::flags);
    if ((flags & sample_bank::installed_bit) != 0) {
        return;
    }
    store_u32(rdram, bank + sample_bank::flags, flags | sample_bank::installed_bit);
    constexpr int32_t table_words = (sample_bank::waves - sample_bank::base_notes) / 4 + 1;
    relocate_table(rdram, ctx, bank + sample_bank::base_notes, bank, table_words);
    int32_t waves = load_s32(rdram, bank + sample_bank::wave_count);
    relocate_table(rdram, ctx, load_u32(rdram, bank + sample_bank::waves), bank, waves);
    for (int32_t i = 0; i < waves; ++i) {
        auto index = static_cast<uint32_t>(i);
        convert_tuning(rdram, bank, index);
        relocate_wave(rdram, load_u32(rdram, load_u32(rdram, bank + sample_bank::waves) + 4 * index), bank,
                      sample_data);
    }
    call_routine(rdram, ctx, func_80087640);
}

// Installs the sample bank at a0 (sample data at a1) once; the first bank installed becomes the
// default sample bank. The game's code reads bank 0 through address 0 (the audio start-up passes
// 0 when it has no bank); this takes bank 0 as no bank and does nothing.
extern "C" void func_8007D7A4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bank = argument(rdram, ctx, 0);
    uint32_t sample_data = argument(rdram, ctx, 1);
    if (bank == 0) {
        return;
    }
    call_routine(rdram, ctx, func_8007EF10, bank, sample_data);
    if (load_u32(rdram, music_player::default_sample_bank) == 0) {
        store_u32(rdram, music_player::default_sample_bank, bank);
    }
}

// Prepares the effect bank at a0 once: its sample bank cleared, its sound map and every effect's
// sequence relocated. The first bank prepared becomes the default effect bank. The game's code
// reads bank 0 through address 0 (the audio start-up passes 0 when it has no bank); this takes
// bank 0 as no bank and does nothing.
extern "C" void func_8007D96C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bank = argument(rdram, ctx, 0);
    if (bank == 0) {
        return;
    }
    if ((load_u32(rdram, bank + effect_bank::flags) & effect_bank::prepared) == 0) {
        store_u32(rdram, bank + effect_bank::flags, effect_bank::prepared);
        store_u32(rdram, bank + effect_bank::sample_bank, 0);
        add_to_word(rdram, bank + effect_bank::sound_map, bank);
        int32_t effects = load_s32(rdram, bank + effect_bank::effect_count);
        for (int32_t i = 0; i < effects; ++i) {
            add_to_word(rdram, bank + effect_bank::effects + effect_entry::size * static_cast<uint32_t>(i), bank);
        }
    }
    if (load_u32(rdram, music_player::default_effect_bank) == 0) {
        store_u32(rdram, music_player::default_effect_bank, bank);
    }
}
