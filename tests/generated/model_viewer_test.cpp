// The model viewer's routines: the record's initialisation and the two presets, the frame
// stepper, the free mode (movement, turning, frames per frame index, Start leaving) and the clip
// mode (part and clip selection, rate changes that keep the clip position, Start to the free
// mode). The sequence matcher and the clip selection run as built.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "skeleton_builders.h"
#include "support/console_fixture.h"

namespace model_viewer_test {

namespace {

using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;

// The frame routine and the preset are run on this record; the initialisation test uses the one at
// `mover`.
constexpr uint32_t live = 0x800B9990;
constexpr uint32_t mover = 0x800B9830;
constexpr uint32_t mode_word = 0x80141C98;
constexpr uint32_t sequence_entered = 0x8010143C;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t input = 0x80142840;  // player 0's PlayerControlRecord
constexpr uint32_t sequence_table = 0x8009BC30;
constexpr uint32_t matcher_armed = 0x8009BC28;
constexpr uint32_t matcher_position = 0x8009BC2C;
constexpr uint32_t clip_header = 0x8015FCC0;  // the current clip's words

// Buttons.
constexpr uint16_t A = 0x8000, B = 0x4000, Z = 0x2000, START = 0x1000, UP = 0x0800, DOWN = 0x0400, LEFT = 0x0200,
                   RIGHT = 0x0100, L = 0x0020, R = 0x0010, C_UP = 0x0008, C_DOWN = 0x0004, C_LEFT = 0x0002,
                   C_RIGHT = 0x0001;

// Record fields.
constexpr uint32_t X = 0x00, Y = 0x04, ZPOS = 0x08, PITCH = 0x0C, FREE_TURN = 0x10, CLIP_TURN = 0x14, TOGGLE = 0x1C,
                   FRAME = 0x20, COUNTDOWN = 0x24, LENGTH = 0x28, PART = 0x3C, CLIP = 0x40, RATE = 0x48, TIME = 0x4C;

// Plants the constants the routines read from memory, then offers helpers to write the player's
// input, run one frame in a chosen mode and read the record back. A test sets the fields it
// depends on itself, since a frame changes the record in place.
class ModelViewer : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        plant_constants();
        store_u32(rdram, sequence_entered, 1);  // the matcher is left out unless a test wants it
    }

    // Every constant a distinct value, the steps and scales exact in binary.
    void plant_constants() {
        // The four steps differ, so a result tells which was used: from 100, C-right gives x 108
        // and C-left 96, while C-up gives y 101 and C-down 98.
        const double free_doubles[] = {1.0, 2.0, 4.0, 8.0};  // C-up, C-down, C-left, C-right
        for (uint32_t k = 0; k < 4; ++k) {
            store_f64(rdram, 0x80099940 + 8 * k, free_doubles[k]);
        }
        store_f32(rdram, 0x80099960, 16.0f);   // A
        store_f32(rdram, 0x80099964, 32.0f);   // B
        store_f32(rdram, 0x80099968, 0.5f);    // stick scale
        store_f32(rdram, 0x8009996C, 100.0f);  // free turn, added below 0
        // Differs from the wrap limit on purpose: an angle of -10 becomes 90 if this is added and
        // 350 if the limit is, which shows that turn and pitch wrap upwards by different
        // constants.
        store_f32(rdram, 0x80099970, 360.0f);  // the wrap limit
        const double clip_doubles[] = {0.25, 0.5, 0.75, 1.5};
        for (uint32_t k = 0; k < 4; ++k) {
            store_f64(rdram, 0x80099978 + 8 * k, clip_doubles[k]);
        }
        store_f32(rdram, 0x80099998, 3.0f);
        store_f32(rdram, 0x8009999C, 6.0f);
        store_f64(rdram, 0x800999A0, 0.0);  // slower: the time is scaled above this rate
        store_f64(rdram, 0x800999B8, 0.5);  // slower step
        store_f64(rdram, 0x800999E0, 2.0);  // faster step
        // 2^32 is the amount by which a word with bit 31 set comes out too low when it is
        // converted as a signed number; the rate cases with such times depend on it.
        for (uint32_t correction : {0x800999A8u, 0x800999C0u, 0x800999D0u, 0x800999E8u}) {
            store_f64(rdram, correction, 4294967296.0);
        }
        // 2^31 is the first value too large for a conversion to a signed word, so results from
        // here up need the unsigned way.
        for (uint32_t bound : {0x800999B0u, 0x800999C8u, 0x800999D8u, 0x800999F0u}) {
            store_f32(rdram, bound, 2147483648.0f);
        }
        store_f32(rdram, 0x800999F4, 0.25f);   // clip stick scale
        store_f32(rdram, 0x800999F8, 50.0f);   // clip turn, added below 0
        store_f32(rdram, 0x800999FC, 200.0f);  // the clip mode's wrap limit
        // Thirteen floats from 10 to 22: the initialisation uses 10 to 13, the preset of mode 1
        // uses 14 to 18 and that of mode 0 uses 19 to 22. An expected value in the tests below
        // therefore names its source.
        for (uint32_t k = 0; k < 13; ++k) {
            store_f32(rdram, 0x80099B38 + 4 * k, 10.0f + k);  // inits and presets
        }
        store_f32(rdram, 0x80099B6C, 1.25f);  // preset rate
    }

