// Render to RAM as the State drives it, on the recording backend with a recording pair
// recorder: which pairs are prepared and recorded, in how many batches, what their render
// targets become, and what the full sync leaves behind for the next frame. The pixels written
// back are checked on the software driver (state_render_to_ram_gpu_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "state_fixture.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/interpreter.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"

namespace state_tests {
namespace state_render_to_ram_test {
namespace {

// The tests queue framebuffer pairs in the current workload through addPair(), run fullSync(), and
// then read three things: the shared call log, the requests kept by the recording renderer, and
// the targets and framebuffers held by the State. The fixture passes its interpreter, uploaders
// and texture cache to setup(), turns render to RAM on and then empties the log, so that set-up
// calls are not counted. Images are told apart by console address, so a test that draws one
// address twice meets the target left by its first sync. The last test skips the full sync and
// asks for a pair's targets directly.
constexpr uint32_t fillCycle = 3u << 20;

// Rectangles hold quarter pixels, so each edge is multiplied by 4: pixel 8 is stored as 32, and
// row -8 as -32. Multiplying keeps the sign that the test above the image's first row depends on.
Ulvo::FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return Ulvo::FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

class RenderToRAMTest : public StateTest {
protected:
    RenderToRAMTest() {
        // This is a local copy of the fixture's shared objects. Its interpreter, uploaders and
        // cache must be replaced before setup() receives it.
        Ulvo::State::Shared shared = sharedObjects();
        shared.interpreter = &interpreter_;
        shared.bufferUploaders = {&drawDataUploader_, &transformUploader_, &tileUploader_};
        shared.textureCache = &cache_;
        state_->setup(shared);
        emulatorConfig_.framebufferRenderToRAM = true;
        ring_->workloads[0].begin(0);
        state_->submissionCounter = 1;
        log_.clear();
    }

    Ulvo::Workload& current() {
        return state_->currentWorkload();
    }
    RecordingFramebufferRenderer& recorder() {
        // The cast is not checked at run time: it holds as long as the fixture's subsystems supply
        // the recording renderer, and only after setup() has made it.
        return static_cast<RecordingFramebufferRenderer&>(*state_->framebufferRenderer);
    }

    // A pair of one fill rectangle over `area` into a 16-bit image `width` pixels wide, closed
    // as the display list closes it.
    Ulvo::FramebufferPair& addPair(uint32_t colorAddress, const Ulvo::FixedRect& area, uint16_t width = 320) {
        Ulvo::Workload& workload = current();
        // Size 2 is the 16-bit pixel size. Every pair names 0x80000 as its depth image, but a
        // depth target is made there only when a test also sets depthWrite and a depth area.
        workload.addFramebufferPair(colorAddress, 0, 2, width, 0x80000);
        Ulvo::FramebufferPair& pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
        Ulvo::DrawCall call;
        call.otherModeH = fillCycle;
        call.triangleCount = 2;
        call.rect = area;
        call.scissor = area;
        pair.addProjection(0, Ulvo::ProjectionType::Rectangle);
        pair.addDrawCall(call);
        // The draw call is put into the pair by hand, so the drawn area is set by hand too. An
        // empty or negative area given to addPair() reaches the State unchanged.
        pair.colorDrawArea = area;
        state_->endFramebufferPair(Ulvo::FramebufferPairEndReason::ColorChanged);
        // The pair is already closed here. Flags that a test sets through this reference, such as
        // needsSync or depthWrite, must therefore be set before fullSync() reads them.
        return pair;
    }

    size_t count(const std::string& entry) const {
        // The whole entry has to match, arguments included. Use entriesStartingWith() where the
        // arguments vary.
        return std::count(log_.begin(), log_.end(), entry);
    }
    std::vector<std::string> entriesStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& entry : log_) {
            // Searching backwards from position 0 can match only at the start of the entry, so a
            // prefix found further inside does not count.
            if (entry.rfind(prefix, 0) == 0) {
                found.push_back(entry);
            }
        }
        return found;
    }

