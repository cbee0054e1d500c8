// The music player's sound images: sample banks installed once, effect banks prepared once, song
// records relocated once, and how a note finds its wave and its target pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "music_player_fixture.h"
#include "sound/sound_images.h"
#include "support/sound_image_builder.h"

namespace sound_banks_test {

namespace {

using namespace music_player_test;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
namespace images = test_support::sound_images;
namespace bank_field = generated::sound::sample_bank;
namespace wave_field = generated::sound::wave_record;
namespace song_field = generated::sound::song_record;
namespace constant = generated::sound::player_constant;

constexpr uint32_t bank = 0x80110000;
// Installation adds this base to a wave's data offset, so offset 0x100 ends up as 0xB0200100; the
// other words of a bank are relocated by the bank's own address instead.
constexpr uint32_t sample_data = 0xB0200000;
constexpr uint32_t effects = 0x80120000;
constexpr uint32_t song = 0x80130000;
constexpr uint32_t ch = 0x80140000;  // a channel record

// Returns a copy of console memory, not a view of it, so a snapshot taken before a routine runs
// can be compared with the same range afterwards.
std::vector<uint8_t> bytes_at(const uint8_t* rdram, uint32_t address, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    recomp::copy_from_console(bytes.data(), rdram, address, size);
    return bytes;
}

// Shared ground for the bank, effect and song tests: it plants the two constants the expected
// numbers rest on and describes one sample bank that the tests place and install themselves.
class SoundBanks : public MusicPlayerTest {
protected:
    void SetUp() override {
        MusicPlayerTest::SetUp();
        // Tunings are divided by this value at installation, so it has to be in place before a
        // bank is installed; with 100 an entry's tuning of 50 becomes 0.5 semitones.
        test_support::audio_game_data::plant_player_double(rdram, constant::tuning_divisor, 100.0);
        // Scales the envelope slopes and the release factor when a key map selects an envelope;
        // 2.0 keeps those results exact in a float.
        test_support::audio_game_data::plant_player_double(rdram, constant::key_map_envelope, 2.0);
    }

