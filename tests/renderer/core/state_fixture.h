#pragma once
// A State on synthetic console memory, with recording fakes for the members other subsystems
// provide: each fake writes one line per call into the fixture's log ("<member>.<operation>(...)"),
// and the framebuffer manager's answers to the display-list check are the test's to set.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/recording_render_backend.h"
#include "ulvo/framebuffer_manager_tracking.h"
#include "ulvo/framebuffer_renderer.h"
#include "ulvo/state.h"

namespace state_tests {

using CallLog = std::vector<std::string>;

// The framebuffer manager's RAM check as the State calls it. collectRamChanges answers
// `changed`; uploadRamChanges sets aside the addresses in `setAside` and queues a write-changes
// operation (change id 7) for the others. The draw-call operations (get, stamps, overlaps, TMEM
// regions) are the real manager's, reached through manager().
class RecordingFramebufferManager final : public Ulvo::FramebufferManagerTracking {
public:
    explicit RecordingFramebufferManager(CallLog& log) : log_(log) {}

    void storeRamCopies(Ulvo::RAMCopyList& copies, const Ulvo::RDRAMWindow& rdram, uint32_t pairIndex) override;
    void collectRamChanges(const Ulvo::RDRAMWindow& rdram, std::vector<uint32_t>& addresses, bool update) override;
    void uploadRamChanges(Ulvo::RenderWorker& worker, std::span<const uint32_t> addresses,
                          Ulvo::FramebufferChangePool& pool, const Ulvo::RDRAMWindow& rdram, bool collectDiscards,
                          std::vector<Ulvo::FramebufferOperation>& operations, std::vector<uint32_t>& discardAddresses,
                          const Ulvo::FramebufferPassLibrary& library) override;
    void discardHashes(std::span<const uint32_t> addresses) override;
    // Logs the operations' count and the pool they draw from; nothing is recorded.
    void performOperations(Ulvo::RenderWorker& worker, Ulvo::FramebufferChangePool& pool,
                           const Ulvo::FramebufferPassLibrary& library, Ulvo::TextureCache* textureCache,
                           std::span<const Ulvo::FramebufferOperation> operations, Ulvo::RenderTargetManager& targets,
                           uint64_t textureUseStamp) override;
    // The render-to-RAM operations: each logs its pair's operation count (the real manager's
    // preparation and recording are the framebuffer tests' to check).
    void prepareOperations(Ulvo::RenderWorker& worker, std::span<const Ulvo::FramebufferOperation> operations,
                           Ulvo::float2 scale, Ulvo::RenderTargetManager& targets,
                           Ulvo::ResizedTargets& resized) override;
    void recordOperations(Ulvo::RenderWorker& worker, Ulvo::FramebufferChangePool& changePool,
                          const Ulvo::RAMCopyList& ramCopies, const Ulvo::FramebufferPassLibrary& library,
                          Ulvo::TextureCache* textureCache, std::span<const Ulvo::FramebufferOperation> operations,
                          Ulvo::RenderTargetManager& targets, uint32_t pairIndex, uint64_t textureUseStamp) override;
    void resetOperationCount() override {
        log_.push_back("framebufferManager.resetOperationCount()");
    }
    void hashTrackedRam(const Ulvo::RDRAMWindow& rdram) override;
    // The operation records, as the framebuffer operations will make them; each call is logged.
    Ulvo::FramebufferOperation makeTileCopyOperation(uint64_t tileId,
                                                     const Ulvo::FramebufferLoadRegion& region) override;
    Ulvo::FramebufferOperation makeReinterpretOperation(uint64_t sourceTileId, uint8_t sourceSiz, uint8_t sourceFmt,
                                                        uint64_t destinationTileId, uint8_t destinationSiz,
                                                        uint8_t destinationFmt, uint8_t ulScaleS, uint8_t ulScaleT,
                                                        uint32_t texelShiftS, uint32_t texelShiftT, uint32_t texelMaskS,
                                                        uint32_t texelMaskT, uint64_t tlutHash,
                                                        uint32_t tlutFormat) override;

