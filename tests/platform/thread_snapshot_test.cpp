// Capturing where the other threads of the process are.
#include "platform/thread_snapshot.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/thread_names.h"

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
                ssize_t got = read(pipe_[0], &byte, 1);
                (void)got;
                planted[1] = planted[0];
                if (block_signals) {
                    pthread_sigmask(SIG_SETMASK, &previous, nullptr);  // a late snapshot signal arrives now
                }
            });
        }
        while (parked_.load() < count) {
            std::this_thread::yield();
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

    const std::vector<platform::NativeThreadId>& ids() const { return ids_; }

private:
    int pipe_[2] = {-1, -1};
    std::vector<platform::NativeThreadId> ids_;
    std::atomic<int> parked_ = 0;
    std::vector<std::thread> threads_;
};

const platform::ThreadState* find_thread(const std::vector<platform::ThreadState>& states, platform::NativeThreadId id) {
    auto found = std::find_if(states.begin(), states.end(), [id](const auto& state) { return state.id == id; });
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
    EXPECT_LE(find_thread(*states, parked.ids()[0])->stack.size(), platform::thread_stack_sample_limit);
}

TEST(ThreadSnapshot, AThreadThatDoesNotAnswerIsLeftOutAndItsLateSignalDoesNoHarm) {
    ParkedThreads answering(1, false);
    std::optional<std::vector<platform::ThreadState>> states;
    {
        ParkedThreads deaf(1, true);
        auto start = std::chrono::steady_clock::now();
        states = platform::capture_other_threads(2048);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
        ASSERT_TRUE(states.has_value());
        EXPECT_EQ(find_thread(*states, deaf.ids()[0]), nullptr);
        EXPECT_NE(find_thread(*states, answering.ids()[0]), nullptr);
    }  // the deaf thread unblocks, takes the stale signal and ends normally
    states = platform::capture_other_threads(2048);
    ASSERT_TRUE(states.has_value());
    EXPECT_NE(find_thread(*states, answering.ids()[0]), nullptr);
}

}  // namespace
