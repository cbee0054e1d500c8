// The music player's tick and event step over sequences written with the test's own command
// table, and its random generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sequence_fixture.h"
#include "support/child_process.h"

namespace sequence_player_test {

namespace {

using namespace sequence_test;
using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// The tests play on channel 4. The control-track test below passes channel 0 to the same routine
// with -4, which is the channel number less 4, so 4 is the first channel whose number there is not
// negative.
constexpr uint32_t c = 4;
constexpr uint32_t held_length_high = 0xFF;  // 0xFF 0xFF: a length of 0x7FFF

class SequencePlayer : public SequenceTest {
protected:
    // The volumes sent to channel k's voice since the last look.
    std::vector<uint32_t> volumes_sent(uint32_t k) {
        // Updates of other types are skipped here but are dropped with the rest by forget_sent
        // below, so a test that also wants to see a start or a stop must look at sent() before it
        // calls this.
        std::vector<uint32_t> volumes;
        for (const Update& u : sent(k)) {
            if (u.type == type::volume) {
                volumes.push_back(u.data);
            }
        }
        forget_sent(k);
        return volumes;
    }
    // Unlike volumes_sent, this leaves the record as it is. A start sent earlier still counts, so
    // call forget_sent first when only the next step matters.
    bool started_a_wave(uint32_t k) const {
        for (const Update& u : sent(k)) {
            if (u.type == type::start) {
                return true;
            }
        }
        return false;
    }
    // The note the last event step played: its target pitch less wave 0's tuning of 0.
    float note_played(uint32_t k) const {
        return load_f32(rdram, ch(k) + channel::target_pitch);
    }
};

TEST_F(SequencePlayer, AVelocityByteWithBit7BecomesTheDefaultAndEndsVelocityBytes) {
    play_effect(c, {0x3C, 0xE4, 0x10, 0x3E, 0x10, end_command});
    // With this set, the step reads note, velocity, length: 0x3C is note 60, 0xE4 is velocity 0x64
    // with bit 7 on top, and 0x10 is 16 ticks.
    store_u8(rdram, ch(c) + channel::velocity_bytes, 1);
    event_step(c);
    EXPECT_EQ(note_played(c), 60.0f);
    EXPECT_EQ(byte(c, channel::velocity), 0x64u);
    EXPECT_EQ(half(c, channel::note_length), 16u);
    EXPECT_EQ(byte(c, channel::default_velocity), 0x64u);
    EXPECT_EQ(byte(c, channel::velocity_bytes), 0u);
    // Event times count in 1/256 of a tick, so 16 ticks move the time on by 16 x 256.
    EXPECT_EQ(word(c, channel::next_event_time), 16u * 256);
    EXPECT_EQ(word(c, channel::read_pointer), sequence(c) + 3);

    // The second note has only two bytes, 0x3E 0x10. If velocity bytes were still on, 0x10 would
    // be taken as the velocity and the end command as the start of the length.
    event_step(c);
    EXPECT_EQ(note_played(c), 62.0f);
    EXPECT_EQ(byte(c, channel::velocity), 0x64u);
    EXPECT_EQ(half(c, channel::note_length), 16u);
    EXPECT_EQ(word(c, channel::note_start), 16u * 256);
    EXPECT_EQ(word(c, channel::next_event_time), 32u * 256);

    // A velocity byte without bit 7 is this note's only.
    play_effect(c, {0x3C, 0x22, 0x01, 0x3C, 0x01});
    // The first sequence ended velocity bytes, so they are turned on again for this one.
    store_u8(rdram, ch(c) + channel::velocity_bytes, 1);
    event_step(c);
    EXPECT_EQ(byte(c, channel::velocity), 0x22u);
    EXPECT_EQ(byte(c, channel::default_velocity), 0x64u);
    EXPECT_EQ(byte(c, channel::velocity_bytes), 1u);
}

TEST_F(SequencePlayer, NoteLengthsComeFromTheSequenceOrTheDefault) {
    // The consumed field is how far the read pointer moves. It shows whether a length byte was
    // read or left for the next event, which the length alone would not.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t default_length;
        uint8_t explicit_once;
        uint32_t length, consumed;
    };
    // A first length byte with bit 7 set is the high part of a two-byte length: 0x81 0x00 gives
    // (0x81 & 0x7F) x 256 + 0 = 256. With a default length of 12 and no explicit flag, 0x05 stays
    // unread and the pointer moves by 1.
    const Case cases[] = {
        {"one byte", {0x3C, 0x05}, 0, 0, 5, 2},
        {"0x81 0x00 is 256 ticks", {0x3C, 0x81, 0x00}, 0, 0, 256, 3},
        {"the default length, no length byte", {0x3C, 0x05}, 12, 0, 12, 1},
        {"a length once despite the default", {0x3C, 0x05}, 12, 1, 5, 2},
    };
    for (const Case& k : cases) {
        play_effect(c, k.bytes);
        store_u16(rdram, ch(c) + channel::default_note_length, k.default_length);
        store_u8(rdram, ch(c) + channel::explicit_length_once, k.explicit_once);
        // Starting from 0x100 rather than 0 shows that the length is added to the old event time:
        // 5 ticks give 0x100 + 5 x 256 = 0x600.
        store_u32(rdram, ch(c) + channel::next_event_time, 0x100);
        event_step(c);
        EXPECT_EQ(half(c, channel::note_length), k.length) << k.name;
        EXPECT_EQ(word(c, channel::read_pointer), sequence(c) + k.consumed) << k.name;
        EXPECT_EQ(word(c, channel::next_event_time), 0x100 + k.length * 256) << k.name;
        // The flag lasts for one note: it is 0 after the step in the case that set it, and stays 0
        // in the others.
        EXPECT_EQ(byte(c, channel::explicit_length_once), 0u) << k.name;
    }
}

TEST_F(SequencePlayer, ARestStartsNoWaveAndSendsAnEnvelopeBeforeReleaseIntoRelease) {
    // Stages 0 to 3 come before release and are moved into stage 4. Stages 4 and 5 must come
    // through the step with their fields unchanged.
    for (uint8_t stage = 0; stage <= 5; ++stage) {
        play_effect(c, {static_cast<uint8_t>(generated::sound::rest_note), 0x04});
        forget_sent(c);
        store_u8(rdram, ch(c) + channel::envelope_stage, stage);
        // The values 9, 0x50 and 0x1234 are markers: each differs from what the other branch
        // leaves, so a field that was written can be told from one that was left alone.
        store_u8(rdram, ch(c) + channel::envelope_countdown, 9);
        store_u8(rdram, ch(c) + channel::envelope_level, 0x50);
        store_u32(rdram, ch(c) + channel::clock, 0x1234);
        store_u32(rdram, ch(c) + channel::release_time, 0);
        event_step(c);
        EXPECT_FALSE(started_a_wave(c)) << int(stage);
        EXPECT_EQ(word(c, channel::pending_wave), 0u) << int(stage);
        EXPECT_EQ(half(c, channel::note_length), 4u) << "a rest keeps its time";
        // Going into release sets the countdown to 1, takes the clock as the release time and
        // keeps the current level, 0x50, as the level to fall from.
        bool releases = stage < 4;
        EXPECT_EQ(byte(c, channel::envelope_stage), releases ? 4u : stage) << int(stage);
        EXPECT_EQ(byte(c, channel::envelope_countdown), releases ? 1u : 9u) << int(stage);
        EXPECT_EQ(word(c, channel::release_time), releases ? 0x1234u : 0u) << int(stage);
        EXPECT_EQ(byte(c, channel::release_level), releases ? 0x50u : 0u) << int(stage);
        // Stages 4 and 5 expect 0 here although the step does not write the field, so the 0x50
        // left by stages 0 to 3 has to be cleared by hand.
        store_u8(rdram, ch(c) + channel::release_level, 0);
    }
}

TEST_F(SequencePlayer, ANoteStartsItsWaveNowOrAfterTheSoundingVoiceFellSilent) {
    // A silent voice: the wave starts at once, with the envelope and the effect amount.
    play_effect(c, {0x3C, 0x02, 0x3E, 0x02, 0x40, 0x02});
    // The amount sent below, 0x50, is neither the 0x40 nor the 0x20 stored here, so passing on
    // either value unchanged would fail the test.
    store_u8(rdram, ch(c) + channel::effect_amount, 0x40);
    store_u8(rdram, ch(c) + channel::effect_amount_floor, 0x20);
    event_step(c);
    // The whole list is compared, so the start must come before the effect amount and no volume
    // may be sent with them.
    EXPECT_EQ(sent(c), (std::vector<Update>{{type::start, waves[0]}, {type::effect_amount, 0x50}}));
    EXPECT_EQ(byte(c, channel::voice_sounding), 1u);
    EXPECT_EQ(byte(c, channel::envelope_stage), 1u);
    EXPECT_EQ(word(c, channel::pending_wave), 0u);

    // A voice sounding at a volume: it falls to 0 over one tick and the wave waits for the tick.
    forget_sent(c);
    // A last volume other than 0 is what makes the voice one that has to fall silent first. Sound
    // 1 then makes the waiting wave waves[1], distinct from the waves[0] already playing.
    store_u16(rdram, ch(c) + channel::last_volume, 0x1000);
    store_u16(rdram, ch(c) + channel::sound_number, 1);
    event_step(c);
    // Reading the volumes also empties the record, so the start seen after the tick below was sent
    // by that tick and not by this step.
    EXPECT_EQ(volumes_sent(c), std::vector<uint32_t>{0});
    EXPECT_EQ(half(c, channel::last_volume), 0u);
    EXPECT_EQ(word(c, channel::pending_wave), waves[1]);
    EXPECT_EQ(note_played(c), 62.0f + 12.0f) << "wave 1's base note raises it by an octave";
    tick();
    EXPECT_TRUE(started_a_wave(c));
    EXPECT_EQ(word(c, channel::pending_wave), 0u);

    // Tied: the sounding wave goes on.
    forget_sent(c);
    store_u8(rdram, ch(c) + channel::tie, 1);
    event_step(c);
    EXPECT_EQ(sent(c), std::vector<Update>{});
    EXPECT_EQ(word(c, channel::pending_wave), 0u);
}

TEST_F(SequencePlayer, ANoteOnAControlTrackKeepsItsTimeAndEnvelopeButReachesNoVoice) {
    play_effect(0, {0x3C, 0x03, end_command});
    store_u8(rdram, ch(0) + channel::effect_amount, 0x40);
    // Every voice's record is emptied first, so an update that went to the wrong voice shows up in
    // the last loop, whichever voice it reached.
    for (uint32_t k = 4; k < channel_total; ++k) {
        forget_sent(k);
    }
    call(func_8007DF8C, {ch(0), static_cast<uint32_t>(-4)});
    EXPECT_EQ(half(0, channel::note_length), 3u);
    EXPECT_EQ(word(0, channel::next_event_time), 3u * 256);
    EXPECT_EQ(byte(0, channel::envelope_stage), 1u);
    EXPECT_EQ(word(0, channel::pending_wave), 0u);
    EXPECT_EQ(byte(0, channel::voice_sounding), 0u);
    // This would be 0x40 if the amount stored above had been noted as sent.
    EXPECT_EQ(byte(0, channel::last_effect_amount), 0xFFu);
    for (uint32_t k = 4; k < channel_total; ++k) {
        EXPECT_EQ(sent(k), std::vector<Update>{}) << k;
    }
}

TEST_F(SequencePlayer, LoopCountsPlayTheBodyThatManyTimesAnd0xFFUntilStopped) {
    struct Case {
        uint8_t count;
        std::vector<float> notes;
    };
    const Case cases[] = {
        {3, {60, 60, 60, 62, 62}},
        {1, {60, 62, 62, 62, 62}},
        {0xFF, {60, 60, 60, 60, 60}},
        {0, {60, 60, 60, 60, 60}},
    };
    // The jump's operand 0x00 0x05 is the offset of the byte 0x3E. Count 3 plays note 60 three
    // times, then 62, then the jump brings 62 back. Count 0 acts like 0xFF: the body is still
    // repeating after five steps.
    for (const Case& k : cases) {
        // The sequence ends with note 62 repeated by a jump back to it.
        play_effect(c, {loop_start_command, k.count, 0x3C, 0x01, loop_end_command, 0x3E, 0x01, command(0x80080018),
                        0x00, 0x05, 0x00, 0x00, 0x00, 0x00});
        // A case that loops without end stops after five steps while still inside its loop. The
        // depth is put back to 0 so that the next case does not start nested in it.
        store_u8(rdram, ch(c) + channel::loop_depth, 0);
        std::vector<float> notes;
        for (int step = 0; step < 5; ++step) {
            event_step(c);
            notes.push_back(note_played(c));
        }
        EXPECT_EQ(notes, k.notes) << int(k.count);
    }
}

TEST_F(SequencePlayer, TheEndOfASequenceSilencesAndStopsItsVoice) {
    play_effect(c, {0x3C, 0x01, end_command});
    event_step(c);
    forget_sent(c);
    event_step(c);
    // A read pointer of 0 together with a handle of 0 marks the channel as free.
    EXPECT_EQ(word(c, channel::read_pointer), 0u);
    EXPECT_EQ(word(c, channel::handle), 0u);
    EXPECT_EQ(byte(c, channel::voice_sounding), 0u);
    // Volume 0 goes out before the stop. After a fade, where the volume is already 0, the stop
    // goes alone, as the held-note test shows.
    EXPECT_EQ(sent(c), (std::vector<Update>{{type::volume, 0}, {type::stop, 0}}));
}

TEST_F(SequencePlayer, TheTickRunsPendingRequestsFirstAndReturnsTheTickLength) {
    // A held effect released through the ring plays its first note in the same tick.
    play_effect(c, {0x3C, 0x04});
    store_u32(rdram, ch(c) + channel::flags, generated::sound::channel_flag::held);
    EXPECT_EQ(tick(), tick_microseconds);
    EXPECT_EQ(word(c, channel::read_pointer), sequence(c)) << "held: skipped";
    // The call only puts a request in the ring; the next tick carries it out before it steps the
    // channels, which is why the note is read in that same tick.
    call(func_8007D8B8, {0x51});
    // A length unlike the default shows that the tick returns the value held in memory and not a
    // constant.
    store_u32(rdram, player::tick_microseconds, 20000);
    EXPECT_EQ(tick(), 20000u);
    EXPECT_EQ(load_u32(rdram, player::ring_read), 1u);
    EXPECT_EQ(word(c, channel::flags), 0u);
    EXPECT_EQ(word(c, channel::read_pointer), sequence(c) + 2);
    // In 1/256 ticks, 409 is one whole tick and a part, which agrees with the single note tick
    // below.
    EXPECT_EQ(word(c, channel::clock), 409u);
    EXPECT_EQ(half(c, channel::note_ticks), 1u);
}

TEST_F(SequencePlayer, AHeldNoteReadsNoFurtherButTheChannelStillFadesAndStops) {
    play_effect(c, {0x3C, held_length_high, 0xFF, 0x3E, 0x01});
    for (int t = 0; t < 5; ++t) {
        tick();
    }
    EXPECT_EQ(half(c, channel::note_length), 0x7FFFu);
    EXPECT_EQ(word(c, channel::read_pointer), sequence(c) + 3);
    // The result is not needed; the call empties the record of what the first five ticks sent.
    volumes_sent(c);
    store_u8(rdram, ch(c) + channel::envelope_stage, 0);  // the envelope stays at full level
    store_u8(rdram, ch(c) + channel::envelope_level, 0x7F);

    // Full levels: volume 32,004; a stop with a fade of 10 player ticks.
    store_u16(rdram, ch(c) + channel::last_volume, 0);
    tick();
    EXPECT_EQ(volumes_sent(c), std::vector<uint32_t>{32004});
    EXPECT_EQ(call(func_8007D444, {0x51, 10}), 1u);
    std::vector<uint32_t> fade;
    for (int t = 1; t <= 10; ++t) {
        tick();
        // Tick t of the fade sends 32,004 x (10 - t) / 10, truncated: 28,803.6 becomes 28,803 at t
        // = 1, and t = 10 gives 0.
        for (uint32_t v : volumes_sent(c)) {
            fade.push_back(v);
        }
        // The tenth tick reaches volume 0 but keeps the channel. Only the tick after it frees the
        // channel and sends the stop.
        EXPECT_NE(word(c, channel::read_pointer), 0u) << "still playing after player tick " << t;
    }
    EXPECT_EQ(fade, (std::vector<uint32_t>{28803, 25603, 22402, 19202, 16002, 12801, 9601, 6400, 3200, 0}));
    tick();
    EXPECT_EQ(word(c, channel::read_pointer), 0u) << "free on the eleventh";
    EXPECT_EQ(word(c, channel::handle), 0u);
    EXPECT_EQ(byte(c, channel::voice_sounding), 0u);
    EXPECT_EQ(sent(c), (std::vector<Update>{{type::stop, 0}}));
    EXPECT_EQ(word(c, channel::read_pointer), 0u);
}

TEST_F(SequencePlayer, TheRandomGeneratorTurnsEightBitsAndStaysWithinHalfItsRange) {
    store_u32(rdram, player::random_state, 0x12345678);
    // A range of 0 gives 0 but still moves the state on, as the next line shows.
    EXPECT_EQ(call(func_8007F0A8, {0}), 0u);
    EXPECT_EQ(load_u32(rdram, player::random_state), 0x34567823u) << "bits 27..20 come round into the low byte";
    // 0x34567823 / 2^32 x 1000 = 204.4...: truncated.
    store_u32(rdram, player::random_state, 0x12345678);
    EXPECT_EQ(static_cast<int32_t>(call(func_8007F0A8, {1000})), 204);

    std::vector<int32_t> seen;
    for (int i = 0; i < 10000; ++i) {
        // Read as signed, the state is between -1/2 and 1/2 of 2^32, so a range of 10 gives -5 to
        // 5 and not 0 to 10.
        auto value = static_cast<int32_t>(call(func_8007F0A8, {10}));
        ASSERT_GE(value, -5) << i;
        ASSERT_LE(value, 5) << i;
        if (std::find(seen.begin(), seen.end(), value) == seen.end()) {
            seen.push_back(value);
        }
        ASSERT_EQ(call(func_8007F0A8, {0}), 0u) << i;
    }
    // Each new state is made only from bits of the last one, so the values may repeat in a cycle.
    // The check asks only that the generator is not stuck on one or two.
    EXPECT_GT(seen.size(), 2u);
}

TEST_F(SequencePlayer, ACommandWhoseTableEntryNamesNoRoutineEndsTheProgram) {
    play_effect(c, {0xF0, 0x3C});
    test_support::audio_game_data::plant_sequence_command(rdram, 0xF0, 0x80123450);
    // The step ends the whole process with status 1, so it runs in a child, and the test reads the
    // message from the child's error output.
    auto outcome = test_support::run_in_child([&] {
        event_step(c);
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.err.find("Failed to find function at 0x80123450"), std::string::npos) << outcome.err;
}

}  // namespace

}  // namespace sequence_player_test