    std::vector<uint32_t> changed;
    std::vector<uint32_t> setAside;
    // Where the State's arguments pointed, for the test to compare with its own objects.
    const Ulvo::RAMCopyList* copiesSeen = nullptr;
    const Ulvo::FramebufferChangePool* poolSeen = nullptr;
    const Ulvo::RenderWorker* workerSeen = nullptr;
    const Ulvo::FramebufferPassLibrary* librarySeen = nullptr;
    const uint8_t* rdramSeen = nullptr;
    // The GPU calls already made when uploadRamChanges ran.
    std::vector<std::string> gpuCallsAtUpload;
    std::shared_ptr<test_support::RenderCallLog> gpuLog;

private:
    CallLog& log_;
};

// Logs each call with the arguments that matter; prepared pairs are kept with their requests.
class RecordingFramebufferRenderer final : public Ulvo::PairRecorder {
public:
    explicit RecordingFramebufferRenderer(CallLog& log) : log_(log) {}
    void releaseDummyTargets() override {
        log_.push_back("framebufferRenderer.releaseDummyTargets()");
    }
    void createDummyTargets(Ulvo::RenderWorker&, float ditherNoiseStrength,
                            const vantle::RenderMultisampling&) override;
    void prepareFramebufferPair(const Ulvo::FramebufferPairRequest& request) override;
    void snapshotTextureCache(Ulvo::TextureCache&) override;
    void updateTileScales(std::span<const Ulvo::DrawCallTile> tiles, std::span<Ulvo::GPUTile> gpuTiles, uint32_t,
                          Ulvo::FramebufferManager&, Ulvo::TextureCache&, uint64_t textureUseStamp) override;
    void uploadDrawData(Ulvo::RenderWorker&, Ulvo::DrawData&) override;
    void recordUploads(Ulvo::RenderWorker&, std::span<Ulvo::BufferUploader* const> uploaders,
                       const Ulvo::RSPProcessor* vertexPass, const Ulvo::DrawData&) override;
    void recordFramebufferPair(Ulvo::RenderWorker&, uint32_t preparedIndex) override;
    void waitForUploaders() override {
        log_.push_back("framebufferRenderer.waitForUploaders()");
    }
    void advanceSubmission() override {
        log_.push_back("framebufferRenderer.advanceSubmission()");
    }

    std::vector<Ulvo::FramebufferPairRequest> requests;  // since the last createDummyTargets
    const Ulvo::RenderFramebufferEntry* lastEntry = nullptr;

private:
    CallLog& log_;
};

// Logs its destruction, so that a test sees when the State releases it.
class RecordingVertexProcessor final : public Ulvo::VertexProcessor {
public:
    explicit RecordingVertexProcessor(CallLog& log) : log_(log) {}
    ~RecordingVertexProcessor() override {
        log_.push_back("rspProcessor.destroy()");
    }
    void updateDrawData(Ulvo::RenderWorker&, Ulvo::Workload&, float previousWeight, float currentWeight) override {
        log_.push_back("rspProcessor.updateDrawData(" + std::to_string(previousWeight) + ", " +
                       std::to_string(currentWeight) + ")");
    }
    const Ulvo::RSPProcessor* vertexPass() const override {
        return nullptr;
    }

private:
    CallLog& log_;
};

// Keeps every description submitted, in order.
class RecordingShaderRequests final : public Ulvo::RasterShaderRequests {
public:
    explicit RecordingShaderRequests(CallLog& log) : log_(log) {}
    void submit(const Ulvo::ShaderDescription& description) override {
        submitted.push_back(description);
    }
    void waitForPipelineCreation() override {
        log_.push_back("shaderRequests.waitForPipelineCreation()");
    }

    std::vector<Ulvo::ShaderDescription> submitted;

private:
    CallLog& log_;
};

// Logs each inspection and runs the test's action, if any (the inspector may unpause).
class RecordingInspector final : public Ulvo::StateInspector {
public:
    explicit RecordingInspector(CallLog& log) : log_(log) {}
    void inspect(Ulvo::State& state) override {
        log_.push_back("inspector.inspect()");
        if (action) {
            action(state);
        }
    }

    std::function<void(Ulvo::State&)> action;

private:
    CallLog& log_;
};

// The subsystems: each created member logs its creation with the arguments that matter.
class RecordingStateSubsystems final : public Ulvo::StateSubsystems {
public:
    explicit RecordingStateSubsystems(CallLog& log) : log_(log) {}

    std::unique_ptr<Ulvo::FramebufferTracking> createFramebufferManager() override;
    std::unique_ptr<Ulvo::VertexProcessor> createRSPProcessor(vantle::RenderDevice& device) override;
    std::unique_ptr<Ulvo::PairRecorder> createFramebufferRenderer(Ulvo::RenderWorker& worker,
                                                                  Ulvo::UserConfiguration::GraphicsAPI graphicsAPI,
                                                                  const Ulvo::ShaderLibrary& shaderLibrary) override;
    std::unique_ptr<Ulvo::RasterShaderRequests> createShaderRequests(Ulvo::RasterShaderCache* cache) override;

