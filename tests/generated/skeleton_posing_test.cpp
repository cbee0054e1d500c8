// Skeleton posing: the clip time against the clip's period (looped by repeated subtraction, held
// before the end, forced to 0), the key search forward and backward with the last key reaching
// toward the duration, the window bit, the root motion and angles with their options and the
// end-of-clip rules by play mode, and the 21 part matrices against a reference formed in host
// doubles from the posing rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "skeleton_builders.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace skeleton_posing_test {

namespace {

using namespace generated_test::units;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t slot = 3;
constexpr uint32_t clip_index = 5;
constexpr uint32_t clip_base = 0x80400000;
constexpr uint32_t skeleton_base = 0x80410000;
constexpr uint32_t model = 0x80300000;  // the model definition
constexpr uint32_t root_out = 0x80420000;
constexpr uint32_t angles_out = 0x80420010;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t bone_block = 0x8014E678 + 1344 * slot;
constexpr uint32_t marker = 0xDEADBEEF;

// Play flags, modes and options.
constexpr uint16_t end_root_motion = 0x0004, hold = 0x0008, from_first_key = 0x0080, still = 0x0200;
constexpr int32_t backward = 0, forward = 1, forward_without_end = 2;
constexpr uint32_t pose = 0x0400, unscaled = 0x2000, turned = 0x4000;

// Duration 30 at rate 2 with a time scale of 4: a period of 60, two time units per key-time unit.
constexpr uint16_t rate = 2;

// Tolerance of a posed element against the double reference, relative to the element (at least
// 1): the game's slerp takes its arc from the table arc sine (good to a few 1e-4) and every
// product is rounded to a float, along parent chains four parts deep. A wrong formula, part
// order or offset is off by far more.
constexpr double pose_tolerance = 1e-3;

class SkeletonPosing : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        preset_posing_constants(rdram);
        install_skeleton(rdram, skeleton, skeleton_base);
        install(clip);
        set_model(forward, 0);
        store_u32(rdram, current_level, 0);
    }

    void install(const SyntheticClip& c) {
        clip = c;
        install_clip(rdram, clip_index, clip, clip_base);
    }
    void set_model(int32_t mode, uint16_t flags) {
        store_u16(rdram, model + 0x0A, rate);
        store_u32(rdram, model + 0x0C, static_cast<uint32_t>(mode));
        store_u32(rdram, model + 0x10, clip_index);
        store_u16(rdram, model + 0x14, flags);
    }
    uint32_t record() const {
        return anim_record(slot);
    }
    uint32_t time_word() const {
        return record() + 4;
    }

    void mark_outputs() {
        for (uint32_t offset = 0; offset < 12; offset += 4) {
            store_u32(rdram, root_out + offset, marker);
        }
        for (uint32_t offset = 0; offset < 6; offset += 2) {
            store_u16(rdram, angles_out + offset, 0xBEEF);
        }
        recomp::fill_console(rdram, bone_block, 0xA5, 1344);
    }
    // Selects the clip and advances it from `time`: v0.
    uint32_t advance(uint32_t time, uint32_t options = 0, uint32_t with_rate = rate) {
        select_clip(rdram, &ctx, clip_index);
        store_u32(rdram, time_word(), time);
        return call(func_80024ADC, {slot, model, with_rate, time_word(), root_out, angles_out, options});
    }

    Vector3f root_motion() const {
        return {load_f32(rdram, root_out), load_f32(rdram, root_out + 4), load_f32(rdram, root_out + 8)};
    }
    AngleTriple angles() const {
        return {load_s16(rdram, angles_out), load_s16(rdram, angles_out + 2), load_s16(rdram, angles_out + 4)};
    }
    uint32_t key_byte() const {
        return load_u8(rdram, record() + 0xE4);
    }
    bool in_window() const {
        return (load_u32(rdram, record() + 0xE8) & 0x40000000) != 0;
    }
    bool bones_untouched() const {
        for (uint32_t offset = 0; offset < 1344; ++offset) {
            if (load_u8(rdram, bone_block + offset) != 0xA5) {
                return false;
            }
        }
        return true;
    }
    std::vector<uint8_t> bytes(uint32_t address, uint32_t size) const {
        std::vector<uint8_t> all(size);
        recomp::copy_from_console(all.data(), rdram, address, size);
        return all;
    }

    // The clip's root track between keys k and m at fraction f, scaled as the advance scales it
    // by default.
    Vector3f expected_motion(uint32_t k, uint32_t m, float f, double scale) const {
        Vector3f v{};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            float a = clip.root_track[k][axis], b = clip.root_track[m][axis];
            v[axis] = static_cast<float>(static_cast<double>((b - a) * f + a) * scale);
        }
        return v;
    }
    Vector3f scaled_key(uint32_t key, double scale) const {
        Vector3f v{};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            v[axis] = static_cast<float>(clip.root_track[key][axis] * scale);
        }
        return v;
    }
    static Vector3f less(const Vector3f& v, const Vector3f& taken) {
        return {v[0] - taken[0], v[1] - taken[1], v[2] - taken[2]};
    }

    // Every matrix of the block against the reference pose.
    void expect_pose(uint32_t k, uint32_t m, float t, bool root_translation, uint32_t aim_part = 0,
                     float aim_angle = 0.0f) {
        auto reference = reference_pose(clip, skeleton, k, m, t, root_translation, aim_part, aim_angle);
        for (uint32_t p = 0; p < skeleton_parts; ++p) {
            for (uint32_t e = 0; e < 16; ++e) {
                double posed = load_f32(rdram, bone_block + 64 * p + 4 * e);
                double wanted = reference[p][e];
                EXPECT_NEAR(posed, wanted, pose_tolerance * std::max(1.0, std::fabs(wanted)))
                    << "part " << p << " element " << e;
            }
        }
    }

    SyntheticSkeleton skeleton = tree_skeleton();
    SyntheticClip clip;
};

