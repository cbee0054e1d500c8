// The scene set-up: actor blocks by the kind of the actor's group, the scene camera taking over
// the view, the saved view words, the first viewport and the widescreen key heights, the camera
// reset, and the placement of the player's unit from the followed unit track (the ground snap,
// the settled camera, and the tracks that place nobody).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "recomp/memory.h"
#include "scene_fixture.h"
#include "support/geometry_lists.h"
#include "unit_builders.h"

namespace scene_setup_test {

namespace {

using namespace scene_testing;
using generated_test::hex;
using recomp::load_f32;
using recomp::load_s32;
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
using Vec = std::array<float, 3>;

// The two spawn tests hand this heap to func_80077C74, with the range from heap_start to
// heap_start + 0x20000, before any actor gets a block. The other tests here do without that call.
constexpr uint32_t game_heap = 0x80141E48;
constexpr uint32_t heap_start = 0x80500000;
constexpr uint32_t unit_type_table = 0x800AFF24;
constexpr uint32_t kind10_record = 0x800AFA20;
constexpr uint32_t model_def_table = 0x800ADC4C;
constexpr uint32_t descriptors = 0x80310000;
constexpr uint32_t group_entries = 0x80312000;
// Holds the address of the first group entry, not the entries themselves; level_group points it at
// group_entries.
constexpr uint32_t group_entry_table = 0x8010148C;
constexpr uint32_t kind14_data_handle = 0x800AFA14;
constexpr uint32_t kind14_data_word = 0x800AFCCC;
constexpr uint32_t kind14_data = 0x80313000;
constexpr uint32_t model_defs = 0x80314000;
constexpr uint32_t kind10_shared = 0x80316000;
constexpr uint32_t kind10_parts = 0x80316100;
constexpr uint32_t unit_entry = 0x80318000;

constexpr uint32_t camera_template = 0x8009BF94;
constexpr uint32_t views = 0x80142918;
constexpr uint32_t view_size = 960;
// The level's own view is number 3 of the array, at 0x80142918 + 3 x 960 = 0x80143458. The scene
// camera is given number 0, so a build of the level's view cannot be mistaken for work on the
// scene's view.
constexpr uint32_t level_view = views + 3 * view_size;
constexpr uint32_t viewport = 0x8009BF80;  // x, y, width, height
// The viewport's width and height as fractions of the screen at +0 and +4, and its y in pixels at
// +12.
constexpr uint32_t view_window = 0x800B04C4;
constexpr uint32_t far_distance = 0x80141E10;
constexpr uint32_t screen_width = 0x8015FBF8;
constexpr uint32_t screen_height = 0x8015FCCC;
constexpr uint32_t scale_x = 0x80146944;
constexpr uint32_t scale_y = 0x801468D4;
constexpr uint32_t noise_line = 0x801468A0;
constexpr uint32_t default_aspect = 0x800964DC;
constexpr uint32_t widescreen_option = 0x800A729C;
constexpr uint32_t pose_setup = 0x80146760;
constexpr uint32_t snap_upper = 0x800964E0;
constexpr uint32_t snap_lower = 0x800964E4;

// The floor under the placed units: the ground query's cells, list and constants.
constexpr uint32_t floor_vertices = 0x80334000;
constexpr uint32_t floor_list = 0x80340000;
constexpr uint32_t cell_table = 0x80360000;

// The level view's update routine: each build of the view counts and moves its eye.
constexpr uint32_t counting_routine = generated_test::test_routine_base + 0x40;
// Kept outside the fixture because the view routine is a plain function that cannot reach it.
// SetUp zeroes it; a test that counts over several set-ups has to zero it again itself.
int builds = 0;
void count_build(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = recomp::argument(rdram, ctx, 0);
    ++builds;
    for (uint32_t k = 0; k < 3; ++k) {
        // Build n leaves the eye at (n, 2n, 3n), so the eye alone tells which build wrote it last:
        // after 50 builds it is (50, 100, 150).
        store_f32(rdram, view + 0x18 + 4 * k, static_cast<float>(builds * static_cast<int>(k + 1)));
    }
}

// The tests compare the whole array with ==, without a tolerance, so the places they use must be
// floats the routines can reach exactly, such as 2.5 or 5.
Vec vec_at(const uint8_t* rdram, uint32_t address) {
    return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
}
void set_vec(uint8_t* rdram, uint32_t address, const Vec& v) {
    for (uint32_t k = 0; k < 3; ++k) {
        store_f32(rdram, address + 4 * k, v[k]);
    }
}

class SceneSetup : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // With a 320 by 240 screen and both scales at 1, the expected window fractions are plain
        // divisions: a viewport 195 high gives 195 / 240.
        store_u32(rdram, screen_width, 320);
        store_u32(rdram, screen_height, 240);
        store_f32(rdram, scale_x, 1.0f);
        store_f32(rdram, scale_y, 1.0f);
        // Differs on purpose from 320 / 240, about 1.33, so that the widescreen test can tell
        // which of the two aspects was put into the view.
        store_f32(rdram, default_aspect, 1.25f);
        // A unit moves onto the ground when the ground's height minus its own lies strictly
        // between these two. A unit at 2.5 over the floor at 2 gives -0.5 and snaps.
        store_f32(rdram, snap_upper, 3.0f);
        store_f32(rdram, snap_lower, -1.0f);
        write_floor(2);
        builds = 0;
        // The level view keeps the console address of its routine at +0xB4, so count_build must be
        // mapped to that address before a set-up builds the view.
        generated_test::install_function_map({{counting_routine, count_build}});
        store_u32(rdram, level_view + 0xB4, counting_routine);
        store_u32(rdram, level_view + 0x64, 4);  // first person: the build keeps the eye the routine set
    }

