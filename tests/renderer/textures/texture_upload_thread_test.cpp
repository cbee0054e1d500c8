// The texture cache's "Ulvo Texture" thread on the recording backend: what one batch asks of the
// GPU and in which order, the resources it reuses, the names of the textures it makes, when a
// texture becomes visible, failed GPU objects, and the thread against producers and the
// destructor. Batches are queued whole under the upload mutex, so that the thread takes them
// as one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_render_backend.h"
#include "ulvo/shader_library.h"
#include "ulvo/texture_cache.h"

namespace texture_upload_thread_test {

namespace {

using test_support::RenderCallLog;

// Builds an upload whose contents follow from its hash, so a second call with the same arguments
// gives equal bytes. Byte i is (hash * 31 + i) modulo 256: hash 2 starts at 62. The creation
// submission is hash + 100, which lets a test tell it from the hash. TLUT and load tile keep their
// defaults.
Ulvo::TextureUpload upload(uint64_t hash, uint32_t width, uint32_t height, size_t byteCount, bool decode) {
    Ulvo::TextureUpload upload;
    upload.hash = hash;
    upload.creationSubmission = hash + 100;
    upload.width = width;
    upload.height = height;
    upload.bytes.resize(byteCount);
    for (size_t i = 0; i < byteCount; i++) {
        upload.bytes[i] = static_cast<uint8_t>(hash * 31 + i);
    }
    upload.decode = decode;
    return upload;
}

// Counts log entries, not occurrences: a call that holds the text twice counts once.
size_t callsContaining(const std::vector<std::string>& calls, const std::string& text) {
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
        return call.find(text) != call.npos;
    }));
}

std::vector<std::string> callsContainingText(const std::vector<std::string>& calls, const std::string& text) {
    std::vector<std::string> matching;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(matching), [&](const std::string& call) {
        return call.find(text) != call.npos;
    });
    return matching;
}

// Runs a real texture cache and its thread against a backend that writes its calls to a log. Tests
// queue a batch, wait until the queue is drained and then read the log, so the calls of that batch
// are complete by then.
class TextureUploadThreadTest : public ::testing::Test {
protected:
    explicit TextureUploadThreadTest(test_support::RecordingBackendSettings settings = {})
        : interface_(test_support::CreateRecordingInterface(log_, std::move(settings))) {
        // The member initializers have already made the device, the workers and the cache when
        // this body runs. Clearing drops their calls, while the object numbers go on from there.
        log_->clear();
    }

    // Queues every upload in one step, so the thread takes them as one batch.
    void queueBatch(const std::vector<Ulvo::TextureUpload>& uploads) {
        {
            // The lock covers the whole insert, so the thread cannot see half of a batch. It is
            // released before the notification, so the woken thread does not run straight into a
            // held mutex.
            std::lock_guard lock(cache_->uploadMutex);
            cache_->uploadQueue.insert(cache_->uploadQueue.end(), uploads.begin(), uploads.end());
        }
        cache_->workCondition.notify_all();
    }

    void runBatch(const std::vector<Ulvo::TextureUpload>& uploads) {
        queueBatch(uploads);
        cache_->waitForUploadQueue();
    }

    // Returns null while the hash is not published. The lookup goes through useTexture, so it also
    // counts as a use in submission 0. The cache keeps ownership of the texture.
    Ulvo::Texture* publishedTexture(uint64_t hash) {
        uint32_t slot = 0;
        return cache_->useTexture(hash, 0, slot) ? cache_->getTexture(slot) : nullptr;
    }

    // The declaration order carries the construction: the log before the interface that writes to
    // it, then the device, the workers, the library and last the cache. Destruction runs
    // backwards, so the cache and its thread end while everything they point to still exists.
    std::shared_ptr<RenderCallLog> log_ = std::make_shared<RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_ = interface_->createDevice("");
    Ulvo::RenderWorker directWorker_{device_.get(), "Texture Direct", vantle::RenderCommandListType::DIRECT};
    Ulvo::RenderWorker copyWorker_{device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY};
    // No common shaders are set up here, so the decode pipeline and its layout are null; the
    // expected calls below therefore bind null for both.
    Ulvo::ShaderLibrary shaderLibrary_{true, true};
    std::unique_ptr<Ulvo::TextureCache> cache_ =
        std::make_unique<Ulvo::TextureCache>(&directWorker_, &copyWorker_, 1, &shaderLibrary_);
};

