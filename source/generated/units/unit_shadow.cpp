// A unit's shadow: a flat model lying on the ground plane the movement step found, turned to the
// unit's facing and fading out with the unit's height above the ground; the placement matrix it
// lies in (a frame with the ground normal as up) and the scaling of that matrix's basis rows.
#include <cstdint>

#include "generated/routines.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::dot;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::float_matrix_size;

namespace {

// Floats and doubles of the game's data.
namespace shadow_constants {
constexpr uint32_t facing_length = 0x8009A074;          // float: also the shadow's usual width
constexpr uint32_t facing_dot_limit = 0x8009A078;       // double: above it the facing is replaced
constexpr uint32_t lowest_offset = 0x8009A080;          // double: a lower height offset has no shadow
constexpr uint32_t narrow_offset = 0x8009A088;          // double: below it the narrow width is used
constexpr uint32_t narrow_width = 0x8009A090;           // float
constexpr uint32_t full_shadow_height = 0x8009A094;     // float: below it the full alpha
constexpr uint32_t no_shadow_height = 0x8009A098;       // float: at or above it no shadow
constexpr uint32_t fade_scale = 0x8009A0A0;             // double
constexpr uint32_t fade_divisor = 0x8009A0A8;           // double
constexpr uint32_t placement_homogeneous = 0x8009A13C;  // float: element [3][3] of a placement
}  // namespace shadow_constants

constexpr uint32_t shadow_model = 0x80170FA0;
constexpr uint32_t full_shadow_alpha = 180;
// The shadow model's rows scaled by (1/16, width / 16, 1).
constexpr float side_scale = 0.0625f;
constexpr float up_scale = 1.0f;
// A float converted to an unsigned word: 2^31 and above take the compiler's high path.
constexpr double unsigned_threshold = 2147483648.0;

// The shadow's frame: the model draw's three stack words, then the facing, the point on the
// ground and the placement matrix.
namespace shadow_frame {
constexpr uint32_t facing = 0x20;
constexpr uint32_t ground_point = facing + 12;
constexpr uint32_t matrix = ground_point + 12;
constexpr uint32_t size = matrix + float_matrix_size;
}  // namespace shadow_frame

// The placement builder's frame: the side vector it normalises.
namespace placement_frame {
constexpr uint32_t side = 0x10;
constexpr uint32_t size = side + 16;
}  // namespace placement_frame

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void store_row(uint8_t* rdram, uint32_t matrix, unsigned row, const Vector3& v, float w) {
    store_vector(rdram, generated::oslib::matrix_element(matrix, row, 0), v);
    store_f32(rdram, generated::oslib::matrix_element(matrix, row, 3), w);
}

// The shadow's alpha at `height` above the ground: full below the full-shadow height, none from
// the no-shadow height up, in between the fade's truncation (its low 8 bits).
uint32_t shadow_alpha(const uint8_t* rdram, float height) {
    float top = load_f32(rdram, shadow_constants::no_shadow_height);
    if (height < load_f32(rdram, shadow_constants::full_shadow_height)) {
        return full_shadow_alpha;
    }
    if (height >= top) {
        return 0;
    }
    double fade = static_cast<double>(top - height) * load_f64(rdram, shadow_constants::fade_scale) /
                  load_f64(rdram, shadow_constants::fade_divisor);
    return unsigned_truncation(fade, unsigned_threshold) & 0xFF;
}

}  // namespace

