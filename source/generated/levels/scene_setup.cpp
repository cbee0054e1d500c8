// The scene set-up: every actor gets the storage its object kind needs, the scene camera object
// takes over the 3D view from the first camera key, the player's unit is placed where the scene
// leaves it (the camera flight then ends behind it), the first viewport is fitted and the object
// kinds are frozen.
#include <cstdint>

#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "objects/object_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/frame_records.h"
#include "system/records.h"
#include "world/camera_object_layout.h"
#include "world/player_view_layout.h"
#include "world/view_window_layout.h"

using namespace recomp;
namespace scene = generated::levels::scene;
namespace objects = generated::objects;
namespace view = generated::world::player_view;
namespace camera_object = generated::world::camera_object;
using generated::system::copy_words;
// The level's own view is the first split-screen view (PlayerView record 3).
using generated::system::split_screen_views;

namespace {

// The world-object template the scene camera is created from (game data).
constexpr uint32_t camera_template = 0x8009BF94;
constexpr uint32_t camera_template_position = 0x0C;

constexpr uint32_t camera_track_step = 0x8001241C;  // the routine the scene camera's view runs

constexpr uint32_t scene_view_mode = 3;  // the view index (GameState +0xD8) of a scene

// The ground a placed unit snaps to lies strictly between these two offsets from its y (floats).
constexpr uint32_t ground_snap_upper = 0x800964E0;
constexpr uint32_t ground_snap_lower = 0x800964E4;
constexpr uint32_t ground_query_height = 0x20;  // float of the ground query's record

// Builds of the level view that let its camera settle behind the placed unit.
constexpr int settle_builds = 25;

constexpr uint32_t unit_kind = 2;
constexpr uint32_t movement_start = 0x68;  // UnitAnimRecord: three position copies
constexpr uint32_t movement_target = 0x20;
constexpr uint32_t movement_previous = 0x14;
constexpr uint32_t record_model = 0x00;  // halfword

// With the widescreen option a viewport key of full-screen height gets the height of the
// letterboxed picture.
constexpr int32_t full_screen_key_height = 240;
constexpr int32_t letterbox_key_height = 150;

// Object kinds of an actor's group and the sizes of the blocks they get.
constexpr uint32_t kind_shared_parts = 10;
constexpr uint32_t kind_with_parts_pair = 14;
constexpr uint32_t kind10_part_count = 0x0C;  // unsigned halfword
constexpr uint32_t kind10_parts = 0x10;       // word: count x 32 bytes
constexpr uint32_t part_size = 32;
constexpr uint32_t kind14_parts = 0x70;  // the figure's words the kind-14 set-up fills
constexpr uint32_t kind14_state = 0x74;
struct KindBlock {
    uint32_t kind, size;
};
constexpr KindBlock fixed_blocks[] = {{13, 0x800}, {24, 0x840}, {25, 0x880}, {27, 0x8C0}};

uint32_t camera_key(const uint8_t* rdram, uint32_t track, int32_t index) {
    return load_u32(rdram, track + 4) + scene::camera_key_size * static_cast<uint32_t>(index);
}

// Sets the unit onto the ground below it when the ground lies strictly between the two bounds.
void snap_to_ground(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    uint32_t ground = call_routine(rdram, ctx, func_800160E0, unit + objects::unit::position);
    if (ground == 0) {
        return;
    }
    float height = load_f32(rdram, ground + ground_query_height);
    float rise = height - load_f32(rdram, unit + objects::unit::position + 4);
    if (load_f32(rdram, ground_snap_lower) < rise && rise < load_f32(rdram, ground_snap_upper)) {
        store_f32(rdram, unit + objects::unit::position + 4, height);
    }
}

// Places the player's unit u where the followed track leaves it; the level view settles behind
// it and the camera flight's last key moves to that eye.
void place_player_unit(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t track) {
    uint32_t last_key_position = camera_key(rdram, track, load_s32(rdram, track) - 1) + scene::camera_key::position;
    uint32_t record = objects::animation_record_of(rdram, unit);
    uint32_t step = call_routine(rdram, ctx, func_800136B4, unit);
    if (step == 0) {
        return;
    }
    snap_to_ground(rdram, ctx, unit);
    uint32_t model_id = load_u16(rdram, step + scene::unit_step::model_id);
    store_u16(rdram, record + record_model, static_cast<uint16_t>(call_routine(rdram, ctx, func_80013A58, model_id)));
    call_routine(rdram, ctx, func_80056B54, unit, call_routine(rdram, ctx, func_80013A94, model_id));
    uint32_t position = unit + objects::unit::position;
    for (uint32_t copy : {movement_start, movement_target, movement_previous}) {
        copy_words(rdram, record + copy, position, 3);
    }
    call_routine(rdram, ctx, func_800598E0, unit);
    call_routine(rdram, ctx, func_80017120, unit, record);

    store_u32(rdram, split_screen_views + view::position_target, position);
    copy_words(rdram, split_screen_views + view::focus, position, 3);
    store_u32(rdram, split_screen_views + view::angles + 4, load_u32(rdram, unit + objects::unit::heading_float));
    for (int build = 0; build < settle_builds; ++build) {
        call_routine(rdram, ctx, func_80009AC0, split_screen_views);
    }
    copy_words(rdram, last_key_position, split_screen_views + view::eye, 3);
}

// Every player's unit on the active list A, when the scene follows a unit track.
void place_player_units(uint8_t* rdram, recomp_context* ctx, uint32_t track) {
    if (load_s32(rdram, scene::current_script(rdram) + scene::script::followed_track) < 0) {
        return;
    }
    for (int16_t index = load_s16(rdram, objects::active_list_a); index != objects::end_of_list;) {
        uint32_t object = objects::object_address(rdram, index);
        if (load_u32(rdram, object + objects::game_object::kind) == unit_kind &&
            objects::unit_is_player(rdram, object)) {
            place_player_unit(rdram, ctx, object, track);
        }
        index = load_s16(rdram, object + objects::game_object::next);
    }
}

// The scene camera object from the template; its view becomes the active one and runs the
// camera track.
void create_scene_camera(uint8_t* rdram, recomp_context* ctx) {
    uint32_t camera = call_routine(rdram, ctx, func_80009260, camera_template);
    store_u32(rdram, scene::camera_object, camera);
    store_u32(rdram, camera + camera_object::routine, 0);
    uint32_t camera_view = load_u32(rdram, camera + camera_object::view);
    store_u32(rdram, generated::system::current_view, camera_view);
    store_u32(rdram, camera_view + view::update_routine, camera_track_step);
}

// Keeps the level's view window and far distance for the scene's end, and sets the scene's.
void save_level_view(uint8_t* rdram) {
    using generated::rendering::scene_settings::far_distance;
    store_u32(rdram, scene::saved_scale_x, load_u32(rdram, generated::world::view_scale_x));
    store_u32(rdram, scene::saved_scale_y, load_u32(rdram, generated::world::view_scale_y));
    store_u32(rdram, scene::saved_far_distance, load_u32(rdram, far_distance));
    store_u32(rdram, far_distance, load_u32(rdram, scene::current_script(rdram) + scene::script::far_distance));
}

void letterbox_full_screen_keys(uint8_t* rdram) {
    uint32_t script = scene::current_script(rdram);
    int32_t windows = load_s32(rdram, script + scene::script::window_count);
    uint32_t keys = load_u32(rdram, script + scene::script::viewport_keys);
    for (int32_t k = 0; k <= windows; ++k) {
        uint32_t height = keys + scene::viewport_key::size * static_cast<uint32_t>(k) + scene::viewport_key::height;
        if (load_s32(rdram, height) == full_screen_key_height) {
            store_u32(rdram, height, static_cast<uint32_t>(letterbox_key_height));
        }
    }
}

// The actor spawn's frame: the word that receives the group entry's parameter.
namespace spawn_frame {
constexpr uint32_t parameter = 0x10;
constexpr uint32_t size = parameter + 4;
}  // namespace spawn_frame

}  // namespace

