// The scene's moving actors: an effect spawn point fires once per scene whatever its tracks, a
// world piece moves its display list's matrix and fires its mounted weapon only while its list
// lies in main memory, and a group-member figure runs its variant (its state restarts on a
// change, with the state array bounded), fires and is drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "math_fixture.h"
#include "recomp/memory.h"
#include "scene_fixture.h"
#include "sound/music_player_layout.h"

namespace scene_actors_test {

namespace {

using namespace scene_testing;
using generated_test::hex;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using test_support::SceneActor;
using test_support::SceneActorKey;
using test_support::SceneScript;
using Lines = std::vector<std::string>;

constexpr uint32_t event = 0x80340000;
constexpr uint32_t keys = 0x80350000;  // a key pair written by the tests
constexpr uint32_t actor = 0x80352000;

class SceneActors : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        math_data::plant(rdram);
        store_f64(rdram, math_data::angle_to_float_scale, 1.0);  // interpolated angles in angle units
        store_u32(rdram, address::list_index, 4);
        watch_armed_shots();
    }
    void at_clock(int32_t clock) {
        store_u32(rdram, address::clock, static_cast<uint32_t>(clock));
    }
    // Keys at 1000 and 2000 from (0, 0, 0) to (10, 20, 30), angles (0, 0x1000, 0) to (0x200, 0x3000, 0).
    void plant_keys() {
        store_u32(rdram, keys, 1000);
        store_u32(rdram, keys + 24, 2000);
        const float to[] = {10, 20, 30};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, keys + 0x04 + 4 * axis, 0);
            store_f32(rdram, keys + 24 + 0x04 + 4 * axis, to[axis]);
        }
        store_u16(rdram, keys + 0x12, 0x1000);
        store_u16(rdram, keys + 24 + 0x10, 0x200);
        store_u16(rdram, keys + 24 + 0x12, 0x3000);
    }
    // A type-1 control event with `code` addressed to the list index being run.
    void plant_command(uint32_t code) {
        store_u32(rdram, address::control_list_count, 1);
        store_u32(rdram, address::control_list, event);
        store_u32(rdram, event + 0x08, 1);
        store_u32(rdram, event + 0x0C, code);
        store_u32(rdram, event + 0x10, 4);
    }
    std::vector<float> vec(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
};

