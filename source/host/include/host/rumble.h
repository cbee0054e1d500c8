#pragma once
// Rumble output on the game pads' motors.
namespace host {

// The runtime's rumble callback: the game starts or stops the motor of a port.
void host_set_rumble(int port, bool on);

// Stops every motor for good (window closed, end of a run, at exit).
void rumble_shutdown();

}  // namespace host
