/*
 * Changes words of the game's console memory for the length of one frame, to widen the picture and
 * lengthen the draw distance, and steers some game routines through their registers.
 * enhancement_begin_frame resets the thread's frame state, takes a copy of the options and logs
 * each word it patches; enhancement_end_frame walks that log backwards and restores the words.
 * Between the two, on the same host thread, the display-list, pass and mesh-detail hooks consult
 * the frame state. The persistent-remains hooks do not use it and go by enhancement_word() and the
 * registers alone.
 */
#include "host/enhancement_hooks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "generated/routines.h"
#include "host/options.h"
#include "recomp/memory.h"

namespace host {
namespace {

// Game words (console memory).
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t current_camera = 0x80101510;  // GameState +0xE0
constexpr uint32_t camera_aspect = 0xC0;         // float, width / height
// Paired by index with the values below; both arrays must keep the same length.
constexpr uint32_t view_parameters[] = {0x800B04C4, 0x800B04C8, 0x800B04CC, 0x800B04D0};
constexpr float view_parameter_values[] = {1.0f, 1.0f, 0.0f, 0.0f};
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t far_distances[] = {0x80141E10, 0x80141E14};  // two copies
constexpr uint32_t previous_clock = 0x28;                       // remains: object words
constexpr uint32_t current_clock = 0x2C;
constexpr uint32_t wreck_counter = 0x40;

constexpr uint32_t memory_start = 0x80000400;
// One past the last byte of the 8 MiB that start at 0x80000000.
constexpr uint32_t memory_end = 0x80800000;
constexpr float near_far_floor = 5.0f;
constexpr float far_cap = 30000.0f;
constexpr uint32_t held_wreck_counter = 9999;
constexpr uint32_t persistent_remains_bit = 1u << 6;

constexpr DisplayListCommand extension_open[] = {
    {0xE0554C64, 0x10000064},  // the extended command set on, under opcode 0x64
    {0x6400000C, 0xFFFFFFFF},
    {0x02131556, 0x00000000},
};
constexpr DisplayListCommand extension_close[] = {
    {0x6400000C, 0xFFFFFFFF},
    {0x02031556, 0x00000000},
};

// new_bits is kept so that the end of the frame can tell its own patch from a later write by the
// game.
struct PatchedWord {
    uint32_t address;
    uint32_t old_bits;
    uint32_t new_bits;
};

// One per host thread: only the one-player frame routine begins and ends it, so outside that
// frame (and in split-screen frames) every hook finds it inactive.
struct EnhancementFrameState {
    bool active = false;
    bool camera_patched = false;
    bool widescreen_frame = false;
    bool extension_pushed = false;
    bool pass_flag = false;
    EnhancementOptions options;
    // The most a frame uses is one aspect word, four view parameters and two far distances, seven
    // in all.
    std::array<PatchedWord, 8> undo{};
    int32_t undo_count = 0;
};

thread_local EnhancementFrameState frame_state;

// A word-aligned console address in [first, last].
bool word_in_range(uint32_t address, uint32_t first, uint32_t last) {
    // Callers lower `last` to leave room for the fields they read. For example, 0x807FFFBC plus
    // the counter's offset 0x40 gives 0x807FFFFC, the last word of memory.
    return address >= first && address <= last && address % 4 == 0;
}

// Logs the old contents before storing, and as raw bits, so that putting them back is exact for
// any value.
void patch_float(uint8_t* rdram, uint32_t address, float value) {
    EnhancementFrameState& state = frame_state;
    // At most 7 patches a frame: an eighth entry is spare, a ninth a programming error.
    state.undo.at(static_cast<std::size_t>(state.undo_count)) = {address, recomp::load_u32(rdram, address),
                                                                 std::bit_cast<uint32_t>(value)};
    ++state.undo_count;
    recomp::store_f32(rdram, address, value);
}

// The view set-up of the game reruns on a copy of the caller's registers, so the caller's own
// registers are as they were afterwards.
void rerun_view_set_up(uint8_t* rdram, const recomp_context* ctx) {
    recomp_context copy = *ctx;
    // f_odd points into the register context itself. A plain copy would still point into the
    // caller's context, so the pointer is moved to the same offset within the copy.
    copy.f_odd = reinterpret_cast<uint8_t*>(&copy) + (ctx->f_odd - reinterpret_cast<const uint8_t*>(ctx));
    func_800694D0(rdram, &copy);
}

void patch_widescreen(uint8_t* rdram, const recomp_context* ctx, uint32_t camera) {
    float aspect = recomp::load_f32(rdram, camera + camera_aspect);
    // Leaving here keeps camera_patched false, so the display-list extension is not pushed for
    // this frame either.
    if (!std::isfinite(aspect) || aspect <= 0.0f) {
        return;
    }
    patch_float(rdram, camera + camera_aspect, window_aspect());
    frame_state.camera_patched = true;
    frame_state.widescreen_frame = true;
    for (std::size_t i = 0; i < std::size(view_parameters); ++i) {
        patch_float(rdram, view_parameters[i], view_parameter_values[i]);
    }
    // Has to come last, when the aspect and all four view parameters are already in memory for the
    // set-up to read.
    rerun_view_set_up(rdram, ctx);
}

void patch_draw_distance(uint8_t* rdram) {
    float far = recomp::load_f32(rdram, far_distances[0]);
    if (!std::isfinite(far) || far <= near_far_floor) {
        return;
    }
    // With a multiplier of 4, a distance of 10000 becomes 40000 and is capped to 30000. A distance
    // of 35000 is already beyond the cap, and the outer max keeps it at 35000 instead of
    // shortening it.
    float extended =
        std::max(std::min(static_cast<float>(frame_state.options.draw_distance_multiplier) * far, far_cap), far);
    for (uint32_t address : far_distances) {
        patch_float(rdram, address, extended);
    }
}

}  // namespace

void write_display_list_commands(uint8_t* rdram, const DisplayListCommand* commands, std::size_t count) {
    int64_t cursor = static_cast<int32_t>(recomp::load_u32(rdram, display_list_head));
    // Each command takes 8 bytes; `end` may equal memory_end, as it is the address after the last
    // one written. A low address such as 0x00001000 is positive when signed, thus above
    // memory_end, and is rejected.
    int64_t end = cursor + 8 * static_cast<int64_t>(count);
    // Compared as signed console addresses, as the cursor is read.
    if (cursor < static_cast<int32_t>(memory_start) || end > static_cast<int32_t>(memory_end) || cursor % 8 != 0) {
        std::fprintf(stderr, "[graphics] invalid display-list cursor %08X\n", static_cast<uint32_t>(cursor));
        std::fflush(stderr);
        std::abort();
    }
    uint32_t address = static_cast<uint32_t>(cursor);
    for (std::size_t i = 0; i < count; ++i) {
        recomp::store_u32(rdram, address + 8 * static_cast<uint32_t>(i), commands[i].first);
        recomp::store_u32(rdram, address + 8 * static_cast<uint32_t>(i) + 4, commands[i].second);
    }
    // The head moves only after the commands are in place, so the game's next command follows
    // them.
    recomp::store_u32(rdram, display_list_head, static_cast<uint32_t>(end));
}

void enhancement_begin_frame(uint8_t* rdram, recomp_context* ctx) {
    frame_state = EnhancementFrameState{};
    // Set before the early returns, so the mesh-detail hooks work even when no camera is patched.
    frame_state.active = true;
    // One copy serves the whole frame, so a setting changed midway takes effect from the next
    // frame.
    frame_state.options = get_enhancement_options();
    if (recomp::load_u32(rdram, player_count) != 1) {
        return;
    }
    uint32_t camera = recomp::load_u32(rdram, current_camera);
    if (!word_in_range(camera, memory_start, 0x807FFC40)) {
        return;
    }
    bool scene_running = recomp::load_u32(rdram, scene_active) != 0;
    if (frame_state.options.widescreen_mode == 1) {
        patch_widescreen(rdram, ctx, camera);
    }
    // The distance is extended only while the scene word is zero.
    if (!scene_running && frame_state.options.extended_draw_distance) {
        patch_draw_distance(rdram);
    }
}

void enhancement_push_display_list_extension(uint8_t* rdram) {
    if (frame_state.active && frame_state.camera_patched) {
        write_display_list_commands(rdram, extension_open, std::size(extension_open));
        frame_state.extension_pushed = true;
    }
}

void enhancement_pop_display_list_extension(uint8_t* rdram) {
    // Tests the pushed flag alone, so each push is closed once and a second call does nothing. It
    // must run before enhancement_end_frame, which clears the flag.
    if (frame_state.extension_pushed) {
        write_display_list_commands(rdram, extension_close, std::size(extension_close));
        frame_state.extension_pushed = false;
    }
}

void enhancement_end_frame(uint8_t* rdram) {
    // A word the game has changed since keeps the game's value.
    for (int32_t i = frame_state.undo_count - 1; i >= 0; --i) {
        const PatchedWord& patched = frame_state.undo[static_cast<std::size_t>(i)];
        if (recomp::load_u32(rdram, patched.address) == patched.new_bits) {
            recomp::store_u32(rdram, patched.address, patched.old_bits);
        }
    }
    frame_state = EnhancementFrameState{};
}

bool enhancement_widescreen_applied() {
    return frame_state.active && frame_state.widescreen_frame;
}

// Stored whether or not a frame is active; beginning or ending a frame clears it.
void enhancement_set_pass_flag(bool flag) {
    frame_state.pass_flag = flag;
}

bool enhancement_pass_skips_draw() {
    return frame_state.active && frame_state.widescreen_frame && frame_state.pass_flag;
}

void enhancement_force_max_lod_distance(uint8_t*, recomp_context* ctx) {
    // Acts only when r16 is 0; f0 then receives the largest finite float, written as bits.
    if (frame_state.active && frame_state.options.highest_detail_meshes && ctx->r16 == 0) {
        ctx->f0.u32l = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());
    }
}

