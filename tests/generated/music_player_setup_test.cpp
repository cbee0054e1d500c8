// The music player's initialisation with the game's configuration and with changed ones, the
// channel reset, the request ring's creation and the master volumes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "music_player_fixture.h"
#include "oslib/filter_chain_layout.h"
#include "osrt/threads.h"
#include "parked_audio_manager.h"
#include "sound/audio_manager_layout.h"
#include "support/child_process.h"
#include "support/sound_image_builder.h"

namespace music_player_setup_test {

namespace {

using namespace music_player_test;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;
using recomp::store_u8;
namespace config_field = generated::sound::music_player_config;
namespace images = test_support::sound_images;

// The planted addresses lie apart so nothing overlaps: the configuration record here, two bank
// images at 0x80110000 and 0x80120000, and the audio memory from 0x80200000 up to 0x80232040.
constexpr uint32_t config = 0x80100000;
constexpr uint32_t audio_memory = 0x80200000;
constexpr uint32_t audio_memory_size = 0x32040;
constexpr uint32_t scheduler = 0x80166DF0;
// The console's boot-time TV type word: 0 is PAL, 1 NTSC and 2 MPAL.
constexpr uint32_t tv_type = 0x80000300;
constexpr uint32_t sample_bank_at = 0x80110000;
constexpr uint32_t effect_bank_at = 0x80120000;
// An address in the uncached cartridge window rather than in RDRAM. No test places bytes there; it
// only serves as a non-zero data address for a sample bank.
constexpr uint32_t sample_data = 0xB0200000;
// What the audio manager's routines leave: the audio pool, the sample DMA state (its first
// allocation in the creation), the scheduler it keeps, its thread and its nominal frame size.
constexpr uint32_t pool = generated::oslib::game_audio_pool;
namespace pool_field = generated::oslib::audio_pool;
constexpr uint32_t sample_dma_state = 0x8016B89C;
constexpr uint32_t manager_scheduler = 0x8016B8E0;
constexpr uint32_t manager_thread = 0x8016B8F0;
constexpr uint32_t nominal_frame = 0x8016BB00;

// Every channel field that does not reset to 0, at 60 ticks a second; halfwords and bytes by
// their width.
struct ResetValue {
    uint32_t offset;
    // Size in bytes: 4, 2 or 1. It decides how many bytes of `value` reset_image writes.
    uint32_t width;
    uint32_t value;
};
// The slopes agree with the times further down the table, read as floats: attack 1 gives 1.0,
// decay 0xFF gives 1/255 (0x3B808081) and release 0x0F gives 1/15 (0x3D888889). The two tempo
// increments of 409 hold only at 60 ticks a second; at 50 the player uses 491, so a channel
// compared with this table must come from a run with TV type 1 or 2.
const std::vector<ResetValue> reset_values = {
    {channel::stop_countdown, 4, 0xFFFFFFFF},
    {channel::last_pitch, 4, 0x42C7CCCD},
    {channel::attack_slope, 4, 0x3F800000},
    {channel::decay_slope, 4, 0x3B808081},
    {channel::release_factor, 4, 0x3D888889},
    {channel::pitch_sequence_scale, 4, 0x3D000000},
    {channel::tempo_scale, 2, 0x80},
    {channel::note_length, 2, 1},
    {channel::tempo_increment, 2, 409},
    {channel::interface_volume, 2, 0x80},
    {channel::last_volume, 2, 0xFFFF},
    {channel::volume_hold, 2, 1},
    {channel::pitch_hold, 2, 1},
    {channel::base_tempo_increment, 2, 409},
    {channel::interface_pan, 2, 0x80},
    {channel::volume_level, 1, 0x7F},
    {channel::note_pan, 1, 0x40},
    {channel::last_pan, 1, 0xFF},
    {channel::envelope_unit, 1, 1},
    {channel::envelope_attack_level, 1, 0x7F},
    {channel::envelope_sustain_level, 1, 0x7F},
    {channel::attack_time, 1, 1},
    {channel::decay_time, 1, 0xFF},
    {channel::release_time_units, 1, 0x0F},
    {channel::last_effect_amount, 1, 0xFF},
    {channel::default_velocity, 1, 0x7F},
};

// The 316 bytes a reset leaves, with the sample bank and the sounding flag given.
std::vector<uint8_t> reset_image(uint32_t sample_bank, uint8_t sounding) {
    std::vector<uint8_t> bytes(channel::size, 0);
    // Writes big-endian, the console's byte order, so the image can be compared byte for byte with
    // what channel_bytes copies out. The tempo increment 409 is 0x0199, stored as 0x01 then 0x99.
    auto put = [&](uint32_t offset, uint32_t width, uint32_t value) {
        for (uint32_t k = 0; k < width; ++k) {
            bytes[offset + k] = static_cast<uint8_t>(value >> (8 * (width - 1 - k)));
        }
    };
    for (const ResetValue& v : reset_values) {
        put(v.offset, v.width, v.value);
    }
    // These two fields are not in the table because they depend on the state before the reset: the
    // bank comes from the player's globals, and the sounding flag survives from the channel
    // itself.
    put(channel::sample_bank, 4, sample_bank);
    put(channel::voice_sounding, 1, sounding);
    return bytes;
}

// The initialisation creates the audio manager, whose thread the creation starts: a test that
// initialises runs under the real runtime (parked_audio_manager.h), each run in a child process
// of its own, with the game's audio start-up record planted in that child's memory.
class MusicPlayerSetup : public MusicPlayerTest {
protected:
    // Runs `check` on a console thread of a fresh runtime; the fixture's memory is the runtime's
    // there, and `thread` the console thread's context.
    void under_runtime(const std::function<void()>& check) {
        // The parent learns of the child's run only through the outcome, so an exit status other
        // than 0 fails the test and prints the child's captured output.
        test_support::ChildOutcome outcome =
            generated_test::run_with_parked_audio_manager([&](uint8_t* memory, recomp_context* context) {
                // Both members must be set before plant_configuration and `check`, since the
                // helpers reach console memory and the calling context through them. The
                // assignment happens in the child, so the parent's fixture keeps its own values.
                rdram = memory;
                thread = context;
                // Planted before `check`, so a test can overwrite single words of the record, or
                // the TV type, and then call initialise.
                plant_configuration();
                check();
            });
        EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
    }

