/*
 * Runs a thread that shows finished frames in the window's swap chain. The thread takes a request
 * from a ring, brings the swap chain up to date, waits for the request's workload, and then either
 * drops the request or draws and presents one or more frames for it. Other threads follow it
 * through the present id, published under its own mutex, and through the frame progress record,
 * which paces it against the thread that generates in-between frames. Setup has to come first,
 * since it fills everything the thread reads, and stopping has to wake each place where a thread
 * may be blocked.
 */
#include "ulvo/present_queue.h"

#include <algorithm>
#include <chrono>

#include "ulvo/inspector.h"
#include "ulvo/render_target.h"
#include "ulvo/shared_resources.h"
#include "ulvo/thread_utilities.h"
#include "ulvo/timing.h"
#include "ulvo/workload_queue.h"

namespace Ulvo {

namespace {

// Taking the mutex, even for an empty block, closes a gap: a waiter that has found its condition
// false but is not yet asleep still holds it. Without this step the notification could fall into
// that gap and be lost.
void wakeAll(std::mutex& mutex, std::condition_variable& condition) {
    { std::lock_guard lock(mutex); }
    condition.notify_all();
}

void textureBarrier(vantle::RenderCommandList& list, uint32_t stages, vantle::RenderTexture* texture,
                    vantle::RenderTextureLayout layout) {
    vantle::RenderTextureBarrier barrier{texture, layout};
    list.barriers(stages, nullptr, 0, &barrier, 1);
}

}  // namespace

PresentQueue::PresentQueue() = default;

// The thread uses the members, so it must be joined before they are destroyed; destroying a
// joinable std::thread would also end the program.
PresentQueue::~PresentQueue() {
    stop();
}

// The thread reads setup_, passes_ and viRenderer_ without a lock, so they are filled before it
// starts. running_ must be true by then too, or the loop would end at its first test.
void PresentQueue::setup(const Setup& setupRecord) {
    setup_ = setupRecord;
    passes_ = std::make_unique<ShaderLibraryPasses>(*setup_.shaderLibrary);
    viRenderer_ = std::make_unique<VIRenderer>();
    running_.exchange(true);
    thread_ = std::thread([this] {
        threadLoop();
    });
}

// The exchange lets a single caller go on to the join. The flag is cleared before the wake-ups,
// because each woken wait tests it again and would otherwise go back to sleep.
void PresentQueue::stop() {
    if (!running_.exchange(false)) {
        return;  // stopped already, or never started: nothing waits
    }
    ring_.wake();
    if (setup_.workloadQueue != nullptr) {
        setup_.workloadQueue->wakeWorkloadWaiters();  // the thread may wait for a workload
    }
    if (setup_.sharedResources != nullptr) {
        // The thread may wait for generated frames.
        wakeAll(setup_.sharedResources->progressMutex, setup_.sharedResources->progressCondition);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // Callers of waitForPresentId may be waiting for an id that will now not be reached; they see
    // running_ false and return.
    wakeAll(presentedMutex_, presentedCondition_);
}

uint32_t PresentQueue::writeCursor() const {
    return ring_.writeCursor();
}

void PresentQueue::advanceToNextPresent() {
    ring_.advanceWrite();
}

uint32_t PresentQueue::previousPresentIndex() const {
    return ring_.previousIndex();
}

void PresentQueue::submitPresent() {
    ring_.resubmit();
}

// Returns on reaching the id or on a stop, without telling which. Ids are compared with >=, so a
// caller waiting for 5 is also released by 7.
void PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock lock(presentedMutex_);
    presentedCondition_.wait(lock, [&] {
        return presentedId_ >= id || !running_.load();
    });
}

// Clearing callerRunning does not notify by itself: whoever clears it must then call
// wakePresentWaiters, or this wait sleeps on.
void PresentQueue::waitForPresentId(uint64_t id, const std::atomic<bool>& callerRunning) {
    std::unique_lock lock(presentedMutex_);
    presentedCondition_.wait(lock, [&] {
        return presentedId_ >= id || !running_.load() || !callerRunning.load();
    });
}

void PresentQueue::wakePresentWaiters() {
    wakeAll(presentedMutex_, presentedCondition_);
}

// The thread holds presentMutex_ while it handles a request, so getting the lock means that
// request is over. Requests still queued in the ring are not waited for.
void PresentQueue::waitForIdle() {
    std::lock_guard lock(presentMutex_);
}

uint64_t PresentQueue::presentedId() const {
    std::lock_guard lock(presentedMutex_);
    return presentedId_;
}

void PresentQueue::startThread() {
    setThreadName("Ulvo Present");
    vantle::RenderSwapChain& swapChain = *setup_.swapChain;
    acquireSemaphore_ = setup_.device->createCommandSemaphore();
    // drawFrame picks the semaphore by texture index, so there must be at least as many as there
    // are swap chain textures.
    while (presentSemaphores_.size() < swapChain.getTextureCount()) {
        presentSemaphores_.push_back(setup_.device->createCommandSemaphore());
    }
    presentWaitSupported_ = setup_.device->getCapabilities().presentWait;
    displayTiming_ = setup_.device->getCapabilities().displayTiming;
    swapChainValid_ = !swapChain.needsResize();
    // UINT32_MAX stands for "no display rate known": in the std::min of updateRefreshRate it
    // leaves the window's rate as the result.
    lastDisplayRate_ = UINT32_MAX;
}

void PresentQueue::threadLoop() {
    startThread();
    while (running_.load()) {
        // The ring can return without a request, for instance when stop wakes it; going round
        // again tests running_.
        const std::optional<CursorRing::Taken> taken = ring_.take();
        if (!taken) {
            continue;
        }
        // Held to the end of this pass, also when the pass leaves early through continue;
        // waitForIdle relies on it.
        std::lock_guard presenting(presentMutex_);
        PresentRequest& request = requests_[taken->slot];
        updateSwapChain();
        // Evaluated after updateSwapChain, because a resize can change whether the swap chain is
        // empty. A request with a newer one behind it is not worth showing.
        const bool skip = taken->newerWaiting || setup_.swapChain->isEmpty();
        // A request to be dropped waits here as well, so its present id is not published ahead of
        // its workload.
        setup_.workloadQueue->waitForWorkloadId(request.workloadId, running_);
        // The wait may have ended because of the stop and not because the workload is done, so
        // nothing of the request is used.
        if (!running_.load()) {
            continue;
        }
        if (skip) {
            dropRequest(request);
        } else {
            presentRequest(request);
        }
        finishRequest(request);
    }
    finishThread();
}

void PresentQueue::finishThread() {
    // Leaves no acquired texture pending: the acquire's semaphore is waited on by an empty list.
    vantle::RenderSwapChain& swapChain = *setup_.swapChain;
    uint32_t index = 0;
    if (swapChain.isEmpty() || !swapChain.acquireTexture(acquireSemaphore_.get(), &index)) {
        return;
    }
    RenderWorker& worker = *setup_.presentWorker;
    vantle::RenderCommandList& list = *worker.commandList;
    list.begin();
    textureBarrier(list, 0, swapChain.getTexture(index), vantle::RenderTextureLayout::COLOR_WRITE);
    list.end();
    vantle::RenderCommandList* lists[] = {&list};
    vantle::RenderCommandSemaphore* waits[] = {acquireSemaphore_.get()};
    // No semaphore is signalled, since this texture is not presented. The wait that follows keeps
    // the thread from ending while the GPU still uses the list and the acquire semaphore.
    worker.commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, worker.commandFence.get());
    worker.wait();
}