TEST_F(SkeletonPosing, RateZeroReturnsZeroAndWritesNothing) {
    install(SyntheticClip{.angle_track = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, .window = {1, 0, 30}});
    for (uint32_t flags_word : {0x00000000u, 0x40000000u}) {
        SCOPED_TRACE(flags_word);
        set_model(forward, still | hold | end_root_motion);
        mark_outputs();
        store_u8(rdram, record() + 0xE4, 0x77);
        store_u32(rdram, record() + 0xE8, flags_word | 0x20000000);
        store_u32(rdram, time_word(), 1000);
        auto before = bytes(record(), 236);
        auto outputs = bytes(root_out, 0x20);
        select_clip(rdram, &ctx, clip_index);
        EXPECT_EQ(call(func_80024ADC, {slot, model, 0, time_word(), root_out, angles_out, pose}), 0u);
        EXPECT_EQ(bytes(record(), 236), before);
        EXPECT_EQ(bytes(root_out, 0x20), outputs);
        EXPECT_TRUE(bones_untouched());
    }
}

TEST_F(SkeletonPosing, TheTimeLoopsBelowThePeriodOrHoldsJustBeforeTheEnd) {
    struct Case {
        uint16_t flags;
        uint32_t time;
        uint32_t result;
        uint32_t time_after;
        uint32_t key;
        uint32_t next;
        float fraction;
    };
    const Case cases[] = {
        {0, 59, 0, 59, 2, 0, 0.95f},  // position 29.5: from the last key toward the duration
        {0, 60, 1, 0, 0, 1, 0.0f},    // the period itself loops to 0
        {0, 130, 1, 10, 0, 1, 0.5f},  // twice past the period, below it in one call
        {0, 60 * 7 + 31, 1, 31, 1, 2, 0.55f},
        {hold, 59, 0, 59, 2, 0, 0.95f},  // not yet at the end
        {hold, 60, 1, 59, 2, 0, 0.95f},  // the period less the hold margin
        {hold, 1000, 1, 59, 2, 0, 0.95f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " flags " << c.flags);
        set_model(forward, c.flags);
        EXPECT_EQ(advance(c.time), c.result);
        EXPECT_EQ(load_u32(rdram, time_word()), c.time_after);
        EXPECT_EQ(key_byte(), c.key);
        float f = (static_cast<float>(c.time_after) / 2.0f - static_cast<float>(clip.key_times[c.key])) /
                  static_cast<float>((c.key == 2 ? clip.duration : clip.key_times[c.key + 1]) - clip.key_times[c.key]);
        EXPECT_FLOAT_EQ(f, c.fraction);
        EXPECT_EQ(root_motion(), expected_motion(c.key, c.next, f, posing_constants.root_motion_scale));
    }
    // A held clip reaches the end again on every later call that passes it.
    set_model(forward, hold);
    EXPECT_EQ(advance(59 + 3), 1u);
    EXPECT_EQ(load_u32(rdram, time_word()), 59u);
}

