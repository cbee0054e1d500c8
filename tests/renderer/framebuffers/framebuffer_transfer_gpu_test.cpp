// Framebuffer pixels between synthetic console memory and GPU textures on the software Vulkan
// driver, through the test stand-ins of the change and write-back passes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gpu_pass_library.h"
#include "ulvo/framebuffer.h"
#include "vantle/vulkan/vulkan_factory.h"

namespace framebuffer_tests {
namespace framebuffer_transfer_gpu_test {
namespace {

using Ulvo::Framebuffer;

// A colour target as the write-back reads it: an RGBA8 texture.
class TextureTarget final : public Ulvo::ReadbackTarget {
public:
    explicit TextureTarget(vantle::RenderTexture* texture) : texture_(texture) {}
    // Nothing to resolve: the texture has one sample per pixel, in agreement with sampleCount.
    void resolveTarget(Ulvo::RenderWorker&, const Ulvo::FramebufferPassLibrary&) override {}
    vantle::RenderTexture* getTargetTexture() override {
        return texture_;
    }
    uint32_t sampleCount() const override {
        return 1;
    }
    // Handed out by reference so that a descriptor set stored in it stays with the target and is
    // released with it.
    std::unique_ptr<vantle::RenderDescriptorSet>& readbackDescriptorSet() override {
        return set_;
    }

private:
    // Not owned; the texture must outlive the target.
    vantle::RenderTexture* texture_;
    std::unique_ptr<vantle::RenderDescriptorSet> set_;
};

// Each test gets its own device, 64 KiB of console memory and one command list that is already
// recording. Tests add GPU work to that list and call runRecorded when they need its results.
class FramebufferTransferGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        interface_ = vantle::CreateVulkanInterface();
        // A failed assertion in SetUp skips the test body, but TearDown still runs; resetting
        // members that are still null does no harm there.
        ASSERT_NE(interface_, nullptr);
        device_ = interface_->createDevice("");
        ASSERT_NE(device_, nullptr);
        worker_ = std::make_unique<Ulvo::RenderWorker>(device_.get(), "Workload Graphics",
                                                       vantle::RenderCommandListType::DIRECT);
        library_ = std::make_unique<GpuPassLibrary>(*device_);
        memory_.assign(0x4000, 0);
        // The window points into memory_, so memory_ must not be resized after this.
        rdram_ = Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(memory_.data()), memory_.size() * 4);
        worker_->commandList->begin();
    }

    // Releases in reverse order of dependence: everything created from the device goes before the
    // device, and the device before the interface.
    void TearDown() override {
        framebuffers_.clear();
        pool_.reset();
        textures_.clear();
        library_.reset();
        worker_.reset();
        device_.reset();
        interface_.reset();
    }

    // Runs what was recorded so far and starts a new recording.
    void runRecorded() {
        worker_->commandList->end();
        worker_->execute();
        // Blocks until the GPU has finished. Only then may the CPU read results or free buffers
        // the commands used, and only then is the list recorded again.
        worker_->wait();
        worker_->commandList->begin();
    }

    Framebuffer& framebuffer16(uint32_t address, uint32_t width, uint32_t height) {
        auto framebuffer = std::make_unique<Framebuffer>();
        framebuffer->addressStart = address;
        framebuffer->siz = 2;
        framebuffer->width = width;
        framebuffer->height = height;
        // The end is exclusive: 40 x 20 pixels at 0x1000 take 80 bytes a row and end at 0x1000 +
        // 1600.
        framebuffer->addressEnd = address + height * framebuffer->imageRowBytes(width);
        // Held by pointer, so references returned earlier stay valid when the vector grows; the
        // round-trip test uses two framebuffers at once.
        framebuffers_.push_back(std::move(framebuffer));
        return *framebuffers_.back();
    }

