// The world drawing pass's two projection modes: the view's normal projection with fog and the
// near-range projection without fog, each loaded only when the other one is.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/render_shadow.h"
#include "world/player_view_layout.h"

using namespace recomp;
namespace gbi = generated::rendering::gbi;
namespace view_field = generated::world::player_view;
using generated::rendering::append_command;
using generated::rendering::physical;

namespace {

// Word: 1 while the view's normal projection with fog is loaded, 0 in the near mode.
constexpr uint32_t normal_mode_loaded = 0x80142900;

// Floats of the game's data.
constexpr uint32_t near_mode_near = 0x8009613C;
constexpr uint32_t near_mode_far = 0x80096140;
constexpr uint32_t near_mode_scale = 0x80096144;

constexpr uint32_t load_projection = 0xDA380007;
constexpr uint32_t multiply_projection = 0xDA380005;
constexpr uint32_t fog_bit = 0x00010000;
constexpr uint32_t clear_fog = 0xD9FEFFFF;

// Keeps the current list's geometry-mode record in step with a fog command written here.
void note_fog(uint8_t* rdram, bool on) {
    namespace shadow = generated::rendering::render_shadow;
    uint32_t set = generated::rendering::shadow_value(rdram, shadow::geometry_mode);
    generated::rendering::set_shadow_value(rdram, shadow::geometry_mode, on ? set | fog_bit : set & ~fog_bit);
}

}  // namespace

// a0 = view: back to the view's own projection with fog, when the near mode is loaded.
extern "C" void func_8000754C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    if (load_u32(rdram, normal_mode_loaded) != 0) return;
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
    if (load_u32(rdram, normal_mode_loaded) == 0) return;
    append_command(rdram, gbi::pipe_sync, 0);
    append_command(rdram, clear_fog, 0);
    note_fog(rdram, false);

    StackFrame frame(rdram, ctx, 0x20);
    uint32_t normalisation = frame.address(0x1C);
    uint32_t matrix = generated::rendering::take_matrix_slot(rdram);
    frame.call(func_800864F0, matrix, normalisation, load_f32(rdram, view + view_field::fov),
               load_f32(rdram, view + view_field::aspect), load_f32(rdram, near_mode_near),
               load_f32(rdram, near_mode_far), load_f32(rdram, near_mode_scale));
    uint32_t parity = load_u16(rdram, generated::world::frame_parity);
    append_command(rdram, load_projection, physical(matrix));
    append_command(rdram, multiply_projection, physical(view + view_field::view_fixed + 64 * parity));
    append_command(rdram, gbi::set_perspective_normalisation, load_u16(rdram, normalisation));
    store_u32(rdram, normal_mode_loaded, 0);
}
