// The texture thread on the machine's Vulkan driver with the renderer's own decode pipeline:
// uploads queued from another thread come out of the cache as TMEM textures holding their bytes
// and as RGBA32 textures equal to the CPU model of the console's texel formats.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "support/gpu_work.h"
#include "support/tmem_decode_model.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_library.h"
#include "ulvo/texture_cache.h"

namespace texture_upload_gpu_test {

namespace {

using test_support::Tmem;

// One queued texture: its TMEM, its load tile and what it was queued with.
struct QueuedTexture {
    uint64_t hash = 0;
    Tmem tmem{};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    Ulvo::LoadTile loadTile;
    bool decode = false;

    // Gives the CPU model the tile settings the upload was queued with, so that both sides decode
    // the same input. It is built from the stored fields on each call and keeps no state.
    Ulvo::TextureDecodeCB decodeConstants() const {
        Ulvo::TextureDecodeCB constants;
        constants.Resolution[0] = width;
        constants.Resolution[1] = height;
        constants.fmt = loadTile.fmt;
        constants.siz = loadTile.siz;
        constants.address = loadTile.tmem * 8u;
        constants.stride = loadTile.line * 8u;
        constants.tlut = tlut;
        constants.palette = loadTile.palette;
        return constants;
    }
};

// Every format and size with each palette type, at varied sizes, tile addresses, strides and
// palettes; every tenth texture is kept as TMEM only.
std::vector<QueuedTexture> textureTable(size_t count) {
    const uint32_t tluts[] = {0, 0x8000, 0xC000};
    // A fixed seed gives the same TMEM contents on every run, so a mismatch can be reproduced from
    // the hash in the trace.
    std::mt19937 random(98);
    std::vector<QueuedTexture> textures(count);
    for (size_t i = 0; i < count; i++) {
        QueuedTexture& texture = textures[i];
        texture.hash = 0x1000 + i;
        for (uint8_t& byte : texture.tmem) {
            byte = static_cast<uint8_t>(random());
        }
        // Widths repeat after 19 entries and heights after 11, so a pair comes back only after
        // 209, and no two textures of a table of 200 share both.
        texture.width = 1 + static_cast<uint32_t>(i % 19);
        texture.height = 1 + static_cast<uint32_t>(i % 11);
        // The palette type changes after 20 entries, one full round of 5 formats by 4 sizes. Entry
        // 47 gets 0xC000 (47 / 20 = 2), format 2 and size 1 (47 / 5 = 9, 9 % 4 = 1).
        texture.tlut = tluts[(i / 20) % 3];
        texture.loadTile.fmt = static_cast<uint8_t>(i % 5);
        texture.loadTile.siz = static_cast<uint8_t>((i / 5) % 4);
        texture.loadTile.tmem = static_cast<uint16_t>((i * 37) % 512);
        texture.loadTile.line = static_cast<uint16_t>(1 + i % 8);
        texture.loadTile.palette = static_cast<uint8_t>(i % 16);
        texture.decode = i % 10 != 9;
    }
    return textures;
}

class TextureUploadGpuTest : public test_support::VulkanGpuTest {
protected:
    void SetUp() override {
        VulkanGpuTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the lines below would run without a usable device.
        if (HasFatalFailure()) {
            return;
        }
        library_ = std::make_unique<Ulvo::ShaderLibrary>(false, false);
        library_->setupCommonShaders(renderInterface(), renderDevice());
        ASSERT_NE(library_->textureDecode.pipeline, nullptr);
        directWorker_ = std::make_unique<Ulvo::RenderWorker>(&renderDevice(), "Texture Direct",
                                                             vantle::RenderCommandListType::DIRECT);
        copyWorker_ =
            std::make_unique<Ulvo::RenderWorker>(&renderDevice(), "Texture Copy", vantle::RenderCommandListType::COPY);
        // The cache gets plain pointers to both workers and the library, so these must exist
        // before it and outlive it. The pipeline check above comes first because the uploads
        // decode with it.
        cache_ = std::make_unique<Ulvo::TextureCache>(directWorker_.get(), copyWorker_.get(), 1, library_.get());
    }

