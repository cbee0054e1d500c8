// Doors (kind 28), placed from the level's 76-byte records: a door swings about one axis or
// slides along its heading. A 3 written into its record's state field (by a unit walking up to
// it) opens it and starts its open timer; when the timer runs out the door writes 2 there and
// closes. Where it starts to open or to close it passes the same command on to up to two linked
// sliding doors through their records. The door draws its own model.
#include <cstdint>

#include "generated/routines.h"
#include "math/vector3.h"
#include "objects/door_layout.h"
#include "objects/object_layout.h"
#include "objects/placement_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/sound_calls.h"

using namespace recomp;
using namespace generated::objects;
using generated::math::load_vector;
using generated::oslib::unsigned_word_to_float;
using generated::system::door_list;
using generated::system::level_clock;
using generated::system::play_sound_effect;

namespace {

constexpr uint32_t door_kind = 28;
constexpr uint32_t list_a = 1;  // the creation's list selector for list A

// Floats of the game's data, and the double that turns a heading into degrees.
constexpr uint32_t heading_to_degrees = 0x80099518;  // double
constexpr uint32_t positive_travel_factor = 0x80099520;
constexpr uint32_t other_travel_factor = 0x80099524;
constexpr uint32_t swing_travel = 0x80099528;
constexpr uint32_t swing_opening_speed = 0x800AA6F8;  // per clock tick
constexpr uint32_t swing_closing_speed = 0x800AA6FC;
constexpr uint32_t slide_opening_speed = 0x800994F8;
constexpr uint32_t slide_closing_speed = 0x80099510;

constexpr uint32_t swings = first_motion_type;
constexpr uint32_t slides = second_motion_type;

// Kind-28 fields of the GameObject.
namespace door {
constexpr uint32_t previous_clock = 0x0C;  // level_clock at the previous update
constexpr uint32_t clock = 0x10;           // level_clock at this update
constexpr uint32_t time_left = 0x14;       // open time left; 0: no timer runs
constexpr uint32_t motion_type = 0x18;
constexpr uint32_t model = 0x1C;
constexpr uint32_t record = 0x24;
constexpr uint32_t flags = 0x28;     // door_flag
constexpr uint32_t position = 0x2C;  // three floats
constexpr uint32_t rotation = 0x38;  // three floats: x, y (the heading in degrees), z
constexpr uint32_t closed_position = 0x50;
constexpr uint32_t selectors = 0x5C;  // x at +0x5C, z at +0x64: the swing turns z, else x
constexpr uint32_t x_selector = selectors;
constexpr uint32_t z_selector = selectors + 8;
constexpr uint32_t travel = 0x68;    // float: the swing angle or the slide distance
constexpr uint32_t progress = 0x6C;  // float
constexpr uint32_t box = 0x70;       // minimum x, y, z, maximum x, y, z
constexpr uint32_t box_maximum = box + 12;
constexpr uint32_t heading = 0x88;  // halfword
constexpr uint32_t latch = 0x8C;    // 1 once the open command has been passed on
}  // namespace door

struct Motion {
    uint32_t swing_speed;
    uint32_t slide_speed;
    float sign;          // +1 opening, -1 closing
    uint32_t end_state;  // the state at the end of the motion
};
constexpr Motion opening_motion{swing_opening_speed, slide_opening_speed, 1.0f, door_state::open};
constexpr Motion closing_motion{swing_closing_speed, slide_closing_speed, -1.0f, door_state::closed};

uint32_t word(const uint8_t* rdram, uint32_t object, uint32_t field) {
    return load_u32(rdram, object + field);
}

void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        store_u32(rdram, to + 4 * k, load_u32(rdram, from + 4 * k));
    }
}

void set_door_state(uint8_t* rdram, uint32_t object, uint32_t state) {
    store_u32(rdram, object + door::flags, with_flag_state(word(rdram, object, door::flags), state));
}

// Whether the progress has reached the end of the motion: a swing opens at the travel, a slide
// only past it; both close at 0.
bool motion_ended(const Motion& motion, uint32_t type, float progress, float travel) {
    if (motion.sign < 0.0f) {
        return progress <= 0.0f;
    }
    return type == swings ? progress >= travel : progress > travel;
}

