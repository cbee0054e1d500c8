// Kind-15 objects: their creation from a 28-byte placement record, the placement of a level's
// list into the kind's table, and the update that waits for a strong enough trigger, turns the
// object about one of two axes up to a limit and later turns it back.
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/kind15_layout.h"
#include "world/geometry_calls.h"

using namespace recomp;
using namespace generated::system;
using namespace generated::system::kind15;
using generated::oslib::unsigned_word_to_double;
namespace groups = generated::groups;

namespace {

// The placement record (28 bytes; a first word of 0 ends the list).
namespace placement {
constexpr uint32_t parameter_index = 0x00;
constexpr uint32_t display_list = 0x04;
constexpr uint32_t position = 0x08;  // three floats
constexpr uint32_t angle = 0x14;     // halfword
constexpr uint32_t display_entry = 0x18;
constexpr uint32_t size = 28;
}  // namespace placement

// The level's display entries are its world cells (world_cell_table), 44 bytes each; an entry's
// display list at +0x04.
constexpr uint32_t display_entry_size = 44;
constexpr uint32_t entry_display_list = 0x04;

constexpr uint32_t new_list_a = 1;

// The creation's frame: the list walk's stack argument, then the matrix search's cursor.
namespace creation_frame {
constexpr uint32_t cursor = 0x18;
constexpr uint32_t size = cursor + 4;
}  // namespace creation_frame

// The game's constants (doubles unless named a float).
constexpr uint32_t placed_angle_scale = 0x8009A320;
constexpr uint32_t direction_scale = 0x8009A258;
constexpr uint32_t placement_matrix_scale = 0x8009A2BC;  // float
constexpr uint32_t angle_2_lift = 0x8009A30C;            // float
constexpr uint32_t turn_back_correction = 0x8009A310;
constexpr uint32_t turn_back_rate = 0x8009A318;

// The trigger codes' records (the projectile classes, a word table by code): their strength, a
// signed halfword.
constexpr uint32_t trigger_strength = 0x2A;
constexpr uint8_t heavy_trigger_code = 3;
constexpr uint8_t sounding_trigger_code = 4;

// The state switch's trap names the routine's entry (update_routine) for both the jump and its
// table (their own addresses inside the routine and its data are not recorded).

// One way of turning away: the range of trigger directions that chooses it, the angle it turns
// and which way, its rate and limit, and the matrix builder it ends with.
struct Turn {
    uint32_t lowest;   // double
    uint32_t highest;  // double, or a float where `highest_is_float`
    bool highest_is_float;
    uint32_t angle;  // the object's angle field
    bool increases;
    uint32_t correction;    // double added to a negative elapsed time
    uint32_t rate;          // double, per millisecond
    uint32_t limit;         // double: reached at or beyond it
    uint32_t limit_value;   // float the angle then takes
    bool placement_matrix;  // rebuilt with the placement builder, else the angle builder
};
constexpr Turn turns[] = {
    {0x8009A260, 0x8009A268, false, field::angle_3, false, 0x8009A270, 0x8009A278, 0x8009A280, 0x8009A288, true},
    {0x8009A290, 0x8009A298, true, field::angle_3, true, 0x8009A2A0, 0x8009A2A8, 0x8009A2B0, 0x8009A2B8, true},
    {0x8009A2C0, 0x8009A2C8, false, field::angle_1, true, 0x8009A2D0, 0x8009A2D8, 0x8009A2E0, 0x8009A2E8, false},
};
// Any other direction.
constexpr Turn otherwise_turn = {0,          0,          false,      field::angle_1, false,
                                 0x8009A2F0, 0x8009A2F8, 0x8009A300, 0x8009A308,     false};

bool direction_in(const uint8_t* rdram, const Turn& turn, float direction) {
    if (cvt_d_s(direction) < load_f64(rdram, turn.lowest)) {
        return false;
    }
    return turn.highest_is_float ? direction <= load_f32(rdram, turn.highest)
                                 : cvt_d_s(direction) <= load_f64(rdram, turn.highest);
}

const Turn& turn_for(const uint8_t* rdram, float direction) {
    for (const Turn& turn : turns) {
        if (direction_in(rdram, turn, direction)) {
            return turn;
        }
    }
    return otherwise_turn;
}

// Walks the placement's display list under the object's angles and position, which gives the
// object's bounds.
void walk_display_list(uint8_t* rdram, StackFrame& frame, uint32_t object) {
    uint32_t record = load_u32(rdram, object + field::placement);
    generated::world::display_list_bounds(frame, load_u32(rdram, record + placement::display_list),
                                          object + field::angles, object + field::position,
                                          object + field::bounds_minimum, object + field::bounds_maximum);
}

void rebuild_with_angle_builder(uint8_t* rdram, StackFrame& frame, uint32_t object) {
    frame.call(func_80027824, load_u32(rdram, object + field::matrix), object + field::angles,
               object + field::position);
}

void rebuild_with_placement_builder(uint8_t* rdram, StackFrame& frame, uint32_t object) {
    auto angle = [&](uint32_t offset) {
        return load_f32(rdram, object + offset);
    };
    frame.call(func_80087228, load_u32(rdram, object + field::matrix), angle(field::angle_1), angle(field::angle_2),
               angle(field::angle_3), load_f32(rdram, placement_matrix_scale), angle(field::position),
               angle(field::position + 4), angle(field::position + 8));
}

// State 0: a trigger code whose record is at least as strong as the object's threshold sets
// the object off; codes 1, 2 and 4 first sound at the object's position.
void wait_for_trigger(uint8_t* rdram, StackFrame& frame, uint32_t object) {
    uint8_t code = load_u8(rdram, object + field::trigger_code);
    if (code == 0) {
        return;
    }
    if (code < heavy_trigger_code || code == sounding_trigger_code) {
        frame.call(func_8004D844, object + field::position);
        code = load_u8(rdram, object + field::trigger_code);
    }
    uint32_t trigger = load_u32(rdram, groups::projectile_classes + 4 * code);
    int32_t strength = load_s16(rdram, trigger + trigger_strength);
    if (strength < load_s32(rdram, parameter_record(rdram, object) + parameter_threshold)) {
        return;
    }
    store_u32(rdram, object + field::state, state::triggered);
}

// State 2: turns away from the trigger's direction by the elapsed time, stopping exactly at
// the limit, then walks the list and rebuilds the matrix.
void turn_away(uint8_t* rdram, StackFrame& frame, uint32_t object, uint32_t elapsed) {
    float direction =
        cvt_s_d(cvt_d_w(load_u16(rdram, object + field::trigger_direction)) * load_f64(rdram, direction_scale));
    const Turn& turn = turn_for(rdram, direction);
    double change = unsigned_word_to_double(rdram, elapsed, turn.correction) * load_f64(rdram, turn.rate);
    double angle = cvt_d_s(load_f32(rdram, object + turn.angle));
    float turned = cvt_s_d(turn.increases ? angle + change : angle - change);
    store_f32(rdram, object + turn.angle, turned);
    double limit = load_f64(rdram, turn.limit);
    if (turn.increases ? cvt_d_s(turned) >= limit : cvt_d_s(turned) <= limit) {
        store_f32(rdram, object + turn.angle, load_f32(rdram, turn.limit_value));
        store_u32(rdram, object + field::state, state::at_limit);
    }
    walk_display_list(rdram, frame, object);
    if (turn.placement_matrix) {
        rebuild_with_placement_builder(rdram, frame, object);
        return;
    }
    // The angle builder is given the second angle lifted, which is lowered again afterwards.
    float lift = load_f32(rdram, angle_2_lift);
    store_f32(rdram, object + field::angle_2, load_f32(rdram, object + field::angle_2) + lift);
    rebuild_with_angle_builder(rdram, frame, object);
    store_f32(rdram, object + field::angle_2, load_f32(rdram, object + field::angle_2) - lift);
}

// State 4: the third angle goes back to 0, where the object is at rest again with no trigger.
void turn_back(uint8_t* rdram, StackFrame& frame, uint32_t object, uint32_t elapsed) {
    double change = unsigned_word_to_double(rdram, elapsed, turn_back_correction) * load_f64(rdram, turn_back_rate);
    float turned = cvt_s_d(cvt_d_s(load_f32(rdram, object + field::angle_3)) - change);
    store_f32(rdram, object + field::angle_3, turned);
    if (turned <= 0.0f) {
        store_f32(rdram, object + field::angle_3, 0.0f);
        store_u32(rdram, object + field::state, state::at_rest);
        store_u8(rdram, object + field::trigger_code, 0);
    }
    walk_display_list(rdram, frame, object);
    rebuild_with_angle_builder(rdram, frame, object);
}

}  // namespace

