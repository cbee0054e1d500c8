// Model draw routines reached only through addresses in cartridge data: a model drawn after a
// reload of the frame's projection with its matrix in the frame's next matrix slot, the
// interleaved copy of a display list, and an empty routine.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"

using namespace recomp;
using namespace generated::rendering;

namespace {

constexpr uint32_t load_projection = 0xDA380007;  // G_MTX: load the projection, no push
constexpr uint32_t multiply_projection = 0xDA380005;
constexpr uint32_t load_model_view = 0xDA380003;  // G_MTX: load the model-view, no push
constexpr uint32_t end_display_list_byte = 0xDF;

uint32_t current_matrix_slot(const uint8_t* rdram) {
    return load_u32(rdram, matrix_area) + matrix_slots_offset + matrix_size * load_u32(rdram, matrix_slot_count);
}

}  // namespace

// Projection-sequence draw: a0 display list, a1 address of the angle triple, a2 address of the
// translation, a3 projection flag. Builds the matrix into the next slot, reloads the frame's
// projection, then multiplies the projection by the slot (flag set) or loads it as the
// model-view, and calls the list.
extern "C" void func_80023668(uint8_t* rdram, recomp_context* ctx) {
    uint32_t display_list = argument(rdram, ctx, 0);
    uint32_t angles = argument(rdram, ctx, 1);
    uint32_t translation = argument(rdram, ctx, 2);
    uint32_t projection_flag = argument(rdram, ctx, 3);
    uint32_t slot = current_matrix_slot(rdram);
    call_routine(rdram, ctx, func_80027824, slot, angles, translation);
    append_command(rdram, load_projection, physical(load_u32(rdram, matrix_area)));
    append_command(rdram, projection_flag != 0 ? multiply_projection : load_model_view, physical(slot));
    append_command(rdram, gbi::call_display_list, physical(display_list));
    store_u32(rdram, matrix_slot_count, load_u32(rdram, matrix_slot_count) + 1);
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
