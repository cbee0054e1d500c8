// Temporary definitions of the services declared in pending_services.h: one line each on
// standard error naming what is not available yet, and nothing else. Delete a definition
// when the real service lands.
#include "pending_services.h"

#include <cstdio>

namespace {

void report_not_available(const char* service) {
    std::fprintf(stderr, "[pending] %s is not available yet\n", service);
}

}  // namespace

namespace osrt {
void init_events(uint8_t*, renderer::WindowHandle) {
    report_not_available("init_events (Gfx Thread, SP Task Thread, VI Thread)");
}
void signal_gfx_shutdown() { report_not_available("signal_gfx_shutdown (Gfx Thread)"); }
void join_event_threads() { report_not_available("join_event_threads (Gfx Thread, SP Task Thread, VI Thread)"); }
}  // namespace osrt

namespace recomp {
void set_rsp_ucode_lookup(RspUcodeFunc* (*)(const osrt::OSTask*)) {
    report_not_available("set_rsp_ucode_lookup (signal-processor support)");
}
void rsp_init_tables() { report_not_available("rsp_init_tables (signal-processor support)"); }
// Reached only from the SP Task Thread; reporting the task as failed makes its caller end the run.
bool run_rsp_task(uint8_t*, const osrt::OSTask*) {
    report_not_available("run_rsp_task (signal-processor support)");
    return false;
}
}  // namespace recomp

namespace recomp::mods {
void register_config_exports() { report_not_available("register_config_exports (mod configuration exports)"); }
void register_hook_exports() { report_not_available("register_hook_exports (mod hook exports)"); }
}  // namespace recomp::mods

namespace Zentrock {
void reset_recompiler_globals() { report_not_available("reset_recompiler_globals (live recompiler)"); }
}  // namespace Zentrock