// Objects of the fixture: the direct worker made commandQueue#1, commandList#1 and
// commandFence#1, the copy worker commandQueue#2 and commandList#2, the cache the semaphore
// commandSemaphore#1 and pool#1.
TEST_F(TextureUploadThreadTest, OneBatchIsOneCopySubmissionThenOneDecodeSubmissionWaitedForBeforePublishing) {
    Ulvo::TextureUpload decoded = upload(1, 13, 6, 100, true);
    decoded.tlut = 0x8000;
    decoded.loadTile.fmt = 2;
    decoded.loadTile.siz = 0;
    decoded.loadTile.tmem = 5;
    decoded.loadTile.line = 4;
    decoded.loadTile.palette = 3;
    log_->clear();
    runBatch({decoded, upload(2, 4, 4, 4096, false)});

    const std::vector<std::string> calls = log_->calls();
    // The order is what is tested. The copy list is submitted first and signals the semaphore the
    // direct list waits for, so no decode reads TMEM before its copy is done; the fence wait
    // closes the batch. Both buffers have 4096 bytes although the first upload holds 100, and 13
    // by 6 pixels need 2 by 1 groups.
    const std::vector<std::string> expected = {
        "pool#1.createBuffer({size=4096, heapType=2, flags=0x0, committed=false}, buffer#1)",
        "pool#1.createBuffer({size=4096, heapType=2, flags=0x0, committed=false}, buffer#2)",
        "commandList#2.begin()",
        "device#1.createTexture({dimension=1, width=100, height=1, depth=1, mipLevels=1, arraySize=1, sampleCount=1, "
        "format=51, arrangement=0, flags=0x0, committed=false}, texture#1)",
        "buffer#1.map(0, null)",
        "buffer#1.unmap(0, null)",
        "device#1.createTexture({dimension=1, width=4096, height=1, depth=1, mipLevels=1, arraySize=1, "
        "sampleCount=1, format=51, arrangement=0, flags=0x0, committed=false}, texture#2)",
        "buffer#2.map(0, null)",
        "buffer#2.unmap(0, null)",
        "commandList#2.barriers(4, null, [{texture=texture#1, layout=7}, {texture=texture#2, layout=7}])",
        "commandList#2.copyTextureRegion({type=1, texture=texture#1, mipLevel=0, arrayIndex=0}, {type=2, "
        "buffer=buffer#1, format=51, width=100, height=1, depth=1, rowWidth=100, offset=0}, 0, 0, 0, null)",
        "device#1.createTexture({dimension=2, width=13, height=6, depth=1, mipLevels=1, arraySize=1, sampleCount=1, "
        "format=20, arrangement=0, flags=0xC, committed=false}, texture#3)",
        "descriptorSet#1.setTexture(0, texture#1, 2, null)",
        "descriptorSet#1.setTexture(1, texture#3, 1, null)",
        "commandList#2.copyTextureRegion({type=1, texture=texture#2, mipLevel=0, arrayIndex=0}, {type=2, "
        "buffer=buffer#2, format=51, width=4096, height=1, depth=1, rowWidth=4096, offset=0}, 0, 0, 0, null)",
        "commandList#2.end()",
        "commandQueue#2.executeCommandLists([commandList#2], null, [commandSemaphore#1], null)",
        "commandList#1.begin()",
        "commandList#1.barriers(3, null, [{texture=texture#1, layout=2}, {texture=texture#3, layout=1}, "
        "{texture=texture#2, layout=2}])",
        "commandList#1.setPipeline(null)",
        "commandList#1.setComputePipelineLayout(null)",
        // Resolution, fmt, siz, tmem x 8, line x 8, TLUT, palette.
        "commandList#1.setComputePushConstants(0, [13, 6, 2, 0, 40, 32, 32768, 3], 0, 32)",
        "commandList#1.setComputeDescriptorSet(descriptorSet#1, 0)",
        "commandList#1.dispatch(2, 1, 1)",
        "commandList#1.barriers(3, null, [{texture=texture#3, layout=2}])",
        "commandList#1.end()",
        "commandQueue#1.executeCommandLists([commandList#1], [commandSemaphore#1], null, commandFence#1)",
        "commandQueue#1.waitForCommandFence(commandFence#1)",
    };
    // Everything but the descriptor sets and names, which the tests below check.
    std::vector<std::string> ordered;
    // The names hold process-wide counters, so their text depends on which tests ran before in
    // this process and cannot be part of a fixed list.
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(ordered), [](const std::string& call) {
        return call.find("createDescriptorSet") == call.npos && call.find("setName") == call.npos;
    });
    EXPECT_EQ(ordered, expected);

    // The upload buffers hold the bytes at their start.
    for (uint64_t hash : {1, 2}) {
        // Upload i of a batch uses buffer i, so hash 1 is found in buffer 0 and hash 2 in buffer
        // 1.
        SCOPED_TRACE(hash);
        // The conditional yields a temporary vector, which the reference keeps alive for the loop
        // body. For hash 2 the bytes are simply generated again.
        const std::vector<uint8_t>& bytes = hash == 1 ? decoded.bytes : upload(2, 4, 4, 4096, false).bytes;
        const auto* mapped = static_cast<const uint8_t*>(cache_->tmemUploadBuffers[hash - 1]->map(0, nullptr));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), mapped));
        cache_->tmemUploadBuffers[hash - 1]->unmap(0, nullptr);
    }

    // Both published, with what their uploads said.
    Ulvo::Texture* first = publishedTexture(1);
    ASSERT_NE(first, nullptr);
    // The format tells which texture a user of the entry gets: RGBA for the decoded upload,
    // R8_UINT for the second, which stays TMEM.
    EXPECT_EQ(first->format, vantle::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(first->creationSubmission, 101u);
    EXPECT_EQ(first->width, 13u);
    EXPECT_EQ(first->height, 6u);
    EXPECT_EQ(first->tlut, 0x8000u);
    EXPECT_EQ(first->loadTile.tmem, 5u);
    EXPECT_EQ(first->bytes, decoded.bytes);
    EXPECT_TRUE(first->decode);
    EXPECT_NE(first->decodedTexture, nullptr);
    Ulvo::Texture* second = publishedTexture(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->format, vantle::RenderFormat::R8_UINT);
    EXPECT_EQ(second->decodedTexture, nullptr);
    EXPECT_NE(second->tmemTexture, nullptr);
    std::lock_guard lock(cache_->textureMapMutex);
    // The list is indexed by slot, so this also shows that the batch was published in queue order:
    // hash 1 in slot 0, hash 2 in slot 1.
    EXPECT_EQ(cache_->textureMap.creationSubmissions, (std::vector<uint64_t>{101, 102}));
}

