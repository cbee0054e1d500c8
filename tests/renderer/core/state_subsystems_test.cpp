// What the State asks of the subsystems built apart from it: the framebuffer check of the first
// display list, the set-up of its render-to-RAM members and the multisampling change, with
// recording fakes; and the product's own members.
#include <gtest/gtest.h>

#include "state_fixture.h"
#include "ulvo/framebuffer_manager_tracking.h"
#include "ulvo/state.h"

namespace state_tests {
namespace state_subsystems_test {
namespace {

// Compares complete call logs, so that the order of the State's calls is checked along with their
// arguments. This first fixture opens two pairs in ring slot 2 and empties both logs after
// setup(), which leaves each display-list test with just the calls of beginDisplayList(). The
// recording manager also works as an input: a test fills its lists of changed and set-aside
// addresses, and the manager keeps the pointers it was handed for comparison. Later tests change
// the antialiasing setting or the sample count and look at what the State drops or derives. The
// last group builds a State with its default subsystems on the same test memory.
class StateDisplayListTest : public StateTest {
protected:
    StateDisplayListTest() {
        state_->setup(sharedObjects());
        log_.clear();
        gpuLog_->clear();
        ring_->cursor = 2;
        // The slot at the write cursor has two pairs open: copies are tagged with the last.
        Ulvo::Workload& workload = ring_->workloads[2];
        workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        workload.framebufferPairs[0].drawCallCount = 1;
        workload.addFramebufferPair(0x180000, 0, 2, 320, 0x200000);
    }