    // A floor at height y over x and z 0..20, the only cell of the level.
    void write_floor(int16_t y) {
        // The ground query reads its constants from console memory, so they must be in place
        // before a set-up asks for the ground under a unit.
        store_f32(rdram, 0x800966A8, 1e6f);
        store_f32(rdram, 0x800966AC, 1e6f);
        store_f64(rdram, 0x800966A0, 0.5);
        store_f64(rdram, 0x800966B0, 100.0);
        store_f64(rdram, 0x800966B8, 10.0);
        store_f32(rdram, 0x80099078, 1.0f);
        store_f32(rdram, 0x80099278, 1e-6f);
        store_f32(rdram, 0x8009927C, 1e-6f);
        store_u32(rdram, 0x8010149C, cell_table);
        // Three corners cover half of the square, where x + z is at most 20. The units are placed
        // at x 5 and z 5, a sum of 10, well inside that half.
        test_support::write_list_vertices(rdram, floor_vertices, {{0, y, 0}, {20, y, 0}, {0, y, 20}});
        test_support::GeometryList list(rdram, floor_list);
        // The order 2, 1, 0 makes the floor face up: the edges (20, 0, -20) and (0, 0, -20) have
        // the cross product (0, 400, 0). The reverse order would turn the normal down.
        list.vertices(floor_vertices, 3).triangle(2, 1, 0);
        list.end();
        test_support::write_world_cells(rdram, cell_table,
                                        {test_support::WorldCell{floor_list, {0, 0, 0, 20, 20, 20}}});
    }

    // Makes `script` the current scene without the scene start.
    test_support::WrittenScene use_scene(const SceneScript& script) {
        // The returned record keeps the console addresses of the written keys, steps and actors,
        // so that a test can change or read them after the script is written.
        test_support::WrittenScene scene = writer.write(script);
        store_u32(rdram, address::current_scene, scene.script);
        return scene;
    }

    // The level's group entries: the one of `id`, of type index 3 whose descriptor has `kind`.
    void level_group(uint32_t id, uint32_t kind) {
        store_u32(rdram, group_entry_table, group_entries);
        // The kind is reached in three hops: the entry with the wanted id gives type index 3, the
        // type table's word 3 gives the descriptor, and the descriptor's first word is the kind.
        store_u32(rdram, group_entries + 0x00, 3);
        store_u32(rdram, group_entries + 0x04, 0x44);
        store_u32(rdram, group_entries + 0x08, id);
        store_u32(rdram, group_entries + 60, 0);  // the end of the array
        store_u32(rdram, unit_type_table + 4 * 3, descriptors);
        store_u32(rdram, descriptors, kind);
    }

    uint32_t block_size(uint32_t block) const {
        // The size sits 8 bytes before the block, and bit 0 of that word is not part of it, so it
        // is masked off before a comparison.
        return load_u32(rdram, block - 8) & ~1u;
    }
    // Gives the scene camera's view back, as the scene's end does, for the next set-up.
    void free_views() {
        // Clears the word at +0x3BC of views 0 and 1 only, leaving the level's view 3 as it is.
        // Tests that run the set-up in a loop call this at the end of each pass.
        for (uint32_t view = 0; view < 2; ++view) {
            store_u32(rdram, views + view_size * view + 0x3BC, 0);
        }
    }
};

