// The graphics library's view and projection builders: the look-at matrix, alone, with the two
// reflection lights and with highlight texture coordinates, the perspective projection, and
// their fixed-point forms. Vectors are single precision; the normalising factors and the
// perspective's angle and normalisation value are computed in double, as the library does.
#include <array>
#include <cstddef>
#include <utility>

#include "generated/routines.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;
using generated::math::store_vector;
using generated::math::Vector3;

namespace {

Vector3 operator*(Vector3 v, float factor) {
    return {v.x * factor, v.y * factor, v.z * factor};
}

Vector3 cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(Vector3 v) {
    return sqrt_s(dot(v, v));
}

// The factor numerator / length, divided in double and rounded to float.
float factor(const uint8_t* rdram, uint32_t numerator, float length) {
    return cvt_s_d(load_f64(rdram, numerator) / cvt_d_s(length));
}

Vector3 normalised(const uint8_t* rdram, Vector3 v, uint32_t numerator) {
    return v * factor(rdram, numerator, length(v));
}

// --- look-at ------------------------------------------------------------------------------

// Doubles of the game's data that the look vector and the right and up vectors are scaled to.
struct LookAtNumerators {
    uint32_t look;
    uint32_t sides;
};

// The double that both the highlight look-at's sides and the first light's highlight are scaled to.
constexpr uint32_t hilite_sides_numerator = 0x8009B388;

constexpr LookAtNumerators look_at_numerators{0x8009B350, 0x8009B358};
constexpr LookAtNumerators reflect_numerators{0x8009B370, 0x8009B378};
constexpr LookAtNumerators hilite_numerators{0x8009B380, hilite_sides_numerator};

struct ViewBasis {
    Vector3 right, up, look;
};

// The look vector from the eye to the target, right = up x look, up = look x right.
ViewBasis view_basis(const uint8_t* rdram, Vector3 eye, Vector3 target, Vector3 up, LookAtNumerators numerators) {
    ViewBasis basis{};
    basis.look = normalised(rdram, target - eye, numerators.look);
    basis.right = normalised(rdram, cross(up, basis.look), numerators.sides);
    basis.up = normalised(rdram, cross(basis.look, basis.right), numerators.sides);
    return basis;
}

// Columns 0, 1, 2 of rows 0-2 take right, up and look; row 3 moves the eye to the origin.
void store_view_matrix(uint8_t* rdram, uint32_t matrix, const ViewBasis& basis, Vector3 eye) {
    const Vector3 columns[3] = {basis.right, basis.up, basis.look};
    for (unsigned column = 0; column < 3; ++column) {
        store_f32(rdram, matrix_element(matrix, 0, column), columns[column].x);
        store_f32(rdram, matrix_element(matrix, 1, column), columns[column].y);
        store_f32(rdram, matrix_element(matrix, 2, column), columns[column].z);
        store_f32(rdram, matrix_element(matrix, 3, column), -dot(eye, columns[column]));
    }
    for (unsigned row = 0; row < 3; ++row) {
        store_f32(rdram, matrix_element(matrix, row, 3), 0.0f);
    }
    store_f32(rdram, matrix_element(matrix, 3, 3), 1.0f);
}

// A unit-vector component as a signed byte (x 128): clamped above at 127, not below, so -1.0
// gives 0x80; the low byte of the truncation otherwise.
uint8_t direction_byte(float component) {
    float scaled = component * 128.0f;
    return scaled < 127.0f ? static_cast<uint8_t>(trunc_w_s(scaled)) : 0x7F;
}

// The two reflection lights: light 0 black along right, light 1 with green 0x80 along up.
// Bytes 0x0B-0x0F and 0x1B-0x1F are left as they are.
void store_look_at_lights(uint8_t* rdram, uint32_t lights, const ViewBasis& basis) {
    const Vector3 directions[2] = {basis.right, basis.up};
    for (unsigned light = 0; light < 2; ++light) {
        uint32_t record = lights + 0x10 * light;
        uint8_t green = light == 1 ? 0x80 : 0x00;
        for (uint32_t colour = 0; colour < 8; colour += 4) {  // the colour, then its copy
            store_u8(rdram, record + colour, 0);
            store_u8(rdram, record + colour + 1, green);
            store_u8(rdram, record + colour + 2, 0);
            store_u8(rdram, record + colour + 3, 0);
        }
        store_u8(rdram, record + 8, direction_byte(directions[light].x));
        store_u8(rdram, record + 9, direction_byte(directions[light].y));
        store_u8(rdram, record + 10, direction_byte(directions[light].z));
    }
}

// --- highlights ---------------------------------------------------------------------------

// Doubles of the game's data for one light's highlight: the numerator that its direction and
// half vector are scaled to, and the length the half vector must pass.
struct HighlightData {
    uint32_t numerator;
    uint32_t threshold;
};

constexpr HighlightData light_1_highlight{hilite_sides_numerator, 0x8009B390};
constexpr HighlightData light_2_highlight{0x8009B398, 0x8009B3A0};

struct TextureSize {
    int32_t width, height;
};

int32_t times(int32_t value, uint32_t factor) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) * factor);
}