// Scene set-up, the last step of the scene start: the camera object from the first camera key,
// the player's unit placed, the level's view words kept, the first viewport, the camera reset
// and the kinds frozen. With the widescreen option, keys of height 240 become 150 afterwards.
extern "C" void func_80013C1C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t track = load_u32(rdram, scene::current_script(rdram) + scene::script::camera_track);
    copy_words(rdram, camera_template + camera_template_position,
               camera_key(rdram, track, 0) + scene::camera_key::position, 3);
    store_u32(rdram, generated::system::play_stage, scene_view_mode);
    store_u32(rdram, generated::system::current_view, split_screen_views);
    place_player_units(rdram, ctx, track);
    create_scene_camera(rdram, ctx);

    int32_t three_quarters_width = static_cast<int32_t>(load_u32(rdram, scene::viewport_width) * 3) / 4;
    store_u32(rdram, scene::noise_line, static_cast<uint32_t>(three_quarters_width));
    save_level_view(rdram);
    call_routine(rdram, ctx, func_80012A84,
                 load_u32(rdram, scene::current_script(rdram) + scene::script::viewport_keys));
    call_routine(rdram, ctx, func_800129C8);
    call_routine(rdram, ctx, func_80013BE0, track);
    call_routine(rdram, ctx, func_8001367C);
    if (load_u8(rdram, generated::frontend::screen_format_setting) != 0) {
        letterbox_full_screen_keys(rdram);
    }
}