// --- actor spawn -----------------------------------------------------------------------------

TEST_F(SceneSetup, GroupFiguresGetTheBlockOfTheirGroupsKindAndOtherActorsNone) {
    // One heap serves all the cases. Even if no block is given back, the five blocks add up to
    // 0x21E0 bytes, far below the 0x20000 available.
    call(func_80077C74, {game_heap, heap_start, heap_start + 0x20000});
    store_u32(rdram, kind10_record, kind10_shared);
    // Three parts of 32 bytes make the 96 bytes expected for kind 10, which are the 24 words
    // written below and looked for in the actor's block.
    store_u16(rdram, kind10_shared + 0x0C, 3);
    store_u32(rdram, kind10_shared + 0x10, kind10_parts);
    for (uint32_t word = 0; word < 24; ++word) {
        store_u32(rdram, kind10_parts + 4 * word, 0xA0000000 + word);
    }

    struct Case {
        uint32_t type;
        uint32_t group;  // 7 is in the level
        uint32_t kind;
        uint32_t size;  // 0: no block
    };
    // The first five rows get a block, for actors of type 1 or 5 in a group of a listed kind. The
    // others get none for one reason each: a kind without a block, group 8, which the level does
    // not hold, or an actor of type 3, 4 or 0.
    const Case cases[] = {
        {1, 7, 10, 96}, {5, 7, 13, 0x800}, {1, 7, 24, 0x840}, {1, 7, 25, 0x880}, {5, 7, 27, 0x8C0},
        {1, 7, 11, 0},  {1, 7, 12, 0},     {1, 7, 15, 0},     {1, 7, 26, 0},     {1, 7, 9, 0},
        {1, 7, 28, 0},  {1, 8, 13, 0},     {3, 7, 13, 0},     {4, 7, 13, 0},     {0, 7, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " group " << c.group << " kind " << c.kind);
        // The actor starts with 0xDEAD in its block word, so reading 0 afterwards proves that the
        // spawn cleared it rather than left it alone.
        auto scene =
            use_scene(SceneScript{.end = 5000, .actors = {{.group = c.group, .type = c.type, .block = 0xDEAD}}});
        level_group(7, c.kind);
        log.clear();
        call(func_8001405C, {scene.actors[0]});
        uint32_t block = load_u32(rdram, scene.actors[0] + 0x0C);
        if (c.size == 0) {
            EXPECT_EQ(block, 0u);
            continue;
        }
        ASSERT_NE(block, 0u);
        EXPECT_EQ(block_size(block), c.size);
        // Kind 10 is the one whose block is checked for contents as well: a copy of the shared
        // parts, not a pointer to them.
        if (c.kind == 10) {
            for (uint32_t word = 0; word < 24; ++word) {
                EXPECT_EQ(load_u32(rdram, block + 4 * word), 0xA0000000 + word);
            }
        }
    }
}

TEST_F(SceneSetup, AKind14FigureTakesTheSceneFiguresPartsAndKeepsItsStateBlockForTheEnd) {
    call(func_80077C74, {game_heap, heap_start, heap_start + 0x20000});
    // Kind 14's data is loaded already: a template of two poses.
    store_u32(rdram, kind14_data_handle, kind14_data);
    store_u32(rdram, kind14_data_word, kind14_data);
    // Two poses of 32 bytes are 64 bytes, the 16 words that must turn up at the start of the
    // figure's pose array.
    store_u16(rdram, kind14_data + 0x0C, 2);
    store_u32(rdram, kind14_data + 0x10, kind14_data + 0x20);
    for (uint32_t word = 0; word < 16; ++word) {
        store_u32(rdram, kind14_data + 0x20 + 4 * word, 0xB0000000 + word);
    }
    auto scene = use_scene(SceneScript{.end = 5000, .actors = {{.group = 7, .type = 1}}});
    level_group(7, 14);
    recomp::store_f32(rdram, address::figure + 0x10, 4.5f);
    call(func_8001405C, {scene.actors[0]});
    // The figure's set-up as a scene actor's: its pose array and state block from the heap, the
    // template copied, its height kept.
    const uint32_t parts = load_u32(rdram, address::figure + 0x70);
    const uint32_t state = load_u32(rdram, address::figure + 0x74);
    ASSERT_NE(parts, 0u);
    ASSERT_NE(state, 0u);
    // Both sizes are lower bounds, so a block that the heap makes larger than asked for passes
    // too.
    EXPECT_GE(block_size(parts), 1056u);
    EXPECT_GE(block_size(state), 88u);
    for (uint32_t word = 0; word < 16; ++word) {
        EXPECT_EQ(load_u32(rdram, parts + 4 * word), 0xB0000000 + word);
    }
    EXPECT_EQ(load_u32(rdram, state), 6u);
    EXPECT_EQ(recomp::load_f32(rdram, address::figure + 0x10), 4.5f);
    // The actor's block word holds the pose array, so the address of the second allocation, the
    // state block, is kept in a word of its own, kind14_block.
    EXPECT_EQ(load_u32(rdram, scene.actors[0] + 0x0C), parts);
    EXPECT_EQ(load_u32(rdram, address::kind14_block), state);
}