    // The game's audio start-up's record; +0x40 is left as it is.
    void plant_configuration() {
        // 60 ticks a second is the default for these runs, which is what reset_values expects.
        store_u32(rdram, tv_type, 1);
        const std::vector<uint32_t> words = {
            0, 40, scheduler, 12, audio_memory, audio_memory_size, 0, 0, 0, 64, 256, 22050, 4096, 1, 48, 2048, 0xABCD};
        for (uint32_t i = 0; i < words.size(); ++i) {
            store_u32(rdram, config + 4 * i, words[i]);
        }
        // Fills the player's globals from the client record onwards with a non-zero pattern, so a
        // field expected to be 0 afterwards, such as the client's next link, has to be written by
        // the initialisation and cannot pass by being left alone.
        recomp::fill_console(rdram, player::client, 0xEE, 0x8016B8D4 - player::client);
    }

    // Only for use inside under_runtime, as `thread` is null elsewhere. Returns the routine's v0,
    // the pool bytes in use.
    uint32_t initialise() {
        return recomp::call_routine(rdram, thread, func_8007CC2C, config);
    }

    // Finds the channel through the pointer the initialisation stores, so it must run after
    // initialise. The index is not checked against the channel count.
    std::vector<uint8_t> channel_bytes(uint32_t c) const {
        std::vector<uint8_t> bytes(channel::size);
        recomp::copy_from_console(bytes.data(), rdram, load_u32(rdram, player::channels) + c * channel::size,
                                  channel::size);
        return bytes;
    }