// 4 size + 2 (size x cosine), truncated: the texture coordinate of a half vector.
int32_t highlight_coordinate(int32_t size, float cosine) {
    float spread = cvt_s_w(size) * cosine;
    return trunc_w_s(cvt_s_w(times(size, 4)) + (spread + spread));
}

// Normalises the light direction (in place: the caller stores it back) and gives the
// highlight coordinates of the half vector between it and the look vector.
std::pair<int32_t, int32_t> highlight(const uint8_t* rdram, Vector3& direction, const ViewBasis& basis,
                                      TextureSize size, HighlightData data) {
    direction = normalised(rdram, direction, data.numerator);
    Vector3 half = direction + basis.look;
    float half_length = length(half);
    if (!(cvt_d_s(half_length) > load_f64(rdram, data.threshold))) {
        return {times(size.width, 2), times(size.height, 2)};
    }
    half = half * factor(rdram, data.numerator, half_length);
    return {highlight_coordinate(size.width, dot(half, basis.right)),
            highlight_coordinate(size.height, dot(half, basis.up))};
}

// --- perspective --------------------------------------------------------------------------

// Doubles of the game's data: degrees to radians, the sum of near and far up to which the
// normalisation value saturates at 0xFFFF, and the numerator that sum divides.
struct PerspectiveData {
    uint32_t degrees_to_radians;
    uint32_t saturation;
    uint32_t normalisation_numerator;
};

constexpr PerspectiveData float_perspective_data{0x8009B3B0, 0x8009B3B8, 0x8009B3C0};
constexpr PerspectiveData fixed_perspective_data{0x8009B3D0, 0x8009B3D8, 0x8009B3E0};

struct Perspective {
    uint32_t normalisation;  // address of the 16-bit normalisation value, or 0
    float fovy, aspect, near_plane, far_plane, scale;
};

uint16_t perspective_normalisation(const uint8_t* rdram, float near_plus_far, const PerspectiveData& data) {
    double depth = cvt_d_s(near_plus_far);
    if (load_f64(rdram, data.saturation) >= depth) {
        return 0xFFFF;
    }
    auto value =
        static_cast<uint16_t>(unsigned_truncation(load_f64(rdram, data.normalisation_numerator) / depth, 2147483648.0));
    return value == 0 ? 1 : value;
}

