// The host stubs of console-library internals, and the video line against a test clock. Their
// counters and the line's origin live for the whole process: each test runs in a child.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "recomp/host_stubs.h"
#include "recomp/host_versions.h"
#include "recomp/video_line_clock.h"
#include "support/child_process.h"

namespace host_stubs_test {

namespace {

TEST(HostStubs, SixteenLoggedCallsAreSharedThenTheStubsFallSilent) {
    auto outcome = test_support::run_in_child([] {
        recomp_context ctx{};
        for (int i = 0; i < 16; ++i) {
            recomp::__osSetCompare(nullptr, &ctx);
        }
        ctx.r2 = 0x55;
        recomp::kmc_mfc0_status(nullptr, &ctx);  // the 17th call: nothing printed
        std::printf("status %llX\n", static_cast<unsigned long long>(ctx.r2));
        ctx.r4 = 0xFFFFFFFF80000001ull;
        ctx.r2 = 0x55;
        recomp::kmc_mtc0_status(nullptr, &ctx);
        std::printf("v0 after the write %llX\n", static_cast<unsigned long long>(ctx.r2));
        recomp::kmc_mfc0_status(nullptr, &ctx);
        std::printf("status %llX\n", static_cast<unsigned long long>(ctx.r2));
        ctx.r2 = 0x55;
        recomp::__osPopThread(nullptr, &ctx);
        std::printf("pop %llX\n", static_cast<unsigned long long>(ctx.r2));
    });
    EXPECT_EQ(outcome.exit_status, 0);
    std::string expected_err;
    for (int call = 1; call <= 16; ++call) {
        expected_err += "[host-stub] __osSetCompare invoked (call " + std::to_string(call) + ")\n";
    }
    EXPECT_EQ(outcome.err, expected_err);
    EXPECT_EQ(outcome.out, "status 1\nv0 after the write 55\nstatus 80000001\npop 0\n");
}

TEST(HostStubs, EachStubPrintsItsOwnName) {
    auto outcome = test_support::run_in_child([] {
        recomp_context ctx{};
        for (auto stub :
             {recomp::__osDispatchThread, recomp::__osEnqueueAndYield, recomp::__osEnqueueThread, recomp::__osPopThread,
              recomp::__osSetCompare, recomp::kmc_mfc0_status, recomp::kmc_mtc0_status}) {
            stub(nullptr, &ctx);
        }
    });
    EXPECT_EQ(outcome.err,
              "[host-stub] __osDispatchThread invoked (call 1)\n[host-stub] __osEnqueueAndYield invoked (call 2)\n"
              "[host-stub] __osEnqueueThread invoked (call 3)\n[host-stub] __osPopThread invoked (call 4)\n"
              "[host-stub] __osSetCompare invoked (call 5)\n[host-stub] KMC mfc0 status invoked (call 6)\n"
              "[host-stub] KMC mtc0 status invoked (call 7)\n");
}

TEST(HostStubs, TheRawSerialDmaTraceNamesItsRegistersSixteenTimes) {
    auto outcome = test_support::run_in_child([] {
        recomp_context ctx{};
        ctx.r4 = 1;
        ctx.r5 = 0xFFFFFFFF80123450ull;
        ctx.r31 = 0xFFFFFFFF80090000ull;
        ctx.r29 = 0xFFFFFFFF807FFF00ull;
        for (unsigned n = 16; n <= 23; ++n) {
            (&ctx.r0)[n] = n;
        }
        for (int i = 0; i < 17; ++i) {
            ctx.r2 = 0x55;
            recomp::__osSiRawStartDma(nullptr, &ctx);
        }
        std::printf("v0 %llX\n", static_cast<unsigned long long>(ctx.r2));
    });
    EXPECT_EQ(outcome.out, "v0 0\n");
    std::vector<std::string> lines = test_support::lines_of(outcome.err);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[15],
              "[si] __osSiRawStartDma call=16 direction=1 buffer=0x80123450 caller=0x80090000 sp=0x807FFF00 "
              "s0=0x00000010 s1=0x00000011 s2=0x00000012 s3=0x00000013 s4=0x00000014 s5=0x00000015 "
              "s6=0x00000016 s7=0x00000017");
}

std::atomic<int64_t> test_nanoseconds{1'000'000'000};

std::chrono::steady_clock::time_point test_now() {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(test_nanoseconds.load()));
}

uint32_t current_line() {
    recomp_context ctx{};
    recomp::vi_get_current_line(nullptr, &ctx);
    return static_cast<uint32_t>(ctx.r2);
}

TEST(VideoLine, RunsThroughEach16683350NanosecondFrameFromLine0) {
    auto outcome = test_support::run_in_child([] {
        recomp::set_video_line_clock(test_now);
        struct Step {
            int64_t since_first_call;
            uint32_t line;
        };
        for (Step step : {Step{0, 0}, Step{8'341'675, 262}, Step{16'683'349, 524}, Step{16'683'350, 0},
                          Step{16'683'350 * 3 + 8'341'675, 262}}) {
            test_nanoseconds = 1'000'000'000 + step.since_first_call;
            std::printf("%u ", current_line());
        }
    });
    EXPECT_EQ(outcome.out, "0 262 524 0 262 ");
}

// A clock that moves on by 100 microseconds (three lines) at every read.
std::atomic<int64_t> clock_reads{0};

std::chrono::steady_clock::time_point moving_now() {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(1'000'000'000 + clock_reads++ * 100'000));
}

TEST(VideoLine, TheFirstCallIsLine0HoweverLongItsOwnSetUpTakes) {
    auto outcome = test_support::run_in_child([] {
        recomp::set_video_line_clock(moving_now);
        uint32_t first = current_line();
        uint32_t second = current_line();
        std::printf("%u %u\n", first, second);
    });
    EXPECT_EQ(outcome.out, "0 3\n");
}

// The first read of the clock waits until another thread's whole first call (which takes the
// origin, a millisecond later) has returned.
std::atomic<int> early_reads{0};
std::atomic<bool> origin_call_returned{false};

std::chrono::steady_clock::time_point early_reader_now() {
    if (early_reads++ == 0) {
        while (!origin_call_returned) {
        }
        return std::chrono::steady_clock::time_point(std::chrono::seconds(1));
    }
    return std::chrono::steady_clock::time_point(std::chrono::seconds(1) + std::chrono::milliseconds(1));
}

// The tests that start threads run in a new process (this binary has threads of its own, and
// ThreadSanitizer, which checks them, follows no thread started in a forked copy of it).
TEST(VideoLine, AThreadThatReadTheClockBeforeTheOriginWasTakenIsAtLine0) {
    auto outcome = test_support::run_in_new_process([] {
        recomp::set_video_line_clock(early_reader_now);
        uint32_t early_line = 1;
        std::thread early([&early_line] {
            early_line = current_line();
        });
        while (early_reads == 0) {
        }
        uint32_t origin_line = current_line();
        origin_call_returned = true;
        early.join();
        std::printf("%u %u\n", origin_line, early_line);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "0 0\n") << outcome.err;
}

TEST(VideoLine, ThreadsMakingTheFirstCallAtOnceShareOneOrigin) {
    auto outcome = test_support::run_in_new_process([] {
        recomp::set_video_line_clock(test_now);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                while (!go) {
                }
                current_line();
            });
        }
        go = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
        test_nanoseconds = 1'000'000'000 + 8'341'675;
        std::printf("%u\n", current_line());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "262\n") << outcome.err;
}

}  // namespace

}  // namespace host_stubs_test
