// The scene script player: a request resolves to a scene of the current level's directory, the
// start sets the scene state up, the step ends the scene when its length ran out or the player
// skips it and otherwise runs its event lists, and the end puts the level back into play. While
// a scene runs the updates of sixteen object kinds are switched off.
#include <cstdint>

#include "frontend/front_end_layout.h"
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "levels/level_layout.h"
#include "levels/scene_layout.h"
#include "objects/object_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/frame_records.h"
#include "system/video_layout.h"
#include "units/unit_layout.h"
#include "world/view_window_layout.h"

using namespace recomp;
namespace scene = generated::levels::scene;
namespace system_words = generated::system;
namespace objects = generated::objects;
using generated::frontend::demo_mode;
using generated::frontend::pause_menu::status_list_open;
using generated::levels::next_level;
using generated::units::unit_anim_record_size;
using generated::units::unit_anim_records;
using generated::world::view_offset_x;
using generated::world::view_offset_y;
using generated::world::view_scale_x;
using generated::world::view_scale_y;

namespace {

// Requests from this number on take the stored pending scene; a demonstration always plays
// its own scene.
constexpr uint32_t first_pending_request = 1000;
constexpr uint32_t demo_scene = 2;
// The view index (GameState +0xD8) play goes on with after a scene.
constexpr uint32_t scene_mode_word_value = 3;

// The mode the level switches to when a scene of a level above the last mission level ends.
constexpr int32_t last_mission_level = 24;
// The level whose scenes cannot be skipped.
constexpr int32_t unskippable_level = 27;

constexpr uint16_t skip_buttons = system_words::button_a | system_words::button_start;

// UnitAnimRecords: a pool of 32; the scene gives each unit track one, with the part limit (its
// halfword anim_record::rate) of a scene figure.
using generated::units::unit_anim_record_count;
namespace anim_record = generated::units::anim_record;
constexpr uint16_t scene_part_limit = 30;

// The figure's kind and the weapon of its first armed record.
constexpr uint32_t unit_kind = 2;
constexpr uint32_t armed_kind = 3;
constexpr uint32_t figure_weapon = 1;
constexpr uint32_t armed_list_selector = 1;

// The scene camera object's id, and the unit timers the end puts one ordinary frame apart.
constexpr uint32_t camera_object_id = 0x68;  // halfword
constexpr uint32_t unit_clock = 0x2C;
constexpr uint32_t unit_previous_clock = 0x28;
constexpr uint32_t ordinary_frame_milliseconds = 33;

// At the end every event window lies in the past.
constexpr int32_t clock_past_every_event = 10000000;

// Kinds whose updates stop while a scene runs; row 0 of the enable bytes is the updates' row.
constexpr uint8_t scene_frozen_kinds[] = {1, 2, 3, 10, 11, 12, 13, 14, 16, 21, 22, 23, 24, 25, 26, 27};
constexpr uint8_t kind_frozen = 0;
constexpr uint8_t kind_running = 1;

uint32_t list_entry(const uint8_t* rdram, uint32_t scene_record, uint32_t list, uint32_t size, uint32_t index) {
    return load_u32(rdram, scene_record + list) + size * index;
}

int32_t list_count(const uint8_t* rdram, uint32_t scene_record, uint32_t count) {
    return load_s32(rdram, scene_record + count);
}

// Runs `routine` on each entry of a list of the current scene with the list index word counting.
void walk_with_list_index(uint8_t* rdram, recomp_context* ctx, uint32_t count, uint32_t list, uint32_t size,
                          recomp_func_t* routine) {
    uint32_t scene_record = scene::current_script(rdram);
    store_u32(rdram, scene::list_index, 0);
    while (load_s32(rdram, scene::list_index) < list_count(rdram, scene_record, count)) {
        uint32_t index = load_u32(rdram, scene::list_index);
        call_routine(rdram, ctx, routine, list_entry(rdram, scene_record, list, size, index));
        store_u32(rdram, scene::list_index, index + 1);
    }
}

// Runs `routine` on each entry of a list of the current scene.
void walk(uint8_t* rdram, recomp_context* ctx, uint32_t count, uint32_t list, uint32_t size, recomp_func_t* routine) {
    uint32_t scene_record = scene::current_script(rdram);
    for (int32_t index = 0; index < list_count(rdram, scene_record, count); ++index) {
        call_routine(rdram, ctx, routine, list_entry(rdram, scene_record, list, size, static_cast<uint32_t>(index)));
    }
}

uint32_t unit_slot(const uint8_t* rdram, uint32_t track) {
    return load_u32(rdram, scene::unit_slots + 4 * track);
}

// Each unit track takes a UnitAnimRecord of its own. The game gives a track that finds none the
// slot of track 0, and track 0 the slot number 32, one past the pool; here a track whose slot
// would lie outside the pool is marked as having none (it is neither posed nor released).
void take_unit_slots(uint8_t* rdram, recomp_context* ctx, uint32_t scene_record) {
    for (int32_t track = 0; track < list_count(rdram, scene_record, scene::script::unit_track_count); ++track) {
        uint32_t slot = call_routine(rdram, ctx, func_80056CF0, unit_anim_record_count);
        if (slot >= unit_anim_record_count) {
            slot = track == 0 ? scene::no_unit_slot : unit_slot(rdram, 0);
        }
        store_u32(rdram, scene::unit_slots + 4 * static_cast<uint32_t>(track), slot);
        if (slot != scene::no_unit_slot) {
            store_u16(rdram, unit_anim_records + unit_anim_record_size * slot + anim_record::rate, scene_part_limit);
        }
    }
}

void release_unit_slots(uint8_t* rdram, recomp_context* ctx, uint32_t scene_record) {
    for (int32_t track = 0; track < list_count(rdram, scene_record, scene::script::unit_track_count); ++track) {
        uint32_t slot = unit_slot(rdram, static_cast<uint32_t>(track));
        if (slot != scene::no_unit_slot) {
            call_routine(rdram, ctx, func_80056D74, slot & 0xFF);
        }
    }
}

void free_actor_blocks(uint8_t* rdram, recomp_context* ctx, uint32_t scene_record) {
    uint32_t kind14_block = load_u32(rdram, scene::kind14_block);
    if (kind14_block != 0) {
        call_routine(rdram, ctx, func_8007871C, kind14_block);
        store_u32(rdram, scene::kind14_block, 0);
    }
    for (int32_t index = 0; index < list_count(rdram, scene_record, scene::script::actor_count); ++index) {
        uint32_t actor = list_entry(rdram, scene_record, scene::script::actors, scene::actor_size, index);
        uint32_t block = load_u32(rdram, actor + scene::actor::block);
        if (block != 0) {
            call_routine(rdram, ctx, func_8007871C, block);
        }
    }
}

// Units see one ordinary frame between their last update before the end and the next.
void restart_unit_timers(uint8_t* rdram) {
    uint32_t now = load_u32(rdram, system_words::level_clock);
    for (int16_t index = load_s16(rdram, objects::active_list_a); index != objects::end_of_list;) {
        uint32_t object = objects::object_address(rdram, index);
        if (load_u32(rdram, object + objects::game_object::kind) == unit_kind) {
            store_u32(rdram, object + unit_clock, now);
            store_u32(rdram, object + unit_previous_clock, now - ordinary_frame_milliseconds);
        }
        index = load_s16(rdram, object + objects::game_object::next);
    }
}

float scale_factor(const uint8_t* rdram, uint32_t screen_size, uint32_t divisor) {
    return cvt_s_d(cvt_d_w(load_s32(rdram, screen_size)) / load_f64(rdram, divisor));
}

}  // namespace

