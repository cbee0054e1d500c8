#include "host/toast.h"

namespace host {
namespace {

// The HUD's message, set by the services that report to the user and read by the HUD.
ToastSlot& process_toast() {
    static ToastSlot slot;
    return slot;
}

}  // namespace

void ToastSlot::show(const std::string& message, platform::TimePoint now) {
    std::lock_guard guard(lock_);
    message_ = message;
    expiry_ = now + toast_duration;
}

std::optional<std::string> ToastSlot::visible(platform::TimePoint now) {
    std::lock_guard guard(lock_);
    if (message_.empty()) {
        return std::nullopt;
    }
    if (now >= expiry_) {
        message_.clear();
        return std::nullopt;
    }
    return message_;
}

void show_toast(const std::string& message) {
    process_toast().show(message, platform::now());
}

std::optional<std::string> visible_toast() {
    return process_toast().visible(platform::now());
}

}  // namespace host
