// Plain float vector routines: interpolation, normalisation, reflection, the centre of a box
// on the ground plane, the point of a segment at a given z and the meeting of a line with a
// plane. Single precision throughout, except where a constant of the game's data is a double.
#include <cmath>

#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"

using namespace recomp;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;

namespace {

constexpr uint32_t unit_length = 0x80099078;         // float divided by the length
constexpr uint32_t zero_length_factor = 0x8009907C;  // float: the factor of a zero vector
constexpr uint32_t box_centre_weight = 0x800992B0;   // float
constexpr uint32_t parallel_limit = 0x800992D0;      // double: smallest |direction . normal|

// Box: corner A at +0, corner B at +12.
constexpr uint32_t box_corner_b = 12;
// Plane: normal at +0, offset d at +12 (P lies on it when P . n + d = 0).
constexpr uint32_t plane_offset = 12;

}  // namespace

// out (a2) = (b - a) t + a for the vectors a (a0) and b (a1) and t (a3, float bits); each
// component is read before it is written, so out may be a or b.
extern "C" void func_80041948(uint8_t* rdram, recomp_context* ctx) {
    auto [a, b, out, t] = read_arguments<uint32_t, uint32_t, uint32_t, float>(rdram, ctx);
    for (uint32_t offset = 0; offset < 12; offset += 4) {
        float from = load_f32(rdram, a + offset);
        float to = load_f32(rdram, b + offset);
        store_f32(rdram, out + offset, (to - from) * t + from);
    }
}

// Normalises the vector at a0 in place and returns its length in f0. The vector is multiplied
// by a float of the game's data divided by the length, or by another float of the game's data
// when the length is 0 (a not-a-number length is divided).
extern "C" void func_80042204(uint8_t* rdram, recomp_context* ctx) {
    uint32_t vector = argument(rdram, ctx, 0);
    Vector3 v = load_vector(rdram, vector);
    call_routine(rdram, ctx, func_80084640, (v.x * v.x + v.y * v.y) + v.z * v.z);
    float length = result_f32(ctx);
    float factor = length != 0.0f ? load_f32(rdram, unit_length) / length : load_f32(rdram, zero_length_factor);
    store_vector(rdram, vector, {v.x * factor, v.y * factor, v.z * factor});
    set_result_f32(ctx, length);
}

// out (a2) = v - 2 (v . n) n for the vectors v (a0) and n (a1); n is taken as it is, not
// normalised.
extern "C" void func_80044D50(uint8_t* rdram, recomp_context* ctx) {
    uint32_t v_address = argument(rdram, ctx, 0);
    uint32_t n_address = argument(rdram, ctx, 1);
    uint32_t out = argument(rdram, ctx, 2);
    Vector3 v = load_vector(rdram, v_address);
    Vector3 n = load_vector(rdram, n_address);
    float along = dot(v, n);
    along = along + along;
    store_vector(rdram, out, {v.x - along * n.x, v.y - along * n.y, v.z - along * n.z});
}

// The point of the box at a1 between its corners at a weight of the game's data, on the
// ground plane: x and z truncated to whole units and returned by value as two halfwords
// written at a0 (one 4-byte record), with v0 = a0.
extern "C" void func_800449AC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t box = argument(rdram, ctx, 1);
    Vector3 a = load_vector(rdram, box);
    Vector3 b = load_vector(rdram, box + box_corner_b);
    float weight = load_f32(rdram, box_centre_weight);
    int32_t x = trunc_w_s((b.x - a.x) * weight + a.x);
    int32_t z = trunc_w_s((b.z - a.z) * weight + a.z);
    generated::math::store_halfword_pair(rdram, record, static_cast<uint32_t>(x), static_cast<uint32_t>(z));
    set_result(ctx, record);
}

// The point at z = a2 (float bits) of the line through the points at a0 and a1, stored at a3.
// Points with equal z divide by zero: the result is what the float division gives.
extern "C" void func_80044C0C(uint8_t* rdram, recomp_context* ctx) {
    auto [a_address, b_address, z, out] = read_arguments<uint32_t, uint32_t, float, uint32_t>(rdram, ctx);
    Vector3 a = load_vector(rdram, a_address);
    Vector3 b = load_vector(rdram, b_address);
    float t = (a.z - z) / (a.z - b.z);
    store_f32(rdram, out, a.x - (a.x - b.x) * t);
    store_f32(rdram, out + 8, z);
    store_f32(rdram, out + 4, a.y - (a.y - b.y) * t);
}

// Where the line through the points at a1 and a2 meets the plane at a0 (anywhere on the line,
// not only between the points): stored at a3 with v0 = 1; v0 = 0 and a3 untouched when the
// line is nearly parallel to the plane.
extern "C" void func_80044C5C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t plane = argument(rdram, ctx, 0);
    uint32_t a_address = argument(rdram, ctx, 1);
    uint32_t b_address = argument(rdram, ctx, 2);
    uint32_t out = argument(rdram, ctx, 3);
    Vector3 normal = load_vector(rdram, plane);
    Vector3 a = load_vector(rdram, a_address);
    Vector3 b = load_vector(rdram, b_address);
    Vector3 direction{b.x - a.x, b.y - a.y, b.z - a.z};
    float along = dot(direction, normal);
    float distance = dot(a, normal) + load_f32(rdram, plane + plane_offset);
    if (load_f64(rdram, parallel_limit) > cvt_d_s(std::fabs(along))) {
        set_result(ctx, 0);
        return;
    }
    float t = -distance / along;
    store_vector(rdram, out, {a.x + t * direction.x, a.y + t * direction.y, a.z + t * direction.z});
    set_result(ctx, 1);
}