    RecordingFramebufferManager* framebufferManager = nullptr;  // the one made for the State
    RecordingShaderRequests* shaderRequests = nullptr;

private:
    CallLog& log_;
};

// Four workloads and a write cursor. The hand-off moves the cursor on and logs the handed-over
// slot with its hand-off id; the waits and the re-submission only log (nothing else runs).
class FakeWorkloadRing final : public Ulvo::WorkloadRing {
public:
    uint32_t writeCursor() const override {
        return cursor;
    }
    Ulvo::Workload& workload(uint32_t index) override {
        return workloads[index];
    }
    void advanceToNextWorkload() override;
    uint32_t previousWorkloadIndex() const override {
        return (cursor + 3) % 4;
    }
    void submitWorkload() override;
    void waitForWorkloadId(uint64_t id) override;
    void waitForIdle() override;

    std::array<Ulvo::Workload, 4> workloads;
    uint32_t cursor = 0;
    CallLog* log = nullptr;
};

// Four present requests and a write cursor, as FakeWorkloadRing.
class FakePresentRing final : public Ulvo::PresentRing {
public:
    uint32_t writeCursor() const override {
        return cursor;
    }
    Ulvo::PresentRequest& request(uint32_t index) override {
        return requests[index];
    }
    void advanceToNextPresent() override;
    uint32_t previousPresentIndex() const override {
        return (cursor + 3) % 4;
    }
    void submitPresent() override;
    void waitForPresentId(uint64_t id) override;
    void waitForIdle() override;
    bool debugFlag() const override {
        return debug;
    }
    Ulvo::FramebufferChangePool& changePool() override {
        return pool;
    }
    std::mutex& changePoolMutex() override {
        return mutex;
    }

    std::array<Ulvo::PresentRequest, 4> requests;
    uint32_t cursor = 0;
    bool debug = false;
    Ulvo::FramebufferChangePool pool;
    std::mutex mutex;
    CallLog* log = nullptr;
};

// How many times the interrupt callback ran since the last fixture started.
extern int interruptChecks;
void countInterruptCheck();

// 1 MiB of console memory and a State over it with the recording subsystems.
class StateTest : public ::testing::Test {
protected:
    StateTest();

    // The State's shared objects: a device of the recording backend (sample locations
    // supported), its "Framebuffer Graphics" worker, the shader library, the ring and the
    // configurations.
    Ulvo::State::Shared sharedObjects();

    static constexpr uint32_t memorySize = 1u << 20;

    CallLog log_;
    std::vector<uint32_t> memory_ = std::vector<uint32_t>(memorySize / 4);
    uint32_t miIntr_ = 0;
    RecordingStateSubsystems* subsystems_ = nullptr;
    RecordingInspector* inspector_ = nullptr;  // installed in the State, as the Application does
    std::unique_ptr<Ulvo::State> state_;

    std::shared_ptr<test_support::RenderCallLog> gpuLog_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    std::unique_ptr<Ulvo::RenderWorker> worker_;
    Ulvo::ShaderLibrary library_{true, true};  // high-precision colour; no pipelines are needed
    std::unique_ptr<FakeWorkloadRing> ring_ = std::make_unique<FakeWorkloadRing>();
    std::unique_ptr<FakePresentRing> presents_ = std::make_unique<FakePresentRing>();
    Ulvo::UserConfiguration userConfig_;
    Ulvo::EmulatorConfiguration emulatorConfig_;
    Ulvo::EnhancementConfiguration enhancementConfig_;
};

// A State filling workload 0 of the ring, its shared objects stored without set-up (nothing of
// the draw-call bookkeeping reaches the GPU).
class DrawCallTest : public StateTest {
protected:
    DrawCallTest();

    Ulvo::Workload& workload() {
        return ring_->workloads[0];
    }
    // The State's framebuffer manager behind the recording one.
    Ulvo::FramebufferManager& framebuffers() {
        return subsystems_->framebufferManager->manager();
    }
    // Opens a framebuffer pair with a projection of the given type, as the adders do.
    Ulvo::FramebufferPair& openPair(uint32_t colorAddress, uint8_t colorSiz, uint16_t colorWidth, uint32_t depthAddress,
                                    Ulvo::ProjectionType type = Ulvo::ProjectionType::Perspective);
    // The adders' calling order: flushIfChanged, updateDrawSnapshot when it flushed, then the
    // triangles go into the snapshot.
    void addTriangles(uint32_t count);
    // The draw calls of the current pair's last projection.
    const Ulvo::Projection& lastProjection();
};

}  // namespace state_tests
