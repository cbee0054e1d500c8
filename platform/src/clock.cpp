#include "platform/clock.h"

#include <thread>

namespace platform {

void sleep_until(TimePoint deadline) {
    while (now() < deadline) {
        std::this_thread::sleep_until(deadline);
    }
}

void sleep_for(Clock::duration duration) { sleep_until(now() + duration); }

}  // namespace platform
