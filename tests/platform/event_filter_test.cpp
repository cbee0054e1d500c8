// Filters chained in front of SDL's event queue: what they see, what they drop, and what is
// left of one whose owner is gone. Events are queued by the test itself, so other windows on
// the same display do not matter.
#include "platform/event_filter.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace event_filter_test {

namespace {

using platform::EventFilter;
using platform::SystemEvent;

// SDL's event queue, without a window (no display needed).
class EventFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // Queues a key press; true when it reached the queue (no filter dropped it).
    static bool keyPressArrives(SDL_Scancode scancode) {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        SDL_PushEvent(&event);
        SDL_Event queued;
        return SDL_PeepEvents(&queued, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYDOWN) == 1 &&
               queued.key.keysym.scancode == scancode;
    }
};

TEST_F(EventFilterTest, TheNewestFilterSeesEventsFirstAndTheEarlierAnswersTheRest) {
    std::vector<uint32_t> seenByEarlier;
    std::unique_ptr<EventFilter> earlier = EventFilter::install([&](const SystemEvent& event) {
        seenByEarlier.push_back(event.key_down_scancode().value_or(0));
        return event.key_down_scancode() == SDL_SCANCODE_F2;
    });
    std::vector<uint32_t> seenByLater;
    std::unique_ptr<EventFilter> later = EventFilter::install([&](const SystemEvent& event) {
        seenByLater.push_back(event.key_down_scancode().value_or(0));
        return event.key_down_scancode() == SDL_SCANCODE_F1;
    });

    EXPECT_FALSE(keyPressArrives(SDL_SCANCODE_F1));  // consumed by the later filter
    EXPECT_FALSE(keyPressArrives(SDL_SCANCODE_F2));  // passed on, dropped by the earlier one
    EXPECT_TRUE(keyPressArrives(SDL_SCANCODE_F3));
    EXPECT_EQ(seenByLater, (std::vector<uint32_t>{58, 59, 60}));
    EXPECT_EQ(seenByEarlier, (std::vector<uint32_t>{59, 60}));
}

TEST_F(EventFilterTest, AFilterWhoseOwnerIsGoneOnlyPassesEventsOn) {
    int earlierCalls = 0;
    std::unique_ptr<EventFilter> earlier = EventFilter::install([&](const SystemEvent& event) {
        ++earlierCalls;
        return event.key_down_scancode() == SDL_SCANCODE_F4;
    });
    int laterCalls = 0;
    std::unique_ptr<EventFilter> later = EventFilter::install([&](const SystemEvent&) {
        ++laterCalls;
        return true;
    });
    EXPECT_FALSE(keyPressArrives(SDL_SCANCODE_F3));
    later.reset();
    EXPECT_TRUE(keyPressArrives(SDL_SCANCODE_F3));
    EXPECT_FALSE(keyPressArrives(SDL_SCANCODE_F4));
    EXPECT_EQ(laterCalls, 1);
    EXPECT_EQ(earlierCalls, 2);

    // With every owner gone the events are kept.
    earlier.reset();
    EXPECT_TRUE(keyPressArrives(SDL_SCANCODE_F4));
    EXPECT_EQ(earlierCalls, 2);
}

TEST_F(EventFilterTest, OnlyKeyPressesHaveAScanCode) {
    std::vector<bool> scancodes;
    std::unique_ptr<EventFilter> filter = EventFilter::install([&](const SystemEvent& event) {
        scancodes.push_back(event.key_down_scancode().has_value());
        return false;
    });
    SDL_Event release{};
    release.type = SDL_KEYUP;
    release.key.keysym.scancode = SDL_SCANCODE_F1;
    SDL_PushEvent(&release);
    EXPECT_TRUE(keyPressArrives(SDL_SCANCODE_F1));
    EXPECT_EQ(scancodes, (std::vector<bool>{false, true}));
}

}  // namespace

}  // namespace event_filter_test
