// Creation, the end of a thread (returning, destroyed while blocked, destroyed before it ever
// ran), the thread cleaner, names, and the ways the runtime ends the process when no console
// code can run.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console_scenario.h"
#include "osrt/callbacks.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "platform/thread_names.h"
#include "recomp/arithmetic.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace thread_lifecycle_test {

namespace {

using osrt_test::Scenario;

// Gives a record's two context words as text, slot then generation. The tests expect "0 0" once
// the record's thread has ended or been destroyed, and read it before waiting for the cleaner.
std::string context_words(uint8_t* rdram, uint32_t thread) {
    return std::to_string(recomp::load_u32(rdram, thread + osrt::thread_record::context_slot)) + " " +
           std::to_string(recomp::load_u32(rdram, thread + osrt::thread_record::context_generation));
}

std::string live_contexts() {
    return "live " + std::to_string(osrt::live_thread_contexts());
}

// Host side: waits until the cleaner has freed all but `remaining` contexts.
void trace_when_cleaned(Scenario& s, std::size_t remaining) {
    // Polls because the cleaner frees contexts on its own host thread, some time after
    // destroy_thread has returned. On a timeout the trace carries the count reached, so the
    // failure shows how many are left.
    bool cleaned = osrt_test::eventually([&] {
        return osrt::live_thread_contexts() == remaining;
    });
    s.trace(cleaned ? "cleaned, " + live_contexts() : "not cleaned, " + live_contexts());
}

// The three waiters outrank boot, so each blocks on the empty queue before the next is created;
// with boot that makes 4 contexts. The list is in priority order, 3 (32), 2 (31), 1 (30), and
// destroying 2 must link 3 to 1. The second script then waits for the count to fall to 3.
TEST(ThreadLifecycle, DestroyingABlockedThreadTakesItOffItsWaitingListAndTheCleanerJoinsIt) {
    auto outcome = osrt_test::run_scenario(
        [](Scenario& s) {
            osrt::start_thread_cleaner();
            s.boot(0, 20, [&s] {
                uint32_t queue = s.make_queue(0, 2);
                auto waiter = [&s, queue] {
                    osrt::recv_message(s.rdram, queue, 0, osrt::message_block);
                    // No message is sent, so this line in the trace would mean that a waiter was
                    // woken without one.
                    s.trace("a waiter woke");
                };
                osrt::start_thread(s.rdram, s.create(1, 30, waiter));
                uint32_t doomed = s.create(2, 31, waiter);
                osrt::start_thread(s.rdram, doomed);
                osrt::start_thread(s.rdram, s.create(3, 32, waiter));
                s.trace(live_contexts());

                osrt::destroy_thread(s.rdram, doomed);  // it stands in the middle of the list
                std::string receivers = "receivers";
                // The list runs through the next word of each record and ends at 0. It holds still
                // during the walk because its threads are blocked and boot has the processor.
                for (uint32_t t = osrt::thread_queue_peek(s.rdram, queue); t != 0;
                     t = recomp::load_u32(s.rdram, t + osrt::thread_record::next)) {
                    receivers += " " + std::to_string(osrt::get_thread_id(s.rdram, t));
                }
                s.trace(receivers);
                s.trace("context " + context_words(s.rdram, doomed));
                s.finish_and_idle();
            });
        },
        [](Scenario& s) {
            trace_when_cleaned(s, 3);
            osrt::join_thread_cleaner();
        });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "live 4\nreceivers 3 1\ncontext 0 0\ncleaned, live 3\n");
}