    // The 16-bit pixel at console address `address` (console memory keeps halfwords at A xor 2).
    uint16_t& pixel16(uint32_t address) {
        // Within each 32-bit word the two halfwords are swapped: the pixel at 0x1000 lies in bytes
        // 0x1002 and 0x1003. The address must be even.
        return *reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(memory_.data()) + (address ^ 2));
    }

    // Uploads all rows and returns how many pixels differ from the upload before. The count is
    // there on return, so callers need no runRecorded.
    uint32_t compareUpload(Framebuffer& framebuffer, Ulvo::FramebufferChanges& entry) {
        const uint8_t* rows = framebuffer.ramRows(rdram_, 0, framebuffer.height);
        return framebuffer.copyRAMToChanges(*worker_, entry, rows, framebuffer.height, 0, false, *library_);
    }

    // An RGBA8 texture holding `pixels` (R in the lowest byte), ready for shaders to read.
    vantle::RenderTexture& textureWith(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
        vantle::RenderTextureDesc desc = vantle::RenderTextureDesc::Texture2D(
            width, height, vantle::RenderFormat::R8G8B8A8_UNORM, vantle::RenderTextureFlag::RENDER_TARGET);
        textures_.push_back(device_->createTexture(desc));
        vantle::RenderTexture& texture = *textures_.back();
        auto source = device_->createBuffer(vantle::RenderBufferDesc::UploadBuffer(pixels.size() * 4));
        // Rows are packed without padding, matching the row width given in the footprint below;
        // pixels must hold width * height values.
        std::memcpy(source->map(0, nullptr), pixels.data(), pixels.size() * 4);
        source->unmap(0, nullptr);
        // The copy requires the texture to be in the COPY_DEST layout, so this barrier has to be
        // recorded first.
        vantle::RenderTextureBarrier toCopy{&texture, vantle::RenderTextureLayout::COPY_DEST};
        worker_->commandList->barriers(vantle::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        vantle::RenderTextureCopyLocation destination;
        destination.texture = &texture;
        destination.type = vantle::RenderTextureCopyType::SUBRESOURCE;
        destination.subresource = {0, 0};
        vantle::RenderTextureCopyLocation from;
        from.buffer = source.get();
        from.type = vantle::RenderTextureCopyType::PLACED_FOOTPRINT;
        from.placedFootprint = {vantle::RenderFormat::R8G8B8A8_UNORM, width, height, 1, width, 0};
        worker_->commandList->copyTextureRegion(destination, from, 0, 0, 0, nullptr);
        // Must run before returning: the upload buffer is local, and the GPU has to finish reading
        // it before it is freed.
        runRecorded();
        return texture;
    }

    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    std::unique_ptr<Ulvo::RenderWorker> worker_;
    std::unique_ptr<GpuPassLibrary> library_;
    std::unique_ptr<Ulvo::FramebufferChangePool> pool_ = std::make_unique<Ulvo::FramebufferChangePool>();
    std::vector<std::unique_ptr<vantle::RenderTexture>> textures_;
    std::vector<std::unique_ptr<Framebuffer>> framebuffers_;
    std::vector<uint32_t> memory_;  // 64 KiB of console memory
    Ulvo::RDRAMWindow rdram_;
};

TEST_F(FramebufferTransferGpuTest, AComparingUploadCountsThePixelsThatDifferFromThePreviousUpload) {
    Framebuffer& framebuffer = framebuffer16(0x1000, 40, 20);  // 80 bytes a row
    for (uint32_t i = 0; i < 40 * 20; ++i) {
        // Neighbouring pixels get different values, so rows or columns read from the wrong place
        // would show up as changes.
        pixel16(0x1000 + i * 2) = static_cast<uint16_t>(i * 37);
    }
    auto use = [&] {
        return pool_->use(*device_, 0, 40, 20, false, *library_);
    };
    // The first upload has nothing meaningful to compare with; it sets the image that the next one
    // is measured against.
    ASSERT_NE(framebuffer.makeChangesFromRAM(*worker_, *pool_, Framebuffer::writeColor, 0, rdram_, 0, 20, *library_),
              nullptr);
    EXPECT_EQ(compareUpload(framebuffer, *use()), 0u);

    // Row 3, column 7. A single flipped bit has to count as one whole pixel.
    pixel16(0x1000 + 3 * 80 + 7 * 2) ^= 0x0100;
    EXPECT_EQ(compareUpload(framebuffer, *use()), 1u);

    // Against the upload just before: the pixel above is no change any more; two new ones are,
    // one of them in the last, partly covered thread group.
    pixel16(0x1000) ^= 1;
    pixel16(0x1000 + 19 * 80 + 39 * 2) ^= 0x8000;
    EXPECT_EQ(compareUpload(framebuffer, *use()), 2u);

    // The next workload compares with the image the last one ended with.
    framebuffer.ramResources.swap();
    // The pool starts over with the new workload while the comparison image stays with the
    // framebuffer, so an unchanged upload still counts 0.
    pool_->reset();
    EXPECT_EQ(compareUpload(framebuffer, *use()), 0u);
    pixel16(0x1000 + 10 * 80) ^= 0x0002;
    EXPECT_EQ(compareUpload(framebuffer, *use()), 1u);
}