void PresentQueue::updateSwapChain() {
    vantle::RenderSwapChain& swapChain = *setup_.swapChain;
    // swapChainValid_ is also false after a failed acquire or present, so such a failure leads to
    // a resize at the next request.
    if (swapChain.needsResize() || !swapChainValid_) {
        { RenderWorkerExecution idle(*setup_.presentWorker); }  // the queue is idle before the resize
        swapChainValid_ = swapChain.resize();
        // These framebuffers refer to the textures from before the resize. The empty list makes
        // presentRequest build new ones.
        swapChainFramebuffers_.clear();
        if (swapChainValid_) {
            SharedResources& shared = *setup_.sharedResources;
            {
                std::lock_guard lock(shared.configMutex);
                if (swapChain.getWidth() != shared.swapChainWidth || swapChain.getHeight() != shared.swapChainHeight) {
                    shared.swapChainWidth = swapChain.getWidth();
                    shared.swapChainHeight = swapChain.getHeight();
                    shared.swapChainSizeChanged = true;
                }
            }
            // The resized swap chain may have more textures than before; surplus semaphores from a
            // larger one are kept.
            while (presentSemaphores_.size() < swapChain.getTextureCount()) {
                presentSemaphores_.push_back(setup_.device->createCommandSemaphore());
            }
        }
        updateRefreshRate();
    } else if (setup_.window->detectWindowMoved()) {
        updateRefreshRate();
    }
    updateDisplayTiming();
}

