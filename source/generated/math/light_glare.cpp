// Dynamic light records seen from the camera: the release of a light by its handle, and the glare
// pass, which covers each view whose camera is inside a glare light's radius and faces it with
// one translucent rectangle in the light's colour, written into the alternate display list.
#include <cstdint>

#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "math/light_layout.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/render_shadow.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::math;
namespace rendering = generated::rendering;
namespace player_view = generated::world::player_view;
namespace shadow = generated::rendering::render_shadow;

namespace {

// Cartridge data (floats): the glare factor and the bound of its float-to-unsigned conversions.
constexpr uint32_t glare_factor = 0x80098F40;
constexpr uint32_t glare_bound = 0x80098F44;

// PlayerView fields beyond the display-list writers' own.
constexpr uint32_t camera_position = 0x18;  // three floats
constexpr uint32_t look_at_point = 0x2D0;   // three floats

// 255 x 255: glare strength and nearness each run to 255.
constexpr uint32_t full_glare = 65025;

// The state the rectangle is drawn with: no lighting, culling or fog bits; the combiner giving
// the primitive colour; the blender mixing it over the picture by its alpha; one-cycle mode.
constexpr uint32_t glare_cleared_geometry = 0x00BF0605;
constexpr uint32_t set_combine = 0xFCFFFFFF;
constexpr uint32_t primitive_colour_combine = 0xFFFDF6FB;
constexpr uint32_t glare_blend_first = 0x00404240;
constexpr uint32_t glare_blend_second = 0x00104240;
constexpr uint32_t glare_blend_command = 0x00504240;
// The rectangle: a textured rectangle of the view, its texture start 0 and steps of 1.0.
constexpr uint32_t texture_rectangle = 0xE4000000;
constexpr uint32_t rectangle_texture_start = 0xE1000000;
constexpr uint32_t rectangle_texture_steps = 0xF1000000;
constexpr uint32_t unit_texture_steps = 0x04000400;

struct Glare {
    uint32_t alpha = 0;
    uint32_t r = 0, g = 0, b = 0;
};

uint32_t to_unsigned(const uint8_t* rdram, float value) {
    return unsigned_truncation(value, load_f32(rdram, glare_bound));
}

// Adds the glare of one record to `glare`: its alpha counts when it is the largest so far, its
// colour whenever the camera faces the light. `e_room` and `f_room` are the frame's vectors for
// the normalisation.
void add_glare_of(uint8_t* rdram, recomp_context* ctx, uint32_t light, const Vector3& camera, const Vector3& look_at,
                  uint32_t e_room, uint32_t f_room, Glare& glare) {
    Vector3 light_position = load_vector(rdram, light + dynamic_light::x);
    Vector3 e = camera - light_position;
    float distance_squared = dot(e, e);
    float radius_squared = load_f32(rdram, light + dynamic_light::squared_radius);
    if (!(radius_squared > distance_squared)) {
        return;
    }
    float factor = load_f32(rdram, glare_factor);
    uint32_t near = to_unsigned(rdram, (radius_squared - distance_squared) * factor / radius_squared) & 0xFF;
    store_vector(rdram, e_room, e);
    store_vector(rdram, f_room, camera - look_at);
    call_routine(rdram, ctx, func_80042204, f_room);
    call_routine(rdram, ctx, func_80042204, e_room);
    float facing = dot(load_vector(rdram, f_room), load_vector(rdram, e_room));
    if (!(facing > 0.0f)) {
        return;
    }
    glare.r = load_u8(rdram, light + dynamic_light::red);
    glare.g = load_u8(rdram, light + dynamic_light::green);
    glare.b = load_u8(rdram, light + dynamic_light::blue);
    uint32_t facing_strength = to_unsigned(rdram, facing * factor);
    uint32_t alpha =
        (facing_strength * load_u8(rdram, light + dynamic_light::glare_strength) * near / full_glare) & 0xFF;
    if (alpha > glare.alpha) {
        glare.alpha = alpha;
    }
}

// The render state of the rectangle, each item written only when the list's cached state differs.
void write_glare_state(uint8_t* rdram, uint32_t colour) {
    rendering::clear_geometry_bits(rdram, glare_cleared_geometry);
    if (rendering::shadow_value(rdram, shadow::combiner_first_half) != 0 ||
        rendering::shadow_value(rdram, shadow::combiner_second_half) != 0) {
        rendering::append_command(rdram, set_combine, primitive_colour_combine);
        rendering::set_shadow_value(rdram, shadow::combiner_first_half, 0);
        rendering::set_shadow_value(rdram, shadow::combiner_second_half, 0);
    }
    if (rendering::shadow_value(rdram, shadow::render_mode_cycle_1) != glare_blend_first ||
        rendering::shadow_value(rdram, shadow::render_mode_cycle_2) != glare_blend_second) {
        rendering::append_command(rdram, rendering::gbi::set_render_mode, glare_blend_command);
        rendering::set_shadow_value(rdram, shadow::render_mode_cycle_1, glare_blend_first);
        rendering::set_shadow_value(rdram, shadow::render_mode_cycle_2, glare_blend_second);
    }
    rendering::write_if_changed(rdram, shadow::primitive_colour, rendering::gbi::set_primitive_colour, colour);
    if (rendering::shadow_value(rdram, shadow::cycle_type) != rendering::gbi::one_cycle) {
        rendering::append_command(rdram, rendering::gbi::set_cycle_type, rendering::gbi::one_cycle);
        rendering::set_shadow_value(rdram, shadow::cycle_type, rendering::gbi::one_cycle);
    }
}

uint32_t quarter_pixels(const uint8_t* rdram, uint32_t view, uint32_t field) {
    int32_t pixels = static_cast<int16_t>(load_u16(rdram, view + player_view::rect + field));
    return (static_cast<uint32_t>(pixels) * 4) & 0xFFF;
}

void write_view_rectangle(uint8_t* rdram, uint32_t view) {
    uint32_t left = quarter_pixels(rdram, view, 0);
    uint32_t top = quarter_pixels(rdram, view, 2);
    uint32_t right = quarter_pixels(rdram, view, 4);
    uint32_t bottom = quarter_pixels(rdram, view, 6);
    rendering::append_command(rdram, texture_rectangle | right << 12 | bottom, left << 12 | top);
    rendering::append_command(rdram, rectangle_texture_start, 0);
    rendering::append_command(rdram, rectangle_texture_steps, unit_texture_steps);
}

// The glare pass's frame: the two vectors handed to the normalisation.
namespace glare_frame {
constexpr uint32_t e = 0x10;
constexpr uint32_t f = e + 12;
constexpr uint32_t size = f + 12;
}  // namespace glare_frame

}  // namespace

