// Texture packs on the machine's Vulkan driver: a folder pack's replacements, one loaded by the
// texture thread on the spot and one streamed by a worker on its own copy queue behind its
// low-mip placeholder, read back as the pixels of their PNG files once attached; and every pack
// cleared while a frame still reads its replacements.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "replacement_pack_fixture.h"
#include "support/gpu_work.h"
#include "ulvo/render_worker.h"

namespace replacement_packs_gpu_test {

namespace {

using namespace replacement_packs;
using Ulvo::ReplacementOperation;

// RGBA8 bytes as the pixels readPixels gives (R in the lowest byte).
std::vector<uint32_t> asPixels(const Bytes& bytes) {
    std::vector<uint32_t> pixels(bytes.size() / 4);
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
}

class ReplacementPacksGpuTest : public test_support::VulkanGpuTest {
protected:
    void SetUp() override {
        VulkanGpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        library_ = std::make_unique<Ulvo::ShaderLibrary>(false, false);
        library_->setupCommonShaders(renderInterface(), renderDevice());
        directWorker_ = std::make_unique<Ulvo::RenderWorker>(&renderDevice(), "Texture Direct",
                                                             vantle::RenderCommandListType::DIRECT);
        copyWorker_ =
            std::make_unique<Ulvo::RenderWorker>(&renderDevice(), "Texture Copy", vantle::RenderCommandListType::COPY);
        cache_ = std::make_unique<Ulvo::TextureCache>(directWorker_.get(), copyWorker_.get(), 2, library_.get());
    }

    void TearDown() override {
        cache_.reset();
        copyWorker_.reset();
        directWorker_.reset();
        library_.reset();
        VulkanGpuTest::TearDown();
    }

    // The replacement attached to a hash, once its width is `width`; null after a minute.
    Ulvo::Texture* replacementOfWidth(uint64_t hash, uint32_t width) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(cache_->textureMapMutex);
                const Ulvo::TextureMap& map = cache_->textureMap;
                auto found = map.hashMap.find(hash);
                if (found != map.hashMap.end() && map.replacements[found->second] != nullptr &&
                    map.replacements[found->second]->width == width) {
                    return map.replacements[found->second];
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return nullptr;
    }