void PresentQueue::updateRefreshRate() {
    setup_.window->detectRefreshRate();
    SharedResources& shared = *setup_.sharedResources;
    std::lock_guard lock(shared.configMutex);
    // The lower of the two rates wins: a window at 144 on a display last reported at 60 gives 60.
    shared.swapChainRate = std::min(setup_.window->getRefreshRate(), lastDisplayRate_);
}

void PresentQueue::updateDisplayTiming() {
    if (!displayTiming_) {
        return;
    }
    uint32_t rate = setup_.swapChain->getRefreshRate();
    // Zero means the swap chain reports no rate. Left as it is, it would win the std::min below
    // and publish a rate of 0.
    if (rate == 0) {
        rate = UINT32_MAX;
    }
    // The shared rate is rewritten only on a change, so most requests do not take configMutex
    // here.
    if (rate != lastDisplayRate_) {
        SharedResources& shared = *setup_.sharedResources;
        std::lock_guard lock(shared.configMutex);
        shared.swapChainRate = std::min(rate, setup_.window->getRefreshRate());
        lastDisplayRate_ = rate;
    }
}

void PresentQueue::dropRequest(const PresentRequest& request) {
    // Nobody will show the frames generated for it: the workload thread need not wait.
    SharedResources& shared = *setup_.sharedResources;
    {
        std::lock_guard lock(shared.progressMutex);
        FrameProgress& progress = shared.frameProgress[shared.frameProgressIndex];
        progress.presented = progress.total;
    }
    shared.progressCondition.notify_all();
    // A dropped request publishes its id too, or waitForPresentId callers would hang on a frame
    // that is not going to be shown.
    publishPresentedId(request.presentId);
}

// The id is stored as given, without a comparison to the old one, so waiters depend on requests
// being handled in rising order.
void PresentQueue::publishPresentedId(uint64_t id) {
    {
        std::lock_guard lock(presentedMutex_);
        presentedId_ = id;
    }
    presentedCondition_.notify_all();
}

void PresentQueue::finishRequest(PresentRequest& request) {
    // A repeat neither releases changes nor moves the done cursor; both belong to the request's
    // ordinary pass.
    if (request.repeat) {
        return;
    }
    if (!request.operations.empty()) {
        // The same lock guards the pool while performOperations reads from it.
        std::lock_guard lock(changePoolMutex_);
        changePool_.release(request.operations.front().writeChanges.changeId);
        request.operations.clear();
    }
    ring_.advanceDone();
}

// Copies everything under one lock, so a request works with values from a single moment, such as a
// matching source and target rate, and configMutex is not held while drawing.
PresentQueue::PresentSettings PresentQueue::readSettings() const {
    SharedResources& shared = *setup_.sharedResources;
    std::lock_guard lock(shared.configMutex);
    PresentSettings settings;
    settings.resolutionScale = shared.resolutionScale;
    settings.presentationMode = shared.enhancementConfig.presentationMode;
    settings.removeBlackBorders = shared.enhancementConfig.removeBlackBorders;
    settings.refreshRate = shared.userConfig.refreshRate;
    settings.filtering = shared.userConfig.filtering;
    settings.sourceRate = shared.sourceRate;
    settings.targetRate = shared.targetRate;
    return settings;
}

