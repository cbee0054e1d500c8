// Light objects (kind 18): an object carrying one dynamic light through fade-in, hold and
// fade-out, then releasing it and freeing itself. The flickering variant fades its colour
// towards a colour drawn anew between two colours every frame; the steady variant fades the
// light's level byte.
#include <cstdint>

#include "generated/routines.h"
#include "objects/object_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::objects;
using generated::oslib::unsigned_word_to_float;
using generated::system::level_clock;

namespace {

constexpr uint32_t light_kind = 18;
constexpr uint32_t list_a = 1;  // the creation's list selector for list A
// The flicker's random factor lies in [0, this float) (cartridge data).
constexpr uint32_t flicker_limit = 0x80099550;

namespace light {
constexpr uint32_t previous_clock = 0x0C, update_clock = 0x10, elapsed = 0x14;
constexpr uint32_t fade_in = 0x18, hold = 0x1C, fade_out = 0x20;
constexpr uint32_t position = 0x24;  // three floats
constexpr uint32_t handle = 0x30;
constexpr uint32_t colour_a = 0x34, colour_b = 0x38;  // r, g, b, a bytes
constexpr uint32_t radius = 0x3C;                     // float
constexpr uint32_t mode = 0x40;                       // byte
}  // namespace light

constexpr uint8_t flickering = 0;
constexpr uint8_t steady = 1;
constexpr uint32_t full_level = 255;

struct Timing {
    uint32_t fade_in, hold, fade_out;
};

// Steps 1 and 2 of both creators: a kind-18 object on list A with the position, times, radius
// and clock. 0 when the pool is full.
uint32_t create_light_object(uint8_t* rdram, recomp_context* ctx, uint32_t position, float radius, Timing timing) {
    uint32_t object = call_routine(rdram, ctx, func_80046CF0, list_a, light_kind);
    if (object == 0) {
        return 0;
    }
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, object + light::position + 4 * axis, load_f32(rdram, position + 4 * axis));
    }
    store_u32(rdram, object + light::fade_in, timing.fade_in);
    store_u32(rdram, object + light::hold, timing.hold);
    store_u32(rdram, object + light::fade_out, timing.fade_out);
    store_f32(rdram, object + light::radius, radius);
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + light::previous_clock, now);
    store_u32(rdram, object + light::update_clock, now);
    store_u32(rdram, object + light::elapsed, 0);
    return object;
}

// Steps 3 and 4: the light of `type`, placed at the object with the colour and its radius.
void attach_light(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t type, uint32_t colour) {
    uint32_t handle = call_routine(rdram, ctx, func_8003E8E4, type);
    store_u32(rdram, object + light::handle, handle);
    call_routine(rdram, ctx, func_8003E9CC, handle, load_f32(rdram, object + light::position),
                 load_f32(rdram, object + light::position + 4), load_f32(rdram, object + light::position + 8));
    call_routine(rdram, ctx, func_8003EA2C, handle, colour >> 24, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF);
    call_routine(rdram, ctx, func_8003EC9C, handle, load_f32(rdram, object + light::radius));
}

// The phase of this update: runs the variant's fade `fade(from_full, elapsed, duration)` and
// answers its result (0 for a stale handle), or answers 0 without a fade once past the fade-out.
template <typename Fade>
uint32_t run_phase(uint32_t elapsed, uint32_t fade_in, uint32_t hold, uint32_t fade_out, Fade fade) {
    if (elapsed < fade_in + hold) {
        return fade(false, unsigned_word_to_float(elapsed), unsigned_word_to_float(fade_in));
    }
    if (elapsed > fade_in + hold + fade_out) {
        return 0;
    }
    return fade(true, unsigned_word_to_float(elapsed - fade_in - hold), unsigned_word_to_float(fade_out));
}

// The light update's frame: the colour fade's five stack arguments, then the flicker's colour.
namespace light_update_frame {
constexpr uint32_t flicker_colour = 0x24;
constexpr uint32_t size = flicker_colour + 4;
}  // namespace light_update_frame

}  // namespace

