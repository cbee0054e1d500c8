#pragma once
// The host's two process-wide counters of what a run did, printed at the end of a run:
// graphics tasks handed to the renderer, and non-graphics signal-processor tasks the
// microcode functions received. Both start at 0 and are never reset; atomic increments and
// loads only.
#include <atomic>
#include <cstdint>

namespace host {

extern std::atomic<uint32_t> display_list_count;
extern std::atomic<uint32_t> rsp_task_count;

}  // namespace host