TEST_F(TextureUploadThreadTest, AnUploadWithoutBytesGetsAOneTexelTmemTextureWithoutCopyOrDecode) {
    // The size of 16 by 16 must not leak into the TMEM texture: without bytes it is one texel
    // wide, and there is nothing to fill it with.
    runBatch({upload(7, 16, 16, 0, false)});
    const std::vector<std::string> calls = log_->calls();
    EXPECT_EQ(callsContaining(calls,
                              "createTexture({dimension=1, width=1, height=1, depth=1, mipLevels=1, arraySize=1, "
                              "sampleCount=1, format=51"),
              1u);
    EXPECT_EQ(callsContaining(calls, "createTexture"), 1u);
    // The leading dot is needed to match map calls alone.
    EXPECT_EQ(callsContaining(calls, ".map("), 0u);
    EXPECT_EQ(callsContaining(calls, "copyTextureRegion"), 0u);
    EXPECT_EQ(callsContaining(calls, "dispatch"), 0u);
    Ulvo::Texture* texture = publishedTexture(7);
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->tmemTexture, nullptr);
    EXPECT_TRUE(texture->bytes.empty());
}

TEST_F(TextureUploadThreadTest, UploadBuffersAndDecodeSetsGrowToTheLargestBatchAndAreReused) {
    struct Step {
        size_t batchSize;
        size_t buffersAfter;
    };
    // Resources follow the largest batch so far. The four steps add 3, 0, 2 and 0 buffers: the
    // batch of 5 keeps the first three and makes two more, and the batch of 2 after it leaves all
    // five in place.
    const Step steps[] = {{3, 3}, {1, 3}, {5, 5}, {2, 5}};
    uint64_t hash = 1;
    size_t buffersBefore = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.batchSize);
        log_->clear();
        std::vector<Ulvo::TextureUpload> batch;
        for (size_t i = 0; i < step.batchSize; i++) {
            // The hash runs on across the steps, so no batch meets a texture that an earlier one
            // has published.
            batch.push_back(upload(hash++, 8, 8, 64, true));
        }
        runBatch(batch);
        EXPECT_EQ(cache_->tmemUploadBuffers.size(), step.buffersAfter);
        EXPECT_EQ(cache_->decodeDescriptorSets.size(), step.buffersAfter);
        const std::vector<std::string> calls = log_->calls();
        const size_t grown = step.buffersAfter - buffersBefore;
        buffersBefore = step.buffersAfter;
        EXPECT_EQ(callsContaining(calls, "pool#1.createBuffer"), grown);
        EXPECT_EQ(callsContaining(calls, "createDescriptorSet"), grown);
        EXPECT_EQ(callsContaining(calls, ".destroy()"), 0u);  // nothing shrinks
        // Still one submission per list and batch.
        EXPECT_EQ(callsContaining(calls, "executeCommandLists"), 2u);
        // Work follows the batch, not the stock of resources: the last step has five descriptor
        // sets and must still dispatch twice.
        EXPECT_EQ(callsContaining(calls, "dispatch"), step.batchSize);
    }
}

