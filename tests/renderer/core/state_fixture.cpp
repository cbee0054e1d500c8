/*
 * Builds a State whose collaborators write their calls into one shared list of strings, so a test
 * can check order across subsystems by comparing lines. The StateTest constructor hands the State
 * a factory; its create methods return the fakes and give them the same log, keeping raw pointers
 * to those a test must reach. The framebuffer manager fake also gives answers the test has set and
 * remembers where its arguments pointed. The two rings move a cursor over four slots but run no
 * work. DrawCallTest goes further and stores the shared objects, so that draw calls can be
 * gathered in workload slot 0.
 */
#include "state_fixture.h"

#include <algorithm>
#include <sstream>

namespace state_tests {
namespace {

// The prefix is plain text, so its x stays lowercase while the digits are uppercase, and nothing
// is padded: 0x2ab gives "0x2AB" and 0 gives "0x0". Expected log lines must use this exact form.
std::string hex(uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

// Keeps the order of the span: 0x100 and 0x2ab give "[0x100, 0x2AB]", and an empty span gives
// "[]".
std::string addressList(std::span<const uint32_t> addresses) {
    std::string text = "[";
    for (size_t i = 0; i < addresses.size(); ++i) {
        text += (i ? ", " : "") + hex(addresses[i]);
    }
    return text + "]";
}

}  // namespace

// A global, because the callback handed to the State is a plain function without access to the
// fixture. The StateTest constructor sets it back to zero, so counts don't carry over from one
// test to the next.
int interruptChecks = 0;

void countInterruptCheck() {
    ++interruptChecks;
}

// Copies no memory. Only the address of the list is kept, so copiesSeen is for comparing identity
// and is valid no longer than the caller's list.
void RecordingFramebufferManager::storeRamCopies(Ulvo::RAMCopyList& copies, const Ulvo::RDRAMWindow& rdram,
                                                 uint32_t pairIndex) {
    copiesSeen = &copies;
    rdramSeen = rdram.base();
    log_.push_back("framebufferManager.storeRamCopies(pair " + std::to_string(pairIndex) + ")");
}

void RecordingFramebufferManager::collectRamChanges(const Ulvo::RDRAMWindow& rdram, std::vector<uint32_t>& addresses,
                                                    bool update) {
    rdramSeen = rdram.base();
    // Assignment replaces whatever the caller's vector held. The answer isn't used up: repeated
    // calls give the same addresses until the test alters the field, whatever the update flag
    // says.
    addresses = changed;
    log_.push_back(std::string("framebufferManager.collectRamChanges(update ") + (update ? "true" : "false") + ")");
}

// Sorts the addresses into operations and discards. With addresses 0x100 and 0x200, setAside
// holding 0x200 and collectDiscards true, one operation is queued for 0x100 and 0x200 goes to
// discardAddresses. With collectDiscards false, both become operations and setAside has no effect.
void RecordingFramebufferManager::uploadRamChanges(Ulvo::RenderWorker& worker, std::span<const uint32_t> addresses,
                                                   Ulvo::FramebufferChangePool& pool, const Ulvo::RDRAMWindow& rdram,
                                                   bool collectDiscards,
                                                   std::vector<Ulvo::FramebufferOperation>& operations,
                                                   std::vector<uint32_t>& discardAddresses,
                                                   const Ulvo::FramebufferPassLibrary& library) {
    workerSeen = &worker;
    poolSeen = &pool;
    librarySeen = &library;
    rdramSeen = rdram.base();
    // The GPU log is attached only after the State has created this manager, so it may still be
    // null. Taking its calls at this moment lets a test tell GPU work done before the upload from
    // work done after it.
    if (gpuLog) {
        gpuCallsAtUpload = gpuLog->calls();
    }
    // Only the operations start afresh. discardAddresses is appended to, so entries the caller
    // left there remain.
    operations.clear();
    for (uint32_t address : addresses) {
        if (collectDiscards && std::find(setAside.begin(), setAside.end(), address) != setAside.end()) {
            discardAddresses.push_back(address);
            continue;
        }
        Ulvo::FramebufferOperation operation;
        operation.kind = Ulvo::FramebufferOperationKind::WriteChanges;
        operation.writeChanges = {address, 7};
        operations.push_back(operation);
    }
    log_.push_back("framebufferManager.uploadRamChanges(" + addressList(addresses) + ", collect discards " +
                   (collectDiscards ? "true" : "false") + ")");
}

void RecordingFramebufferManager::prepareOperations(Ulvo::RenderWorker&,
                                                    std::span<const Ulvo::FramebufferOperation> operations,
                                                    Ulvo::float2, Ulvo::RenderTargetManager&, Ulvo::ResizedTargets&) {
    log_.push_back("framebufferManager.prepareOperations(" + std::to_string(operations.size()) + ")");
}

void RecordingFramebufferManager::recordOperations(Ulvo::RenderWorker&, Ulvo::FramebufferChangePool&,
                                                   const Ulvo::RAMCopyList&, const Ulvo::FramebufferPassLibrary&,
                                                   Ulvo::TextureCache*,
                                                   std::span<const Ulvo::FramebufferOperation> operations,
                                                   Ulvo::RenderTargetManager&, uint32_t pairIndex, uint64_t) {
    log_.push_back("framebufferManager.recordOperations(pair " + std::to_string(pairIndex) + ", " +
                   std::to_string(operations.size()) + ")");
}

// Unlike the other RAM calls here, this one also runs the real manager, so its hashes follow the
// fixture's memory. The log line is written once that has returned.
void RecordingFramebufferManager::hashTrackedRam(const Ulvo::RDRAMWindow& rdram) {
    rdramSeen = rdram.base();
    manager().hashTrackedRam(rdram);
    log_.push_back("framebufferManager.hashTrackedRam()");
}

void RecordingFramebufferRenderer::createDummyTargets(Ulvo::RenderWorker&, float ditherNoiseStrength,
                                                      const vantle::RenderMultisampling&) {
    // Starts a new batch: requests from earlier batches are dropped, while lastEntry keeps its
    // value. The strength is logged with six decimals, so 0.5 appears as "0.500000".
    requests.clear();
    log_.push_back("framebufferRenderer.createDummyTargets(" + std::to_string(ditherNoiseStrength) + ")");
}

void RecordingFramebufferRenderer::prepareFramebufferPair(const Ulvo::FramebufferPairRequest& request) {
    // The request is stored by value, but pointers inside it, such as the framebuffer entry, still
    // refer to the caller's objects.
    requests.push_back(request);
    lastEntry = request.framebufferEntry;
    log_.push_back("framebufferRenderer.prepareFramebufferPair(pair " + std::to_string(request.pairIndex) + ")");
}

void RecordingFramebufferRenderer::snapshotTextureCache(Ulvo::TextureCache&) {
    log_.push_back("framebufferRenderer.snapshotTextureCache()");
}

void RecordingFramebufferRenderer::updateTileScales(std::span<const Ulvo::DrawCallTile> tiles, std::span<Ulvo::GPUTile>,
                                                    uint32_t, Ulvo::FramebufferManager&, Ulvo::TextureCache&,
                                                    uint64_t) {
    log_.push_back("framebufferRenderer.updateTileScales(" + std::to_string(tiles.size()) + ")");
}

void RecordingFramebufferRenderer::uploadDrawData(Ulvo::RenderWorker&, Ulvo::DrawData&) {
    log_.push_back("framebufferRenderer.uploadDrawData()");
}

void RecordingFramebufferRenderer::recordUploads(Ulvo::RenderWorker&, std::span<Ulvo::BufferUploader* const> uploaders,
                                                 const Ulvo::RSPProcessor*, const Ulvo::DrawData&) {
    log_.push_back("framebufferRenderer.recordUploads(" + std::to_string(uploaders.size()) + " uploaders)");
}

// Logs the index among prepared pairs, whereas prepareFramebufferPair logs the pair's own index;
// the two numbers need not agree.
void RecordingFramebufferRenderer::recordFramebufferPair(Ulvo::RenderWorker&, uint32_t preparedIndex) {
    log_.push_back("framebufferRenderer.recordFramebufferPair(" + std::to_string(preparedIndex) + ")");
}

// Only logs: the real manager's hashes stay as they were.
void RecordingFramebufferManager::discardHashes(std::span<const uint32_t> addresses) {
    log_.push_back("framebufferManager.discardHashes(" + addressList(addresses) + ")");
}

void RecordingFramebufferManager::performOperations(Ulvo::RenderWorker& worker, Ulvo::FramebufferChangePool& pool,
                                                    const Ulvo::FramebufferPassLibrary&, Ulvo::TextureCache*,
                                                    std::span<const Ulvo::FramebufferOperation> operations,
                                                    Ulvo::RenderTargetManager&, uint64_t) {
    // Overwrites the same fields uploadRamChanges sets, so after both calls they show the later
    // one's arguments.
    workerSeen = &worker;
    poolSeen = &pool;
    log_.push_back("framebufferManager.performOperations(" + std::to_string(operations.size()) + " operations)");
}

Ulvo::FramebufferOperation RecordingFramebufferManager::makeTileCopyOperation(
    uint64_t tileId, const Ulvo::FramebufferLoadRegion& region) {
    log_.push_back("framebufferManager.makeTileCopyOperation(tile " + std::to_string(tileId) + ")");
    Ulvo::FramebufferOperation operation;
    operation.kind = Ulvo::FramebufferOperationKind::CreateTileCopy;
    // Filled by position, so the values must follow the field order of the record. The region's
    // address is given on its own as well as inside the region.
    operation.createTileCopy = {region.address, tileId, region};
    return operation;
}

Ulvo::FramebufferOperation RecordingFramebufferManager::makeReinterpretOperation(
    uint64_t sourceTileId, uint8_t sourceSiz, uint8_t sourceFmt, uint64_t destinationTileId, uint8_t destinationSiz,
    uint8_t destinationFmt, uint8_t ulScaleS, uint8_t ulScaleT, uint32_t texelShiftS, uint32_t texelShiftT,
    uint32_t texelMaskS, uint32_t texelMaskT, uint64_t tlutHash, uint32_t tlutFormat) {
    // Only the two tile ids reach the log. Sizes, formats, shifts, masks and the TLUT values have
    // to be checked in the returned operation.
    log_.push_back("framebufferManager.makeReinterpretOperation(tile " + std::to_string(sourceTileId) + " -> " +
                   std::to_string(destinationTileId) + ")");
    Ulvo::FramebufferOperation operation;
    operation.kind = Ulvo::FramebufferOperationKind::ReinterpretTile;
    operation.reinterpretTile = {sourceTileId,   sourceSiz,  sourceFmt, destinationTileId, destinationSiz,
                                 destinationFmt, ulScaleS,   ulScaleT,  texelShiftS,       texelShiftT,
                                 texelMaskS,     texelMaskT, tlutHash,  tlutFormat};
    return operation;
}

std::unique_ptr<Ulvo::FramebufferTracking> RecordingStateSubsystems::createFramebufferManager() {
    auto manager = std::make_unique<RecordingFramebufferManager>(log_);
    // Ownership passes to the caller on return, so the raw pointer is taken first. It is usable
    // only while the new owner keeps the manager alive.
    framebufferManager = manager.get();
    log_.push_back("create framebufferManager");
    return manager;
}

// No pointer is kept, since this fake is observed through the log alone. Its destructor logs too,
// so the log has to outlive it.
std::unique_ptr<Ulvo::VertexProcessor> RecordingStateSubsystems::createRSPProcessor(vantle::RenderDevice&) {
    log_.push_back("create rspProcessor");
    return std::make_unique<RecordingVertexProcessor>(log_);
}

std::unique_ptr<Ulvo::PairRecorder> RecordingStateSubsystems::createFramebufferRenderer(
    Ulvo::RenderWorker& worker, Ulvo::UserConfiguration::GraphicsAPI graphicsAPI, const Ulvo::ShaderLibrary&) {
    log_.push_back("create framebufferRenderer(" + worker.name + ", API " +
                   std::to_string(static_cast<int32_t>(graphicsAPI)) + ")");
    return std::make_unique<RecordingFramebufferRenderer>(log_);
}

std::unique_ptr<Ulvo::RasterShaderRequests> RecordingStateSubsystems::createShaderRequests(Ulvo::RasterShaderCache*) {
    log_.push_back("create shaderRequests");
    auto requests = std::make_unique<RecordingShaderRequests>(log_);
    // Submitted descriptions are collected in the object and not logged, so this pointer is the
    // test's way to them. A second creation makes it point to the newer object.
    shaderRequests = requests.get();
    return requests;
}

// The slot is logged before the cursor moves, so the line names the workload handed over. From
// slot 3 the cursor wraps to 0, and previousWorkloadIndex then gives (0 + 3) % 4 = 3. A slot's
// contents aren't cleared when the ring comes round to it again.
void FakeWorkloadRing::advanceToNextWorkload() {
    log->push_back("workloadQueue.advanceToNextWorkload(slot " + std::to_string(cursor) + ", id " +
                   std::to_string(workloads[cursor].handoffId) + ")");
    cursor = (cursor + 1) % 4;
}

void FakeWorkloadRing::submitWorkload() {
    log->push_back("workloadQueue.submitWorkload()");
}

// Returns at once whatever the id, as no other thread works through the ring.
void FakeWorkloadRing::waitForWorkloadId(uint64_t id) {
    log->push_back("workloadQueue.waitForWorkloadId(" + std::to_string(id) + ")");
}

void FakeWorkloadRing::waitForIdle() {
    log->push_back("workloadQueue.waitForIdle()");
}

// Same order as the workload ring: log the current slot and its present id, then step on modulo
// four.
void FakePresentRing::advanceToNextPresent() {
    log->push_back("presentQueue.advanceToNextPresent(slot " + std::to_string(cursor) + ", id " +
                   std::to_string(requests[cursor].presentId) + ")");
    cursor = (cursor + 1) % 4;
}

void FakePresentRing::submitPresent() {
    log->push_back("presentQueue.submitPresent()");
}

void FakePresentRing::waitForPresentId(uint64_t id) {
    log->push_back("presentQueue.waitForPresentId(" + std::to_string(id) + ")");
}

void FakePresentRing::waitForIdle() {
    log->push_back("presentQueue.waitForIdle()");
}

// The order matters: raw pointers are taken before ownership moves into the State, and the
// framebuffer manager can be given the GPU log only because constructing the State has already
// created it. The log is declared before the State in the fixture, so it is destroyed later and
// can still take lines written during the State's destruction.
StateTest::StateTest() {
    interruptChecks = 0;
    auto subsystems = std::make_unique<RecordingStateSubsystems>(log_);
    subsystems_ = subsystems.get();
    state_ = std::make_unique<Ulvo::State>(Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(memory_.data()), memorySize),
                                           &miIntr_, countInterruptCheck, std::move(subsystems));
    auto inspector = std::make_unique<RecordingInspector>(log_);
    inspector_ = inspector.get();
    state_->inspector = std::move(inspector);
    subsystems_->framebufferManager->gpuLog = gpuLog_;