    Ulvo::Interpreter interpreter_;
    Ulvo::BufferUploader drawDataUploader_{device_.get()};
    Ulvo::BufferUploader transformUploader_{device_.get()};
    Ulvo::BufferUploader tileUploader_{device_.get()};
    Ulvo::RenderWorker directWorker_{device_.get(), "Texture Direct", vantle::RenderCommandListType::DIRECT};
    Ulvo::RenderWorker copyWorker_{device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY};
    // The cache takes the addresses of both workers. Members are destroyed in reverse order, so
    // the workers have to stay declared above it to outlive it.
    Ulvo::TextureCache cache_{&directWorker_, &copyWorker_, 1, &library_};
};

TEST_F(RenderToRAMTest, BatchesEndBeforePairsThatMustSeeTheWriteBack) {
    struct Case {
        const char* what;
        bool copyWithGPU;
        std::vector<bool> needsSync;
        size_t batches;
    };
    const Case cases[] = {
        {"copy with GPU off: every pair its own batch", false, {false, false, false}, 3},
        {"copy with GPU on, no pair marked", true, {false, false, false}, 1},
        {"copy with GPU on, the third pair marked", true, {false, false, true}, 2},
        {"copy with GPU on, the first pair marked", true, {true, false, false}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emulatorConfig_.framebufferCopyWithGPU = c.copyWithGPU;
        for (uint32_t i = 0; i < 3; ++i) {
            // The three images start at 0x10000, 0x20000 and 0x30000. Four rows of 320 16-bit
            // pixels take 2560 bytes, so none overlaps the next. The mark is written after the
            // pair was closed and so replaces whatever closing it decided.
            addPair(0x10000 + i * 0x10000, pixels(0, 0, 8, 4)).needsSync = c.needsSync[i];
        }
        // All cases share one State and one log. Without this, the counts below would include the
        // cases before.
        log_.clear();
        state_->fullSync();

        // A batch waits for the uploaders once and makes its dummy targets once, so either count
        // gives the number of batches.
        EXPECT_EQ(count("framebufferRenderer.waitForUploaders()"), c.batches);
        EXPECT_EQ(count("framebufferRenderer.createDummyTargets(1.000000)"), c.batches);
        // Every pair is prepared and recorded once, in order, each batch counting from 0.
        EXPECT_EQ(entriesStartingWith("framebufferRenderer.prepareFramebufferPair"),
                  (std::vector<std::string>{"framebufferRenderer.prepareFramebufferPair(pair 0)",
                                            "framebufferRenderer.prepareFramebufferPair(pair 1)",
                                            "framebufferRenderer.prepareFramebufferPair(pair 2)"}));
        EXPECT_EQ(entriesStartingWith("framebufferRenderer.recordFramebufferPair").size(), 3u);
        // Only the first batch records the draw-data uploads and the vertex pass.
        const std::vector<std::string> uploads = entriesStartingWith("framebufferRenderer.recordUploads");
        // This has to stop the test on a mismatch, since the next line reads the first element.
        ASSERT_EQ(uploads.size(), c.batches);
        EXPECT_EQ(uploads[0], "framebufferRenderer.recordUploads(2 uploaders)");
        for (size_t b = 1; b < uploads.size(); ++b) {
            EXPECT_EQ(uploads[b], "framebufferRenderer.recordUploads(0 uploaders)");
        }
        // The submission advances once for the whole sync, however many batches it was cut into.
        EXPECT_EQ(count("framebufferRenderer.advanceSubmission()"), 1u);
    }
}

TEST_F(RenderToRAMTest, PairsWithoutAColourAreaAreNeitherPreparedNorRecorded) {
    addPair(0x10000, pixels(0, 0, 8, 4));
    addPair(0x20000, Ulvo::FixedRect());      // null area
    addPair(0x30000, pixels(2, 3, 2, 9));     // no width
    addPair(0x40000, pixels(0, 0, 8, 4), 0);  // an image of no width
    addPair(0x50000, pixels(0, -8, 8, -2));   // above the image's first row
    state_->fullSync();

    EXPECT_EQ(entriesStartingWith("framebufferRenderer.prepareFramebufferPair"),
              (std::vector<std::string>{"framebufferRenderer.prepareFramebufferPair(pair 0)"}));
    EXPECT_EQ(entriesStartingWith("framebufferRenderer.recordFramebufferPair"),
              (std::vector<std::string>{"framebufferRenderer.recordFramebufferPair(0)"}));
    // Every pair's operations are still recorded, drawn or not.
    EXPECT_EQ(entriesStartingWith("framebufferManager.recordOperations").size(), 10u);
}

TEST_F(RenderToRAMTest, PairsWithoutDepthDrawWithTheFallbackDepthTarget) {
    addPair(0x10000, pixels(0, 0, 16, 8), 16);
    state_->fullSync();

    ASSERT_NE(state_->depthTargetFallback, nullptr);
    // The fallback has to cover the colour target it is bound with, but may be larger, hence the
    // lower bounds here and the exact sizes for the colour target below.
    EXPECT_GE(state_->depthTargetFallback->width, 16u);
    EXPECT_GE(state_->depthTargetFallback->height, 8u);
    ASSERT_EQ(recorder().requests.size(), 1u);
    const Ulvo::RenderFramebufferEntry* entry = recorder().requests[0].framebufferEntry;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->depthTarget, state_->depthTargetFallback.get());
    EXPECT_EQ(entry->colorTarget->width, 16u);
    // The width comes from the image and the height from the drawn area: addPair() is given no
    // height, and the area ends at row 8.
    EXPECT_EQ(entry->colorTarget->height, 8u);
    EXPECT_EQ(recorder().requests[0].targetWidth, 16u);
    EXPECT_EQ(recorder().requests[0].framebufferWidth, 16u);
}

TEST_F(RenderToRAMTest, ADepthPairDrawsIntoTheDepthImagesTarget) {
    Ulvo::FramebufferPair& pair = addPair(0x10000, pixels(0, 0, 16, 8), 16);
    // Both the flag and the area are set, as the pair is to write depth over the same 16 by 8
    // pixels as its colour.
    pair.depthWrite = true;
    pair.depthDrawArea = pixels(0, 0, 16, 8);
    state_->fullSync();

    ASSERT_EQ(recorder().requests.size(), 1u);
    const Ulvo::RenderFramebufferEntry* entry = recorder().requests[0].framebufferEntry;
    ASSERT_NE(entry->depthTarget, nullptr);
    EXPECT_EQ(entry->depthTarget->usage, Ulvo::RenderTarget::usageDepth);
    EXPECT_EQ(entry->depthTarget->address, 0x80000u);
    EXPECT_NE(entry->depthTarget, state_->depthTargetFallback.get());
    Ulvo::Framebuffer* depth = subsystems_->framebufferManager->find(0x80000);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->lastWriteKind, Ulvo::Framebuffer::writeDepth);
    EXPECT_EQ(depth->loadedRows, depth->height);
}

