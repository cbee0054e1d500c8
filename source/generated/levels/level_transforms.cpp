// The transforms of a level's nodes: fixed-point matrices stored as they are in a plain level
// file, and in a packed one as four words of position, scale and angle fields that are decoded
// and built into a float matrix first.
#include "generated/routines.h"
#include "levels/level_layout.h"
#include "levels/level_nodes.h"
#include "levels/level_resources.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"

using namespace recomp;
using namespace generated::levels;
using generated::oslib::cosine;
using generated::oslib::matrix_element;
using generated::oslib::sine;
using generated::rendering::fixed_matrix_size;

namespace {

constexpr uint32_t packed_transform_size = 16;

// A field of a packed transform as a float: the unsigned value converted to single precision,
// then multiplied and offset in double precision and rounded to single precision.
float decoded(uint32_t value, double step, double offset) {
    return cvt_s_d(cvt_d_s(cvt_s_w(static_cast<int32_t>(value))) * step - offset);
}

// Decodes the four words at `at` into the frame's angles, translation and scale.
void decode_packed_transform(uint8_t* rdram, const NodeLoopFrame& frame, uint32_t at) {
    using namespace transform_constants;
    double position_k = load_f64(rdram, position_step);
    double position_b = load_f64(rdram, position_offset);
    double scale_k = load_f64(rdram, scale_step);
    double angle_k = load_f64(rdram, angle_step);
    double angle_b = load_f64(rdram, angle_offset);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        uint32_t word = load_u32(rdram, at + 4 * axis);
        store_f32(rdram, frame.translation + 4 * axis, decoded(word & 0x3FFFFFF, position_k, position_b));
        store_f32(rdram, frame.scale + 4 * axis, decoded(word >> 26, scale_k, 0.0));
    }
    // The z angle is decoded with the scale step, as the game does.
    uint32_t angles = load_u32(rdram, at + 12);
    store_f32(rdram, frame.angles, decoded(angles >> 22, angle_k, angle_b));
    store_f32(rdram, frame.angles + 4, decoded((angles >> 12) & 0x3FF, angle_k, angle_b));
    store_f32(rdram, frame.angles + 8, decoded(angles & 0xFFF, scale_k, angle_b));
}

float to_radians(const uint8_t* rdram, float angle) {
    return cvt_s_d(cvt_d_s(angle) * load_f64(rdram, angle_factor_numerator) /
                   load_f64(rdram, angle_factor_denominator));
}

}  // namespace

namespace generated::levels {

void build_transform(uint8_t* rdram, recomp_context* ctx, const NodeLoopFrame& frame, uint32_t id, uint32_t at) {
    bool packed = load_u32(rdram, level_packed) != 0;
    uint32_t stride = packed ? packed_transform_size : fixed_matrix_size;
    check_list_room(rdram, at, fixed_matrix_size, "transform %u", id);
    read_level_file(rdram, ctx, section_address(rdram, transform_resources, stride * id), at, stride);
    if (packed) {
        decode_packed_transform(rdram, frame, at);
        call_routine(rdram, ctx, func_801FB9E8, frame.float_matrix, frame.angles, frame.translation, frame.scale);
        call_routine(rdram, ctx, func_80085F30, frame.float_matrix, at);
    }
}

}  // namespace generated::levels

// Matrix builder: a0 = destination float matrix, a1 = three angles, a2 = translation, a3 =
// scale (three floats each). The angles become radians by the overlay's factor (z negated);
// the matrix rotates by them, scales its rows and translates.
extern "C" void func_801FB9E8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t angles = argument(rdram, ctx, 1);
    uint32_t translation = argument(rdram, ctx, 2);
    uint32_t scale = argument(rdram, ctx, 3);
    float x = to_radians(rdram, load_f32(rdram, angles));
    float y = to_radians(rdram, load_f32(rdram, angles + 4));
    float z = to_radians(rdram, -load_f32(rdram, angles + 8));
    float sx = sine(rdram, ctx, x);
    float cx = cosine(rdram, ctx, x);
    float sz = sine(rdram, ctx, z);
    float cz = cosine(rdram, ctx, z);
    float sy = sine(rdram, ctx, y);
    float cy = cosine(rdram, ctx, y);
    float s0 = load_f32(rdram, scale);
    float s1 = load_f32(rdram, scale + 4);
    float s2 = load_f32(rdram, scale + 8);
    float cx_sz = cx * sz;
    float sx_sz = sx * sz;
    const float rows[3][3] = {
        {s0 * (cy * cz), s0 * -sz, s0 * -(sy * cz)},
        {s1 * ((sx * sy) + cy * cx_sz), s1 * (cx * cz), s1 * ((sx * cy) - sy * cx_sz)},
        {s2 * ((cx * sy) - cy * sx_sz), s2 * -(sx * cz), s2 * (sy * sx_sz + (cx * cy))},
    };
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            store_f32(rdram, matrix_element(matrix, row, column), rows[row][column]);
        }
        store_f32(rdram, matrix_element(matrix, row, 3), 0.0f);
    }
    for (unsigned column = 0; column < 3; ++column) {
        store_f32(rdram, matrix_element(matrix, 3, column), load_f32(rdram, translation + 4 * column));
    }
    store_f32(rdram, matrix_element(matrix, 3, 3), load_f32(rdram, matrix_corner));
}