// One step of the door's motion: the door's state is the motion's, the progress moves by the
// ticks since the last update times the speed of its type, clamped at the end, where the door
// and its record take the end state. A swing turns the selected axis by the progress (against
// it when the direction bit is clear); a slide moves from the closed position along its heading.
void move_door(uint8_t* rdram, recomp_context* ctx, uint32_t object, const Motion& motion) {
    set_door_state(rdram, object, motion.sign > 0.0f ? door_state::opening : door_state::closing);
    uint32_t type = word(rdram, object, door::motion_type);
    if (type != swings && type != slides) {
        return;
    }
    uint32_t position = object + door::position;
    if (type == slides) {
        copy_words(rdram, position, object + door::closed_position, 3);
    }
    float ticks = unsigned_word_to_float(word(rdram, object, door::clock) - word(rdram, object, door::previous_clock));
    float speed = load_f32(rdram, type == swings ? motion.swing_speed : motion.slide_speed);
    float progress = load_f32(rdram, object + door::progress) + motion.sign * (ticks * speed);
    float travel = load_f32(rdram, object + door::travel);
    if (motion_ended(motion, type, progress, travel)) {
        progress = motion.sign > 0.0f ? travel : 0.0f;
        set_door_state(rdram, object, motion.end_state);
        set_record_state(rdram, word(rdram, object, door::record), motion.end_state);
    }
    store_f32(rdram, object + door::progress, progress);
    uint32_t flags = word(rdram, object, door::flags);
    if (type == swings) {
        float angle = (flags & door_flag::direction) != 0 ? progress : -progress;
        if (word(rdram, object, door::z_selector) != 0) {
            store_f32(rdram, object + door::rotation + 8, angle);
        } else if (word(rdram, object, door::x_selector) != 0) {
            store_f32(rdram, object + door::rotation, angle);
        }
        return;
    }
    uint32_t heading = travel_heading(flags, load_u16(rdram, object + door::heading));
    call_routine(rdram, ctx, func_80040600, position, progress, heading & 0xFFFF);
}

// Passes the open (`open` true) or close command to each linked sliding door: links of another
// type are ignored.
void command_linked_doors(uint8_t* rdram, recomp_context* ctx, uint32_t record, bool open) {
    for (uint32_t link : door_record::links) {
        if (load_u32(rdram, record + link) != reference_type::sliding_door) {
            continue;
        }
        uint32_t linked =
            call_routine(rdram, ctx, func_80049670, load_u32(rdram, record + link + 4), reference_type::sliding_door);
        call_routine(rdram, ctx, open ? func_80048020 : func_8004809C, linked);
    }
}

// The timer's run: the ticks since the last update come off the time left; where it runs out it
// stops and the record gets the close command.
void run_open_timer(uint8_t* rdram, uint32_t object, uint32_t now) {
    uint32_t left = word(rdram, object, door::time_left);
    if (left == 0) {
        return;
    }
    int32_t remaining = static_cast<int32_t>(left - (now - word(rdram, object, door::previous_clock)));
    if (remaining <= 0) {
        remaining = 0;
        set_record_state(rdram, word(rdram, object, door::record), door_state::closing);
    }
    store_u32(rdram, object + door::time_left, static_cast<uint32_t>(remaining));
}

}  // namespace

// Open linked sliding door: a0 = 52-byte sliding-door record, or 0 (nothing happens). Plays the
// opening sound at its closed position and writes the open command into its state field.
extern "C" void func_80048020(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    if (record == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
    play_sound_effect(frame,
                      {.sound = opening_sound, .position = load_vector(rdram, record + sliding_door::closed_position)});
    set_record_state(rdram, record, door_state::opening);
}

// Close linked sliding door: as func_80048020 with the closing sound and the close command.
extern "C" void func_8004809C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    if (record == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
    play_sound_effect(frame,
                      {.sound = closing_sound, .position = load_vector(rdram, record + sliding_door::closed_position)});
    set_record_state(rdram, record, door_state::closing);
}

// Set door record state: a0 = record, a1 = state (0..31) written into bits 27–31 of its word
// +0x08; the other bits are kept.
extern "C" void func_80048640(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t state = argument(rdram, ctx, 1);
    set_record_state(rdram, record, state);
}

// Open step: a0 = door. Opening; it swings or slides on by the opening speed of its type.
extern "C" void func_80048660(uint8_t* rdram, recomp_context* ctx) {
    move_door(rdram, ctx, argument(rdram, ctx, 0), opening_motion);
}

// Close step: a0 = door. Closing; it swings or slides back by the closing speed of its type.
extern "C" void func_8004883C(uint8_t* rdram, recomp_context* ctx) {
    move_door(rdram, ctx, argument(rdram, ctx, 0), closing_motion);
}

// Update of kind 28: a0 object, a1 address of the walker's result word (never written). Runs the
// open timer, takes the direction from the record, then follows its state field: the close
// command closes the linked sliding doors once and the door steps closed; the open command
// starts the timer and opens the linked doors once, and the door steps open.
extern "C" void func_800489F8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + door::clock, now);
    run_open_timer(rdram, object, now);
    uint32_t record = word(rdram, object, door::record);
    uint32_t flags = word(rdram, object, door::flags) & ~door_flag::direction;
    if ((load_u32(rdram, record + door_record_word::offset) & door_record_word::direction) != 0) {
        flags |= door_flag::direction;
    }
    store_u32(rdram, object + door::flags, flags);
    switch (record_state(rdram, record)) {
        case door_state::closing:
            if (word(rdram, object, door::latch) != 0) {
                command_linked_doors(rdram, ctx, record, false);
                store_u32(rdram, object + door::latch, 0);
            }
            call_routine(rdram, ctx, func_8004883C, object);
            break;
        case door_state::opening:
            if (word(rdram, object, door::latch) == 0) {
                store_u32(rdram, object + door::time_left, load_u32(rdram, record + door_record::open_time));
                command_linked_doors(rdram, ctx, record, true);
                store_u32(rdram, object + door::latch, 1);
            }
            call_routine(rdram, ctx, func_80048660, object);
            break;
        default:
            break;
    }
    store_u32(rdram, object + door::previous_clock, word(rdram, object, door::clock));
}