// Scene start: a0 the requested scene number. Nothing while a scene runs or when no scene
// resolves; a scene ending before 100 only becomes the current record.
extern "C" void func_800141DC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t request = argument(rdram, ctx, 0);
    if (load_u32(rdram, scene::scene_active) != 0) {
        return;
    }
    int32_t number = static_cast<int32_t>(call_routine(rdram, ctx, func_80014198, request));
    if (number < 0) {
        return;
    }
    uint32_t scene_record =
        call_routine(rdram, ctx, func_80014030, load_u32(rdram, system_words::current_level), number);
    store_u32(rdram, scene::current_scene, scene_record);
    if (scene_record == 0) {
        return;
    }
    int32_t chosen_next_level = load_s32(rdram, scene_record + scene::script::next_level);
    if (chosen_next_level >= 0) {
        store_u32(rdram, next_level, static_cast<uint32_t>(chosen_next_level));
    }
    int32_t end = load_s32(rdram, scene_record + scene::script::end);
    if (end < scene::shortest_end) {
        return;
    }

    store_u32(rdram, scene::scene_active, 1);
    for (uint32_t word : {system_words::level_end_timer, system_words::opening_timer, scene::frame, scene::clock,
                          scene::fired_count, scene::pose_setup, scene::fired_next, scene::list_index}) {
        store_u32(rdram, word, 0);
    }
    store_f32(rdram, scene::scale_x, scale_factor(rdram, generated::system::screen_width, scene::width_divisor));
    store_f32(rdram, scene::scale_y, scale_factor(rdram, generated::system::screen_height, scene::height_divisor));
    store_u32(rdram, scene::length, static_cast<uint32_t>(end) - load_u32(rdram, scene_record + scene::script::start));

    walk_with_list_index(rdram, ctx, scene::script::actor_count, scene::script::actors, scene::actor_size,
                         func_8001405C);
    call_routine(rdram, ctx, func_80003F38);
    take_unit_slots(rdram, ctx, scene_record);

    call_routine(rdram, ctx, func_8006B91C, scene::figure, scene::armed_a, figure_weapon, armed_list_selector);
    store_u32(rdram, scene::figure + objects::game_object::kind, unit_kind);
    store_u32(rdram, scene::armed_b + objects::game_object::kind, armed_kind);
    store_u32(rdram, scene::armed_a + objects::game_object::kind, armed_kind);
    store_u32(rdram, scene::armed_b + scene::armed_sound_handle, 0);
    call_routine(rdram, ctx, func_80013C1C);
}

