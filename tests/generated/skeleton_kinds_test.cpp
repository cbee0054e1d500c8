// The updates of the skeleton-animated group units over the real posing: synthetic one-key clips
// whose translation gives each update a chosen root (times 3, or times 2 when the clip is held at
// its end, which reports the clip's end). Checked: removal (once, before any posing), the root
// motion of kinds 13, 24 and 25 (forward only, sideways with its sign, none when the clip ends or
// while held), the smoke request turning into puffs, and kind 27's scaled motion the other way
// with no present-bit test.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace skeleton_kinds_test {

namespace {

using namespace generated_test;
using namespace recomp;

constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t frame_elapsed = 0x80141CB0;
constexpr uint32_t leap_scale = 0x800B049C;
constexpr uint32_t group_object_list = 0x8016A100;
constexpr uint32_t group_object_count = 0x8016A1B4;
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t pool_record_size = 148;

namespace kind {
// Byte offsets into an object record. The position is three floats from its offset on, and the
// tests access state and clip_end as halfwords.
constexpr uint32_t kind = 0x08, position = 0x0C, heading = 0x24, previous_clock = 0x28, clock = 0x2C,
                   state_routine = 0x3C, flags = 0x60, clip_end = 0x70, state = 0x72, clip_time = 0x74, root_x = 0x78,
                   root_z = 0x7C, minus_root_y = 0x80, pose_block = 0x84;
}
constexpr uint32_t present = 0x80000000, hold = 0x800, smoke_request = 0x2000, smoking = 0x4000;
constexpr uint32_t link_in_use = 0x400;

// The clip words of each kind (its drawer's sources, state entries and models) and its parts.
struct KindClip {
    uint32_t kind;
    recomp_func_t* update;
    // The first four are addresses of words that place() fills: the two sources take the parents
    // and offsets, and the other two are tables indexed by the object's state. `parts` is how many
    // matrices the update must pose.
    uint32_t first_source, second_source, entries, models, parts;
    uint32_t puff_raise;  // float
    // True where a puff starts from the object's position plus its kept root, false where it
    // starts from the position alone.
    bool puff_at_root;
};
const KindClip kind_13{13, func_800626D8, 0x801CC510, 0x801CC524, 0x801D0B5C, 0x801D0B70, 32, 0x8009A71C, false};
const KindClip kind_24{24, func_80062F90, 0x801CC518, 0x801CC52C, 0x801D3F00, 0x801D3F14, 33, 0x8009A77C, true};
const KindClip kind_25{25, func_80062B14, 0x801CC514, 0x801CC528, 0x801D6D54, 0x801D6D68, 34, 0x8009A74C, true};
// The smoke test leaves this kind out, so its raise address stays 0 and is not written.
const KindClip kind_27{27, func_80063814, 0x801CC51C, 0x801CC530, 0x801DD46C, 0x801DD494, 35, 0, false};

constexpr uint32_t object = 0x80520000;
constexpr uint32_t descriptor = 0x80521000;
constexpr uint32_t world = 0x80540000;
constexpr uint32_t result_word = 0x80542000;
constexpr uint32_t entry = 0x80550000;
constexpr uint32_t parents = 0x80551000;
constexpr uint32_t offsets = 0x80552000;
constexpr uint32_t key_table = 0x80553000;
constexpr uint32_t translations = 0x80554000;
constexpr uint32_t rotations = 0x80555000;
constexpr uint32_t animation = 0x80556000;
// Needs 36 matrices of 64 bytes: the 35 of the largest kind and one more that has to stay
// untouched.
constexpr uint32_t pose_block = 0x80560000;
constexpr uint32_t other = 0x80600000;
constexpr uint32_t type = 13;
constexpr uint32_t state = 3;
// Differs from the height of 9 at which place() puts the object, so the y coordinate tells whether
// an update took the ground.
constexpr float ground = 4.5f;
constexpr uint32_t marker = 0xDEADBEEF;

// Test state routines: one keeps the object, one holds the root motion, one ends the object.
constexpr uint32_t keeping_routine = test_routine_base + 0x100;
constexpr uint32_t holding_routine = test_routine_base + 0x110;
constexpr uint32_t ending_routine = test_routine_base + 0x120;
// Counted outside the fixture because the state routines are plain functions; SetUp and the
// removal cases set it back to 0.
int state_calls = 0;
void keep_object(uint8_t*, recomp_context* ctx) {
    ++state_calls;
    // r2 carries the return value: 0 keeps the object and 1 ends it.
    ctx->r2 = 0;
}
void hold_object(uint8_t* rdram, recomp_context* ctx) {
    ++state_calls;
    // r4 carries the first argument, the address of the object being updated.
    uint32_t o = static_cast<uint32_t>(ctx->r4);
    store_u32(rdram, o + kind::flags, load_u32(rdram, o + kind::flags) | hold);
    ctx->r2 = 0;
}
void end_object(uint8_t*, recomp_context* ctx) {
    ++state_calls;
    ctx->r2 = 1;
}

class SkeletonKinds : public test_support::ConsoleTest {
protected:
    // The base SetUp comes first because the steps after it write through rdram. The pool's
    // address must be in pool_word before func_80047ABC runs; the smoke test calls that routine
    // again for each kind, so that puffs() starts from an empty list.
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map(
            {{keeping_routine, keep_object}, {holding_routine, hold_object}, {ending_routine, end_object}});
        state_calls = 0;
        math_data::plant(rdram);
        units::plant_level_without_floor(rdram, world, ground);
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);
        // The sampler's constants: end time scale 1, last-key offset 1, the held end's and the
        // translation's scales 2 and 3, a root part's last element 7; one key of 10 frames.
        store_f32(rdram, 0x80097A8C, 1.0f);
        store_f32(rdram, 0x80097AC8, 1.0f);
        store_f64(rdram, 0x80097AD8, 2.0);
        store_f64(rdram, 0x80097AE0, 3.0);
        store_f64(rdram, 0x80097AE8, 1.0);
        store_f32(rdram, 0x80097AF0, 7.0f);
        store_u32(rdram, key_table, 1);
        store_u32(rdram, key_table + 4, 10);
        // With a parent of -1 each part is a root and gets the corner value 7 in its last element.
        // That is why the tests can read 7 at offset 60 of a matrix as proof that the part was
        // posed.
        for (uint32_t part = 0; part < 36; ++part) {
            store_u32(rdram, parents + 4 * part, 0xFFFFFFFF);
        }
        store_u32(rdram, entry, key_table);
        store_u32(rdram, entry + 4, translations);
        store_u32(rdram, entry + 8, rotations);
        store_u32(rdram, animation + 8, 2);
        store_u32(rdram, animation + 0xC, 1);
        // No frame time passes unless a test sets it, so the clip time stays put while the tests
        // change the root by hand.
        store_f32(rdram, frame_elapsed, 0.0f);
        // Equal to the previous clock that place() writes, so an object starts with no clock
        // advance pending.
        store_u32(rdram, level_clock, 1000);
        units::write_object_type(rdram, type, descriptor, {.kind = 13});
    }

    // An object of the kind at (0, 9, 0), heading 0 (looking along -z), present, in the group
    // object list after another one, its link record in use; the previous root 0.
    void place(const KindClip& k) {
        // The words of the kind under test are pointed at the shared tables, which lets one
        // synthetic clip serve all four kinds.
        store_u32(rdram, k.first_source, parents);
        store_u32(rdram, k.second_source, offsets);
        store_u32(rdram, k.entries + 4 * state, entry);
        store_u32(rdram, k.models + 4 * state, animation);
        units::write_kind_object(rdram, {.address = object,
                                         .kind = k.kind,
                                         .type = type,
                                         .position = {0.0f, 9.0f, 0.0f},
                                         .hit_points = 10,
                                         .link = link});
        store_u16(rdram, object + kind::state, state);
        store_u32(rdram, object + kind::state_routine, keeping_routine);
        store_u32(rdram, object + kind::flags, present);
        store_u32(rdram, object + kind::pose_block, pose_block);
        store_u32(rdram, object + kind::previous_clock, 1000);
        // The zeros are the old root that the first update measures its motion from, so that
        // update moves the object by the whole new root.
        for (uint32_t word : {kind::clip_time, kind::root_x, kind::root_z, kind::minus_root_y}) {
            store_u32(rdram, object + word, 0);
        }
        store_u16(rdram, object + kind::clip_end, 0);
        for (uint32_t offset = 0; offset < 64 * 36; offset += 4) {
            // Marks the whole block again, so a pose left by an earlier kind or case cannot pass
            // for a new one.
            store_u32(rdram, pose_block + offset, marker);
        }
        store_u32(rdram, link + 0x9C, link_in_use);
        // The object stands second in a list of two. After a removal the count must be 1 and the
        // first entry still `other`, so a second removal or a wrong one shows.
        store_u32(rdram, group_object_list, other);
        store_u32(rdram, group_object_list + 4, object);
        store_u32(rdram, group_object_count, 2);
        store_u32(rdram, other + kind::kind, 13);
        store_u32(rdram, other + 0x38, type);
        store_f32(rdram, other + kind::position, 1000.0f);  // far from the object: no push-out
    }
    // The root the next posing gives: a playing clip (times 3), or one held at its end (times 2),
    // which reports the end.
    void next_root(float x, float y, float z, bool ends = false) {
        float scale = ends ? 2.0f : 3.0f;
        store_f32(rdram, translations, x / scale);
        store_f32(rdram, translations + 4, y / scale);
        store_f32(rdram, translations + 8, z / scale);
        // The 4 in this halfword selects the hold at the clip's end; 0 lets the clip play on.
        store_u16(rdram, animation + 0x14, ends ? 4 : 0);
    }
    uint32_t update(const KindClip& k, uint32_t clock) {
        store_u32(rdram, level_clock, clock);
        // Seeds the result with a value that no test expects, so an update that fails to write its
        // result is noticed.
        store_u32(rdram, result_word, 0x5151);
        call(k.update, {object, result_word});
        return load_u32(rdram, result_word);
    }
    float at(uint32_t axis) const {
        return load_f32(rdram, object + kind::position + 4 * axis);
    }
    // The effect objects of type 12 in the pool's new list.
    std::vector<uint32_t> puffs() const {
        std::vector<uint32_t> found;
        for (int16_t i = load_s16(rdram, new_list_a); i >= 0;) {
            uint32_t record = pool + pool_record_size * static_cast<uint32_t>(i);
            // Other records in the list are passed over, so the count covers just the puffs.
            if (load_u32(rdram, record + kind::kind) == 5 && load_u8(rdram, record + 0x65) == 12) {
                found.push_back(record);
            }
            i = load_s16(rdram, record);
        }
        return found;
    }

    const uint32_t link = units::link_record(6);
};