    void TearDown() override {
        // The cache goes first, since its thread works with the workers and the library; the base
        // class comes last, since the workers were made on its device.
        cache_.reset();
        copyWorker_.reset();
        directWorker_.reset();
        library_.reset();
        VulkanGpuTest::TearDown();
    }

    std::unique_ptr<Ulvo::ShaderLibrary> library_;
    std::unique_ptr<Ulvo::RenderWorker> directWorker_;
    std::unique_ptr<Ulvo::RenderWorker> copyWorker_;
    std::unique_ptr<Ulvo::TextureCache> cache_;
};

TEST_F(TextureUploadGpuTest, UploadsQueuedFromAnotherThreadDecodeAsTheModelOnceTheQueueIsDrained) {
    const std::vector<QueuedTexture> textures = textureTable(200);
    std::thread state([&] {
        for (const QueuedTexture& texture : textures) {
            cache_->queueGPUUpload(texture.hash, 1, texture.tmem.data(), static_cast<int32_t>(texture.tmem.size()),
                                   texture.width, texture.height, texture.tlut, texture.loadTile, texture.decode);
        }
    });
    // Joining before the wait matters: the queue could be empty for a moment while the producer
    // still has textures to add, and the wait would then return too early.
    state.join();
    cache_->waitForUploadQueue();

    for (const QueuedTexture& texture : textures) {
        const Ulvo::TextureDecodeCB constants = texture.decodeConstants();
        SCOPED_TRACE(testing::Message() << "hash 0x" << std::hex << texture.hash << std::dec << " fmt " << constants.fmt
                                        << " siz " << constants.siz << " tlut 0x" << std::hex << constants.tlut);
        uint32_t slot = 0;
        ASSERT_TRUE(cache_->useTexture(texture.hash, 1, slot));
        Ulvo::Texture* cached = cache_->getTexture(slot);
        ASSERT_NE(cached, nullptr);
        ASSERT_NE(cached->tmemTexture, nullptr);
        if (texture.decode) {
            ASSERT_NE(cached->decodedTexture, nullptr);
            // The pixels read back from the GPU must match the model exactly, with no tolerance.
            // The model starts from the queued TMEM bytes, not from the cached texture.
            EXPECT_EQ(readPixels(*cached->decodedTexture), test_support::decodeTmemTexture(texture.tmem, constants));
        } else {
            EXPECT_EQ(cached->decodedTexture, nullptr);
            const std::vector<uint8_t> bytes = readTexels<uint8_t>(*cached->tmemTexture);
            EXPECT_EQ(bytes, std::vector<uint8_t>(texture.tmem.begin(), texture.tmem.end()));
        }
    }
}

TEST_F(TextureUploadGpuTest, AHashOnlyUploadIsPublishedWithAOneTexelTmemTexture) {
    // A null pointer with a byte count of 0 queues the hash without contents. The 8 by 8 size
    // describes the texture but does not size the TMEM texture, which ends up with one texel.
    cache_->queueGPUUpload(0x77, 3, nullptr, 0, 8, 8, 0, Ulvo::LoadTile{}, false);
    cache_->waitForUploadQueue();
    uint32_t slot = 0;
    ASSERT_TRUE(cache_->useTexture(0x77, 3, slot));
    Ulvo::Texture* cached = cache_->getTexture(slot);
    ASSERT_NE(cached, nullptr);
    ASSERT_NE(cached->tmemTexture, nullptr);
    EXPECT_EQ(cached->decodedTexture, nullptr);
    EXPECT_EQ(readTexels<uint8_t>(*cached->tmemTexture).size(), 1u);
}

}  // namespace

}  // namespace texture_upload_gpu_test
