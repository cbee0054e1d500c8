// The game's transform builders: a float 4x4 rotation from three angles in one of two orders,
// with a translation row or none, their fixed-point forms for the signal processor, and the
// setters of a matrix's last row. Everything is single precision except the angle conversion,
// which scales in double.
//
// Order A is Rx(angle 0) Ry(angle 1) Rz(angle 2), x applied first; order B is Rz Ry Rx, z
// applied first (row vectors, so B(a) is the transpose of A(-a)).
#include <array>

#include "generated/routines.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"

using namespace recomp;
using generated::oslib::float_matrix_size;
using generated::oslib::matrix_element;

namespace {

enum class Order {
    x_first,
    z_first
};

// Where a builder finds its constants: the doubles D1 and D2 of the angle conversion
// radians = (float)((double)angle * D1 / D2), and the float it writes into m[3][3] (none for the
// builder that takes it as an argument).
struct BuilderData {
    uint32_t angle_multiplier;
    uint32_t angle_divisor;
    uint32_t last_weight;
};

constexpr BuilderData translated_x_first{0x80097B20, 0x80097B28, 0x80097B30};
constexpr BuilderData translated_z_first{0x80097B38, 0x80097B40, 0x80097B48};
constexpr BuilderData rotation_x_first{0x80097B50, 0x80097B58, 0x80097B60};
constexpr BuilderData rotation_z_first{0x80097B68, 0x80097B70, 0x80097B78};
constexpr BuilderData weighted_z_first{0x80097B80, 0x80097B88, 0};

// The m[3][3] written with a translation row by func_80027D94.
constexpr uint32_t translation_last_weight = 0x80097B90;

struct Sines {
    float sx, cx, sy, cy, sz, cz;
};

// Converts the three angles at `angles` and takes sine then cosine of each, angle 0 first.
Sines angle_sines(uint8_t* rdram, recomp_context* ctx, uint32_t angles, const BuilderData& data) {
    double multiplier = load_f64(rdram, data.angle_multiplier);
    double divisor = load_f64(rdram, data.angle_divisor);
    float radians[3];
    for (uint32_t axis = 0; axis < 3; ++axis) {
        radians[axis] = cvt_s_d(cvt_d_s(load_f32(rdram, angles + 4 * axis)) * multiplier / divisor);
    }
    Sines s{};
    s.sx = generated::oslib::sine(rdram, ctx, radians[0]);
    s.cx = generated::oslib::cosine(rdram, ctx, radians[0]);
    s.sy = generated::oslib::sine(rdram, ctx, radians[1]);
    s.cy = generated::oslib::cosine(rdram, ctx, radians[1]);
    s.sz = generated::oslib::sine(rdram, ctx, radians[2]);
    s.cz = generated::oslib::cosine(rdram, ctx, radians[2]);
    return s;
}

using Rotation3 = std::array<std::array<float, 3>, 3>;

// Products are formed left to right, as the elements are written.
Rotation3 rotation(const Sines& s, Order order) {
    if (order == Order::x_first) {
        return {{
            {s.cy * s.cz, s.cy * s.sz, -s.sy},
            {s.sx * s.sy * s.cz - s.cx * s.sz, s.sx * s.sy * s.sz + s.cx * s.cz, s.sx * s.cy},
            {s.cx * s.sy * s.cz + s.sx * s.sz, s.cx * s.sy * s.sz - s.sx * s.cz, s.cx * s.cy},
        }};
    }
    return {{
        {s.cy * s.cz, s.sx * s.sy * s.cz + s.cx * s.sz, s.sx * s.sz - s.cx * s.sy * s.cz},
        {-(s.cy * s.sz), s.cx * s.cz - s.sx * s.sy * s.sz, s.cx * s.sy * s.sz + s.sx * s.cz},
        {s.sy, -(s.sx * s.cy), s.cx * s.cy},
    }};
}

// The rotation rows with column 3 cleared.
void write_rotation(uint8_t* rdram, uint32_t matrix, const Rotation3& r) {
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            store_f32(rdram, matrix_element(matrix, row, column), r[row][column]);
        }
        store_f32(rdram, matrix_element(matrix, row, 3), 0.0f);
    }
}

using Row3 = std::array<float, 3>;
constexpr Row3 no_translation{0.0f, 0.0f, 0.0f};

Row3 load_row(const uint8_t* rdram, uint32_t vector) {
    return {load_f32(rdram, vector), load_f32(rdram, vector + 4), load_f32(rdram, vector + 8)};
}

