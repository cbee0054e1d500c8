// The controller input module: the per-frame update on synthetic readings (edges, auto-repeat,
// the dead-zone scaler, a mouse, remap tables, errors), the module's start-up, the frame
// builders' copy with the stick curve, and the input thread under the real runtime with faked
// host controllers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "recomp/recomp.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace controller_input_test {

namespace {

using namespace generated_test;
using recomp::load_s8;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// The module's block runs from here to the end of the four records: 0x8016AE60 + 0x218 =
// 0x8016B078, where the records begin, then 4 times 124 bytes. Bit n of this byte and of the error
// mask stands for controller n.
constexpr uint32_t present_mask = 0x8016AE60;
constexpr uint32_t error_mask = 0x8016AE61;
// Bit 0 says that a read has finished since the last update. The update consumes it and clears it
// as it asks for the next read.
constexpr uint32_t read_flags = 0x8016AE63;
constexpr uint32_t request_queue = 0x8016B020;
// Four bytes per port: the device type in the halfword at +0, an error byte at +3. The array lies
// outside the block that the start-up clears; the module reaches it through the pointer at
// 0x8016B03C.
constexpr uint32_t status_array = 0x8016B520;
// Six bytes per port: the buttons at +0, the signed stick bytes at +2 and +3, the error at +4.
constexpr uint32_t readings = 0x8016B040;
// Each 124-byte record holds its state at +0, the held, pressed and released words at +4, +6 and
// +8, the same three after remapping at +0x0A to +0x0E, the stick at +0x10 and +0x11, seven
// calibration bytes from +0x12, and from +0x1A one auto-repeat countdown halfword per button bit.
constexpr uint32_t records = 0x8016B078;
constexpr uint32_t remap_tables = 0x8016B058;
constexpr uint32_t si_access_queue = 0x8016B538;

constexpr uint16_t A = 0x8000;
constexpr uint16_t B = 0x4000;
constexpr uint16_t Z = 0x2000;
constexpr uint16_t START = 0x1000;

uint32_t record(uint32_t controller) {
    return records + 124 * controller;
}

// Runs the module on the test's own thread, with no input thread behind it. A test writes raw
// readings, calls the update, and looks at the records; the read requests merely pile up in the
// queue, where requests() can count them.
class ControllerUpdate : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);
        call(func_80079088);
        // Must follow the start-up, which zeroes the block this queue lies in. With room for one
        // message, a second request finds the queue full.
        make_queue(rdram, &ctx, request_queue, 1);
        for (uint32_t port = 0; port < 4; ++port) {
            store_u16(rdram, status_array + 4 * port, 0x0005);  // a standard controller
        }
    }
    void TearDown() override {
        // The flag outlives the fixture, so it is put back for whatever test runs next on this
        // thread.
        osrt::set_is_game_thread(false);
    }

    // Plays the part of a finished read for one port. The values stay in place, so several updates
    // in a row see the same reading until it is written again.
    void reading(uint32_t port, uint16_t buttons, int8_t x = 0, int8_t y = 0, uint8_t error = 0) {
        uint32_t address = readings + 6 * port;
        store_u16(rdram, address, buttons);
        store_u8(rdram, address + 2, static_cast<uint8_t>(x));
        store_u8(rdram, address + 3, static_cast<uint8_t>(y));
        store_u8(rdram, address + 4, error);
    }
    // One update after `elapsed`, with a completed read since the last one or without.
    void update(uint32_t elapsed, bool new_data = true) {
        // The update clears the bit, so it has to be raised again before each update that should
        // see fresh data.
        if (new_data) {
            store_u8(rdram, read_flags, 1);
        }
        call(func_800799C8, {elapsed});
    }
    uint16_t held(uint32_t port) const {
        return load_u16(rdram, record(port) + 0x04);
    }
    uint16_t pressed(uint32_t port) const {
        return load_u16(rdram, record(port) + 0x06);
    }
    uint16_t released(uint32_t port) const {
        return load_u16(rdram, record(port) + 0x08);
    }
    int stick_x(uint32_t port) const {
        return load_s8(rdram, record(port) + 0x10);
    }
    int stick_y(uint32_t port) const {
        return load_s8(rdram, record(port) + 0x11);
    }
    uint32_t requests() const {
        // The word at +0x08 of a message queue is the number of messages waiting in it.
        return load_u32(rdram, request_queue + 0x08);
    }
    void drain_requests() {
        while (requests() != 0) {
            receive(rdram, &ctx, request_queue);
        }
    }
    // The dead-zone scaler called as the update calls it, the dead zone on the stack.
    int scaled(int8_t raw, int8_t centre, int8_t minimum, int8_t maximum, int8_t dead_zone) {
        // Signed bytes travel as sign-extended words, as a MIPS caller passes them: -128 arrives
        // as 0xFFFFFF80, not as 0x80.
        auto word = [](int8_t value) {
            return static_cast<uint32_t>(static_cast<int32_t>(value));
        };
        return static_cast<int32_t>(
            call_with(func_800792E8, word(raw), word(centre), word(minimum), word(maximum), word(dead_zone)));
    }
};