// --- the set-up ------------------------------------------------------------------------------

class SceneSetupView : public SceneSetup {
protected:
    // The viewport keys differ in y, height and field of view, so a point between them can be
    // recognised: halfway from key 0 to key 1 lie y 5, height 195 and field of view 50.
    SceneScript script() const {
        SceneScript s{.start = 0, .end = 5000};
        s.camera = {{.time = 0, .x = 1, .y = 2, .z = 3}, {.time = 1000, .x = 4, .y = 5, .z = 6}};
        s.far_distance = 5000.0f;
        s.viewport = {{.start = 0, .end = 1000, .x = 0, .y = 10, .width = 320, .height = 150, .field_of_view = 40},
                      {.start = 1000, .end = 2000, .x = 0, .y = 0, .width = 320, .height = 240, .field_of_view = 60}};
        return s;
    }
};

TEST_F(SceneSetupView, TheSceneCameraTakesOverTheViewFromTheFirstKeyAndTheLevelsWordsAreKept) {
    auto scene = use_scene(script());
    // A width unlike the 320 of the screen and the keys: three quarters of 301 are 225.75, cut to
    // 225, while 320 would give 240. The noise line therefore shows whether it was taken before
    // the viewport was overwritten.
    store_u32(rdram, viewport + 8, 301);
    store_f32(rdram, view_window, 0.5f);
    store_f32(rdram, view_window + 4, 0.25f);
    store_f32(rdram, far_distance, 9000.0f);
    // Start values that the set-up has to change: the key index must go back to 0 and the kind's
    // enable byte must be cleared.
    store_u32(rdram, address::camera_key_index, 7);
    store_u32(rdram, address::clock, 500);
    store_u8(rdram, address::kind_enable + 2, 1);

    call(func_80013C1C);
    EXPECT_EQ(vec_at(rdram, camera_template + 0x0C), (Vec{1, 2, 3}));
    EXPECT_EQ(load_u32(rdram, address::game_state_d8), 3u);
    uint32_t camera = load_u32(rdram, address::camera_object);
    // Asserted rather than expected, because the reads that follow use this address as the
    // camera's record.
    ASSERT_EQ(camera, object_pool + 148 * first_free_record) << "created from the pool";
    EXPECT_EQ(load_u32(rdram, camera + 0x38), 0u) << "the camera object runs no routine of its own";
    uint32_t camera_view = load_u32(rdram, camera + 0x48);
    EXPECT_EQ(camera_view, views);
    EXPECT_EQ(load_u32(rdram, address::current_view), camera_view);
    EXPECT_EQ(load_u32(rdram, camera_view + 0xB4), 0x8001241Cu) << "the view runs the camera track";
    EXPECT_EQ(load_u32(rdram, address::camera_key_index), 0u);
    EXPECT_EQ(vec_at(rdram, camera_view), (Vec{1, 2, 3})) << "the camera reset puts the view on key 0";

    EXPECT_EQ(load_s32(rdram, noise_line), 225) << "three quarters of the width before the first interpolation";
    // The level's two window fractions and its far distance, set to 0.5, 0.25 and 9000 above, must
    // be saved before the scene's own values replace them.
    EXPECT_EQ(load_f32(rdram, 0x80146948), 0.5f);
    EXPECT_EQ(load_f32(rdram, 0x8014694C), 0.25f);
    EXPECT_EQ(load_f32(rdram, 0x80146754), 9000.0f);
    EXPECT_EQ(load_f32(rdram, far_distance), 5000.0f);

    // Key 0 halfway to key 1 at scene clock 500, applied to the scene camera's view.
    EXPECT_EQ(load_s32(rdram, viewport + 4), 5);
    EXPECT_EQ(load_s32(rdram, viewport + 12), 195);
    EXPECT_EQ(load_f32(rdram, view_window), 1.0f);
    EXPECT_EQ(load_f32(rdram, view_window + 4), 195.0f / 240.0f);
    EXPECT_EQ(load_s32(rdram, view_window + 12), 5);
    EXPECT_EQ(load_f32(rdram, camera_view + 0xBC), 50.0f);
    EXPECT_EQ(load_f32(rdram, camera_view + 0xC0), 1.25f);

    EXPECT_EQ(load_u8(rdram, address::kind_enable + 2), 0u) << "the kinds are frozen";
    EXPECT_EQ(vec_at(rdram, scene.camera_keys[1] + 4), (Vec{4, 5, 6})) << "no unit: the flight ends where scripted";
    // With no unit placed, the level's view is not built even once.
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(load_u32(rdram, address::current_view), camera_view);
}