TEST_F(SkeletonKinds, AStateRoutineThatEndsTheObjectRemovesItOnceWithoutPosing) {
    struct Case {
        const char* name;
        uint32_t routine;
        uint32_t flags;
        uint32_t pose;
        int calls;
    };
    const Case cases[] = {
        {"the routine ends it", ending_routine, present, pose_block, 1},
        {"it ends it with the present bit cleared too", ending_routine, 0, pose_block, 1},
        {"a cleared present bit alone", keeping_routine, 0, pose_block, 1},
        {"no pose block: removed before its routine runs", keeping_routine, present, 0, 0},
    };
    for (const KindClip& k : {kind_13, kind_24, kind_25}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << k.kind << ": " << c.name);
            // Runs again for each case because the removal before it took the object out of the
            // list and freed its link record.
            place(k);
            state_calls = 0;
            store_u32(rdram, object + kind::state_routine, c.routine);
            // Smoking is on with the clock 100 past the previous one, so an update that carried on
            // after the removal would leave a puff.
            store_u32(rdram, object + kind::flags, c.flags | smoking);
            store_u32(rdram, object + kind::pose_block, c.pose);
            // A root other than 0, so the kept root x still being 0 shows that no new root was
            // stored.
            next_root(3.0f, 6.0f, 3.0f);
            // The result 2 reports a removal, where the updates that keep the object report 0.
            EXPECT_EQ(update(k, 1100), 2u);
            EXPECT_EQ(state_calls, c.calls);
            EXPECT_EQ(load_u32(rdram, group_object_count), 1u) << "taken out of the list once";
            EXPECT_EQ(load_u32(rdram, group_object_list), other);
            EXPECT_EQ(load_u32(rdram, link + 0x9C) & link_in_use, 0u) << "its link record freed";
            // Offset 60 is the last element of the first matrix, which a pose would have set to 7.
            EXPECT_EQ(load_u32(rdram, pose_block + 60), marker) << "not posed";
            EXPECT_EQ(load_f32(rdram, object + kind::root_x), 0.0f);
            EXPECT_EQ(at(1), 9.0f) << "no ground taken";
            EXPECT_EQ(puffs().size(), 0u);
        }
    }
}

