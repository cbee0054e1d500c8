// The clear-line test: whether the straight segment between two points is free of world
// geometry. The level's spatial tree narrows the cells to a chain of candidates, cells whose box
// the segment misses are passed over, and the first-hit triangle query runs on the rest.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "world/display_list_walk.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::world;

namespace {

// Game data: while nonzero, every line counts as clear.
constexpr uint32_t clear_line_override = 0x8009BF7C;
// Cells with this bit of their packed word never block a line.
constexpr uint32_t never_blocks_bit = 1u << 30;

// The frame: the stack arguments of the triangle query, then its scratch outputs, 16 bytes for
// each point.
namespace line_frame {
constexpr uint32_t normal = 0x30;
constexpr uint32_t reflected_end = normal + 16;
constexpr uint32_t triangle = reflected_end + 16;
constexpr uint32_t size = 0xA0;  // the game's frame
}  // namespace line_frame

}  // namespace

// Clear line: a0 = point A, a1 = point B, a2 = world cell table (0 allowed), sp+0x10 = hit point
// out. v0 = 1 when no triangle blocks the segment, 0 when one does (the hit point written by
// the triangle query). The triangle query writes the crossing of a triangle's plane into the
// hit point even when the triangle itself is missed, so the hit is meaningful only after 0.
extern "C" void func_80010D90(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    uint32_t table = argument(rdram, ctx, 2);
    uint32_t hit = argument(rdram, ctx, 4);
    if (load_u32(rdram, clear_line_override) != 0 || table == 0) {
        set_result(ctx, 1);
        return;
    }
    StackFrame frame(rdram, ctx, line_frame::size);
    uint32_t index = frame.call(func_8004FD04, table, a, b);
    while (index != world_cell::chain_end) {
        uint32_t cell = table + world_cell::size * index;
        if ((load_u32(rdram, cell + world_cell::packed) & never_blocks_bit) == 0 &&
            frame.call(func_8000EF5C, a, b, cell + world_cell::bounds, 0u) != 0) {
            uint32_t n = frame.call(func_80015230, cell);
            uint32_t list = load_u32(rdram, cell + world_cell::display_list) + geometry_command::size * n;
            if (frame.call(func_8000D2A0, list, a, b, hit, frame.address(line_frame::reflected_end),
                           frame.address(line_frame::normal), frame.address(line_frame::triangle), 0u) != 0) {
                set_result(ctx, 0);
                return;
            }
        }
        index = load_u16(rdram, cell + world_cell::chain) & world_cell::chain_mask;
    }
    set_result(ctx, 1);
}
