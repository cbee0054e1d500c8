// Transforms from three float rotation angles, a scale and a translation, as the game places
// objects and model parts: into a full float matrix or the compact 4x3 form, with no scale, a
// uniform one or one per axis. Each angle becomes a 16-bit angle separately for its sine and
// its cosine, through a pair of doubles of the game's data that belongs to the builder and the
// lookup (multiplier, then the threshold of the unsigned conversion), and the table sine and
// cosine give the rotation table precision.
#include <array>
#include <cstdint>

#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "math/matrix_layout.h"
#include "math/table_trigonometry.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::math;

namespace {

// The first of the twelve doubles of each builder, in the order sine of angle 1 (multiplier,
// threshold), cosine of angle 1, sine of angle 2, ... cosine of angle 3.
constexpr uint32_t uniform_scale_matrix_conversions = 0x800990E8;
constexpr uint32_t axis_scale_matrix_conversions = 0x80099150;
constexpr uint32_t unscaled_4x3_conversions = 0x800991B8;
constexpr uint32_t uniform_scale_4x3_conversions = 0x80099218;

// Floats: element (3, 3) of the two full-matrix builders.
constexpr uint32_t uniform_scale_matrix_homogeneous = 0x80099148;
constexpr uint32_t axis_scale_matrix_homogeneous = 0x800991B0;

using Floats3 = std::array<float, 3>;

// The 16-bit angle of one lookup: the angle widened, times the lookup's multiplier.
uint32_t lookup_angle(const uint8_t* rdram, float angle, uint32_t constants) {
    return angle_from_product(cvt_d_s(angle) * load_f64(rdram, constants), load_f64(rdram, constants + 8));
}

// The rotation about x by angle 1, then y by angle 2, then z by angle 3 (for row vectors).
Block3 rotation(uint8_t* rdram, recomp_context* ctx, const Floats3& angles, uint32_t conversions) {
    std::array<float, 3> s{};
    std::array<float, 3> c{};
    for (unsigned k = 0; k < 3; ++k) {
        uint32_t pair = conversions + 32 * k;
        s[k] = table_sine(rdram, ctx, lookup_angle(rdram, angles[k], pair));
        c[k] = table_cosine(rdram, ctx, lookup_angle(rdram, angles[k], pair + 16));
    }
    auto [s1, s2, s3] = s;
    auto [c1, c2, c3] = c;
    return {{
        {c3 * c2, s3 * c2, -s2},
        {(s1 * s2) * c3 - c1 * s3, (s1 * s2) * s3 + c1 * c3, s1 * c2},
        {(c1 * s2) * c3 + s1 * s3, (c1 * s2) * s3 - s1 * c3, c1 * c2},
    }};
}

// Row i times scale[i]: the scale acts along the object's own axes, before the rotation.
Block3 scaled(Block3 rows, const Floats3& scale) {
    for (unsigned row = 0; row < 3; ++row) {
        for (float& element : rows[row]) {
            element = element * scale[row];
        }
    }
    return rows;
}

void store_full_matrix(uint8_t* rdram, uint32_t out, const Block3& rows, const Floats3& translation,
                       uint32_t homogeneous) {
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            store_f32(rdram, matrix_element(out, row, column), rows[row][column]);
        }
        store_f32(rdram, matrix_element(out, row, 3), 0.0f);
    }
    for (unsigned column = 0; column < 3; ++column) {
        store_f32(rdram, matrix_element(out, 3, column), translation[column]);
    }
    store_f32(rdram, matrix_element(out, 3, 3), load_f32(rdram, homogeneous));
}

void store_compact_matrix(uint8_t* rdram, uint32_t out, const Block3& rows, const Floats3& translation) {
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            store_f32(rdram, matrix4x3_element(out, row, column), rows[row][column]);
        }
    }
    for (unsigned column = 0; column < 3; ++column) {
        store_f32(rdram, matrix4x3_element(out, 3, column), translation[column]);
    }
}

}  // namespace

// Float matrix at a0 from the angles a1-a3, the uniform scale at sp+0x10 and the translation
// at sp+0x14..0x1C (float bits).
extern "C" void func_80042CF4(uint8_t* rdram, recomp_context* ctx) {
    auto [out, a1, a2, a3, scale, x, y, z] =
        read_arguments<uint32_t, float, float, float, float, float, float, float>(rdram, ctx);
    Block3 rows = scaled(rotation(rdram, ctx, {a1, a2, a3}, uniform_scale_matrix_conversions), {scale, scale, scale});
    store_full_matrix(rdram, out, rows, {x, y, z}, uniform_scale_matrix_homogeneous);
}

// Float matrix at a0 from the angles a1-a3, the scales along x, y, z at sp+0x10..0x18 and the
// translation at sp+0x1C..0x24 (float bits).
extern "C" void func_80043074(uint8_t* rdram, recomp_context* ctx) {
    auto [out, a1, a2, a3, sx, sy, sz, x, y, z] =
        read_arguments<uint32_t, float, float, float, float, float, float, float, float, float>(rdram, ctx);
    Block3 rows = scaled(rotation(rdram, ctx, {a1, a2, a3}, axis_scale_matrix_conversions), {sx, sy, sz});
    store_full_matrix(rdram, out, rows, {x, y, z}, axis_scale_matrix_homogeneous);
}

// Compact 4x3 matrix at a0 from the angles a1-a3 and the translation at sp+0x10..0x18,
// unscaled.
extern "C" void func_800435D4(uint8_t* rdram, recomp_context* ctx) {
    auto [out, a1, a2, a3, x, y, z] = read_arguments<uint32_t, float, float, float, float, float, float>(rdram, ctx);
    store_compact_matrix(rdram, out, rotation(rdram, ctx, {a1, a2, a3}, unscaled_4x3_conversions), {x, y, z});
}

// Compact 4x3 matrix at a0 from the angles a1-a3, the uniform scale at sp+0x10 and the
// translation at sp+0x14..0x1C.
extern "C" void func_800438F8(uint8_t* rdram, recomp_context* ctx) {
    auto [out, a1, a2, a3, scale, x, y, z] =
        read_arguments<uint32_t, float, float, float, float, float, float, float>(rdram, ctx);
    Block3 rows = scaled(rotation(rdram, ctx, {a1, a2, a3}, uniform_scale_4x3_conversions), {scale, scale, scale});
    store_compact_matrix(rdram, out, rows, {x, y, z});
}