TEST_F(SceneSetupView, TheWidescreenOptionShortensFullScreenKeysOnlyAfterTheFirstInterpolation) {
    for (uint8_t option : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "option " << int(option));
        SceneScript s = script();
        // The option turns exactly the keys of height 240 into 150, so the key of 200 between them
        // must stay. At clock 0 the first interpolation gives key 0's height, which is still 240
        // because the keys are shortened after it.
        s.viewport = {{.start = 0, .end = 1000, .width = 320, .height = 240},
                      {.start = 1000, .end = 2000, .width = 320, .height = 200},
                      {.start = 2000, .end = 3000, .width = 320, .height = 240}};
        // The script is written anew in each pass, since the set-up changes the key heights in
        // console memory.
        auto scene = use_scene(s);
        store_u8(rdram, widescreen_option, option);
        store_u32(rdram, address::clock, 0);
        call(func_80013C1C);
        EXPECT_EQ(load_s32(rdram, viewport + 12), 240) << "the first interpolation reads the stored height";
        EXPECT_EQ(load_f32(rdram, load_u32(rdram, address::current_view) + 0xC0),
                  option != 0 ? 320.0f / 240.0f : 1.25f);
        for (uint32_t key = 0; key < 3; ++key) {
            int32_t stored = s.viewport[key].height;
            EXPECT_EQ(load_s32(rdram, scene.viewport_keys + 32 * key + 0x18),
                      option != 0 && stored == 240 ? 150 : stored)
                << "key " << key;
        }
        free_views();
    }
}

TEST_F(SceneSetupView, TheCameraResetStartsTheTrackAtKey0OnTheActiveView) {
    auto scene = use_scene(script());
    // View 5 is neither the scene camera's nor the level's, so finding key 0's place there shows
    // that the reset follows current_view instead of a fixed view.
    store_u32(rdram, address::current_view, views + 5 * view_size);
    store_u32(rdram, address::camera_key_index, 4);
    call(func_80013BE0, {scene.camera_track});
    EXPECT_EQ(load_u32(rdram, address::camera_key_index), 0u);
    EXPECT_EQ(vec_at(rdram, views + 5 * view_size), (Vec{1, 2, 3}));
}

// --- the followed unit -----------------------------------------------------------------------