TEST_F(ControllerUpdate, AButtonIsPressedOnceHeldThroughoutAndReleasedAfterItIsLetGo) {
    std::string seen;
    // The zeros need their type spelled out: a braced list in a range-for must have one element
    // type, and a plain 0 would be an int beside the uint16_t values.
    for (uint16_t buttons : {A, A, A, uint16_t{0}, uint16_t{0}}) {
        reading(0, buttons);
        update(1);
        // One group of digits per update, in the order pressed, held, released. "110" is the first
        // update with the button down, "001" the first one after it is let go.
        seen += std::to_string(pressed(0) == A) + std::to_string(held(0) == A) + std::to_string(released(0) == A) + " ";
    }
    EXPECT_EQ(seen, "110 010 010 001 000 ");

    // Without a new read the held word stays and no edge is reported.
    reading(0, B);
    update(1);
    // The released word is already 0 here, so a marker is planted to show that the update without
    // new data writes the 0 itself and does not just leave the word alone.
    store_u16(rdram, record(0) + 0x08, 0x5555);
    update(1, false);
    EXPECT_EQ(held(0), B);
    EXPECT_EQ(pressed(0), 0u);
    EXPECT_EQ(released(0), 0u);
    EXPECT_EQ(load_u32(rdram, record(0)), 3u);  // the state of a controller that answers
}

TEST_F(ControllerUpdate, AutoRepeatPressesAHeldButtonAfterItsFirstDelayThenEveryInterval) {
    // The arguments are the controller, the button, the first delay and the interval, both in the
    // units of the elapsed time given to the update.
    call(func_80079E4C, {0, A, 20, 5});
    std::vector<int> presses;
    reading(0, A);
    for (int n = 1; n <= 32; ++n) {
        update(1);
        if ((pressed(0) & A) != 0) {
            presses.push_back(n);
        }
    }
    // The update that sees the press already counts towards the first delay, so a delay of 20 runs
    // out at update 20, not 21. From there the interval of 5 gives 25 and 30.
    EXPECT_EQ(presses, (std::vector<int>{1, 20, 25, 30}));

    // Let go, the countdown starts again from the first delay.
    reading(0, 0);
    update(1);
    reading(0, A);
    presses.clear();
    for (int n = 1; n <= 21; ++n) {
        update(1);
        if ((pressed(0) & A) != 0) {
            presses.push_back(n);
        }
    }
    EXPECT_EQ(presses, (std::vector<int>{1, 20}));

    // A larger step that overshoots still repeats once and waits at least 1.
    call(func_80079E4C, {0, B, 3, 2});
    reading(0, B);
    update(1);
    // After the first update 2 of the delay of 3 are left, so a step of 10 passes several
    // intervals of 2 at once, yet the button is pressed just once.
    update(10);
    EXPECT_EQ(pressed(0), B);
    // Countdowns are indexed by bit number, and B, 0x4000, is bit 14. The overshoot is not carried
    // over as a debt: the countdown is held at 1, so the next update can repeat again.
    EXPECT_EQ(load_u16(rdram, record(0) + 0x1A + 2 * 14), 1u);
}

