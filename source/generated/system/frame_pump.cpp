// The frame pump: one step takes one scheduler message from the main thread's queue, keeps the
// retrace and pending-frame counts, and runs the state's frame routine when enough retraces
// have passed since the last frame and fewer than two frames are still being drawn. Around it:
// waiting for the frames in flight, blanking, giving up the current frame, the screen rectangle.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::system;
using generated::rendering::frame_end_skip;

namespace {

// Types of the client messages (the first halfword of the record a message points to).
constexpr int16_t retrace_message = 1;
constexpr int16_t frame_done_message = 2;
constexpr int16_t reset_warning_message = 4;

constexpr uint32_t retraces_since_frame = 0x80163C28;  // halfword
constexpr uint32_t retrace_count_low = 0x80163C36;     // the low halfwords of the 64-bit counts
constexpr uint32_t last_frame_retrace_low = 0x80163C26;
constexpr int16_t most_frames_in_flight = 2;

// On the reset warning: sound effects fade out over a fifth of a second, the music goes to
// track 0 within 200 ms.
constexpr uint32_t sound_effects = 1;
constexpr uint32_t music_off = 0;
constexpr uint32_t music_fade_milliseconds = 200;

constexpr uint32_t blanked = 1;

void add_pending_frames(uint8_t* rdram, int16_t amount) {
    store_u16(rdram, pending_frames, static_cast<uint16_t>(load_s16(rdram, pending_frames) + amount));
}

// The reset warning ends all drawing: no frame is admitted any more, sound, music and rumble
// stop and the screen stays black.
void stop_for_reset(uint8_t* rdram, recomp_context* ctx) {
    store_u16(rdram, pre_nmi_seen, 1);
    add_pending_frames(rdram, most_frames_in_flight);
    call_routine(rdram, ctx, func_8007D2F8, sound_effects, load_u32(rdram, frame_rate) / 5);
    call_routine(rdram, ctx, func_800038A8, music_off, music_fade_milliseconds);
    call_routine(rdram, ctx, func_8007C548);  // the rumble effects of every port
    call_routine(rdram, ctx, func_800505D0);  // the rumble service's port state
    call_routine(rdram, ctx, func_80050620);
    call_routine(rdram, ctx, func_8008DDF0, blanked);
    store_u32(rdram, black_frames_remaining, 0);
}

// A retrace: admits a frame (v0 1) once `frame_interval` retraces have passed since the last
// one, unless two frames are still being drawn; the last-frame retrace moves on either way.
uint32_t admit_frame_on_retrace(uint8_t* rdram, recomp_context* ctx, uint32_t routine) {
    store_u64(rdram, retrace_count, load_u64(rdram, retrace_count) + 1);
    uint16_t since =
        static_cast<uint16_t>(load_u16(rdram, retrace_count_low) - load_u16(rdram, last_frame_retrace_low));
    store_u16(rdram, retraces_since_frame, since);
    if (since < load_u16(rdram, frame_interval)) {
        return 0;
    }
    store_u64(rdram, last_frame_retrace, load_u64(rdram, retrace_count));
    if (load_s16(rdram, pending_frames) >= most_frames_in_flight) {
        return 0;
    }
    if (routine != 0) {
        add_pending_frames(rdram, 1);
        call_indirect(rdram, ctx, routine);
    }
    return 1;
}

// The pump step's frame: the slot the received message is written to.
namespace receive_frame {
constexpr uint32_t slot = 0x10;
constexpr uint32_t size = slot + 4;
}  // namespace receive_frame

}  // namespace

// One pump step with the frame routine a0 (0: none): v0 = 1 when a frame was admitted (and
// the routine has run), else 0.
extern "C" void func_8002DA20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t routine = argument(rdram, ctx, 0);
    uint32_t message;
    {
        StackFrame frame(rdram, ctx, receive_frame::size);
        uint32_t slot = frame.address(receive_frame::slot);
        call_routine(rdram, ctx, func_80088730, main_client_queue, slot, message_block);
        message = load_u32(rdram, slot);
    }
    uint32_t admitted = 0;
    switch (load_s16(rdram, message)) {
        case retrace_message:
            admitted = admit_frame_on_retrace(rdram, ctx, routine);
            break;
        case frame_done_message:
            add_pending_frames(rdram, -1);
            break;
        case reset_warning_message:
            stop_for_reset(rdram, ctx);
            break;
        default:
            break;
    }
    set_result(ctx, admitted);
}

// Waits until no frame is being drawn, pumping without a frame routine.
extern "C" void func_8002D984(uint8_t* rdram, recomp_context* ctx) {
    while (load_s16(rdram, pending_frames) != 0) {
        call_routine(rdram, ctx, func_8002DA20, 0);
    }
}

// Waits for every frame but the current one.
extern "C" void func_8002D9C0(uint8_t* rdram, recomp_context* ctx) {
    add_pending_frames(rdram, -1);
    call_routine(rdram, ctx, func_8002D984);
    add_pending_frames(rdram, 1);
}

// Waits for all frames, blanks the screen and keeps it black for the next two frames; v0 = 2.
extern "C" void func_8002D954(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8002D984);
    call_routine(rdram, ctx, func_8008DDF0, blanked);
    store_u32(rdram, black_frames_remaining, 2);
    set_result(ctx, 2);
}

// Gives up the current frame: it no longer counts as pending, the others are waited for, and
// the frame end is asked not to submit it; v0 = 1.
extern "C" void func_8002F418(uint8_t* rdram, recomp_context* ctx) {
    add_pending_frames(rdram, -1);
    call_routine(rdram, ctx, func_8002D984);
    store_u16(rdram, frame_end_skip, 1);
    set_result(ctx, 1);
}

// The screen rectangle: a0..a3 as halfwords.
extern "C" void func_8002D9FC(uint8_t* rdram, recomp_context* ctx) {
    for (unsigned n = 0; n < 4; ++n) {
        store_u16(rdram, screen_rect + 2 * n, static_cast<uint16_t>(argument(rdram, ctx, n)));
    }
}
