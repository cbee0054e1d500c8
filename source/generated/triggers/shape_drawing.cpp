// Shape drawing: a shape object's model with its colours faded across the descriptor's time,
// placed by the descriptor's mode bits as a model oriented in the world, a camera-facing sprite,
// a sprite stretched between two points, or a streak along the motion (on the screen or in
// space). The view modes are drawn once per view of the chain, the others once. Each built
// matrix goes, converted to fixed point, into the frame's next matrix slot. The stream and
// ordnance drawers call the draw with shape records of their own, so only the fields listed in
// triggers/shape_layout.h are read.
#include <bit>
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "math/matrix_calls.h"
#include "math/table_trigonometry.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/display_list_layout.h"
#include "rendering/material_commands.h"
#include "system/video_layout.h"
#include "triggers/shape_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::math::angle_from_product;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::table_cosine;
using generated::math::table_sine;
using generated::math::transform_point;
using generated::math::Vector3;
using generated::oslib::float_matrix_size;
using generated::oslib::matrix_element;
using generated::oslib::unsigned_word_to_float;
namespace player_view = generated::world::player_view;
namespace material = generated::rendering::material;

namespace {

Vector3 operator*(Vector3 v, float factor) {
    return {v.x * factor, v.y * factor, v.z * factor};
}

// Floats and doubles of the game's data.
namespace constant {
constexpr uint32_t up_hint = 0x80097440;                    // three floats
constexpr uint32_t progress_without_duration = 0x80097460;  // float
constexpr uint32_t default_scale = 0x80097464;              // float
constexpr uint32_t one = 0x80097468;                        // float: the view axis, the least stretch
constexpr uint32_t stretched_back_margin = 0x8009746C;      // float
constexpr uint32_t stretched_unit_factor = 0x80097470;      // float
constexpr uint32_t stretched_least_length = 0x80097478;     // double
constexpr uint32_t stretched_roll_factor = 0x80097480;      // double
constexpr uint32_t stretched_roll_offset = 0x80097488;      // double
constexpr uint32_t stretched_default = 0x80097490;          // float
constexpr uint32_t stretched_offset_factor = 0x80097494;    // float
constexpr uint32_t stretched_sine_angle = 0x80097498;       // float, then its wrap
constexpr uint32_t stretched_cosine_angle = 0x800974A0;     // float, then its wrap
constexpr uint32_t sprite_margin = 0x800974AC;              // float
constexpr uint32_t streak_margin = 0x800974B0;              // float
constexpr uint32_t streak_unit_factor = 0x800974B4;         // float
constexpr uint32_t streak_velocity_factor = 0x800974B8;     // float
constexpr uint32_t streak_end_margin = 0x800974BC;          // float
constexpr uint32_t streak_least_length = 0x800974C0;        // double
constexpr uint32_t streak_roll_factor = 0x800974C8;         // double
constexpr uint32_t streak_roll_offset = 0x800974D0;         // double
constexpr uint32_t streak_most_stretch = 0x800974D8;        // float
constexpr uint32_t streak_default = 0x800974DC;             // float
constexpr uint32_t streak_offset_rolled = 0x800974E0;       // float, with 0x100000
constexpr uint32_t streak_offset_flipped = 0x800974E4;      // float, with 0x400000
constexpr uint32_t streak_sine_angle = 0x800974E8;          // float, then its wrap
constexpr uint32_t streak_cosine_angle = 0x800974F0;        // float, then its wrap
constexpr uint32_t space_margin = 0x800974F8;               // float
constexpr uint32_t space_speed_factor = 0x80097500;         // double
constexpr uint32_t space_length_factor = 0x80097508;        // double
constexpr uint32_t space_least_length = 0x80097520;         // double (squared)
constexpr uint32_t space_stretch_divisor = 0x80097528;      // double
constexpr uint32_t space_roll_factor = 0x80097540;          // double
constexpr uint32_t space_roll_offset = 0x80097548;          // double
constexpr uint32_t space_centre_factor = 0x80097550;        // double
constexpr uint32_t camera_pull = 0x80097558;                // float
constexpr uint32_t heading_spin_factors = 0x80097560;       // two doubles, then the wrap
constexpr uint32_t pitch_spin_factors = 0x80097578;         // two doubles, then the wrap at +0x10
constexpr uint32_t stretched_split_depth = 0x80097590;      // float
constexpr uint32_t stretched_front_margin = 0x80097594;     // float
constexpr uint32_t vector_default = 0x80097598;             // float
constexpr uint32_t inverse_scales = 0x800975A0;             // three doubles
}  // namespace constant

namespace mode {
constexpr uint32_t camera_sprite = 0x2;
constexpr uint32_t fixed_orientation = 0x4;
constexpr uint32_t pull_to_camera = 0x8;
constexpr uint32_t stretched = 0x20000;
constexpr uint32_t space_streak = 0x40000;
constexpr uint32_t streak_rolled = 0x100000;
constexpr uint32_t streak = 0x200000;
constexpr uint32_t streak_flipped = 0x400000;
constexpr uint32_t screen_streaks = streak_rolled | streak | streak_flipped;
constexpr uint32_t per_view = 0x760006;
constexpr uint32_t oriented = 0x1000000;
constexpr uint32_t rolled = 0x2000000;
constexpr uint32_t tinted = 0x8000000;
constexpr uint32_t main_list = 0x10000000;
constexpr uint32_t spin_added = 0x800000;
constexpr uint32_t copied_scales = 0x3800;    // 0x800, 0x1000, 0x2000: x, y, z
constexpr uint32_t inverse_scales = 0x1C000;  // 0x4000, 0x8000, 0x10000: x, y, z
constexpr uint32_t scale_vector = copied_scales | inverse_scales;
}  // namespace mode

// Draw flags and alpha of the model drawer.
constexpr uint32_t view_mode_flags = 32;
constexpr uint32_t once_mode_flags = 0;
constexpr uint32_t main_list_flags = 256;
constexpr uint32_t placed_flags = 16;
constexpr uint32_t translucent = 254;
constexpr uint32_t opaque = 255;

// The draw's frame: the largest call's stack arguments (the Euler builder's nine), then its own
// colours, vectors, screen points and two float matrices.
namespace draw_frame {
constexpr uint32_t colour_a = 0x38;
constexpr uint32_t colour_b = colour_a + 4;
constexpr uint32_t scale_vector = colour_b + 4;
constexpr uint32_t position = scale_vector + 12;  // P, the drawn position
constexpr uint32_t near_end = position + 12;      // view-space points
constexpr uint32_t far_end = near_end + 12;
constexpr uint32_t world_point = far_end + 12;
constexpr uint32_t angles = world_point + 12;  // heading and pitch halfwords
constexpr uint32_t screen = angles + 4;        // x, y of two screen points
constexpr uint32_t matrix = screen + 16;
constexpr uint32_t second_matrix = matrix + float_matrix_size;
constexpr uint32_t size = second_matrix + float_matrix_size;
}  // namespace draw_frame

uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

Vector3 unit(const Vector3& v) {
    float length = std::sqrt(dot(v, v));
    return v * (1.0f / length);
}

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A 16-bit angle from a float product, wrapped by the float after its factor.
uint32_t angle_of(uint8_t* rdram, float value, uint32_t factor) {
    return unsigned_truncation(value * load_f32(rdram, factor), load_f32(rdram, factor + 4)) & 0xFFFF;
}

struct ShapeDraw {
    uint8_t* rdram;
    recomp_context* ctx;
    StackFrame& frame;
    uint32_t record;
    uint32_t descriptor;
    uint32_t flags;
    uint32_t model;

