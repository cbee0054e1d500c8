#pragma once

namespace korvel_bench {

// Hand-offs between two console threads through two queues of one slot, beside hand-offs
// between two plain threads that hand over the same way (a semaphore each, signalled by the
// partner), that spin and that wait on a futex; median, mean and 99th percentile of each.
void measure_thread_handoffs();

}  // namespace korvel_bench
