// The video state the game sets and the VI Thread that presents it 60 times per second.
//
// Both video states are guarded by the events mutex: the game's setters and getters take it,
// and so does the VI Thread while it writes the dummy state, builds the snapshot and promotes
// the next state, so nobody ever sees a state half written.
#include "vi_thread.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "gfx_thread.h"
#include "osrt/audio_input.h"
#include "osrt/callbacks.h"
#include "osrt/events.h"
#include "osrt/lockstep.h"
#include "osrt/message_queues.h"
#include "osrt/runtime_exit.h"
#include "osrt/threads.h"
#include "osrt/timers.h"
#include "osrt/vi.h"
#include "recomp/memory.h"
#include "vi_registers.h"

namespace osrt {
namespace {

// Guarded by events_mutex().
struct ViStates {
    ViState states[2];
    int current = 0;

    ViState& current_state() {
        return states[current];
    }
    ViState& next_state() {
        return states[1 - current];
    }

    // The next state becomes current, and the new next starts from what is now shown.
    void promote() {
        current = 1 - current;
        next_state() = current_state();
    }
};

struct ViThread {
    ViStates video;
    std::atomic<uint64_t> tick_counter{0};
    std::atomic<GameStartedQuery> game_started{nullptr};
    std::thread thread;
};

ViThread& vi_thread() {
    // Never destroyed: game threads may call the video setters until the process ends.
    static ViThread& instance = *new ViThread;
    return instance;
}

bool game_started() {
    GameStartedQuery query = vi_thread().game_started.load();
    return query != nullptr && query();
}

// The state of the VI Thread's own loop; owned by the VI Thread alone.
struct TickState {
    uint32_t remaining_retraces = 1;
    bool second_dummy_framebuffer = false;
    ViRegisterSnapshot last_snapshot{};
    uint64_t lockstep_ticks = 0;
};

void sleep_until_next_tick() {
    ViThread& vi = vi_thread();
    ViClock::time_point clock_start = count_to_time_point(0);
    sleep_until(vi_tick_time(vi.tick_counter, clock_start, ViClock::now()));
    vi.tick_counter = vi_tick_counter_after(steady_time_since_start());
}

// Before the game starts the renderer is kept presenting one of two framebuffers in turn.
void show_dummy_framebuffer(TickState& state) {
    set_dummy_vi(state.second_dummy_framebuffer);
    uint32_t framebuffer = state.second_dummy_framebuffer ? dummy_framebuffer_second : dummy_framebuffer_first;
    state.second_dummy_framebuffer = !state.second_dummy_framebuffer;
    queue_gfx_action(DummyWorkloadAction{framebuffer});
}

// Once the game runs: the retrace message every retrace-count ticks, the audio message every
// tick. The caller holds the events mutex.
void post_tick_messages(TickState& state, const ViState& current) {
    if (--state.remaining_retraces == 0) {
        if (current.queue != 0) {
            post_external_message(current.queue, current.message, false, MessageKind::video_interrupt);
        }
        state.remaining_retraces = current.retrace_count;
    }
    EventMessage audio = registered_event_message(event_audio);
    if (audio.queue != 0) {
        post_external_message(audio.queue, audio.message, false, MessageKind::audio);
    }
}

void run_tick(TickState& state, bool started) {
    if (!started) {
        show_dummy_framebuffer(state);
    }
    // Each screen update carries the registers of the state promoted one tick earlier.
    queue_gfx_action(ScreenUpdateAction{state.last_snapshot});
    {
        std::lock_guard lock(events_mutex());
        ViStates& video = vi_thread().video;
        state.last_snapshot = build_vi_snapshot(video.next_state());
        video.promote();
        if (started) {
            post_tick_messages(state, video.current_state());
        }
    }
    if (callbacks().events.vi_callback != nullptr) {
        callbacks().events.vi_callback();
    }
}

// In lockstep the tick waits for the console instead of the wall clock, and the console clock
// and the audio playback move by one tick before its messages go out.
void run_lockstep_tick(TickState& state) {
    if (!wait_for_lockstep_turn()) {
        return;
    }
    ++state.lockstep_ticks;
    ++vi_thread().tick_counter;
    set_manual_console_clock(std::chrono::nanoseconds(state.lockstep_ticks * 1'000'000'000 / vi_ticks_per_second));
    play_lockstep_audio_tick();
    run_tick(state, true);
    end_lockstep_turn();
}

void vi_thread_func() {
    set_native_thread_name("VI Thread");
    check_thread_priority(4);
    TickState state;
    while (!runtime_exit_requested()) {
        // Before the game starts nothing waits for the ticks: they keep the wall clock.
        if (lockstep_pacing() && game_started()) {
            run_lockstep_tick(state);
            continue;
        }
        sleep_until_next_tick();
        run_tick(state, game_started());
    }
}

// Changes the next state under the events mutex.
template <typename Change>
void change_next_state(Change change) {
    std::lock_guard lock(events_mutex());
    change(vi_thread().video.next_state());
}

void set_flag(ViState& state, uint32_t flag, bool on) {
    state.flags = on ? state.flags | flag : state.flags & ~flag;
}

}  // namespace

void set_vi_mode(uint8_t* rdram, uint32_t mode) {
    const uint8_t* record = recomp::host_address(rdram, mode);
    change_next_state([record](ViState& next) {
        next.mode = record;
        next.control = vi_mode_word(record, vi_mode_record::control);
    });
}

void swap_framebuffer(uint32_t framebuffer) {
    change_next_state([framebuffer](ViState& next) {
        next.framebuffer = framebuffer;
    });
}

void set_vi_event(uint32_t queue, uint32_t message, uint32_t retrace_count) {
    change_next_state([=](ViState& next) {
        next.queue = queue;
        next.message = message;
        next.retrace_count = retrace_count;
    });
}

void set_vi_black(bool on) {
    change_next_state([on](ViState& next) {
        set_flag(next, vi_flag_blank, on);
    });
}

void set_vi_repeat_line(bool on) {
    change_next_state([on](ViState& next) {
        set_flag(next, vi_flag_repeat_line, on);
    });
}

void set_vi_special_features(uint32_t features) {
    change_next_state([features](ViState& next) {
        const uint8_t* mode = next.mode != nullptr ? next.mode : builtin_vi_mode();
        next.control = apply_vi_special_features(next.control, features, vi_mode_word(mode, vi_mode_record::control));
    });
}

void set_dummy_vi(bool second) {
    change_next_state([second](ViState& next) {
        next.mode = builtin_vi_mode();
        next.control = builtin_vi_control;
        next.framebuffer = second ? dummy_framebuffer_second : dummy_framebuffer_first;
    });
}

uint32_t get_current_framebuffer() {
    std::lock_guard lock(events_mutex());
    return vi_thread().video.current_state().framebuffer;
}

uint32_t get_next_framebuffer() {
    std::lock_guard lock(events_mutex());
    return vi_thread().video.next_state().framebuffer;
}

uint64_t get_vi_tick_counter() {
    return vi_thread().tick_counter;
}

void set_game_started_query(GameStartedQuery query) {
    vi_thread().game_started = query;
}

void start_vi_thread() {
    vi_thread().thread = std::thread(vi_thread_func);
}

void join_vi_thread() {
    std::thread& thread = vi_thread().thread;
    if (thread.joinable()) {
        thread.join();
    }
}

}  // namespace osrt
