// The scene's event lists and camera track: each list's time window, what fires once per scene,
// which of several entries in time runs, and the camera's flight along its keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recomp/memory.h"
#include "scene_fixture.h"

namespace scene_events_test {

namespace {

using namespace scene_testing;
using generated_test::hex;
using recomp::load_f32;
using recomp::load_s32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using test_support::SceneScript;
using Lines = std::vector<std::string>;

// Fixture for running one scene list at a time. A test describes a scene in a script, `start`
// writes it into console memory and starts it, and the test then sets the clock and calls a list's
// routine directly with the address of the entry that `start` returned. Two tests work
// differently: the control test goes through `run_frame`, and the camera test sets the frame word
// and lets the camera step derive the clock.
class SceneEvents : public SceneTest {
protected:
    // Starts the single scene written and clears the log of the start.
    test_support::WrittenScene start(const SceneScript& script) {
        // The script must be written before the scene is started. The returned addresses are the
        // script's entries in console memory, in script order, so `scene.music[0]` is the first
        // music entry.
        test_support::WrittenScene scene = write_scenes({script}).front();
        start_scene(0);
        log.clear();
        return scene;
    }
    // The routines called directly take their time from this word, so it has to be set before each
    // call. Nothing advances it between calls, which lets a test jump straight to the edges of a
    // window.
    void at_clock(int32_t clock) {
        store_u32(rdram, address::clock, static_cast<uint32_t>(clock));
    }
};

// The log is not cleared between frames, so each row lists all the requests made so far. Both ends
// of the window belong to it: 999 asks for nothing, 1000 asks for track 12, 3000 adds nothing, and
// 3001 adds the fade to track 0. At 3500 the list is unchanged, so the fade is requested once too.
TEST_F(SceneEvents, AMusicEventPlaysOnceInItsWindowAndFadesOutAfterIt) {
    SceneScript script{.end = 9000};
    script.music = {{.start = 1000, .end = 3000, .track = 12}};
    auto scene = start(script);
    const std::pair<int32_t, Lines> frames[] = {
        {999, {}},          {1000, {"12,500"}},          {2000, {"12,500"}},
        {3000, {"12,500"}}, {3001, {"12,500", "0,500"}}, {3500, {"12,500", "0,500"}},
    };
    for (const auto& [clock, requests] : frames) {
        at_clock(clock);
        call(func_80012864, {scene.music[0]});
        EXPECT_EQ(music_requests(), requests) << clock;
    }
    // This word of the event is back at zero once the fade has been requested.
    EXPECT_EQ(load_u32(rdram, scene.music[0] + 0x10), 0u);
}

// The event comes into time at 1500 with the option at 0. Turning the option on again while the
// window still runs (2000 and 3000) must not start the track late, and 3001 must not ask for a
// fade of music that was never started.
TEST_F(SceneEvents, AMusicEventInWindowWhileMusicIsOffIsConsumed) {
    SceneScript script{.end = 9000};
    script.music = {{.start = 1000, .end = 3000, .track = 12}};
    auto scene = start(script);
    store_u32(rdram, address::music_option, 0);
    at_clock(1500);
    call(func_80012864, {scene.music[0]});
    store_u32(rdram, address::music_option, 1);
    for (int32_t clock : {2000, 3000, 3001}) {
        at_clock(clock);
        call(func_80012864, {scene.music[0]});
    }
    EXPECT_TRUE(music_requests().empty());
}

// The loop makes 22 calls, one before the window at 900 and 21 inside it from 1000 to 3000, and a
// single start may appear. The event keeps the handle of the started sound at +0x24; the stop
// after the window uses that handle and then clears it.
TEST_F(SceneEvents, ASoundEventStartsOnceAndStopsAfterItsWindow) {
    SceneScript script{.end = 9000};
    script.sounds = {{.start = 1000, .end = 3000, .effect = 0x21, .volume = 0x6000, .priority = -2}};
    auto scene = start(script);
    for (int32_t clock = 900; clock <= 3000; clock += 100) {
        at_clock(clock);
        call(func_80012900, {scene.sounds[0]});
    }
    // The priority is logged as its 32 bits, so -2 from the script reads FFFFFFFE.
    EXPECT_EQ(generated_test::effect_lines(log.lines()),
              (Lines{"effect 21 of 80703000 handle 77 volume 6000 pan 80 priority FFFFFFFE"}));
    EXPECT_EQ(load_u32(rdram, scene.sounds[0] + 0x24), effect_handle);
    EXPECT_TRUE(stopped_handles().empty()) << "not before the window's end";
    at_clock(3001);
    call(func_80012900, {scene.sounds[0]});
    EXPECT_EQ(stopped_handles(), (std::vector<uint32_t>{effect_handle}));
    EXPECT_EQ(load_u32(rdram, scene.sounds[0] + 0x24), 0u);
}

// The windows overlap from 500 to 1000 and so do the steps inside the first window, so the clock
// alone does not settle which runs: the earlier entry in the list wins. Ends are exclusive here,
// unlike those of music and sound events. At 400 step 1 is over and model 2 is posed, although
// step 3 also covers that time; at 1000 the first window is over and the second gives model 4.
TEST_F(SceneEvents, OnlyTheFirstUnitWindowAndStepInTimeRun) {
    SceneScript script{.end = 9000};
    script.unit_tracks = {
        {.unit_id = 0x42,
         .windows = {{.start = 0,
                      .end = 1000,
                      .weapon = 8,
                      .steps = {{.start = 0, .end = 400, .model_id = 1},
                                {.start = 400, .end = 1000, .model_id = 2},
                                {.start = 0, .end = 1000, .model_id = 3}}},
                     {.start = 500, .end = 2000, .weapon = 3, .steps = {{.start = 0, .end = 2000, .model_id = 4}}}}}};
    auto scene = start(script);
    // The level's unit placements: the track's unit (id 0x42) is the second.
    auto list_placements = [this](uint32_t second_id) {
        // Placements are 0x40 bytes apart with the unit's id at +0x04. The first word is nonzero
        // for an entry in use, and the zero at 0x80300080 ends the list after two.
        store_u32(rdram, address::unit_entries, 0x80300000);
        for (uint32_t entry : {0x80300000u, 0x80300040u}) {
            store_u32(rdram, entry, 1);
        }
        store_u32(rdram, 0x80300004, 0x41);
        store_u32(rdram, 0x80300044, second_id);
        store_u32(rdram, 0x80300080, 0);
    };
    list_placements(0x42);
    struct Case {
        int32_t clock;
        uint32_t posed_model;  // 0: no step posed
        uint32_t armed;
    };
    // Weapon 8 of the first window goes to the second armed record and weapon 3 of the second
    // window to the first, so the armed record also tells which window ran.
    const Case cases[] = {{600, 2, address::armed_b},
                          {400, 2, address::armed_b},
                          {399, 1, address::armed_b},
                          {1000, 4, address::armed_a},
                          {2000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        log.clear();
        // The results of the previous case are wiped, so whatever is found afterwards comes from
        // this call. The marker 0x5555 is no placement address: if it survives, no look-up took
        // place, whereas a look-up that finds nothing leaves 0.
        store_u32(rdram, address::armed_current, 0);
        store_u32(rdram, address::pose_model, 0);
        at_clock(c.clock);
        store_u32(rdram, address::list_index, 0);
        store_u32(rdram, address::unit_entry, 0x5555);
        call(func_8001222C, {scene.unit_tracks[0]});
        EXPECT_EQ(load_u32(rdram, address::unit_entry), c.posed_model != 0 ? 0x80300040u : 0x5555u)
            << "a posed step looks its unit's placement up";
        EXPECT_EQ(poses().size(), c.posed_model != 0 ? 1u : 0u);
        EXPECT_EQ(load_u32(rdram, address::pose_model), c.posed_model);
        EXPECT_EQ(load_u32(rdram, address::armed_current), c.armed);
        if (c.armed != 0) {
            EXPECT_EQ(load_u32(rdram, c.armed + 0x38), c.armed == address::armed_b ? 8u : 3u);
            EXPECT_EQ(load_u32(rdram, address::unit_entry), 0x80300040u);
        }
    }
    // Now no placement carries the id 0x42. Clock 600 is chosen because the second window is in
    // time as well, so a walk that went on after the failed look-up would show itself in the log.
    list_placements(0x43);
    log.clear();
    at_clock(600);
    call(func_8001222C, {scene.unit_tracks[0]});
    EXPECT_EQ(log.lines(), Lines{}) << "no entry: the walk still stops at the first window";
    EXPECT_EQ(load_u32(rdram, address::unit_entry), 0u);
}

TEST_F(SceneEvents, AnActorRunsItsFirstMovingTrackByTypeAndAGroupFigureFallsSilentWithout) {
    // Key k of track j stands at x = 1000 j + 100 k, so where an actor is moved to shows the key.
    std::vector<std::vector<test_support::SceneActorKey>> tracks = {
        {{.time = 100, .x = 0}, {.time = 500, .x = 100}, {.time = 900, .x = 200}},
        {{.time = 0, .x = 1000}, {.time = 2000, .x = 1100}}};
    SceneScript script{.end = 9000};
    script.actors = {{.type = 1, .sound_handle = 0x91, .tracks = tracks},
                     {.type = 3, .parameter = 9, .tracks = tracks},
                     {.type = 4, .parameter = 3, .tracks = tracks},  // piece 0 with weapon 3
                     {.type = 5, .tracks = tracks},
                     {.type = 7, .sound_handle = 0x93, .tracks = tracks}};
    auto scene = start(script);
    constexpr uint32_t pieces = 0x80300000;
    constexpr uint32_t piece_list = 0x80301000;  // a list of no matrix: only the weapon shows the move
    store_u32(rdram, address::world_pieces, pieces);
    store_u32(rdram, pieces + 4, piece_list);
    store_u32(rdram, piece_list, 0xDF000000);
    // The actor's word +0x18 points to its track headers of 8 bytes each. The second word of a
    // header points to that track's keys, 24 bytes each, with the time at +0 and x at +4.
    auto key = [&](uint32_t actor, uint32_t track, uint32_t k) {
        uint32_t header = load_u32(rdram, scene.actors[actor] + 0x18) + 8 * track;
        return load_u32(rdram, header + 4) + 24 * k;
    };
    // Where each type shows its move: the scene figure, the spawned effect, the armed record.
    constexpr float untouched = -1.0f;
    // The planted keys have x between 0 and 1100, so -1 cannot be mistaken for a place an actor
    // was moved to.
    auto moved_to = [&](uint32_t actor) -> float {
        if (actor == 1) {
            std::vector<uint32_t> spawned = new_objects();
            if (spawned.empty()) {
                return untouched;
            }
            return load_f32(rdram, spawned[0] + 0x24);  // the effect stands at the key's own position
        }
        return load_f32(rdram, actor == 2 ? address::armed_a + 0x0C : address::figure + 0x0C);
    };
    struct Case {
        int32_t clock;
        int track;  // -1: none running
        uint32_t key;
    };
    // Track 0 runs from 100 up to but not including 900, and track 1 from 0 up to 2000. At 50 the
    // first track has not begun and at 900 it is over, so track 1 takes over in both cases; in
    // between, track 0 wins although track 1 is in time too. At 2000 neither runs.
    for (Case c :
         {Case{600, 0, 1}, Case{100, 0, 0}, Case{899, 0, 1}, Case{50, 1, 0}, Case{900, 1, 0}, Case{2000, -1, 0}}) {
        for (uint32_t actor : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE("clock " + std::to_string(c.clock) + " actor " + std::to_string(actor));
            log.clear();
            forget_new_objects();
            // An effect point fires once per scene, so without emptying the ring of fired keys the
            // later clocks would spawn nothing.
            store_u32(rdram, address::fired_count, 0);  // the effect may spawn again
            store_u32(rdram, address::fired_next, 0);
            store_f32(rdram, address::figure + 0x0C, untouched);
            store_f32(rdram, address::armed_a + 0x0C, untouched);
            at_clock(c.clock);
            call(func_800122DC, {scene.actors[actor]});
            if (c.track < 0) {
                EXPECT_EQ(moved_to(actor), untouched);
                continue;
            }
            uint32_t from = key(actor, static_cast<uint32_t>(c.track), c.key);
            float x = load_f32(rdram, from + 4);
            float t = static_cast<float>(c.clock - load_s32(rdram, from)) /
                      static_cast<float>(load_s32(rdram, from + 24) - load_s32(rdram, from));
            // An effect stands at the first key of the running pair, while the other types are
            // placed between the two keys. At clock 600 the pair is 500 to 900, so t is 100 / 400
            // = 0.25: the effect is at 100 and the others at 125. The comparison is exact, so the
            // order of the float operations matters.
            float expected = actor == 1 ? x : (load_f32(rdram, from + 24 + 4) - x) * t + x;
            EXPECT_EQ(moved_to(actor), expected);
        }
    }
    EXPECT_EQ(stopped_handles(), (std::vector<uint32_t>{0x91})) << "the type-1 figure past its last key";
    EXPECT_EQ(load_u32(rdram, scene.actors[0] + 0x10), 0u);
    // Type 7 is run once inside its tracks and once past both. Its handle 0x93 has to survive, in
    // contrast to the type-1 figure, whose handle was cleared when its tracks ended.
    log.clear();
    at_clock(600);
    call(func_800122DC, {scene.actors[4]});
    at_clock(5000);
    call(func_800122DC, {scene.actors[4]});
    EXPECT_TRUE(log.lines().empty()) << "another type does nothing";
    EXPECT_EQ(load_u32(rdram, scene.actors[4] + 0x10), 0x93u);
}

// Of the five events, those of type 1 enter the frame's list while in time; types 2 and 4 never
// do. The look-up returns the position in that frame's list, not in the script: at 300 the list is
// events 0 and 4, so code 3 for target 0 gives 1. The result is -1 when no listed event has both
// the code and the target.
TEST_F(SceneEvents, ControlEventsFillThisFramesListAndBurstsFireOnce) {
    SceneScript script{.end = 9000};
    script.controls = {{.start = 0, .end = 1000, .type = 1, .code = 2, .target = 1},
                       {.start = 500, .end = 1000, .type = 1, .code = 2, .target = 0},
                       {.start = 0, .end = 1000, .type = 4, .target = 3},
                       {.start = 0, .end = 1000, .type = 2, .code = 2, .target = 0},
                       {.start = 0, .end = 400, .type = 1, .code = 3, .target = 0}};
    auto scene = start(script);
    // The burst's piece 3 is of effect type 22: each time the spawner shows it, the held shapes'
    // bit is released (and set again here, to count the bursts). Its display list places it with
    // a zero matrix.
    constexpr uint32_t pieces = 0x80300000;
    constexpr uint32_t piece_list = pieces + 0x200;
    constexpr uint32_t held_shapes = 0x8009FD90 + 0x28;
    store_u32(rdram, address::world_pieces, pieces);
    store_u32(rdram, pieces + 44 * 3 + 0x04, piece_list);
    store_u32(rdram, pieces + 44 * 3 + 0x24, 22u << 26);
    store_u32(rdram, piece_list, 0xDA380003);
    store_u32(rdram, piece_list + 4, pieces + 0x300);
    store_u32(rdram, piece_list + 8, 0xDF000000);
    store_u32(rdram, held_shapes, 0x4000000);
    uint32_t bursts = 0;

    struct Case {
        int32_t clock;
        std::vector<uint32_t> list;  // control events in this frame's list
        int32_t code2_for_0, code2_for_1, code3_for_0;
    };
    // Both ends of the time window count: event 1 is still listed at 1000, and at 1001 the list is
    // empty.
    const Case cases[] = {
        {300, {0, 4}, -1, 0, 1},
        {700, {0, 1}, 1, 0, -1},
        {1000, {0, 1}, 1, 0, -1},
        {1001, {}, -1, -1, -1},
    };
    for (const Case& c : cases) {
        run_frame(c.clock);
        // A zero here means that the burst ran in this frame. The bit is set again at once, so a
        // second burst in a later frame would be counted as well.
        if (load_u32(rdram, held_shapes) == 0) {
            ++bursts;
            store_u32(rdram, held_shapes, 0x4000000);
        }
        ASSERT_EQ(load_u32(rdram, address::control_list_count), c.list.size()) << c.clock;
        for (std::size_t i = 0; i < c.list.size(); ++i) {
            EXPECT_EQ(load_u32(rdram, address::control_list + 4 * i), scene.controls[c.list[i]]) << c.clock;
        }
        for (auto [target, code, expected] : {std::tuple{0u, 2u, c.code2_for_0}, std::tuple{1u, 2u, c.code2_for_1},
                                              std::tuple{0u, 3u, c.code3_for_0}}) {
            // The look-up takes its target from the list index being run, not from an argument, so
            // the index has to be set before each call.
            store_u32(rdram, address::list_index, target);
            EXPECT_EQ(static_cast<int32_t>(call(func_8001129C, {code})), expected)
                << "clock " << c.clock << " target " << target << " code " << code;
        }
    }
    // The burst event is in time at 300, 700 and 1000, yet it fires in one of those frames.
    EXPECT_EQ(bursts, 1u);
}

// The routine returns 1 and records a key it does not hold, and returns 0 for one it holds. After
// 50 keys the next slot wraps to 0 while the count stays at 50.
TEST_F(SceneEvents, TheFiredOnceRingForgetsTheOldestAfter50Keys) {
    start(SceneScript{.end = 9000});
    for (uint32_t key = 1; key <= 50; ++key) {
        EXPECT_EQ(call(func_80011448, {key}), 1u) << key;
        EXPECT_EQ(call(func_80011448, {key}), 0u) << key;
    }
    EXPECT_EQ(load_u32(rdram, address::fired_count), 50u);
    EXPECT_EQ(load_u32(rdram, address::fired_next), 0u);
    EXPECT_EQ(call(func_80011448, {51}), 1u);
    EXPECT_EQ(load_u32(rdram, address::fired_count), 50u);
    EXPECT_EQ(load_u32(rdram, address::fired_next), 1u);
    // Key 51 took slot 0 from key 1. Firing key 1 again takes slot 1 from key 2, which is why key
    // 2 fires again too, while key 51 is still held.
    EXPECT_EQ(call(func_80011448, {1}), 1u) << "the oldest key was overwritten: it fires again";
    EXPECT_EQ(call(func_80011448, {2}), 1u);
    EXPECT_EQ(call(func_80011448, {51}), 0u);
}

// The key count is 2, but the second pair runs from key 1 to the extra key, so the script must
// supply one key more than it counts.
TEST_F(SceneEvents, TheCameraFliesBetweenItsKeysAndStaysPastTheLastPair) {
    SceneScript script{.end = 9000};
    // Two keys and the extra one the step reads after the last.
    script.camera = {{.time = 0, .x = 0, .y = 10, .z = 100, .rotation = {0, 0, 0, 0x4000}},
                     {.time = 1000, .x = 100, .y = 30, .z = 0, .rotation = {0, 0x2D41, 0, 0x2D41}},
                     {.time = 3000, .x = -50, .y = 0, .z = 0, .rotation = {0x4000, 0, 0, 0}}};
    script.camera_key_count = 2;
    auto scene = start(script);
    uint32_t camera = load_u32(rdram, address::camera_object);  // the set-up's scene camera
    uint32_t view = load_u32(rdram, camera + 0x48);
    // The game's constants of the packed quaternions and their matrix.
    recomp::store_f32(rdram, 0x80099028, 1.0f / 16384.0f);  // 0x4000 is 1.0
    recomp::store_f64(rdram, 0x80099030, 1.0);
    recomp::store_f64(rdram, 0x80099038, 2.0);  // every pair close enough for linear weights
    recomp::store_f64(rdram, 0x80099008, 1.0);
    recomp::store_f32(rdram, 0x80099010, 1.0f);
    store_u32(rdram, address::current_view, view);
    store_u32(rdram, address::camera_key_index, 0);

    // The expected orientation: the packed quaternions slerped by t, as a matrix.
    auto expected_rotation = [&](float t) {
        uint32_t quaternion = 0x80310000;
        uint32_t matrix = 0x80310100;
        // The expected values come from the game's own quaternion and matrix routines, so the
        // constants above must be planted first. What is tested is which keys and which t the
        // camera step uses, and where it stores the result.
        call_with(func_80041D1C, scene.camera_keys[0] + 0x10, scene.camera_keys[1] + 0x10, t, quaternion);
        call_with(func_80041A2C, quaternion, matrix);
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < 4; ++i) {
            words.push_back(load_u32(rdram, quaternion + 4 * i));
        }
        for (uint32_t i = 0; i < 16; ++i) {
            words.push_back(load_u32(rdram, matrix + 4 * i));
        }
        return words;
    };
    // The order must match `expected_rotation`: four quaternion words from the camera object, then
    // sixteen matrix words from the view. They are compared as raw words, so the floats have to
    // agree bit for bit.
    auto rotation_written = [&] {
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < 4; ++i) {
            words.push_back(load_u32(rdram, camera + 0x4C + 4 * i));
        }
        for (uint32_t i = 0; i < 16; ++i) {
            words.push_back(load_u32(rdram, view + 0x24 + 4 * i));
        }
        return words;
    };
    // Both words start out nonzero so that their clearing by the step can be seen.
    store_u32(rdram, address::update_time_accumulator, 7);
    store_u32(rdram, address::opening_counter, 7);
    store_u32(rdram, address::frame, 250);
    call(func_8001241C, {view});
    EXPECT_EQ(load_u32(rdram, address::clock), 250u);
    EXPECT_EQ(load_u32(rdram, address::update_time_accumulator), 0u);
    EXPECT_EQ(load_u32(rdram, address::opening_counter), 0u);
    // t is 250 / 1000 = 0.25, so x is 25, y is 10 + 20 × 0.25 = 15 and z is 100 - 100 × 0.25 = 75.
    EXPECT_EQ(load_f32(rdram, view + 0), 25.0f);
    EXPECT_EQ(load_f32(rdram, view + 4), 15.0f);
    EXPECT_EQ(load_f32(rdram, view + 8), 75.0f);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(load_u32(rdram, camera + 0x0C + 4 * axis), load_u32(rdram, view + 4 * axis)) << axis;
    }
    std::vector<uint32_t> quarter = expected_rotation(0.25f);
    EXPECT_EQ(rotation_written(), quarter);
    // Without this difference the comparison above would also pass for a step that ignored t.
    EXPECT_NE(quarter, expected_rotation(0.0f)) << "the keys differ in rotation";