    // Three waves: a compressed one with a loop, a raw one without, one the sample loader
    // resolves; entry 3 lists the first wave again.
    images::SampleBankImage three_waves() {
        // Each entry is a wave index, a tuning and a base note. The base note shifts the tuning by
        // its distance from 0x30: 0x3C gives +12, 0x24 gives -12 and 0x31 gives +1. Two entries
        // share wave 0 with different tunings, which shows that tuning belongs to the entry and
        // not to the wave record.
        return images::build_sample_bank({.waves = {{.data = 0x100,
                                                     .length = 0x90,
                                                     .type = 0,
                                                     .codebook = {2, 2, 7, 8},
                                                     .loop = std::vector<uint32_t>{1, 2, 3}},
                                                    {.data = 0x200, .length = 0x40, .type = 1},
                                                    {.data = 0xFF001234, .length = 0x40, .type = 0, .codebook = {1}}},
                                          .entries = {{0, 50, 0x30}, {1, 0, 0x3C}, {2, 0, 0x24}, {0, -25, 0x31}}});
    }
};

TEST_F(SoundBanks, InstallingRelocatesTheBankOnceAndTurnsTuningsIntoSemitones) {
    images::SampleBankImage image = three_waves();
    images::place(rdram, bank, image.bytes);
    // Arbitrary low bits, set beforehand to show that the installed mark is merged into the word:
    // 0x1234 becomes 0x80001234.
    store_u32(rdram, bank + bank_field::flags, 0x1234);
    call(func_8007EF10, {bank, sample_data});

    EXPECT_EQ(load_u32(rdram, bank + bank_field::flags), 0x80001234u);
    // The three table words start as offsets from the beginning of the image and end as console
    // addresses, so the expected value is the bank's address plus the builder's offset.
    EXPECT_EQ(load_u32(rdram, bank + bank_field::base_notes), bank + image.base_notes);
    EXPECT_EQ(load_u32(rdram, bank + bank_field::tunings), bank + image.tunings);
    EXPECT_EQ(load_u32(rdram, bank + bank_field::waves), bank + image.wave_table);
    std::vector<uint32_t> table;
    std::vector<float> tunings;
    // Four rounds for three waves: both tables have one element per entry, not one per wave
    // record.
    for (uint32_t i = 0; i < 4; ++i) {
        table.push_back(load_u32(rdram, bank + image.wave_table + 4 * i));
        tunings.push_back(load_f32(rdram, bank + image.tunings + 4 * i));
    }
    std::vector<uint32_t> records;
    // The builder reports offsets within the image, so the bank's address is added before they are
    // compared with the installed table.
    for (uint32_t record : image.wave_records) {
        records.push_back(bank + record);
    }
    // Entries 0 and 3 must still point to the same record; relocating the table must not split a
    // shared wave into two.
    EXPECT_EQ(table, (std::vector<uint32_t>{records[0], records[1], records[2], records[0]}));
    // 50 / 100 with no shift; 0 with +12 and -12 semitones; -25 / 100 + 1.
    EXPECT_EQ(tunings, (std::vector<float>{0.5f, 12.0f, -12.0f, 0.75f}));

    struct Wave {
        uint32_t data, loop, codebook;
        uint8_t relocated;
    };
    // Reads a record's words back as they stand in console memory, so each check below sees
    // exactly what the installation left there.
    auto wave = [&](uint32_t record) {
        return Wave{load_u32(rdram, record + wave_field::data), load_u32(rdram, record + wave_field::loop),
                    load_u32(rdram, record + wave_field::codebook), load_u8(rdram, record + wave_field::relocated)};
    };
    Wave first = wave(records[0]);
    // The record is reached through entry 0 and again through entry 3. Its own relocated byte
    // stops the second visit; without it the base would be added twice to the data offset, and the
    // bank's address twice to the loop and codebook words.
    EXPECT_EQ(first.data, sample_data + 0x100) << "listed twice, relocated once";
    EXPECT_EQ(first.loop, bank + image.loops[0]);
    EXPECT_EQ(first.codebook, bank + image.codebooks[0]);
    EXPECT_EQ(first.relocated, 1);
    Wave raw = wave(records[1]);
    EXPECT_EQ(raw.data, sample_data + 0x200);
    EXPECT_EQ(raw.loop, 0u) << "no loop stays 0";
    EXPECT_EQ(raw.codebook, 0u) << "a raw wave's codebook word is not relocated";
    Wave resolved = wave(records[2]);
    // The exemption covers the data word alone: the same record's codebook is still relocated, as
    // the next check shows.
    EXPECT_EQ(resolved.data, 0xFF001234u) << "the sample loader resolves a top byte of 0xFF";
    EXPECT_EQ(resolved.codebook, bank + image.codebooks[2]);

    // Taken after the first installation, so it holds relocated addresses and converted tunings. A
    // second pass that ignored the installed bit would add the bases again and show up as a
    // difference.
    std::vector<uint8_t> installed = bytes_at(rdram, bank, static_cast<uint32_t>(image.bytes.size()));
    call(func_8007EF10, {bank, sample_data});
    EXPECT_EQ(bytes_at(rdram, bank, static_cast<uint32_t>(image.bytes.size())), installed)
        << "a second installation changes nothing";
}

TEST_F(SoundBanks, TheFirstBankInstalledOrPreparedBecomesTheDefault) {
    images::SampleBankImage samples = three_waves();
    images::EffectBankImage effect_image = images::build_effect_bank({.sound_map = {1}, .effects = {{{0x01}, 3}}});
    // The second copies lie 0x8000 after the first ones, which leaves each image that much room
    // and keeps all four clear of each other.
    constexpr uint32_t second_bank = bank + 0x8000;
    constexpr uint32_t second_effects = effects + 0x8000;
    images::place(rdram, bank, samples.bytes);
    images::place(rdram, second_bank, samples.bytes);
    images::place(rdram, effects, effect_image.bytes);
    images::place(rdram, second_effects, effect_image.bytes);

    // The zero calls come first on purpose: they must leave the defaults empty, so that the real
    // banks below still count as the first ones.
    call(func_8007D7A4, {0, sample_data});
    call(func_8007D96C, {0});
    EXPECT_EQ(load_u32(rdram, player::default_sample_bank), 0u) << "bank 0 is no bank";
    EXPECT_EQ(load_u32(rdram, player::default_effect_bank), 0u) << "bank 0 is no bank";

    // Both pairs go in order, first then second. The defaults must stay with the first of each,
    // while the second is still relocated and marked.
    call(func_8007D7A4, {bank, sample_data});
    call(func_8007D7A4, {second_bank, sample_data});
    call(func_8007D96C, {effects});
    call(func_8007D96C, {second_effects});
    EXPECT_EQ(load_u32(rdram, player::default_sample_bank), bank);
    EXPECT_EQ(load_u32(rdram, player::default_effect_bank), effects);
    // This image's flags word starts without other bits, so the whole word equals the installed
    // bit.
    EXPECT_EQ(load_u32(rdram, second_bank + bank_field::flags), bank_field::installed_bit) << "installed all the same";
    EXPECT_EQ(load_u32(rdram, second_effects + generated::sound::effect_bank::flags), 1u) << "prepared all the same";
}

TEST_F(SoundBanks, PreparingAnEffectBankRelocatesItsSoundMapAndSequencesOnce) {
    images::EffectBankImage image = images::build_effect_bank(
        {.sound_map = {4, 5}, .effects = {{{0x01, 0x02}, 3}, {{0x03}, -1}, {{0x04}, 9}}, .sample_bank = 0x80777777});
    // The image carries a non-zero sample bank word, so the 0 expected after preparation proves
    // that the word was cleared and not merely left alone.
    images::place(rdram, effects, image.bytes);
    call(func_8007D96C, {effects});

    namespace e = generated::sound::effect_bank;
    EXPECT_EQ(load_u32(rdram, effects + e::flags), 1u);
    EXPECT_EQ(load_u32(rdram, effects + e::sample_bank), 0u);
    EXPECT_EQ(load_u32(rdram, effects + e::sound_map), effects + image.sound_map);
    // An effect takes eight bytes, a sequence word followed by a priority, hence the step of 8;
    // the sequence word is the one that is relocated.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(load_u32(rdram, effects + e::effects + 8 * i), effects + image.sequences[i]) << "effect " << i;
    }
    // Reads the second word of effect 1. Had it been treated as an offset, -1 would have become
    // the address just below the bank.
    EXPECT_EQ(recomp::load_s32(rdram, effects + e::effects + 8 + 4), -1) << "priorities stay";

