// The rumble service: its module routines, the port settings, the ready test and the tick on
// synthetic port records, and its thread under the real runtime with faked host controllers
// and motors, and the host's pak probe and rumble probe faked through the pak hooks.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "rumble_fixture.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace rumble_service_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;

// The three low bits of a port's flag word are 1, 2 and 4. The value 7 has all of them set.
constexpr uint32_t running = 7;  // set up, ready, motor running
// Set up and ready as above, but without bit 4, so the motor is off.
constexpr uint32_t stopped = 3;

// Runs the routines on hand-written port records while no service thread exists. A wake-up message
// therefore stays in the request queue, where a test can count it.
class RumbleService : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);
        // Registration has to come before the queues are made: it clears the 992-byte (0x3E0)
        // record, and the queues lie inside it at 0x3A0 and 0x3BC.
        call(func_80050448);
        make_queue(rdram, &ctx, rumble_request_queue, 1);
        make_queue(rdram, &ctx, rumble_reply_queue, 1);
    }
    void TearDown() override {
        // Takes back the mark made in SetUp, so that it does not last beyond this test.
        osrt::set_is_game_thread(false);
    }

    // Writes the four words straight into the record and bypasses the game's own setter, so a test
    // can start from a state such as a motor halfway through its run.
    void set_port(uint32_t port, uint32_t flags, uint32_t elapsed, uint32_t run, uint32_t pause) {
        store_u32(rdram, rumble_flags(port), flags);
        store_u32(rdram, rumble_elapsed(port), elapsed);
        store_u32(rdram, rumble_run_time(port), run);
        store_u32(rdram, rumble_pause_time(port), pause);
    }
    // Wake-ups sent and not yet taken. Nothing here receives them, so the count falls back to 0
    // only when a test makes the queue again.
    uint32_t requests() const {
        return queued_messages(rdram, rumble_request_queue);
    }
};

TEST_F(RumbleService, RegistrationPreparesTheRecordAndTheStackRequestSetsTheStack) {
    // Filled with 0xEE first, so that a byte the registration leaves untouched shows up in the
    // count of nonzero bytes.
    recomp::fill_console(rdram, rumble_service, 0xEE, 992);
    call(func_80050448);
    uint32_t nonzero = 0;
    for (uint32_t address = rumble_service; address < rumble_service + 992; ++address) {
        nonzero += load_u8(rdram, address) != 0;
    }
    EXPECT_EQ(load_u32(rdram, rumble_service), 0x8016B4F0u);  // the serial event queue
    // The priority the thread is later started with; the started line of the thread test reports
    // the same 140.
    EXPECT_EQ(load_u32(rdram, rumble_service + 0x1E4), 140u);
    // No stack yet: address 0, with a size of 512 bytes beside it.
    EXPECT_EQ(load_u32(rdram, rumble_service + 0x1E8), 0u);
    EXPECT_EQ(load_u32(rdram, rumble_service + 0x1EC), 512u);
    // The queue address 0x8016B4F0 has four nonzero bytes, 140 (0x8C) has one and 512 (0x200) has
    // one. Six in total means the rest of the record is zero.
    EXPECT_EQ(nonzero, 4u + 1 + 1);

    // The size 2053 is cut down to 2048, while the odd address is stored as given.
    EXPECT_EQ(call(func_8005058C, {0x80123457, 2053}), rumble_service);
    EXPECT_EQ(load_u32(rdram, rumble_service + 0x1E8), 0x80123457u);
    EXPECT_EQ(load_u32(rdram, rumble_service + 0x1EC), 2048u);
}

// The allocator callback of a full memory region.
constexpr uint32_t refusing_allocator = test_routine_base;
void refuse_allocation(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, 0);
}

