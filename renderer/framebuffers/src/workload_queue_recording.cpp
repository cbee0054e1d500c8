// The recording of one display frame on the "Ulvo Workload" thread: the frame's draw data, the
// render targets of every framebuffer pair sized and kept in step with the console framebuffers
// they stand for, the pairs recorded between their framebuffer operations, the submission and
// the frame's CPU and GPU times.
#include <algorithm>
#include <cmath>

#include "ulvo/framebuffer.h"
#include "ulvo/framebuffer_pair.h"
#include "ulvo/shared_resources.h"
#include "ulvo/texture_cache.h"
#include "ulvo/workload_queue.h"

namespace Ulvo {

namespace {

// Framebuffers taller than 1.5 times the video output (or than this many lines when the output
// height is unknown) are drawn at half the resolution scale.
constexpr uint32_t tallFramebufferLinesWithoutOutput = 360;
// Depth images are 16-bit.
constexpr uint8_t depthPixelSize = 2;
// The workloads' dither noise strength: the display-list state sets none, so every workload has
// the default.
constexpr float workloadDitherNoiseStrength = 1.0f;
// The timestamps around one submission are nanoseconds.
constexpr double nanosecondsPerMillisecond = 1000000.0;
// Both values index queryPool_, which setup creates with queryCount entries, so they must stay
// below that count.
constexpr uint32_t firstTimestamp = 0;
constexpr uint32_t lastTimestamp = 1;

uint32_t nonNegative(int32_t value) {
    // The clamp comes before the cast: -3 becomes 0, where the cast alone would give a size of
    // about four billion.
    return static_cast<uint32_t>(std::max(value, 0));
}

// The number of elements a cut-off index allows: all when negative, else the index + 1, at most
// `available`.
uint32_t cutOffCount(int32_t lastIndex, uint32_t available) {
    if (lastIndex < 0) {
        return available;
    }
    // Casting before adding keeps even the largest int32_t from overflowing. With 3 elements
    // available, index 0 gives 1, index 2 gives 3 and index 7 is cut to 3.
    return std::min(static_cast<uint32_t>(lastIndex) + 1, available);
}

}  // namespace

// What the preparation of one framebuffer pair finds or makes.
struct WorkloadQueue::PairTargets {
    // Null when the pair's depth-clear flag is set; depthFramebuffer then stands for the colour
    // address.
    Framebuffer* colorFramebuffer = nullptr;
    // Null when the pair neither reads, writes nor clears depth. Its framebuffer entry then uses
    // sharedDepthTarget_.
    Framebuffer* depthFramebuffer = nullptr;
    // Each target is null exactly when its framebuffer is. After a successful preparation at least
    // one of the two is set.
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
    RenderFramebufferKey framebufferKey;
    // The configured scale, possibly halved for a tall image and then adjusted for the width. It
    // is usable for framebuffer operations even when preparation returns false.
    float2 scale{1.0f, 1.0f};
    uint32_t width = 0;  // console pixels
    uint32_t height = 0;
    uint32_t requiredWidth = 0;  // target pixels: the pair's scaled size, at least the targets' current one
    uint32_t requiredHeight = 0;
    uint32_t misalignment = 0;
};

// One frame of one workload of the list, while it is recorded.
struct WorkloadQueue::FrameRecording {
    WorkloadFrame& frame;
    Workload& workload;
    DrawDataBuilderRuns& builderRuns;  // cleared once their uploads are in a command list
    // Whether the previous state was matched; decides if the world processor runs and its work is
    // recorded.
    bool interpolates = false;
    uint32_t sampleCount = 1;
    uint32_t pairs = 0;  // pairs recorded, within the cut-off
    uint32_t calls = 0;  // draw calls recorded, within the cut-off
};

// Records one display frame and returns once the GPU has finished it. Draw data is built once,
// then each workload of the current state is recorded, submitted and waited for in turn.
// targetMutex is held throughout, so another thread that takes it cannot touch the targets halfway
// through a frame.
void WorkloadQueue::processWorkload(WorkloadFrame& frame) {
    SharedResources& shared = *setup_.sharedResources;
    std::lock_guard targets(shared.targetMutex);
    ProfilingTimer& cpuTimer = timers_[rendererCpuTimer];
    cpuTimer.start();
    const uint32_t sampleCount = shared.renderTargetManager.multisampling().sampleCount;
    InterpolationState& current = *frame.currentState;
    const bool interpolates = frame.previousState->matched;

    const DrawDataBuildParams buildParams{setup_.worker,
                                          this,
                                          &current,
                                          interpolates ? frame.previousState : nullptr,
                                          frame.curFrameWeight,
                                          frame.prevFrameWeight,
                                          frame.configuration->aspectRatioScale};
    const DrawDataBuildConditions conditions{interpolates, current.usesDebuggerCamera(workloads_),
                                             frame.match.tilesChanged, frame.match.lookAtsChanged};
    // The flags tell which builders uploaded something. All recordings of this frame refer to the
    // same record, so the first to wait for an upload clears its flag for those that follow.
    DrawDataBuilderRuns builderRuns = drawDataBuilders_.buildAndUpload(buildParams, conditions);

    shared.framebufferManager.clearModifiedFlags();
    // Without multisampling the displayed pair draws straight into the interpolation target.
    const bool redirectDisplay = frame.interpolationTarget != nullptr && sampleCount == 1;
    if (redirectDisplay) {
        // From here renderTargetManager returns the interpolation target for the displayed key,
        // which preparePairTargets recognises by comparing pointers. The override must be removed
        // after the loop, or later lookups of that key would still lead to this frame's target.
        shared.renderTargetManager.setOverride(frame.displayTargetKey, frame.interpolationTarget);
    }
    for (uint32_t slot : current.workloadIndices) {
        FrameRecording recording{frame, workloads_[slot & 3], builderRuns, interpolates, sampleCount};
        recordWorkloadFrame(recording);
    }
    if (redirectDisplay) {
        shared.renderTargetManager.removeOverride(frame.displayTargetKey);
    }
    framebufferRenderer_->advanceSubmission();
    cpuTimer.end();
    cpuTimer.log();
    cpuTimer.clear();
}

// Does its preparation before opening the command list: targets are sized, pair instructions built
// and uploaders collected. The order matters, because the instructions contain target sizes and
// framebuffer entries, which prepareRenderTargets must have settled first.
void WorkloadQueue::recordWorkloadFrame(FrameRecording& recording) {
    WorkloadFrame& frame = recording.frame;
    Workload& workload = recording.workload;
    DrawData& drawData = workload.drawData;

    workload.resetUploadRangesA();
    rspProcessor_->updateDrawData({*setup_.worker, drawData, drawData.buffers, drawData.outputBuffers,
                                   frame.prevFrameWeight, frame.curFrameWeight});
    if (recording.interpolates) {
        workload.resetUploadRangesB();
        rspWorldProcessor_->updateDrawData({*setup_.worker, drawData, drawData.buffers, drawData.outputBuffers,
                                            frame.prevFrameWeight, frame.curFrameWeight});
    }

    // A cut-off beyond this workload's pairs records every pair and no more.
    recording.pairs = cutOffCount(frame.lastPairIndex, workload.framebufferPairCount);
    prepareRenderTargets(recording);
    recording.calls = cutOffCount(frame.lastCallIndex, workload.drawCallCounter);
    waitUploaders_.clear();

    TextureCache& textureCache = *setup_.textureCache;
    // Taken before the snapshot, so that the textures the snapshot refers to stay until
    // decrementLock, after the GPU is done.
    textureCache.incrementLock();
    framebufferRenderer_->snapshotTextureCache(textureCache);
    FramebufferManager& framebufferManager = setup_.sharedResources->framebufferManager;
    for (uint32_t j = 0; j < recording.pairs; ++j) {
        framebufferManager.discardHashes(workload.framebufferPairs[j].ramAddresses);
    }
    changePool_.reset();
    framebufferManager.resetOperationCount();
    framebufferRenderer_->createDummyTargets(*setup_.worker, viewUbershaders.load(), workloadDitherNoiseStrength,
                                             setup_.sharedResources->renderTargetManager.multisampling());
    framebufferRenderer_->setTextureFiltering(frame.configuration->textureFiltering);
    preparePairInstructions(recording);
    prepareTileScales(recording);
    addFrameUploaders(recording);

    {
        // Held until the GPU has finished, because dispatchIdleWork records into the same command
        // list. Its try-lock fails during this time and it gives up its turn.
        std::lock_guard worker(workerMutex_);
        vantle::RenderCommandList& list = *setup_.worker->commandList;
        list.begin();
        list.resetQueryPool(queryPool_.get(), firstTimestamp, 2);
        list.writeTimestamp(queryPool_.get(), firstTimestamp);
        framebufferRenderer_->uploadDrawData(*setup_.worker, drawData);
        framebufferRenderer_->recordUploads(*setup_.worker, waitUploaders_, rspProcessor_.get(),
                                            recording.interpolates ? rspWorldProcessor_.get() : nullptr, drawData);
        recordPairs(recording);
        list.writeTimestamp(queryPool_.get(), lastTimestamp);
        list.end();
        // Comes before execute so that the list does not run ahead of the uploads it depends on.
        framebufferRenderer_->waitForUploaders();
        setup_.worker->execute();
        // Both sampleGpuTime and the release of the texture lock below rely on this wait: the
        // timestamps must have been written and the textures must no longer be in use.
        setup_.worker->wait();
    }
    sampleGpuTime();
    // The frame has finished on the GPU: textures evicted meanwhile may go.
    textureCache.decrementLock();
}

// Runs three times per pair: to size the targets, to build the instructions and to record. Each
// call looks everything up again, so the later passes see the sizes settled by the first. It also
// stores scale and misalignment in the targets, which pairs may share; the repeat in recordPairs
// restores this pair's values just before its operations and draws. Whether it returns false
// depends on the draw area alone, so the three passes agree.
bool WorkloadQueue::preparePairTargets(const FrameRecording& recording, uint32_t pairIndex, PairTargets& targets) {
    const WorkloadFrame& frame = recording.frame;
    const WorkloadConfiguration& configuration = *frame.configuration;
    const FramebufferPair& pair = recording.workload.framebufferPairs[pairIndex];
    targets = PairTargets{};
    // Set before the early return, because prepareRenderTargets passes the scale to the operations
    // of pairs that draw nothing.
    targets.scale = {configuration.resolutionScale[0], configuration.resolutionScale[1]};
    if (pair.colorDrawArea.isEmpty()) {
        return false;
    }
    targets.width = pair.colorWidth;
    // The height is how far down the pair draws, so two pairs on the same image can ask for
    // different heights.
    targets.height = nonNegative(pair.colorDrawArea.bottom(true));

    uint32_t downsampleMultiplier = configuration.downsampleMultiplier;
    const uint32_t outputHeight = recording.workload.viFramebufferSize.y;
    // An output of 240 lines gives a limit of 360, and a height of exactly 360 already counts as
    // tall. A scale of 4 then becomes 2 and a downsample multiplier of 4 becomes 2, while a
    // multiplier of 1 stays 1.
    const uint32_t tallLimit = outputHeight == 0 ? tallFramebufferLinesWithoutOutput : outputHeight * 3 / 2;
    if (targets.height >= tallLimit && targets.scale.y >= 2.0f) {
        targets.scale = {std::max(targets.scale.x / 2.0f, 1.0f), std::max(targets.scale.y / 2.0f, 1.0f)};
        downsampleMultiplier = std::max(downsampleMultiplier / 2, 1u);
    }

    SharedResources& shared = *setup_.sharedResources;
    FramebufferManager& framebuffers = shared.framebufferManager;
    // With this flag the colour address holds the depth image, so it is looked up as a 16-bit
    // depth framebuffer and the pair gets no colour framebuffer.
    const bool colorIsDepth = (pair.flags & FramebufferPair::depthClearFlag) != 0;
    if (pair.depthRead || pair.depthWrite || colorIsDepth) {
        targets.depthFramebuffer = &framebuffers.get(colorIsDepth ? pair.colorAddress : pair.depthAddress,
                                                     depthPixelSize, targets.width, targets.height);
        targets.depthFramebuffer->usedAsDepth = true;
    }
    if (!colorIsDepth) {
        targets.colorFramebuffer = &framebuffers.get(pair.colorAddress, pair.colorSiz, targets.width, targets.height);
    }

    RenderTargetManager& renderTargets = shared.renderTargetManager;
    if (targets.colorFramebuffer != nullptr) {
        const Framebuffer& color = *targets.colorFramebuffer;
        targets.framebufferKey.colorKey = {color.addressStart, color.width, color.siz, RenderTarget::usageColor};
        targets.colorTarget = renderTargets.get(targets.framebufferKey.colorKey, false);
        // The interpolation target gets framebuffers of its own.
        if (targets.colorTarget == frame.interpolationTarget) {
            // The colour key is the same whether the pair draws into its usual target or an
            // interpolation target. The index, which starts at 1, keeps their entries in
            // framebufferStorage_ apart.
            targets.framebufferKey.discriminator = frame.interpolationIndex;
        }
    }

    targets.scale = RenderTarget::computeResolutionScale(targets.scale, targets.width);
    const ScaledTargetSize scaled = RenderTarget::computeScaledSize(targets.width, targets.height, targets.scale);
    targets.requiredWidth = scaled.width;
    targets.requiredHeight = scaled.height;
    targets.misalignment = scaled.misalignment;
    if (targets.depthFramebuffer != nullptr) {
        const Framebuffer& depth = *targets.depthFramebuffer;
        targets.framebufferKey.depthKey = {depth.addressStart, depth.width, depth.siz, RenderTarget::usageDepth};
        targets.depthTarget = renderTargets.get(targets.framebufferKey.depthKey, false);
        // Set separately because the assignments to `drawn` below reach the colour target when
        // there is one.
        targets.depthTarget->resolutionScale = targets.scale;
        // The required size never falls below what the targets already have: a pair needing 480
        // rows on a target of 960 asks for 960. Colour and depth feed the same maximum, so both
        // are resized to one common size.
        targets.requiredWidth = std::max(targets.requiredWidth, targets.depthTarget->width);
        targets.requiredHeight = std::max(targets.requiredHeight, targets.depthTarget->height);
    }
    if (targets.colorTarget != nullptr) {
        targets.requiredWidth = std::max(targets.requiredWidth, targets.colorTarget->width);
        targets.requiredHeight = std::max(targets.requiredHeight, targets.colorTarget->height);
    }

    // One of the two exists here: without the depth-clear flag there is a colour target, with it a
    // depth target.
    RenderTarget& drawn = targets.colorTarget != nullptr ? *targets.colorTarget : *targets.depthTarget;
    drawn.resolutionScale = targets.scale;
    drawn.downsampleMultiplier = downsampleMultiplier;
    drawn.misalignX = scaled.misalignment;
    // What remains of the rounded scale after the misalignment: a scale of 4 with misalignment 1
    // gives 3. Without misalignment it is 0, not 4.
    drawn.invMisalignX = scaled.misalignment != 0 ? static_cast<int32_t>(std::lround(targets.scale.y)) -
                                                        static_cast<int32_t>(scaled.misalignment)
                                                  : 0;
    return true;
}

// Brings the targets of all recorded pairs to their final sizes before any instruction is built.
// Resized targets are collected on the way, so that framebuffers made from them can be discarded
// at the end.
void WorkloadQueue::prepareRenderTargets(FrameRecording& recording) {
    RenderWorker& worker = *setup_.worker;
    SharedResources& shared = *setup_.sharedResources;
    Workload& workload = recording.workload;
    resizedTargets_.clear();
    colorDepthPairs_.clear();

    for (uint32_t j = 0; j < recording.pairs; ++j) {
        PairTargets targets;
        if (preparePairTargets(recording, j, targets)) {
            if (targets.colorFramebuffer != nullptr) {
                targets.colorFramebuffer->ramResources.swap();
            }
            if (targets.depthFramebuffer != nullptr) {
                targets.depthFramebuffer->ramResources.swap();
            }
            // A target that grew lost its contents: its framebuffer is reloaded whole from RAM.
            if (targets.colorTarget != nullptr &&
                targets.colorTarget->resize(worker, targets.requiredWidth, targets.requiredHeight)) {
                resizedTargets_.insert(targets.colorTarget);
                targets.colorFramebuffer->loadedRows = 0;
            }
            if (targets.depthFramebuffer == nullptr) {
                // A pair without depth still needs a depth target for its framebuffer entry. One
                // shared target serves all such pairs and grows to the largest size they ask for.
                if (!sharedDepthTarget_) {
                    sharedDepthTarget_ = std::make_unique<RenderTarget>(0, RenderTarget::usageDepth,
                                                                        shared.renderTargetManager.multisampling(),
                                                                        shared.renderTargetManager.usesHDR());
                    sharedDepthTarget_->setupDepth(worker, targets.requiredWidth, targets.requiredHeight);
                }
                if (sharedDepthTarget_->resize(worker, targets.requiredWidth, targets.requiredHeight)) {
                    resizedTargets_.insert(sharedDepthTarget_.get());
                }
                if (targets.colorTarget != nullptr) {
                    colorDepthPairs_.emplace_back(targets.colorTarget, sharedDepthTarget_.get());
                }
            } else {
                if (targets.colorTarget != nullptr) {
                    colorDepthPairs_.emplace_back(targets.colorTarget, targets.depthTarget);
                }
                if (targets.depthTarget->resize(worker, targets.requiredWidth, targets.requiredHeight)) {
                    resizedTargets_.insert(targets.depthTarget);
                    targets.depthFramebuffer->loadedRows = 0;
                }
            }
        }
        const FramebufferPair& pair = workload.framebufferPairs[j];
        // Done for pairs without a draw area too, because recordPairs records their operations as
        // well. The set of resized targets is passed along so that the cleanup below can cover
        // targets handled by the operations.
        shared.framebufferManager.prepareOperations(worker, pair.startOperations, targets.scale,
                                                    shared.renderTargetManager, &resizedTargets_);
        shared.framebufferManager.prepareOperations(worker, pair.endOperations, targets.scale,
                                                    shared.renderTargetManager, &resizedTargets_);
    }
    // A depth target is as large as every colour target drawn with it.
    for (const auto& [color, depth] : colorDepthPairs_) {
        // This needs a pass of its own, since a colour target can grow after its depth target was
        // sized: with 480 rows at the first pair, it may have 960 after the third.
        if (depth->resize(worker, color->width, color->height)) {
            resizedTargets_.insert(depth);
        }
    }
    for (RenderTarget* target : resizedTargets_) {
        // Framebuffers stored for a resized target were made for its former texture. They must go
        // before preparePairInstructions requests entries.
        framebufferStorage_->removeTarget(target);
    }
}

void WorkloadQueue::preparePairInstructions(FrameRecording& recording) {
    const WorkloadFrame& frame = recording.frame;
    const WorkloadConfiguration& configuration = *frame.configuration;
    uint32_t callsBefore = 0;
    for (uint32_t j = 0; j < recording.pairs; ++j) {
        const FramebufferPair& pair = recording.workload.framebufferPairs[j];
        PairTargets targets;
        if (preparePairTargets(recording, j, targets)) {
            FramebufferPairRequest request;
            request.worker = setup_.worker;
            // When depthTarget is null the shared one exists, because prepareRenderTargets created
            // it for this very kind of pair.
            request.framebufferEntry = framebufferStorage_->get(
                targets.framebufferKey, targets.colorTarget,
                targets.depthTarget != nullptr ? targets.depthTarget : sharedDepthTarget_.get());
            request.workload = &recording.workload;
            request.pairIndex = j;
            // In console pixels, unlike the target size that follows, which is scaled.
            request.framebufferWidth = targets.width;
            request.targetWidth = targets.requiredWidth;
            request.targetHeight = targets.requiredHeight;
            request.rasterShaderCache = setup_.rasterShaderCache;
            request.resolutionScale = targets.scale;
            request.nativeAspectRatio = configuration.nativeAspectRatio;
            request.targetAspectRatio = configuration.targetAspectRatio;
            request.extAspectPercentage = configuration.extAspectPercentage;
            request.horizontalMisalignment = static_cast<float>(targets.misalignment);
            request.ubershadersOnly = ubershadersOnly.load();
            request.postBlendNoise = configuration.postBlendNoise;
            request.postBlendNoiseNegative = configuration.postBlendNoiseNegative;
            // Calls left once earlier pairs used up the cut-off: none, rather than a wrapped
            // difference that would no longer limit anything.
            const uint32_t callsLeft = recording.calls > callsBefore ? recording.calls - callsBefore : 0;
            // With 10 calls allowed and pairs of 6, 5 and 3 calls, the budgets are 6, 4 and 0.
            request.drawCallBudget = std::min(pair.drawCallCount, callsLeft);
            framebufferRenderer_->prepareFramebufferPair(request);
        }
        // Skipped pairs count as well, because the cut-off is an index into all the workload's
        // calls, not just those of prepared pairs.
        callsBefore += pair.drawCallCount;
    }
}

void WorkloadQueue::prepareTileScales(FrameRecording& recording) {
    Workload& workload = recording.workload;
    DrawData& drawData = workload.drawData;
    // Without call tiles there is nothing to upload, and no uploader is added to the wait list.
    if (drawData.callTiles.empty()) {
        return;
    }
    framebufferRenderer_->updateTileScales(drawData.callTiles, drawData.gpuTiles, 0,
                                           setup_.sharedResources->framebufferManager, *setup_.textureCache,
                                           workload.id);
    // Limited by both lists, so the upload does not read past the end of gpuTiles when callTiles
    // is longer.
    const size_t count = std::min(drawData.callTiles.size(), drawData.gpuTiles.size());
    const BufferUploadJob job{reinterpret_cast<const uint8_t*>(drawData.gpuTiles.data()),
                              0,
                              count,
                              sizeof(GPUTile),
                              vantle::RenderBufferFlag::STORAGE,
                              {},
                              &drawData.buffer(DrawDataBufferIndex::GpuTiles)};
    // processWorkloadFrames gives uploader 1 to the match, whose velocities may still be waiting
    // to be recorded, so the tiles use a different one.
    BufferUploader& tileUploader = *setup_.uploaders[2];
    tileUploader.submit(*setup_.worker, std::span(&job, 1));
    waitUploaders_.push_back(&tileUploader);
}

void WorkloadQueue::addFrameUploaders(FrameRecording& recording) {
    if (recording.frame.match.velocitiesUploaded) {
        waitUploaders_.push_back(setup_.uploaders[1]);
        // recordPacedFrames copies the match back after the frame, so clearing the flag here also
        // keeps later frames of the workload from waiting for the same upload.
        recording.frame.match.velocitiesUploaded = false;
    }
    DrawDataBuilderRuns& runs = recording.builderRuns;
    const std::pair<bool*, DrawDataBuilder*> builders[] = {
        {&runs.viewProjection, &drawDataBuilders_.viewProjectionBuilder},
        {&runs.worldTransforms, &drawDataBuilders_.worldTransformBuilder},
        {&runs.tiles, &drawDataBuilders_.tileBuilder},
        {&runs.lookAts, &drawDataBuilders_.lookAtBuilder},
    };
    // Each builder's upload is consumed by the first command list that records it.
    for (const auto& [ran, builder] : builders) {
        if (*ran) {
            waitUploaders_.push_back(builder->uploader());
            *ran = false;
        }
    }
}

// Keeps the workload's order for each pair: start operations, then drawing, then end operations.
// Operations can read what earlier pairs drew, so moving them across a draw would change what they
// copy.
void WorkloadQueue::recordPairs(FrameRecording& recording) {
    RenderWorker& worker = *setup_.worker;
    SharedResources& shared = *setup_.sharedResources;
    Workload& workload = recording.workload;
    // Counts prepared pairs only, to match the order in which preparePairInstructions handed them
    // over. If the second of three pairs is empty, the third is recorded with index 1, not 2.
    uint32_t drawn = 0;
    for (uint32_t j = 0; j < recording.pairs; ++j) {
        const FramebufferPair& pair = workload.framebufferPairs[j];
        PairTargets targets;
        const bool prepared = preparePairTargets(recording, j, targets);
        shared.framebufferManager.recordOperations(worker, workload.changePool, &workload.ramCopies, *passes_,
                                                   setup_.textureCache, pair.startOperations,
                                                   shared.renderTargetManager, j, workload.id);
        if (prepared) {
            synchronizeAndDrawPair(recording, j, targets, drawn);
        }
        shared.framebufferManager.recordOperations(worker, workload.changePool, &workload.ramCopies, *passes_,
                                                   setup_.textureCache, pair.endOperations, shared.renderTargetManager,
                                                   j, workload.id);
    }
}

// Before drawing, brings each target up to date from one of two sources: the other kind of target
// at the same address, or the RAM copy. Afterwards it notes what the pair modified, which is what
// the next pair on the same framebuffer bases that choice on.
void WorkloadQueue::synchronizeAndDrawPair(FrameRecording& recording, uint32_t pairIndex, const PairTargets& targets,
                                           uint32_t& drawn) {
    RenderWorker& worker = *setup_.worker;
    const WorkloadFrame& frame = recording.frame;
    const FramebufferPair& pair = recording.workload.framebufferPairs[pairIndex];
    Framebuffer* color = targets.colorFramebuffer;
    Framebuffer* depth = targets.depthFramebuffer;

    if (color != nullptr) {
        RenderTarget& target = *targets.colorTarget;
        if (pair.colorHazard) {
            // On a hazard the target's contents are given up. The modified area is emptied as
            // well, so that a later copyFromLastWrite does not carry over pixels that were
            // cleared.
            color->resetModifiedArea();
            target.clearColor(worker);
            color->loadedRows = 0;  // the whole image is reloaded below
        } else if (color->isLastWriteDifferent(Framebuffer::writeColor)) {
            // The image was last written through the other kind of target, so those pixels are
            // fetched before this pair draws over them.
            copyFromLastWrite(*color, target);
        }
        if (color->loadedRows < color->height) {
            reloadRowsFromRAMCopy(recording, pairIndex, *color, target, Framebuffer::writeColor, pair.colorFormat);
        }
    }

    bool depthLoaded = false;
    // Read before drawing, because the bookkeeping at the end overwrites lastWriteKind and still
    // needs to know what it was.
    const bool depthLastWrittenAsColor = depth != nullptr && depth->lastWriteKind == Framebuffer::writeColor;
    if (depth != nullptr) {
        RenderTarget& target = *targets.depthTarget;
        const bool colorIsDepth = (pair.flags & FramebufferPair::depthClearFlag) != 0;
        // For a depth clear the depth image lies at the colour address, so the colour hazard is
        // the one that concerns it.
        if (colorIsDepth ? pair.colorHazard : pair.depthHazard) {
            depth->resetModifiedArea();
            target.clearDepth(worker);
            depth->loadedRows = 0;
        } else if (depth->isLastWriteDifferent(Framebuffer::writeDepth)) {
            copyFromLastWrite(*depth, target);
        }
        if (depth->loadedRows < depth->height) {
            depthLoaded = reloadRowsFromRAMCopy(recording, pairIndex, *depth, target, Framebuffer::writeDepth,
                                                FramebufferManager::depthFormat);
        }
    }

    framebufferRenderer_->recordFramebufferPair(worker, drawn);
    drawn += 1;
    vantle::RenderTextureBarrier barriers[2];
    uint32_t barrierCount = 0;
    for (RenderTarget* target : {targets.colorTarget, targets.depthTarget}) {
        if (target != nullptr) {
            // Makes the results readable by shaders, for instance for later copies. The shared
            // depth target gets no barrier here, since depthTarget is null for pairs that use it.
            barriers[barrierCount++] = {target->texture.get(), vantle::RenderTextureLayout::SHADER_READ};
        }
    }
    worker.commandList->barriers(vantle::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, barrierCount);

    // With multisampling the displayed pair drew into its own target: resolve it into the
    // interpolation target.
    if (recording.sampleCount > 1 && frame.interpolationTarget != nullptr && targets.colorTarget != nullptr &&
        static_cast<int32_t>(pairIndex) == frame.displayPairIndex) {
        // displayPairIndex is -1 when nothing is displayed, which matches no pair. The resize
        // comes first so that the resolve has a destination as large as its source.
        frame.interpolationTarget->resize(worker, targets.colorTarget->width, targets.colorTarget->height);
        frame.interpolationTarget->resolveFromTarget(worker, *targets.colorTarget, *passes_);
    }

    // One timestamp serves both framebuffers, so colour and depth of the same pair count as
    // equally recent.
    const uint64_t timestamp = setup_.sharedResources->framebufferManager.nextModificationTimestamp();
    FixedRect depthArea = pair.colorDrawArea;
    if (color != nullptr) {
        // The area is kept in target pixels, not console pixels: at scale 2, a right edge of 320
        // is merged as 640. copyFromLastWrite uses it without scaling it again.
        color->modifiedArea.merge(pair.colorDrawArea.scaled(targets.scale.x, targets.scale.y));
        color->lastWriteKind = Framebuffer::writeColor;
        color->fmt = pair.colorFormat;
        color->modifiedTimestamp = timestamp;
        depthArea = pair.depthDrawArea;
        // Depth counts as modified if it was loaded from RAM, taken over from a colour write or
        // written by the pair. A pair that merely tests against it leaves its kind, area and
        // timestamp as they were. A depth clear has no colour framebuffer and skips this test.
        if (!depthLoaded && !depthLastWrittenAsColor && !pair.depthWrite) {
            return;
        }
    }
    if (depth != nullptr && !depthArea.isNull()) {
        depth->modifiedArea.merge(depthArea.scaled(targets.scale.x, targets.scale.y));
        depth->lastWriteKind = Framebuffer::writeDepth;
        depth->fmt = FramebufferManager::depthFormat;
        depth->modifiedTimestamp = timestamp;
    }
}

// Copies just the area modified through the other kind of target. The last write kind doubles as
// the usage in the lookup key, so the two sets of constants must keep matching values.
void WorkloadQueue::copyFromLastWrite(Framebuffer& framebuffer, RenderTarget& target) {
    const RenderTargetKey sourceKey(framebuffer.addressStart, framebuffer.width, framebuffer.siz,
                                    static_cast<uint32_t>(framebuffer.lastWriteKind));
    RenderTarget* source = setup_.sharedResources->renderTargetManager.get(sourceKey, false);
    // An empty source has no pixels to offer; the modified area is then left as it is.
    if (source->isEmpty()) {
        return;
    }
    const FixedRect& area = framebuffer.modifiedArea;
    if (!area.isNull()) {
        target.copyFromTarget(*setup_.worker, *source, nonNegative(area.left(false)), nonNegative(area.top(false)),
                              nonNegative(area.width(false, true)), nonNegative(area.height(false, true)), *passes_);
    }
    // The area has been carried over, so from here it collects what is written through the new
    // kind of target.
    framebuffer.resetModifiedArea();
}

// Fills in the rows not loaded yet and tells whether the RAM copy supplied any changes. With 240
// rows of which 200 are loaded, it requests 40 rows from row 200; after a hazard or a resize
// loadedRows is 0 and the whole image is requested.
bool WorkloadQueue::reloadRowsFromRAMCopy(FrameRecording& recording, uint32_t pairIndex, Framebuffer& framebuffer,
                                          RenderTarget& target, int32_t kind, uint32_t imageFmt) {
    const uint32_t firstRow = framebuffer.loadedRows;
    const uint32_t rowCount = framebuffer.height - firstRow;
    FramebufferChanges* changes =
        framebuffer.makeChangesFromRAMCopy(*setup_.worker, recording.workload.ramCopies, changePool_, kind, imageFmt,
                                           pairIndex, firstRow, rowCount, *passes_);
    if (changes != nullptr) {
        target.copyFromChanges(*setup_.worker, *changes, framebuffer.width, rowCount, firstRow, *passes_);
    }
    // Set even when there were no changes, so the next pair does not ask for the same rows again.
    framebuffer.loadedRows = framebuffer.height;
    return changes != nullptr;
}

// Must run after the worker's wait, when both timestamps are available. Timestamps of 5,000,000
// and 21,600,000 give a sample of 16.6 milliseconds.
void WorkloadQueue::sampleGpuTime() {
    queryPool_->queryResults();
    const uint64_t* results = queryPool_->getResults();
    const double nanoseconds =
        static_cast<double>(results[lastTimestamp]) - static_cast<double>(results[firstTimestamp]);
    timers_[rendererGpuTimer].addSample(nanoseconds / nanosecondsPerMillisecond);
}

}  // namespace Ulvo
