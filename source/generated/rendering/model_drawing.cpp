// Model drawing: a model (a MeshList of parts, each a material and a display list) put into
// the frame's display list once for every player view that sees it, and the placement wrappers
// that build its matrix first: at angles, scale and position; posed from a unit slot's part
// matrices; or from the model's own part matrices.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "generated/routines.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/render_shadow.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::rendering;
namespace player_view = generated::world::player_view;
using generated::oslib::float_matrix_size;
using generated::units::unit_bone_block_size;
using generated::units::unit_bone_blocks;

namespace {

// MeshList fields.
namespace mesh_list {
constexpr uint32_t part_count = 0x00;  // u16
constexpr uint32_t materials = 0x04;   // n material record pointers
constexpr uint32_t lists = 0x08;       // n display-list addresses
constexpr uint32_t size_of = 12;
}  // namespace mesh_list

namespace draw_flag {
constexpr uint32_t skip_mask = 0x000F;
constexpr uint32_t lit = 0x0010;
constexpr uint32_t no_culling = 0x0020;
constexpr uint32_t per_view_colours = 0x0040;
constexpr uint32_t default_material = 0x0080;
constexpr uint32_t far_object = 0x0100;
}  // namespace draw_flag

constexpr uint32_t default_material = 0x800A51D8;
constexpr uint32_t visibility_scale = 0x80097B0C;       // float, game data
constexpr uint32_t own_part_matrix_scale = 0x80097A00;  // float, game data
constexpr uint32_t overlay_material_bits = 0x21;
constexpr uint32_t opaque = 255;
constexpr uint32_t max_views = 4;

constexpr uint32_t lighting = 0x00020000;
constexpr uint32_t load_projection = 0xDA380007;
constexpr uint32_t load_model_view = 0xDA380003;
constexpr uint32_t set_tile_size = 0xF2000000;

// The unit slots' part matrices: 32 blocks of 21 float matrices, and their fixed-point copies
// behind the general slots of the frame's matrix area.
constexpr uint32_t unit_parts = 21;
constexpr uint32_t unit_matrices_offset = 0x19140;

uint32_t unit_part_matrix(uint32_t slot, uint32_t part) {
    return unit_bone_blocks + unit_bone_block_size * slot + float_matrix_size * part;
}

uint32_t unit_fixed_matrices(const uint8_t* rdram, uint32_t slot) {
    return load_u32(rdram, matrix_area) + unit_matrices_offset + unit_bone_block_size * slot;
}

// Output to the main list for an opaque draw, else to the alternate list.
void choose_list(uint8_t* rdram, recomp_context* ctx, uint32_t alpha) {
    if (alpha == opaque) {
        call_routine(rdram, ctx, func_8002925C);
    } else {
        call_routine(rdram, ctx, func_80029220);
    }
}

struct Draw {
    uint32_t views;
    uint32_t meshes;
    uint32_t matrix;
    uint32_t position;
    uint32_t alpha;
    uint32_t flags;
    uint32_t tile_offsets;
};

// Fills `visible` with the views that see the model; their count.
uint32_t find_visible_views(uint8_t* rdram, StackFrame& frame, const Draw& d, uint32_t visible) {
    if ((d.flags & draw_flag::no_culling) != 0) {
        store_u32(rdram, visible, d.views);
        return 1;
    }
    recomp_func_t* pass = (d.flags & draw_flag::far_object) != 0 ? func_8002F2A8 : func_8002F1A0;
    uint32_t scale = load_u32(rdram, visibility_scale);
    return frame.call(pass, d.views, visible, d.position, scale, d.flags & draw_flag::skip_mask) & 0xFFFF;
}

struct Part {
    uint32_t material;
    uint32_t list;
};

Part part_of(const uint8_t* rdram, const Draw& d, uint32_t i) {
    uint32_t material = (d.flags & draw_flag::default_material) != 0
                            ? default_material
                            : load_u32(rdram, load_u32(rdram, d.meshes + mesh_list::materials) + 4 * i);
    return {material, load_u32(rdram, load_u32(rdram, d.meshes + mesh_list::lists) + 4 * i)};
}

void write_tile_offset(uint8_t* rdram, uint32_t offsets) {
    uint32_t s = load_u16(rdram, offsets) & 0xFFF;
    uint32_t t = load_u16(rdram, offsets + 2) & 0xFFF;
    append_command(rdram, set_tile_size | s << 12 | t, 0);
}

void select_view_and_call(uint8_t* rdram, recomp_context* ctx, uint32_t view, uint32_t list) {
    call_routine(rdram, ctx, func_8002F01C, view, 0);
    append_command(rdram, gbi::call_display_list, list);
}

// Pass 0: every part with its material, for every visible view.
void draw_parts(uint8_t* rdram, recomp_context* ctx, const Draw& d, uint32_t visible, uint32_t count) {
    uint32_t parts = load_u16(rdram, d.meshes + mesh_list::part_count);
    uint32_t first_view = load_u32(rdram, visible);
    bool per_view_colours = (d.flags & draw_flag::per_view_colours) != 0;
    for (uint32_t i = 0; i < parts; ++i) {
        Part part = part_of(rdram, d, i);
        for (uint32_t j = 0; j < count; ++j) {
            uint32_t view = load_u32(rdram, visible + 4 * j);
            if (per_view_colours) {
                call_routine(rdram, ctx, func_8005A6E8, load_u16(rdram, view + player_view::colour_index), 0);
            }
            if (j == 0 || per_view_colours) {
                call_routine(rdram, ctx, func_8002982C, first_view, part.material, d.alpha);
                if (d.tile_offsets != 0) {
                    write_tile_offset(rdram, d.tile_offsets + 4 * i);
                }
            } else {
                call_routine(rdram, ctx, func_8002CF4C, view, part.material);
            }
            select_view_and_call(rdram, ctx, view, part.list);
        }
    }
}

// Pass 1: the highlight overlay of the parts whose material asks for it.
void draw_overlays(uint8_t* rdram, recomp_context* ctx, const Draw& d, uint32_t visible, uint32_t count) {
    uint32_t parts = load_u16(rdram, d.meshes + mesh_list::part_count);
    uint32_t first_view = load_u32(rdram, visible);
    for (uint32_t i = 0; i < parts; ++i) {
        Part part = part_of(rdram, d, i);
        if ((load_u32(rdram, part.material) & overlay_material_bits) != overlay_material_bits ||
            load_u16(rdram, overlay_pass_enable) == 0) {
            continue;
        }
        for (uint32_t j = 0; j < count; ++j) {
            uint32_t view = load_u32(rdram, visible + 4 * j);
            if (j == 0) {
                call_routine(rdram, ctx, func_8002D16C, first_view, d.alpha);
            } else {
                call_routine(rdram, ctx, func_8002D7FC, view);
            }
            select_view_and_call(rdram, ctx, view, part.list);
        }
    }
}

// The draw's frame: the stack argument of the visibility pass, then the views that see the
// model.
namespace draw_frame {
constexpr uint32_t visible = 0x18;
constexpr uint32_t size = visible + 4 * max_views;
}  // namespace draw_frame

void draw_model(uint8_t* rdram, recomp_context* ctx, const Draw& d) {
    StackFrame frame(rdram, ctx, draw_frame::size);
    uint32_t visible = frame.address(draw_frame::visible);
    choose_list(rdram, ctx, d.alpha);
    if (d.alpha != opaque && call_routine(rdram, ctx, func_8002F44C) == 1) {
        call_routine(rdram, ctx, func_8002925C);
        return;
    }
    uint32_t count = std::min(find_visible_views(rdram, frame, d, visible), max_views);
    if (count == 0) {
        call_routine(rdram, ctx, func_8002925C);
        return;
    }
    append_command(rdram, gbi::set_segment_15, physical(d.matrix));
    if ((d.flags & draw_flag::lit) != 0) {
        set_geometry_bits(rdram, lighting);
        call_routine(rdram, ctx, func_8003EEF4, d.views, d.position);
    }
    draw_parts(rdram, ctx, d, visible, count);
    draw_overlays(rdram, ctx, d, visible, count);
    if ((d.flags & draw_flag::lit) != 0) {
        call_routine(rdram, ctx, func_8003E8C4);
    }
    call_routine(rdram, ctx, func_8002925C);
}

// The placement matrix (rotation angles, uniform scale, position) into `matrix`.
void build_placement(uint8_t* rdram, StackFrame& frame, uint32_t matrix, uint32_t angles, float scale,
                     uint32_t position) {
    auto f = [rdram](uint32_t address) {
        return load_f32(rdram, address);
    };
    frame.call(func_80087050, matrix, f(angles), f(angles + 4), f(angles + 8), scale, f(position), f(position + 4),
               f(position + 8));
}

// The frame of a placed draw: the placement builder's stack arguments, then the float matrix
// the placement goes into.
namespace placed_draw_frame {
constexpr uint32_t matrix = 0x28;
constexpr uint32_t size = matrix + float_matrix_size;
}  // namespace placed_draw_frame

// The frame of a draw posed by part matrices: the placement builder's stack arguments, the
// placement and the product of a part matrix with it (float matrices).
namespace posed_draw_frame {
constexpr uint32_t placement = 0x30;
constexpr uint32_t product = placement + float_matrix_size;
constexpr uint32_t size = product + float_matrix_size;
}  // namespace posed_draw_frame

// The single-model screen's frame: the placement and the product of a part matrix with it.
namespace single_model_frame {
constexpr uint32_t placement = 0x18;
constexpr uint32_t product = placement + float_matrix_size;
constexpr uint32_t size = product + float_matrix_size;
}  // namespace single_model_frame

// `part` × `placement`, converted into the fixed-point matrix at `destination`.
void place_part(uint8_t* rdram, recomp_context* ctx, uint32_t part, uint32_t placement, uint32_t product,
                uint32_t destination) {
    call_routine(rdram, ctx, func_800861B0, part, placement, product);
    call_routine(rdram, ctx, func_80085F30, product, destination);
}

}  // namespace

