// The texture manager on a State's TMEM: what it hashes, what it queues on the texture cache
// (each hash once until the cache evicts it), when it hands textures to the dumper, and the key
// hash of loaded replacement textures.
#include "ulvo/texture_manager.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/recording_render_backend.h"
#include "support/temporary_folder.h"
#include "ulvo/rdp.h"
#include "ulvo/replacement_database.h"
#include "ulvo/replacement_map.h"
#include "ulvo/shader_library.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"
#include "ulvo/tmem_hash.h"

namespace texture_manager_test {

namespace {

class TextureManagerTest : public ::testing::Test {
protected:
    TextureManagerTest() {
        for (uint32_t i = 0; i < Ulvo::tmemBytes; i++) {
            state_.rdp->tmem[i] = static_cast<uint8_t>(i * 13 + 5);
        }
    }

    std::vector<Ulvo::TextureUpload> queued() {
        std::lock_guard lock(cache_.uploadMutex);
        return cache_.uploadQueue;
    }

    static Ulvo::LoadTile ci8Tile() {
        Ulvo::LoadTile tile;
        tile.fmt = 2;
        tile.siz = 1;
        tile.line = 4;
        tile.tmem = 64;
        return tile;
    }

    std::vector<uint32_t> memory_ = std::vector<uint32_t>(0x10000);
    uint32_t miIntr_ = 0;
    Ulvo::State state_{Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(memory_.data()), memory_.size() * 4), &miIntr_,
                       nullptr};
    Ulvo::TextureManager& manager_ = state_.textureManager;

    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface_ = test_support::CreateRecordingInterface(log_);
    std::unique_ptr<vantle::RenderDevice> device_ = interface_->createDevice("");
    Ulvo::RenderWorker directWorker_{device_.get(), "Texture Direct", vantle::RenderCommandListType::DIRECT};
    Ulvo::RenderWorker copyWorker_{device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY};
    Ulvo::ShaderLibrary shaderLibrary_{true, true};
    Ulvo::TextureCache cache_{&directWorker_, &copyWorker_, 1, &shaderLibrary_};
    // The cache's texture thread takes queued uploads as they come; it cannot publish a batch
    // (and remove it from the queue) while the test holds the texture map, so the queue keeps
    // everything the manager asked for while the test reads it. Released before the cache is
    // destroyed.
    std::unique_lock<std::mutex> holdPublishing_{cache_.textureMapMutex};
};

TEST_F(TextureManagerTest, TMEMTexturesAreQueuedOnceUntilTheCacheEvictsThem) {
    const Ulvo::LoadTile tile = ci8Tile();
    const uint64_t hash = manager_.uploadTMEM(state_, tile, cache_, 7, 16, 8, 0x8000);
    EXPECT_EQ(hash, Ulvo::hashTMEM(state_.rdp->tmem, tile, 16, 8, 0x8000, 5));
    std::vector<Ulvo::TextureUpload> uploads = queued();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].hash, hash);
    EXPECT_EQ(uploads[0].creationSubmission, 7u);
    EXPECT_EQ(uploads[0].width, 16u);
    EXPECT_EQ(uploads[0].height, 8u);
    EXPECT_EQ(uploads[0].tlut, 0x8000u);
    EXPECT_EQ(uploads[0].loadTile.tmem, 64u);
    EXPECT_EQ(uploads[0].loadTile.fmt, 2u);
    EXPECT_TRUE(uploads[0].decode);
    EXPECT_TRUE(
        std::equal(uploads[0].bytes.begin(), uploads[0].bytes.end(), state_.rdp->tmem.begin(), state_.rdp->tmem.end()));

    EXPECT_EQ(manager_.uploadTMEM(state_, tile, cache_, 9, 16, 8, 0x8000), hash);
    EXPECT_EQ(queued().size(), 1u);

    const std::vector<uint64_t> evicted{0x1234, hash};  // an unknown hash is ignored
    manager_.removeHashes(evicted);
    EXPECT_EQ(manager_.uploadTMEM(state_, tile, cache_, 11, 16, 8, 0x8000), hash);
    uploads = queued();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].creationSubmission, 11u);
}

uint64_t rangeHash(const std::array<uint8_t, 4096>& tmem, uint32_t start, uint32_t end, uint16_t offset,
                   uint16_t count) {
    std::vector<uint8_t> bytes(tmem.begin() + start, tmem.begin() + end);
    bytes.insert(bytes.end(), {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                               static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
    return XXH3_64bits(bytes.data(), bytes.size());
}

TEST_F(TextureManagerTest, RawTMEMIsHashedOverItsRangeAndQueuedUndecodedWithoutItsTile) {
    const uint64_t whole = manager_.uploadRDRAM(state_, ci8Tile(), cache_, 3, 0, 4096, 32, 16, 0x8000);
    EXPECT_EQ(whole, rangeHash(state_.rdp->tmem, 0, 4096, 0, 4096));
    const uint64_t palette = manager_.uploadRDRAM(state_, ci8Tile(), cache_, 3, 2048, 512, 0, 0, 0);
    EXPECT_EQ(palette, rangeHash(state_.rdp->tmem, 2048, 2560, 2048, 512));
    // A range reaching past TMEM covers only the bytes inside it.
    EXPECT_EQ(manager_.uploadRDRAM(state_, ci8Tile(), cache_, 3, 4000, 200, 1, 1, 0),
              rangeHash(state_.rdp->tmem, 4000, 4096, 4000, 200));

    std::vector<Ulvo::TextureUpload> uploads = queued();
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].hash, whole);
    EXPECT_EQ(uploads[0].width, 32u);
    EXPECT_EQ(uploads[0].height, 16u);
    EXPECT_EQ(uploads[0].tlut, 0u);
    EXPECT_EQ(uploads[0].loadTile.fmt, 0u);
    EXPECT_EQ(uploads[0].loadTile.tmem, 0u);
    EXPECT_FALSE(uploads[0].decode);
    EXPECT_EQ(uploads[0].bytes.size(), 4096u);
    EXPECT_EQ(uploads[1].hash, palette);

    manager_.uploadRDRAM(state_, ci8Tile(), cache_, 4, 0, 4096, 32, 16, 0x8000);
    EXPECT_EQ(queued().size(), 3u);
}

