/*
 * Turns the shared settings into a workload's scaling configuration and decides how many frames to
 * show for each workload. FramePacing keeps two running counters: plan() adds a workload's time
 * and returns the frame count, then nextWeights() or countShown() uses that time up frame by
 * frame. FrameBudget separately judges, from elapsed and average recording times, whether a later
 * frame should be dropped to stay within one source period.
 */
#include "ulvo/workload_frame_pacing.h"

#include <algorithm>

#include "ulvo/shared_resources.h"

namespace Ulvo {

namespace {

// A video output of unknown height is taken as the console's usual 240 lines at 4:3.
constexpr uint32_t unknownOutputLines = 240;
constexpr float unknownOutputAspectRatio = 4.0f / 3.0f;
// Outputs shorter than this are scaled as if they had this many lines.
constexpr uint32_t fewestScaledLines = 60;
constexpr float unknownRateFrameTime = 1.0f / 30.0f;
constexpr int64_t microsecondsPerSecond = 1000000;

float windowAspectRatio(const SharedResources& shared) {
    return static_cast<float>(shared.swapChainWidth) / static_cast<float>(shared.swapChainHeight);
}

// Guards the divisions by the window height, which is zero until a size is known.
bool hasWindowSize(const SharedResources& shared) {
    return shared.swapChainWidth != 0 && shared.swapChainHeight != 0;
}

float targetAspectRatioOf(const SharedResources& shared, float nativeAspectRatio) {
    switch (shared.userConfig.aspectRatio) {
        case UserConfiguration::AspectRatio::Expand:
            return hasWindowSize(shared) ? std::max(nativeAspectRatio, windowAspectRatio(shared)) : nativeAspectRatio;
        case UserConfiguration::AspectRatio::Manual:
            return static_cast<float>(shared.userConfig.aspectTarget);
        default:
            return nativeAspectRatio;
    }
}

// How far extended-aspect content may widen: the share of the widening up to the target that
// the extended target asks for.
float extAspectPercentageOf(const SharedResources& shared, float nativeAspectRatio, float targetAspectRatio) {
    switch (shared.userConfig.extAspectRatio) {
        case UserConfiguration::AspectRatio::Expand:
            return 1.0f;
        case UserConfiguration::AspectRatio::Manual: {
            // With a native ratio of 1.2, a target of 1.6 and a wanted 1.4, the share is 0.2 / 0.4
            // = 0.5. A wanted ratio beyond the target is held at 1.
            const float wanted = static_cast<float>(shared.userConfig.extAspectTarget) - nativeAspectRatio;
            const float available = targetAspectRatio - nativeAspectRatio;
            if (!hasWindowSize(shared) || wanted <= 0.0f || available <= 0.0f) {
                return 0.0f;
            }
            return std::clamp(wanted / available, 0.0f, 1.0f);
        }
        default:
            return 0.0f;
    }
}

float resolutionScaleOf(const SharedResources& shared, uint32_t scaledLines) {
    switch (shared.userConfig.resolution) {
        case UserConfiguration::Resolution::WindowIntegerScale:
            if (shared.swapChainHeight == 0) {
                return 1.0f;
            }
            // Rounds up to a whole factor: a 1080 line window over 240 lines gives (1080 + 239) /
            // 240 = 5.
            return static_cast<float>(std::max(1u, (shared.swapChainHeight + scaledLines - 1) / scaledLines));
        case UserConfiguration::Resolution::Manual:
            return static_cast<float>(shared.userConfig.resolutionMultiplier);
        default:
            return 1.0f;
    }
}

uint32_t targetRateOf(const SharedResources& shared) {
    switch (shared.userConfig.refreshRate) {
        case UserConfiguration::RefreshRate::Display:
            return shared.swapChainRate;
        case UserConfiguration::RefreshRate::Manual:
            return static_cast<uint32_t>(std::max(shared.userConfig.refreshRateTarget, 0));
        default:
            // A rate of 0 can never exceed the source rate, so interpolatesFrames() then stays
            // false.
            return 0;
    }
}

// Places a point in time between the previous matrices at 0 and the current ones at 1. Time left
// over from the last workload can make the raw value negative, hence the clamp.
float weightAt(int64_t targetRate, int64_t targetTicks, int64_t sourceTicks) {
    const float weight = static_cast<float>(targetRate - targetTicks + sourceTicks) / static_cast<float>(targetRate);
    return std::clamp(weight, 0.0f, 1.0f);
}

}  // namespace

// Takes no lock, while the setters write these fields under configMutex, so the caller must hold
// it if other threads may be changing them.
WorkloadConfiguration deriveWorkloadConfiguration(uint2 outputSize, const SharedResources& shared) {
    WorkloadConfiguration configuration;
    uint32_t scaledLines = unknownOutputLines;
    configuration.nativeAspectRatio = unknownOutputAspectRatio;
    if (outputSize.y != 0) {
        scaledLines = std::max(outputSize.y, fewestScaledLines);
        configuration.nativeAspectRatio = static_cast<float>(outputSize.x) / static_cast<float>(outputSize.y);
    }
    // The target ratio has to be known first, as the extended share is measured against it.
    configuration.targetAspectRatio = targetAspectRatioOf(shared, configuration.nativeAspectRatio);
    configuration.extAspectPercentage =
        extAspectPercentageOf(shared, configuration.nativeAspectRatio, configuration.targetAspectRatio);
    const float scale = resolutionScaleOf(shared, scaledLines);
    configuration.aspectRatioScale = configuration.targetAspectRatio / configuration.nativeAspectRatio;
    // Only the horizontal scale carries the widening; the vertical one is the plain resolution
    // scale.
    configuration.resolutionScale = {configuration.aspectRatioScale * scale, scale, 0.0f, 0.0f};
    configuration.downsampleMultiplier = static_cast<uint32_t>(shared.userConfig.downsampleMultiplier);
    configuration.textureFiltering = static_cast<uint32_t>(shared.userConfig.textureFiltering);
    configuration.targetRate = targetRateOf(shared);
    configuration.postBlendNoise = shared.emulatorConfig.ditherNoise;
    configuration.postBlendNoiseNegative = shared.emulatorConfig.ditherNoiseNegative;
    return configuration;
}

bool interpolatesFrames(uint32_t sourceRate, uint32_t targetRate, bool paused, bool displayTargetFound) {
    return sourceRate != 0 && targetRate > sourceRate && !paused && displayTargetFound;
}

uint32_t interpolationTargetsNeeded(uint32_t frames, bool interpolating, uint32_t sampleCount) {
    if (interpolating && sampleCount > 1) {
        return frames;
    }
    // Zero is handled apart because the unsigned subtraction would wrap around.
    return frames == 0 ? 0 : frames - 1;
}

FramePacing::Plan FramePacing::plan(uint32_t sourceRate, uint32_t targetRate, bool interpolating) {
    if (!interpolating) {
        // Clearing the counters lets the next interpolated stretch start without leftover time.
        targetTicks_ = 0;
        sourceTicks_ = 0;
        lastSourceRate_ = sourceRate;
        lastTargetRate_ = targetRate;
        return Plan{1, sourceRate == 0 ? unknownRateFrameTime : 1.0f / static_cast<float>(sourceRate)};
    }
    // The ticks are measured in units of both rates, so old counts mean nothing once either rate
    // changes.
    if (sourceRate != lastSourceRate_ || targetRate != lastTargetRate_) {
        targetTicks_ = 0;
        sourceTicks_ = 0;
        lastSourceRate_ = sourceRate;
        lastTargetRate_ = targetRate;
    }
    // A workload is worth targetRate ticks and a shown frame sourceRate ticks. From 24 to 60, the
    // first workload gets 60 / 24 = 2 frames and leaves 12 ticks, and the next gets 72 / 24 = 3.
    targetTicks_ += targetRate;
    int64_t frames = (targetTicks_ - sourceTicks_) / sourceRate;
    // Gives up one frame for the wait, but never the only one; in that case the flag remains set
    // for a later workload.
    if (frames > 1 && waitedForPresent_) {
        sourceTicks_ += sourceRate;
        frames -= 1;
        waitedForPresent_ = false;
    }
    // The counters keep less than one source period between workloads and the target rate is
    // above the source rate, so at least one frame always fits.
    return Plan{static_cast<uint32_t>(std::max<int64_t>(frames, 1)), 1.0f / static_cast<float>(targetRate)};
}

// Call once per frame, in order, because each call advances the clock. From 20 to 60, the three
// calls give 0 to 1/3, 1/3 to 2/3 and 2/3 to 1.
FrameWeights FramePacing::nextWeights() {
    FrameWeights weights;
    weights.previous = weightAt(lastTargetRate_, targetTicks_, sourceTicks_);
    sourceTicks_ += lastSourceRate_;
    weights.current = weightAt(lastTargetRate_, targetTicks_, sourceTicks_);
    return weights;
}

// Uses up the time of frames for which nextWeights() was not called; counting a frame both ways
// would shorten the next plan.
void FramePacing::countShown(uint64_t frames) {
    sourceTicks_ += static_cast<int64_t>(frames) * lastSourceRate_;
}

// At 20 per second the budget is 50000 microseconds; starting at 5000 with three frames leaves
// 45000, or 15000 each. Later members are computed from earlier ones, so their declaration order
// matters.
FrameBudget::FrameBudget(uint32_t sourceRate, int64_t startMicroseconds, uint32_t frames)
    : budget_(sourceRate == 0 ? 0 : microsecondsPerSecond / sourceRate),
      start_(startMicroseconds),
      remaining_(budget_ - startMicroseconds),
      perFrame_(remaining_ / std::max<int64_t>(frames, 1)) {}

// The first frame is always kept, and an unknown source rate disables skipping. Otherwise a frame
// is dropped when it is behind its share of the time, or when an average recording would overrun
// what remains.
bool FrameBudget::skips(uint32_t index, int64_t elapsedMicroseconds) const {
    if (index == 0 || budget_ == 0) {
        return false;
    }
    const int64_t elapsed = elapsedMicroseconds - start_;
    const int64_t average = processed_ == 0 ? 0 : recordTime_ / processed_;
    return elapsed > static_cast<int64_t>(index) * perFrame_ || average + elapsed > remaining_;
}

void FrameBudget::addRecorded(int64_t microseconds) {
    recordTime_ += microseconds;
    processed_ += 1;
}

}  // namespace Ulvo