// Draw of kind 28: a0 first view record of the frame, a1 object. Draws the model with the
// door's rotation and position in every view that sees it.
extern "C" void func_80048BA8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_80023C94, first_view, word(rdram, object, door::model), object + door::rotation,
                 object + door::position);
}

// Create door: a0 = 76-byte record. v0 = a kind-28 object on list A in the record's state, at
// progress 0, with its model box and its travel; 0 when the pool is full.
extern "C" void func_80048BD0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t object = call_routine(rdram, ctx, func_80046CF0, list_a, door_kind);
    if (object == 0) {
        set_result(ctx, 0);
        return;
    }
    store_u32(rdram, object + door::record, record);
    store_u32(rdram, object + door::time_left, 0);
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + door::previous_clock, now);
    store_u32(rdram, object + door::clock, now);
    uint32_t type = load_u32(rdram, record + door_record::motion_type);
    store_u32(rdram, object + door::motion_type, type);
    store_u32(rdram, object + door::model, load_u32(rdram, record + door_record::model));
    copy_words(rdram, object + door::closed_position, record + door_record::closed_position, 3);
    copy_words(rdram, object + door::position, record + door_record::closed_position, 3);
    copy_words(rdram, object + door::selectors, record + door_record::selectors, 3);
    int16_t heading = load_s16(rdram, record + door_record::heading);
    store_u16(rdram, object + door::heading, static_cast<uint16_t>(heading));
    store_f32(rdram, object + door::rotation, 0.0f);
    store_f32(rdram, object + door::rotation + 4, cvt_s_d(cvt_d_w(heading) * load_f64(rdram, heading_to_degrees)));
    store_f32(rdram, object + door::rotation + 8, 0.0f);
    store_u32(rdram, object + door::flags, initial_flags(rdram, record, record_state(rdram, record)));
    store_f32(rdram, object + door::progress, 0.0f);
    store_u32(rdram, object + door::latch, 0);
    {
        StackFrame frame(rdram, ctx, call_frame_size(1));  // the box walk's fifth argument
        frame.call(func_80008CE4, load_u32(rdram, record + door_record::model), object + door::rotation,
                   object + door::position, object + door::box, object + door::box_maximum);
    }
    if (type == swings) {
        store_f32(rdram, object + door::travel, load_f32(rdram, swing_travel));
    } else if (type == slides) {
        store_f32(rdram, object + door::travel,
                  box_travel(rdram, object + door::box, object + door::box_maximum, positive_travel_factor,
                             other_travel_factor));
    }
    set_result(ctx, object);
}

// Place doors: a0 = the level's 76-byte record list (0: none). Marks every record placed and
// creates its door, up to the record whose first word is 0.
extern "C" void func_80048E30(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    if (list == 0) {
        return;
    }
    for (uint32_t record = list; load_u32(rdram, record + door_record::motion_type) != 0; record += door_record::size) {
        store_u32(rdram, record + door_record::placed, 1);
        call_routine(rdram, ctx, func_80048BD0, record);
    }
}

// Find door record: a0 = id. v0 = the first record of the level's door list whose +0x2C is the
// id, or 0. No code of the game calls it.
extern "C" void func_80048E84(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    uint32_t list = load_u32(rdram, door_list);
    uint32_t found = 0;
    for (uint32_t record = list; list != 0 && found == 0 && load_u32(rdram, record) != 0; record += door_record::size) {
        if (load_u32(rdram, record + door_record::id) == id) {
            found = record;
        }
    }
    set_result(ctx, found);
}
