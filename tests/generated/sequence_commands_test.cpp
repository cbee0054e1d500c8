// The sequence commands one by one, each called as the event step calls it: (channel, address of
// its first operand byte), v0 the address of the next sequence byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sequence_fixture.h"

namespace sequence_commands_test {

namespace {

using namespace sequence_test;
using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
namespace constant = generated::sound::player_constant;

// The operand area lies above the fixture's own regions, which start at 0x80200000 and end with
// the song at 0x80260000, so filling it leaves the channels, voices and banks alone.
constexpr uint32_t operands = 0x80280000;
// Channel 4 is the first one with a voice. run() uses it unless a test names another channel.
constexpr uint32_t c = 4;

// Calls single handlers without the event step around them. No command byte is fetched and no
// helper writes the channel's read pointer, so where a command goes on reading is seen only in the
// address it returns.
class SequenceCommands : public SequenceTest {
protected:
    // Calls the handler at `handler` through the function lookup with `bytes` as its operands;
    // returns the number of operand bytes it consumed (or the raw v0 when that is 0).
    uint32_t run(uint32_t handler, const std::vector<uint8_t>& bytes, uint32_t on = c) {
        // Clearing 16 bytes first keeps operands of an earlier call from showing through: after
        // {0x01, 0x02} a call with {7} sees 7 followed by zeros. Operand lists must stay within
        // these 16 bytes for that to hold.
        recomp::fill_console(rdram, operands, 0, 16);
        recomp::copy_to_console(rdram, operands, bytes.data(), static_cast<uint32_t>(bytes.size()));
        uint32_t next = call(recomp::overlays::get_function(handler), {ch(on), operands});
        // The address 0 needs its own case, because 0 - operands would wrap to 0x7FD80000. A
        // result of 0 therefore stands both for a command without operands and for one that
        // returned address 0.
        return next == 0 ? 0 : next - operands;
    }
    // A width other than 1 or 2 is read as a word. Narrow fields come back zero-extended, so a
    // transposition of -12 compares as 0xF4.
    uint32_t field(uint32_t on, uint32_t offset, uint32_t width) const {
        return width == 1 ? byte(on, offset) : width == 2 ? half(on, offset) : word(on, offset);
    }
    // Takes the same widths as field() and cuts the value to them, which lets a table keep all its
    // values as uint32_t.
    void set_field(uint32_t on, uint32_t offset, uint32_t width, uint32_t value) {
        if (width == 1) {
            store_u8(rdram, ch(on) + offset, static_cast<uint8_t>(value));
        } else if (width == 2) {
            store_u16(rdram, ch(on) + offset, static_cast<uint16_t>(value));
        } else {
            store_u32(rdram, ch(on) + offset, value);
        }
    }
    // The handlers read these doubles from console memory, so a test that plants its own can work
    // out the expected results by hand.
    void plant(uint32_t address, double value) {
        test_support::audio_game_data::plant_player_double(rdram, address, value);
    }
};

TEST_F(SequenceCommands, SettersStoreTheirOperandOrValueAndConsumeTheirOperands) {
    using namespace generated::sound::music_channel;
    // One row plants `before` in a field, runs the handler and expects `after` there. The two
    // differ in each row except the two skip commands, where an unchanged note pan is the point.
    struct Case {
        const char* name;
        uint32_t handler;
        std::vector<uint8_t> bytes;
        uint32_t offset, width, before, after, consumed;
    };
    // Sound number, default note length and key map index use a number of one or two bytes: 0x05
    // stands alone, while 0x81 0x02 has the top bit set and gives (0x81 & 0x7F) * 256 + 2 = 0x102.
    // The fixed gate instead takes two plain bytes, 0x01 0x02. Rows that repeat a handler check
    // another field it writes, such as the release lead and the fixed gate clearing each other.
    const Case cases[] = {
        {"sound number, one byte", 0x8007F9B0, {0x05}, sound_number, 2, 0, 5, 1},
        {"sound number, two bytes", 0x8007F9B0, {0x81, 0x02}, sound_number, 2, 0, 0x102, 2},
        {"glide off", 0x8007FA00, {}, glide_time, 1, 9, 0, 0},
        {"release lead", 0x8007FC18, {7}, release_lead, 2, 0, 7, 1},
        {"release lead clears the fixed gate", 0x8007FC18, {7}, fixed_gate, 2, 5, 0, 1},
        {"fixed gate, big-endian", 0x8007FC2C, {0x01, 0x02}, fixed_gate, 2, 0, 0x102, 2},
        {"fixed gate clears the release lead", 0x8007FC2C, {0x01, 0x02}, release_lead, 2, 5, 0, 2},
        {"vibrato off", 0x8007FD34, {}, vibrato_period, 1, 9, 0, 0},
        {"default note length 0x81 0x00 is 256", 0x8007FD44, {0x81, 0x00}, default_note_length, 2, 0, 256, 2},
        {"the next note carries its length", 0x8007FD74, {}, explicit_length_once, 1, 0, 1, 0},
        {"transposition", 0x8007FD84, {0xF4}, transposition, 1, 0, 0xF4, 1},
        {"transposition off", 0x8007FD94, {}, transposition_off, 1, 0, 1, 0},
        {"legato on", 0x8007FDFC, {}, envelope_legato, 1, 0, 1, 0},
        {"legato off", 0x8007FE0C, {}, envelope_legato, 1, 1, 0, 0},
        {"tie on", 0x8007FE18, {}, tie, 1, 0, 1, 0},
        {"tie off", 0x8007FE28, {}, tie, 1, 1, 0, 0},
        {"trill interval", 0x8007FF3C, {0xFE, 3, 5}, trill_interval, 1, 0, 0xFE, 3},
        {"trill on ticks", 0x8007FF3C, {0xFE, 3, 5}, trill_on_ticks, 1, 0, 3, 3},
        {"trill off ticks", 0x8007FF3C, {0xFE, 3, 5}, trill_off_ticks, 1, 0, 5, 3},
        {"trill off", 0x8007FF64, {}, trill_on_ticks, 1, 3, 0, 0},
        {"notes carry velocity", 0x8007FF70, {}, velocity_bytes, 1, 0, 1, 0},
        {"notes carry no velocity", 0x8007FF80, {}, velocity_bytes, 1, 1, 0, 0},
        {"default velocity", 0x8007FF8C, {0x64}, default_velocity, 1, 0, 0x64, 1},
        {"default velocity ends velocity bytes", 0x8007FF8C, {0x64}, velocity_bytes, 1, 1, 0, 1},
        {"note pan is half the operand", 0x8007FFA0, {0x7F}, note_pan, 1, 0, 0x3F, 1},
        {"two bytes skipped", 0x8007FFB4, {0x11, 0x22}, note_pan, 1, 0x40, 0x40, 2},
        {"key map off", 0x80080004, {}, key_map, 4, 0x80123456, 0, 0},
        {"one byte skipped", 0x80080010, {0x33}, note_pan, 1, 0x40, 0x40, 1},
        {"effect amount", 0x80080088, {0x30}, effect_amount, 1, 0, 0x30, 1},
        {"volume level", 0x80080188, {0x22}, volume_level, 1, 0x7F, 0x22, 1},
        {"auto-pan speed", 0x800802A4, {0x10}, auto_pan_speed, 1, 0, 0x10, 1},
        {"every note carries its length", 0x80080368, {}, default_note_length, 2, 0x10, 0, 0},
    };
    // The rows run in order on one channel that is not reset between them, so a row may rely only
    // on the field it plants itself.
    for (const Case& k : cases) {
        set_field(c, k.offset, k.width, k.before);
        EXPECT_EQ(run(k.handler, k.bytes), k.consumed) << k.name;
        EXPECT_EQ(field(c, k.offset, k.width), k.after) << k.name;
    }
}

TEST_F(SequenceCommands, TheEndClearsTheChannelsSoundAndEndsTheSequence) {
    using namespace generated::sound::music_channel;
    // This gives the channel its effect bank and handle. The loop after it makes the other checked
    // fields nonzero, so each zero found later was written by the handler.
    play_effect(c, {0x3C});
    for (uint32_t f : {volume_sequence, pitch_sequence, channel::song, pending_wave}) {
        store_u32(rdram, ch(c) + f, 0x80123400);
    }
    // Called directly, since run() would also return 0 for a command that merely has no operands.
    // Here v0 itself has to be 0, which is how the sequence ends.
    EXPECT_EQ(call(recomp::overlays::get_function(0x8007F990), {ch(c), operands}), 0u);
    for (uint32_t f : {volume_sequence, pitch_sequence, channel::song, channel::effect_bank, handle, pending_wave}) {
        EXPECT_EQ(word(c, f), 0u) << f;
    }
}

TEST_F(SequenceCommands, AGlideStartsFromTheTargetPitchOnlyWhenItHasATime) {
    store_f32(rdram, ch(c) + channel::target_pitch, 61.5f);
    store_f32(rdram, ch(c) + channel::glide_pitch, 3.0f);
    // A time of 0 still consumes its operand but leaves the glide pitch at 3.0. Only the nonzero
    // time below copies the target pitch of 61.5 into it.
    EXPECT_EQ(run(0x8007F9E0, {0}), 1u);
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::glide_pitch), 3.0f);
    EXPECT_EQ(run(0x8007F9E0, {12}), 1u);
    EXPECT_EQ(byte(c, channel::glide_time), 12u);
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::glide_pitch), 61.5f);
}