    uint32_t at(uint32_t offset) const {
        return frame.address(offset);
    }
    float f(uint32_t address) const {
        return load_f32(rdram, address);
    }
    double d(uint32_t address) const {
        return load_f64(rdram, address);
    }
    Vector3 scale() const {
        return load_vector(rdram, record + shape::scale);
    }
    float scale_y() const {
        return f(record + shape::scale + 4);
    }
    float third_spin() const {
        return f(record + shape::spin + 8);
    }

    // The world point at `point` in the view's space, into `out`.
    void to_view(uint32_t view, uint32_t point, uint32_t out) {
        transform(view + player_view::view_matrix, point, out);
    }
    void transform(uint32_t matrix, uint32_t point, uint32_t out) {
        transform_point(frame, matrix, load_vector(rdram, point), out);
    }
    bool in_frustum(uint32_t view, uint32_t view_point, uint32_t margin) {
        return frame.call(func_8002EF70, view, view_point,
                          load_u32(rdram, generated::rendering::scene_settings::near_distance),
                          load_u32(rdram, generated::rendering::scene_settings::far_distance),
                          load_u32(rdram, margin)) != 0;
    }
    // The screen point of a world point through the view's projection, as x, y.
    void project(recomp_func_t* through, uint32_t view, uint32_t point, uint32_t screen_xy) {
        call_routine(rdram, ctx, through, view, point, screen_xy, screen_xy + 4);
    }
    // The size on the screen of one model unit at view depth `depth`.
    float unit_width(uint32_t view, float depth, uint32_t factor) const {
        float half_screen = cvt_s_w(load_s32(rdram, generated::system::screen_width)) / 2.0f;
        return half_screen * scale_y() * f(factor) / (depth * f(view + player_view::frustum_x));
    }
    void rotation_about_view_axis(uint32_t matrix, float angle) {
        frame.call(func_800866C0, matrix, angle, 0.0f, 0.0f, f(constant::one));
    }
    void scale_rows(uint32_t matrix, const Vector3& s) {
        const float factors[3] = {s.x, s.y, s.z};
        for (unsigned row = 0; row < 3; ++row) {
            for (unsigned column = 0; column < 3; ++column) {
                uint32_t element = matrix_element(matrix, row, column);
                store_f32(rdram, element, load_f32(rdram, element) * factors[row]);
            }
        }
    }
    // The camera-facing sprite: the spin rotation about the view axis with its rows scaled by S
    // (the second row also by the stretch), turned by the roll and brought to world axes.
    void build_sprite(uint32_t view, uint32_t matrix, float roll, float stretch) {
        uint32_t turn = at(draw_frame::second_matrix);
        Vector3 s = load_vector(rdram, at(draw_frame::scale_vector));
        rotation_about_view_axis(matrix, third_spin());
        scale_rows(matrix, {s.x, s.y * stretch, s.z});
        rotation_about_view_axis(turn, roll);
        call_routine(rdram, ctx, func_800861B0, matrix, turn, matrix);
        call_routine(rdram, ctx, func_800427B4, matrix, view + player_view::inverse_rotation, matrix);
    }
    // A view-space vector in world axes (the rotation back, without translation).
    Vector3 to_world_axes(uint32_t view, const Vector3& v) const {
        uint32_t back = view + player_view::inverse_rotation;
        Vector3 w{};
        for (unsigned column = 0; column < 3; ++column) {
            float sum = v.x * f(matrix_element(back, 0, column)) + v.y * f(matrix_element(back, 1, column)) +
                        v.z * f(matrix_element(back, 2, column));
            (column == 0 ? w.x : column == 1 ? w.y : w.z) = sum;
        }
        return w;
    }
    // The sprite's offset (−k sin a1, k cos a2, 0) in world axes.
    Vector3 roll_offset(uint32_t view, float k, uint32_t a1, uint32_t a2) {
        Vector3 offset{-k * table_sine(rdram, ctx, a1), k * table_cosine(rdram, ctx, a2), 0.0f};
        return to_world_axes(view, offset);
    }
    void set_translation(uint32_t matrix, const Vector3& t) {
        store_vector(rdram, matrix_element(matrix, 3, 0), t);
    }
    void add_translation(uint32_t matrix, const Vector3& t) {
        set_translation(matrix, load_vector(rdram, matrix_element(matrix, 3, 0)) + t);
    }
    // The matrix, converted into the frame's next slot, drawn for `view` at `position`.
    void draw(uint32_t view, uint32_t matrix, uint32_t position, uint32_t alpha, uint32_t draw_flags) {
        uint32_t slot = generated::rendering::take_matrix_slot(rdram);
        call_routine(rdram, ctx, func_80085F30, matrix, slot);
        frame.call(func_800265FC, view, model, slot, position, alpha, draw_flags, bits(0.0f));
    }

