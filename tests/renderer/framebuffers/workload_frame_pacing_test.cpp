// Frame pacing as functions: the frame configuration derived from the user settings and the
// video output, the number of display frames per workload and their weights, the interpolation
// targets they need and the game frame's time budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ulvo/shared_resources.h"
#include "ulvo/workload_frame_pacing.h"

namespace renderer_framebuffers_tests {
namespace workload_frame_pacing_test {
namespace {

using Ulvo::FrameBudget;
using Ulvo::FramePacing;
using Ulvo::UserConfiguration;

// Frame counts of `workloads` successive interpolated workloads at r and m.
std::vector<uint32_t> frameCounts(FramePacing& pacing, uint32_t r, uint32_t m, uint32_t workloads) {
    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < workloads; ++i) {
        const FramePacing::Plan plan = pacing.plan(r, m, true);
        counts.push_back(plan.frames);
        // Each nextWeights call moves the source counter on by r. Leaving the calls out would make
        // these frames still owed when the next workload is planned.
        for (uint32_t frame = 0; frame < plan.frames; ++frame) {
            pacing.nextWeights();
        }
    }
    return counts;
}

TEST(FramePacing, InterpolatedWorkloadsGetTheWholeSourcePeriodsThatFitWithEvenlySteppedWeights) {
    FramePacing pacing;
    // 60 is a multiple of 20, so every workload must start again at weight 0; a remainder carried
    // over would show from the second round on.
    for (int workload = 0; workload < 3; ++workload) {
        const FramePacing::Plan plan = pacing.plan(20, 60, true);
        ASSERT_EQ(plan.frames, 3u);
        EXPECT_FLOAT_EQ(plan.frameTime, 1.0f / 60.0f);
        // The previous weight of a frame is the current weight of the frame before it, and the
        // last frame ends exactly on the current game frame.
        const float expected[][2] = {{0.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 2.0f / 3.0f}, {2.0f / 3.0f, 1.0f}};
        for (const auto& weights : expected) {
            const Ulvo::FrameWeights got = pacing.nextWeights();
            EXPECT_FLOAT_EQ(got.previous, weights[0]) << "workload " << workload;
            EXPECT_FLOAT_EQ(got.current, weights[1]) << "workload " << workload;
        }
    }

    FramePacing uneven;
    // A workload adds m = 144 ticks and a frame uses r = 30. The first has 144 ticks, so 4 frames
    // and 24 left over; the second has 168, so 5 frames and 18 left. After the fifth nothing is
    // left and the cycle begins again with 4.
    EXPECT_EQ(frameCounts(uneven, 30, 144, 6), (std::vector<uint32_t>{4, 5, 5, 5, 5, 4}));
    // 4.8 frames on average: 24 frames in 5 workloads, over and over.
    const std::vector<uint32_t> more = frameCounts(uneven, 30, 144, 10);
    uint32_t total = 0;
    for (uint32_t count : more) {
        total += count;
    }
    // Ten workloads are two full cycles wherever they start, so the total is 48 although the run
    // begins one workload into a cycle.
    EXPECT_EQ(total, 48u);
}

TEST(FramePacing, WithoutInterpolationEachWorkloadIsOneFrameOfTheGamesPeriodAndTheCountersStartOver) {
    struct Case {
        const char* what;
        uint32_t r;
        uint32_t m;
        float frameTime;
    };
    // The frame time is one period of the game, whatever the target rate is; an unknown game rate
    // counts as 30.
    const Case cases[] = {
        {"target rate 0 follows the game", 20, 0, 1.0f / 20.0f},
        {"target at the game's rate", 60, 60, 1.0f / 60.0f},
        {"target below the game's rate", 60, 30, 1.0f / 60.0f},
        {"unknown source rate", 0, 60, 1.0f / 30.0f},
    };
    for (const Case& c : cases) {
        FramePacing pacing;
        // At 20 and 50 the three workloads get 2, 3 and 2 frames, leaving 150 target ticks against
        // 140 source ticks, so the zeros below prove a restart.
        frameCounts(pacing, 20, 50, 3);  // leaves the counters mid-way
        // The last two arguments are the ones that permit interpolation, so it is the rates alone
        // that rule it out in these cases.
        const FramePacing::Plan plan = pacing.plan(c.r, c.m, Ulvo::interpolatesFrames(c.r, c.m, false, true));
        EXPECT_EQ(plan.frames, 1u) << c.what;
        EXPECT_FLOAT_EQ(plan.frameTime, c.frameTime) << c.what;
        EXPECT_EQ(pacing.targetTicks(), 0) << c.what;
        EXPECT_EQ(pacing.sourceTicks(), 0) << c.what;
    }
}

TEST(FramePacing, InterpolationNeedsAKnownSlowerGameAFreshWorkloadAndTheShownFramebuffer) {
    // The one combination that interpolates. Each call below changes a single argument of it, and
    // equal rates already count as too fast a game.
    EXPECT_TRUE(Ulvo::interpolatesFrames(20, 60, false, true));
    EXPECT_FALSE(Ulvo::interpolatesFrames(0, 60, false, true));
    EXPECT_FALSE(Ulvo::interpolatesFrames(60, 60, false, true));
    EXPECT_FALSE(Ulvo::interpolatesFrames(20, 0, false, true));
    EXPECT_FALSE(Ulvo::interpolatesFrames(20, 60, true, true));
    EXPECT_FALSE(Ulvo::interpolatesFrames(20, 60, false, false));
}

TEST(FramePacing, ARateChangeStartsTheCountersOverAndALaggingPresentDropsOneFrame) {
    FramePacing pacing;
    // Leaves 288 target ticks and 270 source ticks at the old rates. Ticks are measured in the
    // rates themselves, so they would mean nothing at 20 and 60.
    frameCounts(pacing, 30, 144, 2);
    EXPECT_EQ(pacing.plan(20, 60, true).frames, 3u);  // new rates: as from the start
    // A plan adds its own m ticks at once, while the source counter waits for the frames to be
    // taken.
    EXPECT_EQ(pacing.targetTicks(), 60);
    EXPECT_EQ(pacing.sourceTicks(), 0);
    for (int frame = 0; frame < 3; ++frame) {
        pacing.nextWeights();
    }

    pacing.notePresentWait();
    const FramePacing::Plan dropped = pacing.plan(20, 60, true);
    EXPECT_EQ(dropped.frames, 2u);
    // The drop uses up the remembered wait, so one lagging present costs one frame and not one in
    // every workload.
    EXPECT_FALSE(pacing.waitedForPresent());
    // The dropped frame counts as shown: the two frames left end at the current game frame.
    EXPECT_FLOAT_EQ(pacing.nextWeights().current, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(pacing.nextWeights().current, 1.0f);

    // A single frame is never dropped: the lag is remembered for a later workload. At r 40 and
    // m 60 the workloads alternate between one and two frames.
    FramePacing alternating;
    // With 60 ticks per workload and 40 per frame, the first fits one frame and leaves 20; the
    // second has 80 and fits two.
    EXPECT_EQ(frameCounts(alternating, 40, 60, 2), (std::vector<uint32_t>{1, 2}));
    alternating.notePresentWait();
    EXPECT_EQ(frameCounts(alternating, 40, 60, 1), (std::vector<uint32_t>{1}));
    // Still set, because this workload had a single frame and nothing was dropped.
    EXPECT_TRUE(alternating.waitedForPresent());
    EXPECT_EQ(frameCounts(alternating, 40, 60, 1), (std::vector<uint32_t>{1}));  // two, less the dropped one
    EXPECT_FALSE(alternating.waitedForPresent());
}

TEST(FramePacing, SkippedAndAbandonedFramesCountAsShown) {
    FramePacing pacing;
    ASSERT_EQ(pacing.plan(20, 60, true).frames, 3u);
    pacing.nextWeights();
    pacing.countShown(2);  // the rest abandoned
    // One frame taken through nextWeights and two counted here make 3 * 20 = 60 ticks, level with
    // the target counter.
    EXPECT_EQ(pacing.sourceTicks(), 60);
    EXPECT_EQ(pacing.plan(20, 60, true).frames, 3u);  // the next workload starts on time
}

// Without multisampling the count is one less than the frames, with it one per frame, and a
// workload that is not interpolated needs none in either case.
TEST(FramePacing, InterpolationTargetsCoverEveryGeneratedFrame) {
    EXPECT_EQ(Ulvo::interpolationTargetsNeeded(3, true, 1), 2u);  // frame 0 draws into the game's target
    EXPECT_EQ(Ulvo::interpolationTargetsNeeded(3, true, 4), 3u);  // multisampled: each is resolved into one
    EXPECT_EQ(Ulvo::interpolationTargetsNeeded(1, false, 1), 0u);
    EXPECT_EQ(Ulvo::interpolationTargetsNeeded(1, false, 4), 0u);
}

TEST(FrameBudget, FramesBehindTheirShareOfTheGameFrameOrOverrunningItOnAverageAreSkipped) {
    // 50 ms for the game frame, 2 ms spent before recording: three frames of 16 ms each.
    FrameBudget budget(20, 2000, 3);
    EXPECT_TRUE(budget.limited());
    EXPECT_FALSE(budget.skips(0, 1000000));  // the first frame is always recorded
    budget.addRecorded(5000);
    // Frame 1 may start up to and including 18000. One recording of 5000 would then end at 23000,
    // well inside the game frame, so only the schedule decides here.
    EXPECT_FALSE(budget.skips(1, 2000 + 16000));
    EXPECT_TRUE(budget.skips(1, 2000 + 16001));  // behind the schedule
    // On schedule, but the average recording time would pass the end of the game frame.
    FrameBudget slow(20, 2000, 3);
    slow.addRecorded(40000);
    // Frame 2 is due at 34000, so it is not late at 12000, but 12000 + 40000 passes 50000.
    // Starting at 10000 ends exactly on 50000, which is still allowed.
    EXPECT_TRUE(slow.skips(2, 2000 + 10000));
    EXPECT_FALSE(slow.skips(2, 2000 + 8000));

    // A rate of 0 gives no length for the game frame, so neither the schedule nor the average can
    // cause a skip.
    FrameBudget unknown(0, 2000, 3);
    EXPECT_FALSE(unknown.limited());
    unknown.addRecorded(1000000);
    EXPECT_FALSE(unknown.skips(2, 100000000));
}

// Each test gets its own shared resources from the fixture, but changes made within a test stay in
// force until they are overwritten. The configuration is derived anew on each call, so a setting
// has to be changed before derive is called.
class WorkloadConfigurationTest : public ::testing::Test {
protected:
    Ulvo::WorkloadConfiguration derive(uint32_t width, uint32_t height) {
        return Ulvo::deriveWorkloadConfiguration({width, height}, shared);
    }
    void window(uint32_t width, uint32_t height) {
        shared.swapChainWidth = width;
        shared.swapChainHeight = height;
    }

    Ulvo::SharedResources shared;
};

TEST_F(WorkloadConfigurationTest, WindowIntegerScaleFitsWholeMultiplesOfTheOutputIntoTheWindow) {
    struct Case {
        uint32_t windowHeight;
        uint32_t outputHeight;
        float scale;
    };
    // The multiple is not rounded down: 1080 / 240 = 4.5 gives 5 and 1080 / 100 = 10.8 gives 11,
    // so the scaled picture can be taller than the window. An output of 40 lines would give 27 if
    // it were not counted as 60.
    const Case cases[] = {
        {1080, 240, 5.0f}, {1080, 100, 11.0f}, {1080, 40, 18.0f},  // shorter than 60 lines: as 60
        {1080, 0, 5.0f},                                           // unknown: 240 lines
        {200, 240, 1.0f},                                          // never below 1
        {0, 240, 1.0f},                                            // no window yet
    };
    shared.userConfig.resolution = UserConfiguration::Resolution::WindowIntegerScale;
    for (const Case& c : cases) {
        window(1920, c.windowHeight);
        const Ulvo::WorkloadConfiguration configuration = derive(320, c.outputHeight);
        EXPECT_FLOAT_EQ(configuration.resolutionScale[1], c.scale) << c.windowHeight << " over " << c.outputHeight;
        EXPECT_FLOAT_EQ(configuration.resolutionScale[0], c.scale) << "original aspect ratio";
        EXPECT_EQ(configuration.resolutionScale[2], 0.0f);
        EXPECT_EQ(configuration.resolutionScale[3], 0.0f);
    }
    // The window still has the height 0 of the last case, which the manual and original settings
    // do not look at.
    shared.userConfig.resolution = UserConfiguration::Resolution::Manual;
    shared.userConfig.resolutionMultiplier = 2.5;
    EXPECT_FLOAT_EQ(derive(320, 240).resolutionScale[1], 2.5f);
    shared.userConfig.resolution = UserConfiguration::Resolution::Original;
    EXPECT_FLOAT_EQ(derive(320, 240).resolutionScale[1], 1.0f);
}

TEST_F(WorkloadConfigurationTest, ExpandWidensToTheWindowAndTheHorizontalScaleFollows) {
    shared.userConfig.resolution = UserConfiguration::Resolution::Original;
    shared.userConfig.aspectRatio = UserConfiguration::AspectRatio::Expand;
    window(1920, 1080);
    Ulvo::WorkloadConfiguration configuration = derive(320, 240);
    EXPECT_FLOAT_EQ(configuration.nativeAspectRatio, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(configuration.targetAspectRatio, 16.0f / 9.0f);
    // The widening is (16 / 9) / (4 / 3) = 4 / 3. It is applied to the horizontal scale alone, so
    // the vertical scale stays at 1.
    EXPECT_FLOAT_EQ(configuration.aspectRatioScale, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(configuration.resolutionScale[0], 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(configuration.resolutionScale[1], 1.0f);

    // A ratio of 1 lies below the native 4:3, and expanding does not narrow the picture, so the
    // native ratio is kept.
    window(1000, 1000);  // narrower than the output
    configuration = derive(320, 240);
    EXPECT_FLOAT_EQ(configuration.targetAspectRatio, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(configuration.aspectRatioScale, 1.0f);

    // Without a window there is no ratio to compute, and the native one is used instead of 0 / 0.
    window(0, 0);
    EXPECT_FLOAT_EQ(derive(320, 240).targetAspectRatio, 4.0f / 3.0f);

    shared.userConfig.aspectRatio = UserConfiguration::AspectRatio::Manual;
    // A manual ratio is taken as given and needs no window, which is still 0 by 0 here.
    shared.userConfig.aspectTarget = 2.0;
    EXPECT_FLOAT_EQ(derive(320, 240).targetAspectRatio, 2.0f);

    // An output of unknown height is 4:3.
    shared.userConfig.aspectRatio = UserConfiguration::AspectRatio::Original;
    configuration = derive(320, 0);
    EXPECT_FLOAT_EQ(configuration.nativeAspectRatio, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(configuration.aspectRatioScale, 1.0f);
}

TEST_F(WorkloadConfigurationTest, ExtendedAspectShareIsTheWantedWideningOverTheAvailableOne) {
    struct Case {
        const char* what;
        UserConfiguration::AspectRatio ext;
        double extTarget;
        uint32_t windowWidth;
        float percentage;
    };
    // The share is (wanted - native) / (target - native), limited to 0 to 1. Halfway between 1.333
    // and 1.778 is 1.556, which gives 0.5; a wanted 3.0 gives 3.75, cut to 1. With a window 1000
    // wide the target equals the native ratio, so the divisor would be 0 and the share is 0.
    const Case cases[] = {
        {"off", UserConfiguration::AspectRatio::Original, 2.0, 1920, 0.0f},
        {"full", UserConfiguration::AspectRatio::Expand, 2.0, 1920, 1.0f},
        {"half of the widening", UserConfiguration::AspectRatio::Manual, (4.0 / 3.0 + 16.0 / 9.0) / 2.0, 1920, 0.5f},
        {"beyond the window: clamped", UserConfiguration::AspectRatio::Manual, 3.0, 1920, 1.0f},
        {"below the native ratio", UserConfiguration::AspectRatio::Manual, 1.0, 1920, 0.0f},
        {"no widening available", UserConfiguration::AspectRatio::Manual, 2.0, 1000, 0.0f},
        {"no window", UserConfiguration::AspectRatio::Manual, 2.0, 0, 0.0f},
        {"out of range", static_cast<UserConfiguration::AspectRatio>(7), 2.0, 1920, 0.0f},
    };
    shared.userConfig.aspectRatio = UserConfiguration::AspectRatio::Expand;
    for (const Case& c : cases) {
        window(c.windowWidth, c.windowWidth == 0 ? 0 : 1080);
        shared.userConfig.extAspectRatio = c.ext;
        shared.userConfig.extAspectTarget = c.extTarget;
        EXPECT_NEAR(derive(320, 240).extAspectPercentage, c.percentage, 1e-5f) << c.what;
    }
}

TEST_F(WorkloadConfigurationTest, TargetRateAndCopiedSettings) {
    // The display rate and the manual rate differ, so each result shows which of the two was used.
    shared.swapChainRate = 144;
    shared.userConfig.refreshRateTarget = 90;
    shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Original;
    // 0 stands for following the game, the same value that the pacing cases above pass as m.
    EXPECT_EQ(derive(320, 240).targetRate, 0u);
    shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Display;
    EXPECT_EQ(derive(320, 240).targetRate, 144u);
    shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
    EXPECT_EQ(derive(320, 240).targetRate, 90u);

    shared.userConfig.downsampleMultiplier = 4;
    shared.userConfig.textureFiltering = UserConfiguration::TextureFiltering::Nearest;
    // The two noise switches get opposite values, so mixing them up would fail both checks.
    shared.emulatorConfig.ditherNoise = false;
    shared.emulatorConfig.ditherNoiseNegative = true;
    const Ulvo::WorkloadConfiguration configuration = derive(320, 240);
    EXPECT_EQ(configuration.downsampleMultiplier, 4u);
    EXPECT_EQ(configuration.textureFiltering, 0u);
    EXPECT_FALSE(configuration.postBlendNoise);
    EXPECT_TRUE(configuration.postBlendNoiseNegative);
}

}  // namespace
}  // namespace workload_frame_pacing_test
}  // namespace renderer_framebuffers_tests
