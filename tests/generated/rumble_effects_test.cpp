// The rumble effect player on synthetic scripts: playing, advancing, stopping, the port mask,
// play by number and the port query in each mode, with the rumble service's port records as
// the receivers of the steps' command words.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "rumble_fixture.h"
#include "support/console_fixture.h"

namespace rumble_effects_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_u32;

// Drives the rumble effect routines through emulated console memory: a test writes a script,
// starts it on a port, advances time and reads back the port's command words, current step and
// elapsed time. SetUp runs the start-up routine, so tests begin with the ports allowed and no
// effect running. The script helper lays out steps of three words, and set_commands plants marker
// values that show whether a routine wrote to a port. The port query test works on the service's
// flags and request queue instead.
constexpr uint32_t scripts = 0x80300000;
// Lies 0x1000 above the scripts, which take 0x100 bytes each, so script numbers 0 to 15 stay clear
// of it.
constexpr uint32_t table = 0x80301000;

class RumbleEffects : public test_support::ConsoleTest {
protected:
    // The base class has to set up the console first, since the start-up routine called last works
    // on its memory.
    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);
        call(func_8007C2E0);
    }
    // The game-thread mark is set through a free function and is not part of the fixture, so it
    // would carry over to later tests if it were not cleared.
    void TearDown() override {
        osrt::set_is_game_thread(false);
    }

    // Writes a script of (first word, second word, duration) steps, ended by a step of
    // duration 0 whose words are not used; its address.
    uint32_t script(uint32_t number, const std::vector<std::array<uint32_t, 3>>& steps) {
        // Script 2 starts at 0x80300200, for example. A step takes 12 bytes, so at most 20 steps
        // and the end step fit in the 0x100 bytes before the next script.
        uint32_t address = scripts + 0x100 * number;
        uint32_t at = address;
        for (const auto& step : steps) {
            for (uint32_t word : step) {
                store_u32(rdram, at, word);
                at += 4;
            }
        }
        // The words 0x99 are there to be noticed: if a routine sent the end step's words instead
        // of zeros, the checks for Commands(0, 0) would fail.
        const uint32_t end[] = {0x99, 0x99, 0};
        for (uint32_t word : end) {
            store_u32(rdram, at, word);
            at += 4;
        }
        return address;
    }
    // The command words the port's rumble record holds (run time, pause time).
    std::pair<uint32_t, uint32_t> commands(uint32_t port) const {
        return {load_u32(rdram, rumble_run_time(port)), load_u32(rdram, rumble_pause_time(port))};
    }
    void set_commands(uint32_t port, uint32_t first, uint32_t second) {
        store_u32(rdram, rumble_run_time(port), first);
        store_u32(rdram, rumble_pause_time(port), second);
    }
    // The address of the step being played, or 0 when no effect runs on the port.
    uint32_t step_of(uint32_t port) const {
        return load_u32(rdram, rumble_effect_step(port));
    }
    // Time spent in the current step, counting up from 0 towards its duration.
    uint32_t time_of(uint32_t port) const {
        return load_u32(rdram, rumble_effect_time(port));
    }
};

using Commands = std::pair<uint32_t, uint32_t>;

TEST_F(RumbleEffects, TheStartUpAllowsEveryPortWithNoEffectRunning) {
    // Fills the 44 bytes with 0xEE first, so the zeros found afterwards must have been written by
    // the start-up and were not simply there.
    recomp::fill_console(rdram, 0x8016B7B0, 0xEE, 44);
    call(func_8007C2E0);
    EXPECT_EQ(load_u32(rdram, rumble_port_mask), 0xFFFFFFFFu);
    EXPECT_EQ(load_u32(rdram, rumble_mode), 0u);
    // Covers ten of the eleven words; the first, at 0x8016B7B0, is left out of the check for zero.
    for (uint32_t address = 0x8016B7B4; address < 0x8016B7B0 + 44; address += 4) {
        EXPECT_EQ(load_u32(rdram, address), 0u) << std::hex << address;
    }
    call(func_8007C328, {2});
    EXPECT_EQ(load_u32(rdram, rumble_mode), 2u);
}