// Draws a MeshList: a0 view list, a1 MeshList, a2 model matrix or first part matrix (segment
// 15), a3 position (3 floats), stack words: alpha (low byte), flags, tile-offset list or 0.
extern "C" void func_800265FC(uint8_t* rdram, recomp_context* ctx) {
    Draw d{argument(rdram, ctx, 0),        argument(rdram, ctx, 1), argument(rdram, ctx, 2), argument(rdram, ctx, 3),
           argument(rdram, ctx, 4) & 0xFF, argument(rdram, ctx, 5), argument(rdram, ctx, 6)};
    draw_model(rdram, ctx, d);
}

// Draws at angles, scale and position: a0 view list, a1 MeshList (0: nothing), a2 angles, a3
// position, stack words: scale factors, alpha, flags. The matrix goes into the next slot.
extern "C" void func_80026A2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t views = argument(rdram, ctx, 0);
    uint32_t meshes = argument(rdram, ctx, 1);
    uint32_t angles = argument(rdram, ctx, 2);
    uint32_t position = argument(rdram, ctx, 3);
    uint32_t scales = argument(rdram, ctx, 4);
    uint32_t alpha = argument(rdram, ctx, 5);
    uint32_t flags = argument(rdram, ctx, 6);
    if (meshes == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, placed_draw_frame::size);
    uint32_t matrix = frame.address(placed_draw_frame::matrix);
    auto word = [rdram](uint32_t address) {
        return load_u32(rdram, address);
    };
    frame.call(func_80043074, matrix, word(angles), word(angles + 4), word(angles + 8), word(scales), word(scales + 4),
               word(scales + 8), word(position), word(position + 4), word(position + 8));
    uint32_t slot = take_matrix_slot(rdram);
    call_routine(rdram, ctx, func_80085F30, matrix, slot);
    frame.call(func_800265FC, views, meshes, slot, position, alpha, flags, 0);
}

