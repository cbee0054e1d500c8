#pragma once
// Short messages (toasts) that the performance HUD shows in the corner of the screen: the
// newest replaces any older one and shows for four seconds.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace host {

inline constexpr auto toast_duration = std::chrono::seconds(4);

// One toast slot with its expiry, guarded by its own mutex (any thread).
class ToastSlot {
public:
    // Stores `message`, replacing any older one, until `now` + toast_duration.
    void show(const std::string& message, platform::TimePoint now);
    // A copy of the message while it has not expired at `now`; an expired one is cleared.
    std::optional<std::string> visible(platform::TimePoint now);

private:
    std::mutex lock_;
    std::string message_;
    platform::TimePoint expiry_{};
};

// The process-wide slot, on the steady clock. Callable from any thread.
void show_toast(const std::string& message);

// A copy of the toast to show now; nothing when none is set or it has expired (an expired
// toast is cleared).
std::optional<std::string> visible_toast();

}  // namespace host
