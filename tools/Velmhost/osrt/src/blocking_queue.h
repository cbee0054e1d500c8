#pragma once
// The one queue type the runtime's host threads hand work to each other with: many
// producers, one consumer, a blocking pop with or without a time limit. The consumer's
// semaphore spins briefly before it sleeps.
#include <chrono>

// The semaphore header relies on the queue header for its macros and on <cassert>.
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <concurrentqueue/concurrentqueue.h>
#include <cassert>

namespace osrt {

template <typename T>
class BlockingQueue {
public:
    void push(T item) {
        queue_.enqueue(std::move(item));
    }

    T pop() {
        T item;
        queue_.wait_dequeue(item);
        return item;
    }

    // False when nothing arrived within `timeout`.
    template <typename Rep, typename Period>
    bool pop_for(T& item, std::chrono::duration<Rep, Period> timeout) {
        return queue_.wait_dequeue_timed(item, timeout);
    }

    bool try_pop(T& item) {
        return queue_.try_dequeue(item);
    }

private:
    struct Traits : moodycamel::ConcurrentQueueDefaultTraits {
        static const int MAX_SEMA_SPINS = 100;
    };
    moodycamel::BlockingConcurrentQueue<T, Traits> queue_{192};
};

}  // namespace osrt
