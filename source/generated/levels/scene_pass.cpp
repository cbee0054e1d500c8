// The scene's 2D pass: it fits the 3D view into the scene viewport that moves over the scene's
// viewport keys, covers the rest of the screen with dark bars and a grey frame line, lays the
// flickering noise over the picture in noise windows, draws the fading panels and the captions,
// and advances the scene's frame counter.
#include <cstdint>
#include <utility>

#include "frontend/options_layout.h"
#include "frontend/rectangle_calls.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "levels/scene_time.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/frame_records.h"
#include "system/video_layout.h"
#include "world/view_window_layout.h"

using namespace recomp;
namespace scene = generated::levels::scene;
using generated::rendering::append_command;
using generated::rendering::display_list_head;
using generated::system::screen_height;
using generated::system::screen_width;
using scene::clock_time;
using scene::in_time_window;

namespace {

namespace viewport_key = scene::viewport_key;

namespace panel {
constexpr uint32_t size = 32;
constexpr uint32_t start = 0x00;
constexpr uint32_t end = 0x04;
constexpr uint32_t x = 0x08;
constexpr uint32_t y = 0x0C;
constexpr uint32_t width = 0x10;
constexpr uint32_t height = 0x14;
constexpr uint32_t colour = 0x18;
constexpr uint32_t fade_in = 0x1C;   // unsigned halfword
constexpr uint32_t fade_out = 0x1E;  // unsigned halfword
}  // namespace panel

namespace caption {
constexpr uint32_t size = 64;
constexpr uint32_t start = 0x00;
constexpr uint32_t end = 0x04;
constexpr uint32_t text_block = 0x08;
constexpr uint32_t font = 0x38;
constexpr uint32_t colour = 0x3C;
}  // namespace caption

using generated::world::view_offset_x;
using generated::world::view_offset_y;
using generated::world::view_scale_x;
using generated::world::view_scale_y;
using scene::noise_line;
using scene::view_angle;
using scene::viewport_height;
using scene::viewport_width;
using scene::viewport_x;
using scene::viewport_y;

// The active PlayerView's vertical field of view and aspect ratio (floats).
constexpr uint32_t view_field_of_view = 0xBC;
constexpr uint32_t view_aspect = 0xC0;

// The viewport's own aspect is used only with the screen format setting set and the resolution
// index 0; otherwise the cartridge's default aspect.
using generated::frontend::screen_format_setting;
using generated::system::resolution_index;
constexpr uint32_t default_aspect = 0x800964DC;

// The factors of the bevel's light and dark edges.
constexpr uint32_t light_edge_factor = 0x800963E0;
constexpr uint32_t dark_edge_factor = 0x800963E4;

constexpr int32_t first_frame_milliseconds = 33;

// The 2D modes of the pass: the first six before the host's pass flag is set, the rest after.
constexpr uint32_t modes_before_flag[][2] = {
    {0xE7000000, 0x00000000}, {0xE3000A01, 0x00000000}, {0xFCFFFFFF, 0xFFFCF279},
    {0xE200001C, 0x0F0A4000}, {0xE3000C00, 0x00000000}, {0xE3000F00, 0x00000000},
};
constexpr uint32_t modes_after_flag[][2] = {
    {0xE3001201, 0x00000000}, {0xE3001402, 0x00000C00}, {0xE3001001, 0x00008000}};

struct Colour {
    uint32_t red, green, blue, alpha;
};
constexpr Colour bar_colour = {16, 0, 0, 255};
constexpr Colour frame_grey = {0x60, 0x60, 0x60, 255};
constexpr uint32_t noise_tint_base_alpha = 64;

struct Viewport {
    int32_t x, y, width, height;
};

Viewport current_viewport(const uint8_t* rdram) {
    return {load_s32(rdram, viewport_x), load_s32(rdram, viewport_y), load_s32(rdram, viewport_width),
            load_s32(rdram, viewport_height)};
}

uint32_t to_word(int32_t value) {
    return static_cast<uint32_t>(value);
}

void solid_rectangle(uint8_t* rdram, recomp_context* ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                     const Colour& colour) {
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the rectangle takes five stack words
    generated::frontend::fill_rectangle(frame,
                                        {x, y, width, height, colour.red, colour.green, colour.blue, colour.alpha});
}

void set_pass_flag(bool flag) {
    void (*hook)(bool) = generated::frame_enhancement_hooks().set_pass_flag;
    if (hook != nullptr) {
        hook(flag);
    }
}

// The window whose key is used this frame: the first that holds scene_clock, else the last.
// 0 for a scene without windows.
uint32_t viewport_key_in_window(const uint8_t* rdram, uint32_t script) {
    int32_t count = load_s32(rdram, script + scene::script::window_count);
    uint32_t keys = load_u32(rdram, script + scene::script::viewport_keys);
    uint32_t key = 0;
    for (int32_t i = 0; i < count; ++i) {
        key = keys + viewport_key::size * static_cast<uint32_t>(i);
        if (in_time_window(rdram, key, viewport_key::start, viewport_key::end)) {
            break;
        }
    }
    return key;
}

void write_2d_modes(uint8_t* rdram) {
    for (const auto& mode : modes_before_flag) {
        append_command(rdram, mode[0], mode[1]);
    }
    set_pass_flag(true);
    for (const auto& mode : modes_after_flag) {
        append_command(rdram, mode[0], mode[1]);
    }
}

struct Placement {
    int32_t left, top;
};

// Where the viewport sits on the screen: centred, then moved by its own x and y.
Placement place(const uint8_t* rdram, const Viewport& v) {
    return {v.x + (load_s32(rdram, screen_width) - v.width) / 2, v.y + (load_s32(rdram, screen_height) - v.height) / 2};
}

void draw_bars_and_frame(uint8_t* rdram, recomp_context* ctx, const Viewport& v) {
    auto [left, top] = place(rdram, v);
    int32_t width = load_s32(rdram, screen_width);
    int32_t bottom = top + v.height;
    solid_rectangle(rdram, ctx, 0, 0, width, top, bar_colour);
    solid_rectangle(rdram, ctx, 0, bottom, width, load_s32(rdram, screen_height) - bottom - 1, bar_colour);
    solid_rectangle(rdram, ctx, 0, top, left, v.height, bar_colour);
    solid_rectangle(rdram, ctx, left + v.width, top, left, v.height, bar_colour);
    solid_rectangle(rdram, ctx, left - 1, top - 1, v.width + 2, 1, frame_grey);
    solid_rectangle(rdram, ctx, left - 1, bottom, v.width + 2, 1, frame_grey);
    solid_rectangle(rdram, ctx, left - 1, top, 1, v.height, frame_grey);
    solid_rectangle(rdram, ctx, left + v.width, top, 1, v.height, frame_grey);
    set_pass_flag(false);
}

void draw_each(uint8_t* rdram, recomp_context* ctx, uint32_t script, uint32_t count_offset, uint32_t list_offset,
               uint32_t size, recomp_func_t* draw) {
    int32_t count = load_s32(rdram, script + count_offset);
    uint32_t records = load_u32(rdram, script + list_offset);
    for (int32_t i = 0; i < count; ++i) {
        call_routine(rdram, ctx, draw, records + size * static_cast<uint32_t>(i));
    }
}

// A non-negative 30-bit random number.
int32_t random_number(uint8_t* rdram, recomp_context* ctx) {
    return static_cast<int32_t>(call_routine(rdram, ctx, func_80087410));
}

// The noise overlay: the wandering line drifts by -2..+2 inside the viewport's right half, a
// green tint of flickering alpha, a grey line at a random place and, six frames in ten, the
// wandering line. A viewport of no width gets no random line: the game would divide by zero.
void draw_noise(uint8_t* rdram, recomp_context* ctx, const Viewport& v) {
    auto [left, top] = place(rdram, v);
    int32_t line = load_s32(rdram, noise_line) - 2 + random_number(rdram, ctx) % 5;
    if (line < v.width / 2) {
        line = v.width / 2;
    }
    if (line >= v.width) {
        line = v.width - 1;
    }
    store_u32(rdram, noise_line, to_word(line));
    uint32_t tint_alpha = noise_tint_base_alpha + static_cast<uint32_t>(random_number(rdram, ctx) % 32);
    solid_rectangle(rdram, ctx, left, top, v.width, v.height, {0x80, 0xC4, 0x80, tint_alpha});
    int32_t random_place = random_number(rdram, ctx);
    if (v.width > 0) {
        solid_rectangle(rdram, ctx, left + random_place % v.width / 2, top, 1, v.height, frame_grey);
    }
    if (random_number(rdram, ctx) % 10 >= 4) {
        solid_rectangle(rdram, ctx, left + line, top, 1, v.height, frame_grey);
    }
}

void advance_scene_frame(uint8_t* rdram) {
    int32_t frame = load_s32(rdram, scene::frame);
    if (frame == 0) {
        frame = first_frame_milliseconds;
    } else {
        frame = trunc_w_s(static_cast<float>(frame) + load_f32(rdram, generated::system::elapsed_milliseconds));
    }
    store_u32(rdram, scene::frame, to_word(frame));
}

int32_t scaled(const uint8_t* rdram, int32_t value, uint32_t scale) {
    return trunc_w_s(static_cast<float>(value) * load_f32(rdram, scale));
}

// The alpha times a fraction, truncated, low byte kept.
uint32_t faded(uint32_t alpha, float fraction) {
    return static_cast<uint32_t>(trunc_w_s(static_cast<float>(alpha) * fraction)) & 0xFF;
}

// The bevelled box's frame: the rectangle's five stack words, then the light and dark edge
// colours (4 bytes each).
namespace bevel_frame {
constexpr uint32_t light = 0x28;
constexpr uint32_t dark = light + 4;
constexpr uint32_t size = dark + 4;
}  // namespace bevel_frame

}  // namespace