    // Writes all five input fields every time, so nothing of an earlier press remains. The three
    // button words are independent here: a test can give a button as held without its being
    // pressed, which is how the "held only" cases work.
    void press(uint16_t pressed, uint16_t released = 0, uint16_t held = 0, float sx = 0, float sy = 0) {
        store_u16(rdram, input + 0x00, pressed);
        store_u16(rdram, input + 0x02, released);
        store_u16(rdram, input + 0x04, held);
        store_f32(rdram, input + 0x14, sx);
        store_f32(rdram, input + 0x18, sy);
    }
    // Sets the mode before every frame, so a mode change made by the previous frame is lost. A
    // test that wants to follow such a change has to call the routine itself.
    void frame(uint32_t mode) {
        store_u32(rdram, mode_word, mode);
        call(func_80050BA0, {input, live});
    }
    int32_t s32(uint32_t field) const {
        return static_cast<int32_t>(load_u32(rdram, live + field));
    }
    float f32(uint32_t field) const {
        return load_f32(rdram, live + field);
    }

    // Copies the six words that describe the selected clip, so two selections can be compared as a
    // whole without knowing what each word means.
    std::array<uint32_t, 6> current_clip() const {
        std::array<uint32_t, 6> words{};
        for (uint32_t k = 0; k < 6; ++k) {
            words[k] = load_u32(rdram, clip_header + 4 * k);
        }
        return words;
    }
};

// Record fields as (offset, expected word); floats as their bits.
struct Field {
    uint32_t offset;
    uint32_t word;
};
uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

TEST_F(ModelViewer, InitialiseWritesItsFieldsAndLeavesTheClip) {
    // The filler marks what the routine doesn't write: after the call, the clip at 0x40 and the
    // half-word at 0x56 still hold it.
    for (uint32_t k = 0; k < 0x58; k += 4) {
        store_u32(rdram, mover + k, 0xA5A5A5A5);
    }
    call(func_80053CEC, {mover});
    const Field fields[] = {
        {0x2C, 8},           {0x24, 4},           {0x20, 3},           {0x34, 32670},      {0x0C, 0},
        {0x10, 0},           {0x14, 0},           {0x1C, 1},           {0x28, 5},          {0x18, 5},
        {0x3C, 0xFFFFFFFF},  {0x4C, 0},           {0x44, 1},           {0x50, 1},          {0x00, bits(10.0f)},
        {0x04, bits(11.0f)}, {0x08, bits(12.0f)}, {0x48, bits(13.0f)}, {0x40, 0xA5A5A5A5},  // the clip is not chosen
                                                                                            // here
    };
    for (const Field& f : fields) {
        EXPECT_EQ(load_u32(rdram, mover + f.offset), f.word) << std::hex << f.offset;
    }
    // Only the upper half of the last word is written, hence the two half-word checks in place of
    // a word in the table.
    EXPECT_EQ(load_u16(rdram, mover + 0x54), 1022u);
    EXPECT_EQ(load_u16(rdram, mover + 0x56), 0xA5A5u);
}

