// The library's timer list: insertion by expiry with differences, the timer interrupt against a
// test clock, the service's initialiser and the single-list removal.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "support/console_fixture.h"
#include "support/test_clock.h"

namespace timer_list_test {

namespace {

using recomp::load_u32;
using recomp::load_u64;
using recomp::store_u32;
using recomp::store_u64;

// This word holds the address of the head record, not the record itself, so the list can sit
// anywhere in console memory.
constexpr uint32_t list_head_word = 0x800B40B0;
constexpr uint32_t count_at_retrace = 0x8016BD60;
constexpr uint32_t retrace_interrupts = 0x8016BD64;
// A 64-bit value in two words, which is why the initialiser test dirties and checks current_time +
// 4 as well.
constexpr uint32_t current_time = 0x8016BD68;
// The count register's value when the timer was last armed. The interrupt takes the difference to
// the present count as the elapsed ticks.
constexpr uint32_t armed_count = 0x8016BD70;

// TimerRecord offsets.
constexpr uint32_t next = 0x00;
constexpr uint32_t previous = 0x04;
constexpr uint32_t interval = 0x08;
// A 64-bit count of ticks after the timer before it in the list, not an absolute delay. Only the
// first timer's value is its whole remaining time.
constexpr uint32_t remaining = 0x10;
constexpr uint32_t queue_word = 0x18;
constexpr uint32_t message_word = 0x1C;

constexpr uint32_t head = 0x80200000;
constexpr uint32_t queue = 0x80210000;
constexpr uint32_t received = 0x80211000;
constexpr uint64_t ticks_per_millisecond = 46875;

uint32_t timer(int index) {
    // The step of 0x20 is the full record size, so neighbouring timers never overlap and insert()
    // can fill a whole record.
    return 0x80201000 + 0x20 * index;
}

class TimerList : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);  // message calls deliver directly
        // The head's address must be in place before the initialiser runs, because it finds the
        // record to link to itself through this word.
        store_u32(rdram, list_head_word, head);
        call(func_80088C40);
        generated_test::make_queue(rdram, &ctx, queue, 8);
    }
    void TearDown() override {
        osrt::set_is_game_thread(false);
    }

    // Writes an unlinked timer and inserts it with its absolute delay; v0:v1 of the insertion.
    uint64_t insert(uint32_t t, uint64_t delay, uint64_t period = 0, uint32_t message_queue = 0, uint32_t message = 0) {
        // The filler leaves nonzero garbage in both links, so a link the insertion fails to write
        // shows up when listed() walks the list.
        recomp::fill_console(rdram, t, 0xEE, 0x20);
        store_u64(rdram, t + interval, period);
        store_u64(rdram, t + remaining, delay);
        store_u32(rdram, t + queue_word, message_queue);
        store_u32(rdram, t + message_word, message);
        call(func_80088E30, {t});
        return recomp::result_u64(&ctx);
    }

    // The listed timers in order, checking that the backward links mirror the forward ones.
    std::vector<uint32_t> listed() {
        std::vector<uint32_t> timers;
        uint32_t before = head;
        // The list is circular: the walk ends on returning to the head, and an empty list, whose
        // head points to itself, gives no timers.
        for (uint32_t t = load_u32(rdram, head + next); t != head; t = load_u32(rdram, t + next)) {
            EXPECT_EQ(load_u32(rdram, t + previous), before) << std::hex << t;
            timers.push_back(t);
            before = t;
            // Bounds the walk, since a broken link could form a loop that never passes the head.
            if (timers.size() > 16) {
                ADD_FAILURE() << "the list does not come back to its head";
                break;
            }
        }
        EXPECT_EQ(load_u32(rdram, head + previous), before);
        return timers;
    }

    uint64_t remaining_of(uint32_t t) {
        return load_u64(rdram, t + remaining);
    }

    // Receives with flag 0 until a call returns nonzero, which is how an empty queue ends the
    // loop. This drains the queue, so a later call sees only messages sent since.
    std::vector<uint32_t> messages() {
        std::vector<uint32_t> taken;
        while (recomp::call_routine(rdram, &ctx, func_80088730, queue, received, 0) == 0) {
            taken.push_back(load_u32(rdram, received));
        }
        return taken;
    }

    uint32_t count() {
        return recomp::call_routine(rdram, &ctx, func_80088280);
    }
};

