/*
 * Sleeps until a deadline or for a duration, and reads the wall clock as local calendar fields; a
 * relative sleep becomes a deadline first, so both end in the same loop, which sleeps again after
 * an early wake.
 */
#include "platform/clock.h"

#include <time.h>

#include <thread>

namespace platform {

void sleep_until(TimePoint deadline) {
    while (now() < deadline) {
        std::this_thread::sleep_until(deadline);
    }
}

void sleep_for(Clock::duration duration) {
    sleep_until(now() + duration);
}

LocalTime local_time_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return {static_cast<uint32_t>(local.tm_year + 1900), static_cast<uint32_t>(local.tm_mon + 1),
            static_cast<uint32_t>(local.tm_mday),        static_cast<uint32_t>(local.tm_hour),
            static_cast<uint32_t>(local.tm_min),         static_cast<uint32_t>(local.tm_sec),
            static_cast<uint32_t>(now.tv_nsec / 1000000)};
}

}  // namespace platform
