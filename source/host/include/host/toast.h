#pragma once
// Short messages (toasts) that the performance HUD shows in the corner of the screen: the
// newest replaces any older one and shows for four seconds.
#include <optional>
#include <string>

namespace host {

// Callable from any thread.
void show_toast(const std::string& message);

// A copy of the toast to show now; nothing when none is set or it has expired (an expired
// toast is cleared).
std::optional<std::string> visible_toast();

}  // namespace host
