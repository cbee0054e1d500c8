// The host versions of the console library's video calls and the video line of the clock read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "osrt/vi.h"
#include "recomp/host_versions.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace video_host_versions_test {

namespace {

using VideoHostVersions = test_support::ConsoleTest;

TEST_F(VideoHostVersions, TheFrameBufferCallsReachTheVideoStateWithSignExtendedResults) {
    uint32_t shown = osrt::get_current_framebuffer();
    set_arguments({0x80300000});
    recomp::swap_framebuffer_recomp(rdram, &ctx);
    EXPECT_EQ(osrt::get_next_framebuffer(), 0x80300000u);
    recomp::get_next_framebuffer_recomp(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80300000ull);
    recomp::get_current_framebuffer_recomp(rdram, &ctx);
    EXPECT_EQ(ctx.r2, recomp::sign_extend(shown));
    osrt::swap_framebuffer(shown);
}

TEST_F(VideoHostVersions, TheVideoLineStartsAtZeroAndRunsThroughTheFrameWithoutReaching525) {
    auto outcome = test_support::run_in_child([&] {
        recomp::vi_get_current_line(rdram, &ctx);
        std::printf("first %u\n", static_cast<uint32_t>(ctx.r2));
        uint32_t highest = 0;
        auto start = std::chrono::steady_clock::now();
        auto elapsed = [&start] {
            return std::chrono::steady_clock::now() - start;
        };
        // At least two frames' worth of lines, and on until the second half of a frame is seen.
        while (elapsed() < std::chrono::milliseconds(40) || (highest <= 262 && elapsed() < std::chrono::seconds(2))) {
            recomp::vi_get_current_line(rdram, &ctx);
            highest = std::max(highest, static_cast<uint32_t>(ctx.r2));
        }
        std::printf("second half reached %d, below 525 %d\n", highest > 262, highest < 525);
    });
    EXPECT_EQ(outcome.out, "first 0\nsecond half reached 1, below 525 1\n");
}

}  // namespace

}  // namespace video_host_versions_test