TEST_F(SequenceCommands, TempoOnATrackSetsEveryTrackOfItsSongAndOnAnEffectOnlyItsChannel) {
    // Channels 0, 4 and 5 play one song, 6 another; 7 is an effect.
    for (uint32_t k : {0u, 4u, 5u}) {
        store_u32(rdram, ch(k) + channel::song, song);
    }
    store_u32(rdram, ch(6) + channel::song, song + 0x1000);
    play_effect(7, {0x3C});
    // No expected tempo equals 1, so a channel that still holds 1 afterwards was not written.
    for (uint32_t k = 0; k < channel_total; ++k) {
        store_u16(rdram, ch(k) + channel::tempo_increment, 1);
    }
    // The command comes from channel 5, neither the first nor the only track of the song, so
    // channels 0 and 4 show that it spreads. The result fits 120 * 204.8 / 60 = 409.6, cut to 409.
    EXPECT_EQ(run(0x8007FB34, {120}, 5), 1u);
    for (uint32_t k : {0u, 4u, 5u}) {
        EXPECT_EQ(half(k, channel::tempo_increment), 409u) << k;
        EXPECT_EQ(half(k, channel::base_tempo_increment), 409u) << k;
    }
    EXPECT_EQ(half(6, channel::tempo_increment), 1u);
    EXPECT_EQ(half(7, channel::tempo_increment), 1u);

    // The commanding channel's tempo scale applies (0x40: half speed).
    store_u16(rdram, ch(5) + channel::tempo_scale, 0x40);
    // The scale works against 0x80 as full speed: 409 * 0x40 / 0x80 = 204.5, cut to 204. The base
    // increment keeps the unscaled 409, and channel 4 follows the scale of channel 5.
    run(0x8007FB34, {120}, 5);
    EXPECT_EQ(half(4, channel::tempo_increment), 204u);
    EXPECT_EQ(half(4, channel::base_tempo_increment), 409u);

    // An effect: only its own channel, unscaled; 60 bpm at 50 ticks a second.
    store_u32(rdram, player::rate, 50);
    // 60 * 204.8 / 50 = 245.76, cut to 245. Channel 4 keeps 204, so a change of rate does not
    // touch increments that are already stored.
    run(0x8007FB34, {60}, 7);
    EXPECT_EQ(half(7, channel::tempo_increment), 245u);
    EXPECT_EQ(half(4, channel::tempo_increment), 204u);
}

