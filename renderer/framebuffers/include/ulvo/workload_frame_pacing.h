#pragma once
// Frame pacing of the "Ulvo Workload" thread: how one game frame becomes one or more display
// frames. The frame configuration is derived from the user settings and the video output; when
// the display runs faster than the game (target rate m above the game's rate r), each workload
// yields about m / r frames whose weights step evenly from the previous game frame (0) to the
// current one (1). Two tick counters keep the fractional remainder from one workload to the
// next: the target ticks grow by m per workload, the source ticks by r per display frame
// produced, skipped or abandoned. So r 20 with m 60 gives three frames per workload, and r 30
// with m 144 gives 4, 5, 5, 5, 5, 4, ...
//
// Everything here belongs to the workload thread; the queue holds one FramePacing for its
// thread's whole life.
#include <cstdint>

#include "ulvo/vector_math.h"
#include "ulvo/workload_configuration.h"

namespace Ulvo {

class SharedResources;

// The workload's frame configuration from the shared user and emulator settings, the swap-chain
// size and the display's rate, for a video output of `outputSize` (width, height; height 0 is
// unknown: 4:3 and 240 lines). The caller holds the shared resources' configMutex.
WorkloadConfiguration deriveWorkloadConfiguration(uint2 outputSize, const SharedResources& shared);

// Whether a workload is drawn as several interpolated display frames: the game's rate is known,
// the display's wanted rate is above it, the workload is not a paused repeat and the framebuffer
// the screen shows was found among its pairs.
bool interpolatesFrames(uint32_t sourceRate, uint32_t targetRate, bool paused, bool displayTargetFound);

// How many interpolation render targets a workload of `frames` display frames needs: without
// multisampling the first frame draws into the game's own framebuffer target.
uint32_t interpolationTargetsNeeded(uint32_t frames, bool interpolating, uint32_t sampleCount);

// Where one display frame lies between the previous game frame (0) and the current one (1),
// and where the frame before it lay.
struct FrameWeights {
    float previous = 0.0f;
    float current = 1.0f;
};

class FramePacing {
public:
    struct Plan {
        uint32_t frames = 1;
        float frameTime = 1.0f / 30.0f;  // seconds each frame stands for
    };

    // The frames of the next workload. Without interpolation one frame of 1/r seconds (1/30
    // when r is unknown) and the counters start over; with it the counters start over when r or
    // m changed, the target ticks grow by m and the frames are the whole source periods that
    // fit, less one when the present thread lagged behind the last workload.
    Plan plan(uint32_t sourceRate, uint32_t targetRate, bool interpolating);
    // The weights of the next generated frame; counts one source period as shown.
    FrameWeights nextWeights();
    // Counts `frames` generated frames as shown without recording them (skipped or abandoned).
    void countShown(uint64_t frames);
    // The thread had to wait for the present thread: the next interpolated workload drops a frame.
    void notePresentWait() {
        waitedForPresent_ = true;
    }

    int64_t targetTicks() const {
        return targetTicks_;
    }
    int64_t sourceTicks() const {
        return sourceTicks_;
    }
    bool waitedForPresent() const {
        return waitedForPresent_;
    }

private:
    int64_t targetTicks_ = 0;
    int64_t sourceTicks_ = 0;
    uint32_t lastSourceRate_ = 0;
    uint32_t lastTargetRate_ = 0;
    bool waitedForPresent_ = false;
};

// The time budget of one workload's frames: a game frame lasts 1,000,000 / r microseconds (no
// limit when r is unknown), and its generated frames are spread evenly over what remains of it
// after the workload's preparation.
class FrameBudget {
public:
    // `startMicroseconds`: the workload's time spent so far.
    FrameBudget(uint32_t sourceRate, int64_t startMicroseconds, uint32_t frames);

    // Whether frame `index` (> 0), due at `elapsedMicroseconds` of the workload, is to be skipped:
    // recording is behind its schedule, or the average recording time would overrun the budget.
    bool skips(uint32_t index, int64_t elapsedMicroseconds) const;
    // One frame was recorded in this many microseconds.
    void addRecorded(int64_t microseconds);
    bool limited() const {
        return budget_ != 0;
    }

private:
    int64_t budget_ = 0;
    int64_t start_ = 0;
    int64_t remaining_ = 0;
    int64_t perFrame_ = 0;
    int64_t recordTime_ = 0;
    int64_t processed_ = 0;
};

}  // namespace Ulvo
