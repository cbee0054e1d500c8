// The dynamic-light ring: sixteen 24-byte light entries handed out in ring order, addressed by
// handles (slot in the low half, the entry's generation in the high half) that go stale once
// the ring reaches their slot again; the setters and fades act through a handle and answer 0
// without writing when it is stale. Also the lit-draw counter that the model light pass counts.
#include <cstdint>

#include "generated/routines.h"
#include "math/light_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using generated::math::dynamic_light_cursor;
using generated::math::dynamic_light_generation;
using generated::math::dynamic_light_live_count;
using generated::math::dynamic_light_table;
using generated::math::light_block_index;

namespace {

// The 24-byte entries the table word addresses.
namespace dynamic_lights {
constexpr uint32_t entry_size = 24;

uint32_t entry(const uint8_t* rdram, uint32_t slot) {
    return recomp::load_u32(rdram, dynamic_light_table) + entry_size * slot;
}
}  // namespace dynamic_lights

// DynamicLight fields.
namespace dynamic_light {
constexpr uint32_t x = 0x00, y = 0x04, z = 0x08;  // floats
constexpr uint32_t squared_radius = 0x0C;         // float
constexpr uint32_t generation = 0x10;             // halfword, 0 for a free entry
constexpr uint32_t red = 0x12, green = 0x13, blue = 0x14;
constexpr uint32_t level = 0x15;
constexpr uint32_t type = 0x16;
}  // namespace dynamic_light

constexpr uint32_t ring_size = 16;
constexpr uint16_t last_generation = 0xFFFF;
constexpr uint16_t lit_draw_limit = 149;
// The radius a new light gets before its owner sets its own.
constexpr float initial_radius = 10.0f;

// The fade constants (cartridge data): the factor scale of the colour and the level fades.
constexpr uint32_t colour_fade_scale = 0x80098ED0;
constexpr uint32_t level_fade_scale = 0x80098ED8;

// The fade factor m of elapsed over duration, scaled by the constant at `scale`.
int32_t fade_factor(const uint8_t* rdram, uint32_t scale, float elapsed, float duration) {
    return static_cast<int32_t>(unsigned_truncation(elapsed * load_f32(rdram, scale) / duration, 2147483648.0f) &
                                0xFFFF);
}

uint8_t faded(uint32_t start, uint32_t end, int32_t factor) {
    int32_t from = static_cast<int32_t>(start & 0xFF);
    int32_t to = static_cast<int32_t>(end & 0xFF);
    return static_cast<uint8_t>(from + sra(static_cast<uint32_t>((to - from) * factor), 8));
}

uint32_t resolve(uint8_t* rdram, recomp_context* ctx, uint32_t handle) {
    return call_routine(rdram, ctx, func_8003ECE0, handle);
}

}  // namespace

// Lit-draw counter: returns the count before the call and counts on only while below 149.
extern "C" void func_8003E8C4(uint8_t* rdram, recomp_context* ctx) {
    uint16_t count = load_u16(rdram, light_block_index);
    if (count < lit_draw_limit) {
        store_u16(rdram, light_block_index, static_cast<uint16_t>(count + 1));
    }
    set_result(ctx, count);
}

// Create: a0 light type. Takes the ring's next slot (replacing a live light there without
// changing the used count), gives it the next generation, and returns its handle with the light
// at the origin, black, of radius 10.
extern "C" void func_8003E8E4(uint8_t* rdram, recomp_context* ctx) {
    uint8_t type = static_cast<uint8_t>(argument(rdram, ctx, 0));
    uint16_t slot = load_u16(rdram, dynamic_light_cursor);
    uint16_t generation = load_u16(rdram, dynamic_light_generation);
    uint32_t entry = dynamic_lights::entry(rdram, slot);
    uint32_t handle = slot | (static_cast<uint32_t>(generation) << 16);
    if (load_u16(rdram, entry + dynamic_light::generation) == 0) {
        store_u16(rdram, dynamic_light_live_count,
                  static_cast<uint16_t>(load_u16(rdram, dynamic_light_live_count) + 1));
    }
    store_u8(rdram, entry + dynamic_light::type, type);
    store_u16(rdram, entry + dynamic_light::generation, generation);
    store_u16(rdram, dynamic_light_cursor, static_cast<uint16_t>(slot + 1 == ring_size ? 0 : slot + 1));
    store_u16(rdram, dynamic_light_generation,
              static_cast<uint16_t>(generation == last_generation ? 1 : generation + 1));
    call_routine(rdram, ctx, func_8003E9CC, handle, 0.0f, 0.0f, 0.0f);
    call_routine(rdram, ctx, func_8003EA2C, handle, 0u, 0u, 0u);
    call_routine(rdram, ctx, func_8003EC9C, handle, initial_radius);
    set_result(ctx, handle);
}