TEST_F(ControllerUpdate, AFirstDelayOf0SwitchesAutoRepeatOffUntilItIsSetAgain) {
    call(func_80079E4C, {0, Z, 0, 5});
    reading(0, Z);
    int presses = 0;
    for (int n = 0; n < 40; ++n) {
        update(1);
        presses += (pressed(0) & Z) != 0;
        // Sets the reading for the next update. The 0 written after n = 9, 19 and 29 is seen at n
        // = 10, 20 and 30, which puts the press edges at n = 0, 11, 21 and 31. The 0 written after
        // n = 39 is replaced below before an update sees it.
        reading(0, n % 10 == 9 ? 0 : Z);  // let go now and then: the countdown stays off
    }
    EXPECT_EQ(presses, 4);  // the edges only
    call(func_80079E4C, {0, Z, 2, 1});
    reading(0, Z);
    update(1);
    update(1);
    update(1);
    // The button was still held in the last update of the loop, so there is no new edge in these
    // three updates and the press can come from auto-repeat alone.
    EXPECT_EQ(pressed(0), Z);
}

TEST_F(ControllerUpdate, AnUpdateWithNoTimeChangesNothingAndAsksForNoRead) {
    call(func_80079E4C, {1, A, 20, 5});
    reading(1, A, 50, -50);
    // Raised before the snapshot, so the comparison also shows that an update with no elapsed time
    // does not consume the new data. The button and stick set above would otherwise change the
    // record.
    store_u8(rdram, read_flags, 1);
    // Covers the whole block from the present mask to the end of the fourth record, which includes
    // the request queue's own words.
    std::vector<uint8_t> before(0x218 + 4 * 124);
    recomp::copy_from_console(before.data(), rdram, present_mask, static_cast<uint32_t>(before.size()));
    call(func_800799C8, {0});
    std::vector<uint8_t> after(before.size());
    recomp::copy_from_console(after.data(), rdram, present_mask, static_cast<uint32_t>(after.size()));
    EXPECT_EQ(after, before);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(ControllerUpdate, EachUpdateAsksForTheNextReadAndARequestWhileOneWaitsIsDropped) {
    update(1);
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(load_u8(rdram, read_flags) & 1, 0u);  // the new-data bit goes with the request
    update(1);
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(receive(rdram, &ctx, request_queue), 0u);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(ControllerUpdate, TheScalerLeavesTheDeadZoneAndScalesTheRestToTheFullRange) {
    struct Case {
        int8_t raw, centre, minimum, maximum, dead_zone;
        int expected;
    };
    // The distance beyond the dead zone is scaled by 127 or 128 over the room between dead zone
    // and limit, then cut towards 0. For 70 that is 60 times 127 / 117 = 65. Minimum and maximum
    // are absolute, not relative to the centre: for -20 with centre 20 and minimum -100, the
    // distance is 30 and the room 110, so 30 times 128 / 110 gives -34.
    const Case cases[] = {
        {10, 0, -128, 127, 10, 0},
        {11, 0, -128, 127, 10, 1},
        {127, 0, -128, 127, 10, 127},
        {-11, 0, -128, 127, 10, -1},
        {-128, 0, -128, 127, 10, -128},
        {-10, 0, -128, 127, 10, 0},
        {0, 0, -128, 127, 0, 0},
        {70, 0, -128, 127, 10, 65},
        {-70, 0, -128, 127, 10, -65},
        {90, 20, -100, 80, 10, 127},
        {25, 20, -100, 80, 0, 10},
        {-20, 20, -100, 80, 10, -34},
        {100, 0, -50, 60, 10, 127},
        {-100, 0, -50, 60, 10, -128},  // beyond the calibration: limited
        // No room beyond the dead zone: 0 instead of a division by 0.
        {50, 0, -128, 10, 10, 0},
        {-50, 0, -10, 127, 10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaled(c.raw, c.centre, c.minimum, c.maximum, c.dead_zone), c.expected)
            << int(c.raw) << " centre " << int(c.centre) << " range " << int(c.minimum) << ".." << int(c.maximum)
            << " dead zone " << int(c.dead_zone);
    }
    // Called once more for the register itself: the helper returns a 32-bit int, which would hide
    // wrong upper bits in the 64-bit v0.
    scaled(-128, 0, -128, 127, 10);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFFFFFFFF80u) << "v0 is the sign-extended byte";
}

TEST_F(ControllerUpdate, TheSticksGoThroughEachControllersCalibration) {
    // Offsets +0x12 and +0x13 are the centres and +0x18 is the dead zone. They are changed in one
    // record only, so controller 0 keeps the start-up values for comparison.
    store_u8(rdram, record(2) + 0x13, 5);  // controller 2: y centred at 5, dead zone 0
    store_u8(rdram, record(2) + 0x18, 0);
    reading(0, 0, 11, -128);
    reading(2, 0, 10, 5);
    update(1);
    EXPECT_EQ(stick_x(0), 1);
    EXPECT_EQ(stick_y(0), -128);
    // With the start-up dead zone of 10 this reading of 10 would give 0. Without a dead zone it is
    // 10 times 127 / 127 = 10.
    EXPECT_EQ(stick_x(2), 10);
    EXPECT_EQ(stick_y(2), 0);
}

TEST_F(ControllerUpdate, AMouseAccumulatesItsMovementWithinTheStickRange) {
    store_u16(rdram, status_array + 4 * 1, 2);  // controller 1 is a mouse
    reading(1, 0, 100, -100);
    update(1);
    EXPECT_EQ(stick_x(1), 100);
    EXPECT_EQ(stick_y(1), -100);
    // The same movement again: 200 and -200 are limited to 127 and -128.
    update(1);
    EXPECT_EQ(stick_x(1), 127);
    EXPECT_EQ(stick_y(1), -128);
    // The sum continues from the limited values, not from 200 and -200: 127 - 27 = 100 and -128 +
    // 30 = -98.
    reading(1, 0, -27, 30);
    update(1);
    EXPECT_EQ(stick_x(1), 100);
    EXPECT_EQ(stick_y(1), -98);

    // A mouse whose status reports an error is read as a stick.
    store_u8(rdram, status_array + 4 * 1 + 3, 4);
    reading(1, 0, 100, 0);
    update(1);
    // As a stick, 100 scales to 90 times 127 / 117 = 97. Added up as a mouse movement it would
    // have reached the limit of 127.
    EXPECT_EQ(stick_x(1), 97);
}

TEST_F(ControllerUpdate, TheRemapTableOrsTheOutputsOfEveryPairWhoseMaskIsHeld) {
    constexpr uint32_t table = 0x80300000;
    // Pairs of a button mask and an output, closed by a pair of zeros. A mask counts only when all
    // its bits are held: 0xC000 matches both pairs and gives 0x0010 | 0x0001, while 0x4000 alone
    // matches neither.
    const uint16_t pairs[] = {0x8000, 0x0010, 0xC000, 0x0001, 0, 0};
    for (uint32_t i = 0; i < 6; ++i) {
        store_u16(rdram, table + 2 * i, pairs[i]);
    }
    call(func_80079EB8, {3, table});
    EXPECT_EQ(call(func_800794CC, {3, 0xC000}), 0x0011u);
    EXPECT_EQ(call(func_800794CC, {3, 0x4000}), 0u);
    EXPECT_EQ(call(func_800794CC, {3, 0x8000}), 0x0010u);

    // Through the update: the held, pressed and released words of a controller with a table;
    // a controller without one keeps its words as read.
    reading(3, 0xC000);
    reading(0, 0xC000);
    update(1);
    EXPECT_EQ(load_u16(rdram, record(3) + 0x0A), 0x0011u);
    EXPECT_EQ(load_u16(rdram, record(3) + 0x0C), 0x0011u);
    EXPECT_EQ(load_u16(rdram, record(0) + 0x0A), 0xC000u);
    // The three words are translated separately. Output 0x0001 therefore drops out of the held
    // word without appearing in the released one, because the released word contains 0x4000 alone
    // and the second pair needs both bits.
    reading(3, 0x8000);
    update(1);
    EXPECT_EQ(load_u16(rdram, record(3) + 0x0A), 0x0010u);
    EXPECT_EQ(load_u16(rdram, record(3) + 0x0C), 0u);
    EXPECT_EQ(load_u16(rdram, record(3) + 0x0E), 0u);  // 0x4000 released: no pair matches
}

TEST_F(ControllerUpdate, AControllerReportingAnErrorIsClearedWhileTheOthersUpdate) {
    reading(0, A, 60, 60);
    reading(1, B, 60, 60);
    update(1);
    store_u16(rdram, record(1) + 0x0A, 0x1234);  // remapped words of a controller that goes away stay
    reading(1, B, 60, 60, 8);
    reading(0, A | B, 60, 60);
    update(1);
    // 0x0D is binary 1101: bits 0, 2 and 3 are present and bit 1 has moved to the error mask.
    EXPECT_EQ(load_u8(rdram, present_mask), 0x0Du);
    EXPECT_EQ(load_u8(rdram, error_mask), 0x02u);
    EXPECT_EQ(load_u32(rdram, record(1)), 0u);
    EXPECT_EQ(held(1) | pressed(1) | released(1), 0u);
    EXPECT_EQ(stick_x(1) | stick_y(1), 0);
    EXPECT_EQ(load_u16(rdram, record(1) + 0x0A), 0x1234u);
    EXPECT_EQ(load_u32(rdram, record(0)), 3u);
    EXPECT_EQ(pressed(0), B);
    // Controller 0 has no remap table, so its remapped pressed word equals the plain one. A is
    // absent from both because it was already held in the update before.
    EXPECT_EQ(load_u16(rdram, record(0) + 0x0C), B);

    // Back again: present, its record filled anew.
    reading(1, START);
    update(1);
    EXPECT_EQ(load_u8(rdram, present_mask), 0x0Fu);
    EXPECT_EQ(load_u8(rdram, error_mask), 0u);
    EXPECT_EQ(pressed(1), START);
}

TEST_F(ControllerUpdate, TheStartUpClearsTheModuleAndPreparesFourControllers) {
    // A non-zero filler, so that a byte the start-up failed to clear would show up in the count
    // below.
    recomp::fill_console(rdram, present_mask, 0xEE, 0x218 + 4 * 124);
    call(func_80079088);
    EXPECT_EQ(load_u8(rdram, 0x8016AE62), 4u);
    EXPECT_EQ(load_u32(rdram, 0x8016B03C), status_array);
    EXPECT_EQ(load_u32(rdram, 0x8016AE64), 0u);  // no stack yet
    EXPECT_EQ(load_u32(rdram, 0x8016AE68), 256u);
    EXPECT_EQ(load_u32(rdram, 0x8016AE6C), 140u);
    // Two centres of 0, two minimums of -128, two maximums of 127 and a dead zone of 10.
    const uint8_t calibration[] = {0, 0, 0x80, 0x80, 0x7F, 0x7F, 10};
    uint32_t nonzero = 0;
    for (uint32_t address = present_mask; address < records + 4 * 124; ++address) {
        nonzero += load_u8(rdram, address) != 0;
    }
    for (uint32_t controller = 0; controller < 4; ++controller) {
        for (uint32_t i = 0; i < sizeof(calibration); ++i) {
            EXPECT_EQ(load_u8(rdram, record(controller) + 0x12 + i), calibration[i]) << controller << " " << i;
        }
    }
    // Counts bytes, not words: the controller count is 1 byte, the pointer 0x8016B520 has 4
    // non-zero bytes, 256 and 140 have 1 each, and each calibration has 5, its two centres being
    // 0. The total is 27.
    EXPECT_EQ(nonzero, 1u + 4 + 1 + 1 + 4 * 5);  // count, the words above and the calibrations
}

// The allocator callback of a full memory region.
constexpr uint32_t refusing_allocator = test_routine_base;
void refuse_allocation(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, 0);
}

