// Capturing where the other threads of the process are.
#include "platform/thread_snapshot.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_names.h"

namespace thread_snapshot_test {

namespace {

constexpr uint64_t planted_word = 0x7E57AB1E5717C4ED;

// Threads parked in a blocking read of a pipe, each with a marker word on its stack, until the
// parking ends. With `block_signals` they block every signal while parked.
class ParkedThreads {
public:
    ParkedThreads(int count, bool block_signals) {
        if (pipe(pipe_) != 0) {
            ADD_FAILURE() << "no pipe";
        }
        ids_.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, i, block_signals] {
                sigset_t all;
                sigset_t previous;
                sigfillset(&all);
                if (block_signals) {
                    pthread_sigmask(SIG_BLOCK, &all, &previous);
                }
                volatile uint64_t planted[2] = {planted_word, planted_word};
                ids_[static_cast<std::size_t>(i)] = platform::current_native_thread_id();
                parked_.fetch_add(1);
                char byte = 0;
                // The system call itself, not read(): under AddressSanitizer read() is its
                // interceptor, whose frames would push the marker past the sampled top.
                long got = syscall(SYS_read, pipe_[0], &byte, 1);
                (void)got;
                planted[1] = planted[0];
                if (block_signals) {
                    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
                }
            });
        }
        while (parked_.load() < count) {
            std::this_thread::yield();
        }
        for (platform::NativeThreadId id : ids_) {
            wait_until_sleeping(id);
        }
    }

    ~ParkedThreads() {
        std::vector<char> wake(threads_.size(), 'x');
        ssize_t written = write(pipe_[1], wake.data(), wake.size());
        (void)written;
        for (std::thread& thread : threads_) {
            thread.join();
        }
        close(pipe_[0]);
        close(pipe_[1]);
    }

    const std::vector<platform::NativeThreadId>& ids() const {
        return ids_;
    }

private:
    // Until the system shows the thread asleep (in its read), at most ten seconds.
    static void wait_until_sleeping(platform::NativeThreadId id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const std::size_t end_of_name = text.rfind(')');
            if (end_of_name != std::string::npos && end_of_name + 2 < text.size() && text[end_of_name + 2] == 'S') {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "thread " << id << " never went to sleep";
    }

    int pipe_[2] = {-1, -1};
    std::vector<platform::NativeThreadId> ids_;
    std::atomic<int> parked_ = 0;
    std::vector<std::thread> threads_;
};

const platform::ThreadState* find_thread(const std::vector<platform::ThreadState>& states,
                                         platform::NativeThreadId id) {
    auto found = std::find_if(states.begin(), states.end(), [id](const auto& state) {
        return state.id == id;
    });
    return found == states.end() ? nullptr : &*found;
}

bool holds_word(const std::vector<uint8_t>& stack, uint64_t word) {
    for (std::size_t at = 0; at + 8 <= stack.size(); at += 8) {
        uint64_t value = 0;
        std::memcpy(&value, stack.data() + at, 8);
        if (value == word) {
            return true;
        }
    }
    return false;
}

TEST(ThreadSnapshot, EveryOtherThreadIsCapturedWithTheTopOfItsStack) {
    ParkedThreads parked(3, false);
    std::optional<std::vector<platform::ThreadState>> states = platform::capture_other_threads(2048);
    ASSERT_TRUE(states.has_value());
    EXPECT_EQ(find_thread(*states, platform::current_native_thread_id()), nullptr);
    for (platform::NativeThreadId id : parked.ids()) {
        SCOPED_TRACE(id);
        const platform::ThreadState* state = find_thread(*states, id);
        ASSERT_NE(state, nullptr);
        EXPECT_NE(state->instruction_pointer, 0u);
        EXPECT_NE(state->stack_pointer, 0u);
        EXPECT_GT(state->stack.size(), 0u);
        EXPECT_LE(state->stack.size(), 2048u);
        EXPECT_TRUE(holds_word(state->stack, planted_word));
    }

    // A smaller sample is honoured, a larger one is capped.
    states = platform::capture_other_threads(64);
    ASSERT_TRUE(states.has_value());
    ASSERT_NE(find_thread(*states, parked.ids()[0]), nullptr);
    EXPECT_EQ(find_thread(*states, parked.ids()[0])->stack.size(), 64u);
    states = platform::capture_other_threads(1 << 20);
    ASSERT_TRUE(states.has_value());
    ASSERT_NE(find_thread(*states, parked.ids()[0]), nullptr);
    EXPECT_LE(find_thread(*states, parked.ids()[0])->stack.size(), platform::thread_stack_sample_limit);
}

