#pragma once
// The presentation rate the performance HUD shows: the present thread records every successful
// present; once a measuring interval has passed since the interval began, the rate is the
// presents recorded in it over its length, in thousandths of frames per second, and the next
// interval begins. The present thread owns the meter; it publishes each rate in the shared
// resources (presentedRate).
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace Ulvo {

class PresentationRateMeter {
public:
    static constexpr std::chrono::nanoseconds interval = std::chrono::seconds(1);

    // A present at `now`. The first present only begins the first interval. Returns the rate
    // of the interval this present closes, when it closes one (at most UINT32_MAX).
    std::optional<uint32_t> recordPresent(platform::TimePoint now);

private:
    bool started_ = false;
    platform::TimePoint start_{};
    uint64_t frames_ = 0;
};

}  // namespace Ulvo
