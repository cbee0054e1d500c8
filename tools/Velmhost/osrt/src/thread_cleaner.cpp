// The thread cleaner: joins the host thread of every console thread that has ended and frees
// its context. A game host thread hands its context over as its very last act, so the cleaner
// is the only one touching it afterwards.
#include <atomic>
#include <chrono>
#include <thread>

#include "blocking_queue.h"
#include "osrt/runtime_exit.h"
#include "osrt/threads.h"
#include "thread_contexts.h"

namespace osrt {
namespace {

constexpr std::chrono::milliseconds cleaner_wait{10};

struct ThreadCleaner {
    BlockingQueue<UltraThreadContext*> ended;
    std::atomic<bool> join_requested{false};
    std::thread thread;

    // The cleaner runs until the runtime exits; joining it also stops it, so that a join
    // can never wait on a cleaner that was not told to stop.
    bool stopping() const {
        return runtime_exit_requested() || join_requested.load();
    }
};

ThreadCleaner& cleaner() {
    // Never destroyed: game host threads may hand contexts over until the process ends.
    static ThreadCleaner& instance = *new ThreadCleaner;
    return instance;
}

void clean(UltraThreadContext* context) {
    context->host_thread.join();
    thread_contexts().free(context);
}

void thread_cleaner_func() {
    ThreadCleaner& state = cleaner();
    UltraThreadContext* context = nullptr;
    while (!state.stopping()) {
        if (state.ended.pop_for(context, cleaner_wait)) {
            clean(context);
        }
    }
    // Threads that ended before the stop are joined too; each is past its last act.
    while (state.ended.try_pop(context)) {
        clean(context);
    }
}

}  // namespace

void hand_to_thread_cleaner(UltraThreadContext* context) {
    cleaner().ended.push(context);
}

void start_thread_cleaner() {
    ThreadCleaner& state = cleaner();
    state.join_requested.store(false);
    state.thread = std::thread(thread_cleaner_func);
}

void join_thread_cleaner() {
    ThreadCleaner& state = cleaner();
    state.join_requested.store(true);
    if (state.thread.joinable()) {
        state.thread.join();
    }
}

}  // namespace osrt
