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

// Times of the VI callbacks, written by the VI Thread.
constexpr std::size_t max_ticks = 1000;
std::array<std::chrono::steady_clock::time_point, max_ticks> tick_times;
std::atomic<std::size_t> ticks_seen{0};

void note_tick() {
    std::size_t tick = ticks_seen.load();
    if (tick < max_ticks) {
        tick_times[tick] = std::chrono::steady_clock::now();
        ticks_seen = tick + 1;
    }
}

TEST(ViThread, TicksSixtyTimesASecond) {
    auto outcome = run_in_child([] {
        start_event_threads(false, {.vi_callback = note_tick});
        while (ticks_seen < 10) {
            std::this_thread::sleep_for(1ms);
        }
        // Over two seconds: never faster than 60 Hz, and late ticks are only skipped, not
        // piling up. A loaded machine skips some (91 of 120 were seen with every core busy
        // twice over); a ticker at half the rate would give half.
        auto window_start = tick_times[9];
        std::this_thread::sleep_for(2s);
        std::size_t last = ticks_seen - 1;
        auto elapsed = std::chrono::duration<double>(tick_times[last] - window_start).count();
        double expected = elapsed * 60;
        std::printf("%s\n", (last - 9 <= expected + 1.5 && last - 9 >= expected * 0.6) ? "60 Hz" : "off");
        std::fprintf(stderr, "%zu ticks in %.3f s\n", last - 9, elapsed);
    });
    EXPECT_EQ(outcome.out, "60 Hz\n") << outcome.err;
}

TEST(ViThread, BeforeTheGameStartsDummyWorkloadsAlternateAndNoMessageIsPosted) {
    auto outcome = run_in_child([] {
        uint8_t* rdram = reserve_console_memory();
        PostedMessages messages(rdram, queue);
        osrt::set_vi_event(queue, retrace_message, 2);
        osrt::set_event_message(osrt::event_audio, queue, audio_message);
        game_started = false;
        osrt::set_game_started_query(game_has_started);
        install_test_callbacks();
        osrt::init_events(rdram, {});

        wait_for_calls([](const auto&) {
            return dummy_workloads().size() >= 6;
        });
        std::vector<std::string> dummies = dummy_workloads();
        for (std::size_t i = 0; i < 6; ++i) {
            std::printf("%s\n", dummies[i].c_str());
        }
        std::printf("messages before the start: %zu\n", messages.take().size());

        // From the tick on which the game has started: the retrace message on that tick and then
        // every second tick, the audio message every tick, and no more dummy workloads.
        game_started = true;
        std::size_t dummies_at_start = dummy_workloads().size();
        std::vector<uint32_t> after = messages.collect(9);
        for (std::size_t i = 0; i < 9; ++i) {
            std::printf("%X ", after[i]);
        }
        std::printf("\ndummy workloads after the start: %s\n",
                    dummy_workloads().size() <= dummies_at_start + 1 ? "at most the one in flight" : "more");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "dummy 0x80700000\ndummy 0x80725800\ndummy 0x80700000\n"
              "dummy 0x80725800\ndummy 0x80700000\ndummy 0x80725800\n"
              "messages before the start: 0\n"
              "7E A0 A0 7E A0 A0 7E A0 A0 \n"
              "dummy workloads after the start: at most the one in flight\n");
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

std::atomic<uint64_t> vi_callbacks{0};

TEST(ViThread, ASwappedFramebufferIsNextAtOnceAndCurrentOnlyAfterATick) {
    auto outcome = run_in_child([] {
        start_event_threads(true, {.vi_callback = [] {
                                ++vi_callbacks;
                            }});
        int checked = 0;
        int shown_early = 0;
        for (uint32_t attempt = 0; attempt < 20; ++attempt) {
            uint32_t framebuffer = 0x80400000 + attempt * 0x1000;
            uint64_t ticks_before = vi_callbacks;
            osrt::swap_framebuffer(framebuffer);
            uint32_t next = osrt::get_next_framebuffer();
            uint32_t current = osrt::get_current_framebuffer();
            std::this_thread::sleep_for(2ms);  // lets a tick that was under way finish
            if (next != framebuffer) {
                std::printf("next is not the swapped framebuffer\n");
            }
            if (vi_callbacks == ticks_before) {  // no tick in between: the check counts
                ++checked;
                shown_early += current == framebuffer;
            }
            while (osrt::get_current_framebuffer() != framebuffer) {
                std::this_thread::sleep_for(1ms);
            }
        }
        std::printf("checked %s, shown before a tick %d\n", checked >= 5 ? "enough" : "too few", shown_early);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "checked enough, shown before a tick 0\n");
}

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