TEST_F(FramebufferTransferGpuTest, AWriteBackStoresTheTargetsPixelsInTheConsoles16BitFormat) {
    constexpr uint32_t width = 16;
    constexpr uint32_t height = 8;
    std::vector<uint32_t> texels(width * height);
    std::vector<uint16_t> expected(width * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Every channel varies, each in its own way, so swapped channels, rows or columns
            // would change the result.
            const uint32_t r = x * 16;
            const uint32_t g = y * 32;
            const uint32_t b = 255 - x * 8;
            const uint32_t a = (x + y) % 2 == 0 ? 255 : 0;
            texels[y * width + x] = r | g << 8 | b << 16 | a << 24;
            // Five bits each of red, green and blue, then one of alpha, with the low bits cut off
            // and not rounded. At (1, 2) the colour 16, 64, 247 with alpha 0 becomes 2, 8, 30 and
            // 0, which is 0x123C.
            expected[y * width + x] = static_cast<uint16_t>((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | (a >> 7));
        }
    }
    TextureTarget target(&textureWith(width, height, texels));
    Framebuffer& framebuffer = framebuffer16(0x2000, width, height);  // 32 bytes a row
    for (uint32_t i = 0; i < width * height; ++i) {
        // A marker value that shows which pixels the write-back touched.
        pixel16(0x2000 + i * 2) = 0xDEAD;
    }
    framebuffer.addDitherCounts({0, 0, 0, 1});  // no dither

    // Only rows 2 to 5 are copied; the end row 6 is exclusive.
    framebuffer.copyTargetToRAM(*worker_, target, width, 2, 6, 0, 0, *library_);
    // The write-back has two steps: the GPU fills the readback data, then the CPU copies it to
    // console memory. The recorded work must finish in between, or the second step would read data
    // that isn't there yet.
    runRecorded();
    framebuffer.copyReadbackToRAM(rdram_, width, 2, 6);

    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Rows outside the range must still hold the marker, which also catches rows written
            // at the wrong offset.
            const uint16_t want = y >= 2 && y < 6 ? expected[y * width + x] : 0xDEAD;
            EXPECT_EQ(pixel16(0x2000 + y * 32 + x * 2), want) << x << ", " << y;
        }
    }
}

TEST_F(FramebufferTransferGpuTest, AnImageUploadedAndWrittenBackComesBackUnchanged) {
    constexpr uint32_t width = 24;
    constexpr uint32_t height = 12;
    // A fixed seed gives the same image on every run, while random values exercise all 16 bits,
    // alpha included.
    std::mt19937 generator(61);
    Framebuffer& source = framebuffer16(0x4000, width, height);
    for (uint32_t i = 0; i < width * height; ++i) {
        pixel16(0x4000 + i * 2) = static_cast<uint16_t>(generator());
    }
    Ulvo::FramebufferChanges* changes =
        source.makeChangesFromRAM(*worker_, *pool_, Framebuffer::writeColor, 0, rdram_, 0, height, *library_);
    ASSERT_NE(changes, nullptr);
    // The upload has to be finished before its texture serves as the source of the write-back.
    runRecorded();

    TextureTarget target(changes->changeTexture.get());
    // The image takes 24 * 12 * 2 = 576 bytes, so the copy at 0x8000 can't overlap the source at
    // 0x4000.
    Framebuffer& copy = framebuffer16(0x8000, width, height);
    copy.addDitherCounts({0, 0, 0, 1});
    copy.copyTargetToRAM(*worker_, target, width, 0, height, 0, 0, *library_);
    runRecorded();
    copy.copyReadbackToRAM(rdram_, width, 0, height);

    // Raw bytes can be compared without undoing the halfword swap: both images start on a word
    // boundary and fill whole words, so both are swapped alike.
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(memory_.data()) + 0x8000,
                          reinterpret_cast<uint8_t*>(memory_.data()) + 0x4000, width * height * 2),
              0);
}

}  // namespace
}  // namespace framebuffer_transfer_gpu_test
}  // namespace framebuffer_tests