    // Set by under_runtime in the child; tests that go through the fixture's `call` leave it null.
    recomp_context* thread = nullptr;
};

// The expected distances are count times size: 40 voices of 28 bytes make 1120, 44 channels of 316
// bytes make 13904, and 64 ring entries of 8 bytes make 512. A change to a record's size or to the
// allocation order moves the later blocks.
TEST_F(MusicPlayerSetup, TheGamesConfigurationLaysOutFortyFourChannelsAndFortyVoices) {
    under_runtime([&] {
        uint32_t in_use = initialise();

        EXPECT_EQ(load_u32(rdram, player::channel_count), 44u);
        // The pool laid over the configuration's memory, the voices, channels and request ring
        // allocated from it in this order, then the audio manager's creation, whose sample DMA
        // state comes first of its allocations.
        uint32_t voices = load_u32(rdram, player::voices);
        uint32_t channels = load_u32(rdram, player::channels);
        uint32_t ring = load_u32(rdram, player::ring_entries);
        EXPECT_EQ(load_u32(rdram, pool + pool_field::base), audio_memory);
        EXPECT_EQ(voices, audio_memory);
        EXPECT_EQ(channels, voices + 1120);
        // 1264 is 4 times 316, so channels 0 to 3 come before the first voiced one and the
        // remaining 40 match the 40 voices.
        EXPECT_EQ(load_u32(rdram, player::first_voiced_channel), channels + 1264);
        EXPECT_EQ(ring, channels + 13904);
        EXPECT_EQ(load_u32(rdram, player::ring_length), 64u);
        EXPECT_EQ(load_u32(rdram, sample_dma_state), ring + 512) << "the creation after the three blocks";
        EXPECT_EQ(load_u32(rdram, manager_scheduler), scheduler) << "the scheduler handed to the audio manager";
        EXPECT_EQ(load_u32(rdram, manager_thread + osrt::thread_record::priority), 12u);
        EXPECT_EQ(in_use, load_u32(rdram, pool + pool_field::current) - audio_memory)
            << "v0 is the pool's bytes in use after the creation";

        // The client record, registered first in the synthesizer's list at its current time.
        namespace client = generated::sound::synth_client;
        EXPECT_EQ(load_u32(rdram, player::client + client::data), player::client);
        EXPECT_EQ(load_u32(rdram, player::client + client::handler), 0x8007DC9Cu);
        EXPECT_EQ(load_u32(rdram, player::client + client::next), 0u);
        EXPECT_EQ(load_u32(rdram, player::client + client::call_time),
                  load_u32(rdram, driver + sound::synth_driver::current_time));
        // Together with the null next link this shows the player as the only client in the list.
        EXPECT_EQ(load_u32(rdram, driver + sound::synth_driver::clients), player::client);

        for (uint32_t c = 0; c < 44; ++c) {
            EXPECT_EQ(channel_bytes(c), reset_image(0, 0)) << "channel " << c << " is free with the reset values";
        }
        for (uint32_t v = 0; v < 40; ++v) {
            uint32_t voice = voices + v * sound::synth_voice::size;
            EXPECT_EQ(recomp::load_s16(rdram, voice + sound::synth_voice::priority), 12) << "voice " << v;
            uint32_t physical = load_u32(rdram, voice + sound::synth_voice::physical);
            // An assertion rather than an expectation, because the next line reads through this
            // pointer. On failure it leaves only the lambda, which skips the remaining voices.
            ASSERT_NE(physical, 0u) << "voice " << v << " has a physical voice";
            // The link has to hold both ways: the voice points to its physical voice, and that one
            // names the voice as its owner.
            EXPECT_EQ(load_u32(rdram, physical + sound::physical_voice::owner), voice);
        }
    });
}

// The creation's frame sizes show the rate the initialisation passes it: at an output rate of
// 32,000 samples a second, 534 samples per retrace at 60 make a nominal frame of 552 samples,
// 640 at 50 one of 736.
TEST_F(MusicPlayerSetup, TheTvTypeChoosesTheRateTheTickAndTheTempo) {
    struct Case {
        uint32_t tv;
        uint32_t rate, microseconds, tempo, nominal_frame;
    };
    // The tick is a million divided by the rate with the fraction dropped: 1000000 / 60 gives
    // 16666, and 1000000 / 50 gives 20000. The frame sizes are the next multiples of 184 at or
    // above the samples per retrace: 3 times 184 is 552 for 534, and 4 times 184 is 736 for 640.
    // Type 2 behaves as type 1.
    for (Case c : {Case{0, 50, 20000, 491, 736}, Case{1, 60, 16666, 409, 552}, Case{2, 60, 16666, 409, 552}}) {
        // Each case gets a fresh runtime, so no initialisation runs on top of an earlier one.
        under_runtime([&] {
            store_u32(rdram, tv_type, c.tv);
            store_u32(rdram, config + config_field::settings + 4, 32000);
            initialise();
            EXPECT_EQ(load_u32(rdram, player::rate), c.rate) << "TV type " << c.tv;
            EXPECT_EQ(load_u32(rdram, player::tick_microseconds), c.microseconds) << "TV type " << c.tv;
            EXPECT_EQ(load_u32(rdram, nominal_frame), c.nominal_frame) << "TV type " << c.tv;
            uint32_t first = load_u32(rdram, player::channels);
            EXPECT_EQ(load_u16(rdram, first + channel::tempo_increment), c.tempo) << "TV type " << c.tv;
            EXPECT_EQ(load_u16(rdram, first + channel::base_tempo_increment), c.tempo) << "TV type " << c.tv;
        });
    }
}

TEST_F(MusicPlayerSetup, TheRequestRingIsKeptWithinSixtyFourAndOneThousandTwentyFourEntries) {
    struct Case {
        uint32_t requested, length;
    };
    // 0xFFFFFFFF ends at the lower limit, not the upper one, so the length is compared as a signed
    // number: it counts as -1, which is below 64. The limits themselves and a value between them
    // pass unchanged.
    for (Case c :
         {Case{10, 64}, Case{0xFFFFFFFF, 64}, Case{64, 64}, Case{100, 100}, Case{1024, 1024}, Case{5000, 1024}}) {
        under_runtime([&] {
            store_u32(rdram, config + config_field::request_ring_length, c.requested);
            initialise();
            EXPECT_EQ(load_u32(rdram, player::ring_length), c.length) << "requested " << c.requested;
            uint32_t ring = load_u32(rdram, player::ring_entries);
            // Measures the block really allocated, at 8 bytes an entry, so the limit must apply to
            // the allocation as well as to the stored length: a request for 5000 takes 8192 bytes.
            EXPECT_EQ(load_u32(rdram, sample_dma_state) - ring, c.length * 8)
                << "requested " << c.requested << ": the ring's block ends where the creation's begin";
        });
    }
}

TEST_F(MusicPlayerSetup, TheConfiguredBanksAreInstalledOnlyWithTheirData) {
    // Both images are built once in the parent and copied into console memory afresh in each
    // case's child.
    images::SampleBankImage samples =
        images::build_sample_bank({.waves = {{.data = 0x40, .length = 0x20, .type = 1}}, .entries = {{.wave = 0}}});
    images::EffectBankImage effects = images::build_effect_bank({.sound_map = {0}, .effects = {{{0x01}, 3}}});
    struct Case {
        const char* name;
        uint32_t bank, data, effect_bank;
        bool installed;
    };
    for (Case c :
         {Case{"a bank with its data", sample_bank_at, sample_data, effect_bank_at, true},
          Case{"a bank without data", sample_bank_at, 0, 0, false}, Case{"no bank", 0, sample_data, 0, false}}) {
        under_runtime([&] {
            // Placed in every case, even when the configuration does not name them, so the flags
            // can be read below and must show that an unnamed bank stayed untouched.
            images::place(rdram, sample_bank_at, samples.bytes);
            images::place(rdram, effect_bank_at, effects.bytes);
            store_u32(rdram, config + config_field::sample_bank, c.bank);
            store_u32(rdram, config + config_field::sample_data, c.data);
            store_u32(rdram, config + config_field::effect_bank, c.effect_bank);
            initialise();
            // The top bit of the flags word marks an installed sample bank, whereas an installed
            // effect bank is expected to hold exactly 1.
            EXPECT_EQ(load_u32(rdram, sample_bank_at + sound::sample_bank::flags) >> 31, c.installed ? 1u : 0u)
                << c.name;
            EXPECT_EQ(load_u32(rdram, player::default_sample_bank), c.installed ? sample_bank_at : 0u) << c.name;
            EXPECT_EQ(load_u32(rdram, load_u32(rdram, player::channels) + channel::sample_bank),
                      c.installed ? sample_bank_at : 0u)
                << c.name << ": the channels play the default bank";
            EXPECT_EQ(load_u32(rdram, player::default_effect_bank), c.effect_bank) << c.name;
            EXPECT_EQ(load_u32(rdram, effect_bank_at + sound::effect_bank::flags), c.effect_bank != 0 ? 1u : 0u)
                << c.name;
        });
    }
}

TEST_F(MusicPlayerSetup, AResetKeepsTheSoundingFlagAndTakesTheSelectedOrDefaultSampleBank) {
    under_runtime([&] {
        initialise();
        uint32_t ch = load_u32(rdram, player::channels) + 7 * channel::size;
        struct Case {
            uint32_t selected, fallback;
            uint8_t sounding;
            uint32_t bank;
        };
        // A non-zero selected bank wins over the default, the default is used when none is
        // selected, and with neither the field becomes 0. No bank is planted at these addresses;
        // only the stored pointer is compared.
        for (Case c :
             {Case{0, 0x80130000, 1, 0x80130000}, Case{0x80140000, 0x80130000, 0, 0x80140000}, Case{0, 0, 1, 0}}) {
            // Every byte starts as 0xA5, so a field the reset forgot would show up in the
            // comparison. The sounding flag has to be stored after this fill, or the fill would
            // overwrite it.
            recomp::fill_console(rdram, ch, 0xA5, channel::size);
            store_u8(rdram, ch + channel::voice_sounding, c.sounding);
            store_u32(rdram, player::selected_sample_bank, c.selected);
            store_u32(rdram, player::default_sample_bank, c.fallback);
            recomp::call_routine(rdram, thread, func_8007F13C, ch);
            EXPECT_EQ(channel_bytes(7), reset_image(c.bank, c.sounding)) << "selected " << std::hex << c.selected;
        }
    });
}

TEST_F(MusicPlayerSetup, MasterVolumesFollowTheFlags) {
    struct Case {
        uint32_t flags;
        uint16_t effects, music;
    };
    // Bit 0 selects the effect volume and bit 1 the music volume; 3 sets both. The last case sets
    // every other bit and expects no change.
    for (Case c : {Case{0, 0x1111, 0x2222}, Case{1, 0x3456, 0x2222}, Case{2, 0x1111, 0x3456}, Case{3, 0x3456, 0x3456},
                   Case{0xFFFFFFFC, 0x1111, 0x2222}}) {
        // Both volumes are put back before each case, so one that is not selected must still hold
        // its own value.
        recomp::store_u16(rdram, player::effect_master_volume, 0x1111);
        recomp::store_u16(rdram, player::music_master_volume, 0x2222);
        // The volume argument has its upper half set to show that only the low 16 bits, 0x3456,
        // are stored.
        call(func_8007CEB4, {c.flags, 0xFFFF3456});
        EXPECT_EQ(load_u16(rdram, player::effect_master_volume), c.effects) << "flags " << c.flags;
        EXPECT_EQ(load_u16(rdram, player::music_master_volume), c.music) << "flags " << c.flags;
    }
}

// The reset divides by the tick rate, so the rate must be set before any channel is reset. A zero
// rate reaches the console's break instruction, which ends the whole process; hence the child.
TEST_F(MusicPlayerSetup, AResetWithNoRateEndsTheProgramAtTheDivision) {
    store_u32(rdram, player::rate, 0);
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        call(func_8007F13C, {0x80300000});
    });
    // A normal exit with status 1 is expected, not death by a signal, and the message names the
    // routine's own address.
    EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "Encountered break at original vram 0x8007F13C\n");
}

}  // namespace

}  // namespace music_player_setup_test
