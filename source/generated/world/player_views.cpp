// The player views' own small routines: taking and freeing records of the view table, a view's
// initialisation, the setters of a view's state, the orbit point, the move in the view's frame
// and a point offset along the view's axes.
#include "generated/routines.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "world/player_view_layout.h"

using namespace recomp;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::float_matrix_size;
namespace view = generated::world::player_view;

namespace {

constexpr uint32_t orbit_axis_length = 0x80096168;   // float
constexpr uint32_t initial_aspect = 0x80096160;      // float
constexpr uint32_t initial_angle_rate = 0x80096164;  // float

// Stores the three words at a1, a2, a3 at record + offset.
void store_three_arguments(uint8_t* rdram, recomp_context* ctx, uint32_t offset) {
    uint32_t record = argument(rdram, ctx, 0);
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, record + offset + 4 * k, argument(rdram, ctx, 1 + k));
    }
}

// Stores a1 as the target pointer and a2, a3 and the first stack word as its offset.
void store_target(uint8_t* rdram, recomp_context* ctx, uint32_t target_offset, uint32_t offset_offset) {
    uint32_t record = argument(rdram, ctx, 0);
    store_u32(rdram, record + target_offset, argument(rdram, ctx, 1));
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, record + offset_offset + 4 * k, argument(rdram, ctx, 2 + k));
    }
}

// The orbit point's frame: the point transform's stack arguments, then the pitch and yaw
// rotations, their product and the turned offset.
namespace orbit_frame {
constexpr uint32_t pitch_rotation = 0x20;
constexpr uint32_t yaw_rotation = pitch_rotation + float_matrix_size;
constexpr uint32_t rotation = yaw_rotation + float_matrix_size;
constexpr uint32_t offset = rotation + float_matrix_size;
constexpr uint32_t size = offset + 16;
}  // namespace orbit_frame

// The move's frame: the point transform's stack arguments, then the rotation by the view's
// angles and the turned displacement.
namespace move_frame {
constexpr uint32_t rotation = 0x20;
constexpr uint32_t offset = rotation + float_matrix_size;
constexpr uint32_t size = offset + 16;
}  // namespace move_frame

}  // namespace

// a0 = first view, a1 = count: takes the first of count consecutive views whose in_use is 0,
// marking it in use, and returns it; 0 when all are in use.
extern "C" void func_8000910C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first = argument(rdram, ctx, 0);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 1));
    for (int32_t i = 0; i < count; ++i) {
        uint32_t record = first + view::size * i;
        if (load_u32(rdram, record + view::in_use) == 0) {
            store_u32(rdram, record + view::in_use, 1);
            set_result(ctx, record);
            return;
        }
    }
    set_result(ctx, 0);
}

// a0 = first view, a1 = count: frees count consecutive views (nothing when count <= 0).
extern "C" void func_800090E8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first = argument(rdram, ctx, 0);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 1));
    for (int32_t i = 0; i < count; ++i) {
        store_u32(rdram, first + view::size * i + view::in_use, 0);
    }
}

// a0 = view, a1 = mode, a2, a3, stack word 0 = focus, stack words 1..3 = angles, stack word 4 =
// fov (floats as bits): a fresh view that follows nothing, with the game's aspect and angle
// rate. The targets' offsets, the angle target and in_use keep their values.
extern "C" void func_80009794(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, record + view::focus + 4 * k, argument(rdram, ctx, 2 + k));
    }
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, record + view::angles + 4 * k, argument(rdram, ctx, 5 + k));
    }
    store_u32(rdram, record + view::fov, argument(rdram, ctx, 8));
    store_u32(rdram, record + view::mode, argument(rdram, ctx, 1));
    for (uint32_t field : {view::follow_flags, view::position_target, view::look_target, view::distance, view::pull_in,
                           view::word_0ac, view::word_0b0, view::word_0b8, view::update_routine, view::next}) {
        store_u32(rdram, record + field, 0);
    }
    store_u32(rdram, record + view::aspect, load_u32(rdram, initial_aspect));
    store_u32(rdram, record + view::angle_rate, load_u32(rdram, initial_angle_rate));
}

// a0 = address, a1 = word: stores the word.
extern "C" void func_80009770(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1));
}

// a0 = address: stores 0 there.
extern "C" void func_80009778(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, argument(rdram, ctx, 0), 0);
}

// a0 = view, a1..a3 and stack words 0..2: focus x, y, z and angles 0..2.
extern "C" void func_80009834(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, record + view::focus + 4 * k, argument(rdram, ctx, 1 + k));
    }
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, record + view::angles + 4 * k, argument(rdram, ctx, 4 + k));
    }
}