// Set position: a0 handle, a1..a3 x, y, z (float bits). Result 1, or 0 for a stale handle.
extern "C" void func_8003E9CC(uint8_t* rdram, recomp_context* ctx) {
    auto [handle, x, y, z] = read_arguments<uint32_t, float, float, float>(rdram, ctx);
    uint32_t entry = resolve(rdram, ctx, handle);
    if (entry != 0) {
        store_f32(rdram, entry + dynamic_light::x, x);
        store_f32(rdram, entry + dynamic_light::y, y);
        store_f32(rdram, entry + dynamic_light::z, z);
    }
    set_result(ctx, entry != 0 ? 1 : 0);
}

// Set colour: a0 handle, a1..a3 red, green, blue (low bytes). Result 1 or 0.
extern "C" void func_8003EA2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    uint32_t red = argument(rdram, ctx, 1);
    uint32_t green = argument(rdram, ctx, 2);
    uint32_t blue = argument(rdram, ctx, 3);
    uint32_t entry = resolve(rdram, ctx, handle);
    if (entry != 0) {
        store_u8(rdram, entry + dynamic_light::red, static_cast<uint8_t>(red));
        store_u8(rdram, entry + dynamic_light::green, static_cast<uint8_t>(green));
        store_u8(rdram, entry + dynamic_light::blue, static_cast<uint8_t>(blue));
    }
    set_result(ctx, entry != 0 ? 1 : 0);
}

// Colour fade: a0 handle, a1..a3 start colour, sp+0x10..0x18 end colour, sp+0x1C elapsed and
// sp+0x20 duration (floats). At or past the duration the colour is the end colour. Result 1 or 0.
extern "C" void func_8003EA88(uint8_t* rdram, recomp_context* ctx) {
    auto [handle, red0, green0, blue0, red1, green1, blue1, elapsed, duration] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float, float>(rdram, ctx);
    uint32_t entry = resolve(rdram, ctx, handle);
    if (entry == 0) {
        set_result(ctx, 0);
        return;
    }
    if (elapsed >= duration) {
        store_u8(rdram, entry + dynamic_light::red, static_cast<uint8_t>(red1));
        store_u8(rdram, entry + dynamic_light::green, static_cast<uint8_t>(green1));
        store_u8(rdram, entry + dynamic_light::blue, static_cast<uint8_t>(blue1));
    } else {
        int32_t factor = fade_factor(rdram, colour_fade_scale, elapsed, duration);
        store_u8(rdram, entry + dynamic_light::red, faded(red0, red1, factor));
        store_u8(rdram, entry + dynamic_light::green, faded(green0, green1, factor));
        store_u8(rdram, entry + dynamic_light::blue, faded(blue0, blue1, factor));
    }
    set_result(ctx, 1);
}

// Level fade: a0 handle, a1 start level, a2 end level, a3 elapsed and sp+0x10 duration (floats);
// the colour fade's rule for the level byte. Result 1 or 0.
extern "C" void func_8003EBC8(uint8_t* rdram, recomp_context* ctx) {
    auto [handle, start, end, elapsed, duration] =
        read_arguments<uint32_t, uint32_t, uint32_t, float, float>(rdram, ctx);
    uint32_t entry = resolve(rdram, ctx, handle);
    if (entry == 0) {
        set_result(ctx, 0);
        return;
    }
    uint8_t level = elapsed >= duration ? static_cast<uint8_t>(end)
                                        : faded(start, end, fade_factor(rdram, level_fade_scale, elapsed, duration));
    store_u8(rdram, entry + dynamic_light::level, level);
    set_result(ctx, 1);
}

// Set radius: a0 handle, a1 radius (float bits); stores the squared radius. Result 1 or 0.
extern "C" void func_8003EC9C(uint8_t* rdram, recomp_context* ctx) {
    auto [handle, radius] = read_arguments<uint32_t, float>(rdram, ctx);
    uint32_t entry = resolve(rdram, ctx, handle);
    if (entry != 0) {
        store_f32(rdram, entry + dynamic_light::squared_radius, radius * radius);
    }
    set_result(ctx, entry != 0 ? 1 : 0);
}

// Resolve: a0 handle. The entry's address while its generation matches the handle's high half,
// else 0. The slot is not checked against the ring's size: handles come only from create.
extern "C" void func_8003ECE0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    uint32_t entry = dynamic_lights::entry(rdram, handle & 0xFFFF);
    bool live = load_u16(rdram, entry + dynamic_light::generation) == (handle >> 16);
    set_result(ctx, live ? entry : 0);
}
