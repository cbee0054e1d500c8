// The per-frame world pass both frame builders run before the object draw walkers: each player
// view's layout set-up, frustum and world geometry, then the level's texture scroll.
#include <cstdint>

#include "generated/routines.h"
#include "levels/level_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/frame_records.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::rendering;
namespace player_view = generated::world::player_view;
using generated::levels::texture_scroll_call;
using generated::levels::texture_scroll_offsets;
using generated::levels::texture_scroll_time;

namespace {

// The tile-size command the scroll call goes to lies this far into the frame's matrix area.
constexpr uint32_t scroll_command_offset = 0x23940;
constexpr uint32_t set_tile_size = 0xF2000000;
constexpr uint32_t tile_0_of_32_by_32_texels = 0x0007C07C;
constexpr uint32_t tile_offset_mask = 0xFFF;
// Clock milliseconds per scroll step; at most one step is taken per frame.
constexpr uint32_t scroll_step_time = 32;

void set_up_views(uint8_t* rdram, recomp_context* ctx, uint32_t first_view) {
    uint32_t players = load_u32(rdram, generated::system::player_count);
    uint32_t chained_view = first_view;
    for (uint32_t i = 0; i < players; ++i) {
        if (i > 0) {
            chained_view = load_u32(rdram, chained_view + player_view::next);
        }
        call_indirect(rdram, ctx, load_u32(rdram, generated::system::view_set_up_routines + 4 * i), chained_view);
        uint32_t view = first_view + player_view::size * i;
        call_routine(rdram, ctx, func_80006FB0, view);
        call_routine(rdram, ctx, func_8000774C, view, i);
    }
}

// Turns the planted call into a call of a tile-size command at the scroll's offsets.
void patch_scroll_call(uint8_t* rdram, uint32_t planted) {
    uint32_t scroll_command = load_u32(rdram, matrix_area) + scroll_command_offset;
    store_u32(rdram, planted, gbi::call_display_list);
    store_u32(rdram, planted + 4, scroll_command);
    uint32_t s = load_u32(rdram, texture_scroll_offsets[0]) & tile_offset_mask;
    uint32_t t = load_u32(rdram, texture_scroll_offsets[1]) & tile_offset_mask;
    store_u32(rdram, scroll_command, set_tile_size | s << 12 | t);
    store_u32(rdram, scroll_command + 4, tile_0_of_32_by_32_texels);
}

void advance_scroll(uint8_t* rdram) {
    uint32_t delta =
        load_u32(rdram, generated::system::level_clock) - load_u32(rdram, generated::system::previous_frame_clock);
    uint32_t time = load_u32(rdram, texture_scroll_time) + delta;
    if (time > scroll_step_time) {
        time -= scroll_step_time;
        store_u32(rdram, texture_scroll_offsets[0], load_u32(rdram, texture_scroll_offsets[0]) + 1);
        store_u32(rdram, texture_scroll_offsets[1], load_u32(rdram, texture_scroll_offsets[1]) - 1);
    }
    store_u32(rdram, texture_scroll_time, time);
}

}  // namespace

// World pass: a0 = the first player view. Every player's layout routine is called with its view
// of the chain; the frustum builder and the world drawing pass take the consecutive view
// records. Then the texture scroll's call is patched (when the level planted one) and the scroll
// advances with the frame's clock.
extern "C" void func_80023E04(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    set_up_views(rdram, ctx, first_view);
    uint32_t planted = load_u32(rdram, texture_scroll_call);
    if (planted != 0) {
        patch_scroll_call(rdram, planted);
    }
    advance_scroll(rdram);
}
