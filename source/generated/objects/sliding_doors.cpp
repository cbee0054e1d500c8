// Sliding doors (kind 17): each drawn through a world collision record of the level, whose box
// and model matrix the door rewrites as it slides along its heading between its closed and its
// open position. A door with a trigger box opens while a hittable unit stands in the box and
// closes when none does; a door without one obeys the commands written into its record's state
// field and reports its own state back there. Closing all the way kills the units in its box.
#include <cstdint>

#include "generated/routines.h"
#include "math/ranges.h"
#include "math/vector3.h"
#include "objects/door_layout.h"
#include "objects/object_layout.h"
#include "objects/player_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/sound_calls.h"
#include "units/unit_layout.h"
#include "world/geometry_calls.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::objects;
using generated::math::load_vector;
using generated::math::within;
using generated::oslib::unsigned_word_to_float;
using generated::system::level_clock;
using generated::system::play_sound_effect;
namespace world_cell = generated::world::world_cell;

namespace {

constexpr uint32_t sliding_door_kind = 17;
constexpr uint32_t list_a = 1;  // the creation's list selector for list A

// Floats of the game's data, and the double that turns a heading into the matrix's degrees.
constexpr uint32_t matrix_scale = 0x800994B8;
constexpr uint32_t heading_to_degrees = 0x800994D0;  // double
constexpr uint32_t positive_travel_factor = 0x800994D8;
constexpr uint32_t other_travel_factor = 0x800994DC;
constexpr uint32_t fixed_travel = 0x800994E0;
constexpr uint32_t opening_speed = 0x800AA6F0;  // distance per clock tick
constexpr uint32_t closing_speed = 0x800AA6F4;

// Kind-17 fields of the GameObject.
namespace slider {
constexpr uint32_t previous_clock = 0x0C;  // level_clock at the previous update
constexpr uint32_t clock = 0x10;           // level_clock at this update
constexpr uint32_t cleared = 0x14;         // float, 0 from creation
constexpr uint32_t motion_type = 0x18;
constexpr uint32_t model = 0x1C;
constexpr uint32_t matrix = 0x20;  // the model matrix inside the world record's display list
constexpr uint32_t record = 0x24;
constexpr uint32_t world_record = 0x28;
constexpr uint32_t flags = 0x2C;            // door_flag
constexpr uint32_t position = 0x30;         // three floats
constexpr uint32_t rotation = 0x3C;         // three floats: 0, the heading in degrees, 0
constexpr uint32_t closed_position = 0x48;  // three floats
constexpr uint32_t travel = 0x54;           // float: the open distance
constexpr uint32_t progress = 0x58;         // float: 0 closed, the travel open
constexpr uint32_t box = 0x5C;              // the model box: minimum x, y, z, maximum x, y, z
constexpr uint32_t box_maximum = box + 12;
constexpr uint32_t heading = 0x74;      // halfword
constexpr uint32_t trigger_box = 0x78;  // address of its trigger box, or 0
}  // namespace slider

// A unit that is no player's, of these two types, has no box of its own when the doors look for
// units to crush.
constexpr uint32_t boxless_unit_types[] = {10, 11};

// The creation's frame: the four register slots, then the cursor of the matrix search.
namespace creation_frame {
constexpr uint32_t cursor = 0x10;
constexpr uint32_t size = cursor + 4;
}  // namespace creation_frame

uint32_t word(const uint8_t* rdram, uint32_t object, uint32_t field) {
    return load_u32(rdram, object + field);
}

void copy_floats(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        store_u32(rdram, to + 4 * k, load_u32(rdram, from + 4 * k));
    }
}

// The model box of the door's display list placed by its rotation and position.
void walk_model_box(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    StackFrame frame(rdram, ctx, call_frame_size(1));  // the walk's fifth argument
    generated::world::display_list_bounds(frame, word(rdram, object, slider::model), object + slider::rotation,
                                          object + slider::position, object + slider::box,
                                          object + slider::box_maximum);
}

// The door put at its progress: the position moved from the closed one, the new box into the
// world record and the model matrix rebuilt.
void move_to_progress(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    uint32_t position = object + slider::position;
    copy_floats(rdram, position, object + slider::closed_position, 3);
    uint32_t heading = travel_heading(word(rdram, object, slider::flags), load_u16(rdram, object + slider::heading));
    call_routine(rdram, ctx, func_80040600, position, load_f32(rdram, object + slider::progress), heading & 0xFFFF);
    walk_model_box(rdram, ctx, object);
    copy_floats(rdram, word(rdram, object, slider::world_record) + world_cell::bounds, object + slider::box, 6);
    StackFrame frame(rdram, ctx, call_frame_size(4));  // the matrix build's four stack words
    uint32_t rotation = object + slider::rotation;
    frame.call(func_80087228, word(rdram, object, slider::matrix), load_f32(rdram, rotation),
               load_f32(rdram, rotation + 4), load_f32(rdram, rotation + 8), load_f32(rdram, matrix_scale),
               load_f32(rdram, position), load_f32(rdram, position + 4), load_f32(rdram, position + 8));
}