TEST_F(SequenceCommands, VibratoFineTuneAndPitchScaleUseTheGamesConstants) {
    // These values make every quotient below exact in a float, which is why the checks can use
    // plain equality without a tolerance.
    plant(constant::vibrato_depth_divisor, 16.0);
    plant(constant::vibrato_phase_numerator, 6.0);
    plant(constant::inverted_vibrato_phase_numerator, 3.0);
    plant(constant::inverted_vibrato_depth_divisor, 8.0);
    plant(constant::fine_tune_divisor, 64.0);
    plant(constant::pitch_sequence_scale_step, 0.25);

    // The operands are delay, period and depth. The depth is 8 / 16 = 0.5 and the step is 6 / 4 =
    // 1.5, so a longer period gives a smaller step.
    EXPECT_EQ(run(0x8007FC50, {10, 4, 8}), 3u);
    EXPECT_EQ(byte(c, channel::vibrato_delay), 10u);
    EXPECT_EQ(byte(c, channel::vibrato_period), 4u);
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::vibrato_depth), 0.5f);
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::vibrato_step), 1.5f);

    // The inverted form has its own two constants and negates the depth: -(4 / 8) = -0.5, with a
    // step of 3 / 3 = 1.
    EXPECT_EQ(run(0x8007FCC0, {2, 3, 4}), 3u);
    EXPECT_EQ(byte(c, channel::vibrato_delay), 2u);
    EXPECT_EQ(byte(c, channel::vibrato_period), 3u);
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::vibrato_depth), -0.5f);
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::vibrato_step), 1.0f);

    // The setter table checks only that vibrato off zeroes the period. The offset already in force
    // has to go too, or 0.75 would stay in the field after the vibrato ended.
    store_f32(rdram, ch(c) + channel::vibrato_offset, 0.75f);
    run(0x8007FD34, {});
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::vibrato_offset), 0.0f);

    // Fine tune replaces the previous one and keeps the interface's offset (2.0).
    store_f32(rdram, ch(c) + channel::pitch_offset, 2.0f);
    // The operand is a signed byte divided by the planted 64: 32 / 64 = 0.5, and 2.0 + 0.5 = 2.5.
    EXPECT_EQ(run(0x8007FDA4, {32}), 1u);
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::fine_tune), 0.5f);
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::pitch_offset), 2.5f);
    // The old tune is taken out before the new one goes in: 2.5 - 0.5 - 0.25 = 1.75. Adding alone
    // would give 2.25 and let repeated commands drift.
    run(0x8007FDA4, {0xF0});  // -16
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::fine_tune), -0.25f);
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::pitch_offset), 1.75f);

    // The pitch-sequence scale applies to the current value at once.
    store_f32(rdram, ch(c) + channel::pitch_sequence_value, -3.0f);
    // The scale is 6 * 0.25 = 1.5, and the offset follows without waiting for a new sequence
    // value: -3.0 * 1.5 = -4.5.
    EXPECT_EQ(run(0x80080268, {6}), 1u);
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::pitch_sequence_scale), 1.5f);
    EXPECT_EQ(load_f32(rdram, ch(c) + channel::pitch_sequence_offset), -4.5f);
}

