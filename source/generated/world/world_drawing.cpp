// The world drawing pass: the level's world cells that the current view may see, sorted front to
// back into distance buckets and drawn as one display-list call each, with the lazy switch
// between the view's normal projection with fog and the near projection without fog.
#include "generated/routines.h"
#include "oslib/arithmetic_calls.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/render_shadow.h"
#include "system/game_state_layout.h"
#include "world/player_view_layout.h"
#include "world/world_layout.h"

using namespace recomp;
using generated::system::current_view;
using generated::world::cell_skip_mode;
namespace gbi = generated::rendering::gbi;
namespace view_field = generated::world::player_view;
namespace cell = generated::world::world_cell;
namespace packed = generated::world::cell_packed;
using generated::rendering::append_command;
using generated::rendering::physical;

namespace {

// 200 bucket words: 199 heads of 8 world units each, then the end marker 0.
constexpr uint32_t depth_buckets = 0x801596B0;
constexpr uint32_t bucket_count = 199;
constexpr uint32_t last_bucket = bucket_count - 1;
constexpr uint32_t bucket_depth = 8;
// A node's link word: the next node's address with bit 0 set when the node is a cell.
constexpr uint32_t cell_node_bit = 1;

// Word: 1 while the view's normal projection with fog is loaded, 0 in the near mode.
constexpr uint32_t normal_mode_loaded = 0x80142900;

// Floats of the game's data.
constexpr uint32_t centre_factor = 0x80096148;  // half, for a cell the tree query found visible
constexpr uint32_t near_mode_near = 0x8009613C;
constexpr uint32_t near_mode_far = 0x80096140;
constexpr uint32_t near_mode_scale = 0x80096144;

// The mode in which no cell is drawn: the current view's word +0xAC and cell_skip_mode.

// Words of a cell beyond the shared layout.
constexpr uint32_t cell_link = 0x00;
constexpr uint32_t cell_flags = 0x24;
constexpr uint32_t near_mode_flag = 0x02000000;
constexpr uint32_t found_visible = 0x4000;
constexpr uint32_t hidden_bit = 0x80000000;

constexpr uint32_t load_projection = 0xDA380007;
constexpr uint32_t multiply_projection = 0xDA380005;
constexpr uint32_t fog_bit = 0x00010000;
constexpr uint32_t clear_fog = 0xD9FEFFFF;

constexpr uint32_t bucket_word(uint32_t i) {
    return depth_buckets + 4 * i;
}

// Keeps the current list's geometry-mode record in step with a fog command written here.
void note_fog(uint8_t* rdram, bool on) {
    namespace shadow = generated::rendering::render_shadow;
    uint32_t set = generated::rendering::shadow_value(rdram, shadow::geometry_mode);
    generated::rendering::set_shadow_value(rdram, shadow::geometry_mode, on ? set | fog_bit : set & ~fog_bit);
}

void reset_buckets(uint8_t* rdram) {
    for (uint32_t i = 0; i < bucket_count; ++i) {
        store_u32(rdram, bucket_word(i), bucket_word(i + 1));
    }
    store_u32(rdram, bucket_word(bucket_count), 0);
}

// Bucket of a distance: truncated, 8 units a bucket; everything from the last bucket on, and a
// distance no 32-bit integer holds (NaN and huge values truncate to 0x7FFFFFFF), goes to the last.
uint32_t bucket_of(float distance) {
    uint32_t bucket = static_cast<uint32_t>(trunc_w_s(distance)) / bucket_depth;
    return bucket >= bucket_count ? last_bucket : bucket;
}

float centre_distance(uint8_t* rdram, recomp_context* ctx, uint32_t view, const float centre[3]) {
    float dx = centre[0] - load_f32(rdram, view + view_field::eye);
    float dy = centre[1] - load_f32(rdram, view + view_field::eye + 4);
    float dz = centre[2] - load_f32(rdram, view + view_field::eye + 8);
    return generated::oslib::square_root(rdram, ctx, (dx * dx + dy * dy) + dz * dz);
}

// The drawing pass's frame: the box centre the visibility test writes.
namespace pass_frame {
constexpr uint32_t centre = 0x10;
constexpr uint32_t size = 0x50;  // the game's frame
}  // namespace pass_frame

// The near projection's frame: the perspective builder's stack arguments, then the perspective
// normalisation (a halfword) it writes.
namespace near_projection_frame {
constexpr uint32_t normalisation = 0x1C;
constexpr uint32_t size = normalisation + 4;
}  // namespace near_projection_frame

// Sorts the candidate chain into the buckets; a cell the tree query found visible takes its box
// centre without a second test.
void sort_candidates(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t view, uint32_t table,
                     uint32_t first) {
    uint32_t centre_out = frame.address(pass_frame::centre);
    for (uint32_t index = first; index != cell::chain_end;
         index = load_u16(rdram, table + cell::size * index + cell::chain) & cell::chain_mask) {
        uint32_t node = table + cell::size * index;
        float centre[3];
        if ((load_u16(rdram, node + cell::query_flags) & found_visible) == 0) {
            if (frame.call(func_80007AD4, node + cell::bounds, centre_out) == 0) {
                continue;
            }
            for (uint32_t k = 0; k < 3; ++k) {
                centre[k] = load_f32(rdram, centre_out + 4 * k);
            }
        } else {
            float factor = load_f32(rdram, centre_factor);
            for (uint32_t k = 0; k < 3; ++k) {
                centre[k] =
                    (load_f32(rdram, node + cell::minimum + 4 * k) + load_f32(rdram, node + cell::maximum + 4 * k)) *
                    factor;
            }
        }
        uint32_t bucket = bucket_of(centre_distance(rdram, ctx, view, centre));
        store_u32(rdram, node + cell_link, load_u32(rdram, bucket_word(bucket)) | cell_node_bit);
        store_u32(rdram, bucket_word(bucket), node);
    }
}

// The call of a cell's display list as its selector asks: from the start, from either command
// offset, or nothing.
void draw_cell_list(uint8_t* rdram, uint32_t node) {
    uint32_t word = load_u32(rdram, node + cell::packed);
    uint32_t list = load_u32(rdram, node + cell::display_list);
    switch ((word >> packed::selector_shift) & packed::selector_mask) {
        case 0:
            break;
        case 1:
            list += 8 * ((word >> packed::offset_a_shift) & packed::offset_mask);
            break;
        case 2:
            list += 8 * (word & packed::offset_mask);
            break;
        default:
            return;
    }
    append_command(rdram, gbi::call_display_list, physical(list));
}

void draw_cell(uint8_t* rdram, recomp_context* ctx, uint32_t view, uint32_t node) {
    if (load_u32(rdram, load_u32(rdram, current_view) + view_field::word_0ac) != 0 &&
        load_u32(rdram, cell_skip_mode) != 0) {
        call_routine(rdram, ctx, func_80023AE8, view, node + cell::bounds);
        return;
    }
    if ((load_u32(rdram, node + cell::packed) & hidden_bit) != 0) {
        return;
    }
    if ((load_u32(rdram, node + cell_flags) & near_mode_flag) != 0) {
        call_routine(rdram, ctx, func_800075D8, view);
    } else {
        call_routine(rdram, ctx, func_8000754C, view);
    }
    draw_cell_list(rdram, node);
}

// Walks the one chain through all buckets, bucket 0 first, until the end marker.
void draw_buckets(uint8_t* rdram, recomp_context* ctx, uint32_t view) {
    uint32_t node = load_u32(rdram, bucket_word(0));
    for (uint32_t value = load_u32(rdram, node); value != 0; value = load_u32(rdram, node)) {
        if ((value & cell_node_bit) != 0) {
            draw_cell(rdram, ctx, view, node);
        }
        node = value & ~cell_node_bit;
    }
}

}  // namespace