TEST_F(TextureUploadThreadTest, DecodeDispatchesCoverTheTextureInEightByEightGroups) {
    struct Case {
        uint32_t width;
        uint32_t height;
        const char* dispatch;
    };
    // Group counts are the size divided by 8 and rounded up. Exactly 8 pixels still fit one group,
    // 9 need two, and a height of 33 needs five. The sizes sit on and just past these borders.
    const Case cases[] = {{1, 1, "dispatch(1, 1, 1)"},
                          {8, 8, "dispatch(1, 1, 1)"},
                          {9, 16, "dispatch(2, 2, 1)"},
                          {64, 33, "dispatch(8, 5, 1)"}};
    uint64_t hash = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dispatch);
        log_->clear();
        runBatch({upload(hash++, c.width, c.height, 16, true)});
        EXPECT_EQ(callsContainingText(log_->calls(), "dispatch"),
                  std::vector<std::string>{std::string("commandList#1.") + c.dispatch});
    }
}

// The name counters are process-wide, so the check runs in a fresh process of its own.
TEST_F(TextureUploadThreadTest, TmemAndDecodedTexturesAreNumberedFromZeroEachByTheirOwnCounter) {
    // The threadsafe style starts the test binary anew for the child, so the counters begin at
    // zero there. A plain fork would inherit their values and would lack the texture thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints the names to stderr, where the death test matches them, and leaves through
    // _Exit without running destructors. The first batch names both TMEM textures before its
    // decoded one; the second batch goes on with TMEM #2 and RGBA32 #1, so neither counter
    // restarts with a batch.
    EXPECT_EXIT(
        {
            runBatch({upload(1, 8, 8, 64, false), upload(2, 8, 8, 64, true)});
            runBatch({upload(3, 8, 8, 64, true)});
            std::string names;
            for (const std::string& call : callsContainingText(log_->calls(), "setName")) {
                names += call + " ";
            }
            std::cerr << names << std::endl;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "texture#1.setName\\(\"Texture Cache TMEM #0\"\\) texture#2.setName\\(\"Texture Cache TMEM #1\"\\) "
        "texture#3.setName\\(\"Texture Cache RGBA32 #0\"\\) texture#4.setName\\(\"Texture Cache TMEM #2\"\\) "
        "texture#5.setName\\(\"Texture Cache RGBA32 #1\"\\) ");
}

// GPU objects whose creation fails: the batch still publishes its textures, without those
// objects, and the thread takes the next batch.
class TextureUploadFailures : public TextureUploadThreadTest,
                              public ::testing::WithParamInterface<test_support::RecordingBackendSettings> {
protected:
    // GetParam is static, so it can be called here although the parameter base is constructed
    // after the fixture base.
    TextureUploadFailures() : TextureUploadThreadTest(GetParam()) {}
};

TEST_P(TextureUploadFailures, TexturesArePublishedWithoutTheMissingObjectsAndTheThreadGoesOn) {
    for (uint64_t batch = 0; batch < 2; batch++) {
        SCOPED_TRACE(batch);
        // Each batch pairs an odd hash that has bytes and a decode with an even hash that has
        // neither: 1 and 2, then 3 and 4. The second batch shows that the thread survived the
        // first.
        runBatch({upload(batch * 2 + 1, 8, 8, 4096, true), upload(batch * 2 + 2, 8, 8, 0, false)});
        for (uint64_t hash : {batch * 2 + 1, batch * 2 + 2}) {
            Ulvo::Texture* texture = publishedTexture(hash);
            ASSERT_NE(texture, nullptr);
            // The TMEM texture depends on texture creation alone: with failed buffers it is still
            // made and published, though its copy may be missing.
            EXPECT_EQ(texture->tmemTexture == nullptr, GetParam().textureCreationFails);
            // Even hashes never asked for a decode, so they have no decoded texture in any of the
            // cases.
            EXPECT_EQ(texture->decodedTexture == nullptr, GetParam().textureCreationFails || hash % 2 == 0);
        }
    }
    const std::vector<std::string> calls = log_->calls();
    // Two batches with two submissions each: both lists are submitted even when nothing could be
    // recorded in them. The direct submission has to follow the copy one, since it waits for the
    // semaphore that one signals.
    EXPECT_EQ(callsContaining(calls, "executeCommandLists"), 4u);
    if (GetParam().textureCreationFails) {
        EXPECT_EQ(callsContaining(calls, "copyTextureRegion"), 0u);
        EXPECT_EQ(callsContaining(calls, "dispatch"), 0u);
        EXPECT_EQ(callsContaining(calls, "barriers"), 0u);
    }
    if (GetParam().largestNonNullBufferSize == 0) {
        EXPECT_EQ(callsContaining(calls, "copyTextureRegion"), 0u);
    }
}

// The two limits work by size: UINT64_MAX lets buffers of any size succeed and 0 makes the cache's
// 4096-byte buffers fail, either as null objects or as objects without memory.
test_support::RecordingBackendSettings failing(bool textures, uint64_t largestNonNullBuffer, uint64_t largestBuffer) {
    test_support::RecordingBackendSettings settings;
    settings.textureCreationFails = textures;
    settings.largestNonNullBufferSize = largestNonNullBuffer;
    settings.largestBufferSize = largestBuffer;
    return settings;
}

INSTANTIATE_TEST_SUITE_P(FailedObjects, TextureUploadFailures,
                         ::testing::Values(failing(true, UINT64_MAX, UINT64_MAX),  // textures
                                           failing(false, 0, UINT64_MAX),          // buffers are null
                                           failing(false, UINT64_MAX, 0),          // buffers without memory
                                           failing(true, 0, UINT64_MAX)));

// A direct queue whose fence waits block until the test opens the gate: the texture thread is
// held inside its batch, after the GPU work was submitted and before it publishes.
class GatedQueue final : public vantle::RenderCommandQueue {
public:
    explicit GatedQueue(std::unique_ptr<vantle::RenderCommandQueue> queue) : queue_(std::move(queue)) {}

    std::unique_ptr<vantle::RenderCommandList> createCommandList() override {
        return queue_->createCommandList();
    }
    std::unique_ptr<vantle::RenderSwapChain> createSwapChain(const vantle::RenderSwapChainDesc& desc) override {
        return queue_->createSwapChain(desc);
    }
    // Submissions pass straight through. The gate holds back the wait alone, so the log already
    // shows a batch's work while its thread is blocked.
    void executeCommandLists(vantle::RenderCommandList* const* lists, uint32_t listCount,
                             vantle::RenderCommandSemaphore* const* waitSemaphores, uint32_t waitCount,
                             vantle::RenderCommandSemaphore* const* signalSemaphores, uint32_t signalCount,
                             vantle::RenderCommandFence* fence) override {
        queue_->executeCommandLists(lists, listCount, waitSemaphores, waitCount, signalSemaphores, signalCount, fence);
    }
    void waitForCommandFence(vantle::RenderCommandFence* fence) override {
        std::unique_lock lock(mutex_);
        // Counts waits begun and is never lowered, so waiting for a count of 2 means the second
        // batch has reached its fence, whether or not the first is through.
        waiting_++;
        changed_.notify_all();
        // The predicate reads a stored count, so an open() that comes before the wait is not lost,
        // and spurious wakeups change nothing.
        changed_.wait(lock, [this] {
            return opened_ > 0;
        });
        // Takes one opening for this wait; the next batch blocks again until the test calls open()
        // once more.
        opened_--;
        // The inner wait runs without the lock, so the test can go on calling open() and
        // waitUntilWaiting() meanwhile.
        lock.unlock();
        queue_->waitForCommandFence(fence);
    }

    // True once `count` waits have begun, false after a minute.
    bool waitUntilWaiting(int count) {
        std::unique_lock lock(mutex_);
        // The time limit turns a thread that never reaches its fence into a failed assertion
        // instead of a test that hangs.
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            return waiting_ >= count;
        });
    }
    // Lets one waiting (or future) fence wait complete.
    void open() {
        std::lock_guard lock(mutex_);
        opened_++;
        changed_.notify_all();
    }

