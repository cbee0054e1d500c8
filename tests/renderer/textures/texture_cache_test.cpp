// The texture cache on the recording backend: what it creates and destroys, the deferred
// destruction of evicted textures behind the lock, its operations on the texture map and the
// replacement map.
#include "ulvo/texture_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_render_backend.h"
#include "ulvo/shader_library.h"

namespace texture_cache_test {

namespace {

using test_support::RenderCallLog;

class TextureCacheTest : public ::testing::Test {
protected:
    // A texture record holding a TMEM texture of the device, as the texture thread makes them.
    std::unique_ptr<Ulvo::Texture> textureWithGPUObject(uint32_t width, uint32_t height) {
        auto texture = std::make_unique<Ulvo::Texture>();
        texture->width = width;
        texture->height = height;
        vantle::RenderTextureDesc desc;
        desc.dimension = vantle::RenderTextureDimension::TEXTURE_1D;
        desc.width = 4096;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = vantle::RenderFormat::R8_UINT;
        texture->tmemTexture = device_->createTexture(desc);
        return texture;
    }

    void addTexture(uint64_t hash, uint64_t creationSubmission, std::unique_ptr<Ulvo::Texture> texture) {
        std::lock_guard lock(cache_->textureMapMutex);
        cache_->textureMap.add(hash, creationSubmission, std::move(texture));
    }

