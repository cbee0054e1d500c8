// Queries of the spatial tree: the walk over the cells, in which a cell visitor prunes cells by
// their box and an element visitor accepts or rejects the elements of their buckets, and the
// result list of accepted elements kept sorted by element index. The visitors are routines
// reached through the function lookup; they receive the addresses of two corners and the
// query's argument and answer with visit flags.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/spatial_tree_layout.h"

using namespace recomp;
using namespace generated::system;
namespace world_cell = generated::world::world_cell;

namespace {

// Corner = origin + the cell offsets along x and z (unsigned integers), with the given y.
void store_corner(uint8_t* rdram, uint32_t offset, uint32_t x_units, float y, uint32_t z_units) {
    uint32_t corner = spatial_tree + offset;
    float origin_x = load_f32(rdram, spatial_tree + tree_root::origin);
    float origin_z = load_f32(rdram, spatial_tree + tree_root::origin + 8);
    store_f32(rdram, corner, origin_x + static_cast<float>(x_units));
    store_f32(rdram, corner + 4, y);
    store_f32(rdram, corner + 8, origin_z + static_cast<float>(z_units));
}

// The box of cell (x, y) of `level` in the root's corners: A at the cell's low x and high z with
// the lowest y of the build, B at its high x and low z with the highest y.
void store_cell_box(uint8_t* rdram, uint32_t level, uint32_t x, uint32_t y) {
    uint32_t shift = tree_root_cell_shift - level;
    store_corner(rdram, tree_root::corner_a, x << shift, load_f32(rdram, spatial_tree + tree_root::lowest_y),
                 (y + 1) << shift);
    store_corner(rdram, tree_root::corner_b, (x + 1) << shift, load_f32(rdram, spatial_tree + tree_root::highest_y),
                 y << shift);
}

void set_result_ends(uint8_t* rdram, uint32_t first, uint32_t last) {
    set_tree_word(rdram, tree_root::result_first, first);
    set_tree_word(rdram, tree_root::result_last, last);
}

// Inserts `index` after the element of the result list from which the walk starts, past every
// element below it.
void insert_inside_result_list(uint8_t* rdram, uint32_t index) {
    uint32_t recent = tree_word(rdram, tree_root::result_recent);
    uint32_t at = recent < index ? recent : tree_word(rdram, tree_root::result_first);
    while (result_next(rdram, built_element_address(rdram, at)) < index) {
        at = result_next(rdram, built_element_address(rdram, at));
    }
    uint32_t before = built_element_address(rdram, at);
    set_result_next(rdram, built_element_address(rdram, index), result_next(rdram, before));
    set_result_next(rdram, before, index);
    set_tree_word(rdram, tree_root::result_recent, index);
}

}  // namespace

// Marks element a0 of the built array as accepted with the visit flags a1 and inserts it into
// the result list in index order.
extern "C" void func_8004F6C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t index = argument(rdram, ctx, 0);
    uint32_t flags = argument(rdram, ctx, 1);
    uint32_t element = built_element_address(rdram, index);
    uint32_t link = element_link(rdram, element) & ~(tree_link::flag_bit_2 | tree_link::flag_bit_1);
    link |= tree_link::accepted;
    link |= (flags & visit_flags::mark) != 0 ? tree_link::flag_bit_2 : 0;
    link |= (flags & visit_flags::test_elements) != 0 ? tree_link::flag_bit_1 : 0;
    set_element_link(rdram, element, link);

    uint32_t first = tree_word(rdram, tree_root::result_first);
    uint32_t last = tree_word(rdram, tree_root::result_last);
    if (first == no_element) {
        set_result_ends(rdram, index, index);
        set_tree_word(rdram, tree_root::result_recent, index);
        set_result_next(rdram, element, no_element);
    } else if (index < first) {
        set_result_next(rdram, element, first);
        set_tree_word(rdram, tree_root::result_first, index);
    } else if (index > last) {
        set_result_next(rdram, built_element_address(rdram, last), index);
        set_result_next(rdram, element, no_element);
        set_tree_word(rdram, tree_root::result_last, index);
    } else {
        insert_inside_result_list(rdram, index);
    }
}

