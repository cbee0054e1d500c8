// Flash objects (kind 9): short-lived models that units leave when they fire. A flash plays
// shape descriptors as its stages, growing or shrinking from a stage's start scale to its end
// scale while its two colours fade from the stage's start colours to its end colours; a stage
// with the chain flag goes on with the next descriptor of the table. Each flash comes with a
// light object of its own.
#include <cstdint>

#include "generated/routines.h"
#include "math/random_calls.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "oslib/float_matrix.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/material_commands.h"
#include "system/game_state_layout.h"
#include "triggers/shape_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::math::load_vector;
using generated::math::random_float;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::float_matrix_size;
using generated::oslib::unsigned_word_to_float;
namespace material = generated::rendering::material;

namespace {

// Floats and doubles of the game's data.
namespace constant {
constexpr uint32_t owner_angle_factor = 0x800975B8;  // double: a 16-bit angle to radians
constexpr uint32_t wide_spin_limit = 0x800975C0;     // float (stage 19)
constexpr uint32_t spin_limit = 0x800975C4;          // float
constexpr uint32_t spin_offset = 0x800975C8;         // float
constexpr uint32_t size_limit = 0x800975CC;          // float
constexpr uint32_t size_base = 0x800975D0;           // double
constexpr uint32_t wide_light_lift = 0x800975D8;     // float (stage 19)
constexpr uint32_t light_lift = 0x800975DC;          // float
// The half size of the visibility box, and the colour fraction of a stage without duration.
constexpr uint32_t view_half_size = 0x80097610;   // float; also: fraction without duration
constexpr uint32_t placement_scale = 0x80097628;  // float
}  // namespace constant

constexpr uint32_t flash_kind = 9;
constexpr uint32_t on_list_a = 1;

// FlashObject: the kind-9 fields of a GameObject.
namespace flash {
constexpr uint32_t started = 0x0C;  // level_clock when the current stage began
constexpr uint32_t now = 0x10;      // level_clock at the last update
constexpr uint32_t previous_now = 0x14;
constexpr uint32_t scale = 0x18;          // three floats
constexpr uint32_t position = 0x24;       // three floats
constexpr uint32_t angles = 0x30;         // three floats: orientation about x, y, z
constexpr uint32_t spin = 0x3C;           // float: angle about the model's own z
constexpr uint32_t size_factor = 0x40;    // float
constexpr uint32_t owner_heading = 0x44;  // u16
constexpr uint32_t owner = 0x4C;
constexpr uint32_t stage = 0x50;             // byte: index into the descriptor table
constexpr uint32_t stages_completed = 0x51;  // byte
constexpr uint32_t live = 0x52;              // byte: 1
}  // namespace flash

// The creating unit's two angle halfwords.
constexpr uint32_t owner_heading = 0x2C;
constexpr uint32_t owner_pitch = 0x2E;

// Stage 19 has a wider spin and a larger, longer light than the others.
constexpr uint32_t wide_stage = 19;
struct FlashLight {
    uint32_t lift;  // address of the float
    float radius;
    uint32_t fade_in, hold, fade_out;
};
constexpr FlashLight wide_light{constant::wide_light_lift, 20.0f, 30, 100, 70};
constexpr FlashLight light{constant::light_lift, 14.0f, 30, 50, 50};
constexpr uint32_t light_colour_a = 13;  // entries of the colour table
constexpr uint32_t light_colour_b = 15;

constexpr uint32_t draw_alpha = 254;

uint32_t stage_descriptor(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, shape_descriptor_table + 4 * load_u8(rdram, object + flash::stage));
}

// The address of colour-table entry `index`'s colour, and the colour word there.
uint32_t colour_address(const uint8_t* rdram, uint32_t index) {
    return load_u32(rdram, colour_pointer_table + 4 * index);
}
uint32_t colour(const uint8_t* rdram, uint32_t index) {
    return load_u32(rdram, colour_address(rdram, index));
}

// An owner's 16-bit angle in radians.
float owner_angle(const uint8_t* rdram, uint32_t owner, uint32_t field) {
    double angle = static_cast<double>(cvt_s_w(load_u16(rdram, owner + field)));
    return static_cast<float>(angle * load_f64(rdram, constant::owner_angle_factor));
}

// The creation's frame: the light creator's three stack arguments, then the light's point.
namespace create_frame {
constexpr uint32_t point = call_frame_size(3);  // three floats
constexpr uint32_t size = point + 12;
}  // namespace create_frame

// The flash's light: colours of entries 13 and 15, lifted above the flash.
void create_light(uint8_t* rdram, recomp_context* ctx, const Vector3& position, uint32_t stage) {
    const FlashLight& l = stage == wide_stage ? wide_light : light;
    StackFrame frame(rdram, ctx, create_frame::size);
    uint32_t point = frame.address(create_frame::point);
    store_vector(rdram, point, {position.x, position.y + load_f32(rdram, l.lift), position.z});
    frame.call(func_80049444, point, colour(rdram, light_colour_a), colour(rdram, light_colour_b), l.radius, l.fade_in,
               l.hold, l.fade_out);
}

