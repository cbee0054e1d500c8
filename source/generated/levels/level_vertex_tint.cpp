// The vertex tint of a level build: once every node is built, the colour of every vertex that
// a loaded geometry list loads is scaled and offset by the level header's tint scale and
// per-channel offsets.
#include "generated/routines.h"
#include "levels/level_layout.h"
#include "levels/level_resources.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::levels;

namespace {

// The tint's frame: the tint routine's fifth argument, the walk's command pointer, its depth
// and its call stack.
namespace tint_frame {
constexpr uint32_t command = 0x18;
constexpr uint32_t depth = command + 4;
constexpr uint32_t call_stack = depth + 4;
constexpr uint32_t size = call_stack + 4 * 20;  // a call stack of 20 words
}  // namespace tint_frame

// A vertex's colour bytes r, g, b.
constexpr uint32_t vertex_size = 16;
constexpr uint32_t vertex_colour = 12;

uint32_t vertex_count_of(uint32_t first_word) {
    return (first_word >> 12) & 0xFF;
}

struct Tint {
    float scale;
    float red;
    float green;
    float blue;
};

// Walks the list of a loaded geometry through its calls, tinting the vertices of every vertex
// load on the way.
void tint_list(uint8_t* rdram, StackFrame& frame, uint32_t list, const Tint& tint) {
    uint32_t command_word = frame.address(tint_frame::command);
    uint32_t depth_word = frame.address(tint_frame::depth);
    uint32_t call_stack = frame.address(tint_frame::call_stack);
    store_u32(rdram, command_word, list);
    store_u32(rdram, depth_word, 0);
    for (;;) {
        uint32_t command = load_u32(rdram, command_word);
        switch (level_command::opcode(load_u32(rdram, command))) {
            case level_command::call_list:
                frame.call(func_80008E20, command_word, call_stack, depth_word);
                continue;
            case level_command::end_list:
                if (frame.call(func_80008E50, command_word, call_stack, depth_word) != 0) {
                    return;
                }
                break;
            case level_command::load_vertices:
                frame.call(func_801FBEB4, command, tint.scale, tint.red, tint.green, tint.blue);
                break;
            default:
                break;
        }
        store_u32(rdram, command_word, load_u32(rdram, command_word) + level_command::size);
    }
}

}  // namespace

// Vertex tint of the level: f12 = scale k, f14 = r offset, a2 = g offset, a3 = b offset (float
// bits). Tints the vertices of every loaded geometry list.
extern "C" void func_801FBD4C(uint8_t* rdram, recomp_context* ctx) {
    auto [scale, red, green, blue] = read_arguments<float, float, float, float>(rdram, ctx);
    StackFrame frame(rdram, ctx, tint_frame::size);
    Tint tint{scale, red, green, blue};
    uint32_t table = load_u32(rdram, level_index_block) + geometry_resources.entries;
    for (uint32_t id = 0; id < geometry_resources.count; ++id) {
        uint32_t entry = load_u32(rdram, table + 4 * id);
        if (is_loaded(entry)) {
            tint_list(rdram, frame, entry, tint);
        }
    }
}

// Tints the vertices of one vertex load: a0 = the command, a1 = scale k, a2 = r offset, a3 = g
// offset, sp+0x10 = b offset (float bits). Each of its vertices' colour bytes goes through the
// tint of one colour byte.
extern "C" void func_801FBEB4(uint8_t* rdram, recomp_context* ctx) {
    auto [command, scale, red, green, blue] = read_arguments<uint32_t, float, float, float, float>(rdram, ctx);
    uint32_t count = vertex_count_of(load_u32(rdram, command));
    uint32_t vertices = load_u32(rdram, command + 4);
    const float offsets[] = {red, green, blue};
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t colour = vertices + vertex_size * n + vertex_colour;
        for (uint32_t channel = 0; channel < 3; ++channel) {
            uint32_t tinted =
                call_routine(rdram, ctx, func_801FBF88, static_cast<uint32_t>(load_u8(rdram, colour + channel)), scale,
                             offsets[channel]);
            store_u8(rdram, colour + channel, static_cast<uint8_t>(tinted));
        }
    }
}

// Tint of one colour byte: a0 = the byte (its low 8 bits), a1 = scale k, a2 = offset (float
// bits). v0 = the byte scaled by k, divided by the overlay's divisor and offset, replaced by
// the overlay's value at its limit from the limit on, converted back to a byte.
extern "C" void func_801FBF88(uint8_t* rdram, recomp_context* ctx) {
    auto [byte, scale, offset] = read_arguments<uint32_t, float, float>(rdram, ctx);
    float scaled = cvt_s_w(static_cast<int32_t>(byte & 0xFF)) * scale;
    float tinted = cvt_s_d(cvt_d_s(scaled) / load_f64(rdram, tint_constants::divisor) + cvt_d_s(offset));
    if (cvt_d_s(tinted) >= load_f64(rdram, tint_constants::limit)) {
        tinted = load_f32(rdram, tint_constants::value_at_limit);
    }
    set_result(ctx, unsigned_truncation(tinted, load_f32(rdram, tint_constants::unsigned_bound)) & 0xFF);
}
