// The transform record ring: a ring of records of a position, three angles and a word, each of
// which can be drawn as a model matrix in the frame's matrix pool loaded by two matrix
// commands. The game adds records but never sets the ring up, so its adds and draws write and
// read through address 0; here adds and draws while no record array exists are ignored.
#include "generated/routines.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/render_shadow.h"
#include "system/frame_records.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::system;
namespace oslib = generated::oslib;
namespace rendering = generated::rendering;

namespace {

constexpr uint32_t transform_ring = 0x801479B0;           // the record array (word)
constexpr uint32_t transform_ring_capacity = 0x801479B4;  // halfword
constexpr uint32_t transform_ring_next = 0x801479B6;      // halfword: where the next add goes

constexpr uint32_t transform_record_size = 32;
namespace transform_record {
constexpr uint32_t flags = 0x00;     // byte: bit 0 in use
constexpr uint32_t position = 0x04;  // 3 floats
constexpr uint32_t angles = 0x10;    // 3 floats
constexpr uint32_t word = 0x1C;      // the caller's word, not used when drawing
}  // namespace transform_record
constexpr uint8_t record_in_use = 1;

// The view record given to the drawing routines.
namespace transform_view {
constexpr uint32_t position = 0x18;  // 3 floats
constexpr uint32_t matrix = 0x24;    // 4 x 4 floats
}  // namespace transform_view

// The geometry-mode bits last written to each display list (one word per list) are selected
// by the signed halfword naming the list in use.
constexpr uint32_t geometry_bits_cleared = 0x001C0000;
constexpr uint32_t geometry_bits_set = 0x00A30605;
constexpr uint32_t clear_geometry_command = 0xD9E3FFFF;
constexpr uint32_t set_geometry_command = 0xD9FFFFFF;

// The matrix loads of a record: the frame's projection, then the record's own slot.
constexpr uint32_t load_pool_matrix_command = 0xDA380007;
constexpr uint32_t load_slot_matrix_command = 0xDA380005;

uint32_t ring_array(const uint8_t* rdram) {
    return load_u32(rdram, transform_ring);
}
uint32_t record_address(const uint8_t* rdram, uint32_t index) {
    return ring_array(rdram) + transform_record_size * index;
}

// Clears the geometry-mode bits the records must draw without and sets those they need, each
// with one command and only when the list's word says they are not so already.
void prepare_geometry_mode(uint8_t* rdram) {
    int32_t list = load_s16(rdram, generated::rendering::alt_list_active);
    uint32_t word_address = generated::rendering::render_shadow::geometry_mode + 4 * static_cast<uint32_t>(list);
    uint32_t mode = load_u32(rdram, word_address);
    if ((mode & geometry_bits_cleared) != 0) {
        rendering::append_command(rdram, clear_geometry_command, 0);
        mode &= ~geometry_bits_cleared;
    }
    if ((mode & geometry_bits_set) != geometry_bits_set) {
        rendering::append_command(rdram, set_geometry_command, geometry_bits_set);
        mode |= geometry_bits_set;
    }
    store_u32(rdram, word_address, mode);
}

// The drawing's frame: the transform's three stack arguments, then the view-space position
// it writes and the float matrix.
namespace draw_frame {
constexpr uint32_t point = 0x1C;  // three floats
constexpr uint32_t matrix = point + 12;
constexpr uint32_t size = matrix + oslib::float_matrix_size;
}  // namespace draw_frame

}  // namespace

// Sets the ring up with a0 records, zeroed, from the game heap; the next add goes to record 0.
extern "C" void func_80019950(uint8_t* rdram, recomp_context* ctx) {
    uint32_t capacity = argument(rdram, ctx, 0);
    uint32_t array = call_routine(rdram, ctx, func_80078024, game_heap, capacity * transform_record_size);
    store_u16(rdram, transform_ring_capacity, static_cast<uint16_t>(capacity));
    store_u32(rdram, transform_ring, array);
    store_u16(rdram, transform_ring_next, 0);
}

// Writes the next record from the position at a0, the angles at a1 and the word a2, marks it in
// use and moves on, back to record 0 after the last. Ignored while the ring has no records.
extern "C" void func_80019998(uint8_t* rdram, recomp_context* ctx) {
    uint32_t position = argument(rdram, ctx, 0);
    uint32_t angles = argument(rdram, ctx, 1);
    uint32_t word = argument(rdram, ctx, 2);
    uint32_t capacity = load_u16(rdram, transform_ring_capacity);
    if (ring_array(rdram) == 0 || capacity == 0) {
        return;
    }
    uint32_t next = load_u16(rdram, transform_ring_next);
    uint32_t record = record_address(rdram, next);
    store_u8(rdram, record + transform_record::flags, load_u8(rdram, record + transform_record::flags) | record_in_use);
    copy_within_console(rdram, record + transform_record::position, position, 12);
    copy_within_console(rdram, record + transform_record::angles, angles, 12);
    store_u32(rdram, record + transform_record::word, word);
    next += 1;
    store_u16(rdram, transform_ring_next, static_cast<uint16_t>(next == capacity ? 0 : next));
}

// Draws every record in use, in index order, for the view record at a0.
extern "C" void func_80019A4C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t capacity = load_u16(rdram, transform_ring_capacity);
    for (uint32_t index = 0; index < capacity; ++index) {
        if ((load_u8(rdram, record_address(rdram, index) + transform_record::flags) & record_in_use) != 0) {
            call_routine(rdram, ctx, func_80019AD4, view, index);
        }
    }
}

// Draws record a1 for the view record at a0: geometry mode, the view's lights and a pipe sync,
// then the record's rotation times the view matrix with the view-space position as translation,
// converted into the next slot of the frame's matrix pool and loaded with the pool's first
// matrix by two matrix commands. Ignored while the ring has no records.
extern "C" void func_80019AD4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t index = argument(rdram, ctx, 1);
    if (ring_array(rdram) == 0) {
        return;
    }
    uint32_t record = record_address(rdram, index);
    prepare_geometry_mode(rdram);
    call_routine(rdram, ctx, func_80025F3C);
    rendering::append_command(rdram, rendering::gbi::pipe_sync, 0);

    StackFrame frame(rdram, ctx, draw_frame::size);
    uint32_t point = frame.address(draw_frame::point);
    uint32_t matrix = frame.address(draw_frame::matrix);
    uint32_t view_matrix = view + transform_view::matrix;
    float d[3];
    for (uint32_t axis = 0; axis < 3; ++axis) {
        d[axis] = load_f32(rdram, record + transform_record::position + 4 * axis) -
                  load_f32(rdram, view + transform_view::position + 4 * axis);
    }
    frame.call(func_8008628C, view_matrix, d[0], d[1], d[2], point, point + 4, point + 8);
    frame.call(func_80027858, matrix, record + transform_record::angles);
    frame.call(func_800861B0, matrix, view_matrix, matrix);
    frame.call(func_80027D94, matrix, point);

    uint32_t slot = rendering::take_matrix_slot(rdram);
    frame.call(func_80085F30, matrix, slot);
    rendering::append_command(rdram, load_pool_matrix_command,
                              rendering::physical(load_u32(rdram, rendering::matrix_area)));
    rendering::append_command(rdram, load_slot_matrix_command, rendering::physical(slot));
}