    // Between the second pair (keys 1 and the extra key).
    store_u32(rdram, address::frame, 2000);
    call(func_8001241C, {view});
    EXPECT_EQ(load_u32(rdram, address::camera_key_index), 1u);
    // Here t is (2000 - 1000) / 2000 = 0.5, and x is 100 - 150 × 0.5 = 25, the same as at frame
    // 250 by coincidence of the keys. The key index is what shows that the second pair was used.
    EXPECT_EQ(load_f32(rdram, view + 0), 25.0f);

    // Past the last pair the camera keeps its place.
    std::vector<uint32_t> before = rotation_written();
    float x = load_f32(rdram, view + 0);
    store_u32(rdram, address::frame, 4000);
    call(func_8001241C, {view});
    EXPECT_EQ(load_u32(rdram, address::clock), 4000u);
    // The index has reached the key count, so no pair is left to fly. The clock still follows the
    // frame.
    EXPECT_EQ(load_u32(rdram, address::camera_key_index), 2u);
    EXPECT_EQ(load_f32(rdram, view + 0), x);
    EXPECT_EQ(rotation_written(), before);
    // Frame 100 lies inside the first pair, where x would be 10, but the index stays past the end
    // and the camera does not move.
    store_u32(rdram, address::frame, 100);
    call(func_8001241C, {view});
    EXPECT_EQ(load_f32(rdram, view + 0), x) << "the key index does not go back";
}

}  // namespace

}  // namespace scene_events_test