// Draws a unit model posed by its slot's part matrices: a0 unit slot, a2 MeshList index in the
// model file, a3 view list, stack words: angles, position, scale (float), model file, alpha,
// flags, segment-14 base or 0. v0 = 0.
extern "C" void func_80024704(uint8_t* rdram, recomp_context* ctx) {
    uint32_t slot = argument(rdram, ctx, 0);
    uint32_t mesh_index = argument(rdram, ctx, 2);
    uint32_t views = argument(rdram, ctx, 3);
    uint32_t angles = argument(rdram, ctx, 4);
    uint32_t position = argument(rdram, ctx, 5);
    float scale = std::bit_cast<float>(argument(rdram, ctx, 6));
    uint32_t model_file = argument(rdram, ctx, 7);
    uint32_t alpha = argument(rdram, ctx, 8) & 0xFF;
    uint32_t flags = argument(rdram, ctx, 9);
    uint32_t segment_14 = argument(rdram, ctx, 10);
    StackFrame frame(rdram, ctx, posed_draw_frame::size);
    uint32_t placement = frame.address(posed_draw_frame::placement);
    uint32_t product = frame.address(posed_draw_frame::product);
    build_placement(rdram, frame, placement, angles, scale, position);
    uint32_t fixed = unit_fixed_matrices(rdram, slot);
    for (uint32_t i = 0; i < unit_parts; ++i) {
        place_part(rdram, ctx, unit_part_matrix(slot, i), placement, product, fixed + fixed_matrix_size * i);
    }
    choose_list(rdram, ctx, alpha);
    append_command(rdram, gbi::set_segment_14, physical(segment_14 != 0 ? segment_14 : model_file));
    frame.call(func_800265FC, views, model_file + mesh_list::size_of * mesh_index, fixed, position, alpha, flags, 0);
    set_result(ctx, 0);
}

