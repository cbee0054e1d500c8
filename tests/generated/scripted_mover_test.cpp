// The scripted mover (its set-up, its keys, its whole-unit steps and its heading), the two
// height ramps and the height setter, on planted constants, key tables and 16-bit sine tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace scripted_mover_test {

namespace {

using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

// Addresses in the console's memory. The tests plant values there before calling a routine and
// read the results back from there, so each has to match the address the routine itself uses.
constexpr uint32_t mover = 0x800B9A18;
constexpr uint32_t viewer_record = 0x800B9830;
constexpr uint32_t key_table = 0x800A85BC;
// There are 1024 halfwords. The other quadrants come from the same entries by mirroring and sign:
// angle 0x8000 reads entry 0 negated, and the cosine of 0 reads entry 1023.
constexpr uint32_t sine_halfwords = 0x800B3820;  // first quadrant of the 16-bit table sine
constexpr uint32_t start_position = 0x80098F50;
constexpr uint32_t heading_factors = 0x80098F5C;
constexpr uint32_t set_height = 0x80098F64;
constexpr uint32_t height_lock = 0x80101448;

// Mover fields.
constexpr uint32_t x = 0x00, y = 0x04, z = 0x08, heading = 0x10, active = 0x18, next_key = 0x1C, angle = 0x20,
                   angle_step = 0x24, key_timer = 0x28, turning = 0x2C, frame_counter = 0x34;

// Three words in table order. Loading a key sets the timer to duration, the angle step to step and
// the count of frames still to turn to turning. A duration of 0 marks the end of the table, and
// its other two words are not loaded.
struct Key {
    uint32_t duration, step, turning;
};

// A test plants its sine entries and keys, calls start() once and then frame() for each step. The
// fields live in console memory, so a test can overwrite them between frames to reach a state
// directly.
class ScriptedMover : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The three coordinates differ so that a swapped pair would show. The heading factors
        // below multiply the angle one after the other: 0x1000 gives 4096 * 0.25 * 3 = 3072.
        store_f32(rdram, start_position, 11.0f);
        store_f32(rdram, start_position + 4, 22.0f);
        store_f32(rdram, start_position + 8, 33.0f);
        store_f32(rdram, heading_factors, 0.25f);
        store_f32(rdram, heading_factors + 4, 3.0f);
    }

    uint32_t field(uint32_t offset) const {
        return load_u32(rdram, mover + offset);
    }
    float float_field(uint32_t offset) const {
        return load_f32(rdram, mover + offset);
    }
    void set(uint32_t offset, uint32_t value) {
        store_u32(rdram, mover + offset, value);
    }

    // Writes 12 bytes per key and adds no terminator, so the caller's list has to end with a key
    // of duration 0.
    void plant_keys(const std::vector<Key>& keys) {
        for (size_t i = 0; i < keys.size(); ++i) {
            store_u32(rdram, key_table + 12 * i, keys[i].duration);
            store_u32(rdram, key_table + 12 * i + 4, keys[i].step);
            store_u32(rdram, key_table + 12 * i + 8, keys[i].turning);
        }
    }
    // The first-quadrant table all zero but for the entries given.
    void plant_sine_entries(std::initializer_list<std::pair<uint32_t, uint16_t>> entries) {
        // Clearing first matters where a test plants several tables in turn, since an entry from
        // the previous case would otherwise still count.
        for (uint32_t k = 0; k < 1024; ++k) {
            store_u16(rdram, sine_halfwords + 2 * k, 0);
        }
        for (auto [k, value] : entries) {
            store_u16(rdram, sine_halfwords + 2 * k, value);
        }
    }

    void start() {
        call(func_800401C0);
    }
    void frame() {
        call(func_80040240);
    }
};

