// Appending commands to the frame's display lists, each list kept within its buffer.
#include "rendering/display_list.h"

#include <atomic>
#include <cstdio>

using namespace recomp;

namespace generated::rendering {
namespace {

// The list the write pointer is in: its start, its end, and the slots kept at its end for
// the commands that close it (the main list: the call of the alternate list, the full sync
// and the end; the alternate list: its end).
struct ListBounds {
    const char* name;
    uint32_t start;
    uint32_t end;
    uint32_t closing_slots;
};

ListBounds current_list(const uint8_t* rdram) {
    uint32_t alternate_start = load_u32(rdram, alt_list_start);
    if (load_u16(rdram, alt_list_active) == alternate_list) {
        return {"alternate", alternate_start, alternate_start + command_size * load_u16(rdram, alt_list_capacity), 1};
    }
    return {"main", load_u32(rdram, display_list_start), alternate_start, 3};
}

// Whether one command more fits at `head` while `kept_slots` stay free. A head outside the
// frame's lists (a writer with a buffer of its own, or no frame started yet) is not limited.
bool fits(const ListBounds& list, uint32_t head, uint32_t kept_slots) {
    if (head < list.start || head > list.end) {
        return true;
    }
    return list.end - head >= command_size * (kept_slots + 1);
}

// Set once a frame has reported a full list; the game's threads run one at a time.
std::atomic<bool> full_list_reported{false};

void report_full_list(const ListBounds& list) {
    if (!full_list_reported.exchange(true)) {
        std::fprintf(stderr,
                     "[graphics] the %s display list of this frame is full: its further commands are left out\n",
                     list.name);
    }
}

void append_keeping(uint8_t* rdram, uint32_t command, uint32_t argument, bool closing) {
    uint32_t head = load_u32(rdram, display_list_head);
    ListBounds list = current_list(rdram);
    if (!fits(list, head, closing ? 0 : list.closing_slots)) {
        report_full_list(list);
        return;
    }
    store_u32(rdram, display_list_head, head + command_size);
    store_u32(rdram, head, command);
    store_u32(rdram, head + 4, argument);
}

}  // namespace

void append_command(uint8_t* rdram, uint32_t command, uint32_t argument) {
    append_keeping(rdram, command, argument, false);
}

void append_closing_command(uint8_t* rdram, uint32_t command, uint32_t argument) {
    append_keeping(rdram, command, argument, true);
}

void start_display_list_reports() { full_list_reported.store(false); }

}  // namespace generated::rendering
