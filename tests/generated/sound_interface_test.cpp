// How the game's threads drive the music player: effect starts with retrigger and priority
// stealing, song starts with their channels held and released through the request ring, the
// channel choice for a song's tracks, stops with fades, the per-handle setters and the bank
// selections. The player's words and channels are planted; the banks are real sound images.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "music_player_fixture.h"
#include "support/sound_image_builder.h"

namespace sound_interface_test {

namespace {

using namespace music_player_test;
using recomp::load_f32;
using recomp::load_s32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u32;
namespace images = test_support::sound_images;
namespace request = generated::sound::player_request;

// The structures planted here sit far apart in console memory, so a stray write from one to the
// next would show up as a wrong word, not a plausible one.
constexpr uint32_t channel_array = 0x80200000;
// Channels 0 to 3 are unvoiced and 4 to 7 voiced. Effects land in the upper half, so the first one
// started on an idle player takes channel 4.
constexpr uint32_t channel_total = 8;  // 4 voiced
constexpr uint32_t bank = 0x80300000;
constexpr uint32_t other_bank = 0x80302000;
constexpr uint32_t ring = 0x80310000;
constexpr uint32_t song = 0x80320000;
constexpr uint32_t other_song = 0x80328000;
constexpr uint32_t sample_bank = 0x80330000;
constexpr uint32_t other_sample_bank = 0x80334000;
constexpr uint32_t busy = 0x80340000;  // a read pointer of a busy channel
constexpr uint32_t no_handle = 0;

// The own priorities 5, 3 and 4 are what a start with priority -1 picks up: effect 1 gets 3. The
// sound map is the identity, so a sound number is also the index into the built sequences.
images::EffectBankContents effect_bank_contents() {
    return {.sound_map = {0, 1, 2}, .effects = {{{0x90, 0x01}, 5}, {{0x91, 0x02}, 3}, {{0x92, 0x03}, 4}}};
}

// Track 1 is left empty on purpose, so a start takes three channels: control, track 0 and track 2.
// Only track 0 has volume and pitch sequences, which lets the tests tell a sequence address from
// the 0 stored when there is none.
images::SongContents song_contents() {
    return {.tracks = {{.main = {0x3C, 0x10}, .volume = {0x40}, .pitch = {0x41}}, {}, {.main = {0x3E, 0x20}}},
            .control = {0x80, 0x81}};
}

// Tests plant channel states directly with the helpers, call one player routine, then read the
// channel fields back. No player tick runs in between, so countdowns and read pointers stay
// exactly as the called routine left them.
class SoundInterface : public MusicPlayerTest {
protected:
    // The channel array and its length are planted first, then the channels are reset one by one,
    // and the banks are handed over last. Tests that need another starting state overwrite words
    // after this.
    void SetUp() override {
        MusicPlayerTest::SetUp();
        store_u32(rdram, player::rate, 60);
        store_u32(rdram, player::channel_count, channel_total);
        store_u32(rdram, player::channels, channel_array);
        // Handles count up from 1 in each test, so an expected handle tells how many starts
        // succeeded before it.
        store_u32(rdram, player::next_handle, 1);
        store_u32(rdram, player::ring_entries, ring);
        store_u32(rdram, player::ring_length, 64);
        for (uint32_t c = 0; c < channel_total; ++c) {
            call(func_8007F13C, {ch(c)});
        }
        effects = images::build_effect_bank(effect_bank_contents());
        images::place(rdram, bank, effects.bytes);
        images::place(rdram, other_bank, effects.bytes);
        call(func_8007D96C, {bank});
        // Handing over a second bank does not displace the first: the tests expect plain effect
        // starts to come from bank, and reach other_bank through the one-shot selection.
        call(func_8007D96C, {other_bank});
        songs = images::build_song(song_contents());
        // The song is placed with its offsets as built; the player turns them into addresses when
        // the song is set up.
        images::place(rdram, song, songs.bytes);
    }

    static uint32_t ch(uint32_t c) {
        return channel_array + c * channel::size;
    }
    uint32_t word(uint32_t c, uint32_t field) const {
        return load_u32(rdram, ch(c) + field);
    }
    // Gives the address within bank, not other_bank. Both hold the same bytes, so an effect from
    // other_bank has its sequence at another address.
    uint32_t sequence_of(uint32_t effect) const {
        return bank + effects.sequences[effect];
    }