TEST_F(SequenceCommands, ALoopKeepsAndRestoresTheSequencesStateAndCountsDown) {
    using namespace generated::sound::music_channel;
    store_u32(rdram, ch(c) + volume_sequence, 0x80270010);
    store_u32(rdram, ch(c) + pitch_sequence, 0x80270020);
    store_u16(rdram, ch(c) + volume_hold, 3);
    store_u16(rdram, ch(c) + pitch_hold, 4);
    store_u8(rdram, ch(c) + volume_level, 0x55);
    store_f32(rdram, ch(c) + pitch_sequence_value, 2.0f);
    store_f32(rdram, ch(c) + pitch_sequence_scale, 0.5f);
    // Starting the loop must save both side pointers, both holds, the volume level and the pitch
    // value as they stand now, because the end has to bring back exactly these.
    EXPECT_EQ(run(0x8007FE34, {2}), 1u);
    EXPECT_EQ(byte(c, loop_depth), 1u);

    // The body changes the state; the loop end restores it and returns after the count byte.
    store_u32(rdram, ch(c) + volume_sequence, 0x80270099);
    store_u32(rdram, ch(c) + pitch_sequence, 0x80270098);
    store_u16(rdram, ch(c) + volume_hold, 9);
    store_u16(rdram, ch(c) + pitch_hold, 9);
    store_u8(rdram, ch(c) + volume_level, 0x11);
    store_f32(rdram, ch(c) + pitch_sequence_value, 7.0f);
    // The address passed in is where reading would go on after the loop. With a round left the
    // handler returns the loop body instead, one byte past the start command's operand.
    EXPECT_EQ(call(recomp::overlays::get_function(0x8007FEA0), {ch(c), 0x80290000}), operands + 1);
    EXPECT_EQ(word(c, volume_sequence), 0x80270010u);
    EXPECT_EQ(word(c, pitch_sequence), 0x80270020u);
    EXPECT_EQ(half(c, volume_hold), 3u);
    EXPECT_EQ(half(c, pitch_hold), 4u);
    EXPECT_EQ(byte(c, volume_level), 0x55u);
    EXPECT_EQ(load_f32(rdram, ch(c) + pitch_sequence_value), 2.0f);
    // The offset agrees with the restored value and the scale, 2.0 * 0.5 = 1.0, and not with the
    // 7.0 left by the body.
    EXPECT_EQ(load_f32(rdram, ch(c) + pitch_sequence_offset), 1.0f);
    // The second end of a count of 2 leaves the loop.
    store_u8(rdram, ch(c) + volume_level, 0x11);
    // On the last end the given address comes back unchanged and nothing is restored, so the 0x11
    // planted just before survives.
    EXPECT_EQ(call(recomp::overlays::get_function(0x8007FEA0), {ch(c), 0x80290000}), 0x80290000u);
    EXPECT_EQ(byte(c, loop_depth), 0u);
    EXPECT_EQ(byte(c, volume_level), 0x11u);
}

