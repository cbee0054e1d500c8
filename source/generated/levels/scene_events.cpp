// The event lists of a running scene and its camera track: each frame the camera follows its
// keys and sets the scene clock, then the step walks the control events, unit tracks, actors,
// music events and sound events and fires what is due at the scene clock. Events that fire once
// per scene record their keys in a ring.
#include <cstdint>

#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "levels/scene_time.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/sound_calls.h"
#include "world/player_view_layout.h"
#include "world/world_layout.h"

using namespace recomp;
namespace scene = generated::levels::scene;
namespace system_words = generated::system;
using generated::math::load_vector;
using generated::system::keep_looping_sound;
using generated::system::play_sound_effect;
using scene::clock_time;
using scene::in_time_window;
namespace world_cell = generated::world::world_cell;

namespace {

// The scene camera object's position and float quaternion.
constexpr uint32_t camera_object_position = 0x0C;
constexpr uint32_t camera_object_rotation = 0x4C;

constexpr uint32_t music_fade_milliseconds = 500;
constexpr uint32_t silence_track = 0;

// start <= clock < end.
bool in_open_window(const uint8_t* rdram, uint32_t record, uint32_t start, uint32_t end) {
    int32_t clock = clock_time(rdram);
    return load_s32(rdram, record + start) <= clock && clock < load_s32(rdram, record + end);
}

bool past(const uint8_t* rdram, uint32_t record, uint32_t end) {
    return clock_time(rdram) > load_s32(rdram, record + end);
}

bool fires_first_time(uint8_t* rdram, recomp_context* ctx, uint32_t key) {
    return call_routine(rdram, ctx, func_80011448, key) != 0;
}

uint32_t camera_key(uint32_t keys, int32_t index) {
    return keys + scene::camera_key_size * static_cast<uint32_t>(index);
}

int32_t key_time(const uint8_t* rdram, uint32_t key) {
    return load_s32(rdram, key);
}

bool group_figure(uint32_t type) {
    return type == scene::actor::group_figure || type == scene::actor::group_figure_variant;
}

}  // namespace

// Camera track step (a0, the PlayerView being built, is not read): the scene clock takes the
// scene frame; between the current key pair the camera's position is interpolated into the
// active view and the camera object, and its rotation into the camera object's quaternion and
// the view's rotation matrix. Past the last pair the camera stays where it is. The step reads
// the key after the pair's first for every pair up to the key count, as the game does.
extern "C" void func_8001241C(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, system_words::level_end_timer, 0);
    store_u32(rdram, system_words::opening_timer, 0);
    int32_t clock = load_s32(rdram, scene::frame);
    store_u32(rdram, scene::clock, static_cast<uint32_t>(clock));

    uint32_t track = load_u32(rdram, load_u32(rdram, scene::current_scene) + scene::script::camera_track);
    int32_t key_count = load_s32(rdram, track);
    uint32_t keys = load_u32(rdram, track + 4);
    int32_t k = load_s32(rdram, scene::camera_key_index);
    if (k >= key_count) {
        return;
    }
    while (key_time(rdram, camera_key(keys, k + 1)) < clock) {
        ++k;
        store_u32(rdram, scene::camera_key_index, static_cast<uint32_t>(k));
        if (k >= key_count) {
            return;
        }
    }
    uint32_t from = camera_key(keys, k);
    uint32_t to = camera_key(keys, k + 1);
    float t = scene::time_difference(clock, key_time(rdram, from)) /
              scene::time_difference(key_time(rdram, to), key_time(rdram, from));

    uint32_t view = load_u32(rdram, system_words::current_view);
    uint32_t camera = load_u32(rdram, scene::camera_object);
    call_routine(rdram, ctx, func_80041948, from + scene::camera_key::position, to + scene::camera_key::position,
                 view + generated::world::player_view::focus, t);
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        store_u32(rdram, camera + camera_object_position + axis,
                  load_u32(rdram, view + generated::world::player_view::focus + axis));
    }
    call_routine(rdram, ctx, func_80041D1C, from + scene::camera_key::rotation, to + scene::camera_key::rotation, t,
                 camera + camera_object_rotation);
    call_routine(rdram, ctx, func_80041A2C, camera + camera_object_rotation,
                 view + generated::world::player_view::rotation);
}

