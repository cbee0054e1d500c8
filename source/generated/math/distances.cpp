// The game's fast distance estimates, which avoid the square root: the larger magnitude plus
// the smaller one times a pair of weights, with one weight pair per branch (the weights are
// floats of the game's data, except the doubles of the sorted-weight length).
#include <bit>
#include <utility>

#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"

using namespace recomp;
using generated::math::load_vector;

namespace {

// Each weight pair is two consecutive floats; the first address names the pair. A branch's
// pair is taken when its own operand is the larger one.
constexpr uint32_t ground_x_larger = 0x80099088;
constexpr uint32_t ground_z_larger = 0x80099080;
constexpr uint32_t space_x_larger = 0x80099090;
constexpr uint32_t space_z_larger = 0x80099098;
constexpr uint32_t space_height_larger = 0x800990A8;
constexpr uint32_t space_ground_larger = 0x800990A0;
constexpr uint32_t plane_x_larger = 0x800990B8;
constexpr uint32_t plane_y_larger = 0x800990B0;
constexpr uint32_t points_x_larger = 0x800990C8;
constexpr uint32_t points_y_larger = 0x800990C0;

constexpr uint32_t sorted_middle_weight = 0x800992B8;    // double
constexpr uint32_t sorted_smallest_weight = 0x800992C0;  // double

// |v| as these estimates take it: anything not above 0 is negated (0.0 becomes -0.0, which
// changes no sum).
float magnitude(float v) {
    return v > 0.0f ? v : -v;
}

// first + (second w1) w2 with the weight pair `first_larger` when first > second (strictly);
// otherwise second + (first w1) w2 with the pair `second_larger`.
float estimate(const uint8_t* rdram, float first, float second, uint32_t first_larger, uint32_t second_larger) {
    if (first > second) {
        return first + (second * load_f32(rdram, first_larger)) * load_f32(rdram, first_larger + 4);
    }
    return second + (first * load_f32(rdram, second_larger)) * load_f32(rdram, second_larger + 4);
}

float float_of(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// Two 3-vectors passed by value: six words, a0..a3 then the caller's stack words.
struct VectorPair {
    generated::math::Vector3 a;
    generated::math::Vector3 b;
};

VectorPair vectors_by_value(const uint8_t* rdram, const recomp_context* ctx) {
    auto [ax, ay, az, bx, by, bz] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    return {{float_of(ax), float_of(ay), float_of(az)}, {float_of(bx), float_of(by), float_of(bz)}};
}

}  // namespace

// Horizontal (x/z) distance estimate between the vectors a (a0..a2) and b (a3, sp+0x10,
// sp+0x14), in f0.
extern "C" void func_800422A0(uint8_t* rdram, recomp_context* ctx) {
    auto [a, b] = vectors_by_value(rdram, ctx);
    float dx = magnitude(a.x - b.x);
    float dz = magnitude(a.z - b.z);
    set_result_f32(ctx, estimate(rdram, dx, dz, ground_x_larger, ground_z_larger));
}

// 3D distance estimate between the vectors a and b passed like func_800422A0's, in f0: the
// ground estimate first, then combined with the height difference.
extern "C" void func_8004233C(uint8_t* rdram, recomp_context* ctx) {
    auto [a, b] = vectors_by_value(rdram, ctx);
    float dx = magnitude(a.x - b.x);
    float dz = magnitude(a.z - b.z);
    float ground = estimate(rdram, dx, dz, space_x_larger, space_z_larger);
    float dy = magnitude(a.y - b.y);
    set_result_f32(ctx, estimate(rdram, dy, ground, space_height_larger, space_ground_larger));
}

// Length estimate of the 2D vector (f12, f14), in f0.
extern "C" void func_80042440(uint8_t* rdram, recomp_context* ctx) {
    auto [x, y] = read_arguments<float, float>(rdram, ctx);
    set_result_f32(ctx, estimate(rdram, magnitude(x), magnitude(y), plane_x_larger, plane_y_larger));
}

// Distance estimate between the 2D points a (a0, a1) and b (a2, a3) passed by value, in f0.
extern "C" void func_800424B4(uint8_t* rdram, recomp_context* ctx) {
    auto [ax, ay, bx, by] = read_arguments<uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    float dx = magnitude(float_of(ax) - float_of(bx));
    float dy = magnitude(float_of(ay) - float_of(by));
    set_result_f32(ctx, estimate(rdram, dx, dy, points_x_larger, points_y_larger));
}

// Length estimate of the 3-vector at a0, in f0: the magnitudes sorted by three exchanges, then
// largest + middle w1 + smallest w2 in double.
extern "C" void func_80044A14(uint8_t* rdram, recomp_context* ctx) {
    uint32_t vector = argument(rdram, ctx, 0);
    auto [x, y, z] = load_vector(rdram, vector);
    auto absolute = [](float v) {
        return v < 0.0f ? -v : v;
    };
    float largest = absolute(x);
    float middle = absolute(y);
    float smallest = absolute(z);
    if (largest < middle) {
        std::swap(largest, middle);
    }
    if (largest < smallest) {
        std::swap(largest, smallest);
    }
    if (middle < smallest) {
        std::swap(middle, smallest);
    }
    double sum = (cvt_d_s(largest) + cvt_d_s(middle) * load_f64(rdram, sorted_middle_weight)) +
                 cvt_d_s(smallest) * load_f64(rdram, sorted_smallest_weight);
    set_result_f32(ctx, cvt_s_d(sum));
}
