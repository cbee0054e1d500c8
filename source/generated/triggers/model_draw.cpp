// Model draw routines: a model drawn in every player view that sees it, with one matrix in the
// frame's next matrix slot; and, reached only through addresses in cartridge data, a model or an
// attached part drawn after a reload of the frame's projection, the interleaved copy of a display
// list and an empty routine. Also the selection of the pose parameters a skeletal model is posed
// with.
#include <bit>
#include <cstdint>
#include <iterator>

#include "generated/routines.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::rendering;
using generated::oslib::float_matrix_size;
namespace units = generated::units;

namespace {

constexpr uint32_t load_projection = 0xDA380007;  // G_MTX: load the projection, no push
constexpr uint32_t multiply_projection = 0xDA380005;
constexpr uint32_t load_model_view = 0xDA380003;  // G_MTX: load the model-view, no push
constexpr uint32_t end_display_list_byte = 0xDF;

// Radius of the visibility test of a model drawn in every view, and its skip mask (no view
// skipped).
constexpr uint32_t view_test_radius = 0x3FC00000;  // 1.5f
constexpr uint32_t no_view_skipped = 0;
constexpr uint32_t max_views = 4;
constexpr uint32_t force_view_change = 1;
// Frame of a draw in every view: the matrix builder's ten argument slots, the float model
// matrix and the visible views.
namespace draw_frame {
constexpr uint32_t matrix = 0x28;
constexpr uint32_t visible_views = matrix + float_matrix_size;
constexpr uint32_t size = visible_views + 4 * max_views;
}  // namespace draw_frame

// The attached part's frame: the point transform's three stack arguments, then the offset and
// the float matrix, each at an 8-byte boundary.
namespace attached_part_frame {
constexpr uint32_t offset = 0x20;
constexpr uint32_t matrix = 0x30;
constexpr uint32_t size = matrix + float_matrix_size;
}  // namespace attached_part_frame

// The pose-parameter sets (units::anim_clip_table): pointers to six-word entries, and the words
// the skeleton posing routines read; two more words are copied whatever the set.
constexpr uint32_t pose_parameters[] = {units::cur_clip_header, units::cur_clip_root_track,
                                        units::cur_clip_keys,   units::cur_clip_window,
                                        units::cur_clip_extra,  units::cur_clip_angle_track};
constexpr struct {
    uint32_t from;
    uint32_t to;
} pose_shared_words[] = {{0x801CC50C, units::skeleton_parents}, {0x801CC520, units::skeleton_part_offsets}};

// The attached part's parent record: its position and its float matrix.
constexpr uint32_t parent_position = 0x18;
constexpr uint32_t parent_matrix = 0x24;

uint32_t current_matrix_slot(const uint8_t* rdram) {
    return load_u32(rdram, matrix_area) + matrix_slots_offset + fixed_matrix_size * load_u32(rdram, matrix_slot_count);
}

// The commands of a model whose matrix is in the current slot: the frame's projection reloaded,
// then the slot multiplied into the projection (flag set) or loaded as the model-view, then the
// list; written through the write pointer held in `pointer_word`. The slot is then used.
void draw_after_projection(uint8_t* rdram, uint32_t pointer_word, uint32_t display_list, uint32_t projection_flag) {
    uint32_t slot = current_matrix_slot(rdram);
    append_command_at(rdram, pointer_word, load_projection, physical(load_u32(rdram, matrix_area)));
    append_command_at(rdram, pointer_word, projection_flag != 0 ? multiply_projection : load_model_view,
                      physical(slot));
    append_command_at(rdram, pointer_word, gbi::call_display_list, physical(display_list));
    store_u32(rdram, matrix_slot_count, load_u32(rdram, matrix_slot_count) + 1);
}

// The draw in every view that sees the model at `position`: nothing when no view does;
// otherwise one model-view matrix, built by `build_matrix(frame, matrix)` into a float matrix of
// the frame, and, per visible view, that view's selection and the list. The first view's state
// is restored at the end.
template <typename BuildMatrix>
void draw_in_visible_views(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t first_view,
                           uint32_t display_list, uint32_t position, BuildMatrix build_matrix) {
    uint32_t matrix = frame.address(draw_frame::matrix);
    uint32_t visible_views = frame.address(draw_frame::visible_views);
    uint32_t count =
        frame.call(func_8002F1A0, first_view, visible_views, position, view_test_radius, no_view_skipped) & 0xFFFF;
    if (count == 0) {
        return;
    }
    call_routine(rdram, ctx, func_8002925C);
    call_routine(rdram, ctx, func_8002EACC);
    build_matrix(frame, matrix);
    uint32_t slot = take_matrix_slot(rdram);
    call_routine(rdram, ctx, func_80085F30, matrix, slot);
    append_command(rdram, load_model_view, physical(slot));
    for (uint32_t k = 0; k < count && k < max_views; ++k) {
        call_routine(rdram, ctx, func_8002F01C, load_u32(rdram, visible_views + 4 * k), force_view_change);
        append_command(rdram, gbi::call_display_list, physical(display_list));
    }
    call_routine(rdram, ctx, func_8002EA9C, first_view);
}

// The attached part's matrix into the current slot: the rotation of `rotation` times the
// parent's matrix, translated to the world point's offset from the parent transformed by the
// parent's matrix.
void build_attached_part_matrix(uint8_t* rdram, recomp_context* ctx, uint32_t parent, uint32_t rotation,
                                uint32_t point) {
    StackFrame frame(rdram, ctx, attached_part_frame::size);
    uint32_t offset = frame.address(attached_part_frame::offset);
    uint32_t matrix = frame.address(attached_part_frame::matrix);
    uint32_t difference[3];
    for (uint32_t i = 0; i < 3; ++i) {
        float d = load_f32(rdram, point + 4 * i) - load_f32(rdram, parent + parent_position + 4 * i);
        difference[i] = std::bit_cast<uint32_t>(d);
    }
    uint32_t parent_transform = parent + parent_matrix;
    frame.call(func_8008628C, parent_transform, difference[0], difference[1], difference[2], offset, offset + 4,
               offset + 8);
    call_routine(rdram, ctx, func_80027A28, matrix, rotation);
    call_routine(rdram, ctx, func_800861B0, matrix, parent_transform, matrix);
    call_routine(rdram, ctx, func_80027D94, matrix, offset);
    call_routine(rdram, ctx, func_80085F30, matrix, current_matrix_slot(rdram));
}

// The attached-part draw through the write pointer held in `pointer_word`.
void draw_attached_part(uint8_t* rdram, recomp_context* ctx, uint32_t pointer_word) {
    uint32_t parent = argument(rdram, ctx, 0);
    uint32_t display_list = argument(rdram, ctx, 1);
    uint32_t rotation = argument(rdram, ctx, 2);
    uint32_t point = argument(rdram, ctx, 3);
    uint32_t projection_flag = argument(rdram, ctx, 4);
    build_attached_part_matrix(rdram, ctx, parent, rotation, point);
    draw_after_projection(rdram, pointer_word, display_list, projection_flag);
}

}  // namespace