TEST_F(ModelViewer, ResetGivesTheCurrentModesPreset) {
    struct Case {
        uint32_t mode;
        std::vector<Field> fields;
    };
    // Both modes set position and pitch, each from its own constants. Mode 1 also takes its free
    // turn from a constant, 18, where mode 0 sets it to 0.
    const Case cases[] = {
        {1,
         {{X, bits(14.0f)},
          {Y, bits(15.0f)},
          {ZPOS, bits(16.0f)},
          {PITCH, bits(17.0f)},
          {FREE_TURN, bits(18.0f)},
          {CLIP_TURN, 0}}},
        {0,
         {{X, bits(19.0f)},
          {Y, bits(20.0f)},
          {ZPOS, bits(21.0f)},
          {PITCH, bits(22.0f)},
          {FREE_TURN, 0},
          {CLIP_TURN, 0}}},
    };
    // Unlike the initialisation, the preset chooses a clip, 25, clears the toggle and the frame
    // index and leaves the word at 0x34 alone, which therefore still shows the filler.
    const Field common[] = {{TOGGLE, 0},        {0x2C, 8},           {COUNTDOWN, 4},    {LENGTH, 5}, {0x18, 5},
                            {PART, 0xFFFFFFFF}, {0x44, 1},           {0x50, 1},         {FRAME, 0},  {TIME, 0},
                            {CLIP, 25},         {RATE, bits(1.25f)}, {0x34, 0xA5A5A5A5}};
    for (const Case& c : cases) {
        // Filled again for each mode, so that fields written in the first pass can't satisfy the
        // checks of the second.
        for (uint32_t k = 0; k < 0x58; k += 4) {
            store_u32(rdram, live + k, 0xA5A5A5A5);
        }
        store_u32(rdram, mode_word, c.mode);
        call(func_80053D7C, {live});
        for (const Field& f : c.fields) {
            EXPECT_EQ(load_u32(rdram, live + f.offset), f.word) << c.mode << " " << f.offset;
        }
        for (const Field& f : common) {
            EXPECT_EQ(load_u32(rdram, live + f.offset), f.word) << c.mode << " " << f.offset;
        }
        EXPECT_EQ(load_u16(rdram, live + 0x54), 1022u);
    }
}

// The stepper takes no arguments and works on the record at `live`. An index stays for as many
// calls as the length says, and 7 is followed by 0.
TEST_F(ModelViewer, FrameIndexAdvancesOncePerLengthAndWrapsAfterSeven) {
    struct Case {
        int32_t length;
        std::vector<int32_t> indices;  // after each step, from index 0 with the countdown at 1
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4, 5, 6, 7, 0, 1}},
        {3, {1, 1, 1, 2, 2, 2, 3}},
    };
    for (const Case& c : cases) {
        store_u32(rdram, live + FRAME, 0);
        // A countdown of 1 runs out on the first call, so the index moves at once and the length
        // counts from there: with length 3 it reads 1 for three calls, then 2 for three.
        store_u32(rdram, live + COUNTDOWN, 1);
        store_u32(rdram, live + LENGTH, static_cast<uint32_t>(c.length));
        for (size_t n = 0; n < c.indices.size(); ++n) {
            call(func_80053E70, {});
            EXPECT_EQ(s32(FRAME), c.indices[n]) << "length " << c.length << " step " << n;
        }
    }
}

// A press of L adds one frame per index and R takes one away, stopping at 1; 1000 going to 1001
// shows that there is no upper stop at that size. Buttons merely held change nothing.
TEST_F(ModelViewer, FreeModeLAndRChangeTheFramesPerIndexNotBelowOne) {
    struct Case {
        int32_t before;
        uint16_t pressed;
        uint16_t held;
        int32_t after;
    };
    const Case cases[] = {
        {1, R, 0, 1}, {2, R, 0, 1}, {5, R, 0, 4}, {1, L, 0, 2}, {1000, L, 0, 1001}, {5, 0, L | R, 5},  // held only
    };
    for (const Case& c : cases) {
        store_u32(rdram, live + LENGTH, static_cast<uint32_t>(c.before));
        press(c.pressed, 0, c.held);
        frame(0);
        EXPECT_EQ(s32(LENGTH), c.after) << c.before << " " << c.pressed;
    }
}

