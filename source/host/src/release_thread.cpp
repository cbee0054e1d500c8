#include "host/release_thread.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/counters.h"
#include "host/crash_handler.h"
#include "host/enhancement_discs.h"
#include "host/exit_status.h"
#include "host/process_end.h"
#include "host/rumble.h"
#include "host/runtime_events.h"
#include "recomp/game_start.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds graphics_poll_interval{10};

// Returns once the renderer is ready and the video interrupt has ticked; ends the process
// with status 8 when that has not happened by `deadline`.
void wait_for_graphics(Clock::time_point deadline) {
    while (!graphics_ready() || !first_vi_seen()) {
        if (Clock::now() >= deadline) {
            std::fputs("[host] graphics initialization timed out\n", stderr);
            rumble_shutdown();
            end_process_at_once(exit_graphics_timeout);
        }
        std::this_thread::sleep_until(Clock::now() + graphics_poll_interval);
    }
}

}  // namespace

void release_thread(ReleaseSettings settings) {
    Clock::time_point start = Clock::now();
    wait_for_graphics(start + settings.graphics_timeout);
    movie_play_intro();
    std::fputs("[host] releasing recompiled game entrypoint\n", stderr);
    recomp::request_game_start(settings.game_id, "vanilla");
    if (settings.seconds == 0) {
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(settings.seconds));
    end_timed_run();
}

void end_timed_run() {
    write_pending_saves();
    log_thread_snapshot();
    // A run whose game's start was refused (and reported) did not validate anything: it must
    // not end as a complete run. A game still starting when the time is up is no failure.
    const bool started = !recomp::was_game_start_refused();
    if (started) {
        std::fprintf(stderr, "[host] validation run complete; display_lists=%u rsp_tasks=%u\n",
                     display_list_count.load(), rsp_task_count.load());
    } else {
        std::fputs(game_not_started_line, stderr);
    }
    std::fflush(nullptr);
    rumble_shutdown();
    end_process_at_once(started ? exit_ok : exit_game_not_started);
}

}  // namespace host
