#pragma once
// Services the runtime's start and shutdown call that are not built yet, declared here
// under the names they will have. Each temporary definition in pending_services.cpp prints
// one line naming the service and does nothing else, so the start-up path keeps running.
// When a service is built, its line in pending_services.cpp and its declaration here are
// deleted and its own header takes over; once empty, this library goes.
//
// The library sits below osrt and the runtime core and depends on nothing, so both can
// call into it without a link dependency pointing upwards.
#include <cstdint>

#include "osrt/renderer/renderer_context.h"

namespace osrt {
struct OSTask;

// Event threads: Gfx Thread, SP Task Thread and VI Thread.
void init_events(uint8_t* rdram, renderer::WindowHandle window);
void signal_gfx_shutdown();  // the Gfx Thread's shutdown semaphore
void join_event_threads();
}  // namespace osrt

namespace recomp {
// Same type as in recomp/game.h.
using RspUcodeFunc = int32_t(uint8_t* rdram, uint32_t ucode_address);

// Signal-processor support.
void set_rsp_ucode_lookup(RspUcodeFunc* (*lookup)(const osrt::OSTask* task));
void rsp_init_tables();
bool run_rsp_task(uint8_t* rdram, const osrt::OSTask* task);
}  // namespace recomp

namespace recomp::mods {
void register_config_exports();
void register_hook_exports();
}  // namespace recomp::mods

namespace Zentrock {
void reset_recompiler_globals();
}  // namespace Zentrock