void PresentQueue::presentRequest(const PresentRequest& request) {
    SharedResources& shared = *setup_.sharedResources;
    const PresentSettings settings = readSettings();
    FrameProgress* progress = nullptr;
    {
        std::lock_guard lock(shared.progressMutex);
        // The pointer is fetched once and outlives the lock, so all frames of this request use the
        // same record even if frameProgressIndex moves on. Its fields are still read and written
        // under progressMutex.
        progress = &shared.frameProgress[shared.frameProgressIndex];
    }
    if (!request.operations.empty()) {
        performOperations(request, settings.resolutionScale);
    }
    ShownImage shown;
    findShownImage(request, settings, *progress, shown);
    if (swapChainFramebuffers_.empty()) {
        createSwapChainFramebuffers();
    }
    // frameTarget can lower shown.frames while the loop runs, which is why the count is tested
    // again before drawing.
    for (uint32_t i = 0; i < shown.frames; i++) {
        uint32_t presented = 0;
        RenderTarget* target = frameTarget(i, shown, *progress, presented);
        uint32_t textureIndex = 0;
        const bool acquired = i < shown.frames && swapChainValid_ && drawFrame(target, request, settings, textureIndex);
        // drawFrame has waited for the GPU, so the target is no longer being read and other
        // threads may have it. The lock is held only for a framebuffer not marked as displayed or
        // one read from console memory.
        if (shown.targetLock.owns_lock()) {
            shown.targetLock.unlock();
        }
        // Zero means there is nothing to report. The count is stored only after the draw, so a
        // generated frame is not counted while the GPU still reads it.
        if (presented != 0) {
            {
                std::lock_guard lock(shared.progressMutex);
                progress->presented = presented;
            }
            shared.progressCondition.notify_all();
        }
        // Published after the first frame is drawn but before presentFrame, so waiters are not
        // held up by its pacing or vsync wait. It is published even when no texture could be
        // acquired.
        if (i == 0) {
            publishPresentedId(request.presentId);
        }
        if (acquired && swapChainValid_) {
            presentFrame(textureIndex, settings);
        }
    }
}

void PresentQueue::performOperations(const PresentRequest& request, float2 resolutionScale) {
    SharedResources& shared = *setup_.sharedResources;
    std::lock_guard lock(changePoolMutex_);
    // Declared after the lock, so it ends first, while changePoolMutex_ is still held.
    RenderWorkerExecution execution(*setup_.presentWorker);
    shared.framebufferManager.performOperations(*setup_.presentWorker, changePool_, nullptr, *passes_, nullptr,
                                                request.operations, shared.renderTargetManager, 0, 0, resolutionScale,
                                                nullptr);
}

// Picks the image in this order: nothing for an invisible VI, a known framebuffer, or console
// memory. It also settles how many frames to show and whether targetMutex stays held on return,
// through shown.targetLock.
void PresentQueue::findShownImage(const PresentRequest& request, const PresentSettings& settings,
                                  FrameProgress& progress, ShownImage& shown) {
    const VI& vi = request.vi;
    if (!vi.visible()) {
        return;  // a black frame
    }
    SharedResources& shared = *setup_.sharedResources;
    Framebuffer* viFramebuffer = presentFromRam.load() ? nullptr : shared.framebufferManager.find(vi.fbAddress());
    Framebuffer* framebuffer = viFramebuffer;
    // An override replaces the framebuffer only if its address is known. It also needs the VI's
    // own address to be known, since the test below asks for viFramebuffer as well.
    if (request.useOverride && !presentFromRam.load()) {
        if (Framebuffer* chosen = shared.framebufferManager.find(request.overrideAddress)) {
            framebuffer = chosen;
        }
    }
    uint32_t shownWidth = vi.widthReg;
    if (framebuffer != nullptr && viFramebuffer != nullptr) {
        framebuffer = markDisplayedCandidate(request, settings, framebuffer);
        if (framebuffer->displayed.load()) {
            std::lock_guard lock(shared.progressMutex);
            // A progress record not yet planned counts as one frame, so the request is still shown.
            shown.frames = std::max(progress.total, 1u);
        } else {
            // Without the displayed mark, the target is kept under targetMutex until
            // presentRequest has drawn the first frame.
            shown.targetLock = std::unique_lock(shared.targetMutex);
        }
        shown.target = shared.renderTargetManager.get(
            RenderTargetKey(framebuffer->addressStart, framebuffer->width, framebuffer->siz, RenderTarget::usageColor),
            true);
        if (shown.target->isEmpty()) {
            // An empty target has nothing to show, so the frame stays black.
            shown.target = nullptr;
        } else if (framebuffer->isLastWriteDifferent(Framebuffer::writeColor)) {
            // The last write was not a colour write, so the newest pixels are in another target
            // with the same address, width and siz, keyed by the kind of that write. The modified
            // area is copied from there into the colour target, which is the one shown.
            RenderTarget* depth = shared.renderTargetManager.get(
                RenderTargetKey(framebuffer->addressStart, framebuffer->width, framebuffer->siz,
                                static_cast<uint32_t>(framebuffer->lastWriteKind)),
                true);
            if (!depth->isEmpty()) {
                const FixedRect& area = framebuffer->modifiedArea;
                RenderWorkerExecution execution(*setup_.presentWorker);
                shown.target->copyFromTarget(*setup_.presentWorker, *depth, area.left(false), area.top(false),
                                             area.width(false, true), area.height(false, true), *passes_);
            }
        }
        shownWidth = framebuffer->width;
    } else {
        shown.target = targetFromRam(vi, shown);
    }
    // Only changes are pushed: a VI shown many times in a row would otherwise push out the older
    // entries that markDisplayedCandidate compares with.
    if (!request.repeat && vi.differs(viHistory_.current())) {
        viHistory_.pushVI(vi, shownWidth);
    }
}

