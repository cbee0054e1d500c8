#include "host/toast.h"

#include <chrono>
#include <mutex>

#include "platform/clock.h"

namespace host {
namespace {

constexpr auto toast_duration = std::chrono::seconds(4);

// The HUD's message, set by the services that report to the user and read by the HUD.
struct ToastState {
    std::mutex lock;
    std::string message;
    platform::TimePoint expiry;
};

ToastState& toast_state() {
    static ToastState state;
    return state;
}

}  // namespace

void show_toast(const std::string& message) {
    ToastState& state = toast_state();
    std::lock_guard guard(state.lock);
    state.message = message;
    state.expiry = platform::now() + toast_duration;
}

std::optional<std::string> visible_toast() {
    ToastState& state = toast_state();
    std::lock_guard guard(state.lock);
    if (state.message.empty()) {
        return std::nullopt;
    }
    if (platform::now() >= state.expiry) {
        state.message.clear();
        return std::nullopt;
    }
    return state.message;
}

}  // namespace host