TEST_F(RumbleService, WithoutAStackTheServiceThreadIsNotStarted) {
    // The game routine gets its allocator as a console address, so the host function has to be
    // mapped to that address before the call.
    install_function_map({{refusing_allocator, refuse_allocation}});
    // Marks 0x1E0 bytes from the thread at 0x1F0 up to 0x3D0, which takes in the first words of
    // both queues. Marks that survive show that nothing was created there.
    recomp::fill_console(rdram, rumble_service + 0x1F0, 0xEE, 0x1B0 + 0x30);
    // A refused allocation is answered with -1, and the stack address stays 0.
    EXPECT_EQ(call(func_800504A0, {refusing_allocator, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(load_u32(rdram, rumble_service + 0x1E8), 0u);
    EXPECT_EQ(load_u32(rdram, rumble_service + 0x1F0), 0xEEEEEEEEu);  // no thread
    EXPECT_EQ(load_u32(rdram, rumble_request_queue), 0xEEEEEEEEu);    // no queues
    EXPECT_EQ(load_u32(rdram, rumble_reply_queue), 0xEEEEEEEEu);
}

TEST_F(RumbleService, APortsTimesAreSetAndItIsReadyOnlyWhenSetUpWithItsMotorReady) {
    // The setter returns the address of the port's record, here 0x80164600 + 4 + 2 * 120 =
    // 0x801646F4.
    EXPECT_EQ(call(func_800506A0, {2, 700, 90}), rumble_port(2));
    EXPECT_EQ(load_u32(rdram, rumble_run_time(2)), 700u);
    EXPECT_EQ(load_u32(rdram, rumble_pause_time(2)), 90u);
    std::string ready;
    // Goes through the eight combinations of the three bits, so the position in the string is the
    // flag value. The ones stand at 3 and 7: bits 1 and 2 are both needed, and the motor bit makes
    // no difference.
    for (uint32_t flags = 0; flags < 8; ++flags) {
        store_u32(rdram, rumble_flags(1), flags);
        ready += std::to_string(call(func_80050670, {1}));
    }
    EXPECT_EQ(ready, "00010001");
}

TEST_F(RumbleService, TheResetForgetsTimesAndSetUpButNotTheMotorsState) {
    for (uint32_t port = 0; port < 4; ++port) {
        set_port(port, running, 5, 10, 20);
    }
    call(func_800505D0);
    for (uint32_t port = 0; port < 4; ++port) {
        // 7 without bit 1 is 6: the port has to be set up again, but the record still knows that
        // its motor is running.
        EXPECT_EQ(load_u32(rdram, rumble_flags(port)), 6u) << port;
        EXPECT_EQ(load_u32(rdram, rumble_elapsed(port)), 5u) << port;
        // The two words are combined with OR, so the result is 0 only if both are 0.
        EXPECT_EQ(load_u32(rdram, rumble_run_time(port)) | load_u32(rdram, rumble_pause_time(port)), 0u) << port;
    }
}

// A running motor is measured against its run time and a stopped one against its pause; reaching
// the limit is enough, as 3 + 7 = 10 shows. With a run time of 0 the elapsed time stands still,
// and only a motor still running causes a wake-up.
TEST_F(RumbleService, TheTickAdvancesEachPortAndWakesTheThreadWhenAMotorMustSwitch) {
    struct Case {
        const char* name;
        uint32_t flags, elapsed, run, pause, step;
        uint32_t elapsed_after;
        bool wakes;
    };
    const Case cases[] = {
        {"running without pause keeps running", running, 3, 10, 0, 50, 0, false},
        {"running, its run not over", running, 3, 10, 5, 6, 9, false},
        {"running, its run over", running, 3, 10, 5, 7, 10, true},
        {"stopped, its pause not over", stopped, 3, 10, 5, 1, 4, false},
        {"stopped, its pause over", stopped, 3, 10, 5, 2, 5, true},
        {"stopped without pause", stopped, 0, 10, 0, 1, 1, true},
        {"a port without a pak asks too", 0, 0, 10, 0, 1, 1, true},
        {"no rumble wanted, running", running, 3, 0, 5, 9, 3, true},
        {"no rumble wanted, stopped", stopped, 3, 0, 5, 9, 3, false},
        {"times compare unsigned", running, 0x7FFFFFFF, 0x80000000, 5, 1, 0x80000000, true},
    };
    for (const Case& c : cases) {
        for (uint32_t port = 0; port < 4; ++port) {
            // A stopped port with no run time asks for nothing, so a message can come only from
            // port 2.
            set_port(port, stopped, 0, 0, 0);
        }
        set_port(2, c.flags, c.elapsed, c.run, c.pause);
        call(func_800506C8, {c.step});
        EXPECT_EQ(load_u32(rdram, rumble_elapsed(2)), c.elapsed_after) << c.name;
        EXPECT_EQ(requests(), c.wakes ? 1u : 0u) << c.name;
        // The tick leaves the flags as they were even when a motor is due to switch; the switching
        // is left to the woken thread.
        EXPECT_EQ(load_u32(rdram, rumble_flags(2)), c.flags) << c.name;
        // Empties the queue, or a message from this case would be counted in the next one.
        make_queue(rdram, &ctx, rumble_request_queue, 1);
    }
}

TEST_F(RumbleService, ATickOf0DoesNothingAndTicksBeforeTheThreadRunsLeaveOneMessage) {
    set_port(0, stopped, 3, 10, 5);
    // Already well past its run of 10, so it would ask for a switch at once if a step of 0 were
    // handled like the others.
    set_port(3, running, 30, 10, 5);
    call(func_800506C8, {0});
    EXPECT_EQ(load_u32(rdram, rumble_elapsed(0)), 3u);
    EXPECT_EQ(load_u32(rdram, rumble_elapsed(3)), 30u);
    EXPECT_EQ(requests(), 0u);

    // Port 3 is overdue in both ticks, yet one message is left. Port 0 still advances with each
    // tick, from 3 through 4 to 5.
    call(func_800506C8, {1});
    call(func_800506C8, {1});
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(load_u32(rdram, rumble_elapsed(0)), 5u);
}

TEST_F(RumbleService, TheSynchronousRequestWakesTheThreadAndWaitsForItsReply) {
    // The request blocks until a reply arrives. With no thread to give one, the reply must be
    // waiting beforehand or the call would not return.
    send(rdram, &ctx, rumble_reply_queue, 0);  // the thread's reply, already given
    call(func_80050620);
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(queued_messages(rdram, rumble_reply_queue), 0u);
    EXPECT_EQ(load_u32(rdram, rumble_request_flag), 0u);
}

TEST_F(RumbleService, EffectsPlayByNumberWhileRumbleIsAllowedAndNoSceneRuns) {
    call(func_8004FF60);
    EXPECT_EQ(load_u32(rdram, rumble_effect_table), 0x800AB278u);
    constexpr uint32_t script = 0x80300000;
    // One step of three words, 40, 41 and 42, followed by three zeros that end the script. The
    // first word becomes the port's run time.
    for (uint32_t i = 0; i < 6; ++i) {
        store_u32(rdram, script + 4 * i, i < 3 ? 40 + i : 0);
    }
    // The table holds one 4-byte script address per effect number, so effect 2 is at offset 8.
    store_u32(rdram, 0x800AB278 + 4 * 2, script);  // effect 2 of the game's table
    call(func_8007C2E0);
    call(func_8004FF60);
    struct Case {
        uint8_t enabled;
        uint32_t scene;
        bool plays;
    };
    // The enabling byte counts as set for any nonzero value tried, 0x80 included. A nonzero scene
    // word blocks the effect even when rumble is enabled.
    for (Case c : {Case{1, 0, true}, Case{0, 0, false}, Case{1, 1, false}, Case{0x80, 0, true}}) {
        // Cleared for each case, so that an effect started by the previous one is not taken for a
        // new one.
        store_u32(rdram, rumble_effect_step(3), 0);
        store_u32(rdram, rumble_run_time(3), 0);
        recomp::store_u8(rdram, 0x800AB2AC, c.enabled);
        store_u32(rdram, 0x80163BA8, c.scene);
        call(func_8004FF80, {3, 2});
        EXPECT_EQ(load_u32(rdram, rumble_effect_step(3)), c.plays ? script : 0u) << int(c.enabled) << " " << c.scene;
        EXPECT_EQ(load_u32(rdram, rumble_run_time(3)), c.plays ? 40u : 0u);
    }
}

// --- the service thread under the runtime --------------------------------------------------------

// The faked host: what each port holds, the motors switched, and the rumble probe, which
// answers like the host's (11 for a pad that can vibrate) or as a test sets it.
struct Device {
    uint32_t device;
    uint32_t accessory;
};
// In port order: a pad with a rumble pak, a pad with nothing in it, a pad with another kind of
// pak, and no controller.
std::array<Device, 4> devices = {Device{1, 1}, Device{1, 0}, Device{1, 2}, Device{0, 0}};
std::array<uint32_t, 4> probe_answers = {11, 1, 2, 1};
// Counts device_info calls by port; run_service clears port 0's count to measure set-up attempts.
std::array<std::atomic<int>, 4> device_queries{};

void trace(const std::string& line) {
    game_runtime()->trace(line);
}

osrt::ConnectedDeviceInfo device_info(int port) {
    ++device_queries[port];
    return {devices[port].device, devices[port].accessory};
}
void set_motor(int port, bool on) {
    trace("motor " + std::to_string(port) + (on ? " on" : " off"));
}
void rumble_probe(uint8_t*, recomp_context* ctx) {
    // The hook finds the port in the low byte of register r30 and not among the call's arguments.
    int port = static_cast<int8_t>(ctx->r30);
    trace("probe port " + std::to_string(port));
    recomp::set_result(ctx, probe_answers[port]);
}
// The host's pak probe, which the game's pak mount calls first: it answers "no controller",
// which the rumble probe overrides.
void probe_pak(uint8_t* rdram, recomp_context* ctx) {
    // The token is a message in the queue at 0x8016B538, so an empty queue means that it is held
    // during the probe.
    trace("pak probe port " + std::to_string(recomp::argument(rdram, ctx, 1)) + ", token held " +
          std::to_string(queued_messages(rdram, 0x8016B538) == 0) + ", event queue " +
          std::to_string(recomp::argument(rdram, ctx, 0) == 0x8016B4F0));
    recomp::set_result(ctx, 1);
}

void tick(uint8_t* rdram, recomp_context* ctx, uint32_t step) {
    // Traced before the call: the service thread outranks the test thread (140 against 10), so its
    // motor lines appear before the tick returns.
    trace("tick " + std::to_string(step));
    recomp::call_routine(rdram, ctx, func_800506C8, step);
}
void set_times(uint8_t* rdram, recomp_context* ctx, uint32_t port, uint32_t run, uint32_t pause) {
    recomp::call_routine(rdram, ctx, func_800506A0, port, run, pause);
}
std::string ready_ports(uint8_t* rdram, recomp_context* ctx) {
    std::string ready = "ready";
    for (uint32_t port = 0; port < 4; ++port) {
        ready += " " + std::to_string(recomp::call_routine(rdram, ctx, func_80050670, port));
    }
    return ready;
}

constexpr uint32_t test_thread = 0x80600000;
constexpr uint32_t test_entry = test_routine_base;
constexpr uint32_t test_stack_top = 0x80608000;
constexpr uint32_t service_stack = 0x80500000;

void run_service(uint8_t* rdram, recomp_context* ctx) {
    start_idle_thread(rdram, ctx);
    recomp::call_routine(rdram, ctx, func_8007B6C0);  // the serial interface and the controllers
    recomp::call_routine(rdram, ctx, func_80050448);
    // The stack is given before the start, so the start has no need of the allocator and reports 0
    // bytes.
    recomp::call_routine(rdram, ctx, func_8005058C, service_stack, 2053);
    uint32_t allocated = recomp::call_routine(rdram, ctx, func_800504A0, 0x8007C214, 0);
    trace("started: " + std::to_string(allocated) + " bytes allocated, priority " +
          std::to_string(load_u32(rdram, rumble_service + 0x1F0 + 0x04)) + ", requests waiting " +
          std::to_string(queued_messages(rdram, rumble_request_queue)));

    // The vibrating pad on port 0: set up at its first start, then run 10 and pause 5.
    set_times(rdram, ctx, 0, 10, 5);
    // The motor is stopped and its pause of 5 is reached at once, so this tick wakes the thread,
    // which sets up the pak and switches the motor on.
    tick(rdram, ctx, 5);
    trace(ready_ports(rdram, ctx));
    // This tick stays below the run of 10, the next one of 6 ends it, and the tick of 5 after that
    // completes the pause.
    tick(rdram, ctx, 4);
    tick(rdram, ctx, 6);
    tick(rdram, ctx, 5);

    // Without a pause the motor keeps running however much time passes.
    set_times(rdram, ctx, 0, 10, 0);
    tick(rdram, ctx, 50);
    tick(rdram, ctx, 50);
    // With no pause the tick puts the elapsed time back to 0 instead of adding to it, so neither
    // tick of 50 wakes the thread.
    trace("elapsed " + std::to_string(load_u32(rdram, rumble_elapsed(0))));

    // No rumble wanted: the running motor stops at the next service, its pak set up again and
    // three switches off made.
    set_times(rdram, ctx, 0, 0, 0);
    tick(rdram, ctx, 1);
    // The motor is off by now and no rumble is wanted, so this tick adds nothing but its own line.
    tick(rdram, ctx, 1);

    // A motor that cannot be switched on three times leaves the port not ready.
    store_u32(rdram, rumble_port(0) + 0x10, 0);  // the pak record's status: not initialised
    set_times(rdram, ctx, 0, 10, 0);
    // The pause is 0, so the stopped motor is due at once. No motor line follows, and the flags
    // drop from 3 to 1: still set up, no longer ready.
    tick(rdram, ctx, 1);
    trace("flags " + std::to_string(load_u32(rdram, rumble_flags(0))) + ", " + ready_ports(rdram, ctx));

    // The synchronous request after a reset sets every port up again and waits: port 1 holds
    // nothing, port 2 a pak that is new (no rumble pak), port 3 has no controller.
    recomp::call_routine(rdram, ctx, func_800505D0);
    trace("request");
    recomp::call_routine(rdram, ctx, func_80050620);
    trace("replied: " + ready_ports(rdram, ctx) + ", pak changed " + std::to_string(load_u32(rdram, 0x8014781C)));

    // A pad that is not a standard controller: the rumble pak's set-up is tried three times.
    devices[0] = {2, 1};
    // Cleared here so that the count covers this one request.
    device_queries[0] = 0;
    recomp::call_routine(rdram, ctx, func_800505D0);
    trace("request");
    recomp::call_routine(rdram, ctx, func_80050620);
    trace("replied: " + ready_ports(rdram, ctx) + ", set-up attempts " + std::to_string(device_queries[0]));

    // Without the host's rumble probe the mount's own answer counts: no controller.
    devices[0] = {1, 1};
    // Installed again without a rumble probe, so the 1 from probe_pak stands and port 0 ends up
    // not ready.
    generated::install_controller_pak_hooks({.probe = probe_pak});
    recomp::call_routine(rdram, ctx, func_800505D0);
    trace("request");
    recomp::call_routine(rdram, ctx, func_80050620);
    trace("replied: " + ready_ports(rdram, ctx));
    // Lets wait_finished return in the child's main function, after which the trace is printed.
    game_runtime()->finish_and_wait(rdram, ctx);
}

TEST(RumbleServiceThread, SetsPaksUpAndSwitchesTheMotorsUnderTheSerialToken) {
    // The child prints its trace to standard output and the parent compares the text as a whole,
    // so the order of the lines is tested too.
    auto outcome = test_support::run_in_child([] {
        GameRuntime& runtime = *new GameRuntime(
            {.routines = {{test_entry, run_service}}, .input = {nullptr, nullptr, set_motor, device_info}});
        // The hooks have to be in place before the boot, since the first tick in run_service
        // already leads to a pak probe.
        generated::install_controller_pak_hooks({.probe = probe_pak, .rumble_probe = rumble_probe});
        runtime.boot(test_thread, test_entry, 10, test_stack_top);
        bool finished = runtime.wait_finished();
        // If the test thread does not finish, the extra line makes the comparison fail and the
        // trace shows how far it got.
        std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    // In the synchronous requests, ports 1 and 3 have no probe lines because they hold no pak.
    // Port 2 is probed each time because the reset before it cleared its set-up. The three
    // motor-off lines come only where the pak's set-up succeeded.
    EXPECT_EQ(outcome.out,
              "started: 0 bytes allocated, priority 140, requests waiting 0\n"
              "tick 5\n"
              "pak probe port 0, token held 1, event queue 1\n"
              "probe port 0\n"
              "motor 0 on\n"
              "ready 1 0 0 0\n"
              "tick 4\n"
              "tick 6\n"
              "motor 0 off\n"
              "tick 5\n"
              "motor 0 on\n"
              "tick 50\n"
              "tick 50\n"
              "elapsed 0\n"
              "tick 1\n"
              "pak probe port 0, token held 1, event queue 1\n"
              "probe port 0\n"
              "motor 0 off\n"
              "motor 0 off\n"
              "motor 0 off\n"
              "tick 1\n"
              "tick 1\n"
              "flags 1, ready 0 0 0 0\n"
              "request\n"
              "pak probe port 0, token held 1, event queue 1\n"
              "probe port 0\n"
              "motor 0 off\n"
              "motor 0 off\n"
              "motor 0 off\n"
              "pak probe port 2, token held 1, event queue 1\n"
              "probe port 2\n"
              "replied: ready 1 0 0 0, pak changed 1\n"
              "request\n"
              "pak probe port 0, token held 1, event queue 1\n"
              "probe port 0\n"
              "pak probe port 2, token held 1, event queue 1\n"
              "probe port 2\n"
              "replied: ready 0 0 0 0, set-up attempts 3\n"
              "request\n"
              "pak probe port 0, token held 1, event queue 1\n"
              "pak probe port 2, token held 1, event queue 1\n"
              "replied: ready 0 0 0 0\n");
}

}  // namespace

}  // namespace rumble_service_test