private:
    std::unique_ptr<vantle::RenderCommandQueue> queue_;
    std::mutex mutex_;
    // One condition serves both directions, the test waiting for the thread and the thread waiting
    // for the test. Notifications therefore go to all waiters; waking a single one could pick the
    // wrong side.
    std::condition_variable changed_;
    int waiting_ = 0;
    int opened_ = 0;
};

// Threads as the renderer runs them: checked for races by the sanitizer runs of the test script.
class TextureUploadThreads : public TextureUploadThreadTest {
protected:
    // Swaps in the gate before the cache (and its thread) exist.
    GatedQueue& gateDirectQueue() {
        // The old cache has to be gone before the queue is moved, because its thread uses the
        // worker's queue. The new cache then starts its thread with the gate in place. The
        // returned reference stays valid as long as the worker owns the gate.
        cache_.reset();
        auto gate = std::make_unique<GatedQueue>(std::move(directWorker_.commandQueue));
        GatedQueue& gateRef = *gate;
        directWorker_.commandQueue = std::move(gate);
        cache_ = std::make_unique<Ulvo::TextureCache>(&directWorker_, &copyWorker_, 1, &shaderLibrary_);
        return gateRef;
    }
};

TEST_F(TextureUploadThreads, ATextureIsVisibleOnlyAfterItsGPUWorkHasCompleted) {
    GatedQueue& gate = gateDirectQueue();
    cache_->queueGPUUpload(0x51, 1, upload(0x51, 8, 8, 64, true).bytes.data(), 64, 8, 8, 0, Ulvo::LoadTile{}, true);
    // From here the thread stands in its fence wait: the work is submitted and nothing is
    // published, so the checks below cannot race with it.
    ASSERT_TRUE(gate.waitUntilWaiting(1));
    uint32_t slot = 7;
    EXPECT_FALSE(cache_->useTexture(0x51, 1, slot));
    {
        std::lock_guard lock(cache_->uploadMutex);
        // An upload leaves the queue after its batch, not when the thread takes it. That is why an
        // empty queue in waitForUploadQueue means that the textures are visible.
        EXPECT_EQ(cache_->uploadQueue.size(), 1u);  // still queued while its batch runs
    }
    gate.open();
    cache_->waitForUploadQueue();
    EXPECT_TRUE(cache_->useTexture(0x51, 1, slot));
}