class FollowedUnit : public SceneSetup {
protected:
    // Track 1 is followed: its last window's steps carry model ids 93, 29, 180; its unit id 9.
    SceneScript followed_script(std::vector<test_support::SceneUnitStep> last_steps) const {
        SceneScript s{.start = 0, .end = 5000};
        s.camera = {{.time = 0, .x = 1, .y = 1, .z = 1},
                    {.time = 1000, .x = 2, .y = 2, .z = 2},
                    {.time = 2000, .x = 3, .y = 3, .z = 3}};
        // The written scene numbers the steps through all tracks and windows: step 0 belongs to
        // track 0, step 1 to the first window of track 1, and its last window starts at step 2.
        // With three steps there, the last is step 4 and the one before it step 3.
        s.unit_tracks = {{.unit_id = 5, .windows = {{.start = 0, .end = 100, .steps = {{.start = 0, .end = 100}}}}},
                         {.unit_id = 9,
                          .windows = {{.start = 0, .end = 100, .steps = {{.start = 0, .end = 100}}},
                                      {.start = 100, .end = 5000, .steps = last_steps}}}};
        s.followed_track = 1;
        return s;
    }
    std::vector<test_support::SceneUnitStep> three_steps() const {
        return {{.start = 100, .end = 200}, {.start = 200, .end = 300}, {.start = 300, .end = 5000}};
    }
    void SetUp() override {
        SceneSetup::SetUp();
        // All definitions are first given the id 0xFFFF, which no step uses; then slots 215 and 12
        // are overridden. Slot 12 carries the id 29, so a search for 29 ends at index 12 alone.
        // The loop has to come before the overrides.
        for (uint32_t index = 1; index <= 218; ++index) {
            store_u32(rdram, model_def_table + 4 * index, model_defs);
        }
        // The scene figure's own slot: the pose writes each step's model id into its definition.
        store_u32(rdram, model_def_table + 4 * 215, figure_model_def);
        store_u32(rdram, model_defs + 0x10, 0xFFFF);
        store_u32(rdram, model_def_table + 4 * 12, model_defs + 0x20);
        store_u32(rdram, model_defs + 0x30, 29);
        // Lists the unit id of the followed track; without such a placement nobody is placed.
        list_placement(9);
        // The units' type 0 (the players' units here): body size 1.
        store_u32(rdram, 0x800AC3C0, unit_type);
        store_f32(rdram, unit_type + 8, 1.0f);
        // Every animation a step's model id can choose (id 29 chooses 85).
        std::vector<uint32_t> animations(256);
        for (uint32_t id = 0; id < animations.size(); ++id) {
            animations[id] = id;
        }
        generated_test::units::plant_animations(rdram, 0x806A0000, animations, 1);
        set_ground(2.0f);
    }
    // Makes an active object one of the players' units, using `slot` for its animation record. The
    // place and angles are values no set-up here produces, so a unit that was left alone can be
    // told from one that was moved.
    uint32_t player_unit(uint32_t object, uint8_t slot) {
        store_u32(rdram, object + 0x38, 0x80000000);
        store_u8(rdram, object + 0x88, slot);
        store_u32(rdram, object + 0x30, unbound);
        set_vec(rdram, object + 0x0C, {10, 20, 30});
        store_f32(rdram, object + 0x18, 0.5f);
        store_f32(rdram, object + 0x1C, 1.25f);
        store_u32(rdram, object + 0x20, 0x3F800000);
        return object;
    }
    void model_ids(const test_support::WrittenScene& scene, std::vector<uint16_t> ids) {
        for (uint32_t k = 0; k < ids.size(); ++k) {
            // The ids go to the steps of the last window, which start at step 2 of the scene.
            store_u16(rdram, scene.unit_steps[2 + k] + 2, ids[k]);
        }
    }
    static uint32_t record_of(uint8_t slot) {
        return address::unit_anim_records + 236 * slot;
    }
    // Every unit step of `scene` puts the figure at `place` (the step's position, +0x14), where
    // the pose (without root offset) leaves it when its ground is asked for, before the snap.
    void place_steps(const test_support::WrittenScene& scene, Vec place) {
        for (uint32_t step : scene.unit_steps) {
            set_vec(rdram, step + 0x14, place);
        }
    }
    // The level's unit placements: one of id 4, then unit_entry with id `id`.
    void list_placement(uint32_t id) {
        // Entries are 64 bytes apart and a first word of 0 ends the list. The id 4 in front makes
        // the search pass over an entry, so a hit is at index 1 and not at the start.
        store_u32(rdram, 0x80101488, unit_entry - 64);
        for (uint32_t entry : {unit_entry - 64, unit_entry}) {
            store_u32(rdram, entry, 1);
        }
        store_u32(rdram, unit_entry - 64 + 4, 4);
        store_u32(rdram, unit_entry + 4, id);
        store_u32(rdram, unit_entry + 64, 0);
    }
    static constexpr uint32_t unit_type = 0x80319000;
    static constexpr uint32_t unbound = 0x77;  // the units' animation before the set-up binds one
};