// Visits the bucket of cell (a1, a2) of level a0 with the cell's flags a3: while the running
// flags ask for it, the element visitor judges the next element and its answer becomes the
// running flags; every element met with non-zero running flags joins the result list.
extern "C" void func_8004F8E8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t level = argument(rdram, ctx, 0);
    uint32_t x = argument(rdram, ctx, 1);
    uint32_t y = argument(rdram, ctx, 2);
    uint32_t flags = argument(rdram, ctx, 3);
    uint32_t index = load_u16(rdram, tree_node_address(rdram, level, x, y)) & node_bucket_mask;
    while (index != no_element) {
        uint32_t element = built_element_address(rdram, index);
        if ((flags & visit_flags::test_elements) != 0) {
            flags =
                call_indirect(rdram, ctx, tree_word(rdram, tree_root::element_visitor), element + world_cell::minimum,
                              element + world_cell::maximum, tree_word(rdram, tree_root::visitor_argument));
        }
        if (flags != 0) {
            call_routine(rdram, ctx, func_8004F6C4, index, flags);
        }
        index = element_link(rdram, element) & tree_link::bucket_next_mask;
    }
}

// Walks cell (a1, a2) of level a0 and its descendants with the flags a3. Empty subtrees are
// skipped; the root cell is taken whole with its elements tested; a cell below it whose parent
// was not accepted whole goes to the cell visitor with its box, and an answer of 0 prunes it.
extern "C" void func_8004F9F0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t level = argument(rdram, ctx, 0);
    uint32_t x = argument(rdram, ctx, 1);
    uint32_t y = argument(rdram, ctx, 2);
    uint32_t flags = argument(rdram, ctx, 3);
    if ((load_u16(rdram, tree_node_address(rdram, level, x, y)) & node_subtree_empty) != 0) {
        return;
    }
    if (level == 0) {
        flags = visit_flags::test_elements;
    } else if ((flags & visit_flags::accept_descendants) == 0) {
        store_cell_box(rdram, level, x, y);
        flags = call_indirect(rdram, ctx, tree_word(rdram, tree_root::cell_visitor), spatial_tree + tree_root::corner_a,
                              spatial_tree + tree_root::corner_b, tree_word(rdram, tree_root::visitor_argument));
        if (flags == 0) {
            return;
        }
    }
    call_routine(rdram, ctx, func_8004F8E8, level, x, y, flags);
    if (level < tree_deepest_level) {
        for (uint32_t child = 0; child < 4; ++child) {
            call_routine(rdram, ctx, func_8004F9F0, level + 1, 2 * x + (child & 1), 2 * y + (child >> 1), flags);
        }
    }
}

// Runs a query over the element array a0 with the cell visitor a1, the element visitor a2 and
// the visitor argument a3. On the array the tree was built for, the tree is walked; on a plain
// list, or on another array (which is then linked in index order), every element is the result.
// v0 = the first element index of the result list, 0x3FFF when it is empty.
extern "C" void func_8004FBF8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t array = argument(rdram, ctx, 0);
    set_tree_word(rdram, tree_root::cell_visitor, argument(rdram, ctx, 1));
    set_tree_word(rdram, tree_root::element_visitor, argument(rdram, ctx, 2));
    set_tree_word(rdram, tree_root::visitor_argument, argument(rdram, ctx, 3));
    set_result_ends(rdram, no_element, no_element);
    set_tree_word(rdram, tree_root::result_recent, no_element);

    uint32_t built = tree_word(rdram, tree_root::elements);
    uint32_t kind = tree_word(rdram, tree_root::build_kind);
    if (built != 0 && kind == tree_build::tree && array == built) {
        call_routine(rdram, ctx, func_8004F9F0, 0, 0, 0, visit_flags::test_elements);
    } else if ((kind == tree_build::plain_list || array != built) && array != 0) {
        if (array != built) {
            call_routine(rdram, ctx, func_8004F21C, array);
        }
        set_tree_word(rdram, tree_root::result_first, 0);
    }
    set_result(ctx, tree_word(rdram, tree_root::result_first));
}