    test_support::RecordingBackendSettings settings;
    settings.deviceCapabilities.sampleLocations = true;
    interface_ = test_support::CreateRecordingInterface(gpuLog_, settings);
    device_ = interface_->createDevice("");
    worker_ = std::make_unique<Ulvo::RenderWorker>(device_.get(), "Framebuffer Graphics",
                                                   vantle::RenderCommandListType::DIRECT);
    ring_->log = &log_;
    presents_->log = &log_;
    // Drops the lines written during construction, such as the subsystem creations, so each test
    // starts with both logs empty.
    log_.clear();
    gpuLog_->clear();
}

// Hands out non-owning pointers to fixture members, so the result must not outlive the fixture.
// Being returned by value, it can be altered by a test before it is stored in the State.
Ulvo::State::Shared StateTest::sharedObjects() {
    Ulvo::State::Shared shared;
    shared.device = device_.get();
    shared.framebufferGraphicsWorker = worker_.get();
    shared.shaderLibrary = &library_;
    shared.workloadQueue = ring_.get();
    shared.presentQueue = presents_.get();
    shared.emulatorConfig = &emulatorConfig_;
    shared.enhancementConfig = &enhancementConfig_;
    shared.userConfig = &userConfig_;
    shared.graphicsAPI = Ulvo::UserConfiguration::GraphicsAPI::Vulkan;
    return shared;
}

DrawCallTest::DrawCallTest() {
    state_->shared = sharedObjects();
    // Opens slot 0, where the ring's cursor starts. workload() stays on that slot even if the ring
    // is advanced later.
    workload().begin(1);
}

Ulvo::FramebufferPair& DrawCallTest::openPair(uint32_t colorAddress, uint8_t colorSiz, uint16_t colorWidth,
                                              uint32_t depthAddress, Ulvo::ProjectionType type) {
    workload().addFramebufferPair(colorAddress, 0, colorSiz, colorWidth, depthAddress);
    // The index is read after the pair has been added, so it names the new pair and not the one
    // before it.
    Ulvo::FramebufferPair& pair = workload().framebufferPairs[workload().currentFramebufferPairIndex()];
    pair.addProjection(0, type);
    return pair;
}

// Triangles are added after the flush, so they count towards the new state and not the draw just
// closed. If nothing changed, they gather in the same snapshot: calls with 2 and then 3 raise its
// count by 5.
void DrawCallTest::addTriangles(uint32_t count) {
    if (state_->flushIfChanged()) {
        state_->updateDrawSnapshot();
    }
    state_->drawSnapshot.triangleCount += count;
}

const Ulvo::Projection& DrawCallTest::lastProjection() {
    const Ulvo::FramebufferPair& pair = workload().framebufferPairs[workload().currentFramebufferPairIndex()];
    // Needs at least one projection in the current pair, which openPair provides; with a count of
    // zero the index would be out of range.
    return pair.projections[pair.projectionCount - 1];
}

}  // namespace state_tests