// Returns the framebuffer to show, marked as displayed if it is one of the candidates. With
// SkipBuffering and no override, a candidate also matches if it was shown before with the same
// width, siz and geometry. If the VI points at 0x1000 while the candidate is 0x2000, shown one
// frame earlier, 0x2000 is shown at once. Without a match the framebuffer comes back with its mark
// unchanged.
Framebuffer* PresentQueue::markDisplayedCandidate(const PresentRequest& request, const PresentSettings& settings,
                                                  Framebuffer* framebuffer) {
    SharedResources& shared = *setup_.sharedResources;
    // The workload thread rewrites the list for every workload: walk a copy.
    std::vector<uint32_t> candidates;
    {
        std::lock_guard lock(shared.candidateMutex);
        candidates = shared.displayCandidates;
    }
    const bool matchHistory =
        !request.useOverride && settings.presentationMode == EnhancementConfiguration::PresentationMode::SkipBuffering;
    for (uint32_t address : candidates) {
        Framebuffer* candidate = shared.framebufferManager.find(address);
        if (candidate == nullptr) {
            continue;
        }
        candidate->displayed.store(false);
        if (matchHistory) {
            for (const VIHistory::Entry& entry : viHistory_.entries) {
                if (entry.vi.fbAddress() == candidate->addressStart && entry.width == candidate->width &&
                    entry.vi.fbSiz() == candidate->siz && entry.vi.sameGeometry(request.vi)) {
                    candidate->displayed.store(true);
                    return candidate;
                }
            }
        }
        if (candidate == framebuffer) {
            candidate->displayed.store(true);
            return candidate;
        }
    }
    return framebuffer;
}

RenderTarget* PresentQueue::targetFromRam(const VI& vi, ShownImage& shown) {
    SharedResources& shared = *setup_.sharedResources;
    const uint2 size = vi.fbSize();
    Framebuffer& framebuffer = ramFramebuffer_;
    framebuffer.addressStart = vi.fbAddress();
    framebuffer.siz = vi.fbSiz();
    framebuffer.width = size.x;
    framebuffer.height = size.y;
    // Multiplied in 64 bits, so a huge size cannot wrap round and pass the range check below. For
    // example, 240 rows of 640 bytes give 153,600.
    const uint64_t bytes = uint64_t(size.y) * framebuffer.imageRowBytes(size.x);
    framebuffer.addressEnd = static_cast<uint32_t>(framebuffer.addressStart + bytes);
    shown.targetLock = std::unique_lock(shared.targetMutex);
    // Mods can set the VI registers: a framebuffer that is empty or runs past console memory
    // is not read, and the frame stays black.
    if (bytes == 0 || !setup_.rdram.contains(framebuffer.addressStart, bytes)) {
        return nullptr;
    }
    RenderWorker& worker = *setup_.presentWorker;
    RenderTarget* target = shared.renderTargetManager.get(
        RenderTargetKey(framebuffer.addressStart, size.x, framebuffer.siz, RenderTarget::usageColor), true);
    target->resize(worker, size.x, size.y);
    // The pixels come at console size, so the target gets scale 1; the multiplier of 1 sends
    // drawFrame down its resolve path.
    target->resolutionScale = {1.0f, 1.0f};
    target->downsampleMultiplier = 1;
    {
        RenderWorkerExecution execution(worker);
        // If no changes come back, the cleared target is shown and not pixels left from an earlier
        // use.
        target->clearColor(worker);
        FramebufferChanges* changes = framebuffer.makeChangesFromRAM(
            worker, ramChangePool_, Framebuffer::writeColor, framebuffer.fmt, setup_.rdram, 0, size.y, *passes_);
        if (changes != nullptr) {
            target->copyFromChanges(worker, *changes, size.x, size.y, 0, *passes_);
        }
    }
    // Runs after the execution's scope has closed, because the recorded commands use these
    // resources and the change pool.
    framebuffer.ramResources.swap();
    ramChangePool_.reset();
    return target;
}