TEST_F(TimerList, TheInitialiserEmptiesTheListAndClearsTheClockWords) {
    // SetUp has already run the initialiser, so the record and the clock words are dirtied first;
    // otherwise the zeros could be left over from that run.
    recomp::fill_console(rdram, head, 0xAB, 0x20);
    for (uint32_t word : {count_at_retrace, retrace_interrupts, current_time, current_time + 4}) {
        store_u32(rdram, word, 0xABABABAB);
    }
    call(func_80088C40);
    EXPECT_EQ(load_u32(rdram, head + next), head);
    EXPECT_EQ(load_u32(rdram, head + previous), head);
    for (uint32_t offset = 0x08; offset < 0x20; offset += 4) {
        EXPECT_EQ(load_u32(rdram, head + offset), 0u) << offset;
    }
    for (uint32_t word : {count_at_retrace, retrace_interrupts, current_time, current_time + 4}) {
        EXPECT_EQ(load_u32(rdram, word), 0u) << std::hex << word;
    }
}

TEST_F(TimerList, InsertionOrdersByExpiryPutsEqualDelaysFirstAndKeepsDifferences) {
    struct Step {
        int index;
        uint64_t delay;
        uint64_t stored;  // v0:v1, the difference to the timer before it
    };
    // Timer 2 goes between timers 1 and 0: it stores 100 - 50 = 50 and timer 0 drops from 50 to 0.
    // Timer 5 stores 0x100000010 - 300 = 0xFFFFFEE4, so the subtraction must borrow from the upper
    // word.
    const Step steps[] = {
        {0, 100, 100}, {1, 50, 50}, {2, 100, 50},  // equal to timer 0: placed before it
        {3, 300, 200}, {4, 0, 0},   {5, 0x100000010ull, 0x100000010ull - 300},
    };
    const std::vector<uint32_t> order = {timer(4), timer(1), timer(2), timer(0), timer(3), timer(5)};
    std::map<uint32_t, uint64_t> delays;
    // The sums are checked after each step, because an insertion must also reduce the timer behind
    // the new one or every later expiry would shift.
    for (const Step& step : steps) {
        EXPECT_EQ(insert(timer(step.index), step.delay), step.stored) << step.index;
        delays[timer(step.index)] = step.delay;
        // Every listed timer's remaining values, summed up to it, give its absolute delay.
        uint64_t sum = 0;
        for (uint32_t t : listed()) {
            sum += remaining_of(t);
            EXPECT_EQ(sum, delays[t]) << "after timer " << step.index << ", at " << std::hex << t;
        }
    }
    EXPECT_EQ(listed(), order);
}

TEST_F(TimerList, TheInterruptExpiresDueTimersSendsTheirMessagesAndArmsTheNextOne) {
    using std::chrono::microseconds;
    test_support::TestClock clock;
    uint32_t start = count();
    // Makes the present count the base of the elapsed time, as if the timer had been armed now.
    store_u32(rdram, armed_count, start);
    // 93750 ticks, exactly the 2000 microseconds the clock advances below.
    constexpr uint64_t elapsed = 2 * ticks_per_millisecond;
    const uint32_t silent = timer(0), periodic = timer(1), later = timer(2);
    insert(periodic, elapsed, 50000, queue, 0xB);
    insert(silent, elapsed);  // one-shot without a queue, due exactly now: goes first
    insert(later, 200000, 0, queue, 0xD);
    ASSERT_EQ(listed(), (std::vector<uint32_t>{silent, periodic, later}));

    clock.advance(microseconds(2000));
    call(func_80088C94);
    // The silent timer took the elapsed ticks and is unlinked; the periodic one, due with it,
    // sent its message and came back with its interval, ahead of the later one.
    EXPECT_EQ(load_u32(rdram, silent + next), 0u);
    EXPECT_EQ(load_u32(rdram, silent + previous), 0u);
    EXPECT_EQ(messages(), std::vector<uint32_t>{0xB});
    EXPECT_EQ(listed(), (std::vector<uint32_t>{periodic, later}));
    EXPECT_EQ(remaining_of(periodic), 50000u);
    // The later timer first stores 200000 - 93750 = 106250. Putting the periodic one back ahead of
    // it takes off another 50000, leaving 56250.
    EXPECT_EQ(remaining_of(later), 200000u - elapsed - 50000u);
    EXPECT_EQ(load_u32(rdram, armed_count), start + elapsed);

    clock.advance(microseconds(1000));
    call(func_80088C94);  // not due yet: its remaining shrinks and the compare is armed again
    EXPECT_TRUE(messages().empty());
    // 50000 - 46875 = 3125 ticks are left. Only the first timer shrinks, as the later one is
    // stored relative to it.
    EXPECT_EQ(remaining_of(periodic), 50000u - ticks_per_millisecond);
    EXPECT_EQ(load_u32(rdram, armed_count), start + elapsed + ticks_per_millisecond);
}