// Creating a thread already makes its context, so the count is 1 before any start. Destroying it
// must end the host thread without running the entry, and without any error text.
TEST(ThreadLifecycle, DestroyingAThreadThatNeverStartedEndsItCleanly) {
    auto outcome = osrt_test::run_scenario([](Scenario& s) {
        osrt::start_thread_cleaner();
        uint32_t never = s.create(1, 10, [&s] {
            s.trace("must not run");
        });
        s.trace(live_contexts());
        osrt::destroy_thread(s.rdram, never);
        s.trace("context " + context_words(s.rdram, never));
        trace_when_cleaned(s, 0);
        osrt::join_thread_cleaner();
        s.finish();
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "live 1\ncontext 0 0\ncleaned, live 0\n");
}

// The worker outranks boot and runs to its return inside start_thread; boot then gets the
// processor back and finds the worker's context words cleared. Only boot's context is left after
// cleaning.
TEST(ThreadLifecycle, AReturningEntryHandsTheProcessorOnAndItsHostThreadEnds) {
    auto outcome = osrt_test::run_scenario(
        [](Scenario& s) {
            osrt::start_thread_cleaner();
            s.boot(0, 10, [&s] {
                uint32_t worker = s.create(5, 20, [&s] {
                    s.trace("worker named " +
                            platform::registered_thread_name(platform::current_native_thread_id()).value_or("?"));
                });
                osrt::start_thread(s.rdram, worker);
                s.trace("boot back, worker context " + context_words(s.rdram, worker));
                // The entry's stack pointer lies 16 bytes below 0x80606000 and arrives
                // sign-extended: 0x80605FF0 becomes 0xFFFFFFFF80605FF0.
                bool sign_extended_stack = s.last_stack_pointer() == recomp::sign_extend(0x80606000 - 16);
                s.trace("entry got stack " + std::to_string(sign_extended_stack) + " argument " +
                        std::to_string(s.last_argument()));
                s.finish_and_idle();
            });
        },
        [](Scenario& s) {
            trace_when_cleaned(s, 1);
            osrt::join_thread_cleaner();
        });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "worker named Game Thread 5\nboot back, worker context 0 0\nentry got stack 1 argument 5\n"
              "cleaned, live 1\n");
}

TEST(ThreadLifecycle, AThreadThatDestroysItselfUnwindsAndHandsTheProcessorOn) {
    auto outcome = osrt_test::run_scenario(
        [](Scenario& s) {
            osrt::start_thread_cleaner();
            s.boot(0, 10, [&s] {
                uint32_t self_destroying = s.create(1, 15, [&s] {
                    s.trace("X runs");
                    // Zero is the caller, so this call must not return: the line after it has to
                    // stay out of the trace, and boot must get the processor back.
                    osrt::destroy_thread(s.rdram, 0);
                    s.trace("X survived its destruction");
                });
                osrt::start_thread(s.rdram, self_destroying);
                s.trace("boot back, X context " + context_words(s.rdram, self_destroying));
                s.finish_and_idle();
            });
        },
        [](Scenario& s) {
            trace_when_cleaned(s, 1);
            osrt::join_thread_cleaner();
        });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "X runs\nboot back, X context 0 0\ncleaned, live 1\n");
}

