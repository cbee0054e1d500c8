// The VI Thread running under the real event threads with a recording renderer: its rate,
// the dummy workloads before the game starts, the retrace and audio messages after, and the
// registers each screen update carries. Each case runs in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "osrt/event_threads.h"
#include "osrt/events.h"
#include "osrt/timers.h"
#include "osrt/vi.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "support/child_process.h"
#include "support/event_fixture.h"

namespace vi_thread_test {

namespace {

using namespace test_support;
using namespace std::chrono_literals;
using test_support::run_in_child;

constexpr uint32_t queue = 0x80200000;
constexpr uint32_t retrace_message = 0x7E;
constexpr uint32_t audio_message = 0xA0;

uint8_t* reserve_console_memory() {
    return recomp::ConsoleMemory::reserve().release()->base();
}

std::atomic<bool> game_started{false};
bool game_has_started() {
    return game_started;
}

// Starts the event threads with the game already started (or not).
uint8_t* start_event_threads(bool started, const TestHooks& hooks = {}) {
    uint8_t* rdram = reserve_console_memory();
    game_started = started;
    osrt::set_game_started_query(game_has_started);
    install_test_callbacks(hooks);
    osrt::init_events(rdram, {});
    return rdram;
}

std::vector<std::string> dummy_workloads() {
    std::vector<std::string> dummies;
    for (const std::string& call : renderer_calls()) {
        if (call.starts_with("dummy")) {
            dummies.push_back(call);
        }
    }
    return dummies;
}

// Each VI callback's tick counter (the sixtieth of a second after the one the tick runs in)
// and the host's time at the callback, written by the VI Thread.
struct TickRecord {
    uint64_t counter;
    std::chrono::nanoseconds at;
};
constexpr std::size_t max_ticks = 300;
std::array<TickRecord, max_ticks> ticks;
std::atomic<std::size_t> ticks_seen{0};

void note_tick() {
    std::size_t tick = ticks_seen.load();
    if (tick < max_ticks) {
        ticks[tick] = {osrt::get_vi_tick_counter(), osrt::steady_time_since_start()};
        ticks_seen = tick + 1;
    }
}

// Ticks of `recorded` that came in the sixtieth right after the previous tick's.
std::size_t ticks_one_sixtieth_apart(std::size_t recorded) {
    std::size_t count = 0;
    for (std::size_t i = 1; i < recorded; ++i) {
        count += ticks[i].counter == ticks[i - 1].counter + 1;
    }
    return count;
}

// The rate is checked against the ticks' own sixtieths, never against how many ticks a stretch
// of wall time held: a loaded machine wakes the thread late, and a late tick is skipped
// (SixtiethsMissedWhileATickIsHeldAreSkipped below), so no count of ticks holds at every load.
// Every tick runs in a sixtieth of its own (so the thread never runs faster than 60 Hz) and
// never before its sixtieth has begun; and the thread does tick in consecutive sixtieths, which
// a ticker at half the rate never does. The test waits for five such pairs of ticks, and gives
// up after as many ticks as a ticker at half the rate makes in ten seconds.
TEST(ViThread, TicksOncePerSixtiethOfASecondAndNeverEarly) {
    auto outcome = run_in_child([] {
        start_event_threads(false, {.vi_callback = note_tick});
        constexpr std::size_t wanted_consecutive = 5;
        std::size_t recorded = 0;
        while (recorded < max_ticks && ticks_one_sixtieth_apart(recorded) < wanted_consecutive) {
            std::this_thread::sleep_for(5ms);
            recorded = ticks_seen;
        }
        std::size_t own_sixtieth = 0;
        std::size_t early = 0;
        for (std::size_t i = 0; i < recorded; ++i) {
            own_sixtieth += i == 0 || ticks[i].counter > ticks[i - 1].counter;
            // The tick runs in sixtieth counter - 1, which begins at (counter - 1) / 60 s.
            early += (ticks[i].counter - 1) * 1'000'000'000 > static_cast<uint64_t>(ticks[i].at.count()) * 60;
        }
        std::printf("in a sixtieth of its own: %s\n", own_sixtieth == recorded ? "every tick" : "not every tick");
        std::printf("before its sixtieth: %zu\n", early);
        std::printf("in consecutive sixtieths: %s\n",
                    ticks_one_sixtieth_apart(recorded) >= wanted_consecutive ? "yes" : "no");
        std::fprintf(stderr, "%zu ticks, %zu one sixtieth after the last\n", recorded,
                     ticks_one_sixtieth_apart(recorded));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "in a sixtieth of its own: every tick\nbefore its sixtieth: 0\nin consecutive sixtieths: yes\n")
        << outcome.err;
}

// A VI callback that holds the VI Thread after each tick until the test lets it go on: while it
// is held, its tick has promoted the next state and no later tick can.
std::atomic<uint64_t> held_ticks{0};
std::atomic<uint64_t> released_ticks{0};

void hold_tick() {
    uint64_t tick = ++held_ticks;
    while (released_ticks < tick) {
        std::this_thread::sleep_for(100us);
    }
}

// Waits until the VI Thread is held in a tick that the test has not let go yet.
void wait_for_held_tick() {
    while (held_ticks <= released_ticks) {
        std::this_thread::sleep_for(100us);
    }
}

void release_held_tick() {
    released_ticks = held_ticks.load();
}

// Lets the held tick go on and waits until the next one is held.
void next_held_tick() {
    release_held_tick();
    wait_for_held_tick();
}

// Lets every tick from now on run without being held.
void let_ticks_run() {
    released_ticks = UINT64_MAX;
}

// The renderer's dummy workloads and screen updates in the order it saw them: "D" and "U".
std::string dummies_and_updates() {
    std::string order;
    for (const std::string& call : renderer_calls()) {
        if (call.starts_with("dummy")) {
            order += 'D';
        } else if (call.starts_with("update_screen")) {
            order += 'U';
        }
    }
    return order;
}

// The game starts while the VI Thread is held in its sixth tick, so the ticks before and after
// the start are known exactly.
TEST(ViThread, BeforeTheGameStartsDummyWorkloadsAlternateAndNoMessageIsPosted) {
    auto outcome = run_in_child([] {
        uint8_t* rdram = reserve_console_memory();
        PostedMessages messages(rdram, queue);
        osrt::set_vi_event(queue, retrace_message, 2);
        osrt::set_event_message(osrt::event_audio, queue, audio_message);
        game_started = false;
        osrt::set_game_started_query(game_has_started);
        install_test_callbacks({.vi_callback = hold_tick});
        record_screen_updates(true);
        osrt::init_events(rdram, {});

        wait_for_held_tick();
        while (held_ticks < 6) {
            next_held_tick();
        }
        wait_for_calls([](const auto&) {
            return dummy_workloads().size() >= 6;
        });
        for (const std::string& dummy : dummy_workloads()) {
            std::printf("%s\n", dummy.c_str());
        }
        std::printf("messages before the start: %zu\n", messages.take().size());

        // From the tick on which the game has started: the retrace message on that tick and then
        // every second tick, the audio message every tick, and no more dummy workloads.
        game_started = true;
        let_ticks_run();
        std::vector<uint32_t> after = messages.collect(9);
        for (uint32_t message : after) {
            std::printf("%X ", message);
        }
        wait_for_calls([](const auto&) {
            return std::ranges::count(dummies_and_updates(), 'U') >= 9;
        });
        std::printf("\nrenderer: %s\n", dummies_and_updates().substr(0, 15).c_str());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "dummy 0x80700000\ndummy 0x80725800\ndummy 0x80700000\n"
              "dummy 0x80725800\ndummy 0x80700000\ndummy 0x80725800\n"
              "messages before the start: 0\n"
              "7E A0 A0 7E A0 A0 7E A0 A0 \n"
              "renderer: DUDUDUDUDUDUUUU\n");
}

// A mode record whose words name their offset, with the given control word.
void write_mode(uint8_t* rdram, uint32_t mode, uint32_t control, uint32_t base) {
    for (uint32_t offset = 0; offset < osrt::vi_mode_record::size; offset += 4) {
        recomp::store_u32(rdram, mode + offset, base + offset);
    }
    recomp::store_u32(rdram, mode + osrt::vi_mode_record::control, control);
}

bool presented(const std::function<bool(const osrt::ViRegisterSnapshot&)>& condition) {
    return wait_for_calls([&](const auto&) {
        std::vector<osrt::ViRegisterSnapshot> snapshots = presented_snapshots();
        return !snapshots.empty() && condition(snapshots.back());
    });
}

TEST(ViThread, ScreenUpdatesCarryTheGamesModeFramebufferAndFlags) {
    auto outcome = run_in_child([] {
        uint8_t* rdram = start_event_threads(true);
        record_screen_updates(true);
        constexpr uint32_t mode = 0x80110000;
        write_mode(rdram, mode, 0x3216, 0x1000);
        osrt::set_vi_mode(rdram, mode);
        osrt::swap_framebuffer(0x80300000);
        std::printf("shown: %d\n", presented([](const auto& s) {
                        return s.control == 0x3216 && s.origin == 0x300000 + 0x1028 && s.width == 0x1008 &&
                               s.h_start == 0x101C && s.y_scale == 0x102C;
                    }));
        osrt::set_vi_black(true);
        std::printf("blank: %d\n", presented([](const auto& s) {
                        return s.h_start == 0 && s.y_scale == 0x102C;
                    }));
        osrt::set_vi_black(false);
        osrt::set_vi_repeat_line(true);
        std::printf("repeat line: %d\n", presented([](const auto& s) {
                        return s.h_start == 0x101C && s.origin == 0x300000 && s.y_scale == 0;
                    }));
        osrt::set_vi_special_features(0x40);
        std::printf("dither filter: %d\n", presented([](const auto& s) {
                        return s.control == 0x13016;
                    }));
        osrt::set_vi_special_features(0x80);
        std::printf("back: %d\n", presented([](const auto& s) {
                        return s.control == 0x3216;
                    }));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "shown: 1\nblank: 1\nrepeat line: 1\ndither filter: 1\nback: 1\n");
}

TEST(ViThread, ASwappedFramebufferIsNextAtOnceAndCurrentOnlyAfterATick) {
    auto outcome = run_in_child([] {
        start_event_threads(true, {.vi_callback = hold_tick});
        int next_at_once = 0;
        int current_before_a_tick = 0;
        int current_after_a_tick = 0;
        for (uint32_t attempt = 0; attempt < 20; ++attempt) {
            uint32_t framebuffer = 0x80400000 + attempt * 0x1000;
            wait_for_held_tick();
            osrt::swap_framebuffer(framebuffer);
            next_at_once += osrt::get_next_framebuffer() == framebuffer;
            current_before_a_tick += osrt::get_current_framebuffer() == framebuffer;
            release_held_tick();
            wait_for_held_tick();
            current_after_a_tick += osrt::get_current_framebuffer() == framebuffer;
        }
        release_held_tick();
        std::printf("next at once %d, current before a tick %d, current after a tick %d\n", next_at_once,
                    current_before_a_tick, current_after_a_tick);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "next at once 20, current before a tick 0, current after a tick 20\n");
}

// A tick held in its callback past later sixtieths: the next tick is the one of the sixtieth the
// thread goes on in, the missed ones are skipped, not made up one after the other. The release
// is timed before it happens, so a late wake only moves the next tick further on.
TEST(ViThread, SixtiethsMissedWhileATickIsHeldAreSkipped) {
    auto outcome = run_in_child([] {
        start_event_threads(false, {.vi_callback = hold_tick});
        wait_for_held_tick();
        uint64_t held = osrt::get_vi_tick_counter();
        std::this_thread::sleep_for(100ms);
        auto released_at = static_cast<uint64_t>(osrt::steady_time_since_start().count());
        next_held_tick();
        uint64_t next = osrt::get_vi_tick_counter();
        let_ticks_run();
        uint64_t sixtieth_of_release = released_at * 60 / 1'000'000'000;
        std::printf("next tick: %s\n",
                    next >= sixtieth_of_release + 1 && next >= held + 6 ? "after the release" : "a missed one");
        std::fprintf(stderr, "held %llu, released in sixtieth %llu, next %llu\n", static_cast<unsigned long long>(held),
                     static_cast<unsigned long long>(sixtieth_of_release), static_cast<unsigned long long>(next));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "next tick: after the release\n") << outcome.err;
}

std::atomic<uint64_t> vi_callbacks{0};

// The VI Thread writes the dummy state, builds the snapshot and promotes the next state under
// the lock the game's setters hold, so it never reads a state a setter is writing: while a
// setter holds the lock, no tick gets through.
TEST(ViThread, ATickWaitsWhileAGameSetterHoldsTheVideoLock) {
    auto outcome = run_in_child([] {
        start_event_threads(false, {.vi_callback = [] {
                                ++vi_callbacks;
                            }});
        while (vi_callbacks < 3) {
            std::this_thread::sleep_for(1ms);
        }
        uint64_t during;
        {
            std::lock_guard lock(osrt::events_mutex());
            uint64_t before = vi_callbacks;
            std::this_thread::sleep_for(150ms);
            during = vi_callbacks - before;
        }
        // A tick already past the lock may still finish.
        std::printf("ticks while held: %s\n", during <= 1 ? "none" : "some");
        uint64_t after = vi_callbacks;
        while (vi_callbacks < after + 2) {
            std::this_thread::sleep_for(1ms);
        }
        std::printf("ticking again\n");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "ticks while held: none\nticking again\n");
}

}  // namespace

}  // namespace vi_thread_test