    void set_colours();
    void set_scale_vector();
    Vector3 drawn_position(uint32_t view);
    void draw_stretched(uint32_t view);
    void draw_fixed(uint32_t view);
    void draw_camera_sprite(uint32_t view);
    void draw_screen_streak(uint32_t view);
    void draw_space_streak(uint32_t view);
    void draw_oriented(uint32_t first_view);
    void draw_rolled(uint32_t first_view);
    void draw_placed(uint32_t first_view);
};

// Colours A and B faded from their start to their end colour by the descriptor's progress, or
// the tint's colours.
void ShapeDraw::set_colours() {
    uint32_t duration = load_u32(rdram, record + shape::duration);
    float t =
        duration == 0
            ? f(constant::progress_without_duration)
            : unsigned_word_to_float(load_u32(rdram, record + shape::now) - load_u32(rdram, record + shape::started)) /
                  unsigned_word_to_float(duration);
    auto colour = [&](uint32_t index) {
        return load_u32(rdram, colour_pointer_table + 4 * index);
    };
    const uint32_t pairs[2] = {shape_descriptor::colour_a, shape_descriptor::colour_b};
    const uint32_t out[2] = {at(draw_frame::colour_a), at(draw_frame::colour_b)};
    for (int k = 0; k < 2; ++k) {
        call_routine(rdram, ctx, func_80026470, out[k], colour(load_u8(rdram, descriptor + pairs[k])),
                     colour(load_u8(rdram, descriptor + pairs[k] + 1)), t);
    }
    if ((flags & mode::tinted) != 0) {
        call_routine(rdram, ctx, func_8005A6E8, static_cast<uint32_t>(load_u16(rdram, record + shape::tint)), 0u);
        return;
    }
    uint32_t a = load_u32(rdram, out[0]);
    uint32_t b = load_u32(rdram, out[1]);
    store_u32(rdram, material::draw_environment_colour, a);
    store_u32(rdram, material::draw_light_factors[0], a);
    store_u32(rdram, material::draw_colour, b);
    store_u32(rdram, material::draw_light_factors[1], b);
}

void ShapeDraw::set_scale_vector() {
    uint32_t s = at(draw_frame::scale_vector);
    if ((flags & mode::scale_vector) != 0) {
        call_routine(rdram, ctx, func_8001E0B8, record, descriptor, s);
        return;
    }
    float k = f(constant::default_scale);
    store_vector(rdram, s, {k, k, k});
}

// The record's position, pulled toward the view's camera with mode 0x8.
Vector3 ShapeDraw::drawn_position(uint32_t view) {
    Vector3 p = load_vector(rdram, record + shape::position);
    if ((flags & mode::pull_to_camera) != 0) {
        Vector3 toward =
            load_vector(rdram, view + player_view::eye) - load_vector(rdram, view + player_view::look_point);
        p = p + unit(toward) * (f(constant::camera_pull) * scale().x);
    }
    return p;
}

// A sprite stretched from the record's position to its tail, placed at the end nearer the
// camera (moved onto the split depth when the other end lies beyond it).
void ShapeDraw::draw_stretched(uint32_t view) {
    uint32_t position_view = at(draw_frame::near_end);
    uint32_t tail_view = at(draw_frame::far_end);
    to_view(view, record + shape::position, position_view);
    to_view(view, record + shape::tail, tail_view);
    bool position_in_front = f(position_view + 8) >= f(tail_view + 8);
    uint32_t front = position_in_front ? position_view : tail_view;
    uint32_t back = position_in_front ? tail_view : position_view;
    uint32_t front_world = at(draw_frame::world_point);
    uint32_t back_world = record + (position_in_front ? shape::tail : shape::position);
    copy_within_console(rdram, front_world, record + (position_in_front ? shape::position : shape::tail), 12);
    float split = f(constant::stretched_split_depth);
    if (f(front + 8) > split && f(back + 8) < split) {
        call_routine(rdram, ctx, func_80044C0C, front, back, split, front);
        transform(view + player_view::inverse_rotation, front, front_world);
        store_vector(rdram, front_world, load_vector(rdram, front_world) + load_vector(rdram, view + player_view::eye));
    }
    if (!in_frustum(view, front, constant::stretched_front_margin) ||
        !in_frustum(view, back, constant::stretched_back_margin)) {
        return;
    }
    float w = unit_width(view, f(front + 8), constant::stretched_unit_factor);
    uint32_t screen = at(draw_frame::screen);
    project(func_8002EE50, view, front_world, screen);
    project(func_8002EE50, view, back_world, screen + 8);
    float dx = f(screen + 8) - f(screen);
    float dy = f(screen + 12) - f(screen + 4);
    float length = std::sqrt(dx * dx + dy * dy);
    float roll = 0.0f;
    float stretch = f(constant::stretched_default);
    if (static_cast<double>(length) > d(constant::stretched_least_length)) {
        uint32_t angle = call_routine(rdram, ctx, func_800421C4, dx / length, -dy / length);
        roll = static_cast<float>(cvt_d_w(static_cast<int32_t>(angle)) * d(constant::stretched_roll_factor) -
                                  d(constant::stretched_roll_offset));
        stretch = length / w;
        if (stretch < f(constant::one)) {
            stretch = f(constant::stretched_default);
        }
    }
    uint32_t matrix = at(draw_frame::matrix);
    build_sprite(view, matrix, roll, stretch);
    float k = scale_y() * f(constant::stretched_offset_factor) * stretch;
    Vector3 offset = roll_offset(view, k, angle_of(rdram, roll, constant::stretched_sine_angle),
                                 angle_of(rdram, roll, constant::stretched_cosine_angle));
    set_translation(matrix, load_vector(rdram, front_world) + offset);
    draw(view, matrix, front_world, translucent, view_mode_flags);
}

// A model of fixed orientation (90, 0, 0) at P.
void ShapeDraw::draw_fixed(uint32_t view) {
    uint32_t matrix = at(draw_frame::matrix);
    uint32_t p = at(draw_frame::position);
    uint32_t s = at(draw_frame::scale_vector);
    auto word = [this](uint32_t address) {
        return load_u32(rdram, address);
    };
    frame.call(func_80043074, matrix, bits(90.0f), bits(0.0f), bits(0.0f), word(s), word(s + 4), word(s + 8), word(p),
               word(p + 4), word(p + 8));
    draw(view, matrix, p, translucent, once_mode_flags);
}

// A sprite facing the camera at P, turned about the view axis by the third spin angle.
void ShapeDraw::draw_camera_sprite(uint32_t view) {
    uint32_t p = at(draw_frame::position);
    uint32_t p_view = at(draw_frame::near_end);
    to_view(view, p, p_view);
    if (!in_frustum(view, p_view, constant::sprite_margin)) {
        return;
    }
    uint32_t matrix = at(draw_frame::matrix);
    rotation_about_view_axis(matrix, third_spin());
    scale_rows(matrix, load_vector(rdram, at(draw_frame::scale_vector)));
    call_routine(rdram, ctx, func_800427B4, matrix, view + player_view::inverse_rotation, matrix);
    add_translation(matrix, load_vector(rdram, p));
    draw(view, matrix, p, translucent, view_mode_flags);
}

// A sprite at P stretched along the motion as it appears on the screen.
void ShapeDraw::draw_screen_streak(uint32_t view) {
    uint32_t p = at(draw_frame::position);
    uint32_t p_view = at(draw_frame::near_end);
    to_view(view, p, p_view);
    if (!in_frustum(view, p_view, constant::streak_margin)) {
        return;
    }
    float w = unit_width(view, f(p_view + 8), constant::streak_unit_factor);
    uint32_t heading = static_cast<uint32_t>(load_s16(rdram, record + shape::heading));
    uint32_t pitch = static_cast<uint32_t>(load_s16(rdram, record + shape::pitch));
    float speed = f(record + shape::speed);
    float g = table_cosine(rdram, ctx, pitch) * speed;
    Vector3 v{table_sine(rdram, ctx, heading) * g, table_sine(rdram, ctx, pitch) * speed - f(record + shape::fall),
              -table_cosine(rdram, ctx, heading) * g};
    if ((flags & mode::streak_flipped) != 0) {
        v = v * -1.0f;
    }
    v = v * f(constant::streak_velocity_factor);
    uint32_t screen = at(draw_frame::screen);
    project(func_8002ED30, view, p, screen);
    uint32_t ahead = at(draw_frame::world_point);
    uint32_t ahead_view = at(draw_frame::far_end);
    store_vector(rdram, ahead, load_vector(rdram, p) + v);
    to_view(view, ahead, ahead_view);
    float dx = 0.0f;
    float dy = 0.0f;
    float length = 0.0f;
    if (in_frustum(view, ahead_view, constant::streak_end_margin)) {
        project(func_8002EE50, view, ahead, screen + 8);
        dx = f(screen + 8) - f(screen);
        dy = f(screen + 12) - f(screen + 4);
        length = std::sqrt(dx * dx + dy * dy);
    }
    float roll = 0.0f;
    float stretch = f(constant::streak_default);
    if (length != 0.0f && static_cast<double>(length) > d(constant::streak_least_length)) {
        uint32_t angle = call_routine(rdram, ctx, func_800421C4, dx / length, -dy / length);
        roll = static_cast<float>(cvt_d_w(static_cast<int32_t>(angle)) * d(constant::streak_roll_factor) -
                                  d(constant::streak_roll_offset));
        stretch = std::fmin(std::fmax(length / w, f(constant::one)), f(constant::streak_most_stretch));
    }
    float o = (flags & mode::streak_rolled) != 0    ? f(constant::streak_offset_rolled)
              : (flags & mode::streak_flipped) != 0 ? f(constant::streak_offset_flipped)
                                                    : 0.0f;
    uint32_t matrix = at(draw_frame::matrix);
    build_sprite(view, matrix, roll, stretch);
    Vector3 offset = roll_offset(view, o * scale_y() * stretch, angle_of(rdram, roll, constant::streak_sine_angle),
                                 angle_of(rdram, roll, constant::streak_cosine_angle));
    add_translation(matrix, offset + load_vector(rdram, p));
    draw(view, matrix, p, translucent, view_mode_flags);
}

// A streak along the motion in space: the model's long (second) axis laid along the streak as
// the view sees it, cut at the near plane, its other axes turned toward the view; centred along
// the streak.
void ShapeDraw::draw_space_streak(uint32_t view) {
    uint32_t p = at(draw_frame::position);
    uint32_t p_view = at(draw_frame::near_end);
    to_view(view, p, p_view);
    if (!in_frustum(view, p_view, constant::space_margin)) {
        return;
    }
    uint32_t heading = static_cast<uint32_t>(load_s16(rdram, record + shape::heading));
    uint32_t pitch = static_cast<uint32_t>(load_s16(rdram, record + shape::pitch));
    float speed = f(record + shape::speed);
    float g = table_cosine(rdram, ctx, pitch) * speed;
    Vector3 velocity{table_sine(rdram, ctx, heading) * g,
                     table_sine(rdram, ctx, pitch) * speed - f(record + shape::fall),
                     -table_cosine(rdram, ctx, heading) * g};
    float length_factor =
        static_cast<float>(static_cast<double>(speed) * d(constant::space_speed_factor) *
                           f(descriptor + shape_descriptor::streak_length) * d(constant::space_length_factor));
    Vector3 streak = unit(velocity) * length_factor;
    uint32_t end = at(draw_frame::world_point);
    uint32_t end_view = at(draw_frame::far_end);
    store_vector(rdram, end, load_vector(rdram, p) + streak);
    to_view(view, end, end_view);
    // The part of the streak in front of the near plane.
    float near_plane = -f(generated::rendering::scene_settings::near_distance);
    float kept = 1.0f;
    if (f(p_view + 8) < near_plane && f(end_view + 8) > near_plane) {
        kept = (near_plane - f(p_view + 8)) / (f(end_view + 8) - f(p_view + 8));
        call_routine(rdram, ctx, func_80044C0C, p_view, end_view, near_plane, end_view);
    }
    float dx = f(end_view) - f(p_view);
    float dy = f(end_view + 4) - f(p_view + 4);
    double squared = static_cast<double>(dx * dx + dy * dy);
    float stretch = squared >= d(constant::space_least_length)
                        ? static_cast<float>(std::sqrt(squared) / d(constant::space_stretch_divisor))
                        : scale_y();
    float roll = 0.0f;
    if (squared > 0.0) {
        float length = static_cast<float>(std::sqrt(squared));
        uint32_t angle = call_routine(rdram, ctx, func_800421C4, -dx / length, dy / length);
        roll = static_cast<float>(cvt_d_w(static_cast<int32_t>(angle)) * d(constant::space_roll_factor) -
                                  d(constant::space_roll_offset));
    }
    uint32_t matrix = at(draw_frame::matrix);
    uint32_t turn = at(draw_frame::second_matrix);
    Vector3 s = load_vector(rdram, at(draw_frame::scale_vector));
    rotation_about_view_axis(matrix, third_spin());
    scale_rows(matrix, {s.x, s.y * std::fmax(stretch, scale_y()), s.z});
    rotation_about_view_axis(turn, roll);
    call_routine(rdram, ctx, func_800861B0, matrix, turn, matrix);
    call_routine(rdram, ctx, func_800427B4, matrix, view + player_view::inverse_rotation, matrix);
    float centre = static_cast<float>(static_cast<double>(kept) * d(constant::space_centre_factor));
    set_translation(matrix, load_vector(rdram, p) + streak * centre);
    draw(view, matrix, p, translucent, view_mode_flags);
}

// A model along the heading and pitch (turned further by the spin angles with 0x800000), scaled
// by the record's scale, at the record's position.
void ShapeDraw::draw_oriented(uint32_t first_view) {
    uint32_t heading = load_u16(rdram, record + shape::heading);
    uint32_t pitch = load_u16(rdram, record + shape::pitch);
    if ((flags & mode::spin_added) != 0) {
        auto turned = [this](uint32_t angle, float spin, uint32_t factors, uint32_t wrap) {
            double product = static_cast<double>(spin) * d(factors) * d(factors + 8);
            return (angle + angle_from_product(product, d(wrap))) & 0xFFFF;
        };
        heading = turned(heading, third_spin(), constant::heading_spin_factors, constant::heading_spin_factors + 0x10);
        pitch =
            turned(pitch, f(record + shape::spin), constant::pitch_spin_factors, constant::pitch_spin_factors + 0x10);
    }
    uint32_t angles = at(draw_frame::angles);
    store_u16(rdram, angles, static_cast<uint16_t>(heading));
    store_u16(rdram, angles + 2, static_cast<uint16_t>(pitch));
    uint32_t direction = at(draw_frame::world_point);
    call_routine(rdram, ctx, func_8004474C, angles, 1.0f, direction);
    Vector3 forward = unit(load_vector(rdram, direction));
    Vector3 right = unit(cross(forward, load_vector(rdram, constant::up_hint)));
    Vector3 up = cross(forward, right);
    uint32_t matrix = at(draw_frame::matrix);
    const Vector3 rows[4] = {right, up, forward, load_vector(rdram, record + shape::position)};
    for (unsigned row = 0; row < 4; ++row) {
        store_vector(rdram, matrix_element(matrix, row, 0), rows[row]);
        store_f32(rdram, matrix_element(matrix, row, 3), row == 3 ? f(constant::one) : 0.0f);
    }
    Vector3 s = scale();
    call_routine(rdram, ctx, func_8005BAC0, matrix, bits(s.x), bits(s.y), bits(s.z));
    bool main_list = (flags & mode::main_list) != 0;
    draw(first_view, matrix, record + shape::position, main_list ? opaque : translucent,
         main_list ? main_list_flags : once_mode_flags);
}

// A model at P rolled about the view axis by the third spin angle.
void ShapeDraw::draw_rolled(uint32_t first_view) {
    uint32_t matrix = at(draw_frame::matrix);
    uint32_t p = at(draw_frame::position);
    rotation_about_view_axis(matrix, third_spin());
    scale_rows(matrix, load_vector(rdram, at(draw_frame::scale_vector)));
    add_translation(matrix, load_vector(rdram, p));
    draw(first_view, matrix, p, translucent, once_mode_flags);
}

// The model at P with the spin angles as its rotation and S as its scale.
void ShapeDraw::draw_placed(uint32_t first_view) {
    frame.call(func_80026A2C, first_view, model, record + shape::spin, at(draw_frame::position),
               at(draw_frame::scale_vector), opaque, placed_flags);
}

}  // namespace

