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

namespace recomp::mods {
void register_config_exports() { report_not_available("register_config_exports (mod configuration exports)"); }
void register_hook_exports() { report_not_available("register_hook_exports (mod hook exports)"); }
}  // namespace recomp::mods