TEST_F(FollowedUnit, EachPlayersUnitIsPlacedAndTheFlightEndsBehindTheLastOnePlaced) {
    auto scene = use_scene(followed_script(three_steps()));
    place_steps(scene, {5, 2.5f, 5});
    model_ids(scene, {93, 29, 180});
    // Two of the four objects become units. The second has the right type but is not made a
    // player's unit, and the third has the flag word but another type; 50 builds at the end mean
    // that neither was placed.
    std::vector<uint32_t> objects = activate_objects({2, 2, 5, 2});
    uint32_t first = player_unit(objects[0], 4);
    store_u32(rdram, objects[2] + 0x38, 0x80000000);  // not a unit
    uint32_t second = player_unit(objects[3], 6);
    store_u32(rdram, address::clock, 1234);

    uint32_t last_step = scene.unit_steps[4];
    store_f64(rdram, 0x80096480, 0.5);  // angle units to the unit's float angles
    // Two different angles, so that a mix-up shows: the unit must take 0x9000 from +0x22, while
    // its own +0x3E goes from 0x7777 to 0 and not to 0x0400.
    store_u16(rdram, last_step + 0x20, 0x0400);
    store_u16(rdram, last_step + 0x22, 0x9000);
    for (uint32_t unit : {first, second}) {
        store_u16(rdram, unit + 0x3E, 0x7777);
    }
    call(func_80013C1C);
    for (uint32_t unit : {first, second}) {
        SCOPED_TRACE(hex(unit));
        EXPECT_EQ(load_u16(rdram, unit + 0x3C), 0x9000u) << "the unit faces the last step's heading";
        EXPECT_EQ(load_u16(rdram, unit + 0x3E), 0u);
        // The heading times the planted factor: 0x9000 is 36864, and half of it is 18432.
        EXPECT_EQ(load_f32(rdram, unit + 0x1C), 0x9000 * 0.5f);
        EXPECT_EQ(vec_at(rdram, unit + 0x0C), (Vec{5, 2, 5})) << "the figure's place, snapped onto the floor at 2";
        EXPECT_EQ(load_f32(rdram, unit + 0x18), 0.0f);
        EXPECT_EQ(load_u32(rdram, unit + 0x20), 0u);
        uint32_t record = record_of(load_u8(rdram, unit + 0x88));
        EXPECT_EQ(load_u16(rdram, record), 12u) << "model index of the step before the last (id 29)";
        // The animation record holds the place in several copies, and all of them must agree with
        // the snapped position, not the 2.5 of the step.
        for (uint32_t copy : {0x68u, 0x20u, 0x14u})
            EXPECT_EQ(vec_at(rdram, record + copy), (Vec{5, 2, 5})) << copy;
    }
    EXPECT_EQ(load_u32(rdram, address::pose_model), 180u) << "the last step was posed";
    // The watch notes the figure's slot posed since the last logged call: both units' poses
    // fall between the same two calls here (each unit's place above shows its own pose).
    EXPECT_EQ(poses().size(), 1u);
    for (uint32_t unit : {first, second}) {
        EXPECT_EQ(load_u32(rdram, unit + 0x30), 85u) << "id 29 binds animation 85";
    }
    for (uint32_t unit : {first, second}) {
        EXPECT_EQ(load_f32(rdram, record_of(load_u8(rdram, unit + 0x88)) + 0x30), 2.0f) << "the box at the new place";
    }
    for (uint32_t slot : {4u, 6u}) {
        // The movement state starts at the new place.
        EXPECT_NE(load_u32(rdram, record_of(static_cast<uint8_t>(slot)) + 0xE8) & 0x10000000u, 0u) << slot;
        EXPECT_EQ(vec_at(rdram, record_of(static_cast<uint8_t>(slot)) + 0x5C), (Vec{5, 2, 5})) << slot;
    }

    EXPECT_EQ(load_u32(rdram, address::figure + 0x50), address::armed_a) << "posed holding the armed record";
    EXPECT_EQ(load_s32(rdram, address::clock), 1234) << "the clock comes back";
    EXPECT_EQ(load_u32(rdram, pose_setup), 0u);
    EXPECT_EQ(load_u32(rdram, address::list_index), 1u);
    EXPECT_EQ(load_u32(rdram, address::unit_entry), unit_entry);

    // Units are placed in order and each one aims the level's view at itself, so the view is left
    // pointing at the position of the second.
    EXPECT_EQ(load_u32(rdram, level_view + 0x6C), second + 0x0C);
    EXPECT_EQ(vec_at(rdram, level_view), (Vec{5, 2, 5}));
    EXPECT_EQ(load_f32(rdram, level_view + 0x10), 0x9000 * 0.5f) << "the last unit's heading, from its step";
    EXPECT_EQ(builds, 50) << "25 builds for each placed unit";
    // Only the last key takes the settled eye; the keys before it keep the flight as scripted.
    EXPECT_EQ(vec_at(rdram, scene.camera_keys[2] + 4), (Vec{50, 100, 150})) << "the settled eye of the last build";
    EXPECT_EQ(vec_at(rdram, scene.camera_keys[1] + 4), (Vec{2, 2, 2}));
    EXPECT_EQ(vec_at(rdram, camera_template + 0x0C), (Vec{1, 1, 1}));
    EXPECT_NE(load_u32(rdram, address::current_view), level_view) << "the scene camera's view is active afterwards";
}