void build_perspective(uint8_t* rdram, recomp_context* ctx, uint32_t matrix, const Perspective& p,
                       const PerspectiveData& data) {
    set_identity(rdram, ctx, matrix);
    float angle = cvt_s_d(cvt_d_s(p.fovy) * load_f64(rdram, data.degrees_to_radians));
    float half_angle = angle / 2.0f;
    float cotangent = cosine(rdram, ctx, half_angle) / sine(rdram, ctx, half_angle);
    float near_plus_far = p.near_plane + p.far_plane;
    float near_minus_far = p.near_plane - p.far_plane;
    store_f32(rdram, matrix_element(matrix, 0, 0), cotangent / p.aspect);
    store_f32(rdram, matrix_element(matrix, 1, 1), cotangent);
    store_f32(rdram, matrix_element(matrix, 2, 2), near_plus_far / near_minus_far);
    store_f32(rdram, matrix_element(matrix, 2, 3), -1.0f);
    store_f32(rdram, matrix_element(matrix, 3, 2), ((p.near_plane + p.near_plane) * p.far_plane) / near_minus_far);
    store_f32(rdram, matrix_element(matrix, 3, 3), 0.0f);
    for (uint32_t element = matrix; element < matrix + float_matrix_size; element += 4) {
        store_f32(rdram, element, load_f32(rdram, element) * p.scale);  // the zeros too
    }
    if (p.normalisation != 0) {
        store_u16(rdram, p.normalisation, perspective_normalisation(rdram, near_plus_far, data));
    }
}

// --- fixed-point forms --------------------------------------------------------------------

// The frame of a fixed-point form built through a float builder: the stack words of the
// builder's call (its `slots` argument slots past a3), then the float temporary at the next
// 8-byte boundary.
namespace float_temporary_frame {
constexpr uint32_t temporary(unsigned slots) {
    return (call_frame_size(slots - 4) + 7) & ~7u;
}
constexpr uint32_t size(unsigned slots) {
    return temporary(slots) + float_matrix_size;
}
}  // namespace float_temporary_frame

// The fixed-point perspective's frame: the float temporary above the register slots.
namespace fixed_perspective_frame {
constexpr uint32_t temporary = 0x10;
constexpr uint32_t size = temporary + float_matrix_size;
}  // namespace fixed_perspective_frame

// Calls `float_builder` with the routine's own arguments, a float temporary of its frame in
// place of a0 (the stack arguments copied into the frame's outgoing words), then converts
// the temporary into the fixed-point matrix at a0.
template <std::size_t Slots>
void build_through_float_temporary(uint8_t* rdram, recomp_context* ctx, recomp_func_t* float_builder) {
    std::array<uint32_t, Slots> words{};
    for (unsigned n = 0; n < Slots; ++n) {
        words[n] = argument(rdram, ctx, n);
    }
    StackFrame frame(rdram, ctx, float_temporary_frame::size(Slots));
    uint32_t temporary = frame.address(float_temporary_frame::temporary(Slots));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        frame.call(float_builder, temporary, words[I + 1]...);
    }
    (std::make_index_sequence<Slots - 1>{});
    frame.call(func_80085F30, temporary, words[0]);
}

}  // namespace

// Look-at view matrix: a0 = matrix; eye a1..a3, target sp + 0x10..0x18, up sp + 0x1C..0x24.
extern "C" void func_800847D0(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, eye_x, eye_y, eye_z, target_x, target_y, target_z, up_x, up_y, up_z] =
        read_arguments<uint32_t, float, float, float, float, float, float, float, float, float>(rdram, ctx);
    Vector3 eye{eye_x, eye_y, eye_z};
    set_identity(rdram, ctx, matrix);
    ViewBasis basis = view_basis(rdram, eye, {target_x, target_y, target_z}, {up_x, up_y, up_z}, look_at_numerators);
    store_view_matrix(rdram, matrix, basis, eye);
}

// Look-at matrix and its reflection lights: a0 = matrix, a1 = lights; eye a2, a3, sp + 0x10;
// target sp + 0x14..0x1C; up sp + 0x20..0x28.
extern "C" void func_80084EE0(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, lights, eye_x, eye_y, eye_z, target_x, target_y, target_z, up_x, up_y, up_z] =
        read_arguments<uint32_t, uint32_t, float, float, float, float, float, float, float, float, float>(rdram, ctx);
    Vector3 eye{eye_x, eye_y, eye_z};
    set_identity(rdram, ctx, matrix);
    ViewBasis basis = view_basis(rdram, eye, {target_x, target_y, target_z}, {up_x, up_y, up_z}, reflect_numerators);
    store_look_at_lights(rdram, lights, basis);
    store_view_matrix(rdram, matrix, basis, eye);
}