// Pose-set selection: a0 = the set number n (not checked: it must index an entry). Copies entry
// n of the pose-set table into the pose-parameter words, and the two shared words.
extern "C" void func_80023560(uint8_t* rdram, recomp_context* ctx) {
    uint32_t n = argument(rdram, ctx, 0);
    uint32_t entry = load_u32(rdram, units::anim_clip_table + 4 * n);
    for (auto shared : pose_shared_words) {
        store_u32(rdram, shared.to, load_u32(rdram, shared.from));
    }
    for (uint32_t i = 0; i < std::size(pose_parameters); ++i) {
        store_u32(rdram, pose_parameters[i], load_u32(rdram, entry + 4 * i));
    }
}

// Draw in every view: a0 first view, a1 model display list, a2 address of the three rotation
// angles, a3 address of the position, stack word 0x10 address of the three scale factors. The
// matrix is built from the rotation, the scale and the position.
extern "C" void func_80023AF0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t display_list = argument(rdram, ctx, 1);
    uint32_t rotation = argument(rdram, ctx, 2);
    uint32_t position = argument(rdram, ctx, 3);
    uint32_t scale = argument(rdram, ctx, 4);
    StackFrame frame(rdram, ctx, draw_frame::size);
    draw_in_visible_views(
        rdram, ctx, frame, first_view, display_list, position, [&](StackFrame& frame, uint32_t matrix) {
            auto word = [rdram](uint32_t address) {
                return load_u32(rdram, address);
            };
            frame.call(func_80043074, matrix, word(rotation), word(rotation + 4), word(rotation + 8), word(scale),
                       word(scale + 4), word(scale + 8), word(position), word(position + 4), word(position + 8));
        });
}