// Draws a model with its own part matrices: a0 part-matrix count n, a1 MeshList and model file
// (0: nothing), a2 n float part matrices, a3 view list, stack words: angles, position, flags,
// alpha. Each part matrix, placed, takes the next general slot.
extern "C" void func_8002492C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t count = argument(rdram, ctx, 0);
    uint32_t meshes = argument(rdram, ctx, 1);
    uint32_t part_matrices = argument(rdram, ctx, 2);
    uint32_t views = argument(rdram, ctx, 3);
    uint32_t angles = argument(rdram, ctx, 4);
    uint32_t position = argument(rdram, ctx, 5);
    uint32_t flags = argument(rdram, ctx, 6);
    uint32_t alpha = argument(rdram, ctx, 7) & 0xFF;
    if (meshes == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, posed_draw_frame::size);
    uint32_t placement = frame.address(posed_draw_frame::placement);
    uint32_t product = frame.address(posed_draw_frame::product);
    build_placement(rdram, frame, placement, angles, load_f32(rdram, own_part_matrix_scale), position);
    uint32_t first_slot =
        load_u32(rdram, matrix_area) + matrix_slots_offset + fixed_matrix_size * load_u32(rdram, matrix_slot_count);
    for (uint32_t i = 0; i < count; ++i) {
        place_part(rdram, ctx, part_matrices + float_matrix_size * i, placement, product, take_matrix_slot(rdram));
    }
    choose_list(rdram, ctx, alpha);
    append_command(rdram, gbi::set_segment_14, physical(meshes));
    frame.call(func_800265FC, views, meshes, first_slot, position, alpha, flags, 0);
}

// Loads unit slot 0's posed part matrices for a single-model screen: a0 angles, a1 translation.
// Writes the frame's projection, then each part matrix as the model-view.
extern "C" void func_800245B0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t angles = argument(rdram, ctx, 0);
    uint32_t translation = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, single_model_frame::size);
    uint32_t placement = frame.address(single_model_frame::placement);
    uint32_t product = frame.address(single_model_frame::product);
    call_routine(rdram, ctx, func_8002766C, placement, angles, translation);
    append_command(rdram, load_projection, physical(load_u32(rdram, matrix_area)));
    uint32_t fixed = unit_fixed_matrices(rdram, 0);
    for (uint32_t i = 0; i < unit_parts; ++i) {
        uint32_t destination = fixed + fixed_matrix_size * i;
        place_part(rdram, ctx, unit_part_matrix(0, i), placement, product, destination);
        append_command(rdram, load_model_view, physical(destination));
    }
    append_command(rdram, gbi::set_primitive_colour | 0x101, 0x000000FF);
}

// Sets bits 24-25 of word +0x20 to a1's low two bits along a chain of 44-byte records from a0,
// which goes on while the next record's word +4 is non-zero and bit 23 of its word +0x24 set.
extern "C" void func_80024560(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t value = (argument(rdram, ctx, 1) & 3) << 24;
    constexpr uint32_t record_size = 0x2C;
    while (true) {
        uint32_t word = load_u32(rdram, record + 0x20);
        store_u32(rdram, record + 0x20, (word & ~(3u << 24)) | value);
        record += record_size;
        if (load_u32(rdram, record + 4) == 0 || (load_u32(rdram, record + 0x24) & (1u << 23)) == 0) {
            return;
        }
    }
}