// Scene 2D pass: the 2D modes, the bars and frame lines around last frame's viewport, the panels,
// the captions, the noise overlay of a noise window, this frame's viewport, and the scene frame
// counter. A scene without viewport windows keeps the previous viewport and has no effect: the
// game would read a key at address 0.
extern "C" void func_80012BBC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t script = load_u32(rdram, scene::current_scene);
    uint32_t key = viewport_key_in_window(rdram, script);
    write_2d_modes(rdram);
    Viewport v = current_viewport(rdram);
    draw_bars_and_frame(rdram, ctx, v);
    draw_each(rdram, ctx, script, scene::script::panel_count, scene::script::panels, panel::size, func_800126B8);
    draw_each(rdram, ctx, script, scene::script::caption_count, scene::script::captions, caption::size, func_80012648);
    if (key != 0) {
        if (load_u32(rdram, key + viewport_key::effect) == viewport_key::noise_effect) {
            draw_noise(rdram, ctx, v);
        }
        call_routine(rdram, ctx, func_80012A84, key);
        call_routine(rdram, ctx, func_800129C8);
    }
    advance_scene_frame(rdram);
}

// Viewport interpolation of key a0 and the key after it at scene_clock: the viewport in pixels
// and the field of view.
extern "C" void func_80012A84(uint8_t* rdram, recomp_context* ctx) {
    uint32_t key = argument(rdram, ctx, 0);
    uint32_t next = key + viewport_key::size;
    int32_t start = load_s32(rdram, key + viewport_key::start);
    float t = static_cast<float>(clock_time(rdram) - start) /
              static_cast<float>(load_s32(rdram, key + viewport_key::end) - start);
    struct Field {
        uint32_t offset, scale, target;
    };
    for (Field f :
         {Field{viewport_key::x, scene::scale_x, viewport_x}, Field{viewport_key::y, scene::scale_y, viewport_y},
          Field{viewport_key::width, scene::scale_x, viewport_width},
          Field{viewport_key::height, scene::scale_y, viewport_height}}) {
        int32_t from = load_s32(rdram, key + f.offset);
        float value = static_cast<float>(from) + static_cast<float>(load_s32(rdram, next + f.offset) - from) * t;
        store_u32(rdram, f.target, to_word(trunc_w_s(value * load_f32(rdram, f.scale))));
    }
    float angle = load_f32(rdram, key + viewport_key::field_of_view);
    store_f32(rdram, view_angle, angle + (load_f32(rdram, next + viewport_key::field_of_view) - angle) * t);
}