// Threads that start short-lived threads, each ending at once, until the churn ends.
class ChurningThreads {
public:
    explicit ChurningThreads(int count) {
        for (int i = 0; i < count; ++i) {
            spawners_.emplace_back([this] {
                while (!stop_.load()) {
                    std::thread([this] {
                        ended_.fetch_add(1);
                    }).join();
                }
            });
        }
    }

    ~ChurningThreads() {
        stop_.store(true);
        for (std::thread& spawner : spawners_) {
            spawner.join();
        }
    }

    // Waits until a short-lived thread has ended, so that the churn is running; false when
    // none ended within `patience`. On a loaded machine the spawners may not have run at all
    // before a quick series of snapshots is over.
    bool wait_until_churning(std::chrono::seconds patience) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (ended_.load() == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<int> ended_ = 0;
    std::vector<std::thread> spawners_;
};

// Snapshots taken one after another while other threads start and end all the time (as at the
// end of a timed run): each snapshot succeeds and holds every long-lived thread, a thread
// held by the previous snapshot included, and whatever it caught of a short-lived thread is
// within the sample limit.
TEST(ThreadSnapshot, ThreadsStartingAndEndingDuringSnapshotsLeaveTheOthersCaptured) {
    ParkedThreads parked(2, false);
    ChurningThreads churn(3);
    ASSERT_TRUE(churn.wait_until_churning(std::chrono::seconds(60)));
    constexpr int snapshots = 40;
    for (int round = 0; round < snapshots; ++round) {
        SCOPED_TRACE(round);
        std::optional<std::vector<platform::ThreadState>> states = platform::capture_other_threads(2048);
        ASSERT_TRUE(states.has_value());
        for (platform::NativeThreadId id : parked.ids()) {
            const platform::ThreadState* state = find_thread(*states, id);
            ASSERT_NE(state, nullptr) << "parked thread " << id;
            EXPECT_TRUE(holds_word(state->stack, planted_word));
        }
        for (const platform::ThreadState& state : *states) {
            EXPECT_NE(state.stack_pointer, 0u);
            EXPECT_LE(state.stack.size(), 2048u);
        }
    }
}

// A thread that blocks every signal (as some libraries' worker threads do) cannot answer: it
// is not waited for but read where it waits in its system call, and the others are still
// captured as before.
TEST(ThreadSnapshot, AThreadBlockingTheSignalIsReadWhereItWaits) {
    ParkedThreads answering(1, false);
    ParkedThreads deaf(4, true);
    auto start = std::chrono::steady_clock::now();
    std::optional<std::vector<platform::ThreadState>> states = platform::capture_other_threads(2048);
    // Waiting for each deaf thread to answer would take at least 4 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_TRUE(states.has_value());
    for (platform::NativeThreadId id : deaf.ids()) {
        SCOPED_TRACE(id);
        const platform::ThreadState* state = find_thread(*states, id);
        ASSERT_NE(state, nullptr);
        EXPECT_NE(state->instruction_pointer, 0u);
        EXPECT_TRUE(holds_word(state->stack, planted_word));
    }
    EXPECT_NE(find_thread(*states, answering.ids()[0]), nullptr);
}

}  // namespace

}  // namespace thread_snapshot_test
