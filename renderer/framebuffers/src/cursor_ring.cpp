/*
 * Passes work between threads through a ring of four slots tracked by a write, a read and a done
 * cursor. The writer stops short of the done cursor, the reader stops at the write cursor, and one
 * mutex and condition variable serve both waits. The waits also test an outside running flag, so
 * its owner calls wake after clearing it.
 */
#include "ulvo/cursor_ring.h"

namespace Ulvo {

CursorRing::CursorRing(uint32_t firstDoneCursor, const std::atomic<bool>& running)
    : running_(running), doneCursor_(firstDoneCursor & 3) {}

uint32_t CursorRing::writeCursor() const {
    std::lock_guard lock(mutex_);
    return writeCursor_;
}

uint32_t CursorRing::previousIndex() const {
    std::lock_guard lock(mutex_);
    return (writeCursor_ + 3) & 3;
}

void CursorRing::advanceWrite() {
    std::unique_lock lock(mutex_);
    const uint32_t next = nextSlot(writeCursor_);
    // Waiting instead of spinning; a stopped owner takes nothing more.
    condition_.wait(lock, [&] {
        return next != doneCursor_ || !running_.load();
    });
    // Still full here means the wait ended by a stop, so the cursor stays put.
    if (next == doneCursor_) {
        return;
    }
    writeCursor_ = next;
    lock.unlock();
    condition_.notify_all();
}

void CursorRing::resubmit() {
    {
        std::lock_guard lock(mutex_);
        // Steps back to the last written slot: write cursor 0 gives read cursor 3.
        readCursor_ = (writeCursor_ + 3) & 3;
    }
    condition_.notify_all();
}

std::optional<CursorRing::Taken> CursorRing::take() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [&] {
        return readCursor_ != writeCursor_ || !running_.load();
    });
    if (!running_.load()) {
        return std::nullopt;
    }
    Taken taken;
    taken.slot = readCursor_;
    readCursor_ = nextSlot(readCursor_);
    taken.newerWaiting = readCursor_ != writeCursor_;
    return taken;
}

bool CursorRing::newerWaiting() const {
    std::lock_guard lock(mutex_);
    return readCursor_ != writeCursor_;
}

void CursorRing::advanceDone() {
    {
        std::lock_guard lock(mutex_);
        doneCursor_ = nextSlot(doneCursor_);
    }
    condition_.notify_all();
}

void CursorRing::wake() {
    // Taking the mutex once orders the owner's change of its flag before any waiter's next test.
    { std::lock_guard lock(mutex_); }
    condition_.notify_all();
}

}  // namespace Ulvo