// Update of kind 18: a0 object, a1 address of the walker's result word. Fades the light for
// the phase the elapsed time is in; past the fade-out, or when the light's handle went stale,
// releases the light and answers 2 (free).
extern "C" void func_800491C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, light_update_frame::size);
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + light::update_clock, now);
    uint32_t elapsed =
        load_u32(rdram, object + light::elapsed) + (now - load_u32(rdram, object + light::previous_clock));
    store_u32(rdram, object + light::elapsed, elapsed);
    uint32_t fade_in = load_u32(rdram, object + light::fade_in);
    uint32_t hold = load_u32(rdram, object + light::hold);
    uint32_t fade_out = load_u32(rdram, object + light::fade_out);
    uint32_t handle = load_u32(rdram, object + light::handle);

    uint32_t faded;
    if (load_u8(rdram, object + light::mode) == steady) {
        faded = run_phase(elapsed, fade_in, hold, fade_out, [&](bool from_full, float time, float duration) {
            uint32_t start = from_full ? full_level : 0;
            return frame.call(func_8003EBC8, handle, start, full_level - start, time, duration);
        });
    } else {
        call_routine(rdram, ctx, func_80041778, load_f32(rdram, flicker_limit));
        float factor = result_f32(ctx);
        uint32_t flicker = frame.address(light_update_frame::flicker_colour);
        call_routine(rdram, ctx, func_80026470, flicker, object + light::colour_a, object + light::colour_b, factor);
        uint32_t red = load_u8(rdram, flicker), green = load_u8(rdram, flicker + 1), blue = load_u8(rdram, flicker + 2);
        faded = run_phase(elapsed, fade_in, hold, fade_out, [&](bool from_full, float time, float duration) {
            if (from_full) {
                return frame.call(func_8003EA88, handle, red, green, blue, 0u, 0u, 0u, time, duration);
            }
            return frame.call(func_8003EA88, handle, 0u, 0u, 0u, red, green, blue, time, duration);
        });
    }

    if (faded == 0) {
        call_routine(rdram, ctx, func_8003ED18, handle);
        store_u32(rdram, result_word, update_result::free);
    } else {
        store_u32(rdram, object + light::previous_clock, now);
    }
}

// Create a flickering light: a0 position (three floats), a1 colour A and a2 colour B (r, g, b, a
// from the most significant byte), a3 radius (float bits), sp+0x10..0x18 fade-in, hold and
// fade-out. Result: the object, or 0 when the pool is full.
extern "C" void func_80049444(uint8_t* rdram, recomp_context* ctx) {
    auto [position, colour_a, colour_b, radius, fade_in, hold, fade_out] =
        read_arguments<uint32_t, uint32_t, uint32_t, float, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    uint32_t object = create_light_object(rdram, ctx, position, radius, Timing{fade_in, hold, fade_out});
    if (object != 0) {
        store_u32(rdram, object + light::colour_a, colour_a);
        store_u32(rdram, object + light::colour_b, colour_b);
        store_u8(rdram, object + light::mode, flickering);
        attach_light(rdram, ctx, object, 0, 0);
    }
    set_result(ctx, object);
}

// Create a steady light: a0 position, a1 colour (r, g, b in its three most significant bytes),
// a2 radius (float bits), a3 fade-in, sp+0x10 hold, sp+0x14 fade-out. Result: the object or 0.
extern "C" void func_80049554(uint8_t* rdram, recomp_context* ctx) {
    auto [position, colour, radius, fade_in, hold, fade_out] =
        read_arguments<uint32_t, uint32_t, float, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    uint32_t object = create_light_object(rdram, ctx, position, radius, Timing{fade_in, hold, fade_out});
    if (object != 0) {
        store_u8(rdram, object + light::mode, steady);
        attach_light(rdram, ctx, object, 1, colour);
    }
    set_result(ctx, object);
}