TEST_F(SkeletonKinds, RootMotionGoesOnlyForwardKeepsTheSidewaysSignAndStopsWhenTheClipEnds) {
    struct Step {
        const char* name;
        float root[3];
        bool ends;
        uint32_t routine;
        float x, z;  // the position after the update
    };
    // Each step starts from the position and root the one before left. Root y moves the object
    // along -z and root x along x, by their change: from (6, 12) to (3, 15) is -3 in x and 3
    // forward, so (0, -6) becomes (-3, -9).
    const Step steps[] = {
        {"forward 6, right 3", {3.0f, 6.0f, 3.0f}, false, keeping_routine, 3.0f, -6.0f},
        {"the clip wraps: no step back, sideways back by 3", {0.0f, 0.0f, 0.0f}, false, keeping_routine, 0.0f, -6.0f},
        {"the clip ends: no movement", {6.0f, 12.0f, 6.0f}, true, keeping_routine, 0.0f, -6.0f},
        {"forward 3 from the ended clip's root, left 3", {3.0f, 15.0f, 0.0f}, false, keeping_routine, -3.0f, -9.0f},
        {"held by the state routine: no movement", {9.0f, 30.0f, 0.0f}, false, holding_routine, -3.0f, -9.0f},
        {"a hold left from before does not hold", {12.0f, 33.0f, 0.0f}, false, keeping_routine, 0.0f, -12.0f},
    };
    for (const KindClip& k : {kind_13, kind_24, kind_25}) {
        // Placed once for each kind and not for each step, since the steps build on one another.
        place(k);
        uint32_t clock = 1000;
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << "kind " << k.kind << ": " << s.name);
            store_u32(rdram, object + kind::state_routine, s.routine);
            next_root(s.root[0], s.root[1], s.root[2], s.ends);
            EXPECT_EQ(update(k, clock += 10), 0u);
            EXPECT_EQ(load_u16(rdram, object + kind::clip_end), s.ends ? 1u : 0u);
            EXPECT_NEAR(at(0), s.x, 1e-3f);
            EXPECT_NEAR(at(2), s.z, 1e-3f);
            EXPECT_EQ(at(1), ground);
            // The root is kept even when the movement is dropped. Otherwise the step after the
            // held one would move by 9 and 18 instead of 3 and 3.
            EXPECT_EQ(load_f32(rdram, object + kind::root_x), s.root[0]) << "the new roots kept";
            EXPECT_EQ(load_f32(rdram, object + kind::root_z), s.root[2]);
            EXPECT_EQ(load_f32(rdram, object + kind::minus_root_y), -s.root[1]);
            EXPECT_EQ(load_u32(rdram, object + kind::previous_clock), clock);
            // Checks the number of parts from both sides: the last part has been posed and the
            // matrix after it still holds the marker. For kind 13 these are offsets 2044 and 2108.
            EXPECT_EQ(load_f32(rdram, pose_block + 64 * (k.parts - 1) + 60), 7.0f) << "posed";
            EXPECT_EQ(load_u32(rdram, pose_block + 64 * k.parts + 60), marker);
        }
        EXPECT_EQ(load_u32(rdram, object + kind::flags) & hold, 0u) << "cleared again by the last update";
    }
}

