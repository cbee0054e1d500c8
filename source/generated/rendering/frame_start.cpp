// The frame start: this frame's two lists pointed at their buffer and given the default render
// state, the view cleared, the colour and depth images, texturing, shading and fog, the clip
// ratio and the projection with its perspective normalisation.
#include "generated/routines.h"
#include "math/light_layout.h"
#include "recomp/recomp.h"
#include "rendering/frame_commands.h"
#include "rendering/render_shadow.h"
#include "system/game_state_layout.h"
#include "system/video_layout.h"

using namespace recomp;
using namespace generated::rendering;
using generated::math::light_block_index;
using generated::system::clip_ratio;
using generated::system::frame_interval;
using generated::system::screen_height;
using generated::system::screen_width;

namespace {

// Floats of the game's data: the scissor's scale and the projection's.
constexpr uint32_t scissor_scale = 0x80097CB0;
constexpr uint32_t projection_scale = 0x80097CB4;

// Smooth shading, back-face culling, shading and depth buffering.
constexpr uint32_t frame_geometry_bits = 0x00200405;
// Geometry mode of the frame: smooth shading and shading, and fog when the scene has it on.
constexpr uint32_t shaded = 0x00200004;
constexpr uint32_t shaded_with_fog = 0x00210004;
constexpr uint32_t texture_on = 0xD7000002;

constexpr uint32_t set_clip_ratio[4] = {0xDB040004, 0xDB04000C, 0xDB040014, 0xDB04001C};
constexpr int32_t fewest_clip_ratio = 1;
constexpr int32_t most_clip_ratio = 6;
// The fog factors' numerator: the depth range of the microcode's fog.
constexpr int32_t fog_range = 128000;

uint32_t parity_entry(const uint8_t* rdram, uint32_t table) {
    return load_u32(rdram, table + 4 * load_u32(rdram, frame_parity));
}

void set_frame_colour_image(uint8_t* rdram) {
    set_colour_image(rdram, load_u32(rdram, framebuffers + 4 * load_u16(rdram, framebuffer_index)));
}

void write_scissor(uint8_t* rdram) {
    float scale = load_f32(rdram, scissor_scale);
    auto scaled = [&](uint32_t size_word) {
        return static_cast<uint32_t>(trunc_w_s(cvt_s_w(load_s32(rdram, size_word)) * scale)) & 0xFFF;
    };
    append_command(rdram, gbi::set_scissor, scaled(screen_width) << 12 | scaled(screen_height));
}

// The fog factors of the microcode for fog from `start` to `end`: the multiplier in the upper
// half and the offset in the lower half. A range of 0 gives the processor's quotients.
uint32_t fog_factors(uint32_t start, uint32_t end) {
    int32_t range = static_cast<int32_t>(end - start);
    uint32_t multiplier = static_cast<uint32_t>(recomp::div(fog_range, range).lo);
    uint32_t offset = static_cast<uint32_t>(recomp::div(fog_range - 256 * static_cast<int32_t>(start), range).lo);
    return multiplier << 16 | (offset & 0xFFFF);
}

void write_fog(uint8_t* rdram) {
    uint32_t colour = 0;
    for (uint32_t channel = 0; channel < 4; ++channel) {
        colour = colour << 8 | load_u8(rdram, scene_settings::fog_colour + channel);
    }
    append_command(rdram, gbi::set_fog_colour, colour);
    append_command(rdram, gbi::set_fog,
                   fog_factors(load_u16(rdram, scene_settings::fog_start), load_u16(rdram, scene_settings::fog_end)));
}

void write_clip_ratio(uint8_t* rdram) {
    int32_t ratio = load_s32(rdram, clip_ratio);
    if (ratio < fewest_clip_ratio || ratio > most_clip_ratio) {
        return;
    }
    uint32_t positive = static_cast<uint32_t>(ratio);
    uint32_t negative = 0x10000 - positive;
    for (uint32_t n = 0; n < 4; ++n) {
        append_command(rdram, set_clip_ratio[n], n < 2 ? positive : negative);
    }
}

// The projection's frame: the perspective builder's stack arguments, then the perspective
// normalisation (a halfword) it writes.
namespace projection_frame {
constexpr uint32_t normalisation = 0x1C;
constexpr uint32_t size = normalisation + 4;
}  // namespace projection_frame

// The projection into the start of the matrix area, and its perspective normalisation.
void write_projection(uint8_t* rdram, recomp_context* ctx, float field_of_view, float aspect) {
    StackFrame frame(rdram, ctx, projection_frame::size);
    uint32_t normalisation = frame.address(projection_frame::normalisation);
    frame.call(func_800864F0, load_u32(rdram, matrix_area), normalisation, field_of_view, aspect,
               load_f32(rdram, scene_settings::near_distance), load_f32(rdram, scene_settings::far_distance),
               load_f32(rdram, projection_scale));
    append_command(rdram, gbi::set_perspective_normalisation, load_u16(rdram, normalisation));
}

}  // namespace

