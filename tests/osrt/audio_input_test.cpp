/*
 * Checks how the osrt audio and input calls pass data between console memory and host callbacks. A
 * single global FakeHost stands on the host side: install_fake_host clears it and registers
 * lambdas that record what they are given and answer from its fields. The tests set those fields,
 * call osrt, then compare return values, console memory and the recorded calls. AudioGlue
 * registers only the audio callbacks and InputGlue only the input ones, while the stick conversion
 * is tested on its own without a host.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "osrt/audio_input.h"
#include "osrt/callbacks.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace audio_input_test {

namespace {

// What the fake host reports and records; callbacks are plain function pointers.
struct FakeHost {
    // Frames the host still has to play over all queued buffers, the playing one included; osrt
    // works out from it which buffers are finished.
    uint64_t frames_remaining = 0;
    std::vector<uint32_t> frequencies;
    // Holds the pointers as received, not copies of the samples, so a test can check where they
    // point.
    std::vector<std::pair<const int16_t*, uint32_t>> queued;
    std::array<osrt::ConnectedDeviceInfo, 4> devices{};
    std::array<bool, 4> has_input{};
    std::array<float, 4> stick_x{};
    std::vector<std::pair<int, bool>> rumble;
    int polls = 0;
};
FakeHost host;

// Clearing the global first keeps records of an earlier test out of this one. The lambdas capture
// nothing, as plain function pointers require, and so reach the state through `host`. A false
// argument leaves that group empty, which is how a test gets a runtime without those callbacks.
void install_fake_host(bool with_audio, bool with_input) {
    host = FakeHost{};
    osrt::AudioCallbacks audio{};
    if (with_audio) {
        audio = {[](int16_t* samples, uint32_t count) {
                     host.queued.emplace_back(samples, count);
                 },
                 [] {
                     return host.frames_remaining;
                 },
                 [](uint32_t frequency) {
                     host.frequencies.push_back(frequency);
                 }};
    }
    osrt::InputCallbacks input{};
    if (with_input) {
        input = {[] {
                     ++host.polls;
                 },
                 [](int i, uint16_t* buttons, float* x, float* y) {
                     *buttons = static_cast<uint16_t>(0x1000 + i);
                     *x = host.stick_x[i];
                     *y = 0.0f;
                     // The outputs above are filled even when this returns false, so a caller has
                     // to look at the result before it uses them.
                     return host.has_input[i];
                 },
                 [](int i, bool on) {
                     host.rumble.emplace_back(i, on);
                 },
                 [](int i) {
                     return host.devices[i];
                 }};
    }
    osrt::set_callbacks({}, {}, audio, input, {}, {}, {}, {});
}

class AudioGlue : public test_support::ConsoleTest {
protected:
    // The fake must be registered before init_audio, which already sends a start frequency to the
    // host; the first test finds it there as 48000.
    void SetUp() override {
        ConsoleTest::SetUp();
        install_fake_host(true, false);
        osrt::init_audio();
    }
    // A frame is two 16-bit samples, so 4 bytes: 100 frames are 400 bytes and reach the host as
    // 200 samples.
    void queue_frames(uint32_t frames) {
        osrt::queue_audio_buffer(rdram, 0x80300000, frames * 4);
    }
};

TEST_F(AudioGlue, BuffersHandTheirSamplesToTheHostAsTheyLie) {
    EXPECT_EQ(host.frequencies, std::vector<uint32_t>{48000});
    osrt::queue_audio_buffer(rdram, 0x80300000, 1);  // no whole sample: nothing happens
    EXPECT_TRUE(host.queued.empty());
    queue_frames(100);
    ASSERT_EQ(host.queued.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(host.queued[0].first), recomp::host_address(rdram, 0x80300000));
    EXPECT_EQ(host.queued[0].second, 200u);
}

// The buffers hold 600 frames together. With 500 left the first 100 have been played, two buffers
// remain and the status is false, so a false status does not mean that the host is silent.
TEST_F(AudioGlue, FinishedBuffersAreTrimmedByTheHostsRemainingFrames) {
    queue_frames(100);
    queue_frames(200);
    queue_frames(300);
    host.frames_remaining = 600;
    EXPECT_TRUE(osrt::get_audio_status());  // all three still queued
    host.frames_remaining = 500;
    EXPECT_FALSE(osrt::get_audio_status());  // the first has finished
    host.frames_remaining = 0;
    EXPECT_FALSE(osrt::get_audio_status());
    EXPECT_EQ(osrt::get_audio_remaining_bytes(), 0u);  // the list is empty
}

TEST_F(AudioGlue, RemainingBytesLeaveOutTheLatencyAllowance) {
    queue_frames(1000);
    queue_frames(1000);
    // For 1401 the playing buffer has 401 frames left, and less the 400 held back that is 1 frame
    // or 4 bytes. For 2000 it is 600 frames or 2400 bytes. The 1000 frames waiting behind it are
    // not counted.
    struct Case {
        uint64_t remaining;
        uint32_t bytes;
    };
    // The playing buffer has remaining − 1000 frames left; 400 frames (48000 / 120) are held back.
    for (Case c : {Case{1400, 0}, Case{1401, 4}, Case{1900, 2000}, Case{2000, 2400}}) {
        host.frames_remaining = c.remaining;
        EXPECT_EQ(osrt::get_audio_remaining_bytes(), c.bytes) << c.remaining;
    }
    osrt::set_audio_frequency(32000);  // a new frequency empties the list
    // The host still reports 2000 frames here, so the 0 comes from the emptied list.
    EXPECT_EQ(osrt::get_audio_remaining_bytes(), 0u);
    EXPECT_EQ(host.frequencies.back(), 32000u);
}

TEST(AudioGlueWithoutHost, AnswersAsIfNothingPlays) {
    install_fake_host(false, false);
    EXPECT_FALSE(osrt::get_audio_status());
    EXPECT_EQ(osrt::get_audio_remaining_bytes(), 0u);
}

// Full deflection along an axis is 82 and half of it 41. On the diagonal each axis reaches 69,
// more than the roughly 58 that plain scaling of 0.7071 would give, and a length of 2 is cut back
// to 82.
TEST(StickConversion, MapsTheUnitCircleOntoTheOctagonalGate) {
    struct Case {
        float x, y;
        int8_t console_x, console_y;
    };
    for (Case c :
         {Case{1.0f, 0.0f, 82, 0}, Case{0.7071f, 0.7071f, 69, 69}, Case{0.5f, 0.0f, 41, 0}, Case{-1.0f, 0.0f, -82, 0},
          Case{0.0f, -1.0f, 0, -82}, Case{2.0f, 0.0f, 82, 0}, Case{0.0f, 0.0f, 0, 0}}) {
        osrt::ConsoleStick stick = osrt::convert_stick(c.x, c.y);
        EXPECT_EQ(stick.x, c.console_x) << c.x << "," << c.y;
        EXPECT_EQ(stick.y, c.console_y) << c.x << "," << c.y;
    }
}

class InputGlue : public test_support::ConsoleTest {
protected:
    // Each status record takes 4 bytes: a 16-bit type, a status byte and, at offset 3, the error
    // byte.
    static constexpr uint32_t statuses = 0x80300010;
    static constexpr uint32_t pak = 0x80300100;
    void SetUp() override {
        ConsoleTest::SetUp();
        install_fake_host(false, true);
    }
};

TEST_F(InputGlue, StatusRecordsAndPatternReportConnectedControllers) {
    host.devices = {{{1, 1}, {0, 0}, {2, 0}, {1, 0}}};
    uint8_t pattern = 0xFF;
    EXPECT_EQ(osrt::init_controllers(rdram, pattern, statuses), 0);
    // Bit i stands for controller i: 0, 2 and 3 have a device and 1 has none.
    EXPECT_EQ(pattern, 0b1101);
    EXPECT_EQ(recomp::load_u32(rdram, statuses), 0x00050100u);      // standard pad with an accessory
    EXPECT_EQ(recomp::load_u8(rdram, statuses + 4 + 3), 8u);        // nothing connected
    EXPECT_EQ(recomp::load_u32(rdram, statuses + 8), 0x00000000u);  // another device, no accessory
    EXPECT_EQ(recomp::load_u32(rdram, statuses + 12), 0x00050000u);
}

TEST_F(InputGlue, WithoutADeviceCallbackEveryControllerReportsError8) {
    osrt::set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
    recomp::store_u32(rdram, statuses, 0x12345600);
    uint8_t pattern = 0xFF;
    osrt::init_controllers(rdram, pattern, statuses);
    EXPECT_EQ(recomp::load_u32(rdram, statuses), 0x12345608u);  // only the error byte is written
    EXPECT_EQ(pattern, 0u);
}

TEST_F(InputGlue, ReadingConvertsTheSticksOfControllersWithData) {
    uint8_t pattern = 0;
    // No device is set up in this test, yet the reads below succeed for controllers 0 and 2: they
    // go by the result of the input callback.
    osrt::init_controllers(rdram, pattern, statuses);
    host.has_input = {true, false, true, false};
    host.stick_x = {1.0f, 0.0f, 0.5f, 0.0f};
    std::array<osrt::ConsolePad, 4> pads{};
    // The pad starts with old data and error 0, so the 8 expected below must come from the read.
    pads[1] = {0xBEEF, 5, 5, 0};
    osrt::start_controller_read();
    EXPECT_EQ(host.polls, 1);
    osrt::read_controller_data(pads);
    EXPECT_EQ(pads[0].buttons, 0x1000);
    EXPECT_EQ(pads[0].stick_x, 82);
    EXPECT_EQ(pads[0].error, 0);
    EXPECT_EQ(pads[1].error, 8);
    EXPECT_EQ(pads[2].stick_x, 41);

    EXPECT_EQ(osrt::set_max_controllers(9), 0);  // more than 4 reads 4
    osrt::read_controller_data(pads);
    EXPECT_EQ(pads[3].error, 8);
    EXPECT_EQ(osrt::set_max_controllers(1), 0);
    pads[2].error = 0x55;
    osrt::read_controller_data(pads);
    EXPECT_EQ(pads[2].error, 0x55);  // beyond the count: untouched
}

// A standard pad gives 0 with accessory 1, 1 with no accessory and 11 with accessory 2; another
// device or none gives 4. The motor calls succeed after a result of 0 and otherwise return 5.
TEST_F(InputGlue, RumblePakCodes) {
    struct Case {
        osrt::ConnectedDeviceInfo device;
        int32_t init_result;
        int32_t start_result;
    };
    for (Case c :
         {Case{{1, 1}, 0, 0}, Case{{1, 0}, 1, 5}, Case{{1, 2}, 11, 5}, Case{{0, 0}, 4, 5}, Case{{3, 1}, 4, 5}}) {
        host.devices[2] = c.device;
        // Calls recorded for an earlier case would otherwise break the checks of the later ones.
        host.rumble.clear();
        EXPECT_EQ(osrt::init_rumble_pak(rdram, pak, 0x80400000, 2), c.init_result);
        // These two fields are expected in every case, so the record is filled in even when the
        // result is an error.
        EXPECT_EQ(recomp::load_u32(rdram, 0x80400000 + osrt::pak_record::queue), pak);
        EXPECT_EQ(recomp::load_u8(rdram, 0x80400000 + osrt::pak_record::active_bank), 0xFF);
        // Start and stop get only the record's address, so the controller number 2 given to init
        // has to be kept from there until the host's rumble call.
        EXPECT_EQ(osrt::start_rumble(rdram, 0x80400000), c.start_result);
        EXPECT_EQ(osrt::stop_rumble(rdram, 0x80400000), c.start_result);
        if (c.start_result == 0) {
            EXPECT_EQ(host.rumble, (std::vector<std::pair<int, bool>>{{2, true}, {2, false}}));
        } else {
            EXPECT_TRUE(host.rumble.empty());
        }
    }
}

}  // namespace

}  // namespace audio_input_test