// Places the unit a0 where the scene's followed unit track ends: the last step of its last window
// is posed at the scene's end time and the unit takes the figure's position and the step's
// angles. v0 = the step before that last step, or the step itself when it is the only one (the
// game returns the address 40 bytes before the steps then); 0 when the scene follows no track,
// the track has no window or no step, or its unit id has no entry (the game poses through the
// null entry then; here the unit is not placed).
extern "C" void func_800136B4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t script = scene::current_script(rdram);
    int32_t index = load_s32(rdram, script + scene::script::followed_track);
    if (index < 0) {
        set_result(ctx, 0);
        return;
    }
    store_u32(rdram, scene::list_index, static_cast<uint32_t>(index));
    uint32_t track =
        load_u32(rdram, script + scene::script::unit_tracks) + scene::unit_track_size * static_cast<uint32_t>(index);
    int32_t window_count = load_s32(rdram, track + scene::unit_track::window_count);
    if (window_count <= 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t window = load_u32(rdram, track + scene::unit_track::windows) +
                      scene::unit_window_size * static_cast<uint32_t>(window_count - 1);
    uint32_t entry = call_routine(rdram, ctx, func_80059D70, load_u32(rdram, generated::system::unit_entry_table),
                                  load_u32(rdram, track + scene::unit_track::unit_id));
    store_u32(rdram, scene::unit_entry, entry);
    int32_t step_count = load_s32(rdram, window + scene::unit_window::step_count);
    if (step_count <= 0 || entry == 0) {
        set_result(ctx, 0);
        return;
    }
    store_u32(rdram, scene::pose_setup, 1);
    store_u32(rdram, scene::armed_current, scene::armed_a);
    uint32_t step = load_u32(rdram, window + scene::unit_window::steps) +
                    scene::unit_step_size * static_cast<uint32_t>(step_count - 1);
    uint32_t clock = load_u32(rdram, scene::clock);
    store_u32(rdram, scene::clock, load_u32(rdram, script + scene::script::end));
    call_routine(rdram, ctx, func_80011D78, step);
    store_u32(rdram, scene::pose_setup, 0);
    store_u32(rdram, scene::clock, clock);

    copy_words(rdram, unit + objects::unit::position, scene::figure + objects::unit::position, 3);
    call_routine(rdram, ctx, func_80011BD4, unit, step);
    store_u32(rdram, unit + objects::unit::angles + 8, 0);
    store_f32(rdram, unit + objects::unit::angles, 0.0f);
    set_result(ctx, step_count == 1 ? step : step - scene::unit_step_size);
}

// Camera reset with the camera track a0: the track starts again at key 0, and the active view's
// focus moves to that key's position.
extern "C" void func_80013BE0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t track = argument(rdram, ctx, 0);
    store_u32(rdram, scene::camera_key_index, 0);
    copy_words(rdram, load_u32(rdram, generated::system::current_view) + view::focus,
               camera_key(rdram, track, 0) + scene::camera_key::position, 3);
}

// Actor spawn, a0 = actor: group figures (types 1 and 5) whose group is in the level get the
// block their object kind needs; every other actor keeps none.
extern "C" void func_8001405C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t actor = argument(rdram, ctx, 0);
    store_u32(rdram, actor + scene::actor::block, 0);
    uint32_t type = load_u32(rdram, actor + scene::actor::type);
    if (type != scene::actor::group_figure && type != scene::actor::group_figure_variant) {
        return;
    }
    StackFrame frame(rdram, ctx, spawn_frame::size);
    uint32_t descriptor = call_routine(rdram, ctx, func_80011198, actor, frame.address(spawn_frame::parameter));
    if (descriptor == 0) {
        return;
    }
    uint32_t kind = load_u32(rdram, descriptor);
    using generated::system::game_heap;
    if (kind == kind_shared_parts) {
        uint32_t shared = load_u32(rdram, scene::kind10_record);
        uint32_t count = load_u16(rdram, shared + kind10_part_count);
        uint32_t block = call_routine(rdram, ctx, func_80077FFC, game_heap, count * part_size);
        store_u32(rdram, actor + scene::actor::block, block);
        call_routine(rdram, ctx, func_80026F90, block, load_u32(rdram, shared + kind10_parts), count);
        return;
    }
    if (kind == kind_with_parts_pair) {
        call_routine(rdram, ctx, func_80061240, scene::figure, 0u);
        store_u32(rdram, actor + scene::actor::block, load_u32(rdram, scene::figure + kind14_parts));
        store_u32(rdram, scene::kind14_block, load_u32(rdram, scene::figure + kind14_state));
        return;
    }
    for (KindBlock fixed : fixed_blocks) {
        if (kind == fixed.kind) {
            store_u32(rdram, actor + scene::actor::block,
                      call_routine(rdram, ctx, func_80077FFC, game_heap, fixed.size));
        }
    }
}
