/*
 * Checks how an event raised by console code reaches the callbacks mods have registered for it. A
 * test sizes the event table, adds callbacks under an event index and a mod index, sorts them
 * where mod order matters, and raises the event on the fixture's memory and registers. The
 * recording callbacks append their number and the r4 they saw to one shared log, which the test
 * then compares with the calls it expects. Table and log outlive a single test, so the fixture
 * empties them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mod_callback_recorder.h"
#include "recomp/mods/mod_events.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace mod_events_test {

namespace {

using namespace recomp::mods;
using test_support::callback_calls;
using test_support::CallbackCall;
using test_support::recording_callback;

// Compares the register files byte for byte, so a change in a register the test never mentions
// still shows, and a NaN equals itself when its bits agree.
bool same_registers(const recomp_context& a, const recomp_context& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

class ModEventsTest : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        clear_event_callbacks();
        callback_calls().clear();
    }
    void TearDown() override {
        clear_event_callbacks();
    }
};

TEST_F(ModEventsTest, RaisingAnEventWithoutCallbacksChangesNothing) {
    resize_event_callbacks(2);
    // The callback sits on event 1 while event 0 is raised, so a lookup that is off by one would
    // show in the log.
    add_event_callback(1, 0, recording_callback<0>);
    ctx.r4 = 0x1234;
    const recomp_context before = ctx;
    recomp_trigger_event(rdram, &ctx, 0);
    EXPECT_TRUE(callback_calls().empty());
    EXPECT_TRUE(same_registers(ctx, before));
    EXPECT_EQ(recomp::load_u32(rdram, test_support::callback_marks), 0u);
}

// Mods 2, 0 and 1 register in that order on event 1 and 0, 1, 2 on event 2; the mod order is
// 2, 0, 1 for both.
TEST_F(ModEventsTest, CallbacksRunInModOrderEachFromTheRegistersTheEventWasRaisedWith) {
    test_support::OrderedMods mods;
    resize_event_callbacks(3);
    add_event_callback(1, 2, recording_callback<2>);
    add_event_callback(1, 0, recording_callback<0>);
    add_event_callback(1, 1, recording_callback<1>);
    add_event_callback(2, 0, recording_callback<10>);
    add_event_callback(2, 1, recording_callback<11>);
    add_event_callback(2, 2, recording_callback<12>);
    // Event 1 was already registered in mod order and has to stay as it is; event 2 was registered
    // as 10, 11, 12 and has to become 12, 10, 11.
    sort_event_callbacks(mods.manager);

    struct Case {
        uint32_t event;
        std::vector<int> order;
    };
    for (const Case& c : {Case{1, {2, 0, 1}}, Case{2, {12, 10, 11}}}) {
        callback_calls().clear();
        // The upper half is filled so that a callback given only the low 32 bits would log another
        // value.
        ctx.r4 = 0xFFFFFFFF80001234;
        ctx.r2 = 7;
        const recomp_context before = ctx;
        recomp_trigger_event(rdram, &ctx, c.event);
        std::vector<CallbackCall> expected;
        for (int number : c.order) {
            expected.push_back({number, 0xFFFFFFFF80001234});
        }
        EXPECT_EQ(callback_calls(), expected) << "event " << c.event;
        EXPECT_TRUE(same_registers(ctx, before)) << "the raising code goes on with its own registers";
        // Registers are separate for each callback but memory is shared: callback 12, for example,
        // leaves the word 12 at callback_marks + 48.
        for (int number : c.order) {
            EXPECT_EQ(recomp::load_u32(rdram, test_support::callback_marks + 4 * number), static_cast<uint32_t>(number))
                << "console memory keeps what a callback wrote";
        }
    }
}

// A callback raising another event: the inner event's callbacks see the outer callback's
// registers, and the outer event's next callback still sees the outer event's.
void raising_callback(uint8_t* rdram, recomp_context* ctx) {
    // Logged before the inner event is raised, so 100 comes ahead of the inner callback's entry.
    callback_calls().push_back({100, ctx->r4});
    ctx->r4 = 0x42;
    recomp_trigger_event(rdram, ctx, 1);
    // Set after the inner event has returned; the next outer callback must still log 0x41, not
    // 0x43.
    ctx->r4 = 0x43;
}

TEST_F(ModEventsTest, AnEventRaisedInsideACallbackKeepsBothRegisterFilesApart) {
    resize_event_callbacks(2);
    add_event_callback(0, 0, raising_callback);
    add_event_callback(0, 0, recording_callback<1>);
    add_event_callback(1, 0, recording_callback<2>);
    ctx.r4 = 0x41;
    recomp_trigger_event(rdram, &ctx, 0);
    EXPECT_EQ(callback_calls(), (std::vector<CallbackCall>{{100, 0x41}, {2, 0x42}, {1, 0x41}}));
    EXPECT_EQ(ctx.r4, 0x41u);
    EXPECT_EQ(event_count(), 2u);
    clear_event_callbacks();
    EXPECT_EQ(event_count(), 0u);
}

TEST_F(ModEventsTest, AnEventIndexOutsideTheTableEndsTheProcessNamingIt) {
    struct Case {
        std::size_t events;
        uint32_t index;
        const char* line;
    };
    // The first index equals the count, the lowest that is out of range; the last must be printed
    // as unsigned, not as -1.
    const Case cases[] = {
        {5, 5, "Event 5 triggered, but only 5 events have been registered!\n"},
        {0, 0, "Event 0 triggered, but only 0 events have been registered!\n"},
        {5, UINT32_MAX, "Event 4294967295 triggered, but only 5 events have been registered!\n"},
    };
    for (const Case& c : cases) {
        // The failing call ends its process, so it runs in a child; the table is resized there too
        // and the parent's stays empty.
        test_support::ChildOutcome outcome = test_support::run_in_child([&] {
            resize_event_callbacks(c.events);
            recomp_trigger_event(rdram, &ctx, c.index);
        });
        EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.out, c.line);
        std::vector<std::string> errors = test_support::lines_of(outcome.err);
        ASSERT_EQ(errors.size(), 2u) << outcome.err;
        EXPECT_EQ(errors[0], "Encountered an error with loaded mods: event index out of bounds");
        EXPECT_TRUE(errors[1].starts_with("Exiting with exit status '1'. Function recomp_trigger_event, at file "))
            << errors[1];
        EXPECT_NE(errors[1].find("dovoviroz/src/mod_events"), std::string::npos) << errors[1];
    }
}

}  // namespace

}  // namespace mod_events_test
