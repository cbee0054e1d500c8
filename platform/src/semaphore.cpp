#include "platform/semaphore.h"

// The semaphore header relies on the queue header for its macros and on <cassert>.
#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>
#include <cassert>

namespace platform {

struct Semaphore::Impl {
    explicit Impl(int initial_count) : semaphore(initial_count) {}
    moodycamel::LightweightSemaphore semaphore;
};

Semaphore::Semaphore(int initial_count) : impl_(std::make_unique<Impl>(initial_count)) {}
Semaphore::~Semaphore() = default;

void Semaphore::signal(int count) {
    impl_->semaphore.signal(count);
}
void Semaphore::wait() {
    impl_->semaphore.wait();
}
bool Semaphore::try_wait() {
    return impl_->semaphore.tryWait();
}

bool Semaphore::wait_for(std::chrono::microseconds timeout) {
    return impl_->semaphore.wait(static_cast<std::int64_t>(timeout.count()));
}

}  // namespace platform