// Row 3: the translation, then m[3][3].
void write_last_row(uint8_t* rdram, uint32_t matrix, const Row3& translation, float weight) {
    for (unsigned column = 0; column < 3; ++column) {
        store_f32(rdram, matrix_element(matrix, 3, column), translation[column]);
    }
    store_f32(rdram, matrix_element(matrix, 3, 3), weight);
}

void build(uint8_t* rdram, recomp_context* ctx, uint32_t matrix, uint32_t angles, Order order,
           const BuilderData& data) {
    write_rotation(rdram, matrix, rotation(angle_sines(rdram, ctx, angles, data), order));
}

// A fixed-point member's frame: the float matrix its float twin builds.
namespace fixed_frame {
constexpr uint32_t matrix = 0x18;
constexpr uint32_t size = matrix + float_matrix_size;
}  // namespace fixed_frame

// A fixed-point member: its float twin builds into a matrix of this routine's frame (a1 and a2
// passed on unchanged), which is converted into a0.
void build_fixed(uint8_t* rdram, recomp_context* ctx, recomp_func_t* float_twin) {
    uint32_t output = argument(rdram, ctx, 0);
    uint32_t angles = argument(rdram, ctx, 1);
    uint32_t third = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, fixed_frame::size);
    uint32_t matrix = frame.address(fixed_frame::matrix);
    frame.call(float_twin, matrix, angles, third);
    frame.call(func_80085F30, matrix, output);
}

}  // namespace

// a0 = matrix, a1 = three angles, a2 = translation: order A, the translation in row 3.
extern "C" void func_80027480(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t angles = argument(rdram, ctx, 1);
    uint32_t translation = argument(rdram, ctx, 2);
    build(rdram, ctx, matrix, angles, Order::x_first, translated_x_first);
    write_last_row(rdram, matrix, load_row(rdram, translation), load_f32(rdram, translated_x_first.last_weight));
}

// a0 = matrix, a1 = three angles, a2 = translation: order B, the translation in row 3.
extern "C" void func_8002766C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t angles = argument(rdram, ctx, 1);
    uint32_t translation = argument(rdram, ctx, 2);
    build(rdram, ctx, matrix, angles, Order::z_first, translated_z_first);
    write_last_row(rdram, matrix, load_row(rdram, translation), load_f32(rdram, translated_z_first.last_weight));
}

// a0 = matrix, a1 = three angles: order A, no translation.
extern "C" void func_80027858(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t angles = argument(rdram, ctx, 1);
    build(rdram, ctx, matrix, angles, Order::x_first, rotation_x_first);
    write_last_row(rdram, matrix, no_translation, load_f32(rdram, rotation_x_first.last_weight));
}

// a0 = matrix, a1 = three angles: order B, no translation.
extern "C" void func_80027A28(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t angles = argument(rdram, ctx, 1);
    build(rdram, ctx, matrix, angles, Order::z_first, rotation_z_first);
    write_last_row(rdram, matrix, no_translation, load_f32(rdram, rotation_z_first.last_weight));
}

// a0 = matrix, a1 = three angles, a2 = m[3][3] (float bits): order B, no translation.
extern "C" void func_80027BC4(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, angles, weight] = read_arguments<uint32_t, uint32_t, float>(rdram, ctx);
    build(rdram, ctx, matrix, angles, Order::z_first, weighted_z_first);
    write_last_row(rdram, matrix, no_translation, weight);
}

// The fixed-point forms of the four builders above, into the 64-byte matrix at a0.
extern "C" void func_80027638(uint8_t* rdram, recomp_context* ctx) {
    build_fixed(rdram, ctx, func_80027480);
}
extern "C" void func_80027824(uint8_t* rdram, recomp_context* ctx) {
    build_fixed(rdram, ctx, func_8002766C);
}
extern "C" void func_800279F4(uint8_t* rdram, recomp_context* ctx) {
    build_fixed(rdram, ctx, func_80027858);
}
extern "C" void func_80027D60(uint8_t* rdram, recomp_context* ctx) {
    build_fixed(rdram, ctx, func_80027A28);
}

// a0 = matrix, a1 = 3-vector: row 3 = the vector, m[3][3] from the game's data.
extern "C" void func_80027D94(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t vector = argument(rdram, ctx, 1);
    write_last_row(rdram, matrix, load_row(rdram, vector), load_f32(rdram, translation_last_weight));
}

// a0 = matrix, a1 = m[3][3] (float bits).
extern "C" void func_80027DBC(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, weight] = read_arguments<uint32_t, float>(rdram, ctx);
    store_f32(rdram, matrix_element(matrix, 3, 3), weight);
}
