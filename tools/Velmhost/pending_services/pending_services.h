#pragma once
// Services the runtime's start and shutdown call that are not built yet, declared here
// under the names they will have. Each temporary definition in pending_services.cpp prints
// one line naming the service and does nothing else, so the start-up path keeps running.
// When a service is built, its line in pending_services.cpp and its declaration here are
// deleted and its own header takes over; once empty, this library goes.
//
// The library sits below osrt and the runtime core and depends on nothing, so both can
// call into it without a link dependency pointing upwards.
namespace recomp::mods {
void register_config_exports();
void register_hook_exports();
}  // namespace recomp::mods
