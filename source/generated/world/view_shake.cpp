// View shake: up to eight sources, each a point with a radius, an amplitude and a duration; every
// frame each view of the frame's chain takes a vertical offset from the strongest source near its
// eye, fading with distance and time, its sign flipping every frame.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using generated::system::level_clock;
namespace view_field = generated::world::player_view;

namespace {

// ViewShakeSource: eight records of 32 bytes.
constexpr uint32_t shake_sources = 0x80146518;
constexpr uint32_t source_count = 8;
constexpr uint32_t source_size = 32;
namespace source {
constexpr uint32_t position = 0x00;        // 3 floats
constexpr uint32_t radius_squared = 0x0C;  // u32
constexpr uint32_t amplitude = 0x10;       // f32
constexpr uint32_t last_clock = 0x14;      // s32
constexpr uint32_t elapsed = 0x18;         // u16
constexpr uint32_t duration = 0x1A;        // u16
constexpr uint32_t active = 0x1C;          // byte
}  // namespace source

constexpr uint32_t shake_sign = 0x80146698;  // f32
// Words of the game's data: the sign after a negative frame and after any other; the strength factor.
constexpr uint32_t sign_after_negative = 0x80096320;
constexpr uint32_t sign_after_positive = 0x80096324;
constexpr uint32_t strength_factor = 0x80096330;

constexpr uint32_t source_at(uint32_t i) {
    return shake_sources + source_size * i;
}

bool is_active(const uint8_t* rdram, uint32_t record) {
    return load_u8(rdram, record + source::active) != 0;
}

// The strength a source gives at squared distance d2 from an eye; 0 at or beyond its radius.
float source_strength(const uint8_t* rdram, uint32_t record, float d2) {
    float k = static_cast<float>(static_cast<double>(load_u32(rdram, record + source::radius_squared)));
    if (!(k > d2)) {
        return 0.0f;
    }
    float falloff = (k - d2) / k;
    float amplitude = load_f32(rdram, record + source::amplitude);
    float factor = load_f32(rdram, strength_factor);
    uint32_t duration = load_u16(rdram, record + source::duration);
    int32_t left = static_cast<int32_t>(duration) - static_cast<int32_t>(load_u16(rdram, record + source::elapsed));
    return factor * amplitude +
           ((cvt_s_w(left) * amplitude * falloff) / cvt_s_w(static_cast<int32_t>(duration))) * factor;
}

float strongest_at(const uint8_t* rdram, uint32_t view, const int32_t steps[source_count]) {
    float ex = load_f32(rdram, view + view_field::eye);
    float ey = load_f32(rdram, view + view_field::eye + 4);
    float ez = load_f32(rdram, view + view_field::eye + 8);
    float strongest = 0.0f;
    for (uint32_t i = 0; i < source_count; ++i) {
        uint32_t record = source_at(i);
        if (!is_active(rdram, record) || steps[i] == 0) {
            continue;
        }
        float dx = ex - load_f32(rdram, record + source::position);
        float dy = ey - load_f32(rdram, record + source::position + 4);
        float dz = ez - load_f32(rdram, record + source::position + 8);
        float strength = source_strength(rdram, record, (dy * dy + dx * dx) + dz * dz);
        if (strength > strongest) {
            strongest = strength;
        }
    }
    return strongest;
}

}  // namespace

// Ends every source (before a level starts).
extern "C" void func_8000B628(uint8_t* rdram, recomp_context*) {
    for (uint32_t i = 0; i < source_count; ++i) {
        store_u8(rdram, source_at(i) + source::active, 0);
    }
}

// a0 = address of the centre, a1 radius, a2 amplitude (float bits), a3 duration (low 16 bits):
// starts the first idle source; with all eight running nothing happens.
extern "C" void func_8000B660(uint8_t* rdram, recomp_context* ctx) {
    uint32_t centre = argument(rdram, ctx, 0);
    uint32_t radius = argument(rdram, ctx, 1);
    uint32_t amplitude = argument(rdram, ctx, 2);
    uint32_t duration = argument(rdram, ctx, 3);
    for (uint32_t i = 0; i < source_count; ++i) {
        uint32_t record = source_at(i);
        if (is_active(rdram, record)) {
            continue;
        }
        for (uint32_t k = 0; k < 3; ++k) {
            store_u32(rdram, record + source::position + 4 * k, load_u32(rdram, centre + 4 * k));
        }
        store_u32(rdram, record + source::radius_squared, radius * radius);
        store_u32(rdram, record + source::amplitude, amplitude);
        store_u32(rdram, record + source::last_clock, load_u32(rdram, level_clock));
        store_u16(rdram, record + source::elapsed, 0);
        store_u16(rdram, record + source::duration, static_cast<uint16_t>(duration));
        store_u8(rdram, record + source::active, 1);
        return;
    }
}

// a0 = first view of the frame's chain: flips the sign, takes each source's clock step, gives
// every view of the chain its shake offset, then ages the sources and ends those that ran out.
extern "C" void func_8000B744(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    bool was_negative = 0.0f > load_f32(rdram, shake_sign);
    store_u32(rdram, shake_sign, load_u32(rdram, was_negative ? sign_after_negative : sign_after_positive));

    int32_t steps[source_count] = {};
    uint32_t clock = load_u32(rdram, level_clock);
    for (uint32_t i = 0; i < source_count; ++i) {
        uint32_t record = source_at(i);
        if (!is_active(rdram, record)) {
            continue;
        }
        steps[i] = static_cast<int32_t>(clock - load_u32(rdram, record + source::last_clock));
        store_u32(rdram, record + source::last_clock, clock);
    }

    float sign = load_f32(rdram, shake_sign);
    for (uint32_t view = first_view; view != 0; view = load_u32(rdram, view + view_field::next)) {
        int32_t offset = trunc_w_s(sign * strongest_at(rdram, view, steps));
        store_u16(rdram, view + view_field::shake_offset, static_cast<uint16_t>(offset));
    }

    for (uint32_t i = 0; i < source_count; ++i) {
        uint32_t record = source_at(i);
        if (!is_active(rdram, record) || steps[i] == 0) {
            continue;
        }
        uint16_t elapsed = static_cast<uint16_t>(load_u16(rdram, record + source::elapsed) + steps[i]);
        store_u16(rdram, record + source::elapsed, elapsed);
        if (elapsed >= load_u16(rdram, record + source::duration)) {
            store_u8(rdram, record + source::active, 0);
        }
    }
}