TEST_F(SkeletonKinds, TheClipTimeAdvancesByTheFrameTime) {
    place(kind_13);
    next_root(0.0f, 0.0f, 0.0f);
    store_f32(rdram, frame_elapsed, 2.75f);
    // The clip time is a whole number in the object, while the frame time is a float.
    store_u32(rdram, object + kind::clip_time, 1);
    EXPECT_EQ(update(kind_13, 1010), 0u);
    EXPECT_EQ(load_u32(rdram, object + kind::clip_time), 3u) << "1 + 2.75 truncated; the clip lasts 5";
    EXPECT_EQ(load_u16(rdram, object + kind::clip_end), 0u);
}

TEST_F(SkeletonKinds, ASmokeRequestBecomesSmokingAndThenOnePuffPerClockAdvance) {
    constexpr float raise = 1.5f;
    for (const KindClip& k : {kind_13, kind_24, kind_25}) {
        SCOPED_TRACE(k.kind);
        call(func_80047ABC);
        place(k);
        // Each kind reads its raise from its own address, so it is planted inside the loop.
        store_f32(rdram, k.puff_raise, raise);
        store_u32(rdram, object + kind::flags, present | smoke_request);
        // Root y is 0, so the object does not go forward, and the first update moves it 3 in x.
        // The second sees the same root again and leaves it there.
        next_root(3.0f, 0.0f, 6.0f);
        EXPECT_EQ(update(k, 1010), 0u);
        EXPECT_EQ(load_u32(rdram, object + kind::flags), present | smoking);
        EXPECT_EQ(puffs().size(), 0u) << "no puff in the update that starts the smoke";
        EXPECT_EQ(update(k, 1020), 0u);
        std::vector<uint32_t> made = puffs();
        // Stops the test here on a wrong count, because made[0] is read below.
        ASSERT_EQ(made.size(), 1u);
        // The puff's position: the object's, raised, and moved by the kept root for kinds 24/25.
        const float x = at(0) + (k.puff_at_root ? 3.0f : 0.0f);
        const float y = ground + raise + (k.puff_at_root ? 6.0f : 0.0f);
        EXPECT_EQ(load_f32(rdram, made[0] + 0x24), x);
        EXPECT_EQ(load_f32(rdram, made[0] + 0x28), y);
        EXPECT_EQ(update(k, 1020), 0u);
        EXPECT_EQ(puffs().size(), 1u) << "no clock advance: no puff";
        // One tick is enough for a new puff, and the earlier one is still in the list, which makes
        // two.
        EXPECT_EQ(update(k, 1021), 0u);
        EXPECT_EQ(puffs().size(), 2u);
        EXPECT_EQ(load_u32(rdram, object + kind::flags), present | smoking);
    }
}