// Pushed in texture order, since drawFrame looks a framebuffer up by the acquired texture index.
void PresentQueue::createSwapChainFramebuffers() {
    vantle::RenderSwapChain& swapChain = *setup_.swapChain;
    for (uint32_t i = 0; i < swapChain.getTextureCount(); i++) {
        const vantle::RenderTexture* colour = swapChain.getTexture(i);
        vantle::RenderFramebufferDesc desc;
        desc.colorAttachments = &colour;
        desc.colorAttachmentsCount = 1;
        swapChainFramebuffers_.push_back(setup_.device->createFramebuffer(desc));
    }
}

// Returns the image for one frame, or null, and sets presented to the count to report, 0 for none.
// Without multisampling, frame 0 is the original target and frame 1 is generated image 0; with it,
// frame 0 is already generated image 0.
RenderTarget* PresentQueue::frameTarget(uint32_t index, ShownImage& shown, FrameProgress& progress,
                                        uint32_t& presented) {
    SharedResources& shared = *setup_.sharedResources;
    if (shown.frames == 1) {
        std::lock_guard lock(shared.progressMutex);
        // With a single frame the whole record counts as presented, so nobody waits for frames
        // that will not be shown.
        presented = progress.total;
        return shown.target;
    }
    const bool multisampled = shared.renderTargetManager.multisampling().sampleCount > 1;
    if (!multisampled && index == 0) {
        presented = 0;
        return shown.target;
    }
    const uint32_t generated = multisampled ? index : index - 1;
    std::unique_lock lock(shared.progressMutex);
    // Ends when this image is ready, when generation stopped just before it, or when the queue
    // stops. stop notifies this condition after clearing running_.
    shared.progressCondition.wait(lock, [&] {
        const bool stopped = generated == progress.produced && progress.stop;
        return generated < progress.produced || stopped || !running_.load();
    });
    if (!running_.load()) {
        shown.frames = index;  // the queue stops: no further frame
        presented = 0;
        return nullptr;
    }
    if (generated == progress.produced && progress.stop) {
        // Generation ended early, so this frame does not exist. With index 2, generated 1 and
        // produced 1 the result is min(3, 1) = 1: index 2 is out of range, null is returned and
        // the caller's loop ends without drawing.
        shown.frames = std::min(index + 1, progress.produced);
        presented = progress.total;
    } else {
        presented = progress.presented + 1;
    }
    // An image number beyond the list gives null while the frame still counts, so drawFrame shows
    // black for it.
    if (index < shown.frames && generated < shared.interpolationTargets.size()) {
        return shared.interpolationTargets[generated].get();
    }
    return nullptr;
}

