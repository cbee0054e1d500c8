// Small display-list writers and helpers of the model-drawing code: triangle lists written into
// a caller's buffer, the primitive and environment colours from RGBA bytes, the interpolation of
// two RGBA colours, the hand-over of a two-word state pair between owner records, and getters.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::rendering;

namespace {

// G_VTX loading 30 vertices into slots 0-29, and 3 vertices into slots 0-2.
constexpr uint32_t load_30_vertices = 0x0101E03C;
constexpr uint32_t load_3_vertices = 0x01003006;
constexpr uint32_t vertex_size = 16;
constexpr int32_t triangles_per_block = 10;

// G_TRI1 of the slots first + 2, first + 1, first (slot numbers doubled in the command).
uint32_t triangle_command(uint32_t first) {
    return 0x05000000 | 2 * (first + 2) << 16 | 2 * (first + 1) << 8 | 2 * first;
}

// The sixteen two-triangle lists: written from 0x80101518 on, each one's start kept in the word
// table, from six vertices 96 bytes apart.
constexpr uint32_t two_triangle_lists = 0x80101518;
constexpr uint32_t two_triangle_list_starts = 0x80141C58;
constexpr uint32_t two_triangle_vertices = 0x8016E6D0;
constexpr uint32_t two_triangle_list_count = 16;

// Floats of the game's data, one per byte of a colour: interpolated values at or above them
// convert to unsigned words by taking them off first.
constexpr uint32_t interpolation_thresholds = 0x80097AFC;

// The owner pair: two words that belong to the record named by the owner word (the ground
// query's last_walked_list), and the record that owned them last.
constexpr uint32_t owner_pair = 0x8014E670;
constexpr uint32_t last_pair_owner = 0x800A57C4;

uint32_t colour_word(const uint8_t* rdram, uint32_t bytes) {
    return static_cast<uint32_t>(load_u8(rdram, bytes)) << 24 | static_cast<uint32_t>(load_u8(rdram, bytes + 1)) << 16 |
           static_cast<uint32_t>(load_u8(rdram, bytes + 2)) << 8 | load_u8(rdram, bytes + 3);
}

void copy_pair(uint8_t* rdram, uint32_t destination, uint32_t source) {
    store_u32(rdram, destination, load_u32(rdram, source));
    store_u32(rdram, destination + 4, load_u32(rdram, source + 4));
}

// The list builder's frame: the write pointer its triangle writer advances.
namespace lists_frame {
constexpr uint32_t pointer = 0x18;
constexpr uint32_t size = pointer + 4;
}  // namespace lists_frame

}  // namespace

// a0 = address of a write-pointer word, a1 = triangle count n, a2 = 3 n vertices: a triangle-list
// display list at the pointer, ten triangles per vertex load while ten remain, then one per
// load, then G_ENDDL; the pointer is left after it.
extern "C" void func_80026130(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer = argument(rdram, ctx, 0);
    int32_t remaining = static_cast<int32_t>(argument(rdram, ctx, 1));
    uint32_t vertices = argument(rdram, ctx, 2);
    while (remaining >= triangles_per_block) {
        append_command_at(rdram, pointer, load_30_vertices, vertices);
        for (uint32_t triangle = 0; triangle < triangles_per_block; ++triangle) {
            append_command_at(rdram, pointer, triangle_command(3 * triangle), 0);
        }
        vertices += 3 * triangles_per_block * vertex_size;
        remaining -= triangles_per_block;
    }
    for (; remaining > 0; --remaining) {
        append_command_at(rdram, pointer, load_3_vertices, vertices);
        append_command_at(rdram, pointer, triangle_command(0), 0);
        vertices += 3 * vertex_size;
    }
    append_command_at(rdram, pointer, gbi::end_display_list, 0);
}

// Builds the sixteen two-triangle lists.
extern "C" void func_800260B4(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, lists_frame::size);
    uint32_t pointer = frame.address(lists_frame::pointer);
    store_u32(rdram, pointer, two_triangle_lists);
    for (uint32_t list = 0; list < two_triangle_list_count; ++list) {
        store_u32(rdram, two_triangle_list_starts + 4 * list, load_u32(rdram, pointer));
        frame.call(func_80026130, pointer, 2u, two_triangle_vertices + 6 * vertex_size * list);
    }
}

// a0 = four bytes R, G, B, A: G_SETPRIMCOLOR.
extern "C" void func_80026380(uint8_t* rdram, recomp_context* ctx) {
    append_command(rdram, gbi::set_primitive_colour, colour_word(rdram, argument(rdram, ctx, 0)));
}

// a0 = four bytes R, G, B, A: G_SETENVCOLOR.
extern "C" void func_800263F8(uint8_t* rdram, recomp_context* ctx) {
    append_command(rdram, gbi::set_environment_colour, colour_word(rdram, argument(rdram, ctx, 0)));
}

// v0 = the display-list write pointer.
extern "C" void func_80026350(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, load_u32(rdram, display_list_head));
}

// v0 = the display-list write pointer.
extern "C" void func_80026368(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, load_u32(rdram, display_list_head));
}

// a0 = result colour, a1 = colour from, a2 = colour to (four bytes each), a3 = t (float bits):
// each byte is (float)(to - from) t + (float)from, converted to an unsigned word of which the
// low byte is kept.
extern "C" void func_80026470(uint8_t* rdram, recomp_context* ctx) {
    auto [result, from, to, t] = read_arguments<uint32_t, uint32_t, uint32_t, float>(rdram, ctx);
    for (uint32_t i = 0; i < 4; ++i) {
        int32_t start = load_u8(rdram, from + i);
        int32_t end = load_u8(rdram, to + i);
        float value = cvt_s_w(end - start) * t + cvt_s_w(start);
        uint32_t converted = unsigned_truncation(value, load_f32(rdram, interpolation_thresholds + 4 * i));
        store_u8(rdram, result + i, static_cast<uint8_t>(converted));
    }
}

// Hands the owner pair over when the owner word names another record than last time: the last
// owner (if any) gets the pair into its first two words, the new owner (if any) gives its first
// two words to the pair.
extern "C" void func_800262E8(uint8_t* rdram, recomp_context*) {
    uint32_t owner = load_u32(rdram, generated::system::last_walked_list);
    uint32_t last_owner = load_u32(rdram, last_pair_owner);
    if (owner == last_owner) {
        return;
    }
    if (last_owner != 0) {
        copy_pair(rdram, last_owner, owner_pair);
    }
    if (owner != 0) {
        copy_pair(rdram, owner_pair, owner);
    }
    store_u32(rdram, last_pair_owner, owner);
}

// Returns at once.
extern "C" void func_800262E0(uint8_t*, recomp_context*) {}
