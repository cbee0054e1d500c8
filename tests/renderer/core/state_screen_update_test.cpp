// The screen update of every video tick: a present request when the VI registers change, when
// the CPU rewrote the displayed framebuffer, or when forced; the VI history for frame-rate
// detection; Present Early mode; the paused debugger's re-presents; the workload stamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "state_fixture.h"
#include "ulvo/state.h"

namespace state_tests {
namespace state_screen_update_test {
namespace {

class ScreenUpdateTest : public StateTest {
protected:
    ScreenUpdateTest() {
        state_->setup(sharedObjects());
        log_.clear();
        gpuLog_->clear();
    }

    // VI registers showing a 320 x 240 framebuffer of 16-bit pixels at `address`.
    static Ulvo::VI showing(uint32_t address) {
        Ulvo::VI vi;
        vi.statusReg = 0x2;
        vi.widthReg = 320;
        vi.originReg = address + 320 * 2;
        vi.hStartReg = (0x6C << 16) | 0x2EC;
        vi.vStartReg = (0x25 << 16) | 0x1FF;
        vi.xScaleReg = 0x200;
        vi.yScaleReg = 0x400;
        return vi;
    }
    uint8_t* bytes() {
        return reinterpret_cast<uint8_t*>(memory_.data());
    }
    size_t presentCount() const {
        return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [](const std::string& call) {
            return call.starts_with("presentQueue.advanceToNextPresent");
        }));
    }
    Ulvo::PresentRequest& lastRequest() {
        return presents_->requests[presents_->previousPresentIndex()];
    }
};

TEST_F(ScreenUpdateTest, UnchangedRegistersAndMemoryPresentOnlyOnce) {
    const Ulvo::VI vi = showing(0x40000);
    for (int tick = 0; tick < 5; ++tick) {
        state_->updateScreen(vi, false);
    }
    EXPECT_EQ(presentCount(), 1u);
    EXPECT_EQ(lastRequest().presentId, 1u);
    EXPECT_EQ(lastRequest().vi.originReg, vi.originReg);
    EXPECT_EQ(lastRequest().ramCopy.size(), 320u * 240u * 2u);
    // The change was pushed into the history, with the one tick since the previous one.
    EXPECT_EQ(state_->viHistory.current().originReg, vi.originReg);
    EXPECT_EQ(state_->ticksSinceVIChange, 4);
}

TEST_F(ScreenUpdateTest, PixelsTheCPUWritesAreAPresentAndTheirTicksAFrameInterval) {
    const Ulvo::VI vi = showing(0x40000);
    state_->updateScreen(vi, false);
    state_->updateScreen(vi, false);
    state_->updateScreen(vi, false);
    ASSERT_EQ(presentCount(), 1u);

    bytes()[0x40000 + 1000] = 0x5A;  // a pixel written by the game's CPU
    state_->updateScreen(vi, false);
    EXPECT_EQ(presentCount(), 2u);
    EXPECT_EQ(lastRequest().ramCopy[1000], 0x5A);
    // Three unchanged ticks since the VI change: the frame lasted three ticks.
    EXPECT_EQ(state_->viHistory.intervals[state_->viHistory.intervalIndex], 3u);
    EXPECT_EQ(state_->ticksSinceVIChange, 0);
}

TEST_F(ScreenUpdateTest, ATrackedFramebufferWhoseBytesChangedIsUploadedIntoTheRequest) {
    Ulvo::Framebuffer& framebuffer = subsystems_->framebufferManager->manager().get(0x40000, 2, 320, 240);
    framebuffer.ramSize = 320 * 240 * 2;
    framebuffer.ramHash = 1;  // not the hash of the bytes
    subsystems_->framebufferManager->changed = {0x40000};
    state_->updateScreen(showing(0x40000), false);

    EXPECT_EQ(log_, (CallLog{
                        "framebufferManager.uploadRamChanges([0x40000], collect discards false)",
                        "framebufferManager.performOperations(1 operations)",
                        "presentQueue.advanceToNextPresent(slot 0, id 1)",
                    }));
    EXPECT_EQ(subsystems_->framebufferManager->poolSeen, &presents_->pool);
    ASSERT_EQ(lastRequest().operations.size(), 1u);
    EXPECT_EQ(lastRequest().operations[0].kind, Ulvo::FramebufferOperationKind::WriteChanges);
    EXPECT_NE(framebuffer.ramHash, 1u);  // the new hash is kept

    // Unchanged bytes upload nothing more.
    log_.clear();
    state_->updateScreen(showing(0x40000), false);
    EXPECT_TRUE(log_.empty());
}

TEST_F(ScreenUpdateTest, PresentEarlyTicksKeepTheHistoryButNeverPresent) {
    enhancementConfig_.presentationMode = Ulvo::EnhancementConfiguration::PresentationMode::PresentEarly;
    state_->updateScreen(showing(0x40000), false);
    state_->updateScreen(showing(0x40000), false);
    state_->updateScreen(showing(0x80000), false);
    EXPECT_EQ(presentCount(), 0u);
    EXPECT_EQ(state_->viHistory.current().originReg, showing(0x80000).originReg);
    EXPECT_EQ(state_->viHistory.intervals[state_->viHistory.intervalIndex], 2u);

    // With the debug switch the ticks present as usual.
    presents_->debug = true;
    state_->updateScreen(showing(0x40000), false);
    EXPECT_EQ(presentCount(), 1u);
}

TEST_F(ScreenUpdateTest, ForcedUpdatesAlwaysPresentAndLeaveTheHistoryAlone) {
    const Ulvo::VI vi = showing(0x40000);
    const Ulvo::VIHistory before = state_->viHistory;
    state_->updateScreen(vi, true);
    state_->updateScreen(vi, true);
    EXPECT_EQ(presentCount(), 2u);
    EXPECT_EQ(state_->viHistory.entryIndex, before.entryIndex);
    EXPECT_EQ(state_->viHistory.intervals, before.intervals);
    EXPECT_EQ(state_->ticksSinceVIChange, 0);
    EXPECT_FALSE(state_->lastVI.differs(Ulvo::VI{}));  // the last VI is the ticks' only
}

TEST_F(ScreenUpdateTest, APausedDebuggerPresentsTheLastWorkloadAgainEveryTick) {
    state_->workloadCounter = 7;
    state_->presentCounter = 3;
    ring_->cursor = 2;
    presents_->cursor = 1;
    state_->debugger.paused = true;
    state_->debugger.selectedPair = 0;
    state_->debugger.selection = {0, 1, 5};
    state_->debugger.view = 2;
    state_->debugger.interpolationWeight = 0.5f;

    state_->updateScreen(showing(0x40000), false);
    EXPECT_EQ(log_, (CallLog{
                        "workloadQueue.waitForWorkloadId(7)",
                        "presentQueue.waitForPresentId(3)",
                        "workloadQueue.waitForIdle()",
                        "presentQueue.waitForIdle()",
                        "workloadQueue.submitWorkload()",
                        "presentQueue.submitPresent()",
                    }));
    const Ulvo::Workload& last = ring_->workloads[1];
    EXPECT_TRUE(last.paused);
    EXPECT_EQ(last.handoffId, 8u);
    EXPECT_EQ(last.debuggerSelection, (Ulvo::DrawCallIndices{0, 1, 5}));
    EXPECT_EQ(last.debuggerView, 2u);
    EXPECT_EQ(last.interpolationWeight, 0.5f);  // drawn halfway between the two game frames
    const Ulvo::PresentRequest& request = presents_->requests[0];
    EXPECT_TRUE(request.repeat);
    EXPECT_EQ(request.presentId, 4u);
    EXPECT_EQ(request.workloadId, 8u);
    EXPECT_EQ(request.debuggerCall, 5u);
    EXPECT_TRUE(request.debuggerSelection);

    log_.clear();
    state_->updateScreen(showing(0x40000), false);
    EXPECT_EQ(log_.back(), "presentQueue.submitPresent()");
    EXPECT_EQ(ring_->workloads[1].handoffId, 9u);
}

TEST_F(ScreenUpdateTest, AnInspectorThatUnpausesLetsTheTickGoOnToANormalPresent) {
    userConfig_.developerMode = true;
    state_->debugger.paused = true;
    inspector_->action = [](Ulvo::State& state) {
        state.debugger.paused = false;
    };
    state_->updateScreen(showing(0x40000), false);
    EXPECT_EQ(log_.front(), "inspector.inspect()");
    EXPECT_EQ(log_.back(), "presentQueue.advanceToNextPresent(slot 0, id 2)");
}

TEST_F(ScreenUpdateTest, AFramebufferRunningPastConsoleMemoryIsCopiedUpToItsEnd) {
    struct Case {
        const char* name;
        uint32_t vStart;  // start << 16 | end
    };
    // An end field below its start makes a huge height.
    const Case cases[] = {{"end below start", (0x1FF << 16) | 0x25}, {"tall", (0x25 << 16) | 0x3FF}};
    uint32_t address = memorySize - 320 * 2 * 8;  // eight rows before the end
    for (uint32_t n = 0; n < 320 * 2 * 8; ++n) {
        bytes()[address + n] = 0xAB;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ulvo::VI vi = showing(address);
        vi.vStartReg = c.vStart;
        state_->updateScreen(vi, true);
        const std::vector<uint8_t>& copy = lastRequest().ramCopy;
        ASSERT_LE(copy.size(), memorySize);
        ASSERT_GT(copy.size(), 320u * 2u * 8u);
        EXPECT_EQ(std::count(copy.begin(), copy.begin() + 320 * 2 * 8, 0xAB), 320 * 2 * 8);
        EXPECT_TRUE(std::all_of(copy.begin() + 320 * 2 * 8, copy.end(), [](uint8_t b) {
            return b == 0;
        }));
    }
}

TEST_F(ScreenUpdateTest, BlankOrSmallPixelVIsCopyNothing) {
    Ulvo::VI blank = showing(0x40000);
    blank.statusReg = 0;
    state_->updateScreen(blank, false);
    EXPECT_EQ(presentCount(), 1u);  // the registers changed
    EXPECT_TRUE(lastRequest().ramCopy.empty());
    state_->updateScreen(blank, false);
    EXPECT_EQ(presentCount(), 1u);
    EXPECT_EQ(state_->viHistory.entryIndex, 0u);  // an invisible VI is not history
}

}  // namespace
}  // namespace state_screen_update_test
}  // namespace state_tests
