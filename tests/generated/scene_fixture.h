#pragma once
// A fixture for the scene player's tests: a scene directory written with the scene-script
// writer, an object pool with an empty active list and free records for the scene camera, the
// routines of later work stood in and logged (with the sound layer below the effect calls), the
// armed records' shots watched, the music requests that reach the music player's hook, and a
// logging draw routine for every object kind with the scene figure's model definition and pose
// sets planted.
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "music_player_watch.h"
#include "support/console_fixture.h"
#include "support/scene_script.h"
#include "unit_builders.h"
#include "weapon_shot_watch.h"

namespace scene_testing {

namespace address {
inline constexpr uint32_t directory = 0x801014E0;
inline constexpr uint32_t current_scene = 0x80146AC8;
inline constexpr uint32_t active = 0x80163BA8;
inline constexpr uint32_t frame = 0x801466A0;
inline constexpr uint32_t clock = 0x801467D4;
inline constexpr uint32_t length = 0x80146740;
inline constexpr uint32_t pending_index = 0x801468B0;
inline constexpr uint32_t list_index = 0x80146768;
inline constexpr uint32_t camera_key_index = 0x801466B0;
inline constexpr uint32_t control_list_count = 0x80146ACC;
inline constexpr uint32_t control_list = 0x80146770;
inline constexpr uint32_t fired_count = 0x801468A4;
inline constexpr uint32_t fired_next = 0x801468AC;
inline constexpr uint32_t unit_slots = 0x801466C0;
inline constexpr uint32_t camera_object = 0x80146AC4;
inline constexpr uint32_t kind14_block = 0x80146758;
inline constexpr uint32_t figure = 0x801469C0;
inline constexpr uint32_t armed_a = 0x80146950;
inline constexpr uint32_t armed_b = 0x801468D8;
inline constexpr uint32_t armed_current = 0x80146A54;
inline constexpr uint32_t unit_entry = 0x80146744;
inline constexpr uint32_t pose_model = 0x80146750;
inline constexpr uint32_t pose_setup = 0x80146760;
inline constexpr uint32_t actor_state = 0x80146A58;
inline constexpr uint32_t model_def_table = 0x800ADC4C;
inline constexpr uint32_t pose_set_table = 0x801CD7F4;
inline constexpr uint32_t behaviour_table = 0x80164188;

inline constexpr uint32_t game_mode = 0x80101500;
inline constexpr uint32_t current_level = 0x80101504;
inline constexpr uint32_t game_state_d8 = 0x80101508;
inline constexpr uint32_t current_view = 0x80101510;
inline constexpr uint32_t next_level = 0x800B9818;
inline constexpr uint32_t demo_mode = 0x800A72A9;
inline constexpr uint32_t start_prompt = 0x80164170;
inline constexpr uint32_t music_option = 0x801599D0;
inline constexpr uint32_t frame_clock = 0x80141CAC;
inline constexpr uint32_t world_pieces = 0x8010149C;
inline constexpr uint32_t unit_entries = 0x80101488;
inline constexpr uint32_t controller_records = 0x8016B078;
inline constexpr uint32_t first_buttons = 0x8016B07E;
inline constexpr uint32_t kind_enable = 0x800AA6B4;
inline constexpr uint32_t unit_anim_records = 0x80167190;
inline constexpr uint32_t update_time_accumulator = 0x8015FBF4;
inline constexpr uint32_t opening_counter = 0x801599D4;
inline constexpr uint32_t world_objects = 0x80146618;
inline constexpr uint32_t world_object_count = 0x80142910;

// The music player's words and the delayed stops of the sound-effect layer.
inline constexpr uint32_t music_state = 0x80142148;
inline constexpr uint32_t stored_track = 0x80142154;
inline constexpr uint32_t stored_fade = 0x80142158;
inline constexpr uint32_t delayed_stops = 0x80142160;  // 8 slots of 16 bytes, handle first
}  // namespace address

inline constexpr uint16_t A = 0x8000;
inline constexpr uint16_t B = 0x4000;
inline constexpr uint16_t START = 0x1000;

// The handle of the scene's first sound effect: the planted music player's next handle.
inline constexpr uint32_t effect_handle = 0x77;
inline constexpr uint32_t object_pool = 0x80110000;
// Pool records from this index on are free for the scene camera objects.
inline constexpr uint32_t first_free_record = 100;
inline constexpr uint32_t free_records = 40;
// The link record the stood-in link allocation gives a camera object.
inline constexpr uint32_t camera_link = 0x80490000;
inline constexpr uint32_t scripts = 0x80400000;
// The scene figure's model definition (model slot 215) and the pose-set entry every model id
// below pose_sets selects.
inline constexpr uint32_t figure_model_def = 0x804F0000;
inline constexpr uint32_t pose_set_entry = 0x804F0100;
inline constexpr uint32_t pose_sets = 256;
// The level's world pieces (44 bytes each), zeros: none has a display list.
inline constexpr uint32_t world_pieces = 0x804F1000;
// The weapon descriptor every weapon type has (zeros: no model, no sway, no target range) and
// the unit type record of every type (body size 1) for the hand placement of the armed record.
inline constexpr uint32_t weapon_descriptor = 0x804F2000;
inline constexpr uint32_t unit_type_record = 0x804F2100;
// The draw routine every object kind has in the fixture: it logs "draw(view,object)".
inline constexpr uint32_t draw_routine = generated_test::test_routine_base + 0x5000;

// "track,fade" for every request that reached the music player.
std::vector<std::string>& music_requests();

class SceneTest : public test_support::ConsoleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every step model's clip is a counting rest pose (skeleton_builders.h) whose pose gives the
    // root offset (x, y, z) as the figures' posing asks for it (turned, unscaled); (0, 0, 0)
    // unless a test plants another. Each pose shows in the log as "pose <slot>", and the clip
    // time it was posed at by posed_frame.
    void plant_root_offset(float x, float y, float z);
    int32_t posed_frame(uint32_t slot) const;
    // The "pose <slot>" lines of the log.
    std::vector<std::string> poses() const;
    // The armed records' shots run as built (every weapon type has the fixture's descriptor: no
    // cooldown, no projectile, no sound); from now on each round shows as "shot <record>" (the
    // log reports its watches in the order they were registered).
    void watch_armed_shots();
    // The scene camera of an earlier scene, marked for removal at its end, is gone by the next
    // start (the object walker's work between the two): its view is free again.
    void retire_earlier_scene_camera();
    // A scene request (func_800141DC) after the earlier scene camera is retired.
    void start_scene(uint32_t request);
    // Writes the scripts into a directory and returns the written scenes.
    std::vector<test_support::WrittenScene> write_scenes(const std::vector<test_support::SceneScript>& scenes);
    // The handles queued for a delayed stop.
    std::vector<uint32_t> stopped_handles() const;
    // The objects on new list A (where the effect spawn puts its effect objects), newest first;
    // forget_new_objects empties that list (its records are not given back).
    std::vector<uint32_t> new_objects() const;
    void forget_new_objects();
    // Puts objects of the given kinds on the active list A, in order; returns their addresses.
    std::vector<uint32_t> activate_objects(const std::vector<uint32_t>& kinds);
    // Runs one step of the camera track and the scene step at scene frame `frame`.
    void run_frame(int32_t frame);
    // The scene camera object's state: "listed", "marked" (for removal) or "retired" (unlisted,
    // its view given back).
    std::string scene_camera_state() const;

    // The ground the world height query finds: the level's pieces hold no floor, so it answers
    // the level's default height `height` with the normal (0, 0.5, 0).
    void set_ground(float height) {
        generated_test::units::set_default_ground(rdram, height, 0.5f);
    }
    generated_test::CallLog log;
    test_support::SceneWriter writer{nullptr, scripts};
};

}  // namespace scene_testing