TEST_F(SequenceCommands, LoopsOutsideTheFourLevelsChangeNothingButTheReadPointer) {
    using namespace generated::sound::music_channel;
    std::vector<uint8_t> before(channel::size);
    // Copies the whole channel record byte by byte, so the comparisons catch a stray write to any
    // field and not just to the loop fields.
    auto snapshot = [&] {
        std::vector<uint8_t> bytes(channel::size);
        for (uint32_t i = 0; i < channel::size; ++i) {
            bytes[i] = static_cast<uint8_t>(byte(c, i));
        }
        return bytes;
    };
    // A loop end with no loop started.
    before = snapshot();
    // At depth 0 the end must not count down. It returns its own address, and the sequence goes on
    // behind it.
    EXPECT_EQ(call(recomp::overlays::get_function(0x8007FEA0), {ch(c), 0x80290000}), 0x80290000u);
    EXPECT_EQ(snapshot(), before);
    // A fifth nested loop start.
    for (uint8_t level = 0; level < 4; ++level) {
        // Each level gets its own count, 2 to 5, so overwriting one of them with the 9 below would
        // show in the snapshot.
        run(0x8007FE34, {static_cast<uint8_t>(level + 2)});
    }
    EXPECT_EQ(byte(c, loop_depth), 4u);
    before = snapshot();
    // The refused start still consumes its count byte. Otherwise the 9 would be read as the next
    // command.
    EXPECT_EQ(run(0x8007FE34, {9}), 1u);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(byte(c + 1, channel::loop_depth), 0u) << "the next channel's record is untouched";
}

TEST_F(SequenceCommands, AJumpMovesAllThreeSequencesAndStepsTheSidesAtTheirNextTick) {
    using namespace generated::sound::music_channel;
    store_u32(rdram, ch(c) + main_sequence, 0x80270000);
    store_u32(rdram, ch(c) + volume_sequence_start, 0x80271000);
    store_u32(rdram, ch(c) + pitch_sequence_start, 0x80272000);
    store_u16(rdram, ch(c) + volume_hold, 7);
    store_u16(rdram, ch(c) + pitch_hold, 8);
    // Three big-endian 16-bit offsets, each counted from the start of its own sequence: 0x0102 for
    // the main one, 0x0010 for volume and 0x0020 for pitch.
    const std::vector<uint8_t> offsets = {0x01, 0x02, 0x00, 0x10, 0x00, 0x20};
    recomp::copy_to_console(rdram, operands, offsets.data(), static_cast<uint32_t>(offsets.size()));
    // The result is an address in the main sequence rather than one behind the operands, so the
    // handler is called directly and compared with 0x80270000 + 0x0102.
    EXPECT_EQ(call(recomp::overlays::get_function(0x80080018), {ch(c), operands}), 0x80270102u);
    EXPECT_EQ(word(c, volume_sequence), 0x80271010u);
    EXPECT_EQ(word(c, pitch_sequence), 0x80272020u);
    // Both holds drop to 1. The old 7 and 8 belong to the sequences that were left and would delay
    // the first step of the new ones.
    EXPECT_EQ(half(c, volume_hold), 1u);
    EXPECT_EQ(half(c, pitch_hold), 1u);
}