// The visibility test's frame: the box around the flash and the centre the box test writes.
namespace box_frame {
constexpr uint32_t box = call_frame_size(0);  // minimum x, y, z, maximum x, y, z
constexpr uint32_t centre = box + 24;
constexpr uint32_t size = centre + 12;
}  // namespace box_frame

// The draw's frame: the matrix builder's six stack arguments, the two blended colours and the
// two float matrices.
namespace draw_frame {
constexpr uint32_t colour_a = call_frame_size(6);
constexpr uint32_t colour_b = colour_a + 4;
constexpr uint32_t spin_matrix = colour_b + 4;
constexpr uint32_t placement_matrix = spin_matrix + float_matrix_size;
constexpr uint32_t size = placement_matrix + float_matrix_size;
}  // namespace draw_frame

// The stage's progress for the colour fade: elapsed / duration, or the fixed fraction for a
// stage without duration.
float colour_progress(const uint8_t* rdram, uint32_t object, uint32_t duration) {
    if (duration == 0) {
        return load_f32(rdram, constant::view_half_size);
    }
    uint32_t elapsed = load_u32(rdram, object + flash::now) - load_u32(rdram, object + flash::started);
    return unsigned_word_to_float(elapsed) / unsigned_word_to_float(duration);
}

// Colours: each of the stage's two pairs of colour-table entries blended by the progress, set
// as the model colours of the draw.
void set_colours(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t object, uint32_t descriptor) {
    float t = colour_progress(rdram, object, load_u32(rdram, descriptor + shape_descriptor::duration));
    const struct {
        uint32_t pair;
        uint32_t out;
        uint32_t model_colour;
    } colours[] = {{shape_descriptor::colour_a, draw_frame::colour_a, material::draw_environment_colour},
                   {shape_descriptor::colour_b, draw_frame::colour_b, material::draw_colour}};
    for (const auto& c : colours) {
        uint32_t out = frame.address(c.out);
        call_routine(rdram, ctx, func_80026470, out, colour_address(rdram, load_u8(rdram, descriptor + c.pair)),
                     colour_address(rdram, load_u8(rdram, descriptor + c.pair + 1)), t);
        store_u32(rdram, c.model_colour, load_u32(rdram, out));
    }
}

// The flash's matrix into the frame's next matrix slot: the spin about z with the current
// scale, turned by the orientation angles, scaled by the placement factor and moved to the
// position. Returns the slot.
uint32_t place_flash(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t object) {
    uint32_t spin_matrix = frame.address(draw_frame::spin_matrix);
    uint32_t placement_matrix = frame.address(draw_frame::placement_matrix);
    Vector3 scale = load_vector(rdram, object + flash::scale);
    frame.call(func_80043074, spin_matrix, 0.0f, 0.0f, load_f32(rdram, object + flash::spin), scale.x, scale.y, scale.z,
               0.0f, 0.0f, 0.0f);
    Vector3 angles = load_vector(rdram, object + flash::angles);
    Vector3 position = load_vector(rdram, object + flash::position);
    float u = load_f32(rdram, constant::placement_scale);
    frame.call(func_80043074, placement_matrix, angles.x, angles.y, angles.z, u, u, u, position.x, position.y,
               position.z);
    call_routine(rdram, ctx, func_800427B4, spin_matrix, placement_matrix, spin_matrix);
    uint32_t slot = generated::rendering::take_matrix_slot(rdram);
    call_routine(rdram, ctx, func_80085F30, spin_matrix, slot);
    return slot;
}

}  // namespace

// Create: a0 = owner (the firing unit's object), a1..a3 = position x, y, z (float bits), low
// byte of sp+0x10 = the first stage. The flash starts at the stage's start scale with a random
// spin and size factor, turned by the owner's angles, and its light is created. v0 = 1, or 0
// when the pool is exhausted.
extern "C" void func_8001E1B8(uint8_t* rdram, recomp_context* ctx) {
    auto [owner, x, y, z, stage_word] = read_arguments<uint32_t, float, float, float, uint32_t>(rdram, ctx);
    uint32_t stage = stage_word & 0xFF;
    uint32_t object = call_routine(rdram, ctx, func_80046CF0, on_list_a, flash_kind);
    if (object == 0) {
        set_result(ctx, 0);
        return;
    }
    store_u8(rdram, object + flash::stage, static_cast<uint8_t>(stage));
    store_u8(rdram, object + flash::live, 1);
    store_u32(rdram, object + flash::owner, owner);
    store_u8(rdram, object + flash::stages_completed, 0);
    uint32_t descriptor = stage_descriptor(rdram, object);
    copy_within_console(rdram, object + flash::scale, descriptor + shape_descriptor::start_scale, 12);
    uint32_t clock = load_u32(rdram, generated::system::level_clock);
    store_u32(rdram, object + flash::started, clock);
    store_u32(rdram, object + flash::now, clock);
    store_u32(rdram, object + flash::previous_now, clock);
    store_u16(rdram, object + flash::owner_heading, load_u16(rdram, owner + owner_heading));
    store_f32(rdram, object + flash::angles, owner_angle(rdram, owner, owner_pitch));
    store_f32(rdram, object + flash::angles + 8, 0.0f);
    store_f32(rdram, object + flash::angles + 4, -owner_angle(rdram, owner, owner_heading));
    float spin = stage == wide_stage ? random_float(rdram, ctx, load_f32(rdram, constant::wide_spin_limit))
                                     : random_float(rdram, ctx, load_f32(rdram, constant::spin_limit)) -
                                           load_f32(rdram, constant::spin_offset);
    store_f32(rdram, object + flash::spin, spin);
    double size = static_cast<double>(random_float(rdram, ctx, load_f32(rdram, constant::size_limit))) +
                  load_f64(rdram, constant::size_base);
    store_f32(rdram, object + flash::size_factor, static_cast<float>(size));
    Vector3 position{x, y, z};
    store_vector(rdram, object + flash::position, position);
    create_light(rdram, ctx, position, stage);
    set_result(ctx, 1);
}