TEST_F(ScriptedMover, SetUpPutsTheMoverAtItsStartWithItsFirstKeyDue) {
    // Fills the record's 14 words with a pattern, so a field that set-up leaves alone can be told
    // from one it sets to 0.
    for (uint32_t offset = 0; offset < 0x38; offset += 4) {
        set(offset, 0xA5A5A5A5);
    }
    EXPECT_EQ(call(func_800401C0, {}), 0x800B9A50u) << "the end of the record";
    EXPECT_EQ(float_field(x), 11.0f);
    EXPECT_EQ(float_field(y), 22.0f);
    EXPECT_EQ(float_field(z), 33.0f);
    EXPECT_EQ(field(heading), 0xA5A5A5A5u) << "the heading is left as it was";
    const std::pair<uint32_t, uint32_t> words[] = {{0x0C, 0},  {0x14, 0},         {active, 1},    {next_key, 0},
                                                   {angle, 0}, {angle_step, 0},   {key_timer, 1}, {turning, 1},
                                                   {0x30, 0},  {frame_counter, 0}};
    for (auto [offset, value] : words) {
        EXPECT_EQ(field(offset), value) << "field +" << offset;
    }
    // This word lies outside the filled range, so it still reads 0 unless set-up writes beyond the
    // record.
    EXPECT_EQ(load_u32(rdram, mover + 0x38), 0u) << "nothing past the record";
}

TEST_F(ScriptedMover, KeysSetTheTurnRatesFrameByFrameAndTheTableRepeats) {
    plant_sine_entries({});
    plant_keys({{2, 0x1000, 1}, {3, 0xF000, 3}, {0, 0, 0}});
    start();
    // The state after a frame. Within a frame the turn comes first and the key load second, so a
    // row that loads a key shows the new step beside an angle that has not used it yet. In row 3
    // the step becomes 0xF000 while the angle stays 0x1000; row 4 then adds them to 0x10000, which
    // wraps to 0.
    struct Frame {
        uint32_t angle, next_key, timer, step, turning;
    };
    // Frame 1 turns by the set-up's step 0 and loads key 0; from then on each key's turning
    // frames add its step, the angle wrapping at 16 bits, and the table starts over after key 1.
    const Frame frames[] = {
        {0x0000, 1, 2, 0x1000, 1}, {0x1000, 1, 1, 0x1000, 0}, {0x1000, 0, 3, 0xF000, 3}, {0x0000, 0, 2, 0xF000, 2},
        {0xF000, 0, 1, 0xF000, 1}, {0xE000, 1, 2, 0x1000, 1}, {0xF000, 1, 1, 0x1000, 0}, {0xF000, 0, 3, 0xF000, 3},
    };
    uint32_t number = 0;
    for (const Frame& f : frames) {
        frame();
        ++number;
        SCOPED_TRACE("frame " + std::to_string(number));
        EXPECT_EQ(field(angle), f.angle);
        EXPECT_EQ(field(next_key), f.next_key);
        EXPECT_EQ(field(key_timer), f.timer);
        EXPECT_EQ(field(angle_step), f.step);
        EXPECT_EQ(field(turning), f.turning);
        EXPECT_EQ(float_field(heading), static_cast<float>(f.angle) * 0.25f * 3.0f);
        // The counter goes from 7 back to 0, so the eighth frame expects 0.
        EXPECT_EQ(field(frame_counter), number % 8);
    }
}

TEST_F(ScriptedMover, AKeyTableEndingAfterKeyZeroRepeatsKeyZeroForEver) {
    plant_sine_entries({});
    // The turning count equals the duration, so the angle moves on every frame after the first.
    // The end marker carries 0x7777 and 7 so that loading it by mistake would show in the step.
    plant_keys({{2, 0x0100, 2}, {0, 0x7777, 7}});
    start();
    for (uint32_t number = 1; number <= 40; ++number) {
        frame();
        ASSERT_EQ(field(next_key), 0u) << "frame " << number;
        ASSERT_NE(field(angle_step), 0x7777u) << "frame " << number;
        // The first frame still turns by the set-up's step of 0, hence number - 1. Forty frames
        // reach only 0x2700, so no wrap is needed here.
        ASSERT_EQ(field(angle), (number - 1) * 0x100u) << "frame " << number;
    }
}