// Control event a0, in its window: an actor command joins this frame's control list; an effect
// burst runs the effect spawner on its world piece once per scene.
extern "C" void func_8001257C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t event = argument(rdram, ctx, 0);
    if (!in_time_window(rdram, event, scene::control_event::start, scene::control_event::end)) {
        return;
    }
    uint32_t type = load_u32(rdram, event + scene::control_event::type);
    if (type == scene::control_event::actor_command) {
        uint32_t count = load_u32(rdram, scene::control_list_count);
        store_u32(rdram, scene::control_list + 4 * count, event);
        store_u32(rdram, scene::control_list_count, count + 1);
    } else if (type == scene::control_event::effect_burst) {
        if (fires_first_time(rdram, ctx, event + scene::control_event::fired_key)) {
            uint32_t piece = load_u32(rdram, event + scene::control_event::target);
            uint32_t cell = load_u32(rdram, system_words::world_cell_table) + world_cell::size * piece;
            call_routine(rdram, ctx, func_80021E44, cell);
        }
    }
}

// Command look-up, a0 the command code: v0 = the position in this frame's control list of the
// first actor command with that code addressed to the entry being run (the list index), or -1.
extern "C" void func_8001129C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t code = argument(rdram, ctx, 0);
    int32_t count = load_s32(rdram, scene::control_list_count);
    uint32_t target = load_u32(rdram, scene::list_index);
    for (int32_t position = 0; position < count; ++position) {
        uint32_t event = load_u32(rdram, scene::control_list + 4 * static_cast<uint32_t>(position));
        if (load_u32(rdram, event + scene::control_event::target) == target &&
            load_u32(rdram, event + scene::control_event::code) == code &&
            load_u32(rdram, event + scene::control_event::type) == scene::control_event::actor_command) {
            set_result(ctx, static_cast<uint32_t>(position));
            return;
        }
    }
    set_result(ctx, 0xFFFFFFFF);
}

// Unit track a0: the first window in time finds the track's unit entry and, when there is one,
// runs. A track that got no UnitAnimRecord at the scene's start is not posed.
extern "C" void func_8001222C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t track = argument(rdram, ctx, 0);
    int32_t window_count = load_s32(rdram, track + scene::unit_track::window_count);
    uint32_t windows = load_u32(rdram, track + scene::unit_track::windows);
    for (int32_t index = 0; index < window_count; ++index) {
        uint32_t window = windows + scene::unit_window_size * static_cast<uint32_t>(index);
        if (!in_open_window(rdram, window, scene::unit_window::start, scene::unit_window::end)) {
            continue;
        }
        uint32_t entry = call_routine(rdram, ctx, func_80059D70, load_u32(rdram, system_words::unit_entry_table),
                                      load_u32(rdram, track + scene::unit_track::unit_id));
        store_u32(rdram, scene::unit_entry, entry);
        uint32_t slot = load_u32(rdram, scene::unit_slots + 4 * load_u32(rdram, scene::list_index));
        if (entry != 0 && slot != scene::no_unit_slot) {
            call_routine(rdram, ctx, func_8001217C, window);
        }
        return;
    }
}

// Unit-track window a0: the first step in time arms the window's record with its weapon and is
// posed.
extern "C" void func_8001217C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t window = argument(rdram, ctx, 0);
    int32_t step_count = load_s32(rdram, window + scene::unit_window::step_count);
    uint32_t steps = load_u32(rdram, window + scene::unit_window::steps);
    for (int32_t index = 0; index < step_count; ++index) {
        uint32_t step = steps + scene::unit_step_size * static_cast<uint32_t>(index);
        if (!in_open_window(rdram, step, scene::unit_step::start, scene::unit_step::end)) {
            continue;
        }
        uint32_t weapon = load_u32(rdram, window + scene::unit_window::weapon);
        uint32_t armed = weapon == scene::unit_window::second_armed_weapon ? scene::armed_b : scene::armed_a;
        store_u32(rdram, scene::armed_current, armed);
        store_u32(rdram, armed + scene::armed_weapon, weapon);
        call_routine(rdram, ctx, func_80011D78, step);
        return;
    }
}