// The selection runs through the 23 values from -1 to 21 as a ring: down from -1 gives 21, and up
// from 21 gives -1.
TEST_F(ModelViewer, ClipModePartSelectionWrapsOnPress) {
    struct Case {
        int32_t before;
        uint16_t pressed;
        uint16_t held;
        int32_t after;
    };
    const Case cases[] = {
        {-1, DOWN, 0, 21}, {0, DOWN, 0, -1}, {21, DOWN, 0, 20},    {21, UP, 0, -1},
        {-1, UP, 0, 0},    {5, UP, 0, 6},    {5, 0, UP | DOWN, 5},  // held only
    };
    for (const Case& c : cases) {
        store_u32(rdram, live + PART, static_cast<uint32_t>(c.before));
        press(c.pressed, 0, c.held);
        frame(1);
        EXPECT_EQ(s32(PART), c.after) << c.before << " " << c.pressed;
    }
}

// Clips form a ring from 0 to 218, and unlike the part they change when the button is released. A
// change also sets the time to 0 and loads the new clip's words.
TEST_F(ModelViewer, ClipModeClipSelectionWrapsOnReleaseAndRestartsTheClip) {
    using namespace generated_test::units;
    // The clips the cases can land on, and 24, which is selected before each frame. Each gets its
    // own memory, 0x4000 bytes apart, and its own last argument from 20 to 24.
    const uint32_t clips[] = {0, 1, 24, 217, 218};
    for (size_t k = 0; k < std::size(clips); ++k) {
        plant_rest_pose(rdram, clips[k], 0x80400000 + 0x4000 * static_cast<uint32_t>(k), 20 + static_cast<int32_t>(k));
    }
    struct Case {
        int32_t before;
        uint16_t pressed;
        uint16_t released;
        int32_t after;  // -1: no change
    };
    const Case cases[] = {
        {0, 0, LEFT, 218},   {1, 0, LEFT, 0},  {218, 0, RIGHT, 0},        {217, 0, RIGHT, 218},
        {218, 0, LEFT, 217}, {0, 0, RIGHT, 1}, {24, LEFT | RIGHT, 0, -1},  // pressed only
    };
    for (const Case& c : cases) {
        select_clip(rdram, &ctx, 24);
        // The expected words come from selecting the target clip directly. Clip 24 is then
        // selected again, so that only the frame itself can bring the target's words back.
        std::array<uint32_t, 6> expected = current_clip();
        if (c.after >= 0) {
            select_clip(rdram, &ctx, static_cast<uint32_t>(c.after));
            expected = current_clip();
            select_clip(rdram, &ctx, 24);
        }
        // Only the record's number is changed, not the selected clip; the stepping starts from
        // this number while clip 24's words are still current.
        store_u32(rdram, live + CLIP, static_cast<uint32_t>(c.before));
        // An arbitrary nonzero time: it becomes 0 if the clip restarts and stays 777 if nothing
        // was selected.
        store_u32(rdram, live + TIME, 777);
        press(c.pressed, c.released);
        frame(1);
        EXPECT_EQ(s32(CLIP), c.after >= 0 ? c.after : c.before) << c.before;
        EXPECT_EQ(load_u32(rdram, live + TIME), c.after >= 0 ? 0u : 777u) << c.before;
        EXPECT_EQ(current_clip(), expected) << c.before;
    }
}

// The new time is the old one times the old rate, divided by the new rate and cut to a whole
// number: 1000 * 2 / 1.5 gives 1333. Either half is left out where the rate doesn't allow it, such
// as the division when the new rate is 0.
TEST_F(ModelViewer, RateChangesKeepTheClipPositionAndNeverDivideByZero) {
    struct Case {
        const char* name;
        uint16_t pressed;
        float rate;
        uint32_t time;
        float rate_after;
        uint32_t time_after;
    };
    // Edge cases: 0x60000000 * 2 passes 2^31 before the division by 4 brings it back to
    // 0x30000000. 0x80000000 / 0.5 is 2^32, which no word holds, and ends as 0xFFFFFFFF. At rate
    // -1 the scaling is skipped, so 1000 / -1.5 is cut to -666, or 0xFFFFFD66.
    const Case cases[] = {
        {"slower: scaled by 2, divided by 1.5", L, 2.0f, 1000, 1.5f, 1333},
        {"faster: scaled by 2, divided by 4", R, 2.0f, 1000, 4.0f, 500},
        {"faster across bit 31", R, 2.0f, 0x60000000, 4.0f, 0x30000000},
        {"slower from a word with bit 31", L, 1.0f, 0x80000000, 0.5f, 0xFFFFFFFF},
        {"slower at rate 0: nothing", L, 0.0f, 1000, 0.0f, 1000},
        {"faster at rate 0: the step only", R, 0.0f, 1000, 2.0f, 1000},
        {"slower to rate 0: scaled only", L, 0.5f, 1000, 0.0f, 500},
        {"slower below the floor: divided only", L, -1.0f, 1000, -1.5f, 0xFFFFFD66},
    };
    for (const Case& c : cases) {
        store_f32(rdram, live + RATE, c.rate);
        store_u32(rdram, live + TIME, c.time);
        press(c.pressed);
        frame(1);
        EXPECT_EQ(f32(RATE), c.rate_after) << c.name;
        EXPECT_EQ(load_u32(rdram, live + TIME), c.time_after) << c.name;
    }
}