// The scene number a request stands for: a0 the request. v0 = the demonstration's scene in a
// demonstration, a0 below 1000, else the stored pending number (taken), else -1.
extern "C" void func_80014198(uint8_t* rdram, recomp_context* ctx) {
    uint32_t request = argument(rdram, ctx, 0);
    if (load_u8(rdram, demo_mode) != 0) {
        set_result(ctx, demo_scene);
        return;
    }
    if (request < first_pending_request) {
        set_result(ctx, request);
        return;
    }
    int32_t pending = load_s32(rdram, scene::pending_index);
    if (pending >= 0) {
        store_u32(rdram, scene::pending_index, 0xFFFFFFFF);
        set_result(ctx, static_cast<uint32_t>(pending));
        return;
    }
    set_result(ctx, 0xFFFFFFFF);
}

// Stores a0 as the scene the next request of 1000 or more plays.
extern "C" void func_8001418C(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, scene::pending_index, argument(rdram, ctx, 0));
}

// The SceneScript of scene a1 of the current level's directory (a0, the level, is not read);
// 0 when a1 is not below the directory's count.
extern "C" void func_80014030(uint8_t* rdram, recomp_context* ctx) {
    uint32_t number = argument(rdram, ctx, 1);
    uint32_t directory = load_u32(rdram, scene::directory);
    if (number >= load_u32(rdram, directory)) {
        set_result(ctx, 0);
        return;
    }
    set_result(ctx, load_u32(rdram, directory + 4 + 4 * number));
}

// One step of the running scene: from scene frame 100 on it ends when its length ran out, or on
// A or Start outside the level whose scenes cannot be skipped; the ending press is cleared so it
// does not reach the game. Otherwise the scene's event lists run in their order.
extern "C" void func_8001328C(uint8_t* rdram, recomp_context* ctx) {
    uint16_t pressed = system_words::buttons_pressed(rdram, 0) & skip_buttons;
    int32_t frame = load_s32(rdram, scene::frame);
    bool skipped = pressed != 0 && load_s32(rdram, system_words::current_level) != unskippable_level;
    if (frame >= scene::shortest_end && (frame >= load_s32(rdram, scene::length) || skipped)) {
        call_routine(rdram, ctx, func_8001380C);
        call_routine(rdram, ctx, func_80006950);
        return;
    }
    store_u32(rdram, scene::control_list_count, 0);
    walk_with_list_index(rdram, ctx, scene::script::control_count, scene::script::controls, scene::control_event_size,
                         func_8001257C);
    walk_with_list_index(rdram, ctx, scene::script::unit_track_count, scene::script::unit_tracks,
                         scene::unit_track_size, func_8001222C);
    walk_with_list_index(rdram, ctx, scene::script::actor_count, scene::script::actors, scene::actor_size,
                         func_800122DC);
    walk(rdram, ctx, scene::script::music_count, scene::script::music, scene::music_event_size, func_80012864);
    walk(rdram, ctx, scene::script::sound_count, scene::script::sounds, scene::sound_event_size, func_80012900);
}

