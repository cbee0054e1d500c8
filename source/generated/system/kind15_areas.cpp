// The area routines the level's data reaches by address: while the first player's unit stands
// inside an area's rectangle they switch the unit's mode, set ranges of kind-15 objects turning
// away or back, and count how many of the range get triggered within the area's time and count
// limits, one object at a time or all at once.
#include "generated/routines.h"
#include "math/random_calls.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/kind15_layout.h"

using namespace recomp;
using namespace generated::system;
using namespace generated::system::kind15;
using generated::objects::player_objects;

namespace {

// An area record of the level's data.
namespace area {
constexpr uint32_t minimum_x = 0x00;  // floats: the rectangle
constexpr uint32_t minimum_z = 0x04;
constexpr uint32_t maximum_x = 0x08;
constexpr uint32_t maximum_z = 0x0C;
constexpr uint32_t range = 0x10;          // its range record
constexpr uint32_t start_routine = 0x14;  // run with the range when the area starts
constexpr uint32_t routine = 0x18;        // run with the area by func_8005D7B8
constexpr uint32_t time_limit = 0x20;     // milliseconds of clock 2
constexpr uint32_t count_limit = 0x24;
constexpr uint32_t accumulated = 0x28;
constexpr uint32_t count = 0x2C;
constexpr uint32_t state = 0x30;
constexpr uint32_t current_index = 0x34;
constexpr uint32_t time_left = 0x38;
}  // namespace area

namespace area_state {
constexpr uint32_t idle = 0;
constexpr uint32_t armed = 1;
constexpr uint32_t running = 2;
constexpr uint32_t finished = 3;
}  // namespace area_state

// A range record: the first index into the kind-15 table, the number of objects, and the mode
// the player's unit is given.
namespace range {
constexpr uint32_t first = 0x00;
constexpr uint32_t number = 0x04;
constexpr uint32_t mode = 0x08;
}  // namespace range

// The player's unit, from the first player's object; its position, its mode and its linked
// record, whose word +0x3C a mode change clears and whose bits 20..21 of +0x50 are the action.
constexpr uint32_t player_unit = 0x18;
namespace unit {
constexpr uint32_t x = 0x0C;
constexpr uint32_t z = 0x14;
constexpr uint32_t mode = 0x4C;
constexpr uint32_t linked_record = 0x50;
}  // namespace unit
constexpr uint32_t linked_cleared_word = 0x3C;
constexpr uint32_t linked_action_word = 0x50;
constexpr uint32_t action_shift = 20;
constexpr uint32_t action_mask = 3;
constexpr uint32_t triggering_action = 2;

uint32_t area_unit(const uint8_t* rdram) {
    return load_u32(rdram, load_u32(rdram, player_objects) + player_unit);
}

// Strictly inside the rectangle: a unit on an edge is outside.
bool unit_inside(const uint8_t* rdram, uint32_t area_record, uint32_t unit_object) {
    float x = load_f32(rdram, unit_object + unit::x);
    float z = load_f32(rdram, unit_object + unit::z);
    return load_f32(rdram, area_record + area::minimum_x) < x && x < load_f32(rdram, area_record + area::maximum_x) &&
           load_f32(rdram, area_record + area::minimum_z) < z && z < load_f32(rdram, area_record + area::maximum_z);
}

void clear_linked_word(uint8_t* rdram, uint32_t unit_object) {
    store_u32(rdram, load_u32(rdram, unit_object + unit::linked_record) + linked_cleared_word, 0);
}

// Gives the unit the range's mode when it has another one.
void set_unit_mode(uint8_t* rdram, recomp_context* ctx, uint32_t unit_object, uint32_t range_record) {
    uint32_t mode = load_u32(rdram, range_record + range::mode);
    if (load_u32(rdram, unit_object + unit::mode) != mode) {
        call_routine(rdram, ctx, func_8005AD3C, unit_object, mode);
        clear_linked_word(rdram, unit_object);
    }
}

uint32_t unit_action(const uint8_t* rdram, uint32_t unit_object) {
    uint32_t linked = load_u32(rdram, unit_object + unit::linked_record);
    return (load_u32(rdram, linked + linked_action_word) >> action_shift) & action_mask;
}

// Sets every object of the range to `state`; the last object's address, or 0 for an empty range.
uint32_t set_range_state(uint8_t* rdram, uint32_t range_record, uint32_t new_state) {
    int32_t first = load_s32(rdram, range_record + range::first);
    int32_t number = load_s32(rdram, range_record + range::number);
    uint32_t object = 0;
    for (int32_t i = 0; i < number; ++i) {
        object = table_object(rdram, first + i);
        store_u32(rdram, object + field::state, new_state);
    }
    return object;
}

// A random table index of the range: first + a random whole number below the range's size.
int32_t random_index(uint8_t* rdram, recomp_context* ctx, uint32_t range_record) {
    int32_t number = load_s32(rdram, range_record + range::number);
    float draw = generated::math::random_float(rdram, ctx, cvt_s_w(number));
    return load_s32(rdram, range_record + range::first) + trunc_w_s(draw);
}

// Counts down the time left by the frame's elapsed time, never below 0; true while time is left
// and the count is below its limit.
bool still_counting(uint8_t* rdram, uint32_t area_record) {
    float remaining = cvt_s_w(load_s32(rdram, area_record + area::time_left)) - load_f32(rdram, elapsed_milliseconds);
    int32_t time_left = trunc_w_s(remaining);
    if (time_left < 0) {
        time_left = 0;
    }
    store_u32(rdram, area_record + area::time_left, static_cast<uint32_t>(time_left));
    return time_left != 0 &&
           load_s32(rdram, area_record + area::count) < load_s32(rdram, area_record + area::count_limit);
}

void count_triggered(uint8_t* rdram, uint32_t area_record, uint32_t object) {
    store_u32(rdram, area_record + area::count, load_u32(rdram, area_record + area::count) + 1);
    store_u32(rdram, area_record + area::accumulated,
              load_u32(rdram, area_record + area::accumulated) +
                  load_u32(rdram, parameter_record(rdram, object) + parameter_value));
}

// State 2 of the one-at-a-time step: when the current object was triggered it is counted and
// another object of the range, never the same one twice in a row, is set turning back.
void count_one_at_a_time(uint8_t* rdram, recomp_context* ctx, uint32_t area_record, uint32_t unit_object) {
    uint32_t range_record = load_u32(rdram, area_record + area::range);
    set_unit_mode(rdram, ctx, unit_object, range_record);
    int32_t current = load_s32(rdram, area_record + area::current_index);
    uint32_t object = table_object(rdram, current);
    if (load_u32(rdram, object + field::state) != state::triggered) {
        return;
    }
    count_triggered(rdram, area_record, object);
    int32_t next = random_index(rdram, ctx, range_record);
    // The game draws until the index differs, which never ends for a range of one object: such
    // a range keeps the index drawn.
    if (load_s32(rdram, range_record + range::number) > 1) {
        while (next == current) {
            next = random_index(rdram, ctx, range_record);
        }
    }
    store_u32(rdram, area_record + area::current_index, static_cast<uint32_t>(next));
    store_u32(rdram, table_object(rdram, next) + field::state, state::turning_back);
}

// State 2 of the all-at-once step: every triggered object of the range is counted.
void count_all_at_once(uint8_t* rdram, recomp_context* ctx, uint32_t area_record, uint32_t unit_object) {
    uint32_t range_record = load_u32(rdram, area_record + area::range);
    set_unit_mode(rdram, ctx, unit_object, range_record);
    int32_t first = load_s32(rdram, range_record + range::first);
    for (int32_t i = 0; i < load_s32(rdram, range_record + range::number); ++i) {
        uint32_t object = table_object(rdram, first + i);
        if (load_u32(rdram, object + field::state) == state::triggered) {
            count_triggered(rdram, area_record, object);
        }
    }
}

enum class StepKind {
    one_at_a_time,
    all_at_once
};

// The area steps: idle until the unit comes inside, armed until its action triggers the count
// (leaving the rectangle resets the range and the area), counting while time and count allow,
// finished until the unit leaves. v0 = 0 only for an idle area the unit is outside of.
void area_step(uint8_t* rdram, recomp_context* ctx, StepKind kind) {
    uint32_t area_record = argument(rdram, ctx, 0);
    uint32_t unit_object = area_unit(rdram);
    switch (load_u32(rdram, area_record + area::state)) {
        case area_state::idle:
            if (!unit_inside(rdram, area_record, unit_object)) {
                set_result(ctx, 0);
                return;
            }
            call_routine(rdram, ctx, func_8005D73C, area_record);
            break;
        case area_state::armed:
            if (!unit_inside(rdram, area_record, unit_object)) {
                call_routine(rdram, ctx, func_8005D6E0, area_record);
                break;
            }
            set_unit_mode(rdram, ctx, unit_object, load_u32(rdram, area_record + area::range));
            if (unit_action(rdram, unit_object) != triggering_action) {
                break;
            }
            if (kind == StepKind::one_at_a_time) {
                int32_t index = random_index(rdram, ctx, load_u32(rdram, area_record + area::range));
                store_u32(rdram, area_record + area::current_index, static_cast<uint32_t>(index));
                store_u32(rdram, table_object(rdram, index) + field::state, state::turning_back);
            }
            store_u32(rdram, area_record + area::state, area_state::running);
            break;
        case area_state::running:
            if (!still_counting(rdram, area_record)) {
                store_u32(rdram, area_record + area::state, area_state::finished);
            } else if (kind == StepKind::one_at_a_time) {
                count_one_at_a_time(rdram, ctx, area_record, unit_object);
            } else {
                count_all_at_once(rdram, ctx, area_record, unit_object);
            }
            break;
        case area_state::finished:
            if (!unit_inside(rdram, area_record, unit_object)) {
                call_routine(rdram, ctx, func_8005D6E0, area_record);
            }
            break;
        default:
            break;
    }
    set_result(ctx, 1);
}

}  // namespace