    test_support::TemporaryFolder folder_;
    std::unique_ptr<Ulvo::ShaderLibrary> library_;
    std::unique_ptr<Ulvo::RenderWorker> directWorker_;
    std::unique_ptr<Ulvo::RenderWorker> copyWorker_;
    std::unique_ptr<Ulvo::TextureCache> cache_;
};

TEST_F(ReplacementPacksGpuTest, LoadedAndStreamedReplacementsReadBackAsTheirFiles) {
    const Bytes stallPixels = replacement_files::pattern(6 * 5 * 4, 3);
    const Bytes streamPixels = replacement_files::pattern(12 * 3 * 4, 90);
    const Ulvo::ReplacementDatabase entries = database(
        {{0x51, "stall.png", ReplacementOperation::Stall}, {0x52, "stream.png", ReplacementOperation::Stream}});
    const std::filesystem::path root = folder_.path() / "pack";
    std::filesystem::create_directories(root);
    std::ofstream(root / "ulvo.json") << nlohmann::json(entries).dump();
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream out(root / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("stall.png", replacement_files::png(6, 5, 8, stallPixels));
    write("stream.png", replacement_files::png(12, 3, 8, streamPixels));
    write("ulvo-low-mip-cache.bin", lowMipCache({"stream.png"}));
    ASSERT_TRUE(cache_->loadReplacementDirectory({root, ""}));

    cache_->queueGPUUpload(0x51, 0, nullptr, 0, 8, 8, 0, Ulvo::LoadTile{}, false);
    cache_->queueGPUUpload(0x52, 0, nullptr, 0, 8, 8, 0, Ulvo::LoadTile{}, false);
    cache_->waitForUploadQueue();
    Ulvo::Texture* stall = replacementOfWidth(0x51, 6);
    ASSERT_NE(stall, nullptr);
    Ulvo::Texture* stream = replacementOfWidth(0x52, 12);
    ASSERT_NE(stream, nullptr);
    // Read while the cache's lock holds the textures, as the workload thread reads them.
    cache_->incrementLock();
    EXPECT_EQ(readPixels(*stall->decodedTexture), asPixels(stallPixels));
    EXPECT_EQ(readPixels(*stream->decodedTexture), asPixels(streamPixels));
    cache_->decrementLock();
}

// Clearing every pack (the inspector's path) while a frame uses the replacements: the workload
// thread holds the cache's lock from its snapshot of the texture map until the GPU finished the
// frame. One replacement is read by commands already submitted when the clear runs, the other
// by commands recorded after it from the snapshot, as the frame's later draws are. Both must
// read their files' pixels, the clear must destroy nothing before the lock ends (the validation
// layer catches an image destroyed in use, AddressSanitizer a texture record used after it was
// freed), and every slot must be rewritten before its next use.
TEST_F(ReplacementPacksGpuTest, ClearingThePacksWhileAFrameUsesTheirReplacementsDestroysThemOnlyAfterTheFrame) {
    const Bytes submittedPixels = replacement_files::pattern(6 * 5 * 4, 11);
    const Bytes recordedPixels = replacement_files::pattern(12 * 3 * 4, 150);
    const std::filesystem::path root = folder_.path() / "pack";
    std::filesystem::create_directories(root);
    std::ofstream(root / "ulvo.json")
        << nlohmann::json(database({{0x61, "submitted.png"}, {0x62, "recorded.png"}})).dump();
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream out(root / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("submitted.png", replacement_files::png(6, 5, 8, submittedPixels));
    write("recorded.png", replacement_files::png(12, 3, 8, recordedPixels));
    ASSERT_TRUE(cache_->loadReplacementDirectory({root, ""}));
    cache_->queueGPUUpload(0x61, 0, nullptr, 0, 8, 8, 0, Ulvo::LoadTile{}, false);
    cache_->queueGPUUpload(0x62, 0, nullptr, 0, 8, 8, 0, Ulvo::LoadTile{}, false);
    cache_->waitForUploadQueue();
    ASSERT_NE(replacementOfWidth(0x61, 6), nullptr);
    ASSERT_NE(replacementOfWidth(0x62, 12), nullptr);

    // The frame's snapshot, taken as the workload thread takes it.
    cache_->incrementLock();
    std::vector<Ulvo::Texture*> snapshot;
    std::vector<uint32_t> versionsBefore;
    uint32_t globalVersionBefore = 0;
    uint32_t submittedSlot = 0;
    uint32_t recordedSlot = 0;
    {
        std::lock_guard lock(cache_->textureMapMutex);
        const Ulvo::TextureMap& map = cache_->textureMap;
        snapshot = map.replacements;
        versionsBefore = map.versions;
        globalVersionBefore = map.globalVersion;
        submittedSlot = map.hashMap.at(0x61);
        recordedSlot = map.hashMap.at(0x62);
    }
    Ulvo::Texture* submitted = snapshot[submittedSlot];
    Ulvo::Texture* recorded = snapshot[recordedSlot];

    Ulvo::RenderWorker submittedWork(&renderDevice(), "Frame Submitted", vantle::RenderCommandListType::DIRECT);
    Ulvo::RenderWorker recordedWork(&renderDevice(), "Frame Recorded", vantle::RenderCommandListType::DIRECT);
    auto submittedRead = readbackBuffer(submittedPixels.size());
    auto recordedRead = readbackBuffer(recordedPixels.size());
    const auto readInto = [&](Ulvo::RenderWorker& worker, Ulvo::Texture& texture, vantle::RenderBuffer& destination) {
        worker.commandList->begin();
        recordReadback(*worker.commandList, *texture.decodedTexture, destination);
        worker.commandList->end();
        worker.execute();
    };
    readInto(submittedWork, *submitted, *submittedRead);

    cache_->clearReplacements();
    {
        std::lock_guard lock(cache_->textureMapMutex);
        const Ulvo::TextureMap& map = cache_->textureMap;
        EXPECT_EQ(map.replacements[submittedSlot], nullptr);
        EXPECT_EQ(map.replacements[recordedSlot], nullptr);
        EXPECT_TRUE(map.replacementMap.loadedTextures.empty());
        // Held back for the frame, not destroyed.
        std::vector<const Ulvo::Texture*> waiting;
        for (const std::unique_ptr<Ulvo::Texture>& texture : map.evictedTextures) {
            waiting.push_back(texture.get());
        }
        EXPECT_NE(std::find(waiting.begin(), waiting.end(), submitted), waiting.end());
        EXPECT_NE(std::find(waiting.begin(), waiting.end(), recorded), waiting.end());
        // Each slot is written again before its next use, so no texture set keeps naming them.
        EXPECT_GT(map.versions[submittedSlot], versionsBefore[submittedSlot]);
        EXPECT_GT(map.versions[recordedSlot], versionsBefore[recordedSlot]);
        EXPECT_NE(map.globalVersion, globalVersionBefore);
    }
    readInto(recordedWork, *recorded, *recordedRead);

    submittedWork.wait();
    recordedWork.wait();
    EXPECT_EQ(contents<uint32_t>(*submittedRead, 6 * 5), asPixels(submittedPixels));
    EXPECT_EQ(contents<uint32_t>(*recordedRead, 12 * 3), asPixels(recordedPixels));
    cache_->decrementLock();
    {
        std::lock_guard lock(cache_->textureMapMutex);
        EXPECT_TRUE(cache_->textureMap.evictedTextures.empty());
    }
}

}  // namespace

}  // namespace replacement_packs_gpu_test