// Draw in every view: a0 first view, a1 model display list, a2 address of the angle triple, a3
// address of the position; the matrix is built from the angles and the position.
extern "C" void func_80023C94(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t display_list = argument(rdram, ctx, 1);
    uint32_t angles = argument(rdram, ctx, 2);
    uint32_t position = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, draw_frame::size);
    draw_in_visible_views(rdram, ctx, frame, first_view, display_list, position, [&](StackFrame&, uint32_t matrix) {
        call_routine(rdram, ctx, func_8002766C, matrix, angles, position);
    });
}
// Projection-sequence draw: a0 display list, a1 address of the angle triple, a2 address of the
// translation, a3 projection flag. Builds the matrix into the next slot, reloads the frame's
// projection, then multiplies the projection by the slot (flag set) or loads it as the
// model-view, and calls the list.
extern "C" void func_80023668(uint8_t* rdram, recomp_context* ctx) {
    uint32_t display_list = argument(rdram, ctx, 0);
    uint32_t angles = argument(rdram, ctx, 1);
    uint32_t translation = argument(rdram, ctx, 2);
    uint32_t projection_flag = argument(rdram, ctx, 3);
    call_routine(rdram, ctx, func_80027824, current_matrix_slot(rdram), angles, translation);
    draw_after_projection(rdram, display_list_head, display_list, projection_flag);
}

// Attached-part draw: a0 parent record, a1 display list, a2 rotation record, a3 address of a
// world point, stack word 0x10 projection flag. The part is placed at the point, turned by the
// rotation and by its parent's matrix, and drawn after the frame's projection.
extern "C" void func_80023780(uint8_t* rdram, recomp_context* ctx) {
    draw_attached_part(rdram, ctx, display_list_head);
}

// The attached-part draw written through the parked pointer of the other list.
extern "C" void func_80023934(uint8_t* rdram, recomp_context* ctx) {
    draw_attached_part(rdram, ctx, alt_list_parked);
}

// Interleaved copy: a0 source display list, a1 address of a counter word. Appends the source's
// first command before each of its following commands up to its G_ENDDL, counting the pairs.
extern "C" void func_800235E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t source = argument(rdram, ctx, 0);
    uint32_t counter = argument(rdram, ctx, 1);
    uint32_t first_word = load_u32(rdram, source);
    uint32_t first_argument = load_u32(rdram, source + 4);
    for (uint32_t command = source + command_size; (load_u32(rdram, command) >> 24) != end_display_list_byte;
         command += command_size) {
        append_command(rdram, first_word, first_argument);
        append_command(rdram, load_u32(rdram, command), load_u32(rdram, command + 4));
        store_u32(rdram, counter, load_u32(rdram, counter) + 1);
    }
}

// Empty.
extern "C" void func_80023AE8(uint8_t*, recomp_context*) {}
