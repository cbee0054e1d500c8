// Host versions of the console library's signal-processor task and video calls: tasks go to
// the runtime's task routing, video settings to the next video state that the VI Thread
// promotes at its next tick. Also the video line the game's clock reads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "osrt/event_threads.h"
#include "osrt/vi.h"
#include "recomp/calls.h"
#include "recomp/host_versions.h"
#include "recomp/video_line_clock.h"

namespace recomp {
namespace {

// One video frame of 525 lines at the console's 59.94 Hz field rate.
constexpr int64_t frame_nanoseconds = 16'683'350;
constexpr int64_t lines_per_frame = 525;

std::chrono::steady_clock::time_point steady_now() {
    return std::chrono::steady_clock::now();
}
std::atomic<SteadyNow> video_line_clock{steady_now};

}  // namespace

void start_sp_task_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::submit_rsp_task(rdram, argument(rdram, ctx, 0));
}

void set_vi_event_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::set_vi_event(argument(rdram, ctx, 0), argument(rdram, ctx, 1), argument(rdram, ctx, 2));
}

void set_vi_mode_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::set_vi_mode(rdram, argument(rdram, ctx, 0));
}

void set_vi_special_features_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::set_vi_special_features(argument(rdram, ctx, 0));
}

void set_vi_black_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::set_vi_black(static_cast<uint8_t>(argument(rdram, ctx, 0)) != 0);  // the console passes a byte
}

void swap_framebuffer_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::swap_framebuffer(argument(rdram, ctx, 0));
}

void get_current_framebuffer_recomp(uint8_t*, recomp_context* ctx) {
    set_result(ctx, osrt::get_current_framebuffer());
}

void get_next_framebuffer_recomp(uint8_t*, recomp_context* ctx) {
    set_result(ctx, osrt::get_next_framebuffer());
}

void set_video_line_clock(SteadyNow now) {
    video_line_clock.store(now != nullptr ? now : steady_now);
}

void vi_get_current_line(uint8_t*, recomp_context* ctx) {
    static std::once_flag origin_taken;
    static std::chrono::steady_clock::time_point origin;
    // One clock read per call: the first call's own read is the origin, so it is line 0 however
    // long the one-time set-up takes (a second read could already be lines further on). A thread
    // that read the clock just before another's first call took the origin is at line 0 too.
    std::chrono::steady_clock::time_point current = video_line_clock.load()();
    std::call_once(origin_taken, [current] {
        origin = current;
    });
    int64_t elapsed =
        std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(current - origin).count());
    set_result(ctx, static_cast<uint32_t>((elapsed % frame_nanoseconds) * lines_per_frame / frame_nanoseconds));
}

}  // namespace recomp