// Actor a0: its first track whose keys span the scene clock moves it between the two keys
// around the clock; a group figure with no such track has its looping sound stopped.
extern "C" void func_800122DC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t actor = argument(rdram, ctx, 0);
    uint32_t type = load_u32(rdram, actor + scene::actor::type);
    int32_t clock = clock_time(rdram);
    int32_t track_count = load_s32(rdram, actor + scene::actor::track_count);
    uint32_t headers = load_u32(rdram, actor + scene::actor::tracks);
    for (int32_t track = 0; track < track_count; ++track) {
        uint32_t header = headers + scene::actor_track_header_size * static_cast<uint32_t>(track);
        int32_t key_count = load_s32(rdram, header);
        uint32_t keys = load_u32(rdram, header + 4);
        if (key_time(rdram, keys) > clock) {
            continue;
        }
        for (int32_t k = 1; k < key_count; ++k) {
            uint32_t key = keys + scene::actor_key_size * static_cast<uint32_t>(k);
            if (clock >= key_time(rdram, key)) {
                continue;
            }
            uint32_t previous = key - scene::actor_key_size;
            if (type == scene::actor::effect_point) {
                call_routine(rdram, ctx, func_800116FC, actor, previous);
            } else if (type == scene::actor::moving_piece) {
                call_routine(rdram, ctx, func_800114D4, actor, previous);
            } else if (group_figure(type)) {
                call_routine(rdram, ctx, func_80011754, actor, previous);
            }
            return;
        }
    }
    if (group_figure(type) && load_u32(rdram, actor + scene::actor::sound_handle) != 0) {
        keep_looping_sound(rdram, ctx, actor + scene::actor::sound_handle, 0u, 0u, 0u);
    }
}

// Music event a0: in its window it requests its track once per scene (consumed even while music
// is switched off); past its window the music it started fades out.
extern "C" void func_80012864(uint8_t* rdram, recomp_context* ctx) {
    uint32_t event = argument(rdram, ctx, 0);
    if (in_time_window(rdram, event, scene::music_event::start, scene::music_event::end)) {
        if (fires_first_time(rdram, ctx, event + scene::music_event::fired_key) &&
            load_u32(rdram, system_words::music_option) != 0) {
            call_routine(rdram, ctx, func_800038A8, load_u16(rdram, event + scene::music_event::track),
                         music_fade_milliseconds);
            store_u32(rdram, event + scene::music_event::playing, 1);
        }
    } else if (past(rdram, event, scene::music_event::end)) {
        if (load_u32(rdram, event + scene::music_event::playing) != 0) {
            call_routine(rdram, ctx, func_800038A8, silence_track, music_fade_milliseconds);
            store_u32(rdram, event + scene::music_event::playing, 0);
        }
    }
}

// Sound event a0: in its window it starts its effect once per scene; past its window the effect
// is stopped.
extern "C" void func_80012900(uint8_t* rdram, recomp_context* ctx) {
    uint32_t event = argument(rdram, ctx, 0);
    if (in_time_window(rdram, event, scene::sound_event::start, scene::sound_event::end)) {
        if (fires_first_time(rdram, ctx, event + scene::sound_event::fired_key)) {
            StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
            uint32_t handle = play_sound_effect(
                frame,
                {.sound = load_u16(rdram, event + scene::sound_event::effect),
                 .volume = load_u16(rdram, event + scene::sound_event::volume),
                 .priority = static_cast<uint32_t>(int32_t{load_s16(rdram, event + scene::sound_event::priority)}),
                 .flags = load_u32(rdram, event + scene::sound_event::flags),
                 .position = load_vector(rdram, event + scene::sound_event::position)});
            store_u32(rdram, event + scene::sound_event::handle, handle);
        }
    } else if (past(rdram, event, scene::sound_event::end)) {
        if (load_u32(rdram, event + scene::sound_event::handle) != 0) {
            keep_looping_sound(rdram, ctx, event + scene::sound_event::handle, 0u, 0u, 0u);
        }
    }
}

// Fired-once test, a0 a key (an event record's address): v0 = 1 the first time the key is seen
// in this scene, which records it in the 50-slot ring (overwriting the oldest once full), else 0.
extern "C" void func_80011448(uint8_t* rdram, recomp_context* ctx) {
    uint32_t key = argument(rdram, ctx, 0);
    int32_t count = load_s32(rdram, scene::fired_count);
    for (int32_t index = 0; index < count; ++index) {
        if (load_u32(rdram, scene::fired_ring + 4 * static_cast<uint32_t>(index)) == key) {
            set_result(ctx, 0);
            return;
        }
    }
    uint32_t next = load_u32(rdram, scene::fired_next);
    store_u32(rdram, scene::fired_ring + 4 * next, key);
    next = next + 1 == scene::fired_ring_size ? 0 : next + 1;
    store_u32(rdram, scene::fired_next, next);
    if (count != static_cast<int32_t>(scene::fired_ring_size)) {
        store_u32(rdram, scene::fired_count, static_cast<uint32_t>(count + 1));
    }
    set_result(ctx, 1);
}
