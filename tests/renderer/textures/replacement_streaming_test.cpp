// Streaming replacement textures: the newest request served first, one request for one path
// whatever the number of textures waiting for it, the low-mip placeholder shown until the file
// arrives, missing files, requests dropped by clearing or by a pack that is gone, and the
// stream workers against pack loading, clearing and the cache's destructor.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "replacement_pack_fixture.h"
#include "support/recording_render_objects.h"

namespace replacement_streaming_test {

namespace {

using namespace replacement_packs;
using Ulvo::ReplacementOperation;
namespace fs = std::filesystem;

class ReplacementStreaming : public PackTest {
protected:
    // A pack whose entries are streamed; its low-mip cache holds placeholders for `lowMips`.
    fs::path streamedPack(const std::vector<Entry>& entries, const std::vector<std::string>& lowMips) {
        const Ulvo::ReplacementDatabase streamed = database(entries);
        std::map<std::string, Bytes> files;
        for (const Entry& entry : entries) {
            files[entry.path] = solidPng(32, 16);
        }
        if (!lowMips.empty()) {
            files["ulvo-low-mip-cache.bin"] = lowMipCache(lowMips);
        }
        return writePack("streamed", &streamed, files);
    }

    void request(uint32_t packIndex, const std::string& path) {
        {
            std::lock_guard lock(cache_->streamMutex);
            cache_->streamRequests.push_back({packIndex, path, false});
        }
        cache_->streamCondition.notify_all();
    }

