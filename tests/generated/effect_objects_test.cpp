// Effect objects (kind 5) in a pool the game's own initialisation set up, with scripts of test
// steps: the two creators and the variants that create nothing, a full pool, the update's
// clock, move and step loop (several steps in one frame, the 8-bit index, the script's end,
// flags bit 1, the current target, a variant without script, the model squash for flags bit 0,
// a step address the lookup cannot resolve), the walker freeing a finished effect, and the two
// enders with the shape descriptor hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "effect_fixture.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "support/child_process.h"

namespace effect_objects_test {

namespace {

using namespace effect_testing;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

// Words holding the address of a current effect object, or 0 for none; the enders read them.
constexpr uint32_t instance_26 = 0x800A3288;
constexpr uint32_t instance_28 = 0x800A3284;
constexpr uint32_t anchored_descriptor = 0x8009FD90;
constexpr uint32_t hold_bit = 0x4000000;

using EffectObjects = EffectTest;

// Every field a creator writes is first spoilt in every record, so a field left alone shows.
void spoil_records(uint8_t* rdram) {
    // Covers the 500 records of 148 bytes but spares their first 12 bytes, which include the
    // serial word at 4 and the kind at 8.
    for (uint32_t record = 0; record < 500; ++record) {
        recomp::fill_console(rdram, pool + 148 * record + 0x0C, 0x5A, 148 - 0x0C);
    }
}

TEST_F(EffectObjects, TheCreatorsFillEveryFieldOfANewKind5Object) {
    spoil_records(rdram);
    store_u16(rdram, angle_pair, 0x1234);
    store_u16(rdram, angle_pair + 2, 0xFEDC);
    // Moves away from the start clock, so the created and now fields must come from the clock at
    // creation.
    set_clock(0x9000);
    struct Case {
        const char* name;
        bool two_point;
        uint32_t angles;
        uint32_t variant;  // only its low byte is kept
        float extent;
        std::vector<float> target;
        uint16_t yaw, pitch;
    };
    // The single-point creator leaves the target alone, so the fill pattern is expected there. It
    // is read before a creator runs, while record 0 is still spoilt.
    const std::vector<float> spoilt_target(3, recomp::load_f32(rdram, pool + 0x30));
    const Case cases[] = {
        {"single point", false, angle_pair, 0x12C, extent_single, spoilt_target, 0x1234, 0xFEDC},
        {"single point, no angles", false, 0, 7, extent_single, spoilt_target, 0, 0},
        {"two points", true, angle_pair, 0x207, extent_double, {-1.0f, -2.0f, -3.0f}, 0x1234, 0xFEDC},
        {"two points, no angles", true, 0, 9, extent_double, {-1.0f, -2.0f, -3.0f}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The free list's head is the index of the record the next creation takes, so it must be
        // read beforehand. The object's address follows from it as pool + 148 * index.
        int16_t index = load_s16(rdram, address::free_list);
        uint32_t object = pool + 148 * static_cast<uint32_t>(index);
        if (c.two_point) {
            call_with(func_800212A4, position, target, c.angles, 1.5f, 2.5f, 3.5f, c.variant);
        } else {
            EXPECT_EQ(create(c.variant, c.angles, 1.5f, 2.5f, 3.5f), object);
        }
        // The new object becomes the head of list A. This also identifies the record for the
        // two-point creator, whose return value is not looked at here.
        EXPECT_EQ(load_s16(rdram, address::new_list_a), index);
        EXPECT_EQ(word(object, field::kind), 5u);
        // Variant 0x12C is kept as 0x2C and 0x207 as 7.
        EXPECT_EQ(recomp::load_u8(rdram, object + field::variant), c.variant & 0xFF);
        EXPECT_EQ(step_index(object), 0u);
        EXPECT_EQ(word(object, field::created), 0x9000u);
        EXPECT_EQ(word(object, field::now), 0x9000u);
        for (uint32_t offset : {field::age, field::deadline_a, field::deadline_b, field::flags, field::record}) {
            EXPECT_EQ(word(object, offset), 0u) << offset;
        }
        EXPECT_EQ(real(object, field::speed), 0.0f);
        EXPECT_EQ(vector_at(object + field::position), (std::vector<float>{10.0f, 20.0f, 30.0f}));
        EXPECT_EQ(vector_at(object + field::target), c.target);
        EXPECT_EQ(vector_at(object + field::extent), std::vector<float>(3, c.extent));
        EXPECT_EQ(load_u16(rdram, object + field::angles), c.yaw);
        EXPECT_EQ(load_u16(rdram, object + field::angles + 2), c.pitch);
        EXPECT_EQ(real(object, field::param_a), 1.5f);
        EXPECT_EQ(real(object, field::param_b), 2.5f);
        EXPECT_EQ(real(object, field::hold), 3.5f);
    }
}

TEST_F(EffectObjects, Variants0And25CreateNothingAndAFullPoolMakesBothCreatorsReturn0) {
    // An unchanged free head together with an empty list A (-1) shows that no record was taken,
    // not even one that was given back to another list.
    auto nothing_created = [&](const std::string& what, int16_t free_head) {
        EXPECT_EQ(load_s16(rdram, address::free_list), free_head) << what;
        EXPECT_EQ(load_s16(rdram, address::new_list_a), -1) << what;
    };
    int16_t head = load_s16(rdram, address::free_list);
    EXPECT_EQ(create(0), 0u);
    nothing_created("variant 0", head);
    EXPECT_EQ(create(25), 0u);
    nothing_created("variant 25", head);
    call_with(func_800212A4, position, target, 0u, 1.0f, 1.0f, 1.0f, 0u);
    nothing_created("two points, variant 0", head);

    // Uses up the 500 records, after which the free head is -1. The later checks rely on list A
    // still being empty, so the records must not go there.
    for (uint32_t n = 0; n < 500; ++n) {
        ASSERT_NE(call(func_80046CF0, {0, 26}), 0u);  // onto list B, so list A stays empty
    }
    EXPECT_EQ(create(7), 0u);
    nothing_created("full pool, single point", -1);
    call_with(func_800212A4, position, target, 0u, 1.0f, 1.0f, 1.0f, 7u);
    nothing_created("full pool, two points", -1);
}

TEST_F(EffectObjects, StepsRunWhileTheyAdvanceAndTheOneThatStaysRunsAgainNextFrame) {
    // A step answering 1 moves the index on and the loop continues in the same frame; one
    // answering 0 ends the frame with the index unchanged. The fourth step is there to show that
    // nothing runs after the one that stays.
    plant_script(7, {{step::advance, 0x11, 0x22, 0x33}, {step::advance}, {step::stay, 4, 5, 6}, {step::advance}});
    uint32_t object = create(7);
    // A marker value, so the check below proves that the update itself points this word at the
    // object's target before the steps run.
    store_u32(rdram, address::current_target, 0xDEADBEEF);
    EXPECT_EQ(update_at(object, start_clock + 5), 0u);
    EXPECT_EQ(lines(), (Lines{"advance 0", "advance 1", "stay 2"}));
    EXPECT_EQ(step_calls[0].a0, object);
    EXPECT_EQ((std::vector<uint32_t>{step_calls[0].a1, step_calls[0].a2, step_calls[0].a3}),
              (std::vector<uint32_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ((std::vector<uint32_t>{step_calls[2].a1, step_calls[2].a2, step_calls[2].a3}),
              (std::vector<uint32_t>{4, 5, 6}));
    for (const StepCall& c : step_calls) {
        EXPECT_EQ(c.current_target, object + field::target) << c.line;
    }
    EXPECT_EQ(word(object, field::now), start_clock + 5);
    EXPECT_EQ(word(object, field::age), 5u);

    step_calls.clear();
    EXPECT_EQ(update_at(object, start_clock + 9), 0u);
    EXPECT_EQ(lines(), (Lines{"stay 2"}));
    EXPECT_EQ(step_index(object), 2u);
    // Age is counted from creation: 1009 - 1000 = 9, not the 4 since the previous frame.
    EXPECT_EQ(word(object, field::age), 9u);
    EXPECT_EQ(word(object, field::created), start_clock);
}

// The update reads the index back from the object after a step. Jump 3 writes 1 and answers 1, so
// the index goes to 2; jump 2 writes 7 and answers 0, so it rests at 7. An index remembered from
// before the call would go from 3 to 4 instead.
TEST_F(EffectObjects, TheStepIndexCountsModulo256AndAStepMayMoveIt) {
    std::vector<Step> steps(256, Step{step::advance});
    steps[0] = Step{step::stay};
    steps[3] = Step{step::jump, 1, 1};  // back to 1, then advancing to 2
    steps[2] = Step{step::jump, 7, 0};  // to 7 and stay there
    plant_script(7, steps);
    uint32_t object = create(7);
    // Starts on the last step of a full 256-step script: advancing from 255 wraps the byte to 0,
    // and so the closing step is not reached.
    store_u8(rdram, object + field::step, 255);
    update_at(object, start_clock + 1);
    EXPECT_EQ(lines(), (Lines{"advance 255", "stay 0"}));
    EXPECT_EQ(step_index(object), 0u);

    step_calls.clear();
    store_u8(rdram, object + field::step, 3);
    update_at(object, start_clock + 2);
    EXPECT_EQ(lines(), (Lines{"jump 3", "jump 2"}));
    EXPECT_EQ(step_index(object), 7u);
}

TEST_F(EffectObjects, TheScriptsEndFreesTheObjectAfterItsStepsAndItsMove) {
    struct Case {
        const char* name;
        std::vector<Step> script;
        Lines lines;
        uint32_t step;
    };
    const Case cases[] = {
        {"first step ends", {}, {}, 0},
        {"end reached in the frame", {{step::advance}, {step::advance}}, {"advance 0", "advance 1"}, 2},
        {"a step moves onto the end", {{step::jump, 3, 0}, {step::stay}, {step::stay}}, {"jump 0"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        step_calls.clear();
        plant_script(7, c.script);
        uint32_t object = create(7, 0);
        store_f32(rdram, object + field::speed, 1.0f);  // pitch 0, yaw 0: along −z
        // The clock carries over between cases, so it is moved by 4 from wherever it stands. The
        // object was created at that same clock, giving age 4 and z = 30 - 4 = 26 in each case.
        // The result word 2 reports a finished object.
        EXPECT_EQ(update_at(object, load_u32(rdram, address::level_clock) + 4), 2u);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(step_index(object), c.step);
        EXPECT_EQ(real(object, field::position + 8), 26.0f);
    }
}

// The flag is looked at after the step loop, so the steps following the one that sets it still run
// until one stays. Only then does the result become 2.
TEST_F(EffectObjects, FlagsBit1SetByAStepLetsThisUpdatesStepsRunThenFreesTheObject) {
    plant_script(7, {{step::free}, {step::advance}, {step::stay}, {step::advance}});
    uint32_t object = create(7);
    EXPECT_EQ(update_at(object, start_clock + 1), 2u);
    EXPECT_EQ(lines(), (Lines{"free 0", "advance 1", "stay 2"}));
}

TEST_F(EffectObjects, TheMoveIsRecomputedFromTheWholeUnsignedAgeAndAddedToThePosition) {
    plant_script(7, {{step::stay}});
    store_u16(rdram, angle_pair, 0x4000);  // a quarter turn: along +x
    store_u16(rdram, angle_pair + 2, 0);
    // Creation 10 ticks before the 32-bit clock wraps makes the subtraction cross zero: 4 -
    // 0xFFFFFFF6 is 14 unsigned, and 10 gives 20.
    set_clock(0xFFFFFFF6);
    uint32_t object = create(7, angle_pair);
    store_f32(rdram, object + field::speed, 2.0f);
    struct Frame {
        uint32_t clock, age;
        float x;
    };
    // 10 + 2 × 14, then + 2 × 20 (the whole age again).
    for (Frame f : {Frame{4, 14, 38.0f}, Frame{10, 20, 78.0f}}) {
        update_at(object, f.clock);
        EXPECT_EQ(word(object, field::age), f.age);
        EXPECT_FLOAT_EQ(real(object, field::position), f.x);
        // The other two axes get a small tolerance because the direction comes from table
        // trigonometry.
        EXPECT_NEAR(real(object, field::position + 4), 20.0f, 1e-4f);
        EXPECT_NEAR(real(object, field::position + 8), 30.0f, 1e-4f);
    }
}

// A zero entry in the script table skips the whole update, not just the steps. Speed and flags bit
// 1 are set on purpose: the object neither moves nor finishes, and its clock, its age and the
// current target keep their old values.
TEST_F(EffectObjects, AVariantWithoutScriptIsNeverSteppedAndStays) {
    // Gives the neighbouring variant a real script, so reading the wrong table entry would show up
    // as a logged step.
    plant_script(7, {{step::advance}});
    store_u32(rdram, address::script_table + 4 * 8, 0);
    uint32_t object = create(8);
    store_f32(rdram, object + field::speed, 1.0f);
    store_u32(rdram, object + field::flags, 2);
    store_u32(rdram, address::current_target, 0xDEADBEEF);
    EXPECT_EQ(update_at(object, start_clock + 50), 0u);
    EXPECT_TRUE(step_calls.empty());
    EXPECT_EQ(word(object, field::now), start_clock);
    EXPECT_EQ(word(object, field::age), 0u);
    EXPECT_EQ(vector_at(object + field::position), (std::vector<float>{10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(load_u32(rdram, address::current_target), 0xDEADBEEFu);
}

TEST_F(EffectObjects, FlagsBit0SquashesTheRecordsModelWithTheAge) {
    // The record's display list places it with an identity matrix; 1 − 16.5 ÷ age halves its
    // columns 0 and 2 at age 33.
    constexpr uint32_t record = 0x80123400, list = 0x80123500, fixed = 0x80123600, matrix = 0x80123700;
    // The squash reads its two constants from memory, so they are planted here: at age 33 the
    // factor is 1 - 16.5 / 33 = 0.5.
    recomp::store_f64(rdram, 0x80097920, 16.5);
    recomp::store_f64(rdram, 0x80097928, 1.0);
    call(func_80086070, {matrix});
    // The display list refers to a fixed-point matrix, so the float identity is converted before
    // the update and converted back afterwards for the checks.
    call(func_80085F30, {matrix, fixed});
    store_u32(rdram, list, 0xDA380003);
    store_u32(rdram, list + 4, fixed);
    store_u32(rdram, list + 8, 0xDF000000);
    store_u32(rdram, record + 4, list);
    plant_script(7, {{step::stay}});
    uint32_t object = create(7);
    store_u32(rdram, object + field::flags, 1);
    store_u32(rdram, object + field::record, record);
    update_at(object, start_clock + 33);
    call(func_80085FC8, {matrix, fixed});
    // Offsets 0x00, 0x14 and 0x28 are the first three diagonal elements of a 4 by 4 float matrix.
    // The middle one belongs to column 1 and keeps its 1.0.
    EXPECT_EQ(real(matrix, 0x00), 0.5f);
    EXPECT_EQ(real(matrix, 0x14), 1.0f);
    EXPECT_EQ(real(matrix, 0x28), 0.5f);
    EXPECT_EQ(lines(), (Lines{"stay 0"}));
}

TEST_F(EffectObjects, AStepAddressWithoutRoutineEndsTheProgramNamingIt) {
    plant_script(7, {{step::advance}, {0x80689000}});
    uint32_t object = create(7);
    // The failed lookup ends the process, so the update runs in a child and the test can go on to
    // inspect its exit status and error output.
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        update_at(object, start_clock + 1);
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_NE(outcome.exit_status, 0);
    // Searching backwards from position 0 matches only at the very start, so the message has to be
    // the first thing written.
    EXPECT_EQ(outcome.err.rfind("Failed to find function at 0x80689000\n", 0), 0u) << outcome.err;
}

TEST_F(EffectObjects, TheUpdateWalkerRunsEffectsThroughRow5AndFreesTheFinished) {
    constexpr uint32_t kind_enable = 0x800AA6B4;
    constexpr uint32_t serial_counter = 0x800AA6B0;
    // A non-zero start for the serials, because a serial word of 0 is how a freed record is told
    // apart below.
    store_u32(rdram, serial_counter, 0x1000);
    call(func_80047804);  // the behaviour table's fill
    // Switches on kind 5 in a table of one byte per kind.
    store_u8(rdram, kind_enable + 5, 1);
    // Variant 7 comes to rest on its second step while variant 9 runs off its end after one, so a
    // single walk has one object to keep and one to free.
    plant_script(7, {{step::advance}, {step::stay}});
    plant_script(9, {{step::advance}});
    uint32_t staying = create(7);
    uint32_t ending = create(9);
    call(func_80046E14);
    call(func_80046ED4, {0});
    EXPECT_NE(word(staying, 4), 0u);  // still live
    EXPECT_EQ(word(ending, 4), 0u);   // freed: its serial cleared
    EXPECT_EQ(step_index(staying), 1u);
}

// Both enders set flags bit 1 on the object named by the variant 28 word, if there is one, and
// clear that word. Only the anchored ender touches the descriptor, and it drops the hold only when
// the variant 26 word is set too; that word itself is left as it was. The object was created as
// variant 7, since the enders find it through these words.
TEST_F(EffectObjects, TheEndersFlagTheVariant28EffectAndReleaseTheDescriptorHold) {
    uint32_t object = create(7);
    struct Case {
        const char* name;
        recomp_func_t* ender;
        uint32_t instance_28, instance_26;
        uint32_t flags_after, descriptor_after;
    };
    const Case cases[] = {
        {"variant 28 ender", func_80021D9C, object, object, 0x80000002, hold_bit | 0x5},
        {"variant 28 ender, none", func_80021D9C, 0, object, 0x80000000, hold_bit | 0x5},
        {"anchored ender", func_80021D64, object, object, 0x80000002, 0x5},
        {"anchored ender, no 26", func_80021D64, object, 0, 0x80000002, hold_bit | 0x5},
        {"anchored ender, neither", func_80021D64, 0, 0, 0x80000000, hold_bit | 0x5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case because the enders change them. The top flag bit and the
        // descriptor's low bits 0x5 are there to show that unrelated bits survive.
        store_u32(rdram, object + field::flags, 0x80000000);
        store_u32(rdram, instance_28, c.instance_28);
        store_u32(rdram, instance_26, c.instance_26);
        store_u32(rdram, anchored_descriptor + 0x28, hold_bit | 0x5);
        call(c.ender);
        EXPECT_EQ(word(object, field::flags), c.flags_after);
        EXPECT_EQ(load_u32(rdram, instance_28), 0u);
        EXPECT_EQ(load_u32(rdram, instance_26), c.instance_26);
        EXPECT_EQ(load_u32(rdram, anchored_descriptor + 0x28), c.descriptor_after);
    }
}

TEST_F(EffectObjects, TheDescriptorHoldSetsOrClearsBit26Only) {
    constexpr uint32_t descriptor = 0x80320000;
    // The switch counts as on for any of its bits: 0x100 has a zero low byte and still sets the
    // hold. The patterns with the other 31 bits set or nearly clear show that only 0x04000000
    // changes.
    for (auto [before, on, after] :
         {std::tuple{0x00000001u, 1u, 0x04000001u}, std::tuple{0x04000001u, 0u, 0x00000001u},
          std::tuple{0xFBFFFFFFu, 0x100u, 0xFFFFFFFFu}, std::tuple{0xFFFFFFFFu, 0u, 0xFBFFFFFFu}}) {
        store_u32(rdram, descriptor + 0x28, before);
        call(func_8001E90C, {descriptor, on});
        EXPECT_EQ(load_u32(rdram, descriptor + 0x28), after) << std::hex << before << " " << on;
    }
}

}  // namespace

}  // namespace effect_objects_test
