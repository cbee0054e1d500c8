#include "host/runtime_events.h"

#include <atomic>
#include <cstdio>

namespace host {
namespace {

// Written once by the runtime's threads, polled by the release thread; no lock involved.
std::atomic<bool> graphics_ready_flag{false};
std::atomic<bool> first_vi_seen_flag{false};

}  // namespace

void on_graphics_initialized() {
    graphics_ready_flag.store(true);
    std::fputs("[host] graphics initialization complete\n", stderr);
}

void on_vi() {
    first_vi_seen_flag.store(true);
}

void on_runtime_error(const std::string& text) {
    std::fprintf(stderr, "[runtime-error] %s\n", text.c_str());
}

bool graphics_ready() {
    return graphics_ready_flag.load();
}

bool first_vi_seen() {
    return first_vi_seen_flag.load();
}

}  // namespace host