    const Ulvo::Texture* placeholder(const std::string& path) {
        std::lock_guard lock(cache_->textureMapMutex);
        return cache_->textureMap.replacementMap.lowMipTextures.at(path).texture.get();
    }
};

constexpr ReplacementOperation stream = ReplacementOperation::Stream;

TEST_F(ReplacementStreaming, TheNewestRequestIsServedFirst) {
    ASSERT_TRUE(load({streamedPack(
        {{1, "gate.png", stream}, {2, "first.png", stream}, {3, "second.png", stream}, {4, "third.png", stream}},
        {})}));
    Gate gate;
    gatePack(0, "gate.png", gate);
    request(0, "gate.png");
    ASSERT_TRUE(gate.waitUntilWaiting(1));  // the only worker is busy
    request(0, "first.png");
    request(0, "second.png");
    request(0, "third.png");
    gate.open();
    cache_->waitForStreamWorkers(false);
    EXPECT_EQ(gate.loads(), (std::vector<std::string>{"gate.png", "third.png", "second.png", "first.png"}));
    EXPECT_EQ(streamLoadCount(), 4u);
}

TEST_F(ReplacementStreaming, TwoTexturesOfOnePathMakeOneRequestAndGetTheTextureInOnePass) {
    ASSERT_TRUE(load({streamedPack({{0xA, "shared.png", stream}, {0xB, "shared.png", stream}}, {})}));
    Gate gate;
    gatePack(0, "shared.png", gate);
    cacheTextures({0xA, 0xB});
    ASSERT_TRUE(gate.waitUntilWaiting(1));
    // Without a placeholder nothing shows until the file arrives.
    EXPECT_EQ(slot(0xA).replacement, nullptr);
    EXPECT_EQ(slot(0xB).replacement, nullptr);
    gate.open();
    // Published in one step: whenever one has it, so has the other.
    ASSERT_TRUE(eventually([&] {
        const bool a = slotLocked(0xA).replacement != nullptr;
        EXPECT_EQ(a, slotLocked(0xB).replacement != nullptr);
        return a;
    }));
    EXPECT_EQ(slot(0xA).replacement, slot(0xB).replacement);
    EXPECT_TRUE(slot(0xA).managed);
    EXPECT_EQ(gate.loads(), std::vector<std::string>{"shared.png"});
    EXPECT_EQ(streamLoadCount(), 1u);
    std::lock_guard lock(cache_->textureMapMutex);
    EXPECT_TRUE(cache_->textureMap.replacementMap.waitingMatches[0].empty());
}

TEST_F(ReplacementStreaming, APlaceholderShowsAtOnceUnmanagedAndTheFullTextureReplacesItManaged) {
    ASSERT_TRUE(load({streamedPack({{0xA, "a.png", stream}}, {"a.png"})}));
    Gate gate;
    gatePack(0, "a.png", gate);
    cacheTextures({0xA});
    ASSERT_TRUE(gate.waitUntilWaiting(1));
    const Ulvo::Texture* lowMip = placeholder("a.png");
    EXPECT_EQ(slot(0xA).replacement, lowMip);
    EXPECT_FALSE(slot(0xA).managed);
    {
        std::lock_guard lock(cache_->textureMapMutex);
        EXPECT_TRUE(cache_->textureMap.replacementMap.lowMipTextures.at("a.png").barrierIssued);
    }
    gate.open();
    ASSERT_TRUE(eventually([&] {
        return slotLocked(0xA).replacement != lowMip;
    }));
    EXPECT_EQ(slot(0xA).replacement->width, 32u);
    EXPECT_TRUE(slot(0xA).managed);
}

// A file streamed for one texture and loaded on the spot for another meanwhile: the texture
// loaded first stays (a slot uses it) and the streamed copy is dropped.
TEST_F(ReplacementStreaming, AStreamedFileLoadedMeanwhileOnTheSpotKeepsTheTextureInUse) {
    ASSERT_TRUE(load({streamedPack({{0xA, "a.png", stream}, {0xB, "a.png", ReplacementOperation::Stall}}, {})}));
    cache_->setReplacementMemoryBudget(uint64_t{1} << 30);
    Gate gate;
    gatePack(0, "a.png", gate);
    cacheTextures({0xA});
    ASSERT_TRUE(gate.waitUntilWaiting(1));
    cacheTextures({0xB});
    const Ulvo::Texture* inUse = slot(0xB).replacement;
    ASSERT_NE(inUse, nullptr);
    gate.open();
    ASSERT_TRUE(eventually([&] {
        return slotLocked(0xA).replacement != nullptr;
    }));
    EXPECT_EQ(slot(0xA).replacement, inUse);
    EXPECT_EQ(slot(0xB).replacement, inUse);
    EXPECT_EQ(gate.loads(), (std::vector<std::string>{"a.png", "a.png"}));
    std::lock_guard lock(cache_->textureMapMutex);
    EXPECT_EQ(cache_->textureMap.replacementMap.loadedTextures.size(), 1u);
    EXPECT_EQ(cache_->textureMap.evictedTextures.size(), 1u);  // the streamed copy
}

TEST_F(ReplacementStreaming, AMissingFileCountsALoadProducesNothingAndKeepsThePlaceholder) {
    const fs::path pack = streamedPack({{0xA, "a.png", stream}}, {"a.png"});
    ASSERT_TRUE(load({pack}));
    fs::remove(pack / "a.png");
    cacheTextures({0xA});  // its batch requests the file
    cache_->waitForStreamWorkers(false);
    cacheTextures({0xB});  // a pass after the worker was done
    EXPECT_EQ(streamLoadCount(), 1u);
    EXPECT_EQ(slot(0xA).replacement, placeholder("a.png"));
    std::lock_guard lock(cache_->textureMapMutex);
    EXPECT_TRUE(cache_->textureMap.replacementMap.loadedTextures.empty());
    // Not asked for again until the packs are loaded anew.
    EXPECT_TRUE(cache_->textureMap.replacementMap.requestedPaths[0].contains("a.png"));
}

TEST_F(ReplacementStreaming, ClearingWithRequestsPendingDropsThemAndNoResultReachesTheTextureThread) {
    ASSERT_TRUE(load({streamedPack({{0xA, "a.png", stream}, {0xB, "b.png", stream}, {0xC, "c.png", stream}}, {})}));
    Gate gate;
    gatePack(0, "a.png", gate);
    cacheTextures({0xA});
    ASSERT_TRUE(gate.waitUntilWaiting(1));
    cacheTextures({0xB, 0xC});
    {
        std::lock_guard lock(cache_->streamMutex);
        ASSERT_EQ(cache_->streamRequests.size(), 2u);
    }
    // Clearing waits for the busy worker, whose gate opens once the requests are dropped.
    std::thread opener([&] {
        while (true) {
            {
                std::lock_guard lock(cache_->streamMutex);
                if (cache_->streamRequests.empty()) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        gate.open();
    });
    cache_->clearReplacements();
    opener.join();
    cacheTextures({0xD});
    EXPECT_EQ(gate.loads(), std::vector<std::string>{"a.png"});
    for (uint64_t hash : {0xA, 0xB, 0xC}) {
        EXPECT_EQ(slot(hash).replacement, nullptr);
    }
    std::lock_guard lock(cache_->textureMapMutex);
    EXPECT_TRUE(cache_->textureMap.replacementMap.loadedTextures.empty());
    std::lock_guard uploadLock(cache_->uploadMutex);
    EXPECT_TRUE(cache_->streamResultQueue.empty());
    EXPECT_EQ(cache_->getStreamLoadTimeAverage(), 0u);
}

TEST_F(ReplacementStreaming, ARequestForAPackThatIsGoneIsCountedAndDropped) {
    request(5, "a.png");
    cache_->waitForStreamWorkers(false);
    EXPECT_EQ(streamLoadCount(), 1u);
    std::lock_guard lock(cache_->uploadMutex);
    EXPECT_TRUE(cache_->streamResultQueue.empty());
}

// Preloaded files are read by the workers during the load and stay resident.
TEST_F(ReplacementStreaming, PreloadedFilesAreLoadedBeforeTheLoadReturnsAndStayResident) {
    const Ulvo::ReplacementDatabase preloaded =
        database({{0xA, "a.png", ReplacementOperation::Preload}, {0xB, "b.png", ReplacementOperation::Preload}});
    const fs::path pack = writePack("preload", &preloaded, {{"a.png", solidPng(16, 16)}, {"b.png", solidPng(8, 8)}});
    cache_->setReplacementMemoryBudget(0);
    ASSERT_TRUE(load({pack}));
    EXPECT_EQ(streamLoadCount(), 2u);
    cacheTextures({0xA});
    const Ulvo::Texture* a = slot(0xA).replacement;
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(slot(0xA).managed);
    uint64_t used = 0;
    uint64_t cached = 0;
    uint64_t limit = 0;
    cache_->getMemoryStats(used, cached, limit);
    EXPECT_EQ(used, 16u * 256 + 8u * 256);  // both resident, over a budget of 0
    EXPECT_EQ(cached, used);
}

// The line index of the first call that contains `text` at or after `from`; the call count
// when there is none.
size_t indexOf(const std::vector<std::string>& calls, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < calls.size(); i++) {
        if (calls[i].find(text) != std::string::npos) {
            return i;
        }
    }
    return calls.size();
}

TEST_F(ReplacementStreaming, ATextureLoadedOnTheSpotIsCopiedInTheBatchsCopyListAndMadeReadableOnItsDirectList) {
    ASSERT_TRUE(load({streamedPack({{0xA, "a.png", ReplacementOperation::Stall}}, {})}));
    log_->clear();
    cacheTextures({0xA});
    const Ulvo::Texture* replacement = slot(0xA).replacement;
    ASSERT_NE(replacement, nullptr);
    const std::string name = test_support::objectName(replacement->decodedTexture.get());
    const std::vector<std::string> calls = log_->calls();
    const size_t copy = indexOf(calls, "commandList#2.copyTextureRegion({type=1, texture=" + name + ",");
    const size_t copyEnd = indexOf(calls, "commandList#2.end()");
    EXPECT_LT(copy, copyEnd);
    const size_t readable = indexOf(calls, "commandList#1.barriers(3, null, [{texture=" + name + ", layout=2}])");
    const size_t fenceWait = indexOf(calls, "commandQueue#1.waitForCommandFence");
    EXPECT_LT(copyEnd, readable);
    EXPECT_LT(readable, fenceWait);
    // Its staging buffer lives until the batch's GPU work is done, and goes then.
    EXPECT_LT(fenceWait, indexOf(calls, ".destroy()"));
    const size_t stagingDestroyed = static_cast<size_t>(
        std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(fenceWait), calls.end(), [](const std::string& call) {
            return call.starts_with("buffer#") && call.ends_with(".destroy()");
        }));
    EXPECT_EQ(stagingDestroyed, 1u);
}

TEST_F(ReplacementStreaming, ABatchOfStreamResultsAloneRecordsBothListsAndPublishesNoTexture) {
    ASSERT_TRUE(load({streamedPack({{0xA, "a.png", stream}}, {})}));
    cache_->setReplacementMemoryBudget(uint64_t{1} << 30);  // unused, it stays within the budget
    log_->clear();
    request(0, "a.png");
    // The texture thread keeps a streamed texture in the replacement map as soon as it takes its
    // result, before it records the batch's lists: wait for the texture, then for its barrier on
    // the direct list and the fence wait after it (a fence wait alone may be an earlier batch's).
    auto loadedName = [&] {
        std::lock_guard lock(cache_->textureMapMutex);
        const Ulvo::Texture* loaded = cache_->textureMap.replacementMap.findLoadedTexture(0, "a.png");
        return loaded != nullptr ? test_support::objectName(loaded->decodedTexture.get()) : std::string();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string name;
    while ((name = loadedName()).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(name.empty());
    const std::string readable = "commandList#1.barriers(3, null, [{texture=" + name + ", layout=2}])";
    std::vector<std::string> calls = log_->calls();
    auto fenceWaitAfterTheBarrier = [&] {
        calls = log_->calls();
        const size_t barrier = indexOf(calls, readable);
        return barrier < calls.size() && indexOf(calls, "commandQueue#1.waitForCommandFence", barrier) < calls.size();
    };
    while (!fenceWaitAfterTheBarrier() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(indexOf(calls, "commandQueue#2.executeCommandLists([commandList#2]"), indexOf(calls, readable));
    EXPECT_LT(indexOf(calls, readable), calls.size());
    std::lock_guard lock(cache_->textureMapMutex);
    EXPECT_TRUE(cache_->textureMap.hashMap.empty());
}

// Threads as the renderer runs them: checked for races by the sanitizer runs of the test script.
class ReplacementThreads : public ReplacementStreaming {};

TEST_F(ReplacementThreads, PacksLoadedClearedAndReloadedWhileTexturesStream) {
    std::vector<Entry> entries;
    std::vector<std::string> lowMips;
    for (uint64_t hash = 1; hash <= 24; hash++) {
        const std::string path = "t" + std::to_string(hash % 12) + ".png";
        entries.push_back({hash, path, hash % 3 == 0 ? ReplacementOperation::Stall : stream});
        lowMips.push_back(path);
    }
    const fs::path pack = streamedPack(entries, lowMips);
    cache_->setReplacementMemoryBudget(32 * 256 * 4);
    std::atomic<bool> done = false;
    std::thread state([&] {
        // As the State's texture manager: a hash is queued again only after its eviction.
        std::set<uint64_t> cached;
        std::vector<uint64_t> evicted;
        uint64_t submission = 0;
        while (!done) {
            for (uint64_t hash = 1; hash <= 24; hash++) {
                if (cached.insert(hash).second) {
                    cache_->queueGPUUpload(hash, submission, nullptr, 0, 8, 8, 0, Ulvo::LoadTile{}, false);
                }
            }
            cache_->waitForUploadQueue();
            submission += 20;
            cache_->incrementLock();
            cache_->evictTextures(submission, evicted);
            cache_->decrementLock();
            for (uint64_t hash : evicted) {
                cached.erase(hash);
            }
        }
    });
    for (int round = 0; round < 15; round++) {
        ASSERT_TRUE(load({pack}));
        if (round % 3 == 2) {
            cache_->clearReplacements();
        }
    }
    done = true;
    state.join();
    cache_->clearReplacements();
    uint64_t used = 1;
    uint64_t cached = 1;
    uint64_t limit = 0;
    cache_->getMemoryStats(used, cached, limit);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(cached, 0u);
}

// Destroyed at once, while workers are starting, waiting or loading: the destructor returns.
TEST_F(ReplacementThreads, ACacheDestroyedWithBusyWorkersStopsThemAll) {
    const fs::path pack = streamedPack({{1, "a.png", stream}, {2, "b.png", stream}, {3, "c.png", stream}}, {});
    for (int i = 0; i < 30; i++) {
        cache_ = std::make_unique<Ulvo::TextureCache>(&directWorker_, &copyWorker_, 3, &shaderLibrary_);
        if (i % 2 == 1) {
            ASSERT_TRUE(load({pack}));
            for (int r = 0; r < 20; r++) {
                request(0, r % 2 == 0 ? "a.png" : "b.png");
            }
        }
        cache_.reset();
    }
}

}  // namespace

}  // namespace replacement_streaming_test