TEST_F(SequenceCommands, RandomCommandsAddTheGeneratorsNumberToTheirBase) {
    using namespace generated::sound::music_channel;
    struct Case {
        uint32_t handler, offset;
    };
    for (Case k : {Case{0x80080098, transposition}, Case{0x800800E8, volume_level}, Case{0x80080138, note_pan}}) {
        store_u32(rdram, player::random_state, 0x12345678);
        // The expected number is drawn first from the same state. The state is then put back, so
        // the handler has to draw the identical number.
        int32_t expected = static_cast<int32_t>(call(func_8007F0A8, {40})) + 0xF0;
        store_u32(rdram, player::random_state, 0x12345678);
        EXPECT_EQ(run(k.handler, {40, 0xF0}), 2u) << k.handler;
        // The sum is cut to a byte: a draw of 20 would give 0xF0 + 20 = 260, stored as 4.
        EXPECT_EQ(byte(c, k.offset), static_cast<uint32_t>(expected) & 0xFF) << k.handler;
        EXPECT_NE(load_u32(rdram, player::random_state), 0x12345678u) << "the generator moved on";
    }
}

TEST_F(SequenceCommands, AKeyMapWindowComesFromTheSongAndAnEffectChannelKeepsItsOwn) {
    store_u32(rdram, song + generated::sound::song_record::key_maps, 0x80263000);
    store_u32(rdram, ch(c) + channel::song, song);
    EXPECT_EQ(run(0x8007FFBC, {0x81, 0x00}), 2u);
    // The two bytes give index 256 and each key map entry takes 6 bytes, so the window starts at
    // 0x80263000 + 0x600 = 0x80263600.
    EXPECT_EQ(word(c, channel::key_map), 0x80263000u + 6 * 256);
    // An effect channel (song record 0): the index is consumed, nothing read through address 0.
    store_u32(rdram, 0x80000000 + generated::sound::song_record::key_maps, 0x80999999);
    play_effect(5, {0x3C});
    store_u32(rdram, ch(5) + channel::key_map, 0x80123456);
    EXPECT_EQ(run(0x8007FFBC, {0x03}, 5), 1u);
    EXPECT_EQ(word(5, channel::key_map), 0x80123456u);
}

TEST_F(SequenceCommands, ASubEffectJoinsTheInstanceWithThisChannelsHandleAndSampleBank) {
    play_effect(c, {0x3C}, 0x51);
    store_u32(rdram, ch(c) + channel::priority, 5);
    store_u16(rdram, ch(c) + channel::interface_volume, 0x60);
    store_u16(rdram, ch(c) + channel::interface_pan, 0x30);
    store_u32(rdram, ch(c) + channel::sample_bank, 0x80229000);
    // The start takes 0x70 and moves the counter to 0x71, yet channel 5 must end up with the
    // caller's 0x51, so that both channels carry one handle.
    store_u32(rdram, player::next_handle, 0x70);
    EXPECT_EQ(run(0x80080198, {0x00}), 1u);
    EXPECT_EQ(word(c, channel::priority), 5u) << "lowered again";
    // The first free voiced channel (5) plays effect 0 of the bank at the raised priority.
    EXPECT_EQ(word(5, channel::read_pointer), load_u32(rdram, effect_bank + generated::sound::effect_bank::effects));
    // One above the caller's 5. The raise lasts only for the start, as the caller's own priority
    // is back at 5 afterwards.
    EXPECT_EQ(word(5, channel::priority), 6u);
    EXPECT_EQ(half(5, channel::interface_volume), 0x60u);
    EXPECT_EQ(half(5, channel::interface_pan), 0x30u);
    EXPECT_EQ(word(5, channel::handle), 0x51u);
    EXPECT_EQ(word(5, channel::sample_bank), 0x80229000u);
    EXPECT_EQ(word(c, channel::handle), 0x51u);
    EXPECT_EQ(load_u32(rdram, player::next_handle), 0x71u);

    // With every voiced channel busy at the same priority nothing starts and nothing changes.
    for (uint32_t k = 6; k < channel_total; ++k) {
        // Channels 6 and 7 get the handles 0x66 and 0x67, so a channel taken over by the command
        // would show a different one.
        play_effect(k, {0x3C}, 0x60 + k);
        store_u32(rdram, ch(k) + channel::priority, 9);
    }
    // Channel 5 still plays the sub-effect from the first part. At 9 it too stands above the 6
    // that the caller reaches while starting.
    store_u32(rdram, ch(5) + channel::priority, 9);
    EXPECT_EQ(run(0x80080198, {0x00}), 1u);
    for (uint32_t k = 6; k < channel_total; ++k) {
        EXPECT_EQ(word(k, channel::handle), 0x60u + k);
    }
}