// The fixed-point look-at with lights: a0 = fixed-point matrix, the rest as func_80084EE0.
extern "C" void func_80085458(uint8_t* rdram, recomp_context* ctx) {
    build_through_float_temporary<11>(rdram, ctx, func_80084EE0);
}

// Look-at matrix, reflection lights and highlight coordinates: a0 = matrix, a1 = lights,
// a2 = highlight coordinates; eye a3, sp + 0x10, 0x14; target sp + 0x18..0x20; up
// sp + 0x24..0x2C; light directions sp + 0x30..0x38 and 0x3C..0x44; texture width and height
// sp + 0x48, 0x4C. The light directions are normalised in their argument words.
extern "C" void func_800854D0(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, lights, coordinates, eye_x, eye_y, eye_z, target_x, target_y, target_z, up_x, up_y, up_z, light_1_x,
          light_1_y, light_1_z, light_2_x, light_2_y, light_2_z, width, height] =
        read_arguments<uint32_t, uint32_t, uint32_t, float, float, float, float, float, float, float, float, float,
                       float, float, float, float, float, float, int32_t, int32_t>(rdram, ctx);
    constexpr unsigned light_1_slot = 12;  // sp + 0x30
    constexpr unsigned light_2_slot = 15;  // sp + 0x3C
    Vector3 eye{eye_x, eye_y, eye_z};
    Vector3 light_1{light_1_x, light_1_y, light_1_z};
    Vector3 light_2{light_2_x, light_2_y, light_2_z};
    TextureSize size{width, height};

    set_identity(rdram, ctx, matrix);
    ViewBasis basis = view_basis(rdram, eye, {target_x, target_y, target_z}, {up_x, up_y, up_z}, hilite_numerators);
    auto [x1, y1] = highlight(rdram, light_1, basis, size, light_1_highlight);
    store_vector(rdram, stack_argument_address(ctx, light_1_slot), light_1);
    store_u32(rdram, coordinates, static_cast<uint32_t>(x1));
    store_u32(rdram, coordinates + 4, static_cast<uint32_t>(y1));
    auto [x2, y2] = highlight(rdram, light_2, basis, size, light_2_highlight);
    store_vector(rdram, stack_argument_address(ctx, light_2_slot), light_2);
    store_u32(rdram, coordinates + 8, static_cast<uint32_t>(x2));
    store_u32(rdram, coordinates + 12, static_cast<uint32_t>(y2));
    store_look_at_lights(rdram, lights, basis);
    store_view_matrix(rdram, matrix, basis, eye);
}

// The fixed-point look-at with lights and highlights: a0 = fixed-point matrix, the rest as
// func_800854D0.
extern "C" void func_80085E54(uint8_t* rdram, recomp_context* ctx) {
    build_through_float_temporary<20>(rdram, ctx, func_800854D0);
}

// Perspective projection: a0 = matrix, a1 = address of the 16-bit normalisation value or 0,
// a2 = vertical field of view in degrees, a3 = aspect ratio, sp + 0x10 near, sp + 0x14 far,
// sp + 0x18 the scale applied to every element.
extern "C" void func_80086340(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, normalisation, fovy, aspect, near_plane, far_plane, scale] =
        read_arguments<uint32_t, uint32_t, float, float, float, float, float>(rdram, ctx);
    build_perspective(rdram, ctx, matrix, {normalisation, fovy, aspect, near_plane, far_plane, scale},
                      float_perspective_data);
}

// The fixed-point perspective: built with constants of its own in a float temporary of the
// routine's frame, then converted into a0.
extern "C" void func_800864F0(uint8_t* rdram, recomp_context* ctx) {
    auto [fixed, normalisation, fovy, aspect, near_plane, far_plane, scale] =
        read_arguments<uint32_t, uint32_t, float, float, float, float, float>(rdram, ctx);
    StackFrame frame(rdram, ctx, fixed_perspective_frame::size);
    uint32_t temporary = frame.address(fixed_perspective_frame::temporary);
    build_perspective(rdram, ctx, temporary, {normalisation, fovy, aspect, near_plane, far_plane, scale},
                      fixed_perspective_data);
    frame.call(func_80085F30, temporary, fixed);
}
