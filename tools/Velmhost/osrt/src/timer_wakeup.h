#pragma once
// Between the console clock and the Timer Thread: when a test moves the clock, the thread
// looks again at what has become due.

namespace osrt {

void wake_timer_thread();

}  // namespace osrt
