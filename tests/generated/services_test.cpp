#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "generated/routines.h"
#include "osrt/callbacks.h"
#include "osrt/events.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace services_test {

namespace {

using recomp::load_u32;

// The serial start-up under the runtime's host versions of the console library, called from
// a game thread that runs no console thread (nothing blocks there).
class SerialStartUp : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);
        osrt::InputCallbacks input{};
        input.get_connected_device_info = [](int i) {
            return i == 0 ? osrt::ConnectedDeviceInfo{1, 1} : osrt::ConnectedDeviceInfo{0, 0};
        };
        osrt::set_callbacks({}, {}, {}, input, {}, {}, {}, {});
    }
    void TearDown() override {
        osrt::set_is_game_thread(false);
    }

    uint32_t queue_field(uint32_t queue, uint32_t offset) {
        return load_u32(rdram, queue + offset);
    }
};

TEST_F(SerialStartUp, ClearsItsBlockGivesTheAccessTokenAndStartsTheControllers) {
    recomp::fill_console(rdram, 0x8016B4F0, 0xEE, 0x60);

    call(func_8007B6C0);

    // The access queue holds the token: the first thread that asks gets the serial interface.
    constexpr uint32_t access_queue = 0x8016B538;
    EXPECT_EQ(queue_field(access_queue, osrt::queue_record::capacity), 1u);
    EXPECT_EQ(queue_field(access_queue, osrt::queue_record::buffer), 0x8016B51Cu);
    EXPECT_EQ(queue_field(access_queue, osrt::queue_record::valid_count), 1u);
    EXPECT_EQ(load_u32(rdram, 0x8016B51C), 0x8016B534u);
    EXPECT_EQ(load_u32(rdram, 0x8016B534), 0u);  // the token word

    // The event queue, registered for serial-interface events.
    constexpr uint32_t event_queue = 0x8016B4F0;
    EXPECT_EQ(queue_field(event_queue, osrt::queue_record::capacity), 4u);
    EXPECT_EQ(queue_field(event_queue, osrt::queue_record::buffer), 0x8016B508u);
    EXPECT_EQ(queue_field(event_queue, osrt::queue_record::valid_count), 0u);
    {
        std::lock_guard lock(osrt::events_mutex());
        osrt::EventMessage event = osrt::registered_event_message(5);
        EXPECT_EQ(event.queue, event_queue);
        EXPECT_EQ(event.message, 0x8016B518u);
    }

    // Controller 0 with a rumble pak; the others report nothing connected.
    EXPECT_EQ(recomp::load_u8(rdram, 0x8016B530), 0b0001);
    EXPECT_EQ(load_u32(rdram, 0x8016B520), 0x00050100u);
    EXPECT_EQ(recomp::load_u8(rdram, 0x8016B524 + 3), 8u);
    EXPECT_EQ(load_u32(rdram, 0x8016B518), 0u);  // inside the cleared block; the message value is its address
    EXPECT_EQ(ctx.r29, recomp::sign_extend(stack_top));
}

using RuntimeServices = test_support::ConsoleTest;

TEST_F(RuntimeServices, AccessorsGiveTheEventQueueAndTheControllerStatusRecords) {
    EXPECT_EQ(call(func_8007B764, {}), 0x8016B4F0u);
    EXPECT_EQ(call(func_8007B774, {}), 0x8016B520u);
}

TEST_F(RuntimeServices, EmptyCallChangesNoRegisterButA0) {
    for (unsigned n = 1; n < 32; ++n) {
        recomp::gpr_at(&ctx, n) = 0x1111111111111111ull * (n % 15 + 1);
    }
    recomp_context before = ctx;
    call(func_8007B960);
    before.r4 = recomp::sign_extend(0x80000400);
    EXPECT_EQ(std::memcmp(&before, &ctx, offsetof(recomp_context, f0)), 0);
}

}  // namespace

}  // namespace services_test