// Uploads queued while a batch waits for the GPU go to the next batch, once each.
TEST_F(TextureUploadThreads, UploadsQueuedDuringABatchWaitForTheNextBatch) {
    GatedQueue& gate = gateDirectQueue();
    cache_->queueGPUUpload(1, 0, nullptr, 0, 1, 1, 0, Ulvo::LoadTile{}, false);
    ASSERT_TRUE(gate.waitUntilWaiting(1));
    cache_->queueGPUUpload(2, 0, nullptr, 0, 1, 1, 0, Ulvo::LoadTile{}, false);
    cache_->queueGPUUpload(3, 0, nullptr, 0, 1, 1, 0, Ulvo::LoadTile{}, false);
    gate.open();
    // The second fence wait proves that the first batch is finished and that hashes 2 and 3 are
    // being worked on. Hash 1 can be used now, the other two cannot yet.
    ASSERT_TRUE(gate.waitUntilWaiting(2));
    uint32_t slot = 0;
    EXPECT_TRUE(cache_->useTexture(1, 0, slot));
    EXPECT_FALSE(cache_->useTexture(2, 0, slot));
    {
        std::lock_guard lock(cache_->uploadMutex);
        // Hash 1 has been removed from the front, and the uploads added during its batch kept
        // their order.
        ASSERT_EQ(cache_->uploadQueue.size(), 2u);
        EXPECT_EQ(cache_->uploadQueue[0].hash, 2u);
        EXPECT_EQ(cache_->uploadQueue[1].hash, 3u);
    }
    gate.open();
    cache_->waitForUploadQueue();
    EXPECT_TRUE(cache_->useTexture(2, 0, slot));
    EXPECT_TRUE(cache_->useTexture(3, 0, slot));
    // One-dimensional textures are the TMEM ones, one for each upload. Had the second batch taken
    // hash 1 again, there would be four.
    EXPECT_EQ(callsContaining(log_->calls(), "createTexture({dimension=1"), 3u);
}