// a0 = view, a1..a3: focus.
extern "C" void func_8000985C(uint8_t* rdram, recomp_context* ctx) {
    store_three_arguments(rdram, ctx, view::focus);
}

// a0 = view, a1..a3: angles.
extern "C" void func_8000986C(uint8_t* rdram, recomp_context* ctx) {
    store_three_arguments(rdram, ctx, view::angles);
}

// a0 = view, a1 = position target, a2, a3, stack word 0: its offset.
extern "C" void func_8000987C(uint8_t* rdram, recomp_context* ctx) {
    store_target(rdram, ctx, view::position_target, view::position_offset);
}

// a0 = view, a1 = angle target, a2, a3, stack word 0: its offset.
extern "C" void func_80009894(uint8_t* rdram, recomp_context* ctx) {
    store_target(rdram, ctx, view::angle_target, view::angle_offset);
}

// a0 = view, a1 = look target, a2, a3, stack word 0: its offset.
extern "C" void func_800098AC(uint8_t* rdram, recomp_context* ctx) {
    store_target(rdram, ctx, view::look_target, view::look_offset);
}

// a0 = out point, a1 = centre, a2 = angles (pitch, yaw), a3 = distance (float bits): the centre
// plus (0, 0, -distance) turned by -pitch about x and then by -yaw about y.
extern "C" void func_80009988(uint8_t* rdram, recomp_context* ctx) {
    auto [out, centre, angles, distance] = read_arguments<uint32_t, uint32_t, uint32_t, float>(rdram, ctx);
    StackFrame frame(rdram, ctx, orbit_frame::size);
    uint32_t pitch_rotation = frame.address(orbit_frame::pitch_rotation);
    uint32_t yaw_rotation = frame.address(orbit_frame::yaw_rotation);
    uint32_t rotation = frame.address(orbit_frame::rotation);
    uint32_t offset = frame.address(orbit_frame::offset);
    float axis = load_f32(rdram, orbit_axis_length);
    frame.call(func_800866C0, pitch_rotation, -load_f32(rdram, angles), axis, 0.0f, 0.0f);
    frame.call(func_800866C0, yaw_rotation, -load_f32(rdram, angles + 4), 0.0f, axis, 0.0f);
    frame.call(func_800861B0, pitch_rotation, yaw_rotation, rotation);
    frame.call(func_8008628C, rotation, 0.0f, 0.0f, -distance, offset, offset + 4, offset + 8);
    Vector3 c = load_vector(rdram, centre);
    Vector3 p = load_vector(rdram, offset);
    store_vector(rdram, out, {c.x + p.x, c.y + p.y, c.z + p.z});
}

// a0 = view, a1..a3 = dx, dy, dz (float bits): moves focus by the displacement turned by the
// view's -pitch and -yaw.
extern "C" void func_800098C4(uint8_t* rdram, recomp_context* ctx) {
    auto [record, dx, dy, dz] = read_arguments<uint32_t, float, float, float>(rdram, ctx);
    StackFrame frame(rdram, ctx, move_frame::size);
    uint32_t rotation = frame.address(move_frame::rotation);
    uint32_t offset = frame.address(move_frame::offset);
    frame.call(func_80086A50, rotation, -load_f32(rdram, record + view::angles),
               -load_f32(rdram, record + view::angles + 4), 0.0f);
    frame.call(func_8008628C, rotation, dx, dy, dz, offset, offset + 4, offset + 8);
    Vector3 f = load_vector(rdram, record + view::focus);
    Vector3 p = load_vector(rdram, offset);
    store_vector(rdram, record + view::focus, {f.x + p.x, f.y + p.y, f.z + p.z});
}

// a0 = view, a1 = point, a2 = s, a3 = t (float bits), stack word 0 = out point: the point plus
// s times column 0 and t times column 1 of the view's rotation.
extern "C" void func_8000B0F8(uint8_t* rdram, recomp_context* ctx) {
    auto [record, point, s, t, out] = read_arguments<uint32_t, uint32_t, float, float, uint32_t>(rdram, ctx);
    Vector3 p = load_vector(rdram, point);
    const uint32_t rotation = record + view::rotation;
    auto r = [&](uint32_t row, uint32_t column) {
        return load_f32(rdram, rotation + 16 * row + 4 * column);
    };
    store_vector(
        rdram, out,
        {(r(0, 0) * s + p.x) + r(0, 1) * t, (r(1, 0) * s + p.y) + r(1, 1) * t, (r(2, 0) * s + p.z) + r(2, 1) * t});
}
