// What shapes a channel between notes besides its envelope: the volume and pitch sequences,
// vibrato, trill and auto-pan, each stepped the way the player's tick steps it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "music_player_fixture.h"

namespace channel_modulation_test {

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
namespace constant = generated::sound::player_constant;

constexpr uint32_t ch = 0x80110000;
constexpr uint32_t stream = 0x80120000;
constexpr uint32_t tick = 256;

class Modulation : public MusicPlayerTest {
protected:
    void SetUp() override {
        MusicPlayerTest::SetUp();
        store_u32(rdram, player::rate, 60);
        call(func_8007F13C, {ch});
    }

    void place_stream(std::vector<uint8_t> bytes) {
        recomp::copy_to_console(rdram, stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    void set_clock(uint32_t clock) {
        store_u32(rdram, ch + channel::clock, clock);
    }
};

TEST_F(Modulation, AVolumeSequenceHoldsEachValueForItsTicks) {
    place_stream({0x40, 0x85, 0x03, 0x10});
    store_u32(rdram, ch + channel::volume_sequence, stream);
    std::vector<uint32_t> levels;
    for (uint32_t t = 0; t < 7; ++t) {
        set_clock(t * tick + 1);
        call(func_8007EBA4, {ch});
        levels.push_back(load_u8(rdram, ch + channel::volume_level));
    }
    // 0x40 for 1 tick, 0x05 for 3 + 2 ticks, then 0x10.
    EXPECT_EQ(levels, (std::vector<uint32_t>{0x40, 0x05, 0x05, 0x05, 0x05, 0x05, 0x10}));
    EXPECT_EQ(load_u32(rdram, ch + channel::volume_sequence), stream + 4);
    EXPECT_EQ(load_u32(rdram, ch + channel::volume_step_time), 7 * tick);
}

TEST_F(Modulation, ASequenceStepCatchesUpEveryTickThatIsDue) {
    place_stream({0x40, 0x85, 0x03, 0x10, 0x81, 0x80, 0x01, 0x22});
    store_u32(rdram, ch + channel::volume_sequence, stream);
    set_clock(6 * tick + 1);  // seven ticks due at once
    call(func_8007EBA4, {ch});
    EXPECT_EQ(load_u8(rdram, ch + channel::volume_level), 0x10);
    EXPECT_EQ(load_u32(rdram, ch + channel::volume_step_time), 7 * tick);
    // A long element with a two-byte hold: 0x01 for 0x0001 + 2 ticks.
    set_clock(7 * tick + 1);
    call(func_8007EBA4, {ch});
    EXPECT_EQ(load_u8(rdram, ch + channel::volume_level), 0x01);
    EXPECT_EQ(load_u16(rdram, ch + channel::volume_hold), 3);
    EXPECT_EQ(load_u32(rdram, ch + channel::volume_sequence), stream + 7);
    // Not due (the step time equals the clock): nothing moves.
    set_clock(8 * tick);
    call(func_8007EBA4, {ch});
    EXPECT_EQ(load_u16(rdram, ch + channel::volume_hold), 3);
}

TEST_F(Modulation, APitchSequenceGivesSemitonesAroundTheGamesCentreValue) {
    test_support::audio_game_data::plant_player_double(rdram, constant::pitch_sequence_centre, 64.0);
    place_stream({0x48, 0x82, 0x00, 0x38});
    store_u32(rdram, ch + channel::pitch_sequence, stream);
    store_f32(rdram, ch + channel::pitch_sequence_scale, 0.5f);
    struct Expected {
        float value, offset;
    };
    std::vector<Expected> seen;
    for (uint32_t t = 0; t < 4; ++t) {
        set_clock(t * tick + 1);
        call(func_8007EC68, {ch});
        seen.push_back({load_f32(rdram, ch + channel::pitch_sequence_value),
                        load_f32(rdram, ch + channel::pitch_sequence_offset)});
    }
    const Expected expected[] = {{8.0f, 4.0f}, {-62.0f, -31.0f}, {-62.0f, -31.0f}, {-8.0f, -4.0f}};
    for (uint32_t t = 0; t < 4; ++t) {
        EXPECT_EQ(seen[t].value, expected[t].value) << t;
        EXPECT_EQ(seen[t].offset, expected[t].offset) << t;
    }
    EXPECT_EQ(load_u8(rdram, ch + channel::volume_level), 0x7F);  // the volume level is not touched
}

TEST_F(Modulation, VibratoStaysAtZeroUntilTheNoteHasRunPastItsDelay) {
    store_u8(rdram, ch + channel::vibrato_delay, 10);
    store_f32(rdram, ch + channel::vibrato_step, 0.25f);
    store_f32(rdram, ch + channel::vibrato_depth, 2.0f);
    store_f32(rdram, ch + channel::vibrato_offset, 9.0f);
    for (uint16_t ticks : {uint16_t{0}, uint16_t{9}, uint16_t{10}}) {
        store_u16(rdram, ch + channel::note_ticks, ticks);
        call(func_8007EB40, {ch});
        EXPECT_EQ(f0(), 0.0f) << ticks;
    }
    EXPECT_EQ(load_f32(rdram, ch + channel::vibrato_offset), 9.0f);  // kept while in the delay

    call_with(func_80086E50, 0.75f);  // the game's sine of 3 ticks x 0.25
    float expected = f0() * 2.0f;
    store_u16(rdram, ch + channel::note_ticks, 13);
    call(func_8007EB40, {ch});
    EXPECT_EQ(f0(), expected);
    EXPECT_NE(f0(), 0.0f);
    EXPECT_EQ(load_f32(rdram, ch + channel::vibrato_offset), expected);
}

TEST_F(Modulation, ATrillAlternatesBetweenItsOffAndOnTicks) {
    store_u8(rdram, ch + channel::trill_interval, 2);
    store_u8(rdram, ch + channel::trill_on_ticks, 3);
    store_u8(rdram, ch + channel::trill_off_ticks, 5);
    auto shifts = [&](int count) {
        std::vector<float> seen;
        for (int i = 0; i < count; ++i) {
            call(func_8007EAE8, {ch});
            seen.push_back(f0());
        }
        return seen;
    };
    // Just turned back to the base pitch: 0 for 5 player ticks, 2 for 3, 0 for 5.
    store_u8(rdram, ch + channel::trill_shift, 2);
    store_u8(rdram, ch + channel::trill_countdown, 1);
    EXPECT_EQ(shifts(13), (std::vector<float>{0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0}));
    // A note starts with shift 0 and the off-ticks on its countdown; the player tick it starts in
    // steps the trill too.
    store_u8(rdram, ch + channel::trill_shift, 0);
    store_u8(rdram, ch + channel::trill_countdown, 5);
    EXPECT_EQ(shifts(8), (std::vector<float>{0, 0, 0, 0, 2, 2, 2, 0}));
    // A negative interval lowers the pitch.
    store_u8(rdram, ch + channel::trill_interval, 0xFE);
    store_u8(rdram, ch + channel::trill_countdown, 1);
    EXPECT_EQ(shifts(1), std::vector<float>{-2});
}

TEST_F(Modulation, AutoPanSweepsBetweenTheEndsAtSpeedOver64PerTick) {
    store_u8(rdram, ch + channel::auto_pan_speed, 64);
    store_u8(rdram, ch + channel::note_pan, 0x40);
    store_u32(rdram, ch + channel::note_start, 0x100);
    store_u8(rdram, ch + channel::auto_pan_phase, 0x33);
    call(func_8007EA14, {ch});
    EXPECT_EQ(load_u8(rdram, ch + channel::auto_pan_phase), 0);
    EXPECT_EQ(load_u32(rdram, ch + channel::auto_pan_time), 0x100u);
    EXPECT_NE(load_u8(rdram, ch + channel::auto_pan_direction), 0);  // the upper half falls first

    std::vector<int> pans;
    for (uint32_t t = 1; t <= 64 + 127 + 3; ++t) {
        set_clock(0x100 + (t - 1) * tick + 1);
        call(func_8007EA30, {ch});
        pans.push_back(load_u8(rdram, ch + channel::note_pan));
    }
    std::vector<int> expected;
    for (int p = 0x3F; p >= 0; --p) {
        expected.push_back(p);
    }
    for (int p = 1; p <= 0x7F; ++p) {
        expected.push_back(p);
    }
    for (int p = 0x7F; p >= 0x7D; --p) {
        expected.push_back(p);  // the top is held for a tick
    }
    EXPECT_EQ(pans, expected);
}

TEST_F(Modulation, AutoPanMovesWhenItsPhaseFillsAndTurnsAtTheEnds) {
    struct Case {
        uint8_t speed, pan, direction;
        std::vector<int> pans;  // after each of four ticks
    };
    const Case cases[] = {
        {32, 0x10, 0, {0x10, 0x11, 0x11, 0x12}},    // half a step a tick
        {0xC0, 0x7D, 0, {0x7F, 0x7C, 0x79, 0x76}},  // 3 a tick: limited at 0x7F, then falls
        {0xC0, 0x02, 1, {0x00, 0x03, 0x06, 0x09}},  // wraps below 0: limited at 0, then rises
    };
    for (const Case& c : cases) {
        store_u8(rdram, ch + channel::auto_pan_speed, c.speed);
        store_u8(rdram, ch + channel::note_pan, c.pan);
        store_u8(rdram, ch + channel::auto_pan_direction, c.direction);
        store_u8(rdram, ch + channel::auto_pan_phase, 0);
        store_u32(rdram, ch + channel::auto_pan_time, 0);
        std::vector<int> pans;
        for (uint32_t t = 0; t < 4; ++t) {
            set_clock(t * tick + 1);
            call(func_8007EA30, {ch});
            pans.push_back(load_u8(rdram, ch + channel::note_pan));
        }
        EXPECT_EQ(pans, c.pans) << int(c.speed) << " from " << int(c.pan);
    }
}

}  // namespace

}  // namespace channel_modulation_test
