// The scene script player: requests and the directory, the start's state and calls, the end
// rule, the end sequence, the freezing of object kinds, the enhancement-disc hook's forced end,
// and a scene whose unit tracks find no free UnitAnimRecord.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "recomp/memory.h"
#include "scene_fixture.h"

namespace scene_player_test {

namespace {

using namespace scene_testing;
using generated_test::hex;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using test_support::SceneScript;
using Lines = std::vector<std::string>;

constexpr uint32_t slot_in_use = 0x20000000;  // the record flag of a taken unit slot
// Records lie 236 bytes apart and the flag word at 0xE8 is the last word of each. Slot 4's word,
// for example, is 944 + 232 = 1176 bytes into the pool.
uint32_t slot_flags(uint32_t slot) {
    return address::unit_anim_records + 236 * slot + 0xE8;
}
bool slot_taken(const uint8_t* rdram, uint32_t slot) {
    return (load_u32(rdram, slot_flags(slot)) & slot_in_use) != 0;
}
// Marks the 32 unit slots taken, except `free_slots`.
void take_slots_except(uint8_t* rdram, std::vector<uint32_t> free_slots) {
    for (uint32_t slot = 0; slot < 32; ++slot) {
        // Every slot's whole flag word is rewritten, so a second call in one test starts from a
        // fresh pool and keeps nothing of the slots handed out before it. A free slot gets 0,
        // which also drops its other flag bits.
        bool left_free = std::find(free_slots.begin(), free_slots.end(), slot) != free_slots.end();
        store_u32(rdram, slot_flags(slot), left_free ? 0 : slot_in_use);
    }
}
constexpr uint32_t first_link_flags = 0x801609A8 + 0x9C;

class ScenePlayer : public SceneTest {
protected:
    // Eight playable scenes of length 5000.
    std::vector<test_support::WrittenScene> eight_scenes() {
        // The end at 5000 is well past 100, the least end that makes a scene active, so these
        // scenes run until a test ends them.
        return write_scenes(std::vector<SceneScript>(8, SceneScript{.start = 0, .end = 5000}));
    }
    bool active() const {
        return load_u32(rdram, address::active) != 0;
    }
    // The word holds the address of the scene's script, or 0 for none. It outlives the end of a
    // scene, so it must be read together with active() to tell whether that scene still runs.
    uint32_t current() const {
        return load_u32(rdram, address::current_scene);
    }
    // Calls the end routine directly, without the step's conditions on frame, length and buttons.
    // With no active scene the call has no effect, so tests may use it freely to clean up.
    void end_scene() {
        call(func_8001380C);
    }
};

TEST_F(ScenePlayer, RequestsPlayTheNumberedScenePendingOrTheDemonstrationScene) {
    auto scenes = eight_scenes();
    call(func_8001418C, {7});
    EXPECT_EQ(load_u32(rdram, address::pending_index), 7u);

    start_scene(5);
    EXPECT_TRUE(active());
    EXPECT_EQ(current(), scenes[5].script);
    EXPECT_EQ(load_u32(rdram, address::pending_index), 7u) << "a numbered request keeps the pending scene";

    start_scene(1);
    EXPECT_EQ(current(), scenes[5].script) << "no start while a scene runs";

    end_scene();
    // Request 1000 stands for the pending scene. It takes index 7 stored above and sets the word
    // to 0xFFFFFFFF, so one pending request plays once.
    start_scene(1000);
    EXPECT_TRUE(active());
    EXPECT_EQ(current(), scenes[7].script);
    EXPECT_EQ(load_u32(rdram, address::pending_index), 0xFFFFFFFFu);

    end_scene();
    // With the pending word at 0xFFFFFFFF the request leaves the current scene alone, unlike a
    // number past the directory, which sets it to 0.
    start_scene(1000);
    EXPECT_FALSE(active()) << "nothing is pending any more";
    EXPECT_EQ(current(), scenes[7].script);

    // The directory holds scenes 0 to 7, so 8 is the first number beyond it.
    start_scene(8);
    EXPECT_FALSE(active());
    EXPECT_EQ(current(), 0u) << "a number beyond the directory clears the current scene";

    store_u8(rdram, address::demo_mode, 1);
    store_u8(rdram, address::start_prompt, 1);
    store_u32(rdram, address::game_mode, 3);
    // In demonstration mode a valid number, another valid number and the pending request all lead
    // to scene 2.
    for (uint32_t request : {0u, 6u, 1000u}) {
        start_scene(request);
        EXPECT_EQ(current(), scenes[2].script) << request;
        end_scene();
        EXPECT_EQ(load_u32(rdram, address::game_mode), 7u) << "a demonstration's scene ends its level";
        EXPECT_EQ(load_u8(rdram, address::start_prompt), 0u);
        // The end has just changed the mode to 7. Setting it back to 3 lets the next pass prove
        // the change again.
        store_u32(rdram, address::game_mode, 3);
    }
}

TEST_F(ScenePlayer, AScenEndingBefore100OnlyBecomesCurrentAndChoosesTheNextLevel) {
    // The two ends sit on either side of the limit: 99 leaves the scene inactive, 100 makes it
    // active.
    auto scenes = write_scenes({SceneScript{.end = 99, .next_level = 12}, SceneScript{.end = 100}});
    store_u32(rdram, address::next_level, 4);
    start_scene(0);
    EXPECT_EQ(current(), scenes[0].script);
    EXPECT_EQ(load_u32(rdram, address::next_level), 12u);
    EXPECT_FALSE(active());
    // The streamed front() is evaluated only when the expectation fails, and then the log has at
    // least one line. On success the empty vector is never indexed.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();

    // No end is needed before this start, because scene 0 never became active and so does not
    // block it.
    start_scene(1);
    EXPECT_TRUE(active());
    EXPECT_EQ(load_u32(rdram, address::next_level), 12u) << "a negative next level leaves the word";
}

TEST_F(ScenePlayer, TheStartClearsTheSceneWordsAndSetsTheSceneUp) {
    // The start is not 0, so the length expected below, 5200 - 200 = 5000, cannot be mistaken for
    // the end.
    SceneScript script{.start = 200, .end = 5200};
    script.actors = {{.type = 1}, {.type = 3}};
    script.unit_tracks = {{.unit_id = 1}, {.unit_id = 2}};
    auto scenes = write_scenes({script});
    // A nonzero pattern makes the clearing visible. The list index is planted too but is checked
    // apart, since running the actor list leaves it at 2.
    for (uint32_t word : {address::update_time_accumulator, address::opening_counter, address::frame, address::clock,
                          address::fired_count, 0x80146760u, address::fired_next, address::list_index}) {
        store_u32(rdram, word, 0x5555);
    }
    // The planted sizes and divisors give two different ratios, 640 / 320 = 2 and 480 / 160 = 3,
    // so mixing up the pairs would show in the floats checked below.
    store_u32(rdram, 0x8015FBF8, 640);
    store_u32(rdram, 0x8015FCCC, 480);
    store_f64(rdram, 0x80096530, 320.0);
    store_f64(rdram, 0x80096538, 160.0);
    // The free slots are not neighbours, so the search has to pass over taken records both before
    // slot 4 and between 4 and 9.
    take_slots_except(rdram, {4, 9});

    start_scene(0);
    ASSERT_TRUE(active());
    for (uint32_t word : {address::update_time_accumulator, address::opening_counter, address::frame, address::clock,
                          address::fired_count, 0x80146760u, address::fired_next}) {
        EXPECT_EQ(load_u32(rdram, word), 0u) << hex(word);
    }
    EXPECT_EQ(load_u32(rdram, address::list_index), 2u) << "left after the actors";
    EXPECT_EQ(load_f32(rdram, 0x80146944), 2.0f);
    EXPECT_EQ(load_f32(rdram, 0x801468D4), 3.0f);
    EXPECT_EQ(load_u32(rdram, address::length), 5000u);
    // The group figure looks its group up (none in this level) and gets no block; the set-up's
    // scene camera takes a link record. The armed record is filled for the figure with weapon 1.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(load_u32(rdram, address::armed_a + 0x5C), address::figure);
    EXPECT_EQ(load_u32(rdram, address::armed_a + 0x38), 1u);
    EXPECT_TRUE(slot_taken(rdram, 4) && slot_taken(rdram, 9)) << "each unit track takes a slot";
    EXPECT_NE(load_u32(rdram, first_link_flags) & 0x400u, 0u) << "the scene camera's link record";
    EXPECT_EQ(load_u32(rdram, scenes[0].actors[0] + 0x0C), 0u);
    // Two steps of indirection: the camera word points to the object, and the object's word at
    // 0x48 is the view that must be current.
    EXPECT_EQ(load_u32(rdram, address::current_view), load_u32(rdram, load_u32(rdram, address::camera_object) + 0x48))
        << "the scene camera's view is active";
    // Slots are given out in track order, lowest free one first: track 0 gets 4 and track 1 gets
    // 9.
    EXPECT_EQ(load_u32(rdram, address::unit_slots), 4u);
    EXPECT_EQ(load_u32(rdram, address::unit_slots + 4), 9u);
    for (uint32_t slot : {4u, 9u}) {
        EXPECT_EQ(load_u16(rdram, address::unit_anim_records + 236 * slot + 2), 30u) << slot;
    }
    EXPECT_EQ(load_u32(rdram, address::figure + 8), 2u);
    EXPECT_EQ(load_u32(rdram, address::armed_a + 8), 3u);
    EXPECT_EQ(load_u32(rdram, address::armed_b + 8), 3u);
    EXPECT_EQ(load_u32(rdram, address::armed_b + 0x4C), 0u);
}

TEST_F(ScenePlayer, TheStepEndsTheSceneByLengthOrBySkipFrom100) {
    struct Case {
        int32_t length;
        int32_t frame;
        uint16_t buttons;
        uint32_t level;
        bool ends;
    };
    // The cases pair up around the limits. Length 50 goes on at frame 99 and ends at 100, so a
    // short scene still lasts until frame 100. A and START skip from 100 but B does not. Level 27
    // ignores the skip, so its scenes end by length alone, as in the last case.
    const Case cases[] = {
        {50, 99, 0, 3, false},       {50, 100, 0, 3, true},     {5000, 100, A, 3, true},
        {5000, 100, START, 3, true}, {5000, 99, A, 3, false},   {5000, 100, A, 27, false},
        {5000, 4999, B, 3, false},   {5000, 5000, 0, 27, true}, {100, 100, A, 27, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " frame " << c.frame << " buttons " << c.buttons
                                        << " level " << c.level);
        writer = test_support::SceneWriter(rdram, scripts);
        // The end is 250 even for length 50. That is past the limit of 100, so the start makes the
        // scene active, which shows that the limit is judged on the end and not on the length.
        write_scenes({SceneScript{.start = 200, .end = 200 + c.length}});
        store_u32(rdram, address::current_level, c.level);
        // A start is refused while a scene is active, so the word is cleared before each case.
        store_u32(rdram, address::active, 0);
        start_scene(0);
        ASSERT_TRUE(active());
        for (uint32_t controller = 0; controller < 4; ++controller) {
            // Both halfwords are nonzero in all four records, so the check after the step can tell
            // whether the ending cleared them.
            store_u16(rdram, address::controller_records + 124 * controller + 6, 0x0101);
            store_u16(rdram, address::controller_records + 124 * controller + 12, 0x0202);
        }
        store_u16(rdram, address::first_buttons, c.buttons);
        // The count 9 is a marker: a step that goes on resets it to 0, while a step that ends the
        // scene leaves it at 9.
        store_u32(rdram, address::control_list_count, 9);

        // The frame must be set after the start, which zeroes it. The step judges the value as
        // stored: 99 is too early and 100 is enough.
        store_u32(rdram, address::frame, static_cast<uint32_t>(c.frame));
        call(func_8001328C);
        EXPECT_EQ(active(), !c.ends);
        for (uint32_t controller = 0; controller < 4; ++controller) {
            uint32_t record = address::controller_records + 124 * controller;
            EXPECT_EQ(load_u16(rdram, record + 6) == 0 && load_u16(rdram, record + 12) == 0, c.ends) << controller;
        }
        EXPECT_EQ(load_u32(rdram, address::control_list_count), c.ends ? 9u : 0u) << "the lists run only if it goes on";
        end_scene();
    }
}

TEST_F(ScenePlayer, TheEndPutsTheLevelBackAndReleasesTheScene) {
    // The game heap over test memory, with the kind-14 block and an actor's block taken from it.
    uint32_t heap_start = 0x80500000;
    call(func_80077C74, {0x80141E48, heap_start, heap_start + 0x10000});
    // Read before either block is taken, so finding the same value after the end proves that both
    // were given back.
    uint32_t free_before = load_u32(rdram, heap_start + 4);
    uint32_t kind14_block = call(func_80077FFC, {0x80141E48, 88});
    uint32_t actor_block = call(func_80077FFC, {0x80141E48, 256});
    ASSERT_NE(kind14_block, 0u);
    ASSERT_NE(actor_block, 0u);

    SceneScript script{.end = 5000};
    script.actors = {{.type = 1, .sound_handle = 0x31}, {.type = 3}};
    script.unit_tracks = {{.unit_id = 1}, {.unit_id = 2}};
    script.music = {{.start = 0, .end = 6000, .track = 5}};
    script.sounds = {{.start = 0, .end = 6000, .effect = 3}};
    auto scenes = write_scenes({script});
    uint32_t slots[] = {0x104, 7};  // only the low byte of a slot is handed over
    take_slots_except(rdram, {4, 7});
    store_u16(rdram, 0x8009BF94 + 6, 0x1234);  // the scene camera template's id
    start_scene(0);
    // Replaces the slot word the start wrote. The release must reduce 0x104 to 4, the slot this
    // track really holds.
    store_u32(rdram, address::unit_slots, slots[0]);
    store_u32(rdram, address::kind14_block, kind14_block);
    store_u32(rdram, scenes[0].actors[0] + 0x0C, actor_block);  // the spawn found no group for it
    run_frame(200);  // the music and the sound start; the actor without tracks stops its loop
    ASSERT_EQ(music_requests(), (Lines{"5,500"}));
    ASSERT_EQ(load_u32(rdram, scenes[0].sounds[0] + 0x24), effect_handle);
    ASSERT_EQ(stopped_handles(), (std::vector<uint32_t>{0x31}));
    // The frame above has already recorded a stop of 0x31. Emptying the eight 16-byte entries
    // leaves only the stops made by the end.
    recomp::fill_console(rdram, address::delayed_stops, 0, 8 * 16);
    // Stopping the loop in the frame above used up the actor's handle, so it is put back to give
    // the end a loop to stop.
    store_u32(rdram, scenes[0].actors[0] + 0x10, 0x31);

    std::vector<uint32_t> objects = activate_objects({5, 2, 10});
    store_u32(rdram, objects[0] + 0x2C, 111);
    store_u32(rdram, address::frame_clock, 1017);
    // These words are planted after the start, so they replace whatever it left there. Each has
    // its own value, so the checks after the end can tell which word was copied where; 400, for
    // example, must reach the opening counter and 3000 the time accumulator.
    store_u32(rdram, 0x80146948, 0x3F800000);
    store_u32(rdram, 0x8014694C, 0x3F000000);
    store_u32(rdram, 0x80146754, 0x45000000);
    store_u32(rdram, 0x800B04CC, 20);
    store_u32(rdram, 0x800B04D0, 30);
    store_u32(rdram, 0x8015FC54, 400);
    store_u32(rdram, 0x8015FCC8, 3000);
    store_u32(rdram, address::current_view, 0x80142918);
    store_u16(rdram, address::stored_track, 9);
    store_u32(rdram, address::stored_fade, 300);
    // Freezes the scene kinds first, so that the enable byte of kind 2 reading 1 afterwards is the
    // work of the end.
    call(func_8001367C);
    log.clear();
    music_requests().clear();

    end_scene();
    EXPECT_FALSE(active());
    EXPECT_EQ(load_u32(rdram, 0x800B04CC), 0u);
    EXPECT_EQ(load_u32(rdram, 0x800B04D0), 0u);
    EXPECT_EQ(load_u32(rdram, address::game_state_d8), 3u);
    EXPECT_EQ(load_u32(rdram, address::current_view), 0x80143458u);
    EXPECT_EQ(load_u32(rdram, address::opening_counter), 400u);
    EXPECT_EQ(load_u32(rdram, 0x800B04C4), 0x3F800000u);
    EXPECT_EQ(load_u32(rdram, 0x800B04C8), 0x3F000000u);
    EXPECT_EQ(load_u32(rdram, 0x80141E10), 0x45000000u);
    EXPECT_EQ(load_u32(rdram, address::update_time_accumulator), 3000u);
    EXPECT_EQ(load_u32(rdram, address::game_mode), 0u) << "level 3 keeps its mode";

    EXPECT_FALSE(slot_taken(rdram, 4) || slot_taken(rdram, 7)) << "both unit slots are released";
    // Slots 5 and 6 were never the scene's, so the release must leave them taken.
    EXPECT_TRUE(slot_taken(rdram, 5) && slot_taken(rdram, 6));
    EXPECT_EQ(load_u32(rdram, address::kind14_block), 0u);
    EXPECT_EQ(load_u32(rdram, heap_start + 4), free_before) << "both blocks are back in the heap";
    EXPECT_EQ(scene_camera_state(), "marked") << "the camera is marked by its id, not retired";
    EXPECT_EQ(load_u8(rdram, address::kind_enable + 2), 1u) << "the kinds move again";

    // Fast-forward: the actor's loop and the sound stop, the music fades, then the stored track.
    EXPECT_EQ(stopped_handles(), (std::vector<uint32_t>{0x31, effect_handle}));
    EXPECT_EQ(load_u32(rdram, scenes[0].actors[0] + 0x10), 0u);
    EXPECT_EQ(load_u32(rdram, scenes[0].sounds[0] + 0x24), 0u);
    EXPECT_EQ(load_u32(rdram, scenes[0].music[0] + 0x10), 0u);
    // The clock is pushed far beyond 6000, where the music and sound tracks end, so one run over
    // the lists stops whatever still plays.
    EXPECT_EQ(load_u32(rdram, address::clock), 10000000u);
    EXPECT_EQ(music_requests(), (Lines{"0,500", "9,300"}));

    EXPECT_EQ(load_u32(rdram, objects[1] + 0x2C), 1017u);
    // The word at 0x28 is set 33 below the frame clock: 1017 - 33 = 984.
    EXPECT_EQ(load_u32(rdram, objects[1] + 0x28), 984u);
    EXPECT_EQ(load_u32(rdram, objects[0] + 0x2C), 111u) << "only units";

    log.clear();
    end_scene();
    EXPECT_TRUE(log.lines().empty()) << "no second end";
}

TEST_F(ScenePlayer, TheEndSwitchesModeAboveLevel24AndRetiresTheCameraInADemonstration) {
    struct Case {
        uint32_t level;
        uint8_t demo;
        uint32_t mode;
        const char* camera;
    };
    // Level 24 is the last that keeps its mode. In a demonstration the mode becomes 7, but above
    // level 24 the value 1 wins, as the last case shows. The camera's fate depends on the
    // demonstration alone.
    const Case cases[] = {
        {24, 0, 3, "marked"},
        {25, 0, 1, "marked"},
        {5, 1, 7, "retired"},
        {26, 1, 1, "retired"},
    };
    // Three scenes are needed because a demonstration plays scene 2 whatever number is requested.
    write_scenes(std::vector<SceneScript>(3, SceneScript{.end = 5000}));
    store_u16(rdram, 0x8009BF94 + 6, 0x55);  // the scene camera template's id
    for (const Case& c : cases) {
        store_u32(rdram, address::current_level, c.level);
        store_u8(rdram, address::demo_mode, c.demo);
        store_u32(rdram, address::game_mode, 3);
        start_scene(0);
        log.clear();
        end_scene();
        EXPECT_EQ(load_u32(rdram, address::game_mode), c.mode) << c.level;
        EXPECT_EQ(scene_camera_state(), c.camera) << c.level;
        store_u32(rdram, address::world_object_count, 0);  // the object walker removes a marked camera
    }
}

TEST_F(ScenePlayer, FreezingSwitchesOffRowZeroOfTheSceneKindsOnly) {
    const std::vector<uint32_t> frozen = {1, 2, 3, 10, 11, 12, 13, 14, 16, 21, 22, 23, 24, 25, 26, 27};
    // 0xAA differs from both values written, 0 and 1, so an untouched byte is recognisable. The 60
    // bytes cover two rows of 30 kinds.
    recomp::fill_console(rdram, address::kind_enable, 0xAA, 60);
    // The same table is frozen and then released, and both routines must touch exactly the listed
    // kinds.
    for (auto [routine, value] : {std::pair<recomp_func_t*, uint32_t>{func_8001367C, 0}, {func_80013698, 1}}) {
        call(routine);
        for (uint32_t kind = 0; kind < 30; ++kind) {
            bool listed = std::find(frozen.begin(), frozen.end(), kind) != frozen.end();
            EXPECT_EQ(load_u8(rdram, address::kind_enable + kind), listed ? value : 0xAAu) << kind;
            EXPECT_EQ(load_u8(rdram, address::kind_enable + 30 + kind), 0xAAu) << "row 1 stays, kind " << kind;
        }
    }
    // The argument 0x107 is stored as a byte, so the listed kinds receive 7.
    call(func_80013630, {0x107});
    EXPECT_EQ(load_u8(rdram, address::kind_enable + 5), 0xAAu) << "kind 5 keeps updating";
    EXPECT_EQ(load_u8(rdram, address::kind_enable + 27), 7u);
}

TEST_F(ScenePlayer, TheDiscHookSequenceEndsTheSceneOutsideLevel27Only) {
    // The hook: start with the command's number, scene frame 100, A held, one step, buttons back.
    auto forced_end = [&](uint32_t number) {
        start_scene(number);
        // Set after the start, which zeroes the frame; 100 is the first frame at which a skip is
        // accepted.
        store_u32(rdram, address::frame, 100);
        uint16_t buttons = load_u16(rdram, address::first_buttons);
        // A is added to the buttons already held, and the saved halfword goes back after the step
        // so that the forced press does not last.
        store_u16(rdram, address::first_buttons, buttons | A);
        call(func_8001328C);
        store_u16(rdram, address::first_buttons, buttons);
    };
    // The second scene ends at 50, below the limit of 100, so it becomes current but never active.
    write_scenes({SceneScript{.end = 5000}, SceneScript{.end = 50}});
    store_u32(rdram, address::current_view, 0x80142918);

    forced_end(0);
    EXPECT_FALSE(active());
    EXPECT_EQ(load_u32(rdram, address::current_view), 0x80143458u);
    EXPECT_EQ(scene_camera_state(), "marked");

    store_u32(rdram, address::current_level, 27);
    forced_end(0);
    EXPECT_TRUE(active()) << "level 27's scenes cannot be skipped";
    // The scene of level 27 is still running and would block the next start, so it is ended
    // directly.
    end_scene();

    log.clear();
    store_u32(rdram, address::current_level, 3);
    store_u32(rdram, address::current_view, 0x80142918);
    forced_end(1);
    EXPECT_FALSE(active());
    EXPECT_EQ(load_u32(rdram, address::current_view), 0x80142918u) << "no scene became active: nothing ends";
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ScenePlayer, UnitTracksWithoutAFreeRecordAreNeitherPosedNorReleased) {
    SceneScript script{.end = 5000};
    script.unit_tracks = {{.unit_id = 1, .windows = {{.start = 0, .end = 1000, .steps = {{.start = 0, .end = 1000}}}}},
                          {.unit_id = 2, .windows = {{.start = 0, .end = 1000, .steps = {{.start = 0, .end = 1000}}}}}};
    auto scenes = write_scenes({script});
    // Slots run from 0 to 31, so this is where a record numbered 32 would begin, 7552 bytes into
    // the pool. The two words planted there reveal a write made with the result of a failed
    // search.
    uint32_t past_pool = address::unit_anim_records + 236 * 32;
    store_u32(rdram, past_pool, 0x11112222);
    store_u32(rdram, past_pool + 4, 0x33334444);
    store_u32(rdram, address::unit_slots, 6);  // a previous scene's slot
    take_slots_except(rdram, {});
    // The level's unit placements of the tracks' units 1 and 2.
    store_u32(rdram, address::unit_entries, 0x80300000);
    for (uint32_t k = 0; k < 2; ++k) {
        // Entries are 64 bytes apart, with a nonzero first word and the unit number in the second.
        // The entry after them gets a zero first word.
        store_u32(rdram, 0x80300000 + 64 * k, 1);
        store_u32(rdram, 0x80300000 + 64 * k + 4, 1 + k);
    }
    store_u32(rdram, 0x80300000 + 64 * 2, 0);

    start_scene(0);
    EXPECT_EQ(load_u32(rdram, past_pool), 0x11112222u) << "nothing is written through slot 32";
    EXPECT_EQ(load_u32(rdram, past_pool + 4), 0x33334444u);
    // The start writes 30 to this halfword of a record it hands out, so 0 shows that slot 6 was
    // not set up.
    EXPECT_EQ(load_u16(rdram, address::unit_anim_records + 236 * 6 + 2), 0u) << "nor through the stale slot";
    // Frame 500 lies inside both tracks' windows and steps, 0 to 1000, so only the lack of a
    // record can keep them from being posed.
    run_frame(500);
    EXPECT_TRUE(poses().empty()) << "the tracks are not posed";
    end_scene();
    // The slot word still named 6 from before the start, so a release that trusted it would have
    // freed another owner's record.
    EXPECT_TRUE(slot_taken(rdram, 6)) << "nor released";

    // A later track without a record shares the first track's, as in the game.
    take_slots_except(rdram, {5});
    start_scene(0);
    EXPECT_EQ(load_u32(rdram, address::unit_slots), 5u);
    EXPECT_EQ(load_u32(rdram, address::unit_slots + 4), 5u);
    run_frame(500);
    // Both tracks are posed in slot 5 (each pose shows before the figure's ground query).
    EXPECT_EQ(poses(), (std::vector<std::string>{"pose 5", "pose 5"})) << "both tracks are posed";
}

}  // namespace

}  // namespace scene_player_test