TEST_F(ModelViewer, MovementAndTurningUseEachModesConstants) {
    struct Case {
        const char* name;
        uint32_t mode;
        uint16_t held;
        float sx, sy;
        std::vector<std::pair<uint32_t, float>> floats;  // from x, y, z 100 and angles 10
    };
    // Angles start at 10 and gain the stick value times the mode's scale. In the free mode -40 *
    // 0.5 leads to -10, then 90 for the turn and 350 for the pitch; 720 * 0.5 leads to 370, and
    // 360 is taken off. The clip mode does the same with 0.25, 50 and 200.
    const Case cases[] = {
        {"free: C-up, C-right, A", 0, C_UP | C_RIGHT | A, 0, 0, {{X, 108}, {Y, 101}, {ZPOS, 116}}},
        {"free: C-down, C-left, B", 0, C_DOWN | C_LEFT | B, 0, 0, {{X, 96}, {Y, 98}, {ZPOS, 68}}},
        {"clip: C-up, C-right, A", 1, C_UP | C_RIGHT | A, 0, 0, {{X, 101.5f}, {Y, 100.25f}, {ZPOS, 103}}},
        {"clip: C-down, C-left, B", 1, C_DOWN | C_LEFT | B, 0, 0, {{X, 99.25f}, {Y, 99.5f}, {ZPOS, 94}}},
        {"free: turned", 0, 0, 4, 2, {{FREE_TURN, 12}, {PITCH, 11}, {CLIP_TURN, 10}}},
        {"free: below 0", 0, 0, -40, -40, {{FREE_TURN, 90}, {PITCH, 350}}},
        {"free: above the limit", 0, 0, 720, 720, {{FREE_TURN, 10}, {PITCH, 10}}},
        {"clip: turned", 1, 0, 8, 4, {{CLIP_TURN, 12}, {PITCH, 11}, {FREE_TURN, 10}}},
        {"clip: below 0", 1, 0, -80, -80, {{CLIP_TURN, 40}, {PITCH, 190}}},
        {"clip: above the limit", 1, 0, 800, 800, {{CLIP_TURN, 10}, {PITCH, 10}}},
    };
    for (const Case& c : cases) {
        // Movement adds to what is in the record, so every case has to start again from the same
        // position and angles.
        for (uint32_t field : {X, Y, ZPOS}) {
            store_f32(rdram, live + field, 100.0f);
        }
        for (uint32_t field : {PITCH, FREE_TURN, CLIP_TURN}) {
            store_f32(rdram, live + field, 10.0f);
        }
        press(0, 0, c.held, c.sx, c.sy);
        frame(c.mode);
        // Only the listed fields are compared; the two "turned" cases also list the other mode's
        // turn, which has to stay at 10.
        for (const auto& [field, value] : c.floats) {
            EXPECT_EQ(f32(field), value) << c.name << " " << field;
        }
    }
}