TEST_F(RumbleEffects, AScriptSendsEachStepsWordsAndZerosWhenItEnds) {
    uint32_t a = script(0, {{0xA, 0xB, 10}});
    call(func_8007C4A4, {1, a});
    EXPECT_EQ(commands(1), Commands(0xA, 0xB));
    EXPECT_EQ(step_of(1), a);
    EXPECT_EQ(time_of(1), 0u);
    // 4 + 5 = 9 is still below the duration of 10, so the same step goes on.
    call(func_8007C59C, {4});
    call(func_8007C59C, {5});
    EXPECT_EQ(commands(1), Commands(0xA, 0xB));
    EXPECT_EQ(time_of(1), 9u);
    call(func_8007C59C, {1});  // the step's time reaches 10
    EXPECT_EQ(commands(1), Commands(0, 0));
    EXPECT_EQ(step_of(1), 0u);
    EXPECT_EQ(time_of(1), 0u);
    set_commands(1, 0x55, 0x55);
    call(func_8007C59C, {50});  // nothing runs any more
    EXPECT_EQ(commands(1), Commands(0x55, 0x55));
}

TEST_F(RumbleEffects, OneAdvanceMovesAPortOneStepHoweverLongItWas) {
    uint32_t a = script(0, {{1, 2, 10}, {3, 4, 20}, {5, 6, 5}});
    uint32_t b = script(1, {{7, 8, 1000}});
    call(func_8007C4A4, {0, a});
    call(func_8007C4A4, {2, b});
    // 100 is past the first step's 10, yet the port moves on by one step and its time restarts at
    // 0: the 90 left over are dropped, not counted against the second step's 20.
    call(func_8007C59C, {100});
    EXPECT_EQ(commands(0), Commands(3, 4));
    // One step further is three words of 4 bytes.
    EXPECT_EQ(step_of(0), a + 12);
    EXPECT_EQ(time_of(0), 0u);
    EXPECT_EQ(time_of(2), 100u);  // every running port advances
    call(func_8007C59C, {0});     // no time: nothing moves
    EXPECT_EQ(step_of(0), a + 12);
    EXPECT_EQ(time_of(2), 100u);
    call(func_8007C59C, {100});
    EXPECT_EQ(commands(0), Commands(5, 6));
    call(func_8007C59C, {100});
    EXPECT_EQ(commands(0), Commands(0, 0));
    EXPECT_EQ(step_of(0), 0u);
}

TEST_F(RumbleEffects, ThePortMaskGatesStartingButNotRunningEffects) {
    struct Case {
        uint32_t port, enable, mask_after;
    };
    store_u32(rdram, rumble_port_mask, 0x10);
    // The cases build on each other, so their order matters. Port 0xFFFFFFFF sets or clears the
    // whole mask. Other numbers count modulo 32: 35 gives bit 3, already set, so the mask stays
    // 0x8, and 33 gives bit 1, making 0x8 | 0x2 = 0xA.
    for (Case c : {Case{0xFFFFFFFF, 0, 0}, Case{2, 1, 0x4}, Case{3, 1, 0xC}, Case{2, 0, 0x8}, Case{35, 1, 0x8 | 0x8},
                   Case{33, 1, 0xA}, Case{0xFFFFFFFF, 1, 0xFFFFFFFF}, Case{31, 0, 0x7FFFFFFF}}) {
        call(func_8007C3A0, {c.port, c.enable});
        EXPECT_EQ(load_u32(rdram, rumble_port_mask), c.mask_after) << c.port << " " << c.enable;
    }

    uint32_t a = script(0, {{0xA, 0xB, 10}});
    call(func_8007C3A0, {0xFFFFFFFF, 0});
    call(func_8007C3A0, {2, 1});  // port 2 alone
    set_commands(1, 0x55, 0x55);
    // Port 1 is blocked, so the start is refused outright: no step is recorded and the markers
    // stay.
    call(func_8007C4A4, {1, a});
    EXPECT_EQ(step_of(1), 0u);
    EXPECT_EQ(commands(1), Commands(0x55, 0x55));
    call(func_8007C4A4, {2, a});
    EXPECT_EQ(commands(2), Commands(0xA, 0xB));

    // Blocking the port leaves its effect running to its end.
    call(func_8007C3A0, {2, 0});
    call(func_8007C59C, {3});
    EXPECT_EQ(step_of(2), a);
    // 3 + 7 reaches the duration of 10, so the effect ends with zeros as it would on an allowed
    // port.
    call(func_8007C59C, {7});
    EXPECT_EQ(commands(2), Commands(0, 0));
}

