/*
 * Builds in console memory the state a scene test starts from and offers helpers that drive scenes
 * and read back the results. SetUp plants a shared draw routine, pose clip and descriptors for the
 * table entries it fills, and links the object pool into lists. Tests then write a scene
 * directory, start a scene and step it by frame. What happened is read from the call log, from the
 * list of music requests or straight from console memory. The draw and music callbacks are plain
 * functions, so they reach their sinks through file-level state that SetUp prepares for each test.
 */
#include "scene_fixture.h"

#include "recomp/memory.h"
#include "skeleton_builders.h"
#include "sound/music_player_layout.h"
#include "support/geometry_lists.h"

namespace scene_testing {

using recomp::load_u32;
using recomp::store_u16;
using recomp::store_u32;

// The list is a function-level static and outlives a single test, so SetUp clears it.
std::vector<std::string>& music_requests() {
    static std::vector<std::string> requests;
    return requests;
}

namespace {

// Where the counting clip lies, and the rate the figures are posed at.
constexpr uint32_t counting_clip = 0x80680000;
constexpr uint32_t figure_rate = 30;

std::vector<uint32_t> slots() {
    std::vector<uint32_t> all;
    for (uint32_t slot = 0; slot < 32; ++slot) {
        all.push_back(slot);
    }
    return all;
}

// Each view is 960 (0x3C0) bytes, so 0x3BC is its last word; zero there marks the view as free,
// which scene_camera_state also tests.
void free_camera_views(uint8_t* rdram) {
    for (uint32_t view = 0; view < 2; ++view) {
        store_u32(rdram, 0x80142918 + 960 * view + 0x3BC, 0);
    }
}

// Points at the running test's log between SetUp and TearDown and is null outside; log_draw
// dereferences it unchecked.
generated_test::CallLog* drawing_log = nullptr;

void log_draw(uint8_t*, recomp_context* ctx) {
    drawing_log->note("draw(" + generated_test::hex(static_cast<uint32_t>(ctx->r4)) + "," +
                      generated_test::hex(static_cast<uint32_t>(ctx->r5)) + ")");
}

void log_music_request(uint8_t*, recomp_context* ctx) {
    music_requests().push_back(std::to_string(static_cast<uint32_t>(ctx->r4)) + "," +
                               std::to_string(static_cast<uint32_t>(ctx->r5)));
}

}  // namespace

void SceneTest::SetUp() {
    ConsoleTest::SetUp();
    // The member was constructed with a null memory pointer, so it is replaced once the base SetUp
    // has run and before any script is written.
    writer = test_support::SceneWriter(rdram, scripts);
    // The music player below the sound layer, planted and watched.
    generated_test::plant_watched_music_player(log, rdram, &ctx);
    store_u32(rdram, generated::sound::music_player::next_handle, effect_handle);
    set_ground(0.0f);
    // The level's world pieces: none with a display list unless a test gives one. The world
    // height query walks the first piece of a table whatever it holds: this one lies far away.
    store_u32(rdram, address::world_pieces, world_pieces);
    test_support::write_world_cells(rdram, world_pieces,
                                    {test_support::WorldCell{.box = {1e6f, 1e6f, 1e6f, 1e6f, 1e6f, 1e6f}}, {}});
    drawing_log = &log;
    generated_test::install_function_map({{draw_routine, log_draw}});
    for (uint32_t kind = 0; kind < 30; ++kind) {
        store_u32(rdram, address::behaviour_table + 12 * kind + 4, draw_routine);
    }
    for (uint32_t type = 0; type < 22; ++type) {
        store_u32(rdram, 0x800B0BC4 + 4 * type, weapon_descriptor);
    }
    recomp::store_f32(rdram, unit_type_record + 0x08, 1.0f);
    for (uint32_t type = 0; type < 32; ++type) {
        store_u32(rdram, 0x800AC3C0 + 4 * type, unit_type_record);
    }
    // Every model id has the figure's model definition (the hand placement looks the armed
    // record's clip up through it).
    for (uint32_t id = 0; id < pose_sets; ++id) {
        store_u32(rdram, address::model_def_table + 4 * id, figure_model_def);
    }
    // Slot 215's definition plays forward.
    store_u32(rdram, figure_model_def + 0x0C, 1);
    generated_test::units::plant_counting_clip(rdram, 0, counting_clip, figure_rate, {0, 0, 0});
    // Entry 0, just planted, is copied out before the loop below redirects the whole table, entry
    // 0 included, to the copy. Swapping the two steps would make the copy read from itself.
    recomp::copy_within_console(rdram, pose_set_entry, load_u32(rdram, address::pose_set_table), 24);
    for (uint32_t id = 0; id < pose_sets; ++id) {
        store_u32(rdram, address::pose_set_table + 4 * id, pose_set_entry);
    }
    generated_test::units::watch_poses(log, rdram, slots());
    // Emptied before the hook goes in, so requests of an earlier test can't show up in this one.
    music_requests().clear();
    generated::GameMusicHooks hooks;
    hooks.play_music = log_music_request;
    generated::install_game_music_hooks(hooks);

    store_u32(rdram, 0x801642F8, object_pool);
    store_u16(rdram, 0x801642F0, 0xFFFF);
    // Free pool records for the scene camera objects.
    for (uint32_t index = first_free_record; index < first_free_record + free_records; ++index) {
        // Chains the free records by index through their first halfword: 100 links to 101 and so
        // on up to 139, which holds the end mark 0xFFFF.
        uint32_t next = index + 1 < first_free_record + free_records ? index + 1 : 0xFFFF;
        store_u16(rdram, object_pool + 148 * index, static_cast<uint16_t>(next));
    }
    // The free list starts at record 100, while the new-object list starts out empty.
    store_u16(rdram, 0x80164180, static_cast<uint16_t>(first_free_record));
    store_u16(rdram, 0x80164182, 0xFFFF);
    store_u32(rdram, address::current_view, 0x80142918);
    store_u32(rdram, address::pending_index, 0xFFFFFFFF);
    store_u32(rdram, address::music_option, 1);
    store_u32(rdram, address::current_level, 3);
}

void SceneTest::watch_armed_shots() {
    generated_test::watch_shots(log, rdram, {address::armed_a, address::armed_b});
}

void SceneTest::retire_earlier_scene_camera() {
    free_camera_views(rdram);
}

void SceneTest::start_scene(uint32_t request) {
    retire_earlier_scene_camera();
    call(func_800141DC, {request});
}

std::vector<uint32_t> SceneTest::new_objects() const {
    std::vector<uint32_t> objects;
    // Links are read signed, so the end mark 0xFFFF becomes -1 and stops the walk. The size check
    // ends a looped chain after 41 entries, one more than the free records could supply.
    for (int16_t index = recomp::load_s16(rdram, 0x80164182); index >= 0 && objects.size() <= free_records;
         index = recomp::load_s16(rdram, object_pool + 148 * static_cast<uint32_t>(index))) {
        objects.push_back(object_pool + 148 * static_cast<uint32_t>(index));
    }
    return objects;
}

void SceneTest::forget_new_objects() {
    store_u16(rdram, 0x80164182, 0xFFFF);
}

std::string SceneTest::scene_camera_state() const {
    uint32_t camera = load_u32(rdram, address::camera_object);
    uint32_t view = load_u32(rdram, camera + 0x48);
    // Both must hold: no listed world object and a released view. If only one does, the answer
    // comes from the 0x4000 bit of the camera object.
    if (load_u32(rdram, address::world_object_count) == 0 && load_u32(rdram, view + 0x3BC) == 0) {
        return "retired";
    }
    return (recomp::load_u16(rdram, camera + 0x6A) & 0x4000) != 0 ? "marked" : "listed";
}

void SceneTest::plant_root_offset(float x, float y, float z) {
    // The posing turns the track's (x, y, z) into (x, z, -y).
    const uint32_t track = load_u32(rdram, pose_set_entry + 4);
    // Stores the inverse of that turn: for (1, 2, 3) the key holds (1, -3, 2), which the posing
    // turns back into (1, 2, 3). Every key, the last one included, gets the same value, so the
    // offset doesn't depend on the clip time.
    for (uint32_t key = 0; key <= generated_test::units::counting_keys; ++key) {
        recomp::store_f32(rdram, track + 12 * key, x);
        recomp::store_f32(rdram, track + 12 * key + 4, -z);
        recomp::store_f32(rdram, track + 12 * key + 8, y);
    }
}

int32_t SceneTest::posed_frame(uint32_t slot) const {
    return recomp::load_s16(rdram, address::unit_anim_records + 236 * slot + 0xA8);
}

std::vector<std::string> SceneTest::poses() const {
    std::vector<std::string> lines;
    for (const std::string& line : log.lines()) {
        // A match at position 0 only, so lines that merely contain the word are left out.
        if (line.rfind("pose ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The log pointer and the music hook are process-wide, so both are reset before the base fixture
// is torn down.
void SceneTest::TearDown() {
    drawing_log = nullptr;
    generated::install_game_music_hooks({});
    ConsoleTest::TearDown();
}

std::vector<test_support::WrittenScene> SceneTest::write_scenes(const std::vector<test_support::SceneScript>& scenes) {
    std::vector<test_support::WrittenScene> written;
    for (const test_support::SceneScript& scene : scenes) {
        written.push_back(writer.write(scene));
    }
    std::vector<uint32_t> records;
    for (const auto& scene : written) {
        records.push_back(scene.script);
    }
    // The directory is a count followed by script addresses: two scenes give 2, then their
    // addresses at +4 and +8. It has a fixed place, so a second call replaces the first directory.
    uint32_t directory = 0x80480000;
    store_u32(rdram, directory, static_cast<uint32_t>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        store_u32(rdram, directory + 4 + 4 * static_cast<uint32_t>(i), records[i]);
    }
    store_u32(rdram, address::directory, directory);
    return written;
}

std::vector<uint32_t> SceneTest::stopped_handles() const {
    std::vector<uint32_t> handles;
    for (uint32_t slot = 0; slot < 8; ++slot) {
        uint32_t handle = load_u32(rdram, address::delayed_stops + 16 * slot);
        // A zero handle means an empty slot; the others are returned in slot order, not in the
        // order they were queued.
        if (handle != 0) {
            handles.push_back(handle);
        }
    }
    return handles;
}

// Uses pool records from index 0, replacing the previous active list. Three kinds give the links
// 1, 2, -1. More than 100 kinds would run into the free records set up for the scene camera.
std::vector<uint32_t> SceneTest::activate_objects(const std::vector<uint32_t>& kinds) {
    std::vector<uint32_t> addresses;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        uint32_t object = object_pool + 148 * static_cast<uint32_t>(i);
        int16_t next = i + 1 < kinds.size() ? static_cast<int16_t>(i + 1) : -1;
        store_u16(rdram, object, static_cast<uint16_t>(next));
        store_u32(rdram, object + 0x08, kinds[i]);
        addresses.push_back(object);
    }
    store_u16(rdram, 0x801642F0, kinds.empty() ? 0xFFFF : 0);
    return addresses;
}

void SceneTest::run_frame(int32_t frame) {
    // The frame number is stored before both calls, and the camera track runs ahead of the scene
    // step.
    store_u32(rdram, address::frame, static_cast<uint32_t>(frame));
    call(func_8001241C, {load_u32(rdram, address::current_view)});
    call(func_8001328C);
}

}  // namespace scene_testing