TEST_F(ScriptedMover, EachFrameMovesByTheTableSineAndCosineInWholeUnitsTowardZero) {
    // A step is the table value divided by 4096 with the fraction dropped. 5000 / 4096 is 1.22 and
    // gives 1; its negative gives -1, where rounding down would give -2. A cosine entry of 4095
    // stays just below one unit, so z does not move.
    struct Case {
        const char* name;
        uint16_t entry_0, entry_1023;  // the table sine of 0 and of a quarter turn
        uint32_t angle;
        float dx, dz;
    };
    const Case cases[] = {
        {"along +x by the sine", 5000, 4095, 0x0000, 1.0f, 0.0f},
        {"negative sines truncate toward zero", 5000, 4095, 0x8000, -1.0f, 0.0f},
        {"the largest entries", 32767, 0, 0x0000, 7.0f, 0.0f},
        {"an entry of 0x8000 reads as -32768: 8 units", 0x8000, 0, 0x0000, -8.0f, 0.0f},
        {"z moves against the cosine", 0, 12288, 0x0000, 0.0f, -3.0f},
        {"and with it at a half turn", 0, 12288, 0x8000, 0.0f, 3.0f},
    };
    for (const Case& c : cases) {
        plant_sine_entries({{0, c.entry_0}, {1023, c.entry_1023}});
        plant_keys({{100, 0, 0}, {0, 0, 0}});
        start();
        frame();  // loads key 0: no more turning
        // Set after the first frame because that frame already moves the mover. The fractions show
        // that the whole-unit step is added to the position without rounding the position itself.
        store_f32(rdram, mover + x, 50.5f);
        store_f32(rdram, mover + z, -20.25f);
        set(angle, c.angle);
        frame();
        EXPECT_EQ(float_field(x), 50.5f + c.dx) << c.name;
        EXPECT_EQ(float_field(y), 22.0f) << c.name;
        EXPECT_EQ(float_field(z), -20.25f + c.dz) << c.name;
    }
}

TEST_F(ScriptedMover, TheStepUsesTheAngleAfterThisFramesTurn) {
    // Only entry 0 is non-zero, so the two candidate angles give different steps: 0x7000 reads a
    // zero entry, while 0x8000 gives -20000 / 4096 = -4.88, cut to -4.
    plant_sine_entries({{0, 20000}});
    plant_keys({{100, 0, 0}, {0, 0, 0}});
    start();
    frame();
    store_f32(rdram, mover + x, 0.0f);
    set(angle, 0x7000);
    set(angle_step, 0x1000);
    set(turning, 1);
    frame();
    EXPECT_EQ(field(angle), 0x8000u);
    EXPECT_EQ(float_field(x), -4.0f) << "the sine of 0x8000, not of 0x7000 (0)";
}

