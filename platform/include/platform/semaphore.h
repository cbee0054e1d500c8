#pragma once
// A counting semaphore for host threads (a lightweight semaphore that spins briefly before sleeping).
#include <chrono>
#include <memory>

namespace platform {

class Semaphore {
public:
    explicit Semaphore(int initial_count = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal(int count = 1);
    void wait();
    // True when a count was taken before the timeout passed.
    bool wait_for(std::chrono::microseconds timeout);
    bool try_wait();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
