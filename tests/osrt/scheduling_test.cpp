// Who runs when: the run queue's order, preemption, priorities, stop and the idle loop, each
// checked by the order in which console threads leave lines in the trace.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "console_scenario.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "recomp/memory.h"

namespace scheduling_test {

namespace {

using osrt_test::Scenario;

// Each case pairs a script with the exact trace it must leave. The script boots one console
// thread, which creates, starts and reprioritises others; their trace calls record the order in
// which they got the processor. The parameterised test compares the whole text, so a missing,
// extra or misplaced line fails it. IdleLoop stands apart because its host side must act while the
// console threads wait.
struct SchedulingCase {
    const char* name;
    std::function<void(Scenario&)> script;
    const char* expected_trace;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct
// as raw bytes.
void PrintTo(const SchedulingCase& c, std::ostream* os) {
    *os << c.name;
}

// Every script boots thread 0 from the host; it is the scenario's first console thread.
const SchedulingCase scheduling_cases[] = {
    {"equal priorities: the thread made ready last runs first",
     [](Scenario& s) {
         // Boot outranks both threads, so the two starts only queue them: B goes in ahead of A,
         // its equal at 10. Dropping boot to 0 lets both finish before boot resumes.
         s.boot(0, 20, [&s] {
             uint32_t a = s.create(1, 10, [&s] {
                 s.trace("A");
             });
             uint32_t b = s.create(2, 10, [&s] {
                 s.trace("B");
             });
             osrt::start_thread(s.rdram, a);
             osrt::start_thread(s.rdram, b);
             s.trace("boot started both");
             osrt::set_thread_priority(s.rdram, 0, 0);
             s.trace("boot back");
             // The script does not simply return, because a boot thread that returns with nothing
             // else ready ends the process with status 1, and the test expects 0.
             s.finish_and_idle();
         });
     },
     "boot started both\nB\nA\nboot back\n"},

    {"a preempted thread re-enters the run queue ahead of ready threads of its priority",
     [](Scenario& s) {
         s.boot(0, 20, [&s] {
             uint32_t high = s.create(3, 15, [&s] {
                 s.trace("H");
             });
             uint32_t a = s.create(1, 10, [&s, high] {
                 s.trace("A start");
                 // 15 beats 10, so H runs inside this call and A goes back to the head of its
                 // priority group. Were A put behind B, the trace would show B before "A end".
                 osrt::start_thread(s.rdram, high);
                 s.trace("A end");
             });
             uint32_t b = s.create(2, 10, [&s] {
                 s.trace("B");
             });
             // Starting b first leaves a at the head, since the later arrival goes ahead of its
             // equals.
             osrt::start_thread(s.rdram, b);
             osrt::start_thread(s.rdram, a);
             osrt::set_thread_priority(s.rdram, 0, 0);
             s.trace("boot back");
             s.finish_and_idle();
         });
     },
     "A start\nH\nA end\nB\nboot back\n"},

    {"a thread of equal priority does not preempt",
     [](Scenario& s) {
         s.boot(0, 10, [&s] {
             osrt::start_thread(s.rdram, s.create(1, 10, [&s] {
                 s.trace("X");
             }));
             s.trace("start returned");
             osrt::set_thread_priority(s.rdram, 0, 0);
             s.trace("boot back");
             s.finish_and_idle();
         });
     },
     "start returned\nX\nboot back\n"},

    {"a thread of strictly higher priority preempts at once",
     [](Scenario& s) {
         s.boot(0, 10, [&s] {
             // A lead of one, 11 against 10, is enough: X runs to its end before start_thread
             // returns.
             osrt::start_thread(s.rdram, s.create(1, 11, [&s] {
                 s.trace("X");
             }));
             s.trace("start returned");
             s.finish_and_idle();
         });
     },
     "X\nstart returned\n"},

    {"set_thread_priority with the current priority does nothing, not even the preemption check",
     [](Scenario& s) {
         s.boot(0, 10, [&s] {
             uint32_t high = s.create(1, 15, [&s] {
                 s.trace("H");
             });
             osrt::ready_thread(s.rdram, high);  // ready without a preemption check
             // H at 15 is ready and outranks boot, so a check made here would hand over at once.
             // The change to 9 does make that check.
             osrt::set_thread_priority(s.rdram, 0, 10);
             s.trace("same priority kept the processor");
             osrt::set_thread_priority(s.rdram, 0, 9);
             s.trace("lowered");
             s.finish_and_idle();
         });
     },
     "same priority kept the processor\nH\nlowered\n"},

    {"stop_thread on another thread has no effect",
     [](Scenario& s) {
         s.boot(0, 10, [&s] {
             uint32_t x = s.create(1, 5, [&s] {
                 s.trace("X");
             });
             osrt::start_thread(s.rdram, x);
             osrt::stop_thread(s.rdram, x);
             osrt::set_thread_priority(s.rdram, 0, 0);
             s.trace("boot back");
             s.finish_and_idle();
         });
     },
     "X\nboot back\n"},

    {"a thread that stops itself runs again only after start_thread",
     [](Scenario& s) {
         s.boot(0, 10, [&s] {
             uint32_t x = s.create(1, 15, [&s] {
                 s.trace("X before stop");
                 // Zero means the calling thread. X leaves the processor without joining the run
                 // queue, which is why boot still runs ahead of it at priority 1.
                 osrt::stop_thread(s.rdram, 0);
                 s.trace("X after stop");
             });
             osrt::start_thread(s.rdram, x);
             s.trace("boot runs while X is stopped");
             osrt::set_thread_priority(s.rdram, 0, 1);
             s.trace("lowering did not wake X");
             // X resumes inside its stop_thread call instead of entering again from the top, so "X
             // before stop" appears just once.
             osrt::start_thread(s.rdram, x);
             s.trace("boot back");
             s.finish_and_idle();
         });
     },
     "X before stop\nboot runs while X is stopped\nlowering did not wake X\nX after stop\nboot back\n"},

    {"thread 0 names the caller for its id and priority",
     [](Scenario& s) {
         s.boot(0, 10, [&s] {
             // This form of create sets the id apart from the record number: record 1 gets id 7.
             osrt::start_thread(s.rdram, s.create(1, 7, 12, [&s] {
                 s.trace("id " + std::to_string(osrt::get_thread_id(s.rdram, 0)) + " priority " +
                         std::to_string(osrt::get_thread_priority(s.rdram, 0)) + " current " +
                         std::to_string(osrt::current_thread() == Scenario::record(1)));
             }));
             s.finish_and_idle();
         });
     },
     "id 7 priority 12 current 1\n"},

    {"raising a blocked thread's priority moves it within the waiting list it is on",
     [](Scenario& s) {
         s.boot(0, 20, [&s] {
             uint32_t queue = s.make_queue(0, 4);
             auto receiver = [&s, queue](const char* name) {
                 // The name pointer is captured by value because it is a parameter of receiver,
                 // gone by the time the console thread runs this closure.
                 return [&s, queue, name] {
                     osrt::recv_message(s.rdram, queue, 0, osrt::message_block);
                     s.trace(name);
                 };
             };
             uint32_t first = s.create(1, 30, receiver("R1 received"));
             osrt::start_thread(s.rdram, first);
             // R2 at 31 waits ahead of R1 at 30, so without the priority change below the first
             // message would wake R2.
             osrt::start_thread(s.rdram, s.create(2, 31, receiver("R2 received")));
             osrt::set_thread_priority(s.rdram, first, 40);  // R1 now heads the receivers
             // The woken receiver outranks boot at 20, so it leaves its trace line before the
             // second message is sent.
             osrt::send_message(s.rdram, queue, 1, 0);
             osrt::send_message(s.rdram, queue, 2, 0);
             s.trace("boot back");
             s.finish_and_idle();
         });
     },
     "R1 received\nR2 received\nboot back\n"},
};

class Scheduling : public testing::TestWithParam<SchedulingCase> {};

TEST_P(Scheduling, ThreadsRunInTheExpectedOrder) {
    const SchedulingCase& c = GetParam();
    auto outcome = osrt_test::run_scenario(c.script);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, c.expected_trace);
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, Scheduling, testing::ValuesIn(scheduling_cases),
                         [](const testing::TestParamInfo<SchedulingCase>& info) {
                             std::string name;
                             for (char c : std::string(info.param.name)) {
                                 // GoogleTest names may hold only letters, digits and underscores,
                                 // so "equal priorities: the" becomes "equal_priorities__the". The
                                 // cast is needed because isalnum is undefined for negative char
                                 // values.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(IdleLoop, DeliversHostMessagesAndHandsOverToTheThreadTheyReady) {
    auto outcome = osrt_test::run_scenario([](Scenario& s) {
        uint32_t queue = Scenario::queue(0);
        s.boot(0, 10, [&s, queue] {
            s.make_queue(0, 2);
            osrt::start_thread(s.rdram, s.create(1, 20, [&s, queue] {
                uint32_t out = 0x80400000;
                osrt::recv_message(s.rdram, queue, out, osrt::message_block);
                s.trace("worker received " + std::to_string(recomp::load_u32(s.rdram, out)));
                s.finish();
                osrt::recv_message(s.rdram, queue, out, osrt::message_block);
            }));
            s.trace("idle");
            osrt::idle_thread_loop(s.rdram);
        });
        // The worker blocks and the boot thread goes idle; then a host thread posts.
        if (osrt_test::eventually([&] {
                // The worker outranks boot and runs until it blocks, so once "idle" is in the
                // trace the queue is set up and has a receiver waiting.
                return s.trace_text() == "idle\n";
            })) {
            // The idle loop has to put this message on the queue; that readies the worker, which
            // at 20 outranks boot at 10.
            osrt::post_external_message(queue, 42, false, osrt::MessageKind::timer);
        }
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "idle\nworker received 42\n");
}

}  // namespace

}  // namespace scheduling_test