    // The snapshot is taken while the sample bank word is still 0, which matters for the
    // comparison at the end.
    std::vector<uint8_t> prepared = bytes_at(rdram, effects, static_cast<uint32_t>(image.bytes.size()));
    store_u32(rdram, effects + e::sample_bank, 0x80130000);  // chosen after preparation
    call(func_8007D96C, {effects});
    EXPECT_EQ(load_u32(rdram, effects + e::sample_bank), 0x80130000u) << "a prepared bank is not prepared again";
    // Puts back the one word this test changed itself, so that any remaining difference from the
    // snapshot would come from the second preparation.
    store_u32(rdram, effects + e::sample_bank, 0);
    EXPECT_EQ(bytes_at(rdram, effects, static_cast<uint32_t>(image.bytes.size())), prepared);
}

TEST_F(SoundBanks, ATableRelocationSkipsZeroWords) {
    // The third word checks that the sum wraps at 32 bits: 0xFFFFFFF0 + 0x80100000 gives
    // 0x800FFFF0. The fifth lies past the count of 4 passed below and must stay 0x30.
    const std::vector<uint32_t> words = {0x10, 0, 0xFFFFFFF0, 0x20, 0x30};
    for (uint32_t i = 0; i < words.size(); ++i) {
        store_u32(rdram, 0x80150000 + 4 * i, words[i]);
    }
    // The arguments are the table, the base to add and the number of words. The skipped zero
    // counts towards the 4, so the word 0x20 is the last one changed.
    call(func_8007F440, {0x80150000, 0x80100000, 4});
    std::vector<uint32_t> after;
    for (uint32_t i = 0; i < words.size(); ++i) {
        after.push_back(load_u32(rdram, 0x80150000 + 4 * i));
    }
    EXPECT_EQ(after, (std::vector<uint32_t>{0x80100010, 0, 0x800FFFF0, 0x80100020, 0x30}));
}

TEST_F(SoundBanks, ASongRecordIsRelocatedOnceWithItsTablesNonZeroWordsOnly) {
    // The three tracks leave different sequences empty, so the pointer tables hold zeros in
    // different places, and the record has neither envelopes nor key maps.
    images::SongImage image = images::build_song(
        {.tracks = {{{0x60, 1}, {0x10}, {}}, {}, {{0x61, 2}, {}, {0x20}}}, .control = {0x62}, .sound_map = {0, 1}});
    images::place(rdram, song, image.bytes);
    generated::sound::relocate_song_record(rdram, &ctx, song);

    // Expected address of an image offset. An offset of 0 means absent and must stay 0; otherwise
    // an absent table would look like one placed at the song record itself.
    auto rel = [](uint32_t offset) {
        return offset == 0 ? 0u : song + offset;
    };
    EXPECT_EQ(load_u32(rdram, song + song_field::relocated), 1u);
    EXPECT_EQ(load_u32(rdram, song + song_field::tracks), rel(image.track_table));
    EXPECT_EQ(load_u32(rdram, song + song_field::volume_sequences), rel(image.volume_table));
    EXPECT_EQ(load_u32(rdram, song + song_field::pitch_sequences), rel(image.pitch_table));
    EXPECT_EQ(load_u32(rdram, song + song_field::envelopes), 0u) << "no envelope table stays 0";
    EXPECT_EQ(load_u32(rdram, song + song_field::key_maps), 0u);
    EXPECT_EQ(load_u32(rdram, song + song_field::sound_map), rel(image.sound_map));
    EXPECT_EQ(load_u32(rdram, song + song_field::control_sequence), rel(image.control));
    // Relocation works on two levels: the record's words point to the tables, and the tables' own
    // words point to the sequences. This loop checks the second level.
    for (uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(load_u32(rdram, song + image.track_table + 4 * t), rel(image.tracks[t])) << "track " << t;
        EXPECT_EQ(load_u32(rdram, song + image.volume_table + 4 * t), rel(image.volumes[t])) << "track " << t;
        EXPECT_EQ(load_u32(rdram, song + image.pitch_table + 4 * t), rel(image.pitches[t])) << "track " << t;
    }

    std::vector<uint8_t> relocated = bytes_at(rdram, song, static_cast<uint32_t>(image.bytes.size()));
    generated::sound::relocate_song_record(rdram, &ctx, song);
    EXPECT_EQ(bytes_at(rdram, song, static_cast<uint32_t>(image.bytes.size())), relocated);
}

// Notes on a channel of a song with a sound map (sound 2 has no sound) and two key-map entries
// (note 1 plays note 0x45 with sound 3, envelope 1 and pan 0x51),
// and of an effect bank, over the installed three-wave bank.
class NoteLookUp : public SoundBanks {
protected:
    // The base set-up has to run first because it plants the tuning divisor that the installation
    // below uses. Bank, song and effect bank are all relocated here, so the tests can follow their
    // words as plain addresses.
    void SetUp() override {
        SoundBanks::SetUp();
        images::place(rdram, bank, three_waves().bytes);
        call(func_8007EF10, {bank, sample_data});
        // A key-map entry is sound, envelope, pan and note, and the sound map turns a sound number
        // into a wave number: sounds 0 and 3 play wave 1, sound 1 plays wave 0.
        song_image = images::build_song({.tracks = {{{0x40}, {}, {}}},
                                         .envelopes = {{0, 0, 0, 0, 0, 0, 0}, {2, 10, 4, 90, 0, 50, 8}},
                                         .key_maps = {{0, 0, 0, 0}, {3, 1, 0x51, 0x45}},
                                         .sound_map = {1, 0, 0xFFFF, 1}});
        images::place(rdram, song, song_image.bytes);
        generated::sound::relocate_song_record(rdram, &ctx, song);
        images::EffectBankImage effect_image = images::build_effect_bank({.sound_map = {0xFFFF, 2}, .effects = {}});
        images::place(rdram, effects, effect_image.bytes);
        call(func_8007D96C, {effects});
        store_u32(rdram, player::rate, 60);
        // Runs before the channel's bank, song or sound number are stored, so nothing it writes to
        // the record can replace them.
        call(func_8007F13C, {ch});
        store_u32(rdram, ch + channel::sample_bank, bank);
    }