// The list set-up of the frame start: runs the music step, points this frame's main and
// alternate lists at the buffer of its parity, writes the default render state into both and
// then the frame's geometry mode, segment 0, viewport, scissor and colour image into the main
// list.
extern "C" void func_80028FFC(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80003948);
    start_display_list_reports();
    store_u16(rdram, frame_end_skip, 0);
    if (load_u16(rdram, framebuffer_index) == 0) {
        store_u16(rdram, light_block_index, 0);
    }
    store_u32(rdram, matrix_area, load_u32(rdram, frame_parity) != 0 ? odd_frame_matrix_area : even_frame_matrix_area);
    uint32_t main_start = parity_entry(rdram, list_buffers);
    uint32_t alternate_start = parity_entry(rdram, alt_list_buffers);
    store_u32(rdram, display_list_start, main_start);
    store_u32(rdram, display_list_head, main_start);
    store_u32(rdram, alt_list_start, alternate_start);
    store_u32(rdram, alt_list_parked, alternate_start);
    store_u16(rdram, alt_list_active, no_list_yet);

    call_routine(rdram, ctx, func_80029220);
    call_routine(rdram, ctx, func_80028A1C);
    call_routine(rdram, ctx, func_8002925C);
    call_routine(rdram, ctx, func_80028A1C);

    set_geometry_bits(rdram, frame_geometry_bits);
    append_command(rdram, gbi::set_segment_0, 0);
    append_command(rdram, gbi::load_viewport, physical(full_screen_viewport));
    write_scissor(rdram);
    set_frame_colour_image(rdram);
}

// The frame start: a0 is not read; a1 non-zero clears the view to white, else a2 non-zero to
// the fog colour, else to black; a3 is the vertical field of view and the stack word the
// aspect ratio (floats).
extern "C" void func_8002DBD8(uint8_t* rdram, recomp_context* ctx) {
    [[maybe_unused]] auto [unused, white_clear, fog_clear, field_of_view, aspect] =
        read_arguments<uint32_t, uint32_t, uint32_t, float, float>(rdram, ctx);
    call_routine(rdram, ctx, func_80028FFC);
    if (load_u8(rdram, clear_to_black_request) != 0) {
        call_routine(rdram, ctx, func_80029500, 0u, 0u, 0u);
    }
    if (white_clear != 0) {
        call_routine(rdram, ctx, func_8002E864);
    } else if (fog_clear != 0) {
        call_routine(rdram, ctx, func_8002E440);
    } else {
        call_routine(rdram, ctx, func_8002E248);
    }
    set_frame_colour_image(rdram);
    append_command(rdram, gbi::set_depth_image, physical(load_u32(rdram, depth_buffer)));
    append_command(rdram, texture_on, gbi::texture_scales);
    append_command(rdram, gbi::set_geometry_mode,
                   load_u32(rdram, scene_settings::fog_enable) != 0 ? shaded_with_fog : shaded);
    write_fog(rdram);
    write_clip_ratio(rdram);

    store_u32(rdram, matrix_slot_count, 0);
    write_projection(rdram, ctx, field_of_view, aspect);
    store_u32(rdram, scene_settings::far_distance_copy, load_u32(rdram, scene_settings::far_distance));
    call_routine(rdram, ctx, func_80028E0C);
}

// Stores the low 16 bits of a0 as the fewest retraces between frames.
extern "C" void func_8002DBCC(uint8_t* rdram, recomp_context* ctx) {
    store_u16(rdram, frame_interval, static_cast<uint16_t>(argument(rdram, ctx, 0)));
}