TEST_F(TimerList, AnEmptiedListClearsTheArmedCountAndAnEmptyOneIsLeftAlone) {
    test_support::TestClock clock;
    // An arbitrary marker: with an empty list the interrupt must return without writing this word.
    store_u32(rdram, armed_count, 0x1234);
    call(func_80088C94);
    EXPECT_EQ(load_u32(rdram, armed_count), 0x1234u);

    // With no time elapsed, a delay of 0 is already due, so one interrupt empties the list.
    store_u32(rdram, armed_count, count());
    insert(timer(0), 0, 0, queue, 0x5);
    call(func_80088C94);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(messages(), std::vector<uint32_t>{0x5});
    EXPECT_EQ(load_u32(rdram, armed_count), 0u);
}

TEST_F(TimerList, ArmingKeepsTheCountValueOfTheMoment) {
    test_support::TestClock clock(std::chrono::seconds(3));
    // The interval is wider than 32 bits, yet the armed count must be the present count and not a
    // deadline computed from it.
    call_with(func_80088DD0, recomp::Word64{0x123456789ull});
    EXPECT_EQ(load_u32(rdram, armed_count), count());
    EXPECT_EQ(count(), static_cast<uint32_t>(3 * 1000 * ticks_per_millisecond));
}

TEST_F(TimerList, RemovalFromASingleListRelinksAroundTheElementOnly) {
    constexpr uint32_t link = 0x80300000;
    constexpr uint32_t a = 0x80300010, b = 0x80300020, c = 0x80300030, stranger = 0x80300040;
    struct Case {
        uint32_t first;
        uint32_t removed;
        std::vector<uint32_t> expected;  // the chain from the link word
    };
    // The cases remove the first, middle and last element, then one that is not listed, then one
    // from an empty list. Removing the first must change the link word itself.
    const Case cases[] = {
        {a, a, {b, c}}, {a, b, {a, c}}, {a, c, {a, b}}, {a, stranger, {a, b, c}}, {0, a, {}},
    };
    for (const Case& test : cases) {
        // The links are rebuilt for each case because the removal before it changed them.
        store_u32(rdram, link, test.first);
        store_u32(rdram, a, b);
        store_u32(rdram, b, c);
        store_u32(rdram, c, 0);
        // The stranger points into the list, so following its link without first finding it there
        // would disturb the chain.
        store_u32(rdram, stranger, a);
        call(func_80088C00, {link, test.removed});
        std::vector<uint32_t> chain;
        // The limit of 8 ends the walk if a bad relink makes the chain circular.
        for (uint32_t element = load_u32(rdram, link); element != 0 && chain.size() < 8;
             element = load_u32(rdram, element)) {
            chain.push_back(element);
        }
        EXPECT_EQ(chain, test.expected) << std::hex << test.removed;
        EXPECT_EQ(load_u32(rdram, stranger), a) << "an element outside the list is not touched";
    }
}

}  // namespace

}  // namespace timer_list_test