TEST_F(SkeletonPosing, APeriodLostInTheTimesRoundingRestartsTheClipInsteadOfLoopingForever) {
    // At this rate the period is about 1e-7: taking it off 1000 leaves 1000, and the game's loop
    // would never end.
    set_model(forward, 0);
    EXPECT_EQ(advance(1000, 0, 0x40000000), 1u);
    EXPECT_EQ(load_u32(rdram, time_word()), 0u);
    EXPECT_EQ(key_byte(), 0u);
}

TEST_F(SkeletonPosing, TheStillFlagAlwaysShowsTimeZero) {
    struct Case {
        int32_t mode;
        uint32_t key;
        uint32_t next;
        float fraction;
    };
    // Time 0 is the clip's start forward and its end (position 29.5) backward.
    for (Case c : {Case{forward, 0, 1, 0.0f}, Case{backward, 2, 0, 0.95f}}) {
        for (uint32_t time : {0u, 45u, 500u}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " time " << time);
            set_model(c.mode, still);
            mark_outputs();
            EXPECT_EQ(advance(time, pose), 0u);
            EXPECT_EQ(load_u32(rdram, time_word()), 0u);
            EXPECT_EQ(key_byte(), c.key);
            EXPECT_EQ(root_motion(), expected_motion(c.key, c.next, c.fraction, posing_constants.root_motion_scale));
            expect_pose(c.key, c.next, c.fraction, false);
        }
    }
}

TEST_F(SkeletonPosing, TheKeySearchFindsTheKeysAroundThePositionInEveryMode) {
    struct Case {
        int32_t mode;
        uint32_t time;
        uint32_t key;
        uint32_t next;
        float position;
    };
    const Case cases[] = {
        {forward, 36, 1, 2, 18.0f},
        {forward, 40, 2, 0, 20.0f},  // exactly on a key
        {forward, 50, 2, 0, 25.0f},  // the last key loops onto key 0
        {backward, 0, 2, 0, 29.5f},  // backward starts at D less the margin
        {backward, 20, 1, 2, 19.5f},
        {backward, 58, 0, 1, 0.5f},
        {forward_without_end, 50, 2, 3, 25.0f},  // another mode reads the entry after the last
        {forward_without_end, 30, 1, 2, 15.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " time " << c.time);
        set_model(c.mode, hold);  // the hold changes nothing before the end
        EXPECT_EQ(advance(c.time), 0u);
        EXPECT_EQ(key_byte(), c.key);
        float at = static_cast<float>(clip.key_times[c.key]);
        float to = c.key == 2 ? static_cast<float>(clip.duration) : static_cast<float>(clip.key_times[c.key + 1]);
        EXPECT_EQ(root_motion(),
                  expected_motion(c.key, c.next, (c.position - at) / (to - at), posing_constants.root_motion_scale));
    }
}

TEST_F(SkeletonPosing, TheLastKeyInterpolatesTowardTheDuration) {
    // Keys at 0, 10 and 20 of 40: period 80. Position 30 lies halfway from key 2 to the
    // duration; toward a further key time it would not.
    install(SyntheticClip{.duration = 40});
    set_model(forward, 0);
    mark_outputs();
    EXPECT_EQ(advance(60, pose), 0u);
    EXPECT_EQ(key_byte(), 2u);
    EXPECT_EQ(root_motion(), expected_motion(2, 0, 0.5f, posing_constants.root_motion_scale));
    expect_pose(2, 0, 0.5f, false);
}