// The marker callback: a test routine that logs what it was given.
std::vector<std::string> marker_calls;
// Has the signature of a recompiled function, so the player can reach it through a console
// address. It logs its first two arguments in decimal: handle 0x33 and marker 7 become "51 7".
void marker_routine(uint8_t* rdram, recomp_context* ctx) {
    marker_calls.push_back(std::to_string(recomp::argument(rdram, ctx, 0)) + " " +
                           std::to_string(recomp::argument(rdram, ctx, 1)));
}
constexpr uint32_t marker_address = generated_test::test_routine_base + 0x100;

TEST_F(SequenceCommands, TheMarkerCallsTheCallbackOnlyOnAStartedControlTrack) {
    // The address must be in the function map before the command runs, because the callback is
    // stored as a console address and looked up from there.
    generated_test::install_function_map({{marker_address, marker_routine}});
    store_u32(rdram, player::marker_callback, marker_address);
    store_u32(rdram, ch(0) + channel::handle, 0x33);
    struct Case {
        const char* name;
        uint32_t flags, callback;
        std::vector<uint8_t> bytes;
        uint32_t consumed;
        std::vector<std::string> calls;
    };
    // The operands are the marker number and then a number of one or two bytes that the callback
    // never sees. Both are consumed in each case, whether or not the callback runs, so that
    // reading goes on at the next command.
    const Case cases[] = {
        {"a started control track",
         generated::sound::channel_flag::control_track,
         marker_address,
         {7, 0x05},
         2,
         {"51 7"}},
        {"a two-byte number is skipped",
         generated::sound::channel_flag::control_track,
         marker_address,
         {8, 0x81, 0x00},
         3,
         {"51 8"}},
        {"a held control track", 3, marker_address, {7, 0x05}, 2, {}},
        {"a track", 0, marker_address, {7, 0x05}, 2, {}},
        {"no callback", generated::sound::channel_flag::control_track, 0, {7, 0x05}, 2, {}},
    };
    for (const Case& k : cases) {
        // The log outlives a case, so without this the cases that expect no call would still see
        // the earlier ones.
        marker_calls.clear();
        store_u32(rdram, ch(0) + channel::flags, k.flags);
        store_u32(rdram, player::marker_callback, k.callback);
        EXPECT_EQ(run(0x800802F8, k.bytes, 0), k.consumed) << k.name;
        EXPECT_EQ(marker_calls, k.calls) << k.name;
    }
}

TEST_F(SequenceCommands, TheReverbCommandConsumesItsPresetWhileSequencesMayNotChooseIt) {
    // With the switch off the synthesizer (not set up here) is not reached.
    store_u32(rdram, player::reverb_command_switch, 0);
    // The preset byte is consumed even when it is ignored. Otherwise the 1 would be taken for the
    // next command.
    EXPECT_EQ(run(0x800802B4, {1}), 1u);
}

}  // namespace

}  // namespace sequence_commands_test
