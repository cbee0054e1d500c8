// The runtime the game's thread tests run under treats host messages that find their queue full
// as the product does: the kinds the product requeues wait for room, the others are dropped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game_runtime.h"
#include "generated/routines.h"
#include "host/start_config.h"
#include "osrt/message_queues.h"
#include "recomp/calls.h"
#include "recomp/memory.h"
#include "support/child_process.h"

namespace game_runtime_test {

namespace {

using namespace generated_test;

constexpr uint32_t driver_entry = test_routine_base;
constexpr uint32_t driver_thread = 0x80400000;
constexpr uint32_t driver_stack_top = 0x80408000;
constexpr uint32_t full_queue = 0x80410000;  // one slot
constexpr uint32_t received = 0x80410100;
constexpr uint32_t filler = 100;

constexpr const char* kind_names[osrt::message_kind_count] = {
    "timer", "signal processor", "serial interface", "audio", "video interrupt", "cartridge", "display processor"};

// For each kind: a message of that kind is posted while the queue is full; the queue is then
// emptied and read again without blocking, which finds the message only if it was requeued.
void post_into_full_queue(uint8_t* rdram, recomp_context* ctx) {
    make_queue(rdram, ctx, full_queue, 1);
    for (std::size_t kind = 0; kind < osrt::message_kind_count; ++kind) {
        send(rdram, ctx, full_queue, filler);
        uint32_t message = 1 + static_cast<uint32_t>(kind);
        osrt::post_external_message(full_queue, message, false, static_cast<osrt::MessageKind>(kind));
        receive(rdram, ctx, full_queue);  // the filler; the posted message met a full queue
        bool arrived = recomp::call_routine(rdram, ctx, func_80088730, full_queue, received, 0) == 0 &&
                       recomp::load_u32(rdram, received) == message;
        game_runtime()->trace(std::string(kind_names[kind]) + (arrived ? " requeued" : " dropped"));
    }
    game_runtime()->finish_and_wait(rdram, ctx);
}

TEST(GameRuntime, HostMessagesMeetingAFullQueueAreRequeuedOrDroppedByKindAsInTheProduct) {
    auto outcome = test_support::run_in_child([] {
        GameRuntime& runtime = *new GameRuntime({.routines = {{driver_entry, post_into_full_queue}}});
        runtime.boot(driver_thread, driver_entry, 10, driver_stack_top);
        bool finished = runtime.wait_finished();
        std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
    });
    std::string expected;
    const auto product_flags = host::make_start_config(true).message_requeue_flags;
    for (std::size_t kind = 0; kind < osrt::message_kind_count; ++kind) {
        expected += std::string(kind_names[kind]) + (product_flags[kind] ? " requeued\n" : " dropped\n");
    }
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, expected);
}

}  // namespace

}  // namespace game_runtime_test
