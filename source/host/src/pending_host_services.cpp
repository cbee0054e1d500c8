// Temporary definitions of host services that are not built yet. Each prints one line on
// standard error naming the service, the first time it is called, and does nothing else, so
// the start-up keeps running. Delete a definition when its service lands; the declarations
// stay in the service's own header.
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "host/enhancement_discs.h"
#include "host/enhancement_hooks.h"

namespace host {
namespace {

// Built before main, so they outlive the at-exit handlers that report through them.
std::mutex reported_mutex;
std::set<std::string> reported;

// Once per service: some of them are called every frame or every millisecond.
void report_not_available(const char* service) {
    std::lock_guard lock(reported_mutex);
    if (reported.insert(service).second) {
        std::fprintf(stderr, "[pending] %s is not available yet\n", service);
    }
}

}  // namespace

// PlayStation cinematics.
void set_playstation_cinematics(bool) { report_not_available("set_playstation_cinematics (PlayStation cinematics)"); }
void set_cinematic_volume(int32_t) { report_not_available("set_cinematic_volume (PlayStation cinematics)"); }
void movie_init(const std::filesystem::path&) { report_not_available("movie_init (PlayStation cinematics)"); }
void movie_play_intro() { report_not_available("movie_play_intro (PlayStation cinematics)"); }
void stop_cinematic_soundtrack() { report_not_available("stop_cinematic_soundtrack (PlayStation cinematics)"); }
void movie_on_mission_transition_reset(uint8_t*) {
    report_not_available("movie_on_mission_transition_reset (PlayStation cinematics)");
}
// No cinematic replaces the scene: the game plays its own.
uint32_t movie_on_cinematic_request(uint8_t*, recomp_context*) {
    report_not_available("movie_on_cinematic_request (PlayStation cinematics)");
    return 0;
}
// No cinematic can be shown.
bool movie_is_available() {
    report_not_available("movie_is_available (PlayStation cinematics)");
    return false;
}

}  // namespace host