// Draws one frame and returns once the GPU has finished it. A null target gives a black frame;
// false means no texture was acquired and textureIndex must not be used.
bool PresentQueue::drawFrame(RenderTarget* target, const PresentRequest& request, const PresentSettings& settings,
                             uint32_t& textureIndex) {
    vantle::RenderSwapChain& swapChain = *setup_.swapChain;
    swapChainValid_ = swapChain.acquireTexture(acquireSemaphore_.get(), &textureIndex);
    if (!swapChainValid_) {
        return false;
    }
    RenderWorker& worker = *setup_.presentWorker;
    vantle::RenderCommandList& list = *worker.commandList;
    vantle::RenderTexture* swapTexture = swapChain.getTexture(textureIndex);
    list.begin();
    textureBarrier(list, vantle::RenderBarrierStage::GRAPHICS, swapTexture, vantle::RenderTextureLayout::COLOR_WRITE);

    VIRenderer::Params params;
    vantle::RenderTexture* shownTexture = nullptr;
    if (target != nullptr) {
        const uint32_t multiplier = target->downsampleMultiplier;
        // A multiplier of 0 or 1 means no downsampling. With 2, a target of 1280 by 960 is shown
        // from its 640 by 480 downsampled texture.
        if (multiplier < 2) {
            target->resolveTarget(worker, *passes_);
            shownTexture = target->getTargetTexture();
            params.textureWidth = target->width;
            params.textureHeight = target->height;
        } else {
            target->downsampleTarget(worker, *passes_);
            shownTexture = target->downsampledTexture.get();
            params.textureWidth = target->width / multiplier;
            params.textureHeight = target->height / multiplier;
        }
        // The scale the target was drawn at: 1 for a framebuffer shown from console memory.
        params.resolutionScale = target->resolutionScale;
        params.downsampleMultiplier = std::max(multiplier, 1u);
    }
    vantle::RenderFramebuffer* framebuffer = swapChainFramebuffers_[textureIndex].get();
    list.setFramebuffer(framebuffer);
    // Gives the black frame when there is no image, and the black around an image that does not
    // fill the window.
    list.clearColor(0, vantle::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
    if (shownTexture != nullptr) {
        textureBarrier(list, vantle::RenderBarrierStage::GRAPHICS, shownTexture,
                       vantle::RenderTextureLayout::SHADER_READ);
        params.texture = shownTexture;
        params.device = setup_.device;
        params.commandList = &list;
        params.swapChain = &swapChain;
        params.shaderLibrary = setup_.shaderLibrary;
        params.filtering = settings.filtering;
        params.vi = request.vi;
        params.removeBlackBorders = settings.removeBlackBorders;
        viRenderer_->draw(params);
    }
    // The hook draws over the image and before the inspector, which therefore ends up on top.
    if (RenderHookDraw drawHook = GetRenderHookDraw()) {
        drawHook(&list, framebuffer);
    }
    // Held until the GPU has finished the frame: an inspector destroyed meanwhile would free
    // buffers the frame still reads.
    std::lock_guard inspectorLock(inspectorMutex);
    if (inspector) {
        inspector->draw(&list);
    }
    textureBarrier(list, 0, swapTexture, vantle::RenderTextureLayout::PRESENT);
    list.end();
    vantle::RenderCommandList* lists[] = {&list};
    vantle::RenderCommandSemaphore* waits[] = {acquireSemaphore_.get()};
    // The semaphore belongs to this texture; presentFrame waits on the same one before the texture
    // is shown.
    vantle::RenderCommandSemaphore* signals[] = {presentSemaphores_[textureIndex].get()};
    worker.commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker.commandFence.get());
    worker.wait();
    return true;
}

void PresentQueue::presentFrame(uint32_t textureIndex, const PresentSettings& settings) {
    vantle::RenderSwapChain& swapChain = *setup_.swapChain;
    // Paces only when frames are generated to raise the rate, as from 30 to 60: at 60 the next
    // present comes no sooner than 16,666,666 ns after the last. The test for 0 also guards the
    // division.
    if (hasPresented_ && settings.targetRate != 0 && settings.sourceRate < settings.targetRate) {
        preciseSleepUntil(lastPresentTime_ + std::chrono::nanoseconds(1'000'000'000 / settings.targetRate));
    }
    const bool manual = settings.refreshRate == UserConfiguration::RefreshRate::Manual;
    // Equality means the setting is wrong: vsync is on in manual mode or off in another mode. It
    // is switched only then.
    if (swapChain.isVsyncEnabled() == manual) {
        swapChain.setVsyncEnabled(!manual);
    }
    if (presentWaitSupported_ && !manual) {
        swapChain.wait();
    }
    // Taken after the sleep and the vsync wait, so the next deadline counts from when this frame
    // really went out and delays do not build up into a burst.
    lastPresentTime_ = platform::now();
    hasPresented_ = true;
    vantle::RenderCommandSemaphore* waits[] = {presentSemaphores_[textureIndex].get()};
    swapChainValid_ = swapChain.present(textureIndex, waits, 1);
    presentTimer_.logAndRestart();
    // A failed present is left out of the measured rate.
    if (swapChainValid_) {
        publishPresentedRate(rateMeter_.recordPresent(platform::now()));
    }
}

// The meter returns nothing until its interval is over, and the last published rate stays until
// then. The unit is thousandths of a frame per second: 60 frames in exactly one second give
// 60,000.
void PresentQueue::publishPresentedRate(std::optional<uint32_t> rate) {
    if (rate) {
        std::lock_guard lock(setup_.sharedResources->configMutex);
        setup_.sharedResources->presentedRate = *rate;
    }
}

}  // namespace Ulvo
