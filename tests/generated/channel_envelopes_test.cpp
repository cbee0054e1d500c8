// A channel's amplitude envelope: loading a definition (inline or from the song's table), the
// start with a note's release time, and the level through attack, decay, sustain and release.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "music_player_fixture.h"

namespace channel_envelopes_test {

namespace {

using namespace music_player_test;
using recomp::load_f32;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;
namespace constant = generated::sound::player_constant;

constexpr uint32_t ch = 0x80110000;
constexpr uint32_t definition = 0x80120000;
constexpr uint32_t song = 0x80130000;
constexpr uint32_t envelope_table = 0x80131000;
// The clock is 0x1000 short of 2^24 here, which is sixteen ticks of 256, so a note of 0x30 ticks
// runs well past it. Above 2^24 a 32-bit float no longer holds every integer, so times must not
// lose their low bits there.
constexpr uint32_t note_start = 0x00FFF000;  // the clock crosses 2^24 during the note
constexpr uint32_t tick = 256;

using Envelope = std::array<uint8_t, 7>;
// The bytes are, in order, the unit, start level, attack time, attack's end level, decay time,
// sustain level and release time. The times count units, not ticks.
constexpr Envelope example = {1, 0, 4, 0x7F, 8, 0x40, 0x10};

// Stages run 1 attack, 2 decay, 3 sustain, 4 release and 5 finished. The defaulted comparison lets
// whole vectors of steps be compared in one expectation.
struct Level {
    uint8_t stage;
    uint8_t level;
    bool operator==(const Level&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Level.
// The int casts are needed because a uint8_t would be streamed as a character.
void PrintTo(const Level& l, std::ostream* os) {
    *os << "stage " << int(l.stage) << " level 0x" << std::hex << int(l.level);
}

class Envelopes : public MusicPlayerTest {
protected:
    void SetUp() override {
        MusicPlayerTest::SetUp();
        store_u32(rdram, player::rate, 60);
        call(func_8007F13C, {ch});
        // The two commands get different constants, 1.0 and 2.0, so a slope shows which of them
        // computed it.
        test_support::audio_game_data::plant_player_double(rdram, constant::inline_envelope, 1.0);
        test_support::audio_game_data::plant_player_double(rdram, constant::table_envelope, 2.0);
    }

    void load_inline(const Envelope& e) {
        recomp::copy_to_console(rdram, definition, e.data(), e.size());
        // The loader returns the address after the seven bytes it consumed, which is where reading
        // of the stream goes on.
        EXPECT_EQ(call(func_8007FA0C, {ch, definition}), definition + 7);
    }

    // A note of `length` ticks started at the clock's note start, the next event after it.
    void start_note(uint16_t length, uint16_t gate = 0, uint16_t lead = 0) {
        store_u32(rdram, ch + channel::note_start, note_start);
        store_u32(rdram, ch + channel::clock, note_start);
        store_u16(rdram, ch + channel::note_length, length);
        // For a length of 0x30 this is 0x3000 clock units after the start. The release lead is
        // subtracted from this end, so it has to agree with the length.
        store_u32(rdram, ch + channel::next_event_time, note_start + length * tick);
        store_u16(rdram, ch + channel::fixed_gate, gate);
        store_u16(rdram, ch + channel::release_lead, lead);
        // The call works out the release time from the fields above, so they all have to be stored
        // first.
        call(func_8007E7B0, {ch});
    }

    // Each call is one player tick for the countdown, however far the clock has jumped since the
    // last one. Calls therefore have to be made in clock order, and a large jump does not stand
    // for many steps.
    Level step_at(uint32_t clock) {
        store_u32(rdram, ch + channel::clock, clock);
        call(func_8007E820, {ch});
        return now();
    }
    Level now() const {
        return {load_u8(rdram, ch + channel::envelope_stage), load_u8(rdram, ch + channel::envelope_level)};
    }
};

// The inline part runs first and leaves its values in the channel, so the table command has to
// replace every field checked after it.
TEST_F(Envelopes, LoadingStoresTheBytesAndTheSlopesOfEachCommandsConstant) {
    load_inline(example);
    EXPECT_EQ(load_u8(rdram, ch + channel::envelope_unit), 1);
    // The scale is 1024 divided by the unit: 1024 for a unit of 1, and 512 for the unit of 2
    // loaded below.
    EXPECT_EQ(load_u32(rdram, ch + channel::envelope_scale), 1024u);
    EXPECT_EQ(load_f32(rdram, ch + channel::attack_slope), 31.75f);     // 0x7F x (1 / 4)
    EXPECT_EQ(load_f32(rdram, ch + channel::decay_slope), -7.875f);     // -0x3F x (1 / 8)
    EXPECT_EQ(load_f32(rdram, ch + channel::release_factor), 0.0625f);  // 1 / 0x10

    // The table command reads entry n of the song's envelope table, n a variable-length operand,
    // with its own constant (2.0 here).
    const Envelope second = {2, 0x10, 2, 0x30, 4, 0x20, 8};
    recomp::copy_to_console(rdram, envelope_table + 7 * 2, second.data(), second.size());
    store_u32(rdram, song + generated::sound::song_record::envelopes, envelope_table);
    store_u32(rdram, ch + channel::song, song);
    // The set top bit of 0x80 says that a second byte follows. Together they give entry 2, which
    // lies 14 bytes into the table, and the command has to return an address two bytes on.
    const uint8_t operand[] = {0x80, 0x02};
    recomp::copy_to_console(rdram, definition, operand, sizeof operand);
    EXPECT_EQ(call(func_8007CAE0, {ch, definition}), definition + 2);
    EXPECT_EQ(load_u8(rdram, ch + channel::envelope_unit), 2);
    EXPECT_EQ(load_u32(rdram, ch + channel::envelope_scale), 512u);
    EXPECT_EQ(load_u8(rdram, ch + channel::envelope_start_level), 0x10);
    EXPECT_EQ(load_u8(rdram, ch + channel::release_time_units), 8);
    EXPECT_EQ(load_f32(rdram, ch + channel::attack_slope), 32.0f);    // 0x20 x (2 / 2)
    EXPECT_EQ(load_f32(rdram, ch + channel::decay_slope), -8.0f);     // -0x10 x (2 / 4)
    EXPECT_EQ(load_f32(rdram, ch + channel::release_factor), 0.25f);  // 2 / 8
}

// The inline definition is loaded first so that a wrongly written field would show: the slope of
// 31.75 and the attack time of 4 must survive. The operand is a single byte, hence the advance of
// one.
TEST_F(Envelopes, TheTableCommandOnAChannelWithoutASongSkipsItsOperandOnly) {
    load_inline(example);
    const uint8_t operand[] = {0x05};
    recomp::copy_to_console(rdram, definition + 0x100, operand, sizeof operand);
    EXPECT_EQ(call(func_8007CAE0, {ch, definition + 0x100}), definition + 0x101);
    EXPECT_EQ(load_f32(rdram, ch + channel::attack_slope), 31.75f);
    EXPECT_EQ(load_u8(rdram, ch + channel::attack_time), 4);
}

TEST_F(Envelopes, LevelsFollowAttackThenDecayToTheSustainLevel) {
    // A unit of 0 behaves as 1.
    for (uint8_t unit : {uint8_t{1}, uint8_t{0}}) {
        Envelope e = example;
        e[0] = unit;
        load_inline(e);
        start_note(0x30);
        EXPECT_EQ(now(), (Level{1, 0}));
        // The countdown starts at the unit, here 1, so the very first step already moves the
        // level.
        EXPECT_EQ(load_u8(rdram, ch + channel::envelope_countdown), 1);
        std::vector<Level> levels;
        for (uint32_t ticks : {1u, 2u, 3u, 4u, 5u, 12u}) {
            levels.push_back(step_at(note_start + ticks * tick));
        }
        // The change is truncated before it is added to the stage's start level. One unit into the
        // decay it is -7.875, cut to -7, and 0x7F - 7 gives 0x78; truncating the sum of 119.125
        // would give 0x77. In the attack, 31.75 becomes 0x1F.
        EXPECT_EQ(levels, (std::vector<Level>{{1, 0x1F}, {1, 0x3F}, {1, 0x5F}, {2, 0x7F}, {2, 0x78}, {3, 0x40}}))
            << "unit " << int(unit);
        // A definition with a unit of 0 must also read back as 1, because the unit is used as a
        // divisor.
        EXPECT_EQ(load_u8(rdram, ch + channel::envelope_unit), 1);
        EXPECT_EQ(step_at(note_start + 20 * tick), (Level{3, 0x40}));  // sustain holds
    }
}

TEST_F(Envelopes, AUnitOfTwoTicksStepsEverySecondPlayerTick) {
    Envelope e = example;
    e[0] = 2;
    load_inline(e);
    start_note(0x30);
    EXPECT_EQ(step_at(note_start + 2 * tick), (Level{1, 0}));     // countdown 2 -> 1: no step
    // Three ticks are one and a half units, but only whole units count: the level is 31.75 x 1 cut
    // to 0x1F, not 31.75 x 1.5. The step also reloads the countdown with 2.
    EXPECT_EQ(step_at(note_start + 3 * tick), (Level{1, 0x1F}));  // one unit = two ticks
    EXPECT_EQ(load_u8(rdram, ch + channel::envelope_countdown), 2);
}

TEST_F(Envelopes, ReleaseComesFromTheGateTheLeadOrNeverForAHeldNote) {
    struct Case {
        const char* name;
        uint16_t length, gate, lead;
        uint32_t release;  // the clock after which the envelope releases
    };
    // A fixed gate wins over a lead and is not cut to the note's length: a note of 4 ticks with a
    // gate of 10 releases at tick 10. A lead counts back from the end, so 0x30 - 2 gives tick 46.
    const Case cases[] = {
        {"fixed gate of 10", 0x30, 10, 0, note_start + 10 * tick},
        {"fixed gate beyond the note", 4, 10, 3, note_start + 10 * tick},
        {"release lead of 2", 0x30, 0, 2, note_start + (0x30 - 2) * tick},
        {"no gate, no lead", 0x30, 0, 0, note_start + 0x30 * tick},
    };
    for (const Case& c : cases) {
        load_inline(example);
        start_note(c.length, c.gate, c.lead);
        EXPECT_EQ(load_u32(rdram, ch + channel::release_time), c.release) << c.name;
        // The comparison is strict: at the release time itself the note is still in an earlier
        // stage, and one clock unit later it releases from the level it had reached.
        Level before = step_at(c.release);
        EXPECT_LT(before.stage, 4) << c.name;
        EXPECT_EQ(step_at(c.release + 1).stage, 4) << c.name;
        EXPECT_EQ(load_u8(rdram, ch + channel::release_level), before.level) << c.name;
    }
    // A note of length 0x7FFF holds: no release however long it runs.
    load_inline(example);
    // The gate and the lead are given on purpose, since the length 0x7FFF has to override both.
    start_note(0x7FFF, 10, 2);
    EXPECT_EQ(load_u32(rdram, ch + channel::release_time), note_start + 0x7FFFFFFFu);
    step_at(note_start + 12 * tick);  // attack ends
    // The largest count gives 0x7FFFFF00 clock units, just below the release distance of
    // 0x7FFFFFFF, so the sustain is checked almost to its limit.
    for (uint32_t ticks : {12u, 0x100000u, 0x7FFFFFu}) {
        EXPECT_EQ(step_at(note_start + ticks * tick), (Level{3, 0x40})) << ticks;
    }
}

TEST_F(Envelopes, ReleaseFallsFromTheLevelItBeganAtToZero) {
    load_inline(example);
    start_note(0x10);
    step_at(note_start + 12 * tick);  // attack ends
    // The clock is the same as in the call before, which only moved from attack to decay. The
    // decay's 8 units count from the attack's due end at unit 4, so at 12 they are already over.
    step_at(note_start + 12 * tick);  // decay ends: sustain at 0x40
    // This is exactly 2^24. A 32-bit float would round release + 1 back to release, so the steps
    // below also check that the time is compared as an integer.
    uint32_t release = note_start + 0x10 * tick;
    std::vector<Level> levels;
    for (uint32_t ticks : {0u, 4u, 8u, 15u, 16u, 30u}) {
        levels.push_back(step_at(release + 1 + ticks * tick));
    }
    // 0x40 - trunc(0x40 x u / 16) at u units since the release, then 0 and finished.
    EXPECT_EQ(levels, (std::vector<Level>{{4, 0x40}, {4, 0x30}, {4, 0x20}, {4, 0x04}, {5, 0}, {5, 0}}));
}

TEST_F(Envelopes, ZeroTimesGiveNonFiniteSlopesThatTheStagesNeverUse) {
    // Each stage changes the level by a non-zero amount, because 0 times infinity would be NaN and
    // not the infinity expected here. The decay's slope is negative, and isinf accepts either
    // sign.
    load_inline({1, 0x10, 0, 0x60, 0, 0x30, 0});
    EXPECT_TRUE(std::isinf(load_f32(rdram, ch + channel::attack_slope)));
    EXPECT_TRUE(std::isinf(load_f32(rdram, ch + channel::decay_slope)));
    EXPECT_TRUE(std::isinf(load_f32(rdram, ch + channel::release_factor)));
    start_note(4);
    // Each call leaves one stage and sets the level to that stage's end value directly, so no
    // infinite slope is ever multiplied by an elapsed time of 0.
    EXPECT_EQ(step_at(note_start + 1), (Level{2, 0x60}));          // no time in attack
    EXPECT_EQ(step_at(note_start + 2), (Level{3, 0x30}));          // nor in decay
    EXPECT_EQ(step_at(note_start + 4 * tick + 1), (Level{5, 0}));  // the release's first step ends it
}

}  // namespace

}  // namespace channel_envelopes_test
