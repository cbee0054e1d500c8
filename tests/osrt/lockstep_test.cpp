// Lockstep pacing: the VI Thread ticks only when the console waits for it, tasks handed to host
// threads have posted their messages by the time the console goes on, and the console clock and
// the audio device move by whole ticks. Lockstep is process-wide and the event threads never
// end, so each case runs in a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "osrt/audio_input.h"
#include "osrt/callbacks.h"
#include "osrt/event_threads.h"
#include "osrt/events.h"
#include "osrt/lockstep.h"
#include "osrt/message_queues.h"
#include "osrt/os_task.h"
#include "osrt/timers.h"
#include "osrt/vi.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "support/child_process.h"
#include "support/event_fixture.h"

namespace lockstep_test {

namespace {

using namespace test_support;
using namespace std::chrono_literals;

constexpr uint32_t queue = 0x80200000;
constexpr uint32_t retrace_message = 0x7E;
constexpr uint32_t audio_message = 0xA0;
constexpr uint32_t sp_message = 0x51;
constexpr uint32_t dp_message = 0xD1;
constexpr uint32_t task = 0x80100000;

bool game_has_started() {
    return true;
}

// Lockstep on, the game started, the event threads running with the recording renderer and
// every event message registered on `queue`.
uint8_t* start_in_lockstep(const TestHooks& hooks = {}) {
    uint8_t* rdram = recomp::ConsoleMemory::reserve().release()->base();
    osrt::use_lockstep_pacing();
    osrt::set_vi_event(queue, retrace_message, 1);
    osrt::set_event_message(osrt::event_audio, queue, audio_message);
    osrt::set_event_message(osrt::event_signal_processor, queue, sp_message);
    osrt::set_event_message(osrt::event_display_processor, queue, dp_message);
    osrt::set_game_started_query(game_has_started);
    install_test_callbacks(hooks);
    osrt::init_events(rdram, {});
    return rdram;
}

void print_messages(const std::vector<uint32_t>& messages) {
    for (uint32_t message : messages) {
        std::printf("%X ", message);
    }
    std::printf("\n");
}

// The test thread stands in for the console: it runs no console thread, so a message it takes
// goes straight into the queue. After a wall-clock stretch in which the VI Thread would tick six
// times on its own, nothing has been posted; every wait of the console then gets exactly one
// tick (a retrace and an audio message) and moves the console clock by one sixtieth of a second.
TEST(Lockstep, TheVideoClockTicksOnlyWhileTheConsoleWaitsAndOnceForEachWait) {
    auto outcome = run_in_child([] {
        uint8_t* rdram = start_in_lockstep();
        PostedMessages messages(rdram, queue);
        std::this_thread::sleep_for(100ms);
        std::printf("posted while the console ran: %zu, count %llu\n", messages.take().size(),
                    static_cast<unsigned long long>(osrt::get_cpu_count()));
        for (int wait = 1; wait <= 3; ++wait) {
            osrt::take_external_message(rdram);  // waits for a tick, then takes its first message
            std::printf("count %llu: ", static_cast<unsigned long long>(osrt::get_cpu_count()));
            print_messages(messages.take());
        }
        // A poll that finds nothing posted returns after one tick, too.
        osrt::take_external_message_timed(rdram, 1);
        print_messages(messages.take());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    // The counter counts whole microseconds of the clock, 46.875 counts each: 16,666 µs after a
    // tick, 33,333 after two, 50,000 after three.
    EXPECT_EQ(outcome.out,
              "posted while the console ran: 0, count 0\n"
              "count 781218: 7E A0 \n"
              "count 1562484: 7E A0 \n"
              "count 2343750: 7E A0 \n"
              "7E A0 \n");
}

// Host work that takes its time: the console that hands it over finds its messages posted as
// soon as the hand-over returns, which without lockstep would come long before them.
TEST(Lockstep, TasksHandedToHostThreadsHavePostedTheirMessagesWhenTheHandOverReturns) {
    auto outcome = run_in_child([] {
        renderer_behaviour().send_dl_marker_queue = queue;  // send_dl posts 5D00xxxx
        uint8_t* rdram = start_in_lockstep({.run_task = [](uint8_t*, const osrt::OSTask*) {
            std::this_thread::sleep_for(50ms);
            return true;
        }});
        PostedMessages messages(rdram, queue);
        for (uint32_t type : {osrt::audio_task_type, osrt::graphics_task_type}) {
            osrt::OSTask record{};
            record.type = type;
            record.data_ptr = 0x8010AAAA;
            std::memcpy(recomp::host_address(rdram, task), &record, sizeof(record));
            osrt::submit_rsp_task(rdram, task);
            print_messages(messages.take());
        }
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "51 \n51 5D00AAAA D1 \n");
}

// What the lockstep device holds after each step, in frames, as the game's audio-interface
// queries see it through the remaining length (less the 1/120 s allowance) and the full flag.
struct DeviceReading {
    uint32_t remaining_bytes;
    bool full;
};

DeviceReading read_device() {
    return {osrt::get_audio_remaining_bytes(), osrt::get_audio_status()};
}

// The device plays nothing until three buffers are queued, then 22050 / 60 = 367.5 frames a tick
// (367 and 368 in turn), never more than it holds; a new rate stops it until three more buffers
// come. The host's own device, which claims a million frames, is never asked.
TEST(Lockstep, TheAudioDevicePlaysTheFramesOfEachTickOnceThreeBuffersAreQueued) {
    auto outcome = run_in_child([] {
        osrt::use_lockstep_pacing();
        osrt::set_callbacks({}, {},
                            {[](int16_t*, uint32_t) {},
                             [] {
                                 return uint64_t{1'000'000};
                             },
                             [](uint32_t) {}},
                            {}, {}, {}, {}, {});
        osrt::init_audio();
        uint8_t* rdram = recomp::ConsoleMemory::reserve().release()->base();
        auto queue_buffer = [rdram] {
            osrt::queue_audio_buffer(rdram, 0x80300000, 552 * 4);
        };
        auto print_reading = [](const char* step) {
            DeviceReading reading = read_device();
            std::printf("%s: %u%s\n", step, reading.remaining_bytes, reading.full ? " full" : "");
        };
        osrt::set_audio_frequency(22050);
        queue_buffer();
        queue_buffer();
        osrt::play_lockstep_audio_tick();
        print_reading("two buffers, a tick");
        queue_buffer();
        print_reading("three buffers");
        queue_buffer();
        print_reading("four buffers");
        for (int tick = 1; tick <= 3; ++tick) {
            osrt::play_lockstep_audio_tick();
            print_reading("a tick");
        }
        for (int tick = 0; tick < 10; ++tick) {
            osrt::play_lockstep_audio_tick();
        }
        print_reading("played out");
        osrt::set_audio_frequency(22050);
        queue_buffer();
        queue_buffer();
        osrt::play_lockstep_audio_tick();
        print_reading("new rate, two buffers, a tick");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    // 552-frame buffers; the playing buffer's frames less 22050 / 120 = 183, times 4 bytes; full
    // while three or more buffers are held. Two buffers: 1104 frames held, the playing one 552:
    // (552 - 183) × 4 = 1476. Ticks then play 367, 368, 367 of the four buffers' 2208 frames:
    // 1841 held, 185 in the playing one → 8; 1473 held, a buffer done, 369 → 744; 1106, 2 → 0.
    EXPECT_EQ(outcome.out,
              "two buffers, a tick: 1476\n"
              "three buffers: 1476 full\n"
              "four buffers: 1476 full\n"
              "a tick: 8 full\n"
              "a tick: 744 full\n"
              "a tick: 0 full\n"
              "played out: 0\n"
              "new rate, two buffers, a tick: 1476\n");
}

}  // namespace

}  // namespace lockstep_test
