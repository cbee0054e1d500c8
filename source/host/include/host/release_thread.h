#pragma once
// The release thread: waits until graphics are up and the video interrupt ticks, plays the
// opening cinematic, asks the runtime to start the game and, in a timed run, ends the process
// after the run's seconds with a report of what was drawn.
#include <chrono>
#include <cstdint>
#include <string>

namespace host {

// How long graphics may take to come up before the run ends with status 8.
inline constexpr std::chrono::milliseconds default_graphics_timeout = std::chrono::seconds(30);

// The release thread's argument, owned by the thread.
struct ReleaseSettings {
    std::string game_id;
    int32_t seconds = 0;  // 0: not a timed run
    std::chrono::milliseconds graphics_timeout = default_graphics_timeout;
};

// Body of the release thread. Returns once the game start is requested, unless the run is
// timed; ends the process at once with status 8 when graphics are not up within the timeout.
void release_thread(ReleaseSettings settings);

// What a run that ends before its game started says last (its status is 9).
inline constexpr const char* game_not_started_line =
    "[host] the run ended before the game started (see the error above); exit status 9\n";

// The end of a timed run: has the save thread write what is pending (waiting at most
// save_flush_timeout), prints the thread snapshot and "[host] validation run complete; ...",
// stops rumble and ends the process at once with status 0, without the at-exit handlers.
// When the game's start was refused, game_not_started_line replaces the report and the status
// is 9.
[[noreturn]] void end_timed_run();

}  // namespace host