// Draw scale vector: a0 = the shape record, a1 = its descriptor, a2 = three floats out. Each
// axis is the default constant unless the descriptor's flags copy the record's scale (0x800,
// 0x1000, 0x2000 for x, y, z) or put a constant divided by it (0x4000, 0x8000, 0x10000).
extern "C" void func_8001E0B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t descriptor = argument(rdram, ctx, 1);
    uint32_t out = argument(rdram, ctx, 2);
    uint32_t flags = load_u32(rdram, descriptor + shape_descriptor::flags);
    float k = load_f32(rdram, constant::vector_default);
    float vector[3] = {k, k, k};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        float scale = load_f32(rdram, record + shape::scale + 4 * axis);
        if ((flags & (0x800u << axis)) != 0) {
            vector[axis] = scale;
        }
        if ((flags & (0x4000u << axis)) != 0) {
            vector[axis] = static_cast<float>(load_f64(rdram, constant::inverse_scales + 8 * axis) / scale);
        }
    }
    store_vector(rdram, out, {vector[0], vector[1], vector[2]});
}

// Shape draw: a0 = the first view record of the chain, a1 = the shape record. Nothing is drawn
// while the record is not visible or its descriptor's model entry is 0.
extern "C" void func_8001C68C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t record = argument(rdram, ctx, 1);
    if (load_u8(rdram, record + shape::visible) == 0) {
        return;
    }
    uint32_t descriptor = load_u32(rdram, shape_descriptor_table + 4 * load_u8(rdram, record + shape::descriptor));
    uint32_t model = load_u32(rdram, effect_model_table + 4 * load_u32(rdram, descriptor + shape_descriptor::model));
    if (model == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, draw_frame::size);
    ShapeDraw shape{rdram, ctx, frame, record, descriptor, load_u32(rdram, descriptor + shape_descriptor::flags),
                    model};
    shape.set_colours();
    shape.set_scale_vector();
    uint32_t position = frame.address(draw_frame::position);
    for (uint32_t view = first_view; view != 0; view = load_u32(rdram, view + player_view::next)) {
        store_vector(rdram, position, shape.drawn_position(view));
        uint32_t flags = shape.flags;
        if ((flags & mode::per_view) == 0) {
            break;
        }
        if ((flags & mode::stretched) != 0) {
            shape.draw_stretched(view);
        } else if ((flags & mode::fixed_orientation) != 0) {
            shape.draw_fixed(view);
        } else if ((flags & mode::camera_sprite) != 0) {
            shape.draw_camera_sprite(view);
        } else if ((flags & mode::screen_streaks) != 0) {
            shape.draw_screen_streak(view);
        } else if ((flags & mode::space_streak) != 0) {
            shape.draw_space_streak(view);
        }
    }
    if ((shape.flags & mode::per_view) != 0) {
        return;
    }
    if ((shape.flags & mode::oriented) != 0) {
        shape.draw_oriented(first_view);
    } else if ((shape.flags & mode::rolled) != 0) {
        shape.draw_rolled(first_view);
    } else {
        shape.draw_placed(first_view);
    }
}
