// The host versions of the console library's calls: how each reads its arguments from the
// registers and stack words and leaves its result, over the OS runtime's real services. (The
// video and task calls are tested through their bound routines, in the routine table's tests.)
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "osrt/callbacks.h"
#include "recomp/host_versions.h"
#include "support/console_fixture.h"

namespace console_library_test {

namespace {

using recomp::load_u8;
using recomp::store_u32;

// What the host's audio and input callbacks report; plain function pointers read it.
struct FakeHost {
    uint64_t frames_remaining = 0;
    std::array<bool, 4> answers{};  // get_input succeeds
    std::array<uint32_t, 4> device{};
};
FakeHost fake;

void install_fake_host() {
    fake = FakeHost{};
    osrt::AudioCallbacks audio{[](int16_t*, uint32_t) {},
                               [] {
                                   return fake.frames_remaining;
                               },
                               [](uint32_t) {}};
    osrt::InputCallbacks input{nullptr,
                               [](int i, uint16_t* buttons, float* x, float* y) {
                                   *buttons = 0x8000;
                                   *x = 1.0f;
                                   *y = 0.0f;
                                   return fake.answers[i];
                               },
                               nullptr,
                               [](int i) {
                                   return osrt::ConnectedDeviceInfo{fake.device[i], 0};
                               }};
    osrt::set_callbacks({}, {}, audio, input, {}, {}, {}, {});
}

class ConsoleLibrary : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_fake_host();
    }
};

TEST_F(ConsoleLibrary, TheTimeSplitsIntoTwoSignExtendedHalves) {
    call(recomp::set_time_recomp, {0x00000001, 0x80000000});
    call(recomp::get_time_recomp);
    EXPECT_EQ(ctx.r2, 1u);
    EXPECT_LT(static_cast<int64_t>(ctx.r3), 0);  // bit 31 of the low half set: a negative v1
    EXPECT_GE(static_cast<uint32_t>(ctx.r3), 0x80000000u);
}

TEST_F(ConsoleLibrary, AudioResultsAreZeroExtended) {
    call(recomp::set_audio_frequency_recomp, {0x80001000});
    EXPECT_EQ(ctx.r2, 0x80001000u);
    call(recomp::set_audio_frequency_recomp, {48000});
    for (uint32_t frames : {100u, 200u, 300u}) {
        ctx.r2 = 0x55;
        call(recomp::queue_audio_buffer_recomp, {0x80300000, frames * 4});
        EXPECT_EQ(ctx.r2, 0u);
    }
    fake.frames_remaining = 600;  // all three still queued: full
    call(recomp::get_audio_status_recomp);
    EXPECT_EQ(ctx.r2, 0x80000000u);
    fake.frames_remaining = 500;  // the first has played
    call(recomp::get_audio_status_recomp);
    EXPECT_EQ(ctx.r2, 0u);
}

// Only the controller that answers is rewritten. One that answered earlier and then stops
// must not leave its last buttons held: it gets its error byte with no buttons and a centred
// stick. A port never heard from keeps its record as it is.
TEST_F(ConsoleLibrary, ControllerRecordsFollowTheControllersThatAnswer) {
    constexpr uint32_t pads = 0x80200000;  // four 6-byte records
    constexpr uint32_t statuses = 0x80200100;
    for (uint32_t offset = 0; offset < 24; offset += 4) {
        store_u32(rdram, pads + offset, 0xA5A5A5A5);
    }
    fake.device = {1, 0, 0, 0};
    fake.answers = {true, false, false, false};
    EXPECT_EQ(call(recomp::init_controllers_recomp, {0x80200200, 0x80200300, statuses}), 0u);
    EXPECT_EQ(load_u8(rdram, 0x80200300), 0x01);  // the connected pattern

    auto record = [&](uint32_t i) {
        std::array<uint8_t, 6> bytes{};
        for (uint32_t b = 0; b < 6; ++b) {
            bytes[b] = load_u8(rdram, pads + 6 * i + b);
        }
        return bytes;
    };
    const std::array<uint8_t, 6> untouched = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};

    call(recomp::read_controller_data_recomp, {pads});
    EXPECT_EQ(record(0), (std::array<uint8_t, 6>{0x80, 0x00, 82, 0, 0, 0xA5}));
    for (uint32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(record(i), untouched) << "controller " << i;
    }

    fake.answers[0] = false;  // unplugged
    call(recomp::read_controller_data_recomp, {pads});
    EXPECT_EQ(record(0), (std::array<uint8_t, 6>{0, 0, 0, 0, 8, 0xA5}));
    EXPECT_EQ(record(1), untouched);

    fake.answers[0] = true;
    call(recomp::read_controller_data_recomp, {pads});
    EXPECT_EQ(record(0)[0], 0x80);
    EXPECT_EQ(record(0)[4], 0);
}

TEST_F(ConsoleLibrary, NoOpsChangeNoRegisterAndZeroResultsOnlyV0) {
    for (unsigned n = 1; n < 32; ++n) {
        recomp::gpr_at(&ctx, n) = 0x1111111100000000ull + n;
    }
    recomp_context before = ctx;
    call(recomp::noop_recomp);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(ctx)), 0);
    call(recomp::zero_result_recomp);
    EXPECT_EQ(ctx.r2, 0u);
    ctx.r2 = before.r2;
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(ctx)), 0);
}

}  // namespace

}  // namespace console_library_test