// a0 = view, a1 = the view's index (unused): the visible world cells of the view, front to back.
extern "C" void func_8000774C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, pass_frame::size);
    store_u32(rdram, normal_mode_loaded, 1);
    frame.call(func_8002EC1C, view);
    reset_buckets(rdram);
    uint32_t table = load_u32(rdram, generated::system::world_cell_table);
    uint32_t first = frame.call(func_8004FE5C, table);
    sort_candidates(rdram, ctx, frame, view, table, first);
    draw_buckets(rdram, ctx, view);
    frame.call(func_8000754C, view);
}

// a0 = view: back to the view's own projection with fog, when the near mode is loaded.
extern "C" void func_8000754C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    if (load_u32(rdram, normal_mode_loaded) != 0) {
        return;
    }
    append_command(rdram, gbi::pipe_sync, 0);
    append_command(rdram, gbi::set_geometry_mode, fog_bit);
    note_fog(rdram, true);
    call_routine(rdram, ctx, func_8002EC1C, view);
    store_u32(rdram, normal_mode_loaded, 1);
}

// a0 = view: to the near-range projection without fog, built into the next matrix slot of the
// frame, when the normal mode is loaded.
extern "C" void func_800075D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    if (load_u32(rdram, normal_mode_loaded) == 0) {
        return;
    }
    append_command(rdram, gbi::pipe_sync, 0);
    append_command(rdram, clear_fog, 0);
    note_fog(rdram, false);

    StackFrame frame(rdram, ctx, near_projection_frame::size);
    uint32_t normalisation = frame.address(near_projection_frame::normalisation);
    uint32_t matrix = generated::rendering::take_matrix_slot(rdram);
    frame.call(func_800864F0, matrix, normalisation, load_f32(rdram, view + view_field::fov),
               load_f32(rdram, view + view_field::aspect), load_f32(rdram, near_mode_near),
               load_f32(rdram, near_mode_far), load_f32(rdram, near_mode_scale));
    uint32_t parity = load_u16(rdram, generated::rendering::framebuffer_index);
    append_command(rdram, load_projection, physical(matrix));
    append_command(rdram, multiply_projection, physical(view + view_field::view_fixed + 64 * parity));
    append_command(rdram, gbi::set_perspective_normalisation, load_u16(rdram, normalisation));
    store_u32(rdram, normal_mode_loaded, 0);
}