TEST_F(SceneActors, AnEffectPointSpawnsOnceInTheWholeSceneWhateverItsTracks) {
    SceneScript script{.end = 9000};
    script.actors = {SceneActor{.type = 3,
                                .parameter = 21,
                                .tracks = {{{.time = 0, .x = 1, .y = 2, .z = 3}, {.time = 1000}},
                                           {{.time = 1000, .x = 4, .y = 5, .z = 6}, {.time = 3000}}}}};
    auto scene = write_scenes({script}).front();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        store_u32(rdram, address::active, 0);  // the previous scene ended
        start_scene(0);                        // a scene start forgets what fired
        forget_new_objects();
        for (int32_t clock = 0; clock < 3000; clock += 250) {
            at_clock(clock);
            call(func_800122DC, {scene.actors[0]});
        }
        // One effect object of the actor's variant at the first key's position, no angles and
        // no parameters.
        std::vector<uint32_t> effects = new_objects();
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(load_u32(rdram, effects[0] + 8), 5u);
        EXPECT_EQ(recomp::load_u8(rdram, effects[0] + 0x65), 21u);
        EXPECT_EQ(vec(effects[0] + 0x24), (std::vector<float>{1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(load_u32(rdram, effects[0] + 0x48), 0u);
        for (uint32_t parameter : {0x4Cu, 0x50u, 0x54u}) {
            EXPECT_EQ(load_f32(rdram, effects[0] + parameter), 0.0f) << parameter;
        }
    }
}

class MovingPiece : public SceneActors {
protected:
    static constexpr uint32_t pieces = 0x80360000;
    static constexpr uint32_t list = 0x80361000;
    static constexpr uint32_t matrix = 0x80362000;
    void SetUp() override {
        SceneActors::SetUp();
        plant_keys();
        at_clock(1500);
        store_f32(rdram, 0x800963F0, 1.0f);  // the pieces' scale
        store_f64(rdram, 0x800963F8, 2.0);   // heading and pitch to aim halfwords, and their bounds
        store_f64(rdram, 0x80096400, 2147483648.0);
        store_f64(rdram, 0x80096408, 1.0);
        store_f64(rdram, 0x80096410, 2147483648.0);
        store_u32(rdram, address::world_pieces, pieces);
        store_u32(rdram, actor + 0x00, 2);  // the third piece
        store_u32(rdram, actor + 0x04, 4);
        store_u32(rdram, actor + 0x08, 8);  // weapon 8: the second armed record
        // A list of one other command, the matrix command, then the end.
        store_u32(rdram, list, 0xE7000000);
        store_u32(rdram, list + 8, 0xDA380007);
        store_u32(rdram, list + 12, matrix);
        store_u32(rdram, list + 16, 0xDF000000);
        plant_command(3);
    }
    void put_list(uint32_t display_list) {
        store_u32(rdram, pieces + 44 * 2 + 4, display_list);
    }
    // The translation row of the fixed-point matrix: integer halfwords.
    std::vector<int> translation() const {
        std::vector<int> row;
        for (uint32_t column = 0; column < 4; ++column) {
            row.push_back(load_s16(rdram, matrix + 0x18 + 2 * column));
        }
        return row;
    }
};

TEST_F(MovingPiece, APieceInMainMemoryMovesItsMatrixAlongTheKeysAndFiresItsWeapon) {
    put_list(list);
    call(func_800114D4, {actor, keys});
    EXPECT_EQ(translation(), (std::vector<int>{5, 10, 15, 1})) << "half-way between the keys";
    EXPECT_EQ(load_u32(rdram, address::armed_current), address::armed_b);
    EXPECT_EQ(vec(address::armed_b + 0x0C), (std::vector<float>{5, 10, 15}));
    EXPECT_EQ(vec(address::armed_b + 0x18), (std::vector<float>{0x100, 0x2000, 0}));
    EXPECT_EQ(load_u16(rdram, address::armed_b + 0x2C), 0x4000u) << "heading 0x2000 × 2";
    EXPECT_EQ(load_u16(rdram, address::armed_b + 0x2E), 0x0100u);
    EXPECT_EQ(load_u32(rdram, address::armed_b + 0x38), 8u);
    EXPECT_EQ(generated_test::shot_lines(log.lines()), (Lines{"shot 801468D8"})) << "fired on command 3";

    // Another weapon takes the first armed record; none takes neither.
    store_u32(rdram, actor + 0x08, 3);
    call(func_800114D4, {actor, keys});
    EXPECT_EQ(load_u32(rdram, address::armed_current), address::armed_a);
    EXPECT_EQ(load_u32(rdram, address::armed_a + 0x38), 3u);
    log.clear();
    store_u32(rdram, address::armed_current, 0);
    store_u32(rdram, actor + 0x08, 0);
    at_clock(1000);
    call(func_800114D4, {actor, keys});
    EXPECT_EQ(translation(), (std::vector<int>{0, 0, 0, 1})) << "still moved";
    EXPECT_EQ(load_u32(rdram, address::armed_current), 0u);
    EXPECT_TRUE(generated_test::shot_lines(log.lines()).empty());
}

TEST_F(MovingPiece, APieceOutsideMainMemoryMovesNothingAndFiresNothing) {
    for (uint32_t display_list : {0u, 0x81000008u, 0x7FFFFFF8u}) {
        SCOPED_TRACE(hex(display_list));
        put_list(display_list);
        store_u16(rdram, matrix + 0x18, 0x7777);
        call(func_800114D4, {actor, keys});
        EXPECT_EQ(load_u16(rdram, matrix + 0x18), 0x7777u);
        EXPECT_EQ(load_u32(rdram, address::armed_current), 0u);
        EXPECT_EQ(vec(address::armed_b + 0x0C), (std::vector<float>{0, 0, 0}));
        EXPECT_TRUE(generated_test::shot_lines(log.lines()).empty());
    }
}

TEST_F(MovingPiece, AListWithoutAMatrixCommandBuildsNoMatrixButTheWeaponStillFires) {
    store_u32(rdram, list + 8, 0xDF000000);  // the end before any matrix command
    put_list(list);
    call(func_800114D4, {actor, keys});
    EXPECT_EQ(translation(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(vec(address::armed_b + 0x0C), (std::vector<float>{5, 10, 15}));
    EXPECT_EQ(generated_test::shot_lines(log.lines()).size(), 1u);
}

class GroupMember : public SceneActors {
protected:
    static constexpr uint32_t group_entry = 0x80370000;
    static constexpr uint32_t descriptor = 0x80371000;
    static constexpr uint32_t block = 0x80372000;
    void SetUp() override {
        SceneActors::SetUp();
        plant_keys();
        at_clock(1500);
        store_f64(rdram, 0x80096418, 2.0);  // heading and pitch to aim halfwords, and their bounds
        store_f64(rdram, 0x80096420, 2147483648.0);
        store_f64(rdram, 0x80096428, 1.0);
        store_f64(rdram, 0x80096430, 2147483648.0);
        store_f32(rdram, 0x80141CB0, 16.75f);  // frame time
        store_u32(rdram, group_entry + 0x00, 3);
        store_u32(rdram, group_entry + 0x04, 0x55);  // the group parameter
        store_u32(rdram, 0x800AFF24 + 4 * 3, descriptor);
        store_u32(rdram, descriptor + 0x00, 20);  // a kind with no shared file and no state drawing
        // The level's group entries: the actor's group (the actor's word +0x00), then the end.
        store_u32(rdram, 0x8010148C, group_entry);
        store_u32(rdram, group_entry + 0x08, load_u32(rdram, actor));
        store_u32(rdram, group_entry + 60, 0);
        store_u32(rdram, actor + 0x04, 1);
        store_u32(rdram, actor + 0x0C, block);
        plant_command(1);
    }
    void use_variant(uint32_t variant) {
        store_u32(rdram, descriptor + 0x04, variant);
    }
    uint32_t time() const {
        return load_u32(rdram, actor + 0x1C);
    }
};

TEST_F(GroupMember, TheFigureJoinsTheGroupAtTheKeysPlaceFiresOnItsCommandAndIsDrawn) {
    use_variant(3);  // a variant that runs nothing of its own
    store_u32(rdram, actor + 0x08, 0x21);
    store_u32(rdram, actor + 0x1C, 100);
    call(func_80011754, {actor, keys});
    const uint32_t figure = address::figure;
    EXPECT_EQ(time(), 116u) << "100 + 16.75, truncated";
    EXPECT_EQ(vec(figure + 0x0C), (std::vector<float>{5, 10, 15}));
    EXPECT_EQ(vec(figure + 0x18), (std::vector<float>{0x100, 0x2000, 0}));
    EXPECT_EQ(load_u32(rdram, figure + 0x08), 20u);
    EXPECT_EQ(load_u16(rdram, figure + 0x6A), 5000u);
    EXPECT_EQ(load_u32(rdram, figure + 0x38), 3u);
    EXPECT_EQ(load_u32(rdram, figure + 0x64), 0x21u) << "a type-1 actor's own parameter wins";
    EXPECT_EQ(load_u32(rdram, address::armed_current), address::armed_a);
    EXPECT_EQ(load_u32(rdram, address::armed_a + 0x5C), figure);
    EXPECT_EQ(load_u32(rdram, address::armed_a + 0x68), 0x21u);
    EXPECT_EQ(vec(address::armed_a + 0x0C), (std::vector<float>{5, 10, 15}));
    EXPECT_EQ(load_u16(rdram, address::armed_a + 0x2C), 0x4000u);
    EXPECT_EQ(load_u16(rdram, address::armed_a + 0x2E), 0x0100u);
    EXPECT_EQ(log.lines(), (Lines{"shot 80146950", "draw(80142918,801469C0)"}));

    // Type 5, or a negative parameter, keeps the group entry's parameter.
    for (auto [type, parameter] : {std::pair{5u, 0x21u}, {1u, 0xFFFFFFFFu}}) {
        store_u32(rdram, actor + 0x04, type);
        store_u32(rdram, actor + 0x08, parameter);
        call(func_80011754, {actor, keys});
        EXPECT_EQ(load_u32(rdram, figure + 0x64), 0x55u) << type;
    }
}

TEST_F(GroupMember, AnActorOfNoGroupTypeStopsAfterMoving) {
    store_u32(rdram, 0x800AFF24 + 4 * 3, 0);
    store_u32(rdram, address::figure + 0x08, 0x99);
    call(func_80011754, {actor, keys});
    EXPECT_EQ(vec(address::figure + 0x0C), (std::vector<float>{5, 10, 15}));
    EXPECT_EQ(load_u32(rdram, address::figure + 0x08), 0x99u);
    EXPECT_TRUE(generated_test::shot_lines(log.lines()).empty());
    for (const std::string& line : log.lines()) {
        EXPECT_NE(line.rfind("draw", 0), 0u) << line;
    }
}

TEST_F(GroupMember, AStateChangeRestartsTheActorsTimeAndTheStateShowsInTheFigure) {
    use_variant(8);
    store_u32(rdram, address::actor_state + 4 * 4, 2);
    struct Frame {
        uint32_t state;
        uint32_t time_before;
        uint32_t time_after;  // the figure's +0x74 and the actor's time
    };
    // 16.75 ms a frame: the time runs on in state 2 and restarts at 0 when it becomes 3.
    for (Frame f : {Frame{2, 100, 116}, Frame{2, 116, 132}, Frame{3, 132, 0}, Frame{3, 0, 16}}) {
        SCOPED_TRACE(f.time_before);
        store_u32(rdram, actor + 0x08, f.state);
        store_u32(rdram, actor + 0x1C, f.time_before);
        store_u32(rdram, address::figure + 0x78, 0x1234);
        call(func_80011754, {actor, keys});
        EXPECT_EQ(time(), f.time_after);
        EXPECT_EQ(load_u32(rdram, address::figure + 0x74), f.time_after);
        EXPECT_EQ(load_u16(rdram, address::figure + 0x72), f.state);
        EXPECT_EQ(load_u32(rdram, address::actor_state + 4 * 4), f.state);
        EXPECT_EQ(load_u32(rdram, address::figure + 0x84), block);
        EXPECT_EQ(load_u32(rdram, address::figure + 0x78), 0u);
    }
}

TEST_F(GroupMember, AStateVariantPastTheStateArrayWritesNothingBeyondIt) {
    constexpr uint32_t beyond = 0x80146A58 + 4 * 26;  // the scene words after the 26 states
    for (uint32_t variant : {7u, 8u, 10u, 16u}) {
        for (uint32_t index : {26u, 27u, 40u}) {
            SCOPED_TRACE(std::to_string(variant) + " at " + std::to_string(index));
            use_variant(variant);
            store_u32(rdram, address::list_index, index);
            for (uint32_t word = 0; word < 20; ++word) {
                store_u32(rdram, beyond + 4 * word, 0xA5A5A5A5);
            }
            store_u32(rdram, actor + 0x08, 0x00030005);
            store_u32(rdram, actor + 0x1C, 200);
            call(func_80011754, {actor, keys});
            for (uint32_t word = 0; word < 20; ++word) {
                EXPECT_EQ(load_u32(rdram, beyond + 4 * word), 0xA5A5A5A5u);
            }
            EXPECT_EQ(load_u16(rdram, address::figure + 0x72), 5u) << "the actor's own state word";
            EXPECT_EQ(time(), 216u) << "its time runs on";
        }
    }
}

TEST_F(GroupMember, EachVariantRunsItsOwnKindRoutinesAndSounds) {
    store_u32(rdram, 0x800AFA20, 0x80373000);  // the kind-10 record: 7 parts at 0x80374000
    store_u16(rdram, 0x80373000 + 0x0C, 7);
    store_u32(rdram, 0x80373000 + 0x10, 0x80374000);
    for (uint32_t word = 0; word < 8 * 7; ++word) {
        store_u32(rdram, 0x80374000 + 4 * word, 0x3F000000 + word);
    }
    store_u32(rdram, 0x800AFCCC, 0x80373000);  // kind 14's model record: the same 7 parts
    store_u32(rdram, 0x80146758, 0x80375000);  // the kind-14 shared block
    store_u32(rdram, 0x800AFA14, 0x80377000);  // kind 14's shared file, loaded already
    store_u32(rdram, 0x800AA688, 0x80376000);  // the active player's record: loops may sound
    store_f64(rdram, 0x80095FD8, 1.0);         // at full volume wherever they are
    store_f32(rdram, 0x80095FE0, 2147483648.0f);
    store_u32(rdram, 0x800B4030, 12345);  // the library's random state
    struct Case {
        uint32_t variant;
        Lines calls;  // without the group look-up, the fire and the draw
        uint32_t weapon;
        std::vector<uint32_t> sounds;  // the looping sound started
    };
    const Case cases[] = {
        {1, {}, 15, {0x36}}, {2, {}, 16, {0xA}}, {9, {}, 0, {}}, {12, {}, 0, {}}, {17, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        log.clear();
        store_u32(rdram, generated::sound::music_player::next_handle, effect_handle);
        use_variant(c.variant);
        store_u32(rdram, address::armed_a + 0x38, 0);
        store_u32(rdram, address::figure + 0x60, 0x1);
        store_u32(rdram, address::figure + 0x74, 0xAAAAAAAA);
        store_u32(rdram, actor + 0x10, 0);
        recomp::fill_console(rdram, block, 0, 32 * 7);
        uint32_t random = load_u32(rdram, 0x800B4030);
        random = ((4 * random + 2) * (4 * random + 3)) >> 2;
        call(func_80011754, {actor, keys});
        Lines calls;
        for (const std::string& line : log.lines()) {
            if (line.rfind("shot ", 0) == 0 || line.rfind("draw", 0) == 0 || generated_test::is_player_line(line)) {
                continue;
            }
            calls.push_back(line);
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(load_u32(rdram, address::armed_a + 0x38), c.weapon);
        EXPECT_EQ(load_u32(rdram, address::figure + 0x60), c.variant == 1 ? 0x1001u : 0x1u);
        EXPECT_EQ(generated_test::effects_started(log.lines()), c.sounds);
        EXPECT_EQ(load_u32(rdram, actor + 0x10), c.sounds.empty() ? 0u : effect_handle) << "the loop's handle";
        if (c.variant == 2) {
            EXPECT_EQ(load_u16(rdram, address::figure + 0x74), (1500 * 10 + random % 500) & 0xFFFF);
        } else if (c.variant == 9) {
            EXPECT_EQ(load_u32(rdram, address::figure + 0x70), block);
            EXPECT_EQ(load_u32(rdram, address::figure + 0x74), 0x80375000u);
        } else {
            EXPECT_EQ(load_u32(rdram, address::figure + 0x74), 0xAAAAAAAAu);
        }
        if (c.variant == 1) {
            EXPECT_EQ(load_u32(rdram, address::figure + 0x78), block);
            // The kind-10 template reset onto the actor's block, parent indices left alone.
            for (uint32_t word = 0; word < 8 * 7; ++word) {
                if (word % 8 != 7) {
                    EXPECT_EQ(load_u32(rdram, block + 4 * word), 0x3F000000 + word) << word;
                }
            }
        } else if (c.variant == 9) {
            // The platform's own update ran on the figure: its clock and the template's pose.
            EXPECT_EQ(load_u32(rdram, address::figure + 0x2C), load_u32(rdram, 0x80141CAC));
            EXPECT_EQ(load_u32(rdram, block + 32), 0x3F000008u) << "part 1's position x";
        }
    }
}

}  // namespace

}  // namespace scene_actors_test