TEST_F(SkeletonKinds, Kind27ScalesItsRootMotionMovesTheOtherWayAndIgnoresTheFlags) {
    struct Step {
        const char* name;
        float scale;
        float root[3];
        bool ends;
        float x, z;
    };
    // Motion comes from the change in root times the scale, with the signs turned round. In the
    // second step y goes from -6 to -9 and x from 3 to 6, so at scale 2 the object moves by -6 in
    // z and -6 in x. The first step moves nothing but still stores its root.
    const Step steps[] = {
        {"scale 0: no movement", 0.0f, {3.0f, -6.0f, 3.0f}, false, 0.0f, 0.0f},
        {"root y falls by 3, x grows by 3, scale 2", 2.0f, {6.0f, -9.0f, 0.0f}, false, -6.0f, -6.0f},
        {"root y grows back: only the sideways step", 2.0f, {3.0f, 0.0f, 0.0f}, false, 0.0f, -6.0f},
        {"the clip ends: no movement", 2.0f, {0.0f, -12.0f, 0.0f}, true, 0.0f, -6.0f},
    };
    place(kind_27);
    store_u32(rdram, object + kind::flags, hold | smoke_request);  // not present, held, smoke asked
    uint32_t clock = 1000;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Stored before the update because each step brings its own scale.
        store_f32(rdram, leap_scale, s.scale);
        next_root(s.root[0], s.root[1], s.root[2], s.ends);
        EXPECT_EQ(update(kind_27, clock += 10), 0u) << "a cleared present bit does not remove it";
        EXPECT_NEAR(at(0), s.x, 1e-3f);
        EXPECT_NEAR(at(2), s.z, 1e-3f);
        EXPECT_EQ(at(1), ground);
        EXPECT_EQ(load_f32(rdram, object + kind::minus_root_y), -s.root[1]);
        EXPECT_EQ(load_u32(rdram, object + kind::previous_clock), clock);
    }
    // The other kinds clear the hold and turn the request into smoking; here both bits must come
    // through all four updates unchanged.
    EXPECT_EQ(load_u32(rdram, object + kind::flags), hold | smoke_request);
    EXPECT_EQ(puffs().size(), 0u);

    // Without a pose block (the type's remove routine clears it when it frees the block) the
    // next update removes it without posing.
    store_u32(rdram, object + kind::pose_block, 0);
    // The steps above left 7 in this element, so the marker has to be put back before it can show
    // that nothing was posed.
    store_u32(rdram, pose_block + 60, marker);
    EXPECT_EQ(update(kind_27, clock + 10), 2u);
    EXPECT_EQ(load_u32(rdram, group_object_count), 1u);
    EXPECT_EQ(load_u32(rdram, pose_block + 60), marker);
    // Gives the block back so that the removal below comes from the state routine and not from a
    // missing block. The object is not placed again, so the list count is left unchecked this
    // time.
    store_u32(rdram, object + kind::pose_block, pose_block);
    store_u32(rdram, object + kind::state_routine, ending_routine);
    EXPECT_EQ(update(kind_27, clock + 20), 2u) << "a routine that ends it";
    EXPECT_EQ(load_u32(rdram, pose_block + 60), marker);
}

}  // namespace

}  // namespace skeleton_kinds_test