TEST_F(RenderToRAMTest, AFramebufferThatGrewGetsALargerTargetAndItsCachedFramebuffersDropped) {
    addPair(0x10000, pixels(0, 0, 16, 8), 16);
    state_->fullSync();
    const Ulvo::RenderFramebufferEntry* first = recorder().requests.at(0).framebufferEntry;
    // The target is kept for comparison after the second sync. The entry it came from must not be
    // read by then, because growing the target drops the framebuffers made over it.
    Ulvo::RenderTarget* target = first->colorTarget;
    EXPECT_EQ(target->height, 8u);
    const size_t storedAfterFirst = state_->framebufferStorage->size();

    // The same image, drawn 20 rows high: its target grows, and the framebuffer over the old
    // texture is made again.
    addPair(0x10000, pixels(0, 0, 16, 20), 16);
    state_->fullSync();
    const Ulvo::RenderFramebufferEntry* second = recorder().requests.at(0).framebufferEntry;
    // The same object grows in place from 8 to 20 rows, so pointers to the target stay good while
    // its texture is replaced.
    EXPECT_EQ(second->colorTarget, target);
    EXPECT_EQ(target->height, 20u);
    // One framebuffer was dropped and one made. An old entry left behind would make this one
    // larger.
    EXPECT_EQ(state_->framebufferStorage->size(), storedAfterFirst);
    const Ulvo::Framebuffer* framebuffer = subsystems_->framebufferManager->find(0x10000);
    ASSERT_NE(framebuffer, nullptr);
    // The grown target took every row from console memory again.
    EXPECT_EQ(framebuffer->loadedRows, 20u);
}