    size_t destroyedTextures() const {
        size_t count = 0;
        for (const std::string& call : log_->calls()) {
            count += call.starts_with("texture#") && call.ends_with(".destroy()") ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<RenderCallLog> log_ = std::make_shared<RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface_ = test_support::CreateRecordingInterface(log_);
    std::unique_ptr<vantle::RenderDevice> device_ = interface_->createDevice("");
    Ulvo::RenderWorker directWorker_{device_.get(), "Texture Direct", vantle::RenderCommandListType::DIRECT};
    Ulvo::RenderWorker copyWorker_{device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY};
    Ulvo::ShaderLibrary shaderLibrary_{true, true};
    std::unique_ptr<Ulvo::TextureCache> cache_ =
        std::make_unique<Ulvo::TextureCache>(&directWorker_, &copyWorker_, 2, &shaderLibrary_);
};

TEST_F(TextureCacheTest, CreatesItsOwnObjectsInOrderAndDestroysThemBeforeTheTextureMap) {
    cache_.reset();
    log_->clear();
    cache_ = std::make_unique<Ulvo::TextureCache>(&directWorker_, &copyWorker_, 2, &shaderLibrary_);
    EXPECT_EQ(cache_->directWorker, &directWorker_);
    EXPECT_EQ(cache_->copyWorker, &copyWorker_);
    EXPECT_EQ(cache_->shaderLibrary, &shaderLibrary_);
    EXPECT_EQ(cache_->streamWorkerCount, 2u);
    EXPECT_TRUE(cache_->textureMap.replacementsEnabled);
    EXPECT_EQ(cache_->textureMap.globalVersion, 0u);
    const std::vector<std::string> created = log_->calls();
    // The copy worker's queue (the second queue made) makes the list; the fixture's first cache
    // made the objects numbered 3 to 5 and 1. Then each stream worker's render worker: a copy
    // queue (type 3), its list and a fence.
    EXPECT_EQ(created, (std::vector<std::string>{
                           "commandQueue#2.createCommandList(commandList#6)",
                           "device#1.createCommandFence(commandFence#6)",
                           "device#1.createCommandSemaphore(commandSemaphore#2)",
                           "device#1.createPool({heapType=2, minBlockCount=0, maxBlockCount=0, "
                           "useLinearAlgorithm=true}, pool#2)",
                           "device#1.createCommandQueue(3, commandQueue#5)",
                           "commandQueue#5.createCommandList(commandList#7)",
                           "device#1.createCommandFence(commandFence#7)",
                           "device#1.createCommandQueue(3, commandQueue#6)",
                           "commandQueue#6.createCommandList(commandList#8)",
                           "device#1.createCommandFence(commandFence#8)",
                       }));

    // A slot texture and one waiting for destruction go after the cache's own objects.
    addTexture(1, 0, textureWithGPUObject(8, 8));
    addTexture(2, 0, textureWithGPUObject(8, 8));
    std::vector<uint64_t> evicted;
    uint32_t slot = 0;
    ASSERT_TRUE(cache_->useTexture(2, 8, slot));
    ASSERT_TRUE(cache_->evictTextures(8, evicted));
    log_->clear();
    cache_.reset();
    EXPECT_EQ(log_->calls(),
              (std::vector<std::string>{
                  // The stream workers first, each its fence, list and queue.
                  "commandFence#7.destroy()", "commandList#7.destroy()", "commandQueue#5.destroy()",
                  "commandFence#8.destroy()", "commandList#8.destroy()", "commandQueue#6.destroy()", "pool#2.destroy()",
                  "commandSemaphore#2.destroy()", "commandFence#6.destroy()", "commandList#6.destroy()",
                  "texture#2.destroy()",  // the slot's texture
                  "texture#1.destroy()",  // the evicted one
              }));
}

TEST(TextureCacheStreamWorkers, OneBelowFourHardwareThreadsElseAQuarterOfThem) {
    struct Case {
        uint32_t hardwareThreads;
        uint32_t workers;
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{3, 1}, Case{4, 1}, Case{7, 1}, Case{8, 2}, Case{15, 3}, Case{64, 16}}) {
        EXPECT_EQ(Ulvo::TextureCache::streamWorkerCountFor(c.hardwareThreads), c.workers) << c.hardwareThreads;
    }
}

TEST_F(TextureCacheTest, AnEvictedTextureIsDestroyedOnlyByTheUnlockThatEndsTheLastLock) {
    addTexture(1, 0, textureWithGPUObject(8, 8));
    std::vector<uint64_t> evicted{5};
    EXPECT_FALSE(cache_->evictTextures(7, evicted));
    EXPECT_TRUE(evicted.empty());
    ASSERT_TRUE(cache_->evictTextures(8, evicted));  // with the counter at 0
    EXPECT_EQ(evicted, std::vector<uint64_t>{1});
    EXPECT_EQ(destroyedTextures(), 0u);

    cache_->incrementLock();
    cache_->incrementLock();
    cache_->decrementLock();
    EXPECT_EQ(destroyedTextures(), 0u);  // still one lock outstanding
    cache_->decrementLock();
    EXPECT_EQ(destroyedTextures(), 1u);
    EXPECT_TRUE(cache_->textureMap.evictedTextures.empty());

    // Evicted while a lock is held: destroyed by that lock's unlock.
    addTexture(2, 10, textureWithGPUObject(8, 8));
    cache_->incrementLock();
    ASSERT_TRUE(cache_->evictTextures(18, evicted));
    EXPECT_EQ(destroyedTextures(), 1u);
    cache_->decrementLock();
    EXPECT_EQ(destroyedTextures(), 2u);
}

TEST_F(TextureCacheTest, TexturesAreReachedBySlotAndByHash) {
    addTexture(0x10, 0, textureWithGPUObject(32, 16));
    addTexture(0x20, 0, textureWithGPUObject(8, 4));
    uint32_t slot = 99;
    EXPECT_TRUE(cache_->useTexture(0x20, 3, slot));
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(cache_->getTexture(1)->width, 8u);
    EXPECT_FALSE(cache_->useTexture(0x30, 3, slot));
    EXPECT_EQ(slot, 0u);

    Ulvo::float2 scale;
    Ulvo::uint3 size;
    bool replaced = true;
    bool hasMipmaps = true;
    bool shiftedByHalf = true;
    EXPECT_TRUE(cache_->useTextureDetailed(0x10, 4, slot, scale, size, replaced, hasMipmaps, shiftedByHalf));
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(size, (Ulvo::uint3{32, 16, 1}));
    EXPECT_EQ(scale, (Ulvo::float2{1.0f, 1.0f}));
    EXPECT_FALSE(replaced);
    EXPECT_FALSE(hasMipmaps);
    EXPECT_FALSE(shiftedByHalf);

    std::vector<uint64_t> evicted;
    ASSERT_TRUE(cache_->evictTextures(20, evicted));
    EXPECT_EQ(cache_->getTexture(0), nullptr);
}

TEST_F(TextureCacheTest, ReplacementsAreFoundInAnyLoadedPackByTheirExactHash) {
    EXPECT_FALSE(cache_->hasReplacement(0x1234));
    cache_->textureMap.replacementMap.resolverMaps.resize(3);
    cache_->textureMap.replacementMap.resolverMaps[0][0x1234] = Ulvo::ResolvedReplacement{};
    cache_->textureMap.replacementMap.resolverMaps[2][0x5678] = Ulvo::ResolvedReplacement{};
    EXPECT_TRUE(cache_->hasReplacement(0x1234));
    EXPECT_TRUE(cache_->hasReplacement(0x5678));
    EXPECT_FALSE(cache_->hasReplacement(0x1235));
}

TEST_F(TextureCacheTest, MemoryStatisticsReadTheReplacementPool) {
    cache_->setReplacementMemoryBudget(0x20000000);
    cache_->textureMap.replacementMap.poolUsedBytes = 3;
    cache_->textureMap.replacementMap.poolCachedBytes = 5;
    uint64_t used = 0;
    uint64_t cached = 0;
    uint64_t limit = 0;
    cache_->getMemoryStats(used, cached, limit);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(cached, 5u);
    EXPECT_EQ(limit, 0x20000000u);
}

TEST_F(TextureCacheTest, TheStreamLoadTimeAverageIs0BeforeAnyStreamAndTheMeanAfter) {
    EXPECT_EQ(cache_->getStreamLoadTimeAverage(), 0u);
    cache_->streamLoadTime = 1000;
    cache_->streamLoadCount = 3;
    EXPECT_EQ(cache_->getStreamLoadTimeAverage(), 333u);
}

TEST_F(TextureCacheTest, QueuedUploadsCopyTheBytesGiven) {
    Ulvo::LoadTile tile;
    tile.tmem = 12;
    std::vector<uint8_t> tmem(4096);
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = static_cast<uint8_t>(i * 7);
    }
    cache_->queueGPUUpload(0xAA, 4, tmem.data(), 4096, 16, 8, 0x8000, tile, true);
    cache_->queueGPUUpload(0xBB, 5, nullptr, 0, 2, 3, 0, Ulvo::LoadTile{}, false);
    cache_->queueGPUUpload(0xCC, 6, tmem.data(), 5000, 1, 1, 0, Ulvo::LoadTile{}, false);  // cut to TMEM
    tmem[0] = 0xFF;  // the queue holds its own copy