// Fast-forward at a scene's end: the actors' looping sounds stop, and with the scene clock past
// every window the sound and music events stop their effects and fade their music out.
extern "C" void func_800134C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t scene_record = scene::current_script(rdram);
    for (int32_t index = 0; index < list_count(rdram, scene_record, scene::script::actor_count); ++index) {
        uint32_t actor = list_entry(rdram, scene_record, scene::script::actors, scene::actor_size, index);
        if (load_u32(rdram, actor + scene::actor::sound_handle) != 0) {
            call_routine(rdram, ctx, func_80003E3C, actor + scene::actor::sound_handle, 0u, 0u, 0u);
        }
    }
    store_u32(rdram, scene::clock, static_cast<uint32_t>(clock_past_every_event));
    walk(rdram, ctx, scene::script::sound_count, scene::script::sounds, scene::sound_event_size, func_80012900);
    walk(rdram, ctx, scene::script::music_count, scene::script::music, scene::music_event_size, func_80012864);
}

// Writes a0 (low byte) into the update enable byte of each scene-frozen kind.
extern "C" void func_80013630(uint8_t* rdram, recomp_context* ctx) {
    uint8_t value = static_cast<uint8_t>(argument(rdram, ctx, 0));
    for (uint8_t kind : scene_frozen_kinds) {
        store_u8(rdram, objects::kind_enable + kind, value);
    }
}

// Freezes the scene-frozen kinds.
extern "C" void func_8001367C(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80013630, kind_frozen);
}

// Lets the scene-frozen kinds move again.
extern "C" void func_80013698(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80013630, kind_running);
}

// The end of the running scene: the level's mode, view, timers and object kinds come back, the
// scene's records and blocks are released, its sounds and music stop, and a stored music track
// starts.
extern "C" void func_8001380C(uint8_t* rdram, recomp_context* ctx) {
    if (load_u32(rdram, scene::scene_active) == 0) {
        return;
    }
    bool demonstration = load_u8(rdram, demo_mode) != 0;
    if (demonstration) {
        store_u8(rdram, status_list_open, 0);
        store_u32(rdram, system_words::game_mode, system_words::play_mode::leave_play);
    }
    if (load_s32(rdram, system_words::current_level) > last_mission_level) {
        store_u32(rdram, system_words::game_mode, system_words::play_mode::level_end);
    }
    store_u32(rdram, view_offset_x, 0);
    store_u32(rdram, view_offset_y, 0);
    store_u32(rdram, system_words::play_stage, scene_mode_word_value);
    store_u32(rdram, scene::scene_active, 0);
    store_u32(rdram, system_words::current_view, system_words::split_screen_views);
    store_u32(rdram, system_words::opening_timer, load_u32(rdram, system_words::opening_length));
    store_u32(rdram, view_scale_x, load_u32(rdram, scene::saved_scale_x));
    store_u32(rdram, view_scale_y, load_u32(rdram, scene::saved_scale_y));
    store_u32(rdram, generated::rendering::scene_settings::far_distance, load_u32(rdram, scene::saved_far_distance));
    store_u32(rdram, system_words::level_end_timer, load_u32(rdram, system_words::level_end_length));

    uint32_t scene_record = scene::current_script(rdram);
    release_unit_slots(rdram, ctx, scene_record);
    free_actor_blocks(rdram, ctx, scene_record);

    uint32_t camera = load_u32(rdram, scene::camera_object);
    if (!demonstration) {
        call_routine(rdram, ctx, func_800094F4, load_u16(rdram, camera + camera_object_id));
    } else {
        call_routine(rdram, ctx, func_80009548, camera);
    }
    call_routine(rdram, ctx, func_80013698);
    call_routine(rdram, ctx, func_800134C8);
    restart_unit_timers(rdram);
    call_routine(rdram, ctx, func_80004068);
}
