// The report of a display list that is full: once per frame.
#include "rendering/display_list.h"

#include <atomic>
#include <cstdio>

namespace generated::rendering {
namespace {

// Set once a frame has reported a full list; the game's threads run one at a time.
std::atomic<bool> full_list_reported{false};

}  // namespace

void list_room::report_full_list(const uint8_t* rdram) {
    if (!full_list_reported.exchange(true)) {
        const char* list = recomp::load_u16(rdram, alt_list_active) == alternate_list ? "alternate" : "main";
        std::fprintf(stderr,
                     "[graphics] the %s display list of this frame is full: its further commands are left out\n", list);
    }
}

void start_display_list_reports() {
    full_list_reported.store(false);
}

}  // namespace generated::rendering