    // The texture thread makes each upload into a texture that keeps what was queued.
    cache_->waitForUploadQueue();
    const auto published = [this](uint64_t hash) {
        uint32_t slot = 0;
        return cache_->useTexture(hash, 0, slot) ? cache_->getTexture(slot) : nullptr;
    };
    const Ulvo::Texture* first = published(0xAA);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->creationSubmission, 4u);
    EXPECT_EQ(first->width, 16u);
    EXPECT_EQ(first->height, 8u);
    EXPECT_EQ(first->tlut, 0x8000u);
    EXPECT_EQ(first->loadTile.tmem, 12u);
    EXPECT_TRUE(first->decode);
    ASSERT_EQ(first->bytes.size(), 4096u);
    EXPECT_EQ(first->bytes[0], 0u);
    EXPECT_EQ(first->bytes[4095], static_cast<uint8_t>(4095 * 7));
    const Ulvo::Texture* second = published(0xBB);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->bytes.empty());
    EXPECT_FALSE(second->decode);
    const Ulvo::Texture* third = published(0xCC);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->bytes.size(), 4096u);
}

// Threads as the renderer runs them: checked for races and for use after destruction by the
// sanitizer runs of the test script.
using TextureCacheThreads = TextureCacheTest;

// The key handler flips the replacement switch without a lock while the workload thread asks for
// the texture; each answer is whole: the replacement with its size and scale, or the texture.
TEST_F(TextureCacheThreads, TheReplacementSwitchFlipsWhileTheWorkloadThreadUsesTheTexture) {
    auto texture = std::make_unique<Ulvo::Texture>();
    texture->width = 32;
    texture->height = 16;
    addTexture(1, 0, std::move(texture));
    Ulvo::Texture replacement;
    replacement.width = 128;
    replacement.height = 32;
    replacement.mipmaps = 1;
    {
        std::lock_guard lock(cache_->textureMapMutex);
        cache_->textureMap.setReplacement(1, &replacement, false, false);
    }
    constexpr int flips = 5000;
    std::thread keyHandler([this] {
        for (int i = 0; i < flips; i++) {
            cache_->textureMap.replacementsEnabled = !cache_->textureMap.replacementsEnabled;
        }
    });
    for (int i = 0; i < flips; i++) {
        uint32_t slot = 9;
        Ulvo::float2 scale;
        Ulvo::uint3 size;
        bool replaced = false;
        bool hasMipmaps = false;
        bool shiftedByHalf = false;
        ASSERT_TRUE(cache_->useTextureDetailed(1, i, slot, scale, size, replaced, hasMipmaps, shiftedByHalf));
        if (replaced) {
            ASSERT_EQ(size, (Ulvo::uint3{128, 32, 1}));
            ASSERT_EQ(scale, (Ulvo::float2{4.0f, 2.0f}));
        } else {
            ASSERT_EQ(size, (Ulvo::uint3{32, 16, 1}));
            ASSERT_EQ(scale, (Ulvo::float2{1.0f, 1.0f}));
        }
    }
    keyHandler.join();
}