TEST_F(RumbleEffects, StoppingSendsZerosOnlyForARunningEffect) {
    uint32_t a = script(0, {{0xA, 0xB, 10}});
    set_commands(0, 0x55, 0x55);
    call(func_8007C504, {0});
    EXPECT_EQ(commands(0), Commands(0x55, 0x55));

    call(func_8007C4A4, {0, a});
    call(func_8007C4A4, {3, a});
    call(func_8007C59C, {4});
    call(func_8007C504, {0});
    EXPECT_EQ(commands(0), Commands(0, 0));
    EXPECT_EQ(step_of(0), 0u);
    EXPECT_EQ(time_of(0), 4u);  // the time stays
    EXPECT_EQ(step_of(3), a);

    set_commands(1, 0x55, 0x55);
    // Takes no port and stops whatever runs. Port 1 is idle, so its markers must survive.
    call(func_8007C548);
    EXPECT_EQ(step_of(3), 0u);
    EXPECT_EQ(commands(3), Commands(0, 0));
    EXPECT_EQ(commands(1), Commands(0x55, 0x55));  // no effect ran there
}

TEST_F(RumbleEffects, EffectsPlayByNumberFromTheTableOnlyOnceOneIsChosen) {
    uint32_t first = script(0, {{1, 1, 10}});
    uint32_t third = script(2, {{3, 3, 10}});
    store_u32(rdram, table, first);
    // Entries are 4-byte addresses, so effect number 2 is at table + 8.
    store_u32(rdram, table + 8, third);
    // No table has been chosen yet, so the request starts nothing.
    call(func_8007C464, {1, 2});
    EXPECT_EQ(step_of(1), 0u);
    call(func_8007C454, {table});
    EXPECT_EQ(load_u32(rdram, rumble_effect_table), table);
    call(func_8007C464, {1, 2});
    EXPECT_EQ(step_of(1), third);
    EXPECT_EQ(commands(1), Commands(3, 3));
}

TEST_F(RumbleEffects, ThePortQueryTestsTheServiceAsItsModeSays) {
    struct Case {
        uint32_t mode;
        uint32_t flags;
        uint32_t answer;
        uint32_t flags_after;
        bool asked;
    };
    // In modes 0 and 1 the answer is 1 only with both flag bits set; mode 1 also queues a request.
    // Mode 2 queues one too, but clears the low bit (3 becomes 2) and answers 0. The other modes
    // tried answer 0 and change nothing.
    const Case cases[] = {
        {0, 3, 1, 3, false}, {0, 1, 0, 1, false},          {0, 2, 0, 2, false}, {1, 3, 1, 3, true},
        {1, 2, 0, 2, true},  {2, 3, 0, 2, true},  // the reset forgets the set-up (the thread would redo it)
        {3, 3, 0, 3, false}, {0xFFFFFFFF, 3, 0, 3, false},
    };
    for (const Case& c : cases) {
        // Made anew for each case so the count starts from zero; three cases in a row queue a
        // request, and each expects exactly 1.
        make_rumble_queues(rdram, &ctx);
        store_u32(rdram, rumble_flags(2), c.flags);
        call(func_8007C328, {c.mode});
        EXPECT_EQ(call(func_8007C338, {2}), c.answer) << c.mode << " " << c.flags;
        EXPECT_EQ(load_u32(rdram, rumble_flags(2)), c.flags_after) << c.mode;
        EXPECT_EQ(queued_messages(rdram, rumble_request_queue), c.asked ? 1u : 0u) << c.mode;
    }
}

}  // namespace

}  // namespace rumble_effects_test