TEST_F(SkeletonPosing, TheEndOfAClipWithEndRootMotionReportsTheCycleAndDoesNotPose) {
    const std::vector<AngleTriple> track{{11, 12, 13}, {21, 22, 23}, {31, 32, 33}};
    const double c48 = posing_constants.forward_end_scale, c50 = posing_constants.forward_end_first;
    const double c58 = posing_constants.backward_end_scale;
    struct Case {
        const char* name;
        int32_t mode;
        uint16_t flags;
        bool with_track;
        bool track_pointer;
        uint32_t time;
        Vector3f root;
        AngleTriple angles;
    };
    const Case cases[] = {
        {"forward", forward, 0, true, true, 50, scaled_key(2, c48), {31, 32, 33}},
        {"forward from key 0",
         forward,
         from_first_key,
         true,
         true,
         50,
         less(scaled_key(2, c48), scaled_key(0, c50)),
         {31, 32, 33}},
        {"forward without a track", forward, 0, false, true, 40, scaled_key(2, c48), {0, 0, 0}},
        {"forward, flagged track without a pointer", forward, 0, true, false, 50, scaled_key(2, c48), {0, 0, 0}},
        {"backward", backward, 0, false, true, 0, scaled_key(0, c58), {0, 0, 0}},
        {"backward from key 0", backward, from_first_key, false, true, 0, {0, 0, 0}, {0, 0, 0}},
        // Key 0's second and third angles into the first and third halfwords; the second stays.
        {"backward with a track",
         backward,
         0,
         true,
         true,
         18,
         scaled_key(0, c58),
         {12, static_cast<int16_t>(0xBEEF), 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticClip with{.window = {1, 0, 30}};
        if (c.with_track) {
            with.angle_track = track;
        }
        with.angle_pointer = c.track_pointer;
        install(with);
        set_model(c.mode, end_root_motion | c.flags);
        mark_outputs();
        store_u32(rdram, record() + 0xE8, 0);
        EXPECT_EQ(advance(c.time, pose), 1u) << "the last key ends the clip although the time did not loop";
        EXPECT_EQ(load_u32(rdram, time_word()), c.time);
        EXPECT_EQ(root_motion(), c.root);
        EXPECT_EQ(angles(), c.angles);
        EXPECT_EQ(key_byte(), 2u);
        EXPECT_TRUE(in_window()) << "the key and the window are written before the end rules";
        EXPECT_TRUE(bones_untouched());
    }
    // Before the last key the end rules do nothing.
    install(SyntheticClip{});
    set_model(forward, end_root_motion);
    EXPECT_EQ(advance(30), 0u);
    EXPECT_EQ(root_motion(), expected_motion(1, 2, 0.5f, posing_constants.root_motion_scale));
}

TEST_F(SkeletonPosing, TheRootMotionOptionsScaleTurnAndTakeKeyZeroOff) {
    // Time 30: position 15, halfway from key 1 to key 2.
    const Vector3f raw = expected_motion(1, 2, 0.5f, 1.0);
    const Vector3f scaled = expected_motion(1, 2, 0.5f, posing_constants.root_motion_scale);
    const Vector3f first = scaled_key(0, posing_constants.first_key_scale);
    struct Case {
        uint16_t flags;
        uint32_t options;
        Vector3f root;
    };
    const Case cases[] = {
        {0, 0, scaled},
        {0, unscaled, raw},
        {0, turned, {scaled[0], scaled[2], -scaled[1]}},
        {0, unscaled | turned, {raw[0], raw[2], -raw[1]}},
        {from_first_key, 0, less(scaled, first)},
        // Key 0 is taken off after the turn, component by component.
        {from_first_key, turned, less({scaled[0], scaled[2], -scaled[1]}, first)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " options " << c.options);
        set_model(forward, c.flags);
        EXPECT_EQ(advance(30, c.options), 0u);
        EXPECT_EQ(root_motion(), c.root);
    }
}

TEST_F(SkeletonPosing, AnglesFollowTheTrackTruncatedTowardZero) {
    struct Case {
        uint32_t time;
        AngleTriple angles;
    };
    install(SyntheticClip{.angle_track = {{100, -200, 32767}, {300, -100, -32768}, {0, 0, 0}}});
    set_model(forward, 0);
    // Differences 200, 100 and -65535; fractions 0.5 and 0.25 (truncation, not rounding down:
    // -32767.5 gives -32767 and -16383.75 gives -16383).
    for (Case c : {Case{10, {200, -150, 0}}, Case{5, {150, -175, 16384}}, Case{0, {100, -200, 32767}}}) {
        SCOPED_TRACE(c.time);
        mark_outputs();
        EXPECT_EQ(advance(c.time), 0u);
        EXPECT_EQ(angles(), c.angles);
    }
    // Without a track, or with the flag but no pointer, the angles are 0.
    for (bool pointer : {true, false}) {
        SyntheticClip without;
        if (!pointer)
            without.angle_track = {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}};
        without.angle_pointer = pointer;
        install(without);
        mark_outputs();
        EXPECT_EQ(advance(10), 0u);
        EXPECT_EQ(angles(), (AngleTriple{0, 0, 0}));
    }
}

TEST_F(SkeletonPosing, TheWindowBitMarksPositionsInsideTheWindowBoundsIncluded) {
    struct Case {
        int32_t enabled;
        uint32_t time;
        bool inside;
    };
    const Case cases[] = {
        {1, 19, false},  // position 9.5
        {1, 20, true},   // 10, the window's start
        {1, 40, true},   // 20, its end
        {1, 41, false},  // 20.5
        {0, 30, false},  // a window that is not enabled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " time " << c.time);
        install(SyntheticClip{.window = {c.enabled, 10, 20}});
        // The bit starts opposite to the answer; the record's other flags stay.
        store_u32(rdram, record() + 0xE8, (c.inside ? 0u : 0x40000000u) | 0xA0000001u);
        advance(c.time);
        EXPECT_EQ(in_window(), c.inside);
        EXPECT_EQ(load_u32(rdram, record() + 0xE8) & ~0x40000000u, 0xA0000001u);
    }
}

TEST_F(SkeletonPosing, ThePoseBuildsEveryPartAlongTheParentChain) {
    struct Case {
        uint32_t time;
        uint32_t key;
        uint32_t next;
        float fraction;
    };
    for (Case c : {Case{5, 0, 1, 0.25f}, Case{30, 1, 2, 0.5f}, Case{50, 2, 0, 0.5f}}) {
        SCOPED_TRACE(c.time);
        mark_outputs();
        set_model(forward, 0);
        EXPECT_EQ(advance(c.time, pose), 0u);
        expect_pose(c.key, c.next, c.fraction, false);
        // The root part in the levels: no translation, element (3, 3) the game's corner.
        for (uint32_t e = 12; e < 15; ++e) {
            EXPECT_EQ(load_f32(rdram, bone_block + 4 * e), 0.0f);
        }
        EXPECT_EQ(load_f32(rdram, bone_block + 60), posing_constants.root_corner);
    }
    // The advance poses with the key and fraction it found: the same block as the poser's own.
    auto advanced = bytes(bone_block, 1344);
    mark_outputs();
    call_with(func_80025390, slot, 2u, 0.5f);
    EXPECT_EQ(bytes(bone_block, 1344), advanced);
}

TEST_F(SkeletonPosing, OnlyTheModelScreenPosesTheRootTranslation) {
    for (int32_t level : {-1, 0, 3}) {
        SCOPED_TRACE(level);
        store_u32(rdram, current_level, static_cast<uint32_t>(level));
        mark_outputs();
        select_clip(rdram, &ctx, clip_index);
        call_with(func_80025390, slot, 1u, 0.25f);
        expect_pose(1, 2, 0.25f, level == -1);
    }
}

TEST_F(SkeletonPosing, TheAimPartTurnsAboutXByMinusTheAimAngle) {
    constexpr float angle = 0.7f;
    struct Case {
        int32_t aim_part;
        uint32_t expected_aim;  // 0: no part turns
    };
    for (Case c : {Case{6, 6}, Case{0, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.aim_part);
        store_u32(rdram, record() + 0x88, static_cast<uint32_t>(c.aim_part));
        recomp::store_f32(rdram, record() + 0x90, angle);
        mark_outputs();
        select_clip(rdram, &ctx, clip_index);
        call_with(func_80025390, slot, 0u, 0.75f);
        expect_pose(0, 1, 0.75f, false, c.expected_aim, angle);
    }
    // The turn reaches the aim part's children (13 and 14) and no other part.
    store_u32(rdram, record() + 0x88, 6);
    call_with(func_80025390, slot, 0u, 0.75f);
    auto aimed = bytes(bone_block, 1344);
    store_u32(rdram, record() + 0x88, 0);
    call_with(func_80025390, slot, 0u, 0.75f);
    auto plain = bytes(bone_block, 1344);
    for (uint32_t p = 0; p < skeleton_parts; ++p) {
        bool turned_part = p == 6 || p == 13 || p == 14;
        bool same = std::equal(aimed.begin() + 64 * p, aimed.begin() + 64 * (p + 1), plain.begin() + 64 * p);
        EXPECT_EQ(same, !turned_part) << "part " << p;
    }
}

}  // namespace

}  // namespace skeleton_posing_test