TEST(ThreadLifecycle, AnEmptyRunQueueEndsTheProcessThroughTheLocatedExit) {
    auto outcome = osrt_test::run_scenario([](Scenario& s) {
        s.boot(0, 10, [] {});
    });
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exit_status, 1);
    // Calling rfind with position 0 makes this a starts-with test. The expected text stops after
    // the colon, so the line number in threads.cpp can change without breaking it.
    EXPECT_EQ(outcome.err.rfind("No threads left to run!\nExiting with exit status '1'. Function game_thread_func, "
                                "at file tools/Velmhost/osrt/src/threads.cpp:",
                                0),
              0u)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST(ThreadLifecycle, WithoutAnEntryRunnerReachingAnEntryEndsTheProgramClearly) {
    auto outcome = osrt_test::run_scenario([](Scenario& s) {
        // The runner is removed before boot, so the new thread finds none when it reaches its
        // entry. Record 1 lies at 0x80100200, the address the message must show.
        osrt::set_thread_entry_runner(nullptr);
        s.boot(1, 10, [&s] {
            s.trace("must not run");
        });
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.err.find("No thread entry runner is installed to run console thread 0x80100200.\n"
                               "Exiting with exit status '1'. Function run_entry"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST(ThreadLifecycle, BlockingWithoutAConsoleThreadEndsTheProgramClearly) {
    auto outcome = osrt_test::run_scenario([](Scenario& s) {
        osrt::set_is_game_thread(true);  // as the game's start thread, which runs no console thread
        // The queue is empty, so the receive would have to block, with no console thread to switch
        // away from.
        osrt::recv_message(s.rdram, s.make_queue(0, 1), 0, osrt::message_block);
        s.trace("returned");
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.err.find("a blocking receive needs a console thread, but the calling host thread runs none.\n"),
              std::string::npos)
        << outcome.err;
}

// The record's context words are the game's to overwrite; the runtime must never act on a
// context they merely claim to name.
struct ForgedContextCase {
    const char* name;
    // Rewrites the context words in the victim's record; the bystander is a second live thread
    // whose handle can be borrowed. Callers must have started the cleaner, since the stale case
    // waits for it.
    void (*forge)(Scenario& s, uint32_t victim, uint32_t bystander);
};

void PrintTo(const ForgedContextCase& c, std::ostream* os) {
    *os << c.name;
}

// Copies both words because slot and generation together make up the handle; one alone would be
// mixed with the target's own other word.
void copy_context_words(uint8_t* rdram, uint32_t from, uint32_t to) {
    for (uint32_t offset : {osrt::thread_record::context_slot, osrt::thread_record::context_generation}) {
        recomp::store_u32(rdram, to + offset, recomp::load_u32(rdram, from + offset));
    }
}

// The second and third forgeries are the subtle ones: one is a valid handle that belongs to
// another record, the other did belong to this record, but to a thread since destroyed. Checking
// only that the handle names a live context would let the second through.
const ForgedContextCase forged_context_cases[] = {
    {"garbage",
     [](Scenario& s, uint32_t victim, uint32_t) {
         recomp::store_u32(s.rdram, victim + osrt::thread_record::context_slot, 0x12345678);
         recomp::store_u32(s.rdram, victim + osrt::thread_record::context_generation, 0x9ABCDEF0);
     }},
    {"another_live_threads_handle",
     [](Scenario& s, uint32_t victim, uint32_t bystander) {
         copy_context_words(s.rdram, bystander, victim);
     }},
    {"a_stale_handle_of_the_same_record",
     [](Scenario& s, uint32_t victim, uint32_t) {
         // The victim's record is given a new thread; its first handle is written back.
         uint32_t slot = recomp::load_u32(s.rdram, victim + osrt::thread_record::context_slot);
         uint32_t generation = recomp::load_u32(s.rdram, victim + osrt::thread_record::context_generation);
         osrt::destroy_thread(s.rdram, victim);
         // Two contexts exist before the destroy, so a count of 1 means that only the bystander's
         // is left. The new thread is thus created after the old context is gone.
         osrt_test::eventually([] {
             return osrt::live_thread_contexts() == 1;
         });
         s.create(1, 10, [&s] {
             s.trace("the victim's new thread ran");
         });
         // From here the record names the destroyed thread's context, while the new thread still
         // waits under a handle that the record no longer holds.
         recomp::store_u32(s.rdram, victim + osrt::thread_record::context_slot, slot);
         recomp::store_u32(s.rdram, victim + osrt::thread_record::context_generation, generation);
     }},
};

class ForgedContext : public testing::TestWithParam<ForgedContextCase> {};

// The empty trace shows that the victim, the bystander and, in the stale case, the victim's
// replacement all stayed asleep. The exited check keeps a crash by signal from passing as the
// intended exit.
TEST_P(ForgedContext, StartingThroughItEndsTheProgramInsteadOfWakingAnyThread) {
    auto outcome = osrt_test::run_scenario([](Scenario& s) {
        osrt::start_thread_cleaner();
        uint32_t victim = s.create(1, 10, [&s] {
            s.trace("the victim ran");
        });
        uint32_t bystander = s.create(2, 10, [&s] {
            s.trace("the bystander ran");
        });
        GetParam().forge(s, victim, bystander);
        osrt::start_thread(s.rdram, victim);
    });
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.err.find("Console thread 0x80100200 has no host thread to run it.\n"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

// The victim's words are cleared whatever they held, but no other thread may end on their account.
// Starting the bystander proves it: in the case where the victim carries the bystander's handle,
// acting on that handle would have ended the bystander before it could trace.
TEST_P(ForgedContext, DestroyingThroughItEndsNoOtherThread) {
    auto outcome = osrt_test::run_scenario([](Scenario& s) {
        osrt::start_thread_cleaner();
        uint32_t victim = s.create(1, 10, [&s] {
            s.trace("the victim ran");
        });
        uint32_t bystander = s.create(2, 10, [&s] {
            s.trace("the bystander ran");
            s.finish_and_idle();
        });
        GetParam().forge(s, victim, bystander);
        osrt::destroy_thread(s.rdram, victim);
        s.trace("victim context " + context_words(s.rdram, victim));
        osrt::start_thread(s.rdram, bystander);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "victim context 0 0\nthe bystander ran\n");
}

INSTANTIATE_TEST_SUITE_P(Handles, ForgedContext, testing::ValuesIn(forged_context_cases),
                         [](const testing::TestParamInfo<ForgedContextCase>& info) {
                             // The case names serve as test names unchanged, so a new one must
                             // keep to letters, digits and underscores.
                             return info.param.name;
                         });

using ThreadNames = test_support::ConsoleTest;

TEST_F(ThreadNames, WithoutAHostCallbackTheNameCarriesTheSignedId) {
    struct Case {
        int32_t id;
        const char* name;
    };
    for (Case c : {Case{5, "Game Thread 5"}, Case{-2, "Game Thread -2"}, Case{0, "Game Thread 0"}}) {
        // The id is stored as a 32-bit word: -2 goes in as 0xFFFFFFFE and must be printed as -2,
        // not 4294967294.
        recomp::store_u32(rdram, Scenario::record(1) + osrt::thread_record::id, static_cast<uint32_t>(c.id));
        EXPECT_EQ(osrt::get_game_thread_name(rdram, Scenario::record(1)), c.name);
    }
}

TEST_F(ThreadNames, TheHostCallbackIsAskedWithTheRecord) {
    // Being static, this can be set by the lambda without a capture.
    static const osrt::ConsoleThread* asked_for = nullptr;
    osrt::ThreadCallbacks threads{[](const osrt::ConsoleThread* thread) {
        asked_for = thread;
        return std::string("PAD ");
    }};
    osrt::set_callbacks({}, {}, {}, {}, {}, {}, {}, threads);
    EXPECT_EQ(osrt::get_game_thread_name(rdram, Scenario::record(2)), "PAD ");
    // The callback gets a host pointer, so it is compared with the record's host address, not its
    // console address.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(asked_for), recomp::host_address(rdram, Scenario::record(2)));
    // The callbacks are not tied to the fixture's lifetime, so they are put back to empty here;
    // otherwise this one could answer in later tests of the same process.
    osrt::set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
}

TEST(HostThreadPriority, LevelsZeroToFourAreAcceptedAndOthersRefused) {
    for (int level : {0, 1, 3, 4}) {
        EXPECT_NO_THROW(osrt::check_thread_priority(level)) << level;
    }
    for (int level : {-1, 5, 100}) {
        // A try block, unlike EXPECT_THROW, lets the message be checked too. ADD_FAILURE records a
        // missing throw and lets the loop go on to the next level.
        try {
            osrt::check_thread_priority(level);
            ADD_FAILURE() << "level " << level << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid thread priority!");
        }
    }
}

}  // namespace

}  // namespace thread_lifecycle_test