TEST_F(TextureUploadThreads, UploadsFromAProducerDuringBatchesAreNeitherLostNorDoubled) {
    constexpr uint64_t uploads = 300;
    std::thread producer([this] {
        const std::vector<uint8_t> bytes(256, 0x5A);
        for (uint64_t hash = 1; hash <= uploads; hash++) {
            // The remainders mix the kinds of upload: hash 1 has bytes and no decode, hash 2 has
            // both, hash 3 has neither.
            cache_->queueGPUUpload(hash, hash, hash % 3 == 0 ? nullptr : bytes.data(), 256, 8, 8, 0, Ulvo::LoadTile{},
                                   hash % 2 == 0);
            // The producer drains the queue six times on the way, so uploads meet an idle thread
            // as well as a busy one.
            if (hash % 50 == 0) {
                cache_->waitForUploadQueue();
            }
        }
    });
    // Another thread uses textures meanwhile, as the workload thread does.
    uint32_t slot = 0;
    for (uint64_t hash = 1; hash <= uploads; hash += 7) {
        // The result is ignored because a hash may or may not be published at this moment. The
        // call is here for its access to the map while the thread publishes.
        cache_->useTexture(hash, hash, slot);
    }
    producer.join();
    cache_->waitForUploadQueue();
    std::lock_guard lock(cache_->textureMapMutex);
    // With 300 different hashes, a lost upload would leave the map short, and one handled twice
    // would show in the count of TMEM textures below.
    EXPECT_EQ(cache_->textureMap.hashMap.size(), uploads);
    EXPECT_EQ(cache_->textureMap.textures.size(), uploads);
    EXPECT_EQ(callsContaining(log_->calls(), "createTexture({dimension=1"), uploads);
}

// Often enough that some destructors come before their thread has started running.
TEST_F(TextureUploadThreads, ACacheDestroyedRightAfterItsConstructionStopsItsThread) {
    constexpr size_t caches = 200;
    // The fixture's own cache must go before the log is cleared, or its pool would add to the
    // counts.
    cache_.reset();
    log_->clear();
    for (size_t i = 0; i < caches; i++) {
        // The new cache is constructed before the assignment destroys the previous one, so two
        // caches share the workers for a moment. The last one is destroyed by the reset after the
        // loop.
        cache_ = std::make_unique<Ulvo::TextureCache>(&directWorker_, &copyWorker_, 1, &shaderLibrary_);
    }
    cache_.reset();
    const std::vector<std::string> calls = log_->calls();
    EXPECT_EQ(callsContaining(calls, "createPool"), caches);
    // Creating a pool logs its name too, so those calls are subtracted; what remains are calls on
    // the pools themselves, one destruction for each of the 200.
    EXPECT_EQ(callsContainingText(calls, "pool#").size() - callsContaining(calls, "createPool"), caches)
        << "every cache's pool is destroyed";
    EXPECT_EQ(callsContaining(calls, "executeCommandLists"), 0u);
}

// The destructor may come while the thread is inside a batch: the batch ends and is published,
// and nothing is left behind.
TEST_F(TextureUploadThreads, DestroyingTheCacheDuringABatchFinishesThatBatch) {
    GatedQueue& gate = gateDirectQueue();
    cache_->queueGPUUpload(1, 0, nullptr, 0, 1, 1, 0, Ulvo::LoadTile{}, false);
    ASSERT_TRUE(gate.waitUntilWaiting(1));
    // The opening needs its own thread, since the reset below blocks until the batch is over.
    // Either may come first: an early opening is stored, a late one releases the waiting thread.
    std::thread opener([&gate] {
        gate.open();
    });
    cache_.reset();
    opener.join();
    // A single fence wait shows that the thread ended after the running batch and did not start
    // another. The texture it published is destroyed once, together with the cache.
    EXPECT_EQ(callsContaining(log_->calls(), "waitForCommandFence"), 1u);
    EXPECT_EQ(callsContaining(log_->calls(), "texture#1.destroy()"), 1u);
}

}  // namespace

}  // namespace texture_upload_thread_test
