#pragma once
// The ring of four slots that each render queue hands its work through: the producer fills the
// slot at the write cursor and hands it over (advanceWrite); the queue's thread takes the
// handed-over slots in order at the read cursor (take) and, when it has finished with one, moves
// the done cursor on (advanceDone). The producer never moves the write cursor onto the done
// cursor, so it refills a slot only after the thread has finished with it; where the done cursor
// starts decides how many slots may be handed over and unfinished at once (see the
// constructor).
//
// Threads: one producer and one taking thread; the three cursors change only under the ring's
// mutex, and every change that can end a wait is broadcast on its condition. Every wait also
// ends once the owner's running flag is false (the owner clears it, then calls wake), so a
// stopping queue never leaves its producer or its thread waiting.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace Ulvo {

class CursorRing {
public:
    static constexpr uint32_t slotCount = 4;

    // A slot the thread took, and whether another one was handed over after it (a newer slot
    // waits).
    struct Taken {
        uint32_t slot = 0;
        bool newerWaiting = false;

        bool operator==(const Taken&) const = default;
    };

    // Read and write cursors at 0, the done cursor at `firstDoneCursor`: 0 lets the producer
    // hand over three slots that the thread has not finished; 3 keeps the slot finished last
    // (slot 3 before any) out of its reach too, so two wait or are in processing while it fills
    // a third. `running` is the owner's flag, which outlives the ring; while it is false no
    // wait blocks.
    CursorRing(uint32_t firstDoneCursor, const std::atomic<bool>& running);
    CursorRing(const CursorRing&) = delete;
    CursorRing& operator=(const CursorRing&) = delete;

    // The slot after `slot`.
    static uint32_t nextSlot(uint32_t slot) {
        return (slot + 1) & 3;
    }

    // The producer's side.
    //
    // The slot the producer fills.
    uint32_t writeCursor() const;
    // The slot handed over last: the one before the write cursor.
    uint32_t previousIndex() const;
    // Hands over the slot at the write cursor: moves the write cursor to the next slot, waiting
    // while that slot is the done cursor, and wakes the thread. Once the owner stops it returns
    // without moving the cursor.
    void advanceWrite();
    // Has the thread take the slot handed over last once more.
    void resubmit();

    // The thread's side.
    //
    // The next handed-over slot, waiting for one; none once the owner stops.
    std::optional<Taken> take();
    // Whether a handed-over slot waits to be taken.
    bool newerWaiting() const;
    // Marks one more slot finished and wakes a producer waiting for it.
    void advanceDone();

    // Wakes every wait after the owner's running flag changed.
    void wake();

private:
    const std::atomic<bool>& running_;
    // Guarded by mutex_.
    uint32_t readCursor_ = 0;
    uint32_t writeCursor_ = 0;
    uint32_t doneCursor_;
    mutable std::mutex mutex_;
    std::condition_variable condition_;
};

}  // namespace Ulvo