TEST_F(RenderToRAMTest, TheFullSyncUnlocksTheTextureCacheRehashesAndAsksForTheNextRamCheck) {
    addPair(0x10000, pixels(0, 0, 16, 8), 16);
    addPair(0x20000, pixels(0, 0, 16, 8), 16);
    // With GPU copying off, the two pairs form two batches and are read back separately, which is
    // where the seed of 2 below comes from.
    emulatorConfig_.framebufferCopyWithGPU = false;
    // A new State starts with this flag set, so it is cleared to show that the sync itself sets
    // it.
    state_->ramCheckPending = false;
    const int32_t locksBefore = cache_.lockCount();
    state_->fullSync();

    // Locks are counted, so an unchanged count means that each lock taken during the sync was
    // given back.
    EXPECT_EQ(cache_.lockCount(), locksBefore);
    EXPECT_TRUE(state_->ramCheckPending);
    EXPECT_EQ(count("framebufferManager.hashTrackedRam()"), 1u);
    // Each read-back took its own dither seed.
    EXPECT_EQ(state_->readbackSeed, 2u);
    const Ulvo::Framebuffer* framebuffer = subsystems_->framebufferManager->find(0x10000);
    ASSERT_NE(framebuffer, nullptr);
    // The stored hash must describe memory after the write-back. Otherwise the next check would
    // take the renderer's own pixels for a change made by the CPU.
    EXPECT_EQ(framebuffer->ramHash,
              Ulvo::FramebufferManager::hashRam(state_->rdram, const_cast<Ulvo::Framebuffer&>(*framebuffer)));
}

TEST_F(RenderToRAMTest, ColourRowsPastTheEndOfConsoleMemoryAreLeftOutWithOneLine) {
    // A 16-bit image 64 pixels wide (128 bytes a row) whose fourth row ends past the last byte;
    // asked twice, it says so once.
    const uint32_t address = memorySize - 3 * 128 - 64;
    addPair(address, pixels(0, 0, 64, 4), 64);
    Ulvo::FramebufferPairTargets targets;
    testing::internal::CaptureStderr();
    // An image that is partly outside memory is still prepared; it is the range of rows to write
    // back that shrinks.
    ASSERT_TRUE(state_->prepareFramebufferPairTargets(current(), 0, targets));
    ASSERT_TRUE(state_->prepareFramebufferPairTargets(current(), 0, targets));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(targets.colorFirstRow, 0u);
    // In 1 MiB of memory the address is 0xFFE40, with 448 bytes left. Three rows take 384 of them,
    // and the fourth finds 64 of its 128 bytes, so the range ends at row 3, exclusive.
    EXPECT_EQ(targets.colorEndRow, 3u);
    EXPECT_EQ(targets.colorWidth, 64u);
    // The whole captured text is compared, so a second line from the second call would fail here.
    EXPECT_EQ(
        err, "[ulvo] The framebuffer at 0x" + [&] {
            // Eight hexadecimal digits and the terminating zero fill the buffer exactly.
            char text[9];
            std::snprintf(text, sizeof(text), "%08X", address);
            return std::string(text);
        }() + " reaches past the end of console memory: only its rows inside console memory are written back.\n");
}

}  // namespace
}  // namespace state_render_to_ram_test
}  // namespace state_tests