// Puts the mesh pointer found at offset 8 of the model into r17. A bad model or mesh address
// leaves r17 as the game set it.
void enhancement_select_top_lod_mesh(uint8_t* rdram, recomp_context* ctx) {
    if (!frame_state.active || !frame_state.options.highest_detail_meshes) {
        return;
    }
    uint32_t model = static_cast<uint32_t>(ctx->r16);
    if (!word_in_range(model, memory_start, 0x807FFFE4)) {
        return;
    }
    uint32_t first_mesh = recomp::load_u32(rdram, model + 8);
    if (word_in_range(first_mesh, memory_start, 0x807FFFF4)) {
        // Registers are 64 bits wide and hold 32-bit addresses sign-extended: 0x80123450 becomes
        // 0xFFFFFFFF80123450.
        ctx->r17 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(first_mesh)));
    }
}

// r4 carries the first argument and r2 the return value in the MIPS calling convention. True means
// that r2 was set to 0 here; on false no register is touched.
bool persistent_remains_keep_body(uint8_t*, recomp_context* ctx) {
    uint32_t unit = static_cast<uint32_t>(ctx->r4);
    if ((enhancement_word() & persistent_remains_bit) == 0 || !word_in_range(unit, memory_start, 0x807FFFA4)) {
        return false;
    }
    ctx->r2 = 0;
    return true;
}

bool persistent_remains_hold_counter(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = static_cast<uint32_t>(ctx->r4);
    if ((enhancement_word() & persistent_remains_bit) == 0 || !word_in_range(object, memory_start, 0x807FFFBC)) {
        return false;
    }
    uint32_t counter = recomp::load_u32(rdram, object + wreck_counter);
    // Unsigned subtraction, so the step is still right when the clock wraps past zero between the
    // two readings.
    uint32_t step = recomp::load_u32(rdram, object + current_clock) - recomp::load_u32(rdram, object + previous_clock);
    // Tests whether counter plus step stays below 9999 without a sum that could overflow. At 9990
    // a step of 5 is below the remaining 9 and the game counts on; a step of 9 is not, and the
    // counter is pinned at 9999.
    if (counter < held_wreck_counter && step < held_wreck_counter - counter) {
        return false;
    }
    recomp::store_u32(rdram, object + wreck_counter, held_wreck_counter);
    ctx->r2 = 0;
    return true;
}

}  // namespace host