TEST_F(ControllerUpdate, WithoutAStackTheInputThreadIsNotStarted) {
    // Binds a console address to the host routine, so that the module's call through the callback
    // pointer ends up there.
    install_function_map({{refusing_allocator, refuse_allocation}});
    // The thread's area of 0x1B0 bytes ends exactly where the request queue begins. Both are
    // filled, including the queue made in SetUp, so that creating either the thread or the queue
    // would overwrite the filler.
    recomp::fill_console(rdram, 0x8016AE70, 0xEE, 0x1B0);
    recomp::fill_console(rdram, request_queue, 0xEE, 0x18);
    EXPECT_EQ(call(func_80079124, {refusing_allocator, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(load_u32(rdram, 0x8016AE64), 0u);
    EXPECT_EQ(load_u32(rdram, 0x8016AE70), 0xEEEEEEEEu);
    EXPECT_EQ(load_u32(rdram, request_queue), 0xEEEEEEEEu);
}

// --- the frame builders' routines --------------------------------------------------------------

constexpr uint32_t frame_input = 0x80142840;

using ControllerFrameInput = ControllerUpdate;

TEST_F(ControllerFrameInput, TheCopyTakesTheButtonWordsAndCurvesTheSticks) {
    // The stick curve 0.1·s + 1e-9·s⁵ and its limits, chosen.
    recomp::store_f64(rdram, 0x80096080, 0.1);
    // The four stored single-precision limits all differ, and differ from the doubles 20 and -20,
    // so an expected value tells which constant was used: x ends at 19.5 or -19.25, y at 9.75 or
    // -9.5.
    recomp::store_f64(rdram, 0x80096088, 1e-9);
    recomp::store_f64(rdram, 0x80096090, -20.0);
    recomp::store_f32(rdram, 0x80096098, -19.25f);
    recomp::store_f64(rdram, 0x800960A0, 20.0);
    recomp::store_f32(rdram, 0x800960A8, 19.5f);
    recomp::store_f32(rdram, 0x800960AC, -9.5f);
    recomp::store_f32(rdram, 0x800960B0, 9.75f);
    // The filler makes untouched words recognisable in the checks at the end.
    recomp::fill_console(rdram, frame_input + 48, 0xEE, 48);
    uint32_t input = frame_input + 48;
    const uint16_t words[] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};  // record +4..+0xE
    for (uint32_t i = 0; i < 6; ++i) {
        store_u16(rdram, record(1) + 4 + 2 * i, words[i]);
    }
    struct Case {
        int8_t x, y;
        float curved_x, curved_y;
    };
    // For x = 90 the curve gives 0.1 times 90 = 9 plus 90 to the fifth times 1e-9 = 5.9049,
    // together about 14.905. At 127 it would be about 45.7, far past the limit.
    const Case cases[] = {
        // s⁵ in single precision, the products and the sum in double, the result single.
        {90, -58, 14.904900550842285f, -6.456356525421143f},
        {0, 11, 0.0f, 1.100161075592041f},
        // Beyond the limits: the stored singles.
        {127, -128, 19.5f, -9.5f},
        {-128, 127, -19.25f, 9.75f},
    };
    for (const Case& c : cases) {
        store_u8(rdram, record(1) + 0x10, static_cast<uint8_t>(c.x));
        store_u8(rdram, record(1) + 0x11, static_cast<uint8_t>(c.y));
        call(func_8000697C, {1, input});
        // Compared for exact equality, so rounding at a different step of the calculation would
        // fail even where the result is close.
        EXPECT_EQ(recomp::load_f32(rdram, input + 0x14), c.curved_x) << int(c.x);
        EXPECT_EQ(recomp::load_f32(rdram, input + 0x18), c.curved_y) << int(c.y);
    }
    // The record keeps held, pressed, released; the input block wants pressed, released, held. The
    // remapped words are reordered in the same way.
    const uint16_t copied[] = {0x2222, 0x3333, 0x1111, 0x5555, 0x6666, 0x4444};  // input +0..+0xA
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(load_u16(rdram, input + 2 * i), copied[i]) << i;
    }
    EXPECT_EQ(load_u32(rdram, input + 0x24), 1u);
    EXPECT_EQ(load_u32(rdram, input + 0x0C), 0xEEEEEEEEu);  // other words are left alone
    EXPECT_EQ(load_u32(rdram, input + 0x1C), 0xEEEEEEEEu);
    EXPECT_EQ(load_u32(rdram, input + 0x28), 0xEEEEEEEEu);
}

TEST_F(ControllerFrameInput, TheClearTakesThePressedWordsOfAllFourControllers) {
    recomp::fill_console(rdram, records, 0x77, 4 * 124);
    call(func_80006950);
    for (uint32_t controller = 0; controller < 4; ++controller) {
        for (uint32_t offset = 0; offset < 124; offset += 2) {
            // The plain and the remapped pressed word; every other halfword must keep the filler,
            // held and released words included.
            bool cleared = offset == 0x06 || offset == 0x0C;
            EXPECT_EQ(load_u16(rdram, record(controller) + offset), cleared ? 0u : 0x7777u)
                << controller << " " << offset;
        }
    }
}

TEST_F(ControllerFrameInput, AZOrStartInTheOpeningSkipsItToItsEnd) {
    struct Case {
        uint32_t mode;
        uint16_t pressed;
        bool skipped;
    };
    // Any one of A, Z and START is enough, but only in mode 0. 0x0FFF sets all twelve low bits at
    // once, to show that none of them counts.
    const Case cases[] = {{0, A, true},       {0, Z, true},  {0, START, true}, {0, B, false},
                          {0, 0x0FFF, false}, {3, A, false}, {9, START, false}};
    for (const Case& c : cases) {
        store_u32(rdram, 0x80101500, c.mode);
        store_u32(rdram, 0x801599D4, 17);
        store_u32(rdram, 0x8015FC54, 10000);
        // The pressed word is the first halfword of the input block, where the copy tested above
        // puts it.
        store_u16(rdram, frame_input, c.pressed);
        call(func_80006AE4, {frame_input});
        EXPECT_EQ(load_u32(rdram, 0x801599D4), c.skipped ? 10000u : 17u) << c.mode << " " << c.pressed;
    }
}

// --- the input thread under the runtime ---------------------------------------------------------

// The faked host controllers: pad 0 holds A with its stick right; every pad can vibrate.
std::atomic<int> polls{0};
// Goes up once per port, so four calls make one status query; counts() divides by 4.
std::atomic<int> device_queries{0};
std::atomic<bool> read_without_token{false};

// The token is a message in the access queue. A reader that has taken it leaves the queue empty,
// so a message still waiting during a poll means that the read went ahead without it.
void poll_input() {
    ++polls;
    if (load_u32(game_runtime()->rdram, si_access_queue + 0x08) != 0) {
        read_without_token = true;
    }
}
bool get_input(int controller, uint16_t* buttons, float* x, float* y) {
    *buttons = controller == 0 ? A : 0;
    *x = controller == 0 ? 1.0f : 0.0f;
    *y = 0.0f;
    return true;
}
osrt::ConnectedDeviceInfo device_info(int) {
    ++device_queries;
    return {1, 1};
}

void trace(const std::string& line) {
    game_runtime()->trace(line);
}

std::string counts(const uint8_t* rdram) {
    return "reads " + std::to_string(polls) + ", status queries " + std::to_string(device_queries / 4) +
           ", requests waiting " + std::to_string(load_u32(rdram, request_queue + 0x08)) + ", token free " +
           std::to_string(load_u32(rdram, si_access_queue + 0x08)) + ", new data " +
           std::to_string(load_u8(rdram, read_flags) & 1);
}

constexpr uint32_t test_thread = 0x80600000;
constexpr uint32_t test_entry = test_routine_base;
constexpr uint32_t test_stack_top = 0x80608000;
// The console address of the routine that hands out the thread's stack, passed as the callback
// that refusing_allocator replaces in the test above.
constexpr uint32_t allocator = 0x8007C214;

// Runs as a console thread inside the child process. Each step leaves one trace line, and the
// parent compares the whole text, so the order of the steps is part of the expectation.
void run_input_thread(uint8_t* rdram, recomp_context* ctx) {
    start_idle_thread(rdram, ctx);
    // The region starts off an 8-byte boundary; the stack is expected at 80500008, the next
    // multiple of 8.
    store_u32(rdram, 0x8007CAD8, 0x80500004);  // the bump region of the allocator
    store_u32(rdram, 0x8007CADC, 0x80510000);
    recomp::call_routine(rdram, ctx, func_8007B6C0);  // the serial interface and the controllers
    // Drops the queries made while the interface came up, so that the trace counts only those of
    // the input thread.
    device_queries = 0;
    recomp::call_routine(rdram, ctx, func_80079088);
    uint32_t allocated = recomp::call_routine(rdram, ctx, func_80079124, allocator, 0);
    char line[120];
    std::snprintf(line, sizeof(line), "started: %u bytes at %08X, priority %u", allocated, load_u32(rdram, 0x8016AE64),
                  load_u32(rdram, 0x8016AE70 + 0x04));
    trace(line);

    // Posts one read request. The input thread runs before the trace line below is built, so the
    // line already shows the read done and the token returned.
    recomp::call_routine(rdram, ctx, func_8007924C);
    trace("one request: " + counts(rdram));
    uint32_t reading = readings;
    trace("pad 0: " + std::to_string(load_u16(rdram, reading)) + " " + std::to_string(load_s8(rdram, reading + 2)));

    // While the token is held elsewhere (a controller-pak access), no read happens: the thread
    // waits with one request, a second waits in the queue and a third is dropped.
    recomp::call_routine(rdram, ctx, func_80088730, si_access_queue, 0x8016B534, 1);
    for (int n = 0; n < 3; ++n) {
        recomp::call_routine(rdram, ctx, func_8007924C);
    }
    // New data reads 0 although the first read had set it: asking for a read clears the bit, and
    // no read has finished since.
    trace("token held: " + counts(rdram));
    // Sends back the very message that was received into 0x8016B534. The two surviving requests
    // are then served, which takes the reads from 1 to 3.
    recomp::call_routine(rdram, ctx, func_80088860, si_access_queue, load_u32(rdram, 0x8016B534), 0);
    trace("token given back: " + counts(rdram) + ", a read without the token " + std::to_string(read_without_token));

    // Uses the data of the last read and asks for another, which is served at once: hence read 4
    // and the new-data bit set again after the update. The full-right stick arrives as 82 and
    // scales to 72 times 127 / 117 = 78.
    recomp::call_routine(rdram, ctx, func_800799C8, 1);
    trace("update: present " + std::to_string(load_u8(rdram, present_mask)) + ", held " +
          std::to_string(load_u16(rdram, record(0) + 4)) + ", stick " +
          std::to_string(load_s8(rdram, record(0) + 0x10)) + "; " + counts(rdram));
    game_runtime()->finish_and_wait(rdram, ctx);
}

TEST(ControllerInputThread, ReadsOncePerRequestUnderTheSerialToken) {
    auto outcome = test_support::run_in_child([] {
        // Created with new and not deleted, so the runtime stays valid for its threads until the
        // child process ends.
        GameRuntime& runtime = *new GameRuntime(
            {.routines = {{test_entry, run_input_thread}}, .input = {poll_input, get_input, nullptr, device_info}});
        runtime.boot(test_thread, test_entry, 10, test_stack_top);
        bool finished = runtime.wait_finished();
        // A run that does not finish adds a line of its own, so the comparison of the output fails
        // and shows how far the trace got.
        std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "started: 256 bytes at 80500008, priority 140\n"
              "one request: reads 1, status queries 1, requests waiting 0, token free 1, new data 1\n"
              "pad 0: 32768 82\n"
              "token held: reads 1, status queries 1, requests waiting 1, token free 0, new data 0\n"
              "token given back: reads 3, status queries 3, requests waiting 0, token free 1, new data 1, a read "
              "without the token 0\n"
              "update: present 15, held 32768, stick 78; reads 4, status queries 4, requests waiting 0, token free 1, "
              "new data 1\n");
}

}  // namespace

}  // namespace controller_input_test
