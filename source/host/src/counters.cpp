/*
 * Defines the process-wide atomic counts, both starting at zero.
 */
#include "host/counters.h"

namespace host {

std::atomic<uint32_t> display_list_count{0};
std::atomic<uint32_t> rsp_task_count{0};

}  // namespace host