TEST_F(TextureManagerTest, HashOnlyTexturesAreQueuedOnceWithoutBytes) {
    manager_.uploadHashOnly(state_, cache_, 5, 64, 32, 0xFEEDu);
    manager_.uploadHashOnly(state_, cache_, 6, 64, 32, 0xFEEDu);
    std::vector<Ulvo::TextureUpload> uploads = queued();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].hash, 0xFEEDu);
    EXPECT_EQ(uploads[0].creationSubmission, 5u);
    EXPECT_EQ(uploads[0].width, 64u);
    EXPECT_EQ(uploads[0].height, 32u);
    EXPECT_TRUE(uploads[0].bytes.empty());
    EXPECT_FALSE(uploads[0].decode);
    EXPECT_EQ(manager_.uploadedHashes, std::set<uint64_t>{0xFEEDu});
}

TEST_F(TextureManagerTest, RawTMEMOfASizeOutside1To4096IsNeverDumped) {
    test_support::TemporaryFolder dumps;
    state_.textureDumpPath = dumps.path();
    const struct {
        uint16_t width;
        uint16_t height;
    } sizes[] = {{0, 16}, {4097, 16}, {16, 0}, {16, 4097}, {0, 0}};
    for (const auto& size : sizes) {
        manager_.uploadRDRAM(state_, ci8Tile(), cache_, 1, 0, 4096, size.width, size.height, 0);
    }
    EXPECT_EQ(manager_.uploadedHashes.size(), 1u);
    EXPECT_TRUE(manager_.dumpedHashes.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dumps.path()));
}

TEST_F(TextureManagerTest, WhileDumpingTexturesGoToTheDumperOnceEvenWhenAlreadyUploaded) {
    const uint64_t tmemHash = manager_.uploadTMEM(state_, ci8Tile(), cache_, 1, 16, 8, 0);
    const uint64_t rawHash = manager_.uploadRDRAM(state_, ci8Tile(), cache_, 1, 0, 4096, 4096, 4096, 0);
    EXPECT_TRUE(manager_.dumpedHashes.empty());  // dumping is off

    test_support::TemporaryFolder dumps;
    state_.textureDumpPath = dumps.path();
    manager_.uploadTMEM(state_, ci8Tile(), cache_, 2, 16, 8, 0);
    manager_.uploadRDRAM(state_, ci8Tile(), cache_, 2, 0, 4096, 4096, 4096, 0);
    EXPECT_EQ(manager_.dumpedHashes, (std::set<uint64_t>{tmemHash, rawHash}));
    const std::filesystem::path tmemFile =
        dumps.path() / (Ulvo::ReplacementDatabase::hashToString(tmemHash) + ".v5.tmem");
    ASSERT_TRUE(std::filesystem::exists(tmemFile));
    EXPECT_TRUE(
        std::filesystem::exists(dumps.path() / (Ulvo::ReplacementDatabase::hashToString(rawHash) + ".v5.tmem")));

    // A texture used again is not written again, even after its files are gone.
    std::filesystem::remove(tmemFile);
    manager_.uploadTMEM(state_, ci8Tile(), cache_, 3, 16, 8, 0);
    manager_.uploadRDRAM(state_, ci8Tile(), cache_, 3, 0, 4096, 1, 1, 0);
    EXPECT_FALSE(std::filesystem::exists(tmemFile));
    EXPECT_EQ(manager_.dumpedHashes.size(), 2u);
}

TEST(ReplacementMapKeys, ThePathKeyHashesThePackIndexThenThePathWithoutATerminator) {
    const std::string path = "textures/wall.dds";
    const uint64_t pack0 = Ulvo::ReplacementMap::hashPathKey(0, path);
    const uint64_t pack1 = Ulvo::ReplacementMap::hashPathKey(1, path);
    EXPECT_NE(pack0, pack1);
    std::vector<uint8_t> bytes{1, 0, 0, 0};
    bytes.insert(bytes.end(), path.begin(), path.end());
    EXPECT_EQ(pack1, XXH3_64bits(bytes.data(), bytes.size()));
    bytes.push_back(0);
    EXPECT_NE(pack1, XXH3_64bits(bytes.data(), bytes.size()));
    // The index is little-endian: pack 0x01020304 starts with 04 03 02 01.
    std::vector<uint8_t> big{4, 3, 2, 1};
    big.insert(big.end(), path.begin(), path.end());
    EXPECT_EQ(Ulvo::ReplacementMap::hashPathKey(0x01020304, path), XXH3_64bits(big.data(), big.size()));
}

}  // namespace

}  // namespace texture_manager_test