// Update of a kind-15 object (a1: the walker's result word, always left 0 = keep).
extern "C" void func_8005CFC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + field::current_clock, now);
    uint32_t elapsed = now - load_u32(rdram, object + field::previous_clock);
    StackFrame frame(rdram, ctx, call_frame_size(4));  // the placement builder's four stack words
    switch (load_u32(rdram, object + field::state)) {
        case state::at_rest:
            wait_for_trigger(rdram, frame, object);
            break;
        case state::triggered:
            store_u32(rdram, object + field::state, state::turning_away);
            walk_display_list(rdram, frame, object);
            break;
        case state::turning_away:
            turn_away(rdram, frame, object, elapsed);
            break;
        case state::at_limit:
            break;
        case state::turning_back:
            turn_back(rdram, frame, object, elapsed);
            break;
        default:
            switch_error(__func__, update_routine, update_routine);
    }
    store_u32(rdram, object + field::previous_clock, load_u32(rdram, object + field::current_clock));
    store_u32(rdram, result_word, 0);
}

// Creates a kind-15 object on new list A from placement record a0: at rest, its angles from the
// placement, its matrix the first of its display entry's list, its bounds from a walk of the
// placement's list. v0 = the object, or 0 when the pool is empty.
extern "C" void func_8005D488(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t object = call_routine(rdram, ctx, func_80046CF0, new_list_a, object_kind);
    if (object == 0) {
        set_result(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, creation_frame::size);
    store_u32(rdram, object + field::parameter_index, load_u32(rdram, record + placement::parameter_index));
    store_u32(rdram, object + field::placement, record);
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + field::previous_clock, now);
    store_u32(rdram, object + field::current_clock, now);
    uint32_t entry =
        load_u32(rdram, world_cell_table) + display_entry_size * load_u32(rdram, record + placement::display_entry);
    store_u32(rdram, object + field::display_entry, entry);
    // The matrix search advances a cursor of its own over the entry's list.
    uint32_t cursor = frame.address(creation_frame::cursor);
    store_u32(rdram, cursor, load_u32(rdram, entry + entry_display_list));
    store_u32(rdram, object + field::matrix, frame.call(func_80008CA8, cursor));
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_u32(rdram, object + field::position + 4 * axis, load_u32(rdram, record + placement::position + 4 * axis));
    }
    int16_t angle = load_s16(rdram, record + placement::angle);
    store_u16(rdram, object + field::placed_angle, static_cast<uint16_t>(angle));
    store_u16(rdram, object + field::placed_angle + 2, 0);
    store_u32(rdram, object + field::angle_1, 0);
    store_u32(rdram, object + field::angle_3, 0);
    store_u32(rdram, object + field::state, state::at_rest);
    store_u8(rdram, object + field::trigger_code, 0);
    store_f32(rdram, object + field::angle_2, cvt_s_d(cvt_d_w(angle) * load_f64(rdram, placed_angle_scale)));
    walk_display_list(rdram, frame, object);
    set_result(ctx, object);
}

// Places the level's list of kind-15 records from a0 (up to a first word of 0, at most 100)
// into the kind's table, each creation's result in turn, ends the table with 0 and moves the
// new objects to the active lists.
extern "C" void func_8005D5A4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t placed = 0;
    for (; load_u32(rdram, record) != 0 && placed < table_capacity; record += placement::size) {
        store_u32(rdram, object_table + 4 * placed, call_routine(rdram, ctx, func_8005D488, record));
        ++placed;
    }
    store_u32(rdram, object_table + 4 * placed, 0);
    call_routine(rdram, ctx, func_80046E14);
}
