// The spatial tree's four kinds of query (by segment, by point, by rectangle, and by the box
// around the current view's frustum points) with the visitors they give the walk. The
// visitors hand the box of a cell or element to the world geometry's tests.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/spatial_tree_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

constexpr uint32_t segment_visitor = 0x8004FCD0;
constexpr uint32_t point_visitor = 0x8004FD3C;
constexpr uint32_t rectangle_visitor = 0x8004FD90;
constexpr uint32_t view_box_visitor = 0x8004FDFC;

// The points around the current view's frustum (12 bytes each, from the frustum's corners)
// whose box bounds a query.
constexpr uint32_t view_box_point_count = 9;

// The view-box visitor's answer for a visible box: test the elements, and mark them.
constexpr uint32_t visible_box_flags = visit_flags::test_elements | visit_flags::mark;

// The view-box visitor's frame: the box handed to the visibility test and the centre it writes.
namespace box_test_frame {
constexpr uint32_t box = 0x10;         // six floats: corner A, then corner B
constexpr uint32_t centre = box + 24;  // three floats the test writes the box centre to
constexpr uint32_t size = centre + 12;
}  // namespace box_test_frame

// The view-box query's frame: the corners of the box round the frustum points.
namespace view_box_frame {
constexpr uint32_t minimum = 0x10;          // three floats
constexpr uint32_t maximum = minimum + 12;  // three floats
constexpr uint32_t size = maximum + 12;
}  // namespace view_box_frame

void set_query_words(uint8_t* rdram, uint32_t first, uint32_t second) {
    store_u32(rdram, tree_query_word_0, first);
    store_u32(rdram, tree_query_word_1, second);
}

}  // namespace

// Cell and element visitor of a segment query: whether the segment between the two query
// points may cross the rectangle of corners a0 and a1.
extern "C" void func_8004FCD0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t corner_a = argument(rdram, ctx, 0);
    uint32_t corner_b = argument(rdram, ctx, 1);
    set_result(ctx, call_routine(rdram, ctx, func_8002F4F4, load_u32(rdram, tree_query_word_0),
                                 load_u32(rdram, tree_query_word_1), corner_a, corner_b));
}

// Query of the elements that the segment from the point at a1 to the point at a2 may cross,
// over the element array a0; v0 = the first of them, 0x3FFF for none.
extern "C" void func_8004FD04(uint8_t* rdram, recomp_context* ctx) {
    uint32_t array = argument(rdram, ctx, 0);
    set_query_words(rdram, argument(rdram, ctx, 1), argument(rdram, ctx, 2));
    set_result(ctx, call_routine(rdram, ctx, func_8004FBF8, array, segment_visitor, segment_visitor, 0));
}

// Cell and element visitor of a point query: whether the query point (the visitor argument
// a2) lies in the rectangle of corners a0 and a1. The point test takes the point first.
extern "C" void func_8004FD3C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t corner_a = argument(rdram, ctx, 0);
    uint32_t corner_b = argument(rdram, ctx, 1);
    uint32_t point = argument(rdram, ctx, 2);
    set_result(ctx, call_routine(rdram, ctx, func_8002F6DC, point, corner_a, corner_b));
}

// Query of the elements whose rectangle holds the point at a1, over the element array a0.
extern "C" void func_8004FD68(uint8_t* rdram, recomp_context* ctx) {
    uint32_t array = argument(rdram, ctx, 0);
    uint32_t point = argument(rdram, ctx, 1);
    set_result(ctx, call_routine(rdram, ctx, func_8004FBF8, array, point_visitor, point_visitor, point));
}

// Cell and element visitor of a rectangle query: whether the query rectangle of the two query
// points overlaps the rectangle of corners a0 and a1.
extern "C" void func_8004FD90(uint8_t* rdram, recomp_context* ctx) {
    uint32_t corner_a = argument(rdram, ctx, 0);
    uint32_t corner_b = argument(rdram, ctx, 1);
    set_result(ctx, call_routine(rdram, ctx, func_8002F788, load_u32(rdram, tree_query_word_0),
                                 load_u32(rdram, tree_query_word_1), corner_a, corner_b));
}

// Query of the elements whose rectangle overlaps the rectangle of corners a1 and a2, over the
// element array a0.
extern "C" void func_8004FDC4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t array = argument(rdram, ctx, 0);
    set_query_words(rdram, argument(rdram, ctx, 1), argument(rdram, ctx, 2));
    set_result(ctx, call_routine(rdram, ctx, func_8004FBF8, array, rectangle_visitor, rectangle_visitor, 0));
}

// Element visitor of the view-box query: the box from corner a0 to corner a1 goes to the view's
// box visibility test; a visible box answers 6 (accepted and marked), another 0.
extern "C" void func_8004FDFC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t corner_a = argument(rdram, ctx, 0);
    uint32_t corner_b = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, box_test_frame::size);
    uint32_t box = frame.address(box_test_frame::box);
    copy_within_console(rdram, box, corner_a, 12);
    copy_within_console(rdram, box + 12, corner_b, 12);
    uint32_t visible = frame.call(func_80007AD4, box, frame.address(box_test_frame::centre));
    set_result(ctx, visible != 0 ? visible_box_flags : 0);
}

// Query of the elements in the box around the current view's frustum points, over the element
// array a0: x and z span all nine points, y is the first point's. The box's corners live on
// this routine's stack while the query runs.
extern "C" void func_8004FE5C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t array = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, view_box_frame::size);
    uint32_t minimum = frame.address(view_box_frame::minimum);
    uint32_t maximum = frame.address(view_box_frame::maximum);
    copy_within_console(rdram, minimum, generated::world::view_frustum::corners, 12);
    copy_within_console(rdram, maximum, generated::world::view_frustum::corners, 12);
    for (uint32_t k = 1; k < view_box_point_count; ++k) {
        uint32_t point = generated::world::view_frustum::corners + 12 * k;
        for (uint32_t axis : {0u, 8u}) {
            float value = load_f32(rdram, point + axis);
            if (value < load_f32(rdram, minimum + axis)) {
                store_f32(rdram, minimum + axis, value);
            } else if (value > load_f32(rdram, maximum + axis)) {
                store_f32(rdram, maximum + axis, value);
            }
        }
    }
    set_query_words(rdram, minimum, maximum);
    set_result(ctx, call_routine(rdram, ctx, func_8004FBF8, array, rectangle_visitor, view_box_visitor, 0));
}
