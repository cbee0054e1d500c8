// The four-slot ring both render queues hand their work through, on its own: how many slots a
// producer may hand over before it waits, the order the taking thread sees them in, the repeat
// of the slot handed over last, and a producer and a thread passing values through the slots at
// once (run again under ThreadSanitizer, which also checks that the ring orders each slot's
// writes before its reads).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "ulvo/cursor_ring.h"

namespace renderer_framebuffers_tests {
namespace cursor_ring_test {
namespace {

// Hands over slots until the ring refuses one (with the owner stopped, a full ring returns
// instead of waiting) and gives how many it took.
uint32_t handOversUntilFull(Ulvo::CursorRing& ring) {
    uint32_t handedOver = 0;
    for (uint32_t before = ring.writeCursor();; before = ring.writeCursor()) {
        ring.advanceWrite();
        if (ring.writeCursor() == before) {
            return handedOver;
        }
        handedOver++;
    }
}

TEST(CursorRing, TheFirstDoneCursorDecidesHowManySlotsAreHandedOverUnfinished) {
    struct Case {
        uint32_t firstDoneCursor;
        uint32_t handedOver;  // before the producer waits
    };
    for (const Case& c : {Case{0, 3}, Case{3, 2}}) {
        SCOPED_TRACE(c.firstDoneCursor);
        const std::atomic<bool> running{false};  // stopped: a full ring refuses instead of waiting
        Ulvo::CursorRing ring(c.firstDoneCursor, running);
        EXPECT_EQ(ring.writeCursor(), 0u);
        EXPECT_EQ(ring.previousIndex(), 3u);
        EXPECT_EQ(handOversUntilFull(ring), c.handedOver);
        EXPECT_EQ(ring.previousIndex(), c.handedOver - 1);

        // One finished slot makes room for exactly one more.
        ring.advanceDone();
        EXPECT_EQ(handOversUntilFull(ring), 1u);
        EXPECT_EQ(ring.writeCursor(), (c.handedOver + 1) & 3);
    }
}

TEST(CursorRing, TheThreadTakesSlotsInOrderAndSeesWhetherANewerOneWaits) {
    using Taken = Ulvo::CursorRing::Taken;
    const std::atomic<bool> running{true};
    Ulvo::CursorRing ring(0, running);
    EXPECT_FALSE(ring.newerWaiting());
    ring.advanceWrite();
    ring.advanceWrite();
    EXPECT_TRUE(ring.newerWaiting());
    EXPECT_EQ(ring.take(), (Taken{0, true}));
    EXPECT_EQ(ring.take(), (Taken{1, false}));
    EXPECT_FALSE(ring.newerWaiting());

    // A repeat gives the slot handed over last once more, and nothing after it.
    ring.resubmit();
    EXPECT_TRUE(ring.newerWaiting());
    EXPECT_EQ(ring.take(), (Taken{1, false}));
    EXPECT_EQ(ring.writeCursor(), 2u);
}

TEST(CursorRing, StoppingReleasesAProducerOnAFullRingAndAThreadOnAnEmptyOne) {
    std::atomic<bool> running{true};
    Ulvo::CursorRing full(3, running);
    full.advanceWrite();
    full.advanceWrite();  // full: the next slot is the done cursor
    Ulvo::CursorRing empty(0, running);

    std::thread producer([&] {
        full.advanceWrite();
    });
    std::optional<Ulvo::CursorRing::Taken> taken{Ulvo::CursorRing::Taken{}};
    std::thread consumer([&] {
        taken = empty.take();
    });
    running = false;
    full.wake();
    empty.wake();
    producer.join();
    consumer.join();
    EXPECT_EQ(full.writeCursor(), 2u);  // the waiting hand-over did not happen
    EXPECT_FALSE(taken.has_value());
}

// A producer writes the numbers 1 to `count` into the slots it hands over; the thread takes
// each slot, reads its number and finishes it. The thread sees every number once and in order:
// no slot was refilled before it was finished.
TEST(CursorRingThreads, AProducerAndAThreadPassEveryValueInOrder) {
    constexpr uint32_t count = 5000;
    for (const uint32_t firstDoneCursor : {0u, 3u}) {
        SCOPED_TRACE(firstDoneCursor);
        const std::atomic<bool> running{true};
        Ulvo::CursorRing ring(firstDoneCursor, running);
        std::array<uint32_t, Ulvo::CursorRing::slotCount> values{};

        std::thread producer([&] {
            for (uint32_t value = 1; value <= count; value++) {
                values[ring.writeCursor()] = value;
                ring.advanceWrite();
            }
        });
        std::vector<uint32_t> seen;
        seen.reserve(count);
        while (seen.size() < count) {
            const std::optional<Ulvo::CursorRing::Taken> taken = ring.take();
            ASSERT_TRUE(taken.has_value());
            seen.push_back(values[taken->slot]);
            ring.advanceDone();
        }
        producer.join();

        for (uint32_t i = 0; i < count; i++) {
            ASSERT_EQ(seen[i], i + 1) << "at " << i;
        }
    }
}

}  // namespace
}  // namespace cursor_ring_test
}  // namespace renderer_framebuffers_tests