// The flip needs Z newly pressed while L or R is held. Z alone does nothing, and neither do Z and
// L when both are only held, so the toggle doesn't flicker from frame to frame.
TEST_F(ModelViewer, ZWithLOrRFlipsTheToggleInBothModes) {
    struct Case {
        uint32_t mode;
        uint16_t pressed;
        uint16_t held;
        uint32_t after;  // from 1
    };
    const Case cases[] = {
        {0, Z, L, 0}, {0, Z, R, 0}, {0, Z, 0, 1}, {0, 0, Z | L, 1}, {1, Z, L, 0}, {1, Z, R, 0}, {1, Z, 0, 1},
    };
    for (const Case& c : cases) {
        store_u32(rdram, live + TOGGLE, 1);
        press(c.pressed, 0, c.held);
        frame(c.mode);
        EXPECT_EQ(load_u32(rdram, live + TOGGLE), c.after) << c.mode << " " << c.pressed << " " << c.held;
    }
}

TEST_F(ModelViewer, StartLeavesTheClipModeThenTheViewer) {
    store_u32(rdram, game_mode, 3);
    // Clip and part start away from the preset's 25 and -1, so finding those values afterwards
    // proves that the preset was applied.
    store_u32(rdram, live + CLIP, 100);
    store_u32(rdram, live + PART, 4);
    press(START);
    frame(1);
    EXPECT_EQ(load_u32(rdram, mode_word), 0u);
    EXPECT_EQ(load_u32(rdram, game_mode), 3u);
    EXPECT_EQ(s32(CLIP), 25);
    EXPECT_EQ(s32(PART), -1);
    // 19 belongs to mode 0, so the mode word has to be changed before the preset is taken; the
    // other order would give 14.
    EXPECT_EQ(f32(X), 19.0f);  // the free-mode preset
    EXPECT_EQ(f32(PITCH), 22.0f);

    // Called directly, not through frame(), so that it runs in the mode the first frame left
    // behind. START is still in the input record as pressed, and this time it sets the game mode
    // to 7.
    call(func_80050BA0, {input, live});
    EXPECT_EQ(load_u32(rdram, game_mode), 7u);
    EXPECT_EQ(load_u32(rdram, mode_word), 0u);
}

TEST_F(ModelViewer, TheButtonSequenceIsMatchedUntilEntered) {
    // A two-button sequence; the matcher needs an empty word between entries.
    store_u32(rdram, sequence_table, A);
    store_u32(rdram, sequence_table + 4, B);
    // A zero word ends the sequence in the table.
    store_u32(rdram, sequence_table + 8, 0);
    for (uint32_t mode : {0u, 1u}) {
        // The first mode's pass ends with the sequence entered, so all three words are cleared
        // before the second; otherwise the matcher wouldn't run at all.
        store_u32(rdram, sequence_entered, 0);
        store_u32(rdram, matcher_armed, 0);
        store_u32(rdram, matcher_position, 0);
        const uint16_t held[] = {0, A, 0, B};
        for (uint16_t word : held) {
            // Checked before every frame, so the word may turn to 1 only with the last button, not
            // after A or an empty word.
            EXPECT_EQ(load_u32(rdram, sequence_entered), 0u) << mode;
            press(0, 0, word);
            frame(mode);
        }
        EXPECT_EQ(load_u32(rdram, sequence_entered), 1u) << mode;

        // Entered: the matcher is no longer called, its words stay as they are.
        store_u32(rdram, matcher_armed, 1);
        store_u32(rdram, matcher_position, 0);
        press(0, 0, A);
        frame(mode);
        EXPECT_EQ(load_u32(rdram, matcher_armed), 1u) << mode;
        EXPECT_EQ(load_u32(rdram, matcher_position), 0u) << mode;
        EXPECT_EQ(load_u32(rdram, sequence_entered), 1u) << mode;
    }
}

// Z in place of the second button throws away the matched A. The B that follows would have
// completed the sequence, but is now compared with its first button, so the position ends at 0 and
// nothing is entered.
TEST_F(ModelViewer, AWrongButtonRestartsTheSequence) {
    store_u32(rdram, sequence_table, A);
    store_u32(rdram, sequence_table + 4, B);
    store_u32(rdram, sequence_table + 8, 0);
    store_u32(rdram, sequence_entered, 0);
    const uint16_t held[] = {0, A, 0, Z, 0, B};
    for (uint16_t word : held) {
        press(0, 0, word);
        frame(1);
    }
    EXPECT_EQ(load_u32(rdram, sequence_entered), 0u);
    EXPECT_EQ(load_u32(rdram, matcher_position), 0u);
}

}  // namespace

}  // namespace model_viewer_test
