// The recording of frames on the software Vulkan driver with the renderer's shader library: a
// framebuffer's render target holds what console memory held before its pair, loaded once, and
// loaded again whole after the target grew.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/gpu_work.h"
#include "ulvo/framebuffer_pair.h"
#include "workload_recording_fixture.h"

namespace workload_recording_tests {
namespace workload_recording_gpu_test {
namespace {

constexpr uint32_t address = 0x100000;
constexpr uint32_t width = 8;
// Two RGBA5551 pixels per console word, as console memory holds them in host words.
constexpr uint32_t redWord = 0xF801F801;
constexpr uint32_t greenWord = 0x07C107C1;
constexpr uint32_t opaqueRed = 0xFF0000FF;  // RGBA8, R in the low byte
constexpr uint32_t opaqueGreen = 0xFF00FF00;

class WorkloadRecordingGpuTest : public test_support::VulkanGpuTest {
protected:
    void SetUp() override {
        VulkanGpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        surroundings = std::make_unique<RecordingSurroundings>(renderInterface(), renderDevice(), false);
        queue = std::make_unique<Ulvo::WorkloadQueue>();
        surroundings->setupQueue(*queue);
    }

    void TearDown() override {
        queue.reset();
        surroundings.reset();
        VulkanGpuTest::TearDown();
    }

    // Records a frame of one pair drawing nothing over `rows` rows of the framebuffer, whose
    // console memory before the pair holds `word` throughout.
    void recordFrame(uint32_t rows, uint32_t word) {
        Ulvo::Workload& workload = queue->workload(0);
        workload.reset();
        RecordingSurroundings::addPair(workload, address, width,
                                       pixels(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(rows)));
        const std::vector<uint32_t> memory(width * rows / 2, word);
        workload.ramCopies.add(0, address, reinterpret_cast<const uint8_t*>(memory.data()),
                               static_cast<uint32_t>(memory.size() * sizeof(uint32_t)));
        Ulvo::WorkloadConfiguration configuration;
        Ulvo::WorkloadFrame frame = surroundings->frameOf(*queue, configuration);
        queue->processWorkload(frame);
    }

    std::vector<uint32_t> targetPixels() {
        Ulvo::RenderTarget* target =
            surroundings->shared.renderTargetManager.get({address, width, 2, Ulvo::RenderTarget::usageColor}, true);
        return readPixels(*target->texture);
    }

    std::unique_ptr<RecordingSurroundings> surroundings;
    std::unique_ptr<Ulvo::WorkloadQueue> queue;
};

TEST_F(WorkloadRecordingGpuTest, ATargetIsLoadedFromItsRAMCopyOnceAndWholeAgainAfterItGrew) {
    recordFrame(8, redWord);
    EXPECT_EQ(targetPixels(), std::vector<uint32_t>(width * 8, opaqueRed));

    // Loaded rows are kept: the same framebuffer again is not reloaded.
    recordFrame(8, greenWord);
    EXPECT_EQ(targetPixels(), std::vector<uint32_t>(width * 8, opaqueRed));

    // Taller: the target grows, loses its contents and is reloaded from row 0.
    recordFrame(16, greenWord);
    EXPECT_EQ(targetPixels(), std::vector<uint32_t>(width * 16, opaqueGreen));
    Ulvo::Framebuffer* framebuffer = surroundings->shared.framebufferManager.find(address);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->loadedRows, 16u);
}

}  // namespace
}  // namespace workload_recording_gpu_test
}  // namespace workload_recording_tests