// Release: a0 light handle. Frees the light's slot and counts it out of the live lights; a stale
// handle changes nothing.
extern "C" void func_8003ED18(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    uint32_t light = call_routine(rdram, ctx, func_8003ECE0, handle);
    if (light != 0) {
        store_u16(rdram, light + dynamic_light::generation, 0);
        store_u16(rdram, dynamic_light_live_count,
                  static_cast<uint16_t>(load_u16(rdram, dynamic_light_live_count) - 1));
    }
}

// The glare pass: a0 = the frame's first view. For each view of the chain the glare lights whose
// radius holds the camera give an alpha (the largest of theirs) and a colour (the oldest light
// the camera faces); a view with a non-zero alpha gets the rectangle, the default render state
// going first once per frame. Output goes to the alternate list and back to the main list.
extern "C" void func_8003FC10(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, glare_frame::size);
    uint32_t e_room = frame.address(glare_frame::e);
    uint32_t f_room = frame.address(glare_frame::f);
    call_routine(rdram, ctx, func_80029220);
    bool reset_pending = true;
    Glare glare;
    for (; view != 0; view = load_u32(rdram, view + player_view::next)) {
        glare.alpha = 0;
        Vector3 camera = load_vector(rdram, view + camera_position);
        Vector3 look_at = load_vector(rdram, view + look_at_point);
        uint32_t table = load_u32(rdram, dynamic_light_table);
        uint32_t index = load_u16(rdram, dynamic_light_cursor);
        for (uint32_t visits = 0; visits < dynamic_light_slots; ++visits) {
            index = previous_light_slot(index);
            uint32_t light = table + dynamic_light::size * index;
            if (load_u16(rdram, light + dynamic_light::generation) != 0 &&
                load_u8(rdram, light + dynamic_light::kind) == dynamic_light::glare_light) {
                add_glare_of(rdram, ctx, light, camera, look_at, e_room, f_room, glare);
            }
        }
        if (glare.alpha == 0) {
            continue;
        }
        if (reset_pending) {
            call_routine(rdram, ctx, func_80028A1C);
            reset_pending = false;
        }
        call_routine(rdram, ctx, func_8002F01C, view, 1u);
        write_glare_state(rdram, glare.r << 24 | glare.g << 16 | glare.b << 8 | glare.alpha);
        write_view_rectangle(rdram, view);
    }
    call_routine(rdram, ctx, func_8002925C);
}