// Update (kind 9): a0 = the flash, a1 = the walker's result word. Past its stage's duration the
// flash goes on with the next stage when the stage chains, else it is freed (result 2). Within
// it each axis of the scale runs from the start to the end scale, times the size factor. A
// stage of duration 0 has its start scale stored while no time has passed: the game divides by
// the duration there without a check, which leaves a scale that is not a number; this code does
// not divide.
extern "C" void func_8001E458(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    uint32_t now = load_u32(rdram, generated::system::level_clock);
    store_u32(rdram, object + flash::now, now);
    uint32_t elapsed = now - load_u32(rdram, object + flash::started);
    uint32_t descriptor = stage_descriptor(rdram, object);
    uint32_t duration = load_u32(rdram, descriptor + shape_descriptor::duration);
    if (duration < elapsed) {
        if ((load_u32(rdram, descriptor + shape_descriptor::flags) & shape_descriptor::chain_on) != 0) {
            store_u32(rdram, object + flash::started, now);
            store_u8(rdram, object + flash::stages_completed,
                     static_cast<uint8_t>(load_u8(rdram, object + flash::stages_completed) + 1));
            store_u8(rdram, object + flash::stage, static_cast<uint8_t>(load_u8(rdram, object + flash::stage) + 1));
        } else {
            store_u32(rdram, result_word, generated::objects::update_result::free);
        }
    } else if (duration == 0) {
        copy_within_console(rdram, object + flash::scale, descriptor + shape_descriptor::start_scale, 12);
    } else {
        Vector3 start = load_vector(rdram, descriptor + shape_descriptor::start_scale);
        Vector3 end = load_vector(rdram, descriptor + shape_descriptor::end_scale);
        float d = unsigned_word_to_float(duration);
        float t = unsigned_word_to_float(elapsed);
        float size = load_f32(rdram, object + flash::size_factor);
        auto axis = [&](float s, float e) {
            return ((e - s) / d * t + s) * size;
        };
        store_vector(rdram, object + flash::scale, {axis(start.x, end.x), axis(start.y, end.y), axis(start.z, end.z)});
    }
    store_u32(rdram, object + flash::previous_now, now);
}

// Visibility: a0 = the flash, a1 = half size r (float bits). With one player, the box test of
// the cube of half size r around the flash's position; with more, 1.
extern "C" void func_8001E5F4(uint8_t* rdram, recomp_context* ctx) {
    auto [object, r] = read_arguments<uint32_t, float>(rdram, ctx);
    if (generated::system::players(rdram) != 1) {
        set_result(ctx, 1);
        return;
    }
    StackFrame frame(rdram, ctx, box_frame::size);
    uint32_t box = frame.address(box_frame::box);
    Vector3 p = load_vector(rdram, object + flash::position);
    store_vector(rdram, box, {p.x - r, p.y - r, p.z - r});
    store_vector(rdram, box + 12, {p.x + r, p.y + r, p.z + r});
    set_result(ctx, call_routine(rdram, ctx, func_80007AD4, box, frame.address(box_frame::centre)));
}

// Draw (kind 9): a0 = the walker's view argument, a1 = the flash. When it may be visible, sets
// the stage's blended colours as the model colours and, when the stage has a model, draws it
// with alpha 254 through the frame's next matrix slot.
extern "C" void func_8001E674(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    uint32_t descriptor = stage_descriptor(rdram, object);
    if (call_routine(rdram, ctx, func_8001E5F4, object, load_f32(rdram, constant::view_half_size)) == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, draw_frame::size);
    set_colours(rdram, ctx, frame, object, descriptor);
    uint32_t model = load_u32(rdram, effect_model_table + 4 * load_u32(rdram, descriptor + shape_descriptor::model));
    if (model == 0) {
        return;
    }
    uint32_t slot = place_flash(rdram, ctx, frame, object);
    frame.call(func_800265FC, view, model, slot, object + flash::position, draw_alpha, 0.0f, 0.0f);
}