// Viewport apply: view_window from the viewport, and the active view's aspect ratio and field of
// view.
extern "C" void func_800129C8(uint8_t* rdram, recomp_context* ctx) {
    (void)ctx;
    Viewport v = current_viewport(rdram);
    float width = static_cast<float>(v.width);
    float height = static_cast<float>(v.height);
    store_f32(rdram, view_scale_x, width / static_cast<float>(load_s32(rdram, screen_width)));
    store_f32(rdram, view_scale_y, height / static_cast<float>(load_s32(rdram, screen_height)));
    store_u32(rdram, view_offset_x, to_word(v.x));
    store_u32(rdram, view_offset_y, to_word(v.y));
    uint32_t view = load_u32(rdram, generated::system::current_view);
    bool own_aspect = load_u8(rdram, screen_format_setting) != 0 && load_u8(rdram, resolution_index) == 0;
    store_f32(rdram, view + view_aspect, own_aspect ? width / height : load_f32(rdram, default_aspect));
    store_f32(rdram, view + view_field_of_view, load_f32(rdram, view_angle));
}

// Panel a0: in its window, a bevelled box in its colour, the alpha faded in after its start and
// out before its end.
extern "C" void func_800126B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    if (!in_time_window(rdram, record, panel::start, panel::end)) {
        return;
    }
    uint32_t colour = load_u32(rdram, record + panel::colour);
    uint32_t alpha = colour & 0xFF;
    int32_t since_start = clock_time(rdram) - load_s32(rdram, record + panel::start);
    uint32_t fade_in = load_u16(rdram, record + panel::fade_in);
    if (since_start < static_cast<int32_t>(fade_in)) {
        alpha = faded(alpha, static_cast<float>(since_start) / static_cast<float>(fade_in));
    }
    int32_t before_end = load_s32(rdram, record + panel::end) - clock_time(rdram);
    uint32_t fade_out = load_u16(rdram, record + panel::fade_out);
    if (before_end < static_cast<int32_t>(fade_out)) {
        alpha = faded(alpha, static_cast<float>(before_end) / static_cast<float>(fade_out));
    }
    StackFrame frame(rdram, ctx, call_frame_size(1));  // the bevelled box takes one stack word
    frame.call(func_80010FD4, to_word(scaled(rdram, load_s32(rdram, record + panel::x), scene::scale_x)),
               to_word(scaled(rdram, load_s32(rdram, record + panel::y), scene::scale_y)),
               to_word(scaled(rdram, load_s32(rdram, record + panel::width), scene::scale_x)),
               to_word(scaled(rdram, load_s32(rdram, record + panel::height), scene::scale_y)),
               (colour & 0xFFFFFF00u) | alpha);
}