TEST_F(FollowedUnit, TheUnitSnapsOntoTheGroundOnlyStrictlyBetweenTheBounds) {
    struct Case {
        float y;
        float placed;
    };
    // The floor is at 2; the bounds on ground minus y are -1 and 3, both excluded.
    const Case cases[] = {{2.5f, 2.0f}, {1.5f, 2.0f}, {7.0f, 7.0f}, {3.0f, 3.0f}, {-1.0f, -1.0f}, {2.0f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y);
        auto scene = use_scene(followed_script(three_steps()));
        place_steps(scene, {5, c.y, 5});
        std::vector<uint32_t> objects = activate_objects({2});
        uint32_t unit = player_unit(objects[0], 4);
        call(func_80013C1C);
        EXPECT_EQ(load_f32(rdram, unit + 0x10), c.placed);
        free_views();
    }
}

TEST_F(FollowedUnit, TheStepReturnedIsTheOneBeforeTheLastOrTheOnlyOne) {
    store_u32(rdram, address::clock, 77);
    std::vector<uint32_t> objects = activate_objects({2});
    uint32_t unit = player_unit(objects[0], 4);
    auto scene = use_scene(followed_script(three_steps()));
    // The last window holds steps 2, 3 and 4 of the scene, so the one before the last is step 3.
    EXPECT_EQ(call(func_800136B4, {unit}), scene.unit_steps[3]);

    scene = use_scene(followed_script({{.start = 100, .end = 5000}}));
    store_u16(rdram, scene.unit_steps[2] + 2, 29);
    EXPECT_EQ(call(func_800136B4, {unit}), scene.unit_steps[2]) << "a single step is used itself";

    // Through the set-up: the single step's model id chooses the model and the animation.
    log.clear();
    call(func_80013C1C);
    EXPECT_EQ(load_u16(rdram, record_of(4)), 12u);
    EXPECT_EQ(load_u32(rdram, unit + 0x30), 85u) << "animation 85 bound";
    EXPECT_EQ(load_s32(rdram, address::clock), 77);
}

TEST_F(FollowedUnit, TracksThatPlaceNobodyLeaveTheUnitAndTheFlightAlone) {
    struct Case {
        const char* what;
        int32_t followed;
        bool windows;
        bool steps;
        bool entry;
        bool looked_up;
    };
    // The last column tells how far the search came before it gave up. Without a track or windows
    // the unit entries are not searched and the planted 0x5555 stays; without steps the entry has
    // already been found; with an unknown id the search leaves 0.
    const Case cases[] = {
        {"no followed track", -1, true, true, true, false},
        {"a followed track without windows", 1, false, true, true, false},
        {"a last window without steps", 1, true, false, true, true},
        {"a unit id missing from the unit entries", 1, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneScript s = followed_script(c.steps ? three_steps() : std::vector<test_support::SceneUnitStep>{});
        s.followed_track = c.followed;
        if (!c.windows) {
            s.unit_tracks[1].windows.clear();
        }
        auto scene = use_scene(s);
        std::vector<uint32_t> objects = activate_objects({2});
        uint32_t unit = player_unit(objects[0], 4);
        store_u32(rdram, address::unit_entry, 0x5555);
        // Id 8 in place of 9 leaves the followed track's unit out of the list.
        list_placement(c.entry ? 9 : 8);
        log.clear();
        builds = 0;

        // The routine is asked on its own first, then through the whole set-up, which must cope
        // with the 0 it returns.
        EXPECT_EQ(call(func_800136B4, {unit}), 0u);
        call(func_80013C1C);
        EXPECT_TRUE(poses().empty()) << "nobody is posed";
        EXPECT_EQ(load_u32(rdram, unit + 0x30), unbound) << "nor bound";
        EXPECT_EQ(load_u32(rdram, address::unit_entry), c.looked_up ? (c.entry ? unit_entry : 0u) : 0x5555u);
        EXPECT_EQ(vec_at(rdram, unit + 0x0C), (Vec{10, 20, 30}));
        EXPECT_EQ(builds, 0);
        // With no settled eye to take over, the last key keeps its scripted place.
        EXPECT_EQ(vec_at(rdram, scene.camera_keys[2] + 4), (Vec{3, 3, 3}));
        free_views();
    }
}

}  // namespace

}  // namespace scene_setup_test
