// The swirling surface's animated texture, run by an effect step every frame: a ring of 16
// halfwords of the level's model rotated by one place, and the texture coordinates of its nine
// vertices turned about the texture's centre by an angle that runs backwards with the clock and
// a wobble that swings between 182 and 2048 units, one way for even vertices and the other for
// odd ones. The model lies at fixed addresses whatever level is loaded, as the game has it.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"

using namespace recomp;
using generated::system::level_clock;
using generated::system::previous_frame_clock;

namespace {

// The animated model.
constexpr uint32_t swirl_ring = 0x801CC3D8;      // 16 halfwords
constexpr uint32_t swirl_vertices = 0x801CC3F8;  // 16-byte vertices, s and t as s16 at +8, +10
constexpr uint32_t ring_entries = 16;
constexpr uint32_t ring_stride = 1;
constexpr uint32_t vertex_size = 16;
constexpr uint32_t vertex_s = 8;
constexpr uint32_t vertex_t = 10;
constexpr uint32_t swirl_vertex_count = 9;

// The animation's state (game data, never reset).
constexpr uint32_t swirl_angle = 0x800A32E4;        // u16
constexpr uint32_t swirl_wobble = 0x800A32DC;       // u16
constexpr uint32_t swirl_wobble_step = 0x800A32E0;  // s32: +1 or -1
constexpr uint32_t swirl_base_coords = 0x800A3294;  // nine pairs of floats (s, t)
constexpr uint32_t base_pair_size = 8;

// Constants of the coordinate rewrite (game data): a centre offset and a scale for even and
// for odd vertices.
constexpr uint32_t even_offset = 0x80097810;  // double
constexpr uint32_t even_scale = 0x80097818;   // float
constexpr uint32_t odd_offset = 0x80097820;   // double
constexpr uint32_t odd_scale = 0x80097828;    // float

constexpr uint32_t longest_elapsed = 66;
constexpr uint32_t angle_per_tick = 3;
constexpr uint32_t wobble_unit = 182;
constexpr uint32_t wobble_top = 2048;

// Clock ticks since the previous frame, at most 66.
uint32_t elapsed_ticks(const uint8_t* rdram) {
    uint32_t elapsed = load_u32(rdram, level_clock) - load_u32(rdram, previous_frame_clock);
    return elapsed < longest_elapsed ? elapsed : longest_elapsed;
}

// The cosine and sine of a vertex group's angle, with the group's offset and scale.
struct Turn {
    float cosine, sine;
    double offset;
    float scale;
};

Turn turn_of(uint8_t* rdram, recomp_context* ctx, uint32_t angle, uint32_t offset, uint32_t scale) {
    call_routine(rdram, ctx, func_80042670, angle & 0xFFFF);
    float cosine = result_f32(ctx);
    call_routine(rdram, ctx, func_80042610, angle & 0xFFFF);
    float sine = result_f32(ctx);
    return Turn{cosine, sine, load_f64(rdram, offset), load_f32(rdram, scale)};
}

// One turned coordinate: the sum with the offset formed in double precision and rounded to
// single before the scale, then its integer part.
uint16_t turned(const Turn& turn, float sum) {
    float centred = cvt_s_d(cvt_d_s(sum) + turn.offset);
    return static_cast<uint16_t>(trunc_w_s(centred * turn.scale));
}

}  // namespace

// Ring rotation: a0 the 16 halfwords, a1 the stride. Unless the clock stands still, entry
// (k × stride) mod 16 receives the old entry ((k + 1) × stride) mod 16 for every k.
extern "C" void func_800219C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t ring = argument(rdram, ctx, 0);
    uint32_t stride = argument(rdram, ctx, 1);
    if (load_u32(rdram, level_clock) == load_u32(rdram, previous_frame_clock)) {
        return;
    }
    uint16_t old[ring_entries];
    for (uint32_t k = 0; k < ring_entries; ++k) {
        old[k] = load_u16(rdram, ring + 2 * k);
    }
    for (uint32_t k = 0; k < ring_entries; ++k) {
        uint32_t to = (k * stride) % ring_entries;
        uint32_t from = ((k + 1) * stride) % ring_entries;
        store_u16(rdram, ring + 2 * to, old[from]);
    }
}

// Coordinate rotation: a0 vertices, a1 base coordinates, a2 angle, a3 vertex count. The wobble
// moves one unit of 182 when the clock advanced and turns at its bounds; even vertices are
// turned by angle + wobble, odd ones by angle − wobble.
extern "C" void func_80021A3C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t vertices = argument(rdram, ctx, 0);
    uint32_t base = argument(rdram, ctx, 1);
    uint32_t angle = argument(rdram, ctx, 2);
    uint32_t count = argument(rdram, ctx, 3);
    int32_t direction = load_s32(rdram, swirl_wobble_step);
    uint16_t wobble = load_u16(rdram, swirl_wobble);
    if (elapsed_ticks(rdram) != 0) {
        wobble = static_cast<uint16_t>(wobble + static_cast<uint32_t>(direction) * wobble_unit);
        store_u16(rdram, swirl_wobble, wobble);
    }
    // The turn follows the wobble's new value: the direction changes after the step that crossed.
    if (wobble > wobble_top) {
        store_u32(rdram, swirl_wobble_step, static_cast<uint32_t>(-1));
    } else if (wobble < wobble_unit) {
        store_u32(rdram, swirl_wobble_step, 1);
    }
    const Turn turns[2] = {turn_of(rdram, ctx, angle + wobble, even_offset, even_scale),
                           turn_of(rdram, ctx, angle - wobble, odd_offset, odd_scale)};
    for (uint32_t v = 0; v < count; ++v) {
        const Turn& turn = turns[v % 2];
        float s = load_f32(rdram, base + base_pair_size * v);
        float t = load_f32(rdram, base + base_pair_size * v + 4);
        uint32_t vertex = vertices + vertex_size * v;
        store_u16(rdram, vertex + vertex_s, turned(turn, turn.cosine * s - turn.sine * t));
        store_u16(rdram, vertex + vertex_t, turned(turn, turn.cosine * t + turn.sine * s));
    }
}

// Swirl angle: the angle runs back 3 units per clock tick (at most 66 ticks), then the model's
// nine texture coordinates are rewritten from the base pairs.
extern "C" void func_80021CC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t angle = load_u16(rdram, swirl_angle) - angle_per_tick * elapsed_ticks(rdram);
    store_u16(rdram, swirl_angle, static_cast<uint16_t>(angle));
    call_routine(rdram, ctx, func_80021A3C, swirl_vertices, swirl_base_coords, angle & 0xFFFF, swirl_vertex_count);
}

// Swirl step: rotates the model's ring by one place and turns its texture. v0 = 1.
extern "C" void func_80021D34(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_800219C8, swirl_ring, ring_stride);
    call_routine(rdram, ctx, func_80021CC0);
    set_result(ctx, 1);
}
