// Ordnance objects (kind 7): the one kind behind everything units fire or drop. The creator
// fills the object from its type's descriptor and may throw one fragment (kind 8); the update
// keeps the clock and hands the flight to the type's own routine; the draw shows the type's
// model at the object's rotation, facing the flight in every view, or tinted.
#include <cstdint>

#include "generated/routines.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/ordnance_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/display_list_layout.h"
#include "system/game_state_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::objects;
namespace groups = generated::groups;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::system::level_clock;
namespace player_view = generated::world::player_view;
namespace scene_settings = generated::rendering::scene_settings;

namespace {

constexpr uint32_t list_a = 1;  // the creation's list selector for list A

// Floats and doubles of the game's data.
constexpr uint32_t fragment_pitch_offset = 0x80099730;  // float K1: h = (r + K1) × K2
constexpr uint32_t fragment_pitch_scale = 0x80099738;   // double K2
constexpr uint32_t fade_model = 0x80178048;             // the model that fades in over its first travel
constexpr uint32_t fade_travel = 0x80099720;            // float T: the travel of the fade
constexpr uint32_t fade_alpha_scale = 0x8009972C;       // float: alpha = travel × it / T
constexpr uint32_t frustum_margin = 0x80099728;         // float
constexpr uint32_t facing_axis_scale = 0x80099718;      // double: the orientation's axis rows times it

// A fragment starts this far along the ordnance's heading and pitch (behind it).
constexpr float fragment_offset = -6.5f;
// The fragment flies off a quarter turn from the ordnance's heading.
constexpr uint32_t quarter_turn = 0x4000;
constexpr uint32_t angle_pair_size = 4;

constexpr uint32_t alpha_opaque = 255;
constexpr uint32_t alpha_facing = 254;
constexpr uint32_t facing_draw_flags = 32;
constexpr uint32_t extra_draw_flag = 16;

// The creator's frame: the fragment creator's stack argument, then the fragment's start point,
// its offset from the ordnance, and its angle pair.
namespace create_frame {
constexpr uint32_t start = 0x18;
constexpr uint32_t offset = start + 12;
constexpr uint32_t angle_pair = offset + 12;
constexpr uint32_t size = angle_pair + angle_pair_size;
}  // namespace create_frame

// The pitch of the thrown fragment from the ordnance's first rotation angle r: (r + K1) × K2
// as a 16-bit angle.
uint32_t fragment_pitch(const uint8_t* rdram, float first_angle) {
    double scaled = static_cast<double>(first_angle + load_f32(rdram, fragment_pitch_offset)) *
                    load_f64(rdram, fragment_pitch_scale);
    return static_cast<uint32_t>(trunc_w_d(scaled)) & 0xFFFF;
}

// The creator's fragment: one of `fragment_type`, 6.5 units behind the new object, thrown a
// quarter turn off its heading.
void throw_fragment(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t fragment_type) {
    StackFrame frame(rdram, ctx, create_frame::size);
    uint32_t offset = frame.address(create_frame::offset);
    uint32_t start = frame.address(create_frame::start);
    uint32_t pair = frame.address(create_frame::angle_pair);
    call_routine(rdram, ctx, func_8004474C, object + ordnance::angles, fragment_offset, offset);
    store_vector(rdram, start, load_vector(rdram, object + ordnance::position) + load_vector(rdram, offset));
    uint32_t heading = load_u16(rdram, object + ordnance::heading);
    store_u16(rdram, pair, static_cast<uint16_t>(heading + quarter_turn));
    store_u16(rdram, pair + 2,
              static_cast<uint16_t>(fragment_pitch(rdram, load_f32(rdram, object + ordnance::rotation))));
    frame.call(func_8004BE90, start, object + ordnance::rotation, pair, fragment_type,
               load_u32(rdram, object + ordnance::tint));
}

// The draw's frame: the model draws' three stack arguments, then the scale vector, the view-space
// point, the direction from the view, the flight direction and the orientation matrix.
namespace draw_frame {
constexpr uint32_t scale = 0x1C;
constexpr uint32_t view_point = scale + 12;
constexpr uint32_t from_view = view_point + 12;
constexpr uint32_t flight = from_view + 12;
constexpr uint32_t matrix = flight + 12;
constexpr uint32_t size = matrix + 64;
}  // namespace draw_frame

// The alpha of a model drawn facing the flight: opaque but one, except the fading model while
// its travel is short.
uint32_t facing_alpha(const uint8_t* rdram, uint32_t object, uint32_t model) {
    float travel = load_f32(rdram, object + ordnance::travel);
    float fade = load_f32(rdram, fade_travel);
    if (model != fade_model || !(travel < fade)) {
        return alpha_facing;
    }
    return static_cast<uint32_t>(trunc_w_s(travel * load_f32(rdram, fade_alpha_scale) / fade)) & 0xFF;
}

// Draws `model` facing the flight direction in each view of the chain from `first_view` that
// sees the object.
void draw_facing_flight(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t first_view, uint32_t object,
                        uint32_t model) {
    uint32_t view_point = frame.address(draw_frame::view_point);
    uint32_t from_view = frame.address(draw_frame::from_view);
    uint32_t flight = frame.address(draw_frame::flight);
    uint32_t matrix = frame.address(draw_frame::matrix);
    uint32_t position = object + ordnance::position;
    for (uint32_t view = first_view; view != 0; view = load_u32(rdram, view + player_view::next)) {
        Vector3 p = load_vector(rdram, position);
        frame.call(func_80042714, view + player_view::view_matrix, p.x, p.y, p.z, view_point);
        uint32_t visible = frame.call(func_8002EF70, view, view_point, load_f32(rdram, scene_settings::near_distance),
                                      load_f32(rdram, scene_settings::far_distance), load_f32(rdram, frustum_margin));
        if (visible == 0) {
            continue;
        }
        store_vector(rdram, from_view, p - load_vector(rdram, view + player_view::eye));
        call_routine(rdram, ctx, func_80042204, from_view);
        call_routine(rdram, ctx, func_8004474C, object + ordnance::angles, 1.0f, flight);
        if ((load_u32(rdram, object + ordnance::flags) & ordnance_flag::gravity) != 0) {
            store_f32(rdram, flight + 4, load_f32(rdram, flight + 4) - load_f32(rdram, object + ordnance::fall_speed));
        }
        call_routine(rdram, ctx, func_80044AD4, matrix, from_view, position, flight);
        double axis_scale = load_f64(rdram, facing_axis_scale);
        for (uint32_t row = 0; row < 3; ++row) {
            for (uint32_t column = 0; column < 3; ++column) {
                uint32_t element = matrix + 16 * row + 4 * column;
                store_f32(rdram, element,
                          static_cast<float>(static_cast<double>(load_f32(rdram, element)) * axis_scale));
            }
        }
        uint32_t slot = generated::rendering::take_matrix_slot(rdram);
        call_routine(rdram, ctx, func_80085F30, matrix, slot);
        frame.call(func_800265FC, view, model, slot, position, facing_alpha(rdram, object, model), facing_draw_flags,
                   0.0f);
    }
}

}  // namespace

