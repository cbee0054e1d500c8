// Host versions of the console library's signal-processor task and video calls: tasks go to
// the runtime's task routing, video settings to the next video state that the VI Thread
// promotes at its next tick.
#include "osrt/event_threads.h"
#include "osrt/vi.h"
#include "recomp/calls.h"
#include "recomp/host_versions.h"

namespace recomp {

void start_sp_task_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::submit_rsp_task(rdram, argument(rdram, ctx, 0));
}

void set_vi_event_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::set_vi_event(argument(rdram, ctx, 0), argument(rdram, ctx, 1), argument(rdram, ctx, 2));
}

void set_vi_mode_recomp(uint8_t* rdram, recomp_context* ctx) { osrt::set_vi_mode(rdram, argument(rdram, ctx, 0)); }

void set_vi_special_features_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::set_vi_special_features(argument(rdram, ctx, 0));
}

void set_vi_black_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::set_vi_black(static_cast<uint8_t>(argument(rdram, ctx, 0)) != 0);  // the console passes a byte
}

void swap_framebuffer_recomp(uint8_t* rdram, recomp_context* ctx) { osrt::swap_framebuffer(argument(rdram, ctx, 0)); }

void get_current_framebuffer_recomp(uint8_t*, recomp_context* ctx) { set_result(ctx, osrt::get_current_framebuffer()); }

void get_next_framebuffer_recomp(uint8_t*, recomp_context* ctx) { set_result(ctx, osrt::get_next_framebuffer()); }

}  // namespace recomp
