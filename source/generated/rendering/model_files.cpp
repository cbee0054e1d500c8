// Model files and whole-file loads: a model file read into the game heap and relocated in place
// (its MeshList pointers and the segment-14 addresses they lead to become console addresses),
// the whole-file loaders, the copy of part display lists between models and the scan for a
// display list's first matrix.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/file_layer_layout.h"
#include "system/records.h"

using namespace recomp;
using generated::system::game_heap;
namespace file_handle = generated::system::file_handle;

namespace {

namespace mesh_list {
constexpr uint32_t part_count = 0x00;  // u16
constexpr uint32_t materials = 0x04;
constexpr uint32_t lists = 0x08;
constexpr uint32_t size_of = 12;
}  // namespace mesh_list

constexpr uint32_t material_texture = 0x04;
constexpr uint32_t segment_14 = 0x0E;
constexpr uint32_t offset_mask = 0x00FFFFFF;
constexpr uint32_t suffix_length = 4;
constexpr uint32_t packed_suffix = 0x80097B10;  // the packed files' name suffix, game data
constexpr uint32_t model_alignment = 16;

constexpr uint32_t call_list_byte = 0xDE;
constexpr uint32_t matrix_byte = 0xDA;
constexpr uint32_t end_list_byte = 0xDF;
constexpr uint32_t call_stack_entries = 20;

// The word at `address` made a console address when it holds a segment-14 address.
bool relocate_segment_14(uint8_t* rdram, uint32_t address, uint32_t base) {
    uint32_t word = load_u32(rdram, address);
    if (word >> 24 != segment_14) {
        return false;
    }
    store_u32(rdram, address, base + (word & offset_mask));
    return true;
}

void relocate_mesh_list(uint8_t* rdram, uint32_t meshes, uint32_t base) {
    for (uint32_t array : {meshes + mesh_list::materials, meshes + mesh_list::lists}) {
        store_u32(rdram, array, base + (load_u32(rdram, array) & offset_mask));
    }
    uint32_t materials = load_u32(rdram, meshes + mesh_list::materials);
    uint32_t lists = load_u32(rdram, meshes + mesh_list::lists);
    for (uint32_t i = 0; i < load_u16(rdram, meshes + mesh_list::part_count); ++i) {
        if (relocate_segment_14(rdram, materials + 4 * i, base)) {
            relocate_segment_14(rdram, load_u32(rdram, materials + 4 * i) + material_texture, base);
        }
        relocate_segment_14(rdram, lists + 4 * i, base);
    }
}

bool has_packed_suffix(uint8_t* rdram, recomp_context* ctx, uint32_t name) {
    uint32_t length = call_routine(rdram, ctx, func_8007B790, name) & 0xFFFF;
    return length > suffix_length &&
           call_routine(rdram, ctx, func_8007B82C, name + length - suffix_length, packed_suffix) == 0;
}

// The frame of a whole-file read: the file handle.
namespace file_frame {
constexpr uint32_t handle = 0x10;
constexpr uint32_t size = handle + file_handle::size_of;
}  // namespace file_frame

// The first-matrix search's frame: the call stack of the walk, its command pointer and depth.
namespace matrix_search_frame {
constexpr uint32_t call_stack = 0x10;
constexpr uint32_t pointer = call_stack + 4 * call_stack_entries;
constexpr uint32_t depth = pointer + 4;
constexpr uint32_t size = depth + 4;
}  // namespace matrix_search_frame

// Reads a whole file into a new game-heap block; 0 when it does not open or the heap has no
// room, with the file closed either way.
uint32_t load_whole_file(uint8_t* rdram, recomp_context* ctx, uint32_t name, uint32_t alignment) {
    StackFrame frame(rdram, ctx, file_frame::size);
    uint32_t handle = frame.address(file_frame::handle);
    if (call_routine(rdram, ctx, func_80076674, handle, name) == 0) {
        return 0;
    }
    uint32_t size = load_u32(rdram, handle + file_handle::file_size);
    uint32_t block = call_routine(rdram, ctx, func_800780CC, game_heap, size, alignment);
    if (block != 0) {
        call_routine(rdram, ctx, func_80076A8C, handle, block, size);
    }
    call_routine(rdram, ctx, func_800768DC, handle);
    return block;
}

}  // namespace