    // Returns the new handle, or 0 when nothing started. A priority of -1 asks for the effect's
    // own; the cast passes it on as the bit pattern 0xFFFFFFFF.
    uint32_t start_effect(uint32_t effect, uint32_t retrigger, int32_t priority, uint32_t volume = 0x300,
                          uint32_t pan = 0x20) {
        return call(func_8007D1E0, {effect, volume, pan, retrigger, static_cast<uint32_t>(priority)});
    }
    // Marks a channel as playing an effect without going through the player, so next_handle does
    // not advance. The song field is left alone, so use it on a channel that carries no song.
    void play_effect(uint32_t c, int32_t priority, uint32_t handle = 0x99) {
        // A nonzero read pointer is what makes a channel busy; storing 0 here frees it again,
        // whatever its other fields hold.
        store_u32(rdram, ch(c) + channel::read_pointer, busy);
        store_u32(rdram, ch(c) + channel::effect_bank, bank);
        store_u32(rdram, ch(c) + channel::priority, static_cast<uint32_t>(priority));
        store_u32(rdram, ch(c) + channel::handle, handle);
    }
    // Leaves the effect bank and the flags as they were. A channel that carried an effect needs
    // its bank cleared first, and a held or control channel needs its flags planted afterwards.
    void play_song(uint32_t c, uint32_t record, uint32_t main = busy, uint32_t handle = 0x98) {
        store_u32(rdram, ch(c) + channel::read_pointer, busy);
        store_u32(rdram, ch(c) + channel::song, record);
        // The channel choice compares this with a track's start address. The default, busy,
        // matches no track of the song.
        store_u32(rdram, ch(c) + channel::main_sequence, main);
        store_u32(rdram, ch(c) + channel::handle, handle);
    }
    uint32_t count(uint32_t handle) {
        return call(func_8007D4F8, {handle});
    }