uint32_t door_state_of(const uint8_t* rdram, uint32_t object) {
    return flag_state(word(rdram, object, slider::flags));
}
void set_door_state(uint8_t* rdram, uint32_t object, uint32_t state) {
    store_u32(rdram, object + slider::flags, with_flag_state(word(rdram, object, slider::flags), state));
}

// The clock ticks since the previous update, unsigned, as a float.
float ticks_this_update(const uint8_t* rdram, uint32_t object) {
    return unsigned_word_to_float(word(rdram, object, slider::clock) - word(rdram, object, slider::previous_clock));
}

// The box a unit is tested with: its animation record's, or 0 (none) for a unit without one.
// The game reuses the box of the unit looked at before such a unit (an unset one for the first);
// here such a unit has no box and is never crushed.
uint32_t unit_box(const uint8_t* rdram, uint32_t unit_object) {
    bool player_unit = (load_u32(rdram, unit_object + unit::flags) & unit::player_steered) != 0;
    uint32_t type = load_u32(rdram, unit_object + unit::type);
    if (!player_unit && (type == boxless_unit_types[0] || type == boxless_unit_types[1])) {
        return 0;
    }
    return animation_record_of(rdram, unit_object) + animation_record::box;
}

// Sets the hit points of every active unit whose box overlaps the door's to 0; true when it
// found one.
bool crush_units(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    using generated::units::active_unit_count;
    using generated::units::active_unit_list;
    bool crushed = false;
    for (uint32_t i = 0; i < load_u32(rdram, active_unit_count); ++i) {
        uint32_t unit_object = load_u32(rdram, active_unit_list + 4 * i);
        uint32_t box = unit_box(rdram, unit_object);
        if (box != 0 && call_routine(rdram, ctx, func_8000C4B0, object + slider::box, box) != 0) {
            store_u16(rdram, unit_object + unit::hit_points, 0);
            crushed = true;
        }
    }
    return crushed;
}

// Whether a hittable unit stands in the box (its bounds included).
bool unit_in_box(const uint8_t* rdram, uint32_t box) {
    using generated::units::active_unit_count;
    using generated::units::active_unit_list;
    for (uint32_t i = 0; i < load_u32(rdram, active_unit_count); ++i) {
        uint32_t unit_object = load_u32(rdram, active_unit_list + 4 * i);
        if ((load_u32(rdram, unit_object + unit::flags) & unit::on_maps) == 0) {
            continue;
        }
        bool inside = true;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            inside = inside && within(load_f32(rdram, unit_object + unit::position + 4 * axis),
                                      load_f32(rdram, box + 4 * axis), load_f32(rdram, box + 12 + 4 * axis));
        }
        if (inside) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Open step: a0 = sliding door. A closed door plays the opening sound; the door is opening, and
// one that slides moves on by the ticks since its last update times the opening speed, up to
// its travel, where it is open.
extern "C" void func_80047B88(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (door_state_of(rdram, object) == door_state::closed) {
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame, {.sound = opening_sound, .position = load_vector(rdram, object + slider::position)});
    }
    set_door_state(rdram, object, door_state::opening);
    if (word(rdram, object, slider::motion_type) != first_motion_type) {
        return;
    }
    float progress =
        load_f32(rdram, object + slider::progress) + ticks_this_update(rdram, object) * load_f32(rdram, opening_speed);
    float travel = load_f32(rdram, object + slider::travel);
    if (progress > travel) {
        progress = travel;
        set_door_state(rdram, object, door_state::open);
    }
    store_f32(rdram, object + slider::progress, progress);
    move_to_progress(rdram, ctx, object);
}

// Close step: a0 = sliding door. An open door plays the closing sound; the door is closing, and
// one that slides moves back by the ticks times the closing speed. Back at 0 it is closed and
// every unit in its box loses its hit points; when one did, the door keeps this frame's place.
extern "C" void func_80047D58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (door_state_of(rdram, object) == door_state::open) {
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame, {.sound = closing_sound, .position = load_vector(rdram, object + slider::position)});
    }
    set_door_state(rdram, object, door_state::closing);
    if (word(rdram, object, slider::motion_type) != first_motion_type) {
        return;
    }
    float progress =
        load_f32(rdram, object + slider::progress) - ticks_this_update(rdram, object) * load_f32(rdram, closing_speed);
    bool crushed = false;
    if (progress <= 0.0f) {
        store_f32(rdram, object + slider::progress, 0.0f);
        set_door_state(rdram, object, door_state::closed);
        crushed = crush_units(rdram, ctx, object);
    } else {
        store_f32(rdram, object + slider::progress, progress);
    }
    if (!crushed) {
        move_to_progress(rdram, ctx, object);
    }
}