// Relocates a loaded model in place: a0 model base, a1 number of MeshList records (low 16 bits).
extern "C" void func_800271B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t base = argument(rdram, ctx, 0);
    uint32_t count = argument(rdram, ctx, 1) & 0xFFFF;
    for (uint32_t n = 0; n < count; ++n) {
        relocate_mesh_list(rdram, base + mesh_list::size_of * n, base);
    }
}

// Loads a model: a0 file name, a1 number of MeshList records (low 16 bits). A name with the
// packed suffix goes through the packed-file loader. v0 = the relocated model. The game assumes
// the file opens and the heap has room: it reads and relocates through whatever block it got,
// address 0 when the heap had none. Here v0 = 0 then and nothing is relocated.
extern "C" void func_800272D4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t name = argument(rdram, ctx, 0);
    uint32_t count = argument(rdram, ctx, 1) & 0xFFFF;
    uint32_t block = has_packed_suffix(rdram, ctx, name) ? call_routine(rdram, ctx, func_80036750, name)
                                                         : load_whole_file(rdram, ctx, name, model_alignment);
    if (block != 0) {
        call_routine(rdram, ctx, func_800271B8, block, count);
    }
    set_result(ctx, block);
}

// Whole-file load: a0 file name, a1 alignment. v0 = the new heap block, or 0 when the file does
// not open or the heap has no room.
extern "C" void func_8002F9AC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t name = argument(rdram, ctx, 0);
    uint32_t alignment = argument(rdram, ctx, 1);
    set_result(ctx, load_whole_file(rdram, ctx, name, alignment));
}

// Whole-file load with alignment 1: a0 file name.
extern "C" void func_8002F990(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, call_routine(rdram, ctx, func_8002F9AC, argument(rdram, ctx, 0), 1));
}

// Reads a whole file into a buffer: a0 file name, a1 buffer (0: nothing is read).
extern "C" void func_8002FA2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t name = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, file_frame::size);
    uint32_t handle = frame.address(file_frame::handle);
    if (buffer == 0 || call_routine(rdram, ctx, func_80076674, handle, name) == 0) {
        return;
    }
    call_routine(rdram, ctx, func_80076A8C, handle, buffer, load_u32(rdram, handle + file_handle::file_size));
    call_routine(rdram, ctx, func_800768DC, handle);
}

// Copies the source MeshList's part display lists over the destination's: a0 destination, a1
// source.
extern "C" void func_80027294(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = load_u32(rdram, argument(rdram, ctx, 0) + mesh_list::lists);
    uint32_t source_meshes = argument(rdram, ctx, 1);
    uint32_t source = load_u32(rdram, source_meshes + mesh_list::lists);
    for (uint32_t i = 0; i < load_u16(rdram, source_meshes + mesh_list::part_count); ++i) {
        store_u32(rdram, destination + 4 * i, load_u32(rdram, source + 4 * i));
    }
}

// The first matrix a display list loads: a0 display list. Follows calls on a stack of 20
// entries (a return goes on after the call command); v0 = word 1 of the first G_MTX reached,
// or 0 when the list ends without one.
extern "C" void func_80027394(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, matrix_search_frame::size);
    uint32_t call_stack = frame.address(matrix_search_frame::call_stack);
    uint32_t pointer = frame.address(matrix_search_frame::pointer);
    uint32_t depth = frame.address(matrix_search_frame::depth);
    store_u32(rdram, pointer, list);
    store_u32(rdram, depth, 0);
    while (true) {
        uint32_t command = load_u32(rdram, pointer);
        uint32_t first_byte = load_u8(rdram, command);
        if (first_byte == matrix_byte) {
            set_result(ctx, load_u32(rdram, command + 4));
            return;
        }
        if (first_byte == call_list_byte) {
            call_routine(rdram, ctx, func_80008E20, pointer, call_stack, depth);
        } else if (first_byte == end_list_byte) {
            if (call_routine(rdram, ctx, func_80008E50, pointer, call_stack, depth) == 1) {
                set_result(ctx, 0);
                return;
            }
            store_u32(rdram, pointer, load_u32(rdram, pointer) + 8);
        } else {
            store_u32(rdram, pointer, command + 8);
        }
    }
}
