// The level's anchor tables, built once per level load from the anchor records of the level's
// record list (types 22 and 24 to 28): each anchor's point and axes come from the first matrix
// of the record's display list. Products and sums with a double of the game's data are formed
// in double precision and stored as singles.
#include "generated/routines.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "triggers/anchor_layout.h"
#include "triggers/effect_layout.h"
#include "triggers/level_records.h"

using namespace recomp;
using namespace generated::triggers;
namespace world_cell = generated::world::world_cell;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::matrix_element;

namespace {

// Floats (F) and doubles (D) of the game's data.
constexpr uint32_t anchor_22_setback = 0x80097950;       // D: along the record's third axis
constexpr uint32_t anchor_22_lift = 0x80097958;          // F
constexpr uint32_t anchor_28_direction_x = 0x80097960;   // D
constexpr uint32_t anchor_28_reach = 0x80097968;         // D: along the record's third axis
constexpr uint32_t anchor_28_direction_y = 0x80097970;   // F
constexpr uint32_t anchor_28_lift = 0x80097978;          // D
constexpr uint32_t points_27_extent_scale = 0x80097980;  // D
constexpr uint32_t points_27_offset_y = 0x80097988;      // F: the point the matrix places
constexpr uint32_t points_27_offset_z = 0x8009798C;      // F
constexpr uint32_t anchor_25_shift_x = 0x80097990;       // F
constexpr uint32_t anchor_25_direction_y = 0x80097994;   // F
constexpr uint32_t points_26_drop = 0x80097998;          // F
constexpr uint32_t points_24_lift = 0x8009799C;          // F

constexpr uint32_t points_27_tag = 5656;

// The record types that are anchors.
enum AnchorType : uint32_t {
    anchor_22 = 22,
    points_24 = 24,
    anchor_25,
    points_26,
    points_27,
    anchor_28
};

// The builder's frame: the point transform's three stack arguments, then the placement matrix.
namespace anchor_frame {
constexpr uint32_t matrix = call_frame_size(3);
constexpr uint32_t size = matrix + generated::oslib::float_matrix_size;
}  // namespace anchor_frame

// A record's placement: rows 0 and 2 and the translation of its matrix.
struct Placement {
    Vector3 r0;
    Vector3 r2;
    Vector3 t;
};

Vector3 matrix_row(const uint8_t* rdram, uint32_t matrix, unsigned row) {
    return load_vector(rdram, matrix_element(matrix, row, 0));
}

// Sums and products with a double, formed in double precision and stored as singles.
float single_sum(double a, double b) {
    return static_cast<float>(a + b);
}
float single_product(double a, double b) {
    return static_cast<float>(a * b);
}

void reset_tables(uint8_t* rdram) {
    for (uint32_t presence : {effect_anchor_22_presence, effect_anchor_25_presence, effect_anchor_28_presence}) {
        store_u32(rdram, presence, static_cast<uint32_t>(no_anchor));
    }
    for (uint32_t counter : {effect_points_24_spawned, effect_points_26_spawned, effect_points_27_next}) {
        store_u16(rdram, counter, 0);
    }
    for (uint32_t last : {effect_points_24_last, effect_points_26_last, effect_points_27_last}) {
        store_u16(rdram, last, static_cast<uint16_t>(no_anchor));
    }
    store_u32(rdram, effect_instance_28, 0);
    store_u32(rdram, effect_instance_26, 0);
}

void count_presence(uint8_t* rdram, uint32_t presence) {
    store_u32(rdram, presence, load_u32(rdram, presence) + 1);
}

// The next entry of a table with room for `capacity` entries, or 0 when it is full; the last
// index moves to it.
uint32_t next_entry(uint8_t* rdram, uint32_t table, uint32_t last, int32_t capacity) {
    int32_t in_use = static_cast<int16_t>(load_u16(rdram, last));
    if (in_use >= capacity - 1) {
        return 0;
    }
    store_u16(rdram, last, static_cast<uint16_t>(in_use + 1));
    return table + anchor_entry_size * static_cast<uint32_t>(in_use + 1);
}

// A point set back along the record's third axis, and that axis.
void fill_anchor_22(uint8_t* rdram, const Placement& m) {
    count_presence(rdram, effect_anchor_22_presence);
    double setback = load_f64(rdram, anchor_22_setback);
    store_vector(rdram, effect_anchor_22 + anchor_entry::point,
                 {single_sum(m.t.x, -(m.r2.x * setback)), m.t.y + load_f32(rdram, anchor_22_lift),
                  single_sum(m.t.z, -(m.r2.z * setback))});
    store_vector(rdram, effect_anchor_22 + anchor_entry::direction, m.r2);
}

void fill_points_24(uint8_t* rdram, const Placement& m, uint32_t record_index) {
    uint32_t entry = next_entry(rdram, effect_points_24, effect_points_24_last, effect_points_24_capacity);
    if (entry != 0) {
        store_vector(rdram, entry + anchor_entry::point, {m.t.x, m.t.y + load_f32(rdram, points_24_lift), m.t.z});
        store_u32(rdram, entry + anchor_entry::tag, record_index);
    }
}

void fill_anchor_25(uint8_t* rdram, const Placement& m) {
    count_presence(rdram, effect_anchor_25_presence);
    store_vector(rdram, effect_anchor_25 + anchor_entry::point,
                 {m.t.x + load_f32(rdram, anchor_25_shift_x), m.t.y, m.t.z});
    store_vector(rdram, effect_anchor_25 + anchor_entry::direction,
                 {0.0f, load_f32(rdram, anchor_25_direction_y), 0.0f});
}

void fill_points_26(uint8_t* rdram, const Placement& m) {
    uint32_t entry = next_entry(rdram, effect_points_26, effect_points_26_last, effect_points_26_capacity);
    if (entry != 0) {
        store_vector(rdram, entry + anchor_entry::point, {m.t.x, m.t.y - load_f32(rdram, points_26_drop), m.t.z});
        store_u32(rdram, entry + anchor_entry::tag, static_cast<uint32_t>(no_anchor));
    }
}

// A point placed by the matrix, the third axis, and the record's scale (the length of the first
// row) as all three extents.
void fill_points_27(uint8_t* rdram, recomp_context* ctx, const Placement& m, StackFrame& frame, uint32_t matrix) {
    uint32_t entry = next_entry(rdram, effect_points_27, effect_points_27_last, effect_points_27_capacity);
    if (entry == 0) {
        return;
    }
    uint32_t point = entry + anchor_entry::point;
    frame.call(func_8008628C, matrix, 0.0f, load_f32(rdram, points_27_offset_y), load_f32(rdram, points_27_offset_z),
               point, point + 4, point + 8);
    store_vector(rdram, entry + anchor_entry::direction, m.r2);
    call_routine(rdram, ctx, func_80084640, m.r0.x * m.r0.x + m.r0.y * m.r0.y + m.r0.z * m.r0.z);
    float scale = single_product(result_f32(ctx), load_f64(rdram, points_27_extent_scale));
    store_vector(rdram, entry + anchor_entry::extent, {scale, scale, scale});
    store_u32(rdram, entry + anchor_entry::tag, points_27_tag);
}

void fill_anchor_28(uint8_t* rdram, const Placement& m) {
    count_presence(rdram, effect_anchor_28_presence);
    store_vector(rdram, effect_anchor_28_point, m.t);
    double reach = load_f64(rdram, anchor_28_reach);
    store_vector(rdram, effect_anchor_28 + anchor_entry::point,
                 {single_sum(m.t.x, m.r2.x * reach), single_sum(m.t.y, load_f64(rdram, anchor_28_lift)),
                  single_sum(m.t.z, m.r2.z * reach)});
    store_vector(
        rdram, effect_anchor_28 + anchor_entry::direction,
        {single_product(m.r2.x, load_f64(rdram, anchor_28_direction_x)), load_f32(rdram, anchor_28_direction_y), 0.0f});
}

bool is_anchor(uint32_t type) {
    return type >= anchor_22 && type <= anchor_28 && type != 23;
}

}  // namespace

// Anchor tables: a0 = the level's first record. Resets the tables, counters and instance
// words, then fills them from the records up to the one whose display list word is 0.
extern "C" void func_8002265C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, anchor_frame::size);
    uint32_t matrix = frame.address(anchor_frame::matrix);
    reset_tables(rdram);
    for (uint32_t index = 0; load_u32(rdram, record + world_cell::display_list) != 0;
         ++index, record += world_cell::size) {
        uint32_t type = level_record_type(rdram, record);
        if (!is_anchor(type)) {
            continue;
        }
        load_placement_matrix(rdram, ctx, record, matrix);
        Placement m{matrix_row(rdram, matrix, 0), matrix_row(rdram, matrix, 2), matrix_row(rdram, matrix, 3)};
        switch (type) {
            case anchor_22:
                fill_anchor_22(rdram, m);
                break;
            case points_24:
                fill_points_24(rdram, m, index);
                break;
            case anchor_25:
                fill_anchor_25(rdram, m);
                break;
            case points_26:
                fill_points_26(rdram, m);
                break;
            case points_27:
                fill_points_27(rdram, ctx, m, frame, matrix);
                break;
            case anchor_28:
                fill_anchor_28(rdram, m);
                break;
        }
    }
}
