#pragma once
// The options overlay's open state, as the input poll and the rumble output see it.
namespace host {

// Opens the overlay when it is closed and closes it when it is open (any thread).
void toggle_options_overlay();
bool is_options_overlay_open();

}  // namespace host