// The State adds and evicts textures while the workload thread, between its lock and unlock,
// reads the texture of a slot it looked up: the texture stays alive until that unlock.
TEST_F(TextureCacheThreads, ATextureReadUnderTheLockOutlivesItsEvictionUntilTheUnlock) {
    constexpr uint64_t submissions = 3000;
    std::atomic<uint64_t> newestHash = 0;
    std::thread state([&] {
        std::vector<uint64_t> evicted;
        for (uint64_t submission = 1; submission <= submissions; submission++) {
            auto texture = std::make_unique<Ulvo::Texture>();
            texture->width = static_cast<uint32_t>(submission);
            addTexture(submission, submission, std::move(texture));
            newestHash = submission;
            cache_->evictTextures(submission + 8, evicted);  // the texture just added goes at once
        }
    });
    while (newestHash.load() < submissions) {
        cache_->incrementLock();
        uint32_t slot = 0;
        const uint64_t hash = newestHash.load();
        if (cache_->useTexture(hash, hash, slot)) {
            const Ulvo::Texture* texture = cache_->getTexture(slot);
            if (texture != nullptr) {
                std::this_thread::yield();  // give the State time to evict it
                EXPECT_LE(texture->width, submissions);
            }
        }
        cache_->decrementLock();
    }
    state.join();
    cache_->incrementLock();
    cache_->decrementLock();
    EXPECT_TRUE(cache_->textureMap.evictedTextures.empty());
}

TEST_F(TextureCacheTest, WaitingForAnEmptyUploadQueueReturnsAtOnce) {
    cache_->waitForUploadQueue();
}

}  // namespace

}  // namespace texture_cache_test