    RecordingFramebufferManager& manager() {
        return *subsystems_->framebufferManager;
    }
};

TEST_F(StateDisplayListTest, FirstListChecksTrackedFramebuffersAndUploadsChangesInOneRecording) {
    manager().changed = {0x100000, 0x180000, 0x300000};
    // Of the three changed framebuffers this one is set aside. Its address ends up in
    // pendingRamAddresses, while the other two become pending operations.
    manager().setAside = {0x180000};
    state_->beginDisplayList();

    // The copies are stored before changes are collected, and hashes are discarded after the
    // upload. The upload is given all three addresses, the discard just the one set aside.
    EXPECT_EQ(log_, (CallLog{
                        "framebufferManager.storeRamCopies(pair 1)",
                        "framebufferManager.collectRamChanges(update true)",
                        "framebufferManager.uploadRamChanges([0x100000, 0x180000, 0x300000], collect discards true)",
                        "framebufferManager.discardHashes([0x180000])",
                    }));
    Ulvo::Workload& workload = ring_->workloads[2];
    // Addresses are compared, not contents: the manager has to work on the copies and the pool of
    // the workload at the write cursor, not on temporaries.
    EXPECT_EQ(manager().copiesSeen, &workload.ramCopies);
    EXPECT_EQ(manager().poolSeen, &workload.changePool);
    EXPECT_EQ(manager().workerSeen, worker_.get());
    EXPECT_EQ(manager().librarySeen, state_->shaderPasses.get());  // the shader library's framebuffer view
    EXPECT_EQ(manager().rdramSeen, reinterpret_cast<uint8_t*>(memory_.data()));

    // The upload is recorded inside one batch that has finished on the GPU when the call returns.
    EXPECT_EQ(manager().gpuCallsAtUpload, (std::vector<std::string>{"commandList#1.begin()"}));
    EXPECT_EQ(gpuLog_->calls(), (std::vector<std::string>{
                                    "commandList#1.begin()",
                                    "commandList#1.end()",
                                    "commandQueue#1.executeCommandLists([commandList#1], null, null, commandFence#1)",
                                    "commandQueue#1.waitForCommandFence(commandFence#1)",
                                }));

    // Stops the test on a wrong size, because both elements are read next.
    ASSERT_EQ(state_->pendingOperations.size(), 2u);
    EXPECT_EQ(state_->pendingOperations[0].writeChanges.address, 0x100000u);
    EXPECT_EQ(state_->pendingOperations[1].writeChanges.address, 0x300000u);
    EXPECT_EQ(state_->pendingRamAddresses, (std::vector<uint32_t>{0x180000}));
    // The check uses up its own request. Until something sets the flag again, later lists skip it.
    EXPECT_FALSE(state_->ramCheckPending);
}

TEST_F(StateDisplayListTest, LaterListsDoNothingUntilTheCheckIsPendingAgain) {
    manager().changed = {0x100000};
    state_->beginDisplayList();
    log_.clear();
    gpuLog_->clear();

    state_->beginDisplayList();
    state_->beginDisplayList();
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(gpuLog_->calls().empty());

    // Set by hand here; in a running State a full sync with render to RAM sets it.
    state_->ramCheckPending = true;
    state_->beginDisplayList();
    // The same four calls as for a first list: store, collect, upload and discard. The upload is
    // among them because the fake still reports 0x100000 as changed.
    EXPECT_EQ(log_.size(), 4u);
    EXPECT_FALSE(state_->ramCheckPending);
}

TEST_F(StateDisplayListTest, WithoutChangedFramebuffersNothingIsRecorded) {
    state_->beginDisplayList();
    // Just the upload is left out. The discard still runs, with an empty list, and no command list
    // is opened.
    EXPECT_EQ(log_, (CallLog{
                        "framebufferManager.storeRamCopies(pair 1)",
                        "framebufferManager.collectRamChanges(update true)",
                        "framebufferManager.discardHashes([])",
                    }));
    EXPECT_TRUE(gpuLog_->calls().empty());
    EXPECT_TRUE(state_->pendingOperations.empty());
}

TEST_F(StateTest, SetupCreatesTheRenderToRAMMembersAndItsMultisampling) {
    // The setting has to be in place before setup(), which reads it to configure the render
    // targets.
    userConfig_.antialiasing = Ulvo::UserConfiguration::Antialiasing::MSAA4X;
    const Ulvo::State::Shared shared = sharedObjects();
    state_->setup(shared);

    EXPECT_EQ(log_, (CallLog{
                        "create rspProcessor",
                        "create framebufferRenderer(Framebuffer Graphics, API 1)",
                        "create shaderRequests",
                    }));
    EXPECT_EQ(state_->renderTargets.multisampling().sampleCount, 4u);
    EXPECT_TRUE(state_->renderTargets.multisampling().sampleLocationsEnabled);
    EXPECT_TRUE(state_->renderTargets.usesHDR());  // the shader library's colour precision
    ASSERT_NE(state_->shaderPasses, nullptr);
    EXPECT_TRUE(state_->shaderPasses->usesHDR());
    // The exponent is the base-2 logarithm of the sample count: 4 samples give 2.
    EXPECT_EQ(state_->sampleCountExponent, 2);
    EXPECT_EQ(state_->shared.device, shared.device);
    EXPECT_EQ(state_->shared.workloadQueue, shared.workloadQueue);
    EXPECT_EQ(state_->shared.userConfig, shared.userConfig);
    EXPECT_NE(state_->rspProcessor, nullptr);
    EXPECT_NE(state_->framebufferRenderer, nullptr);
    ASSERT_NE(state_->framebufferStorage, nullptr);
    // The storage exists after set-up but holds nothing, as no pair has been drawn.
    EXPECT_EQ(state_->framebufferStorage->size(), 0u);

    // A second set-up replaces the members it made.
    log_.clear();
    state_->setup(shared);
    EXPECT_EQ(log_[0], "create rspProcessor");
    // The new processor is made before the old one is destroyed, so for a moment both exist and
    // neither may count on being alone.
    EXPECT_EQ(log_[1], "rspProcessor.destroy()");
}

TEST_F(StateTest, SampleCountExponentFollowsTheTargetsSampleCount) {
    state_->setup(sharedObjects());
    struct Case {
        uint32_t samples;
        int32_t exponent;
    };
    // Counts other than 1, 2, 4 and 8 keep the exponent before them.
    const Case cases[] = {{8, 3}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {16, 2}, {0, 2}};
    // The order of the rows matters, since an unsupported count shows the result of the row
    // before: 3 keeps the 1 left by 2 samples, and both 16 and 0 keep the 2 left by 4.
    for (const Case& c : cases) {
        vantle::RenderMultisampling multisampling;
        multisampling.sampleCount = c.samples;
        // The count is set on the targets and not in the user configuration, which shows where
        // updateSampleCountExponent() reads it.
        state_->renderTargets.setMultisampling(multisampling);
        state_->updateSampleCountExponent();
        EXPECT_EQ(state_->sampleCountExponent, c.exponent) << c.samples << " samples";
    }
}

TEST_F(StateTest, MultisamplingChangeDropsTargetsAndStoresTheNewSampling) {
    state_->setup(sharedObjects());
    const Ulvo::RenderTargetKey key(0x100000, 320, 2, Ulvo::RenderTarget::usageColor);
    state_->renderTargets.get(key, false)->width = 640;  // stands for a target drawn at 2x
    // An entry without targets is enough, as the test looks only at how many entries remain.
    state_->framebufferStorage->get(Ulvo::RenderFramebufferKey{}, nullptr, nullptr);
    // Made by hand, because no pair is drawn here that would need one.
    state_->depthTargetFallback =
        std::make_unique<Ulvo::RenderTarget>(0, Ulvo::RenderTarget::usageDepth, vantle::RenderMultisampling{}, false);
    log_.clear();

    userConfig_.antialiasing = Ulvo::UserConfiguration::Antialiasing::MSAA8X;
    state_->updateMultisampling();

    EXPECT_EQ(log_, (CallLog{"framebufferRenderer.releaseDummyTargets()"}));
    // Cached framebuffers refer to the targets, so they have to go together with them.
    EXPECT_EQ(state_->framebufferStorage->size(), 0u);
    Ulvo::RenderTarget* remade = state_->renderTargets.get(key, false);
    EXPECT_EQ(remade->width, 0u);  // the old target was destroyed; this one is new and empty
    EXPECT_EQ(remade->multisampling.sampleCount, 8u);
    // The depth and colour targets of one framebuffer need the same sample count, so a fallback
    // made for the old count cannot be kept.
    EXPECT_EQ(state_->depthTargetFallback, nullptr);
    EXPECT_EQ(state_->sampleCountExponent, 3);
}

// The product's State: its framebuffer manager, pair recorder and vertex pass are the real ones.
class ProductStateTest : public StateTest {
protected:
    std::unique_ptr<Ulvo::State> productState() {
        // No subsystems are passed, unlike in the recording fixture, so the State makes its own.
        // It shares the test's memory and interrupt word with the fixture's State.
        return std::make_unique<Ulvo::State>(Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(memory_.data()), memorySize),
                                             &miIntr_, countInterruptCheck);
    }
};

TEST_F(ProductStateTest, IsMadeAndRunsItsOwnOperations) {
    auto state = productState();
    state->rdp->setBlendColor(0xFF0000FF);
    state->rsp->setSegment(1, 0x1000);
    // The top byte selects segment 1 and the low 24 bits are the offset: 0x1000 + 0x10 = 0x1010.
    EXPECT_EQ(state->rsp->fromSegmented(0x01000010), 0x1010u);
    state->raiseDPInterrupt();
    EXPECT_EQ(miIntr_, 0x20u);
}

TEST_F(ProductStateTest, MakesItsOwnFramebufferRendererAndReleasesItsDummiesOnAMultisamplingChange) {
    auto state = productState();
    // Leaves out the GPU calls made before this State's set-up.
    gpuLog_->clear();
    state->setup(sharedObjects());
    // The renderer's common raster set, the only set with a binding 67, is made on the State's
    // device.
    bool commonSetMade = false;
    for (const std::string& call : gpuLog_->calls()) {
        // Both texts must occur in the same call; the result stays true once a call has matched.
        commonSetMade |=
            call.find("createDescriptorSet(") != std::string::npos && call.find("binding=67") != std::string::npos;
    }
    EXPECT_TRUE(commonSetMade);
    state->updateMultisampling();  // the real renderer's release: nothing is made yet, so nothing is destroyed
    EXPECT_EQ(state->framebufferStorage->size(), 0u);
}

TEST_F(ProductStateTest, TracksTheFramebuffersItDrawsInItsFramebufferManager) {
    auto state = productState();
    state->setup(sharedObjects());
    state->beginDisplayList();  // nothing is tracked yet: nothing to check
    EXPECT_FALSE(state->ramCheckPending);

    Ulvo::Workload& workload = ring_->workloads[0];
    workload.begin(1);
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    Ulvo::FramebufferPair& pair = workload.framebufferPairs[0];
    pair.addProjection(0, Ulvo::ProjectionType::Perspective);
    pair.colorDrawArea = Ulvo::FixedRect(0, 0, 320 * 4, 240 * 4);
    // Gives flush() something to draw, so that the pair is not closed without a draw.
    state->drawSnapshot.triangleCount = 1;
    state->flush();
    state->endFramebufferPair(Ulvo::FramebufferPairEndReason::AllProcessed);

    auto* tracking = dynamic_cast<Ulvo::FramebufferManagerTracking*>(state->framebufferManager.get());
    // The cast gives null for any other kind of manager, and the lines below depend on the
    // tracking one.
    ASSERT_NE(tracking, nullptr);
    const Ulvo::Framebuffer* color = tracking->manager().find(0x100000);
    ASSERT_NE(color, nullptr);
    // The pair names no height, so the 240 rows come from the drawn area: 320 * 240 pixels of 2
    // bytes.
    EXPECT_EQ(color->ramSize, 320u * 240u * 2u);
    EXPECT_EQ(color->modifiedTimestamp, 1u);
    EXPECT_TRUE(pair.colorHazard);
}

}  // namespace
}  // namespace state_subsystems_test
}  // namespace state_tests