// Bevelled box (a0 x, a1 y, a2 width, a3 height, sp+0x10 colour word, red in the top byte): the
// box, then its top and bottom edges and its left and right edges, top and left in the light
// edge colour, bottom and right in the dark one.
extern "C" void func_80010FD4(uint8_t* rdram, recomp_context* ctx) {
    int32_t x = static_cast<int32_t>(argument(rdram, ctx, 0));
    int32_t y = static_cast<int32_t>(argument(rdram, ctx, 1));
    int32_t width = static_cast<int32_t>(argument(rdram, ctx, 2));
    int32_t height = static_cast<int32_t>(argument(rdram, ctx, 3));
    uint32_t colour_word = argument(rdram, ctx, 4);
    StackFrame frame(rdram, ctx, bevel_frame::size);
    uint32_t light = frame.address(bevel_frame::light);
    uint32_t dark = frame.address(bevel_frame::dark);
    frame.call(func_80010F1C, colour_word, light, dark);
    auto colour_at = [&](uint32_t address) {
        return Colour{load_u8(rdram, address), load_u8(rdram, address + 1), load_u8(rdram, address + 2),
                      load_u8(rdram, address + 3)};
    };
    Colour box = {colour_word >> 24, (colour_word >> 16) & 0xFF, (colour_word >> 8) & 0xFF, colour_word & 0xFF};
    solid_rectangle(rdram, ctx, x, y, width, height, box);
    solid_rectangle(rdram, ctx, x - 1, y - 1, width + 2, 1, colour_at(light));
    solid_rectangle(rdram, ctx, x - 1, y + height, width + 2, 1, colour_at(dark));
    solid_rectangle(rdram, ctx, x - 1, y, 1, height, colour_at(light));
    solid_rectangle(rdram, ctx, x + width, y, 1, height, colour_at(dark));
}

// Bevel colours of the colour word a0: R, G, B scaled by the light factor into the 4 bytes at a1
// and by the dark factor into those at a2, alpha copied to both.
extern "C" void func_80010F1C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t colour = argument(rdram, ctx, 0);
    uint32_t light = argument(rdram, ctx, 1);
    uint32_t dark = argument(rdram, ctx, 2);
    for (auto [out, factor] : {std::pair{light, light_edge_factor}, std::pair{dark, dark_edge_factor}}) {
        float scale = load_f32(rdram, factor);
        for (uint32_t channel = 0; channel < 3; ++channel) {
            uint32_t byte = (colour >> (24 - 8 * channel)) & 0xFF;
            store_u8(rdram, out + channel, static_cast<uint8_t>(call_routine(rdram, ctx, func_80010EE0, byte, scale)));
        }
        store_u8(rdram, out + 3, static_cast<uint8_t>(colour & 0xFF));
    }
}

// Scale channel: the byte a0 times the float a1, truncated and clamped to 0..255.
extern "C" void func_80010EE0(uint8_t* rdram, recomp_context* ctx) {
    auto [byte, factor] = read_arguments<uint32_t, float>(rdram, ctx);
    int32_t value = trunc_w_s(static_cast<float>(byte) * factor);
    set_result(ctx, static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value));
}

// Caption a0: in its window, its text block in its font and colour.
extern "C" void func_80012648(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    if (!in_time_window(rdram, record, caption::start, caption::end)) {
        return;
    }
    call_routine(rdram, ctx, func_8005E284, load_u32(rdram, record + caption::font));
    uint32_t colour = record + caption::colour;
    call_routine(rdram, ctx, func_8005E348, uint32_t{load_u8(rdram, colour)}, uint32_t{load_u8(rdram, colour + 1)},
                 uint32_t{load_u8(rdram, colour + 2)}, uint32_t{load_u8(rdram, colour + 3)});
    call_routine(rdram, ctx, func_8001F820, record + caption::text_block, 0u);
}
