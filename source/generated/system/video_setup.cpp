// The video set-up at the start of a top-level state: the video mode fitted to the screen
// width, two frame buffers and two display-list buffers from the game heap, the full-screen
// viewport, and a fresh start of the frame pump's counts.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/frame_records.h"
#include "system/records.h"
#include "system/video_layout.h"

using namespace recomp;
using namespace generated::system;
using namespace generated::rendering;

namespace {

// Per TV type (16 bytes each): the low- and high-resolution mode indexes used with flag 4,
// then those used otherwise (game data).
constexpr uint32_t vi_mode_pairs = 0x800A57D4;
constexpr uint32_t vi_mode_pair_stride = 16;
constexpr uint32_t plain_pair_offset = 8;
constexpr uint32_t highest_low_resolution_height = 360;
constexpr uint32_t base_width = 320;

// Fields of a video mode record.
constexpr uint32_t mode_width = 0x08;
constexpr uint32_t mode_x_scale = 0x20;
constexpr uint32_t mode_first_field_origin = 0x28;

constexpr uint32_t custom_vi_mode = 0x80163BC0;
constexpr uint32_t gamma_off_dither_filter_on = 0x42;
constexpr uint32_t blanked = 1;

// Set-up flags.
constexpr uint32_t flag_antialiasing = 4;  // also chooses the anti-aliased mode pair
constexpr uint32_t flag_depth_buffer = 8;

constexpr uint32_t buffer_alignment = 64;
constexpr uint32_t bytes_per_pixel = 2;

// mode.field + (width - 320) * (high.field - low.field) / 320, the product and the quotient
// taken unsigned.
uint32_t interpolated_field(const uint8_t* rdram, uint32_t low, uint32_t high, uint32_t field, uint32_t width) {
    uint32_t low_value = load_u32(rdram, low + field);
    uint32_t spread = (width - base_width) * (load_u32(rdram, high + field) - low_value);
    return low_value + spread / base_width;
}

// Copies the mode for the TV type and screen height into the custom mode and fits it to the
// width.
void set_up_video_mode(uint8_t* rdram, recomp_context* ctx, uint32_t width, uint32_t height, uint32_t flags) {
    uint32_t pair = vi_mode_pairs + load_u32(rdram, tv_type) * vi_mode_pair_stride +
                    ((flags & flag_antialiasing) != 0 ? 0 : plain_pair_offset);
    uint32_t low = vi_mode_table + load_u32(rdram, pair) * vi_mode_size;
    uint32_t high = vi_mode_table + load_u32(rdram, pair + 4) * vi_mode_size;
    copy_within_console(rdram, custom_vi_mode, height <= highest_low_resolution_height ? low : high, vi_mode_size);

    store_u32(rdram, custom_vi_mode + mode_width, width);
    store_u32(rdram, custom_vi_mode + mode_x_scale, interpolated_field(rdram, low, high, mode_x_scale, width));
    store_u32(rdram, custom_vi_mode + mode_first_field_origin,
              interpolated_field(rdram, low, high, mode_first_field_origin, width));

    call_routine(rdram, ctx, func_8008D8F0, custom_vi_mode);
    call_routine(rdram, ctx, func_8008DDF0, blanked);
    call_routine(rdram, ctx, func_8008D940, gamma_off_dither_filter_on);
}

uint32_t allocate_buffer(uint8_t* rdram, recomp_context* ctx, recomp_func_t* allocator, uint32_t size) {
    return call_routine(rdram, ctx, allocator, game_heap, size, buffer_alignment);
}

}  // namespace

// Video set-up for a screen of a0 × a1 pixels: flags a2 (4: anti-aliasing, with its mode pair,
// 8: a depth buffer), display lists of a3 main and (stack word) alternate commands.
extern "C" void func_800286F0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t width = static_cast<uint16_t>(argument(rdram, ctx, 0));
    uint32_t height = static_cast<uint16_t>(argument(rdram, ctx, 1));
    uint32_t flags = argument(rdram, ctx, 2);
    uint32_t main_length = argument(rdram, ctx, 3);
    uint32_t alternate_length = argument(rdram, ctx, 4);

    store_u32(rdram, screen_width, width);
    store_u32(rdram, screen_height, height);
    store_u8(rdram, clear_to_black_request, 0);
    store_u16(rdram, pre_nmi_seen, 0);
    set_up_video_mode(rdram, ctx, width, height, flags);

    uint32_t frame_buffer_size = width * height * bytes_per_pixel;
    for (uint32_t n = 0; n < 2; ++n) {
        store_u32(rdram, framebuffers + 4 * n, allocate_buffer(rdram, ctx, func_800780CC, frame_buffer_size));
    }
    for (uint32_t n = 0; n < 2; ++n) {
        uint32_t buffer = allocate_buffer(rdram, ctx, func_800780CC, (main_length + alternate_length) * command_size);
        store_u32(rdram, list_buffers + 4 * n, buffer);
        store_u32(rdram, alt_list_buffers + 4 * n, buffer + main_length * command_size);
    }
    store_u16(rdram, alt_list_capacity, static_cast<uint16_t>(alternate_length));

    if ((flags & flag_depth_buffer) != 0) {
        store_u32(rdram, depth_buffer, allocate_buffer(rdram, ctx, func_80078128, frame_buffer_size));
        store_u16(rdram, depth_buffer_present, 1);
    } else {
        store_u16(rdram, depth_buffer_present, 0);
    }
    store_u16(rdram, antialias_enable, (flags & flag_antialiasing) != 0 ? 1 : 0);

    {
        StackFrame frame(rdram, ctx, call_frame_size(1));
        frame.call(func_8002EA58, full_screen_viewport, 0, 0, width, height);
    }
    store_u16(rdram, framebuffer_index, 0);
    store_u16(rdram, overlay_pass_enable, 1);
    call_routine(rdram, ctx, func_8003E7E0);  // the light tables

    store_u16(rdram, pending_frames, 0);
    store_u64(rdram, last_frame_retrace, load_u64(rdram, retrace_count));
}