// Sets every object of range a0 turning away (state 2); v0 = the last one, or 0 for none.
extern "C" void func_8005D630(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, set_range_state(rdram, argument(rdram, ctx, 0), state::turning_away));
}

// Sets every object of range a0 turning back (state 4); v0 = the last one, or 0 for none.
extern "C" void func_8005D688(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, set_range_state(rdram, argument(rdram, ctx, 0), state::turning_back));
}

// Resets area a0: its range turns back and the area is idle again.
extern "C" void func_8005D6E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t area_record = argument(rdram, ctx, 0);
    set_range_state(rdram, load_u32(rdram, area_record + area::range), state::turning_back);
    store_u32(rdram, area_record + area::state, area_state::idle);
}

// Starts area a0: runs its start routine with its range, arms it with a fresh count and the
// full time, and gives the player's unit the range's mode.
extern "C" void func_8005D73C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t area_record = argument(rdram, ctx, 0);
    uint32_t range_record = load_u32(rdram, area_record + area::range);
    uint32_t start = load_u32(rdram, area_record + area::start_routine);
    call_indirect(rdram, ctx, start, range_record, start);
    store_u32(rdram, area_record + area::accumulated, 0);
    store_u32(rdram, area_record + area::count, 0);
    store_u32(rdram, area_record + area::state, area_state::armed);
    store_u32(rdram, area_record + area::current_index, 0);
    store_u32(rdram, area_record + area::time_left, load_u32(rdram, area_record + area::time_limit));
    uint32_t unit_object = area_unit(rdram);
    call_routine(rdram, ctx, func_8005AD3C, unit_object, load_u32(rdram, range_record + range::mode));
    clear_linked_word(rdram, unit_object);
}

// Runs area a0's routine (+0x18) with the area.
extern "C" void func_8005D7B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t area_record = argument(rdram, ctx, 0);
    call_indirect(rdram, ctx, load_u32(rdram, area_record + area::routine), area_record);
}

// The area step that sets one object of the range turning back at a time and counts it once
// triggered.
extern "C" void func_8005D864(uint8_t* rdram, recomp_context* ctx) {
    area_step(rdram, ctx, StepKind::one_at_a_time);
}

// The area step that counts every triggered object of the range each frame.
extern "C" void func_8005DBC4(uint8_t* rdram, recomp_context* ctx) {
    area_step(rdram, ctx, StepKind::all_at_once);
}