// Placement matrix: a0 position p, a1 up vector u, a2 facing f, a3 the float 4x4 result, sp+0x10
// plane output (4 floats) or 0. Rows: the side s = normalise(f x u), s x u, u, then (p, the
// game's element [3][3]). The plane is (u, -(u . p)).
extern "C" void func_8005B914(uint8_t* rdram, recomp_context* ctx) {
    uint32_t position = argument(rdram, ctx, 0);
    uint32_t up = argument(rdram, ctx, 1);
    uint32_t facing = argument(rdram, ctx, 2);
    uint32_t matrix = argument(rdram, ctx, 3);
    uint32_t plane = argument(rdram, ctx, 4);
    Vector3 p = load_vector(rdram, position);
    Vector3 u = load_vector(rdram, up);
    Vector3 f = load_vector(rdram, facing);
    StackFrame frame(rdram, ctx, placement_frame::size);
    uint32_t side = frame.address(placement_frame::side);
    store_vector(rdram, side, cross(f, u));
    call_routine(rdram, ctx, func_80042204, side);
    Vector3 s = load_vector(rdram, side);
    store_row(rdram, matrix, 0, s, 0.0f);
    store_row(rdram, matrix, 1, cross(s, u), 0.0f);
    store_row(rdram, matrix, 2, u, 0.0f);
    store_row(rdram, matrix, 3, p, load_f32(rdram, shadow_constants::placement_homogeneous));
    if (plane != 0) {
        store_vector(rdram, plane, u);
        store_f32(rdram, plane + 12, -dot(u, p));
    }
}

// Row scale: a0 float 4x4 matrix, a1..a3 factors sx, sy, sz (float bits). The first three
// elements of rows 0, 1 and 2 are multiplied by sx, sy and sz; row 3 is left as it is.
extern "C" void func_8005BAC0(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, sx, sy, sz] = read_arguments<uint32_t, float, float, float>(rdram, ctx);
    const float factors[3] = {sx, sy, sz};
    for (unsigned column = 0; column < 3; ++column) {
        for (unsigned row = 0; row < 3; ++row) {
            uint32_t element = generated::oslib::matrix_element(matrix, row, column);
            store_f32(rdram, element, load_f32(rdram, element) * factors[row]);
        }
    }
}

// Shadow: a0 unit object, a1 the view record the model drawing gets; a2 is not read. The shadow
// model lies at the unit's x and z on its ground height, along the ground normal and turned to
// the unit's facing (a facing too close to the normal is replaced by (n y, n x, n y)). A height
// offset below the game's lowest draws none; otherwise the alpha fades with the height above
// the ground, and a nonzero alpha draws it in the frame's next matrix slot.
extern "C" void func_8005A2CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t view = argument(rdram, ctx, 1);
    uint32_t record = anim_record_of(rdram, unit);
    StackFrame frame(rdram, ctx, shadow_frame::size);
    uint32_t facing = frame.address(shadow_frame::facing);
    uint32_t ground_point = frame.address(shadow_frame::ground_point);
    uint32_t matrix = frame.address(shadow_frame::matrix);
    float facing_length = load_f32(rdram, shadow_constants::facing_length);
    call_routine(rdram, ctx, func_8004474C, unit + unit_object::heading, facing_length, facing);
    call_routine(rdram, ctx, func_80042204, facing);
    float ground_height = load_f32(rdram, record + anim_record::ground_height);
    store_vector(rdram, ground_point,
                 {load_f32(rdram, unit + unit_object::x), ground_height, load_f32(rdram, unit + unit_object::z)});
    uint32_t normal = record + anim_record::ground_normal;
    Vector3 n = load_vector(rdram, normal);
    if (static_cast<double>(dot(load_vector(rdram, facing), n)) > load_f64(rdram, shadow_constants::facing_dot_limit)) {
        store_vector(rdram, facing, {n.y, n.x, n.y});
    }
    frame.call(func_8005B914, ground_point, normal, facing, matrix, 0u);
    float offset = load_f32(rdram, record + anim_record::root_height);
    if (static_cast<double>(offset) < load_f64(rdram, shadow_constants::lowest_offset)) {
        return;
    }
    float width = static_cast<double>(offset) < load_f64(rdram, shadow_constants::narrow_offset)
                      ? load_f32(rdram, shadow_constants::narrow_width)
                      : facing_length;
    float height = load_f32(rdram, unit + unit_object::y) - ground_height + offset;
    uint32_t alpha = shadow_alpha(rdram, height);
    if (alpha == 0) {
        return;
    }
    call_routine(rdram, ctx, func_8005BAC0, matrix, side_scale, width * side_scale, up_scale);
    uint32_t slot = generated::rendering::take_matrix_slot(rdram);
    call_routine(rdram, ctx, func_80085F30, matrix, slot);
    frame.call(func_800265FC, view, shadow_model, slot, unit + unit_object::position, alpha, 0u, 0u);
}
