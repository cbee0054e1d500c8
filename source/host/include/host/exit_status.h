#pragma once
// The exit statuses the start-up, the game window and the release thread produce.
namespace host {

enum ExitStatus : int {
    exit_ok = 0,                // "--help", a timed run complete, the window closed, or the runtime returned
    exit_bad_argument = 2,      // unknown option, missing or refused value
    exit_runtime_folder = 3,    // the runtime folder cannot be created
    exit_registration = 4,      // the runtime refused the game's registration
    exit_no_cartridge = 5,      // no candidate dump was accepted
    exit_window_system = 6,     // the window system cannot be reached (no display)
    exit_window_creation = 7,   // the game window cannot be created
    exit_graphics_timeout = 8,  // graphics did not come up in time (release thread)
    exit_game_not_started = 9,  // a timed run ended, or the window was closed, after the game's start was refused
};

}  // namespace host