    // Offsets within the image, valid for both banks because the same bytes are placed twice.
    images::EffectBankImage effects;
    images::SongImage songs;
};

// The song on channel 4 pushes the first effect to channel 5 and the second to 6.
TEST_F(SoundInterface, AnEffectStartsOnTheFirstFreeVoicedChannelUnderANewHandle) {
    play_song(4, other_song);
    play_effect(0, 0);  // unvoiced channels never carry effects
    EXPECT_EQ(start_effect(1, 0, -1), 1u);
    EXPECT_EQ(word(5, channel::handle), 1u);
    EXPECT_EQ(load_u16(rdram, ch(5) + channel::effect_number), 1);
    EXPECT_EQ(word(5, channel::effect_bank), bank);
    EXPECT_EQ(load_u16(rdram, ch(5) + channel::interface_volume), 0x300);
    EXPECT_EQ(load_u16(rdram, ch(5) + channel::interface_pan), 0x20);
    EXPECT_EQ(load_s32(rdram, ch(5) + channel::priority), 3);  // the effect's own priority
    EXPECT_EQ(word(5, channel::main_sequence), sequence_of(1));
    // The read pointer equals the sequence start because no tick has consumed a byte yet.
    EXPECT_EQ(word(5, channel::read_pointer), sequence_of(1));
    EXPECT_EQ(load_u32(rdram, player::next_handle), 2u);
    EXPECT_EQ(word(4, channel::song), other_song);

    EXPECT_EQ(start_effect(2, 0, 9), 2u);  // a given priority is kept
    EXPECT_EQ(load_s32(rdram, ch(6) + channel::priority), 9);
}

// The bank's own sample bank wins over the selected one, which serves when the bank names none.
// The selection is used up by the start either way.
TEST_F(SoundInterface, TheEffectsSampleBankOrElseTheSelectedOneIsUsedAndTheSelectionIsCleared) {
    store_u32(rdram, sample_bank + generated::sound::sample_bank::flags, generated::sound::sample_bank::installed_bit);
    struct Case {
        uint32_t banks_own, selected, expected;
    };
    for (Case c : {Case{0, sample_bank, sample_bank}, Case{other_sample_bank, sample_bank, other_sample_bank},
                   Case{other_sample_bank, 0, other_sample_bank}}) {
        store_u32(rdram, bank + generated::sound::effect_bank::sample_bank, c.banks_own);
        // The call returns the selection in force, and passing 0 would keep an old one. The third
        // case therefore gets 0 back only because the second start cleared the selection.
        EXPECT_EQ(call(func_8007D7E0, {c.selected}), c.selected);
        uint32_t handle = start_effect(0, 0, -1);
        // Nothing ends between the cases, so handles 1, 2 and 3 sit on channels 4, 5 and 6.
        uint32_t c_number = 4 + handle - 1;
        EXPECT_EQ(word(c_number, channel::sample_bank), c.expected) << handle;
        EXPECT_EQ(load_u32(rdram, player::selected_sample_bank), 0u) << handle;
    }
}

TEST_F(SoundInterface, RetriggerRestartsTheSameEffectOfTheSameBankOnItsChannel) {
    ASSERT_EQ(start_effect(0, 1, -1), 1u);                                // none playing: a new channel
    // Moves the pointer off the start, so that the restart below is visible as a change.
    store_u32(rdram, ch(4) + channel::read_pointer, sequence_of(0) + 1);  // it has played a byte
    EXPECT_EQ(start_effect(0, 1, -1), 2u);
    EXPECT_EQ(word(4, channel::handle), 2u);
    EXPECT_EQ(word(4, channel::read_pointer), sequence_of(0));  // from the start again
    EXPECT_EQ(load_s32(rdram, ch(4) + channel::priority), 5);
    EXPECT_EQ(count(1), 0u);  // the old handle is gone
    EXPECT_EQ(count(2), 1u);
    // The restart reused channel 4 and took no second one.
    EXPECT_EQ(word(5, channel::read_pointer), 0u);

    EXPECT_EQ(start_effect(0, 0, -1), 3u);  // without retrigger: another channel
    EXPECT_EQ(word(5, channel::handle), 3u);

    // The same effect number from the one-shot bank is another sound; the bank is used once.
    call(func_8007DA04, {other_bank});
    // Retrigger is set and channels 4 and 5 play effect 0, but from bank, so neither matches and
    // channel 6 is taken.
    EXPECT_EQ(start_effect(0, 1, -1), 4u);
    EXPECT_EQ(word(6, channel::effect_bank), other_bank);
    EXPECT_EQ(load_u32(rdram, player::one_shot_effect_bank), 0u);
    EXPECT_EQ(start_effect(0, 0, -1), 5u);
    EXPECT_EQ(word(7, channel::effect_bank), bank);
}

// A start with all voiced channels busy must rank strictly above the effect it replaces. Among
// equals the first channel loses its sound.
TEST_F(SoundInterface, WithNoFreeChannelAnEffectTakesTheLowestPriorityEffectOnlyWhenItRanksAbove) {
    for (uint32_t c = 4; c < channel_total; ++c) {
        play_effect(c, 5, 0x90 + c);
    }
    // Priority 5 against four effects of priority 5 is a tie, so the start is refused.
    EXPECT_EQ(start_effect(1, 0, 5), 0u);
    // A refused start uses up no handle, so the next success still gets 1.
    EXPECT_EQ(load_u32(rdram, player::next_handle), 1u);
    for (uint32_t c = 4; c < channel_total; ++c) {
        EXPECT_EQ(word(c, channel::handle), 0x90 + c);
    }
    EXPECT_EQ(start_effect(1, 0, 6), 1u);  // the first of the priority-5 channels
    EXPECT_EQ(word(4, channel::handle), 1u);

    // Channels 4 to 7 now hold 5, 2, 2 and 7. A start with 3 beats the two at 2 and takes channel
    // 5; channel 6 keeps handle 0x96.
    const int32_t priorities[] = {5, 2, 2, 7};
    for (uint32_t c = 4; c < channel_total; ++c) {
        play_effect(c, priorities[c - 4], 0x90 + c);
    }
    EXPECT_EQ(start_effect(1, 0, 3), 2u);  // the lowest, the first of equals
    EXPECT_EQ(word(5, channel::handle), 2u);
    EXPECT_EQ(word(6, channel::handle), 0x96u);

    // A free channel is taken even when a lower-priority effect plays.
    store_u32(rdram, ch(6) + channel::read_pointer, 0);
    play_effect(7, 0, 0x97);
    EXPECT_EQ(start_effect(1, 0, 9), 3u);
    EXPECT_EQ(word(6, channel::handle), 3u);
    EXPECT_EQ(word(7, channel::handle), 0x97u);

    // Songs' channels are never taken by effects.
    for (uint32_t c = 4; c < channel_total; ++c) {
        // play_song does not clear the bank left by the earlier effects, so it is cleared here to
        // leave channels that carry a song alone.
        store_u32(rdram, ch(c) + channel::effect_bank, 0);
        play_song(c, other_song);
    }
    EXPECT_EQ(start_effect(1, 0, 100), 0u);
}

// A failed start still clears the selected sample bank, so the selection cannot leak into a later
// sound.
TEST_F(SoundInterface, WithoutAnEffectBankNothingStarts) {
    store_u32(rdram, player::default_effect_bank, 0);
    store_u32(rdram, player::selected_sample_bank, sample_bank);
    EXPECT_EQ(start_effect(0, 0, -1), 0u);
    EXPECT_EQ(load_u32(rdram, player::selected_sample_bank), 0u);
    EXPECT_EQ(word(4, channel::read_pointer), 0u);
}

// The channels stay held until the request posted to the ring is handled, so the flags still show
// the held bit here.
TEST_F(SoundInterface, ASongSetsUpItsControlAndTrackChannelsHeldUnderOneHandleAndPostsTheirRelease) {
    store_u32(rdram, player::next_handle, 7);
    // Written straight into the player's word, so the bank needs no installed bit.
    store_u32(rdram, player::selected_sample_bank, sample_bank);
    EXPECT_EQ(call(func_8007CEE0, {song}), 7u);
    struct Expected {
        uint32_t c, flags, main, volume, pitch;
    };
    // Flag 1 marks a held channel and 2 the control track, hence 3 on channel 0. Track 2 lands on
    // channel 5 since track 1 is empty, and its missing volume and pitch sequences read as 0.
    for (Expected e : {Expected{0, 3, song + songs.control, 0, 0},
                       Expected{4, 1, song + songs.tracks[0], song + songs.volumes[0], song + songs.pitches[0]},
                       Expected{5, 1, song + songs.tracks[2], 0, 0}}) {
        EXPECT_EQ(word(e.c, channel::flags), e.flags) << e.c;
        EXPECT_EQ(word(e.c, channel::handle), 7u) << e.c;
        EXPECT_EQ(word(e.c, channel::song), song) << e.c;
        EXPECT_EQ(load_u8(rdram, ch(e.c) + channel::velocity_bytes), 1) << e.c;
        EXPECT_EQ(word(e.c, channel::main_sequence), e.main) << e.c;
        EXPECT_EQ(word(e.c, channel::read_pointer), e.main) << e.c;
        EXPECT_EQ(word(e.c, channel::volume_sequence_start), e.volume) << e.c;
        EXPECT_EQ(word(e.c, channel::volume_sequence), e.volume) << e.c;
        EXPECT_EQ(word(e.c, channel::pitch_sequence_start), e.pitch) << e.c;
        EXPECT_EQ(word(e.c, channel::pitch_sequence), e.pitch) << e.c;
        EXPECT_EQ(word(e.c, channel::sample_bank), sample_bank) << e.c;  // selected when it was reset
    }
    EXPECT_EQ(word(6, channel::read_pointer), 0u);  // the empty track takes no channel
    EXPECT_EQ(count(7), 3u);
    EXPECT_EQ(load_u32(rdram, player::next_handle), 8u);
    EXPECT_EQ(load_u32(rdram, player::selected_sample_bank), 0u);
    EXPECT_EQ(load_u32(rdram, player::ring_write), 1u);  // request 1 with the handle
    EXPECT_EQ(load_u8(rdram, ring + request::code), 1);
    EXPECT_EQ(load_u32(rdram, ring + request::argument), 7u);
}

// With 64 entries, write index 0 would advance to 1, which is the read index, so no request fits.
// The song is set up and gets its handle all the same.
TEST_F(SoundInterface, ASongStartedWhileTheRingIsFullStaysHeld) {
    store_u32(rdram, player::ring_read, 1);  // the write index 0 is one behind it: full
    EXPECT_EQ(call(func_8007CEE0, {song}), 1u);
    EXPECT_EQ(load_u32(rdram, player::ring_write), 0u);  // no release request
    EXPECT_EQ(word(0, channel::flags), 3u);
    EXPECT_EQ(word(4, channel::flags), 1u);
    EXPECT_EQ(word(5, channel::flags), 1u);
    // The fade of 5 does not delay held channels. Clearing the held bit takes channel 4 from 1 to
    // 0.
    EXPECT_EQ(call(func_8007D444, {1, 5}), 3u);  // a stop ends it: each held channel runs one tick
    EXPECT_EQ(word(4, channel::flags), 0u);
}

// The cases follow the order in which the rules give way to one another: a free channel, an
// effect's, another song's, the one playing the track, and last a fixed number.
TEST_F(SoundInterface, ASongsTrackTakesTheFirstChannelTheRulesGive) {
    call(func_8007F6D0, {song});  // relocated; channels 0, 4 and 5 set up
    // Absolute addresses, comparable with the main_sequence words of the channels.
    uint32_t track0 = song + songs.tracks[0];
    uint32_t track2 = song + songs.tracks[2];
    // Only channel state is reset; the relocated song stays in memory for all the cases.
    auto reset_all = [&] {
        for (uint32_t c = 0; c < channel_total; ++c)
            call(func_8007F13C, {ch(c)});
    };
    auto all_voiced = [&](auto state) {
        for (uint32_t c = 4; c < channel_total; ++c) {
            state(c);
        }
    };
    struct Case {
        const char* rule;
        std::function<void()> plant;
        int32_t track;
        uint32_t channel;
    };
    const Case cases[] = {
        {"the control track: a free unvoiced channel",
         [&] {
             play_song(0, other_song);
         },
         -1, 1},
        {"a free voiced channel",
         [&] {
             for (uint32_t c = 0; c < 5; ++c)
                 play_song(c, other_song);
         },
         -1, 5},
        {"the lowest-priority effect, the last of equals",
         [&] {
             // Channels 4 to 7 get 3, 1, 1 and 2. The lowest is 1, on 5 and 6, and the later one
             // is chosen, whereas an effect start takes the earlier of equals.
             const int32_t priorities[] = {3, 1, 1, 2};
             all_voiced([&](uint32_t c) {
                 play_effect(c, priorities[c - 4]);
             });
         },
         0, 6},
        {"another song's channel",
         [&] {
             all_voiced([&](uint32_t c) {
                 play_song(c, song);
             });
             play_song(6, other_song);
         },
         0, 6},
        {"the channel playing the track",
         [&] {
             all_voiced([&](uint32_t c) {
                 play_song(c, song);
             });
             // Replants channel 5 with the start of track 2, the one channel whose main sequence
             // matches the track asked for.
             play_song(5, song, track2);
         },
         2, 5},
        {"track mod voiced channels, plus 4",
         [&] {
             all_voiced([&](uint32_t c) {
                 // One byte past track 0's start matches no track, so the choice falls through to
                 // the arithmetic: 2 mod 4 is 2, plus 4 gives channel 6.
                 play_song(c, song, track0 + 1);
             });
         },
         2, 6},
        {"the control track with everything busy: channel 3",
         [&] {
             // Fills the unvoiced channels as well, since a free one among them would be taken
             // first. The result also fits the previous rule if the remainder keeps its sign: -1 +
             // 4 = 3.
             for (uint32_t c = 0; c < channel_total; ++c) {
                 play_song(c, song, track0);
             }
         },
         -1, 3},
    };
    for (const Case& c : cases) {
        reset_all();
        c.plant();
        EXPECT_EQ(call(func_8007F278, {song, static_cast<uint32_t>(c.track)}), c.channel) << c.rule;
    }
}

// A started channel counts down over the fade, while a held one has not sounded yet and ends at
// once. A channel already stopping keeps its countdown and is not counted again.
TEST_F(SoundInterface, AStopFadesStartedChannelsAndEndsHeldOnesOnceCountingOnlyThoseItStopped) {
    // Free channels must not match handle 0, or this call would set countdowns across the idle
    // player.
    EXPECT_EQ(call(func_8007D444, {no_handle, 10}), 0u);
    for (uint32_t c = 0; c < channel_total; ++c) {
        EXPECT_EQ(load_s32(rdram, ch(c) + channel::stop_countdown), -1) << c;  // free channels too
    }
    play_effect(4, 1, 7);
    play_song(0, song, busy, 7);
    store_u32(rdram, ch(0) + channel::flags, 3);  // a held control track
    play_effect(5, 1, 8);
    // Counts channels 4 and 0; channel 5 has handle 8 and is left alone.
    EXPECT_EQ(call(func_8007D444, {7, 10}), 2u);
    EXPECT_EQ(load_s32(rdram, ch(4) + channel::fade_length), 10);
    EXPECT_EQ(load_s32(rdram, ch(4) + channel::stop_countdown), 10);
    // The requested fade of 10 is ignored for the held channel: length 1 and countdown 0 end it at
    // its next tick.
    EXPECT_EQ(load_s32(rdram, ch(0) + channel::fade_length), 1);
    EXPECT_EQ(load_s32(rdram, ch(0) + channel::stop_countdown), 0);
    EXPECT_EQ(word(0, channel::flags), 2u);       // released to run its last tick
    EXPECT_EQ(call(func_8007D444, {7, 20}), 0u);  // already fading
    EXPECT_EQ(load_s32(rdram, ch(4) + channel::stop_countdown), 10);

    EXPECT_EQ(call(func_8007D444, {8, 0}), 1u);  // fade 0: ends at the next player tick
    EXPECT_EQ(load_s32(rdram, ch(5) + channel::fade_length), 1);
    EXPECT_EQ(load_s32(rdram, ch(5) + channel::stop_countdown), 0);
}

// Bit 0 of the flags selects effects and bit 1 music, the control track included. Flags 2
// therefore stops channels 0 and 5 but not the effect on 4.
TEST_F(SoundInterface, StoppingByKindTakesEffectsMusicOrBothAndLeavesFreeAndStoppingChannels) {
    struct Case {
        uint32_t flags;
        std::vector<int32_t> countdowns;  // channels 0, 4, 5, 6, 7 afterwards
    };
    for (const Case& c : {Case{0, {-1, -1, -1, 3, -1}}, Case{1, {-1, 12, -1, 3, -1}}, Case{2, {12, -1, 12, 3, -1}},
                          Case{3, {12, 12, 12, 3, -1}}}) {
        for (uint32_t n = 0; n < channel_total; ++n)
            call(func_8007F13C, {ch(n)});
        play_song(0, song);
        store_u32(rdram, ch(0) + channel::flags, 2);  // a started control track
        play_effect(4, 1);
        play_song(5, song);
        play_effect(6, 1);
        // A stop already under way; its 3 must survive the new fade of 12.
        store_u32(rdram, ch(6) + channel::stop_countdown, 3);
        // A leftover effect bank does not make the channel busy: its read pointer is 0, so it must
        // keep -1.
        store_u32(rdram, ch(7) + channel::effect_bank, bank);  // free
        call(func_8007D2F8, {c.flags, 12});
        std::vector<int32_t> countdowns;
        for (uint32_t n : {0u, 4u, 5u, 6u, 7u}) {
            countdowns.push_back(load_s32(rdram, ch(n) + channel::stop_countdown));
        }
        EXPECT_EQ(countdowns, c.countdowns) << "flags " << c.flags;
    }
}

// Handle 9 spans a voiced and an unvoiced channel, so each setter should report 2. Channel 5,
// under handle 10, shows that others are left alone.
TEST_F(SoundInterface, TheSettersChangeEveryChannelOfTheHandleAndCountThem) {
    play_effect(4, 1, 9);
    play_song(0, song, busy, 9);
    play_effect(5, 1, 10);
    store_f32(rdram, ch(4) + channel::fine_tune, 0.25f);
    store_f32(rdram, ch(4) + channel::pitch_offset, 3.0f);

    EXPECT_EQ(call(func_8007D550, {9, 0x1234}), 2u);
    EXPECT_EQ(call(func_8007D5B0, {9, 0x33}), 2u);
    EXPECT_EQ(call_with(func_8007D620, 9u, 0.5f), 2u);
    for (uint32_t c : {0u, 4u}) {
        EXPECT_EQ(load_u16(rdram, ch(c) + channel::interface_volume), 0x1234) << c;
        EXPECT_EQ(load_u16(rdram, ch(c) + channel::interface_pan), 0x33) << c;
        // Setting the pan also overwrites last_pan with 0xFF, a value different from the 0x33 just
        // stored.
        EXPECT_EQ(load_u8(rdram, ch(c) + channel::last_pan), 0xFF) << c;
    }
    // The new offset 0.5 is added to the channel's fine tune 0.25; the old 3.0 plays no part.
    // Channel 0 has no fine tune planted and ends at 0.5.
    EXPECT_EQ(load_f32(rdram, ch(4) + channel::pitch_offset), 0.75f);  // replaces the previous offset
    EXPECT_EQ(load_f32(rdram, ch(0) + channel::pitch_offset), 0.5f);
    EXPECT_EQ(load_u16(rdram, ch(5) + channel::interface_volume), 0x80);

    // Handle 0 matches nothing, free channels included.
    EXPECT_EQ(call(func_8007D550, {no_handle, 1}), 0u);
    EXPECT_EQ(call(func_8007D5B0, {no_handle, 1}), 0u);
    EXPECT_EQ(call_with(func_8007D620, no_handle, 1.0f), 0u);
    EXPECT_EQ(count(no_handle), 0u);
    EXPECT_EQ(load_u16(rdram, ch(7) + channel::interface_volume), 0x80);
    EXPECT_EQ(load_u16(rdram, ch(7) + channel::interface_pan), 0x80);
    EXPECT_EQ(count(9), 2u);
}

TEST_F(SoundInterface, FlagsOfAHandlesChannelsAreMaskedThenSet) {
    play_effect(4, 1, 9);
    play_effect(6, 1, 9);
    play_effect(5, 1, 10);
    store_u32(rdram, ch(4) + channel::flags, 0xF0);
    store_u32(rdram, ch(6) + channel::flags, 0x03);
    store_u32(rdram, ch(5) + channel::flags, 0x03);
    // The result is (old & 0x32) | 0x100. 0xF0 keeps 0x30 and becomes 0x130; 0x03 keeps 0x02 and
    // becomes 0x102. Channel 5 has another handle and stays at 0x03.
    call(func_8007F93C, {9, 0x32, 0x100});
    EXPECT_EQ(word(4, channel::flags), 0x130u);
    EXPECT_EQ(word(6, channel::flags), 0x102u);
    EXPECT_EQ(word(5, channel::flags), 0x03u);
}

// The call returns the selection in force afterwards, so a refused bank shows up as the previous
// address coming back.
TEST_F(SoundInterface, OnlyAnInstalledSampleBankIsSelected) {
    namespace sb = generated::sound::sample_bank;
    store_u32(rdram, sample_bank + sb::flags, sb::installed_bit);
    // Sets all bits but the top one and still counts as not installed, so the test is on that
    // single bit and not on the word being nonzero.
    store_u32(rdram, other_sample_bank + sb::flags, 0x7FFFFFFF);
    EXPECT_EQ(call(func_8007D7E0, {sample_bank}), sample_bank);
    EXPECT_EQ(call(func_8007D7E0, {other_sample_bank}), sample_bank);  // not installed: kept
    // Passing 0 does not clear the selection; an effect or song start does that.
    EXPECT_EQ(call(func_8007D7E0, {0}), sample_bank);
    EXPECT_EQ(load_u32(rdram, player::selected_sample_bank), sample_bank);
}

}  // namespace

}  // namespace sound_interface_test