// Command operator: a0 = sliding door without a trigger box. Its record's state field 3 opens
// it, 2 closes it; then the door's state is written back into the field.
extern "C" void func_80048118(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t record = word(rdram, object, slider::record);
    switch (record_state(rdram, record)) {
        case door_state::opening:
            call_routine(rdram, ctx, func_80047B88, object);
            break;
        case door_state::closing:
            call_routine(rdram, ctx, func_80047D58, object);
            break;
        default:
            break;
    }
    set_record_state(rdram, record, door_state_of(rdram, object));
}

// Box operator: a0 = sliding door with a trigger box. With a unit in the box it opens unless it
// is open; without one it closes unless it is closed.
extern "C" void func_80048198(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t state = door_state_of(rdram, object);
    if ((word(rdram, object, slider::flags) & door_flag::unit_in_box) != 0) {
        if (state != door_state::open) {
            call_routine(rdram, ctx, func_80047B88, object);
        }
    } else if (state != door_state::closed) {
        call_routine(rdram, ctx, func_80047D58, object);
    }
}

// Update of kind 17: a0 object, a1 address of the walker's result word (never written: doors
// last the whole level). A door with a trigger box notes whether a hittable unit stands in it
// and runs the box operator; one without runs the command operator.
extern "C" void func_800481F8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    store_u32(rdram, object + slider::clock, load_u32(rdram, level_clock));
    uint32_t box = word(rdram, object, slider::trigger_box);
    if (box != 0) {
        uint32_t flags = word(rdram, object, slider::flags) & ~door_flag::unit_in_box;
        if (unit_in_box(rdram, box)) {
            flags |= door_flag::unit_in_box;
        }
        store_u32(rdram, object + slider::flags, flags);
        call_routine(rdram, ctx, func_80048198, object);
    } else {
        call_routine(rdram, ctx, func_80048118, object);
    }
    store_u32(rdram, object + slider::previous_clock, word(rdram, object, slider::clock));
}

// Create sliding door: a0 = 52-byte record. v0 = a kind-17 object on list A, closing from
// progress 0 (so closed at its first update), with its model box, its world record's matrix and
// its travel; 0 when the pool is full. A motion type other than 1 and 2 leaves the travel unset.
extern "C" void func_80048344(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t object = call_routine(rdram, ctx, func_80046CF0, list_a, sliding_door_kind);
    if (object == 0) {
        set_result(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, creation_frame::size);
    store_f32(rdram, object + slider::cleared, 0.0f);
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + slider::previous_clock, now);
    store_u32(rdram, object + slider::clock, now);
    uint32_t motion_type = load_u32(rdram, record + sliding_door::motion_type);
    store_u32(rdram, object + slider::motion_type, motion_type);
    store_u32(rdram, object + slider::model, load_u32(rdram, record + sliding_door::model));
    store_u32(rdram, object + slider::record, record);
    uint32_t world_record = load_u32(rdram, generated::system::world_cell_table) +
                            world_cell::size * load_u32(rdram, record + sliding_door::world_record);
    store_u32(rdram, object + slider::world_record, world_record);
    copy_floats(rdram, object + slider::closed_position, record + sliding_door::closed_position, 3);
    copy_floats(rdram, object + slider::position, record + sliding_door::closed_position, 3);
    int16_t heading = load_s16(rdram, record + sliding_door::heading);
    store_u16(rdram, object + slider::heading, static_cast<uint16_t>(heading));
    store_f32(rdram, object + slider::rotation, 0.0f);
    store_f32(rdram, object + slider::rotation + 4, cvt_s_d(cvt_d_w(heading) * load_f64(rdram, heading_to_degrees)));
    store_f32(rdram, object + slider::rotation + 8, 0.0f);
    walk_model_box(rdram, ctx, object);

    uint32_t cursor = frame.address(creation_frame::cursor);
    store_u32(rdram, cursor, load_u32(rdram, world_record + world_cell::display_list));
    store_u32(rdram, object + slider::matrix, frame.call(func_80008CA8, cursor));

    if (motion_type == first_motion_type) {
        store_f32(rdram, object + slider::travel,
                  box_travel(rdram, object + slider::box, object + slider::box_maximum, positive_travel_factor,
                             other_travel_factor));
    } else if (motion_type == second_motion_type) {
        store_f32(rdram, object + slider::travel, load_f32(rdram, fixed_travel));
    }
    store_u32(rdram, object + slider::flags, initial_flags(rdram, record, door_state::closing));
    store_f32(rdram, object + slider::progress, 0.0f);
    uint32_t trigger_box = load_u32(rdram, record + sliding_door::trigger_box);
    store_u32(
        rdram, object + slider::trigger_box,
        trigger_box == 0 ? 0 : load_u32(rdram, generated::system::trigger_box_table) + trigger_box_size * trigger_box);
    set_result(ctx, object);
}

// Place sliding doors: a0 = the level's 52-byte record list (0: none). Creates the door of every
// record up to the one whose first word is 0.
extern "C" void func_800485F8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    if (list == 0) {
        return;
    }
    for (uint32_t record = list; load_u32(rdram, record + sliding_door::motion_type) != 0;
         record += sliding_door::size) {
        call_routine(rdram, ctx, func_80048344, record);
    }
}