    // Makes the channel take its sound map from the song; a test that wants the effect bank's map
    // clears this word again.
    void on_song() {
        store_u32(rdram, ch + channel::song, song);
    }
    void on_effects() {
        store_u32(rdram, ch + channel::effect_bank, effects);
    }
    // Looks the number up in the installed table, so it counts entries and not distinct records:
    // numbers 0 and 3 give the same address.
    uint32_t wave_record(uint32_t w) const {
        return load_u32(rdram, load_u32(rdram, bank + bank_field::waves) + 4 * w);
    }

    images::SongImage song_image;
};

TEST_F(NoteLookUp, TheTargetPitchIsTuningPlusNotePlusTransposition) {
    on_song();
    store_u16(rdram, ch + channel::sound_number, 1);  // wave 0, tuning 0.5
    struct Case {
        uint8_t transposition, off;
        float pitch;
    };
    // The transposition is a signed byte, so 0xF4 is -12 and gives 0.5 + 60 - 12 = 48.5. The off
    // flag acts as a factor of 1 - off: 1 cancels the transposition, and 2 negates it, giving 60.5
    // - 7 = 53.5.
    for (Case c :
         {Case{0, 0, 60.5f}, Case{0xF4, 0, 48.5f}, Case{0xF4, 1, 60.5f}, Case{7, 0, 67.5f}, Case{7, 2, 53.5f}}) {
        store_u8(rdram, ch + channel::transposition, c.transposition);
        store_u8(rdram, ch + channel::transposition_off, c.off);
        // The look-up has two outputs: the wave comes back in the result, while the pitch is
        // written to the channel record.
        generated::sound::NoteSound sound = generated::sound::look_up_note(rdram, ch, 60);
        EXPECT_FALSE(sound.rest);
        EXPECT_EQ(sound.wave_number, 0u);
        EXPECT_EQ(sound.wave, wave_record(0));
        EXPECT_EQ(load_f32(rdram, ch + channel::target_pitch), c.pitch)
            << "transposition " << int(c.transposition) << ", off flag " << int(c.off)
            << " (the low 8 bits of (1 - off) x transposition)";
    }
}

TEST_F(NoteLookUp, NoSoundIsARestOnASongChannelWithoutKeyMapAndAWaveNumberOnAnEffectChannel) {
    // A marker no look-up here would produce, so the check after both rests can tell that neither
    // wrote a pitch.
    store_f32(rdram, ch + channel::target_pitch, -1.0f);
    on_song();
    store_u16(rdram, ch + channel::sound_number, 2);
    EXPECT_TRUE(generated::sound::look_up_note(rdram, ch, 60).rest);
    // Sound 0 has a wave in the song's map, so this rest can come from the note alone.
    store_u16(rdram, ch + channel::sound_number, 0);
    EXPECT_TRUE(generated::sound::look_up_note(rdram, ch, generated::sound::rest_note).rest) << "the rest note";
    EXPECT_EQ(load_f32(rdram, ch + channel::target_pitch), -1.0f) << "a rest changes nothing";

    // With the song cleared, the effect bank's sound map is used. The sound number is still 0, and
    // entry 0 of that map is 0xFFFF, the same value that made a rest on the song channel.
    store_u32(rdram, ch + channel::song, 0);
    on_effects();
    // The wave table's entry 0xFFFF lies past the bank's four: plant one there.
    uint32_t far_entry = load_u32(rdram, bank + bank_field::waves) + 4 * 0xFFFF;
    // The number 0xFFFF is used as a plain index into both the wave table and the tunings, so each
    // needs a value at that distance, 0x3FFFC bytes past its start.
    store_u32(rdram, far_entry, 0x80160000);
    store_f32(rdram, load_u32(rdram, bank + bank_field::tunings) + 4 * 0xFFFF, 0.25f);
    generated::sound::NoteSound sound = generated::sound::look_up_note(rdram, ch, 40);
    EXPECT_FALSE(sound.rest);
    EXPECT_EQ(sound.wave_number, 0xFFFFu);
    EXPECT_EQ(sound.wave, 0x80160000u);
    EXPECT_EQ(load_f32(rdram, ch + channel::target_pitch), 40.25f);
}

TEST_F(NoteLookUp, AKeyMapGivesTheSoundThePanTheEnvelopeAndTheNotePlayed) {
    on_song();
    // Takes the address from the relocated song record. With a key map set, the note picks the
    // entry, so note 1 reads the second one.
    store_u32(rdram, ch + channel::key_map, load_u32(rdram, song + song_field::key_maps));
    generated::sound::NoteSound sound = generated::sound::look_up_note(rdram, ch, 1);
    EXPECT_FALSE(sound.rest);
    // The entry's sound number is written back to the channel, replacing whatever was there, and
    // is then resolved through the song's sound map: 3 gives wave 1.
    EXPECT_EQ(load_u16(rdram, ch + channel::sound_number), 3u);
    EXPECT_EQ(load_u8(rdram, ch + channel::note_pan), 0x28u) << "0x51 / 2";
    EXPECT_EQ(sound.wave_number, 1u);
    EXPECT_EQ(sound.wave, wave_record(1));
    // The note asked for, 1, served to choose the entry and does not enter the pitch: 12 + 69 =
    // 81.
    EXPECT_EQ(load_f32(rdram, ch + channel::target_pitch), 12.0f + 0x45) << "wave 1's tuning plus the entry's note";
    // Envelope 1 = {2, 10, 4, 90, 0, 50, 8} with the key map's constant 2.0.
    EXPECT_EQ(load_u8(rdram, ch + channel::envelope_unit), 2u);
    // The scale goes with the unit: 512 for a unit of 2 here, 1024 for a unit of 1 below.
    EXPECT_EQ(load_u32(rdram, ch + channel::envelope_scale), 512u);
    EXPECT_EQ(load_u8(rdram, ch + channel::envelope_start_level), 10u);
    EXPECT_EQ(load_u8(rdram, ch + channel::attack_time), 4u);
    EXPECT_EQ(load_u8(rdram, ch + channel::envelope_attack_level), 90u);
    EXPECT_EQ(load_u8(rdram, ch + channel::decay_time), 0u);
    EXPECT_EQ(load_u8(rdram, ch + channel::envelope_sustain_level), 50u);
    EXPECT_EQ(load_u8(rdram, ch + channel::release_time_units), 8u);
    EXPECT_EQ(load_f32(rdram, ch + channel::attack_slope), 40.0f) << "(90 - 10) x 2 / 4";
    // A decay time of 0 is divided by as it stands: -80 / 0 gives negative infinity in floating
    // point, and that value is what the channel must hold.
    EXPECT_EQ(load_f32(rdram, ch + channel::decay_slope), -INFINITY) << "(50 - 90) x 2 / 0";
    EXPECT_EQ(load_f32(rdram, ch + channel::release_factor), 0.25f) << "2 / 8";

    // A unit of 0 counts as 1; a key-mapped sound without a sound is played all the same.
    store_u16(rdram, load_u32(rdram, song + song_field::key_maps) + 6 * 0, 2);
    // Entry 0 now names sound 2, which the song's map marks as 0xFFFF. Without a key map that was
    // a rest; with one the note goes on. The entry also selects envelope 0, whose values are all
    // zero, for the unit check that follows.
    EXPECT_FALSE(generated::sound::look_up_note(rdram, ch, 0).rest);
    EXPECT_EQ(load_u8(rdram, ch + channel::envelope_unit), 1u);
    EXPECT_EQ(load_u32(rdram, ch + channel::envelope_scale), 1024u);
}

}  // namespace

}  // namespace sound_banks_test