// Update of kind 7: a0 object, a1 address of the walker's result word. Stamps the clock, runs
// the type's flight routine (which writes 2 to free the object), then marks the object updated
// and keeps this clock as the previous one.
extern "C" void func_8004B5D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    store_u32(rdram, object + ordnance::clock, load_u32(rdram, level_clock));
    uint32_t flight = load_u32(rdram, ordnance_type_of(rdram, object) + ordnance_type::flight_routine);
    call_indirect(rdram, ctx, flight, object, result_word);
    store_u32(rdram, object + ordnance::flags, load_u32(rdram, object + ordnance::flags) | ordnance_flag::updated);
    store_u32(rdram, object + ordnance::previous_clock, load_u32(rdram, object + ordnance::clock));
}

// Draw of kind 7: a0 first view record of the frame, a1 object. Nothing while hidden (flags 0x8
// or 0x10) or before the first update; the first drawable frame only sets flag 0x80. Types 9
// and 5 draw their stream or shape first; then the type's model at the object's rotation, or
// else its second model facing the flight (flag 0x20) or tinted.
extern "C" void func_8004B648(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    uint32_t flags = load_u32(rdram, object + ordnance::flags);
    if ((flags & (ordnance_flag::hidden | ordnance_flag::drained)) != 0 || (flags & ordnance_flag::updated) == 0) {
        return;
    }
    if ((flags & ordnance_flag::first_drawable_passed) == 0) {
        store_u32(rdram, object + ordnance::flags, flags | ordnance_flag::first_drawable_passed);
        return;
    }
    StackFrame frame(rdram, ctx, draw_frame::size);
    uint32_t descriptor = ordnance_type_of(rdram, object);
    uint32_t scale = frame.address(draw_frame::scale);
    float s = load_f32(rdram, descriptor + ordnance_type::scale);
    store_vector(rdram, scale, Vector3{s, s, s});
    uint32_t type = load_u32(rdram, object + ordnance::type);
    if (type == ordnance_type_number::stream_head) {
        call_routine(rdram, ctx, func_8004D2F0, first_view, object);
    } else if (type == ordnance_type_number::growing_shape) {
        call_routine(rdram, ctx, func_8004D714, first_view, object);
    }
    uint32_t model = load_u32(rdram, descriptor + ordnance_type::model);
    if (model != 0) {
        frame.call(func_80023AF0, first_view, model, object + ordnance::rotation, object + ordnance::position, scale);
        return;
    }
    uint32_t second_model = load_u32(rdram, descriptor + ordnance_type::second_model);
    if (second_model == 0) {
        return;
    }
    if ((flags & ordnance_flag::faces_flight) != 0) {
        draw_facing_flight(rdram, ctx, frame, first_view, object, second_model);
        return;
    }
    call_routine(rdram, ctx, func_8005A6E8, static_cast<uint32_t>(load_u16(rdram, object + ordnance::colour_index)),
                 0u);
    uint32_t draw_flags = (flags & ordnance_flag::extra_draw_flag) != 0 ? extra_draw_flag : 0;
    frame.call(func_80026A2C, first_view, second_model, object + ordnance::rotation, object + ordnance::position, scale,
               alpha_opaque, draw_flags);
}