TEST_F(ScriptedMover, AnInactiveMoverStandsStillWhileItsHeadingAndCounterGoOn) {
    plant_sine_entries({{0, 32767}, {1023, 32767}});
    plant_keys({{5, 0x100, 5}, {0, 0, 0}});
    // Only the value 1 counts as active; 2 and 0xFFFFFFFF stop the mover just as 0 does.
    for (uint32_t state : {0u, 2u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(state);
        start();
        set(active, state);
        set(angle, 0x1234);
        set(frame_counter, 7);
        frame();
        EXPECT_EQ(float_field(x), 11.0f);
        EXPECT_EQ(float_field(z), 33.0f);
        EXPECT_EQ(field(angle), 0x1234u);
        // The timer and the turning count keep their set-up values. An active frame would have
        // used up both and loaded key 0, leaving 5 in each.
        EXPECT_EQ(field(key_timer), 1u);
        EXPECT_EQ(field(turning), 1u);
        EXPECT_EQ(float_field(heading), static_cast<float>(0x1234) * 0.25f * 3.0f);
        EXPECT_EQ(field(frame_counter), 0u) << "counts modulo 8";
    }
}

// The members after address stand in the order of the eight consecutive floats that the ramp
// reads, so reordering them changes what each constant means.
struct RampConstants {
    uint32_t address;
    float upper, above, lower, below, offset, divisor, scale, base;
};

void plant_ramp(uint8_t* rdram, const RampConstants& r) {
    const float values[] = {r.upper, r.above, r.lower, r.below, r.offset, r.divisor, r.scale, r.base};
    for (uint32_t i = 0; i < 8; ++i) {
        store_f32(rdram, r.address + 4 * i, values[i]);
    }
}

// Between the bounds the height is base - scale * (depth + offset) / divisor. For the mover at
// depth 10 that is 4 - 3 * 11 / 2 = -12.5. The bounds themselves belong to the ramp; only a depth
// strictly outside them takes the fixed height.
TEST_F(ScriptedMover, EachHeightRampDerivesItsRecordsHeightFromItsDepth) {
    const RampConstants mover_ramp{0x80098F68, 10.0f, 100.0f, -10.0f, -100.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    const RampConstants viewer_ramp{0x80098F88, 20.0f, 200.0f, 0.0f, -200.0f, 2.0f, 4.0f, -1.0f, 50.0f};
    plant_ramp(rdram, mover_ramp);
    plant_ramp(rdram, viewer_ramp);
    struct Case {
        const char* name;
        recomp_func_t* ramp;
        uint32_t record, other;
        float depth, height;
    };
    const Case cases[] = {
        {"above the upper bound", func_80040404, mover, viewer_record, 10.5f, 100.0f},
        {"below the lower bound", func_80040404, mover, viewer_record, -10.5f, -100.0f},
        {"at the upper bound: the ramp", func_80040404, mover, viewer_record, 10.0f, -12.5f},
        {"at the lower bound: the ramp", func_80040404, mover, viewer_record, -10.0f, 17.5f},
        {"between", func_80040404, mover, viewer_record, 0.0f, 2.5f},
        {"the viewer's ramp above", func_80040498, viewer_record, mover, 25.0f, 200.0f},
        {"the viewer's ramp below", func_80040498, viewer_record, mover, -1.0f, -200.0f},
        {"the viewer's ramp at its upper bound", func_80040498, viewer_record, mover, 20.0f, 55.5f},
        {"the viewer's ramp at its lower bound", func_80040498, viewer_record, mover, 0.0f, 50.5f},
    };
    for (const Case& c : cases) {
        // Both records get the same contents, with a height of -1 that no case expects, so a write
        // to the wrong record is caught.
        for (uint32_t record : {mover, viewer_record}) {
            store_f32(rdram, record + x, 1.0f);
            store_f32(rdram, record + y, -1.0f);
            store_f32(rdram, record + z, c.depth);
        }
        call(c.ramp);
        EXPECT_EQ(load_f32(rdram, c.record + y), c.height) << c.name;
        EXPECT_EQ(load_f32(rdram, c.record + x), 1.0f) << c.name;
        EXPECT_EQ(load_f32(rdram, c.record + z), c.depth) << c.name;
        EXPECT_EQ(load_f32(rdram, c.other + y), -1.0f) << c.name << ": the other record is not touched";
    }
}

TEST_F(ScriptedMover, TheHeightSetterWritesOnlyWhileTheGameStateWordIsClear) {
    constexpr uint32_t record = 0x80100000;
    store_f32(rdram, set_height, 42.5f);
    // 0x80000000 has only its top bit set, so a check that looked at just the low part of the word
    // would fail here.
    for (uint32_t lock : {0u, 1u, 0x80000000u}) {
        store_f32(rdram, record, 1.0f);
        store_f32(rdram, record + 4, -1.0f);
        store_f32(rdram, record + 8, 3.0f);
        store_u32(rdram, height_lock, lock);
        // The record is passed as the argument, and only its second word, the height at +4, may
        // change.
        call(func_800403E0, {record});
        EXPECT_EQ(load_f32(rdram, record + 4), lock == 0 ? 42.5f : -1.0f) << lock;
        EXPECT_EQ(load_f32(rdram, record), 1.0f);
        EXPECT_EQ(load_f32(rdram, record + 8), 3.0f);
    }
}

}  // namespace

}  // namespace scripted_mover_test