// Creator of ordnance: a0 start point, a1 rotation vector, a2 angle pair (heading, pitch; read
// byte by byte, so it needs no alignment), a3 type, sp+0x10 owner, sp+0x14 speed (float),
// sp+0x18 tint. v0 = the object, or 0 when the pool is exhausted (then no fragment is thrown).
extern "C" void func_8004BA3C(uint8_t* rdram, recomp_context* ctx) {
    auto [start, rotation, angle_pair, type, owner, speed, tint] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float, uint32_t>(rdram, ctx);
    uint32_t object = call_routine(rdram, ctx, func_80046CF0, list_a, ordnance_kind);
    if (object == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t descriptor = load_u32(rdram, groups::projectile_classes + 4 * type);
    store_u32(rdram, object + ordnance::age, 0);
    store_u32(rdram, object + ordnance::type, type);
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + ordnance::previous_clock, now);
    store_u32(rdram, object + ordnance::clock, now);
    Vector3 point = load_vector(rdram, start);
    for (uint32_t field :
         {ordnance::position, ordnance::previous_position, ordnance::trail_point, ordnance::launch_point}) {
        store_vector(rdram, object + field, point);
    }
    store_vector(rdram, object + ordnance::rotation, load_vector(rdram, rotation));
    for (uint32_t i = 0; i < angle_pair_size; ++i) {
        store_u8(rdram, object + ordnance::angles + i, load_u8(rdram, angle_pair + i));
    }
    store_f32(rdram, object + ordnance::spin_rate, 0.0f);
    store_f32(rdram, object + ordnance::acceleration, 0.0f);
    store_u32(rdram, object + ordnance::cleared_word, 0);
    store_f32(rdram, object + ordnance::fall_speed, 0.0f);
    store_f32(rdram, object + ordnance::travel, 0.0f);
    store_u32(rdram, object + ordnance::owner, owner);
    store_f32(rdram, object + ordnance::speed, speed);
    store_u32(rdram, object + ordnance::tint, tint);
    store_u32(rdram, object + ordnance::flags, load_u32(rdram, descriptor + ordnance_type::flags));
    uint32_t fragment_type = load_u32(rdram, descriptor + ordnance_type::fragment_type);
    if (fragment_type != 0) {
        throw_fragment(rdram, ctx, object, fragment_type);
    }
    set_result(ctx, object);
}

// Message routine of kind 7: ordnance ignores every message.
extern "C" void func_8004BA34(uint8_t*, recomp_context*) {}
