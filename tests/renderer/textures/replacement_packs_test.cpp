// Loading texture packs into the texture cache: which pack supplies a texture (the last one
// listed), databases of other hash versions, packs without a database, the editable flag, the
// messages of packs that cannot be opened or read, the memory budget and clearing.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "replacement_pack_fixture.h"
#include "ulvo/tmem_hash.h"
#include "zip_builder.h"

namespace replacement_packs_test {

namespace {

using namespace replacement_packs;
using Ulvo::ReplacementOperation;
namespace fs = std::filesystem;

using ReplacementPacks = PackTest;

TEST_F(ReplacementPacks, TheLastPackListedSuppliesAHashAndAfterReloadingWithoutItTheEarlierOneDoes) {
    const Ulvo::ReplacementDatabase both = database({{0xAB, "a.png"}});
    const fs::path earlier = writePack("earlier", &both, {{"a.png", solidPng(16, 16)}});
    const fs::path later = writePack("later", &both, {{"a.png", solidPng(32, 32)}});
    cacheTextures({0xAB});

    ASSERT_TRUE(load({earlier, later}));
    EXPECT_TRUE(cache_->hasReplacement(0xAB));
    ASSERT_TRUE(eventually([&] {
        return slotLocked(0xAB).replacement != nullptr;
    }));
    EXPECT_EQ(slot(0xAB).replacement->width, 32u);

    ASSERT_TRUE(load({earlier}));
    ASSERT_TRUE(eventually([&] {
        return slotLocked(0xAB).replacement != nullptr;
    }));
    EXPECT_EQ(slot(0xAB).replacement->width, 16u);
}

TEST_F(ReplacementPacks, ANewerHashVersionOrAMissingDatabaseOffersOnlyTheLowMipCache) {
    const Ulvo::ReplacementDatabase version6 = database({{0xAB, "a.png"}}, 6);
    const fs::path newer = writePack("newer", &version6,
                                     {{"a.png", solidPng(16, 16)}, {"ulvo-low-mip-cache.bin", lowMipCache({"a.png"})}});
    const fs::path bare =
        writePack("bare", nullptr, {{"a.png", solidPng(16, 16)}, {"ulvo-low-mip-cache.bin", lowMipCache({"b.png"})}});
    cacheTextures({0xAB});
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(load({newer, bare}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(cache_->hasReplacement(0xAB));
    cacheTextures({0xCD});  // a pass of the texture thread after the load's matches
    std::lock_guard lock(cache_->textureMapMutex);
    const Ulvo::ReplacementMap& map = cache_->textureMap.replacementMap;
    EXPECT_EQ(map.lowMipTextures.size(), 2u);
    EXPECT_TRUE(map.hashVersions.empty());
    EXPECT_EQ(map.packHashVersions, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(map.poolUsedBytes, 2u * 4 * 256);
    EXPECT_EQ(map.poolCachedBytes, 2u * 4 * 256);
    EXPECT_EQ(slotLocked(0xAB).replacement, nullptr);
}

TEST_F(ReplacementPacks, OneFolderIsEditableAndOneArchiveOrTwoFoldersAreNot) {
    const Ulvo::ReplacementDatabase entries = database({{0xAB, "a.png"}});
    const fs::path folderA = writePack("a", &entries, {{"a.png", solidPng(4, 4)}});
    const fs::path folderB = writePack("b", &entries, {{"a.png", solidPng(4, 4)}});
    const std::string json = nlohmann::json(entries).dump();
    const auto archive = test_zip::buildZip({{.name = "ulvo.json", .content = json}});
    const fs::path archivePath = folder_.path() / "pack.uvz";
    writeFile(archivePath, archive.bytes);
    struct Case {
        std::vector<fs::path> packs;
        bool editable;
    };
    for (const Case& c : {Case{{folderA}, true}, Case{{archivePath}, false}, Case{{folderA, folderB}, false}}) {
        SCOPED_TRACE(c.packs.size());
        ASSERT_TRUE(load(c.packs));
        std::lock_guard lock(cache_->textureMapMutex);
        const Ulvo::ReplacementMap& map = cache_->textureMap.replacementMap;
        EXPECT_EQ(map.editable, c.editable);
        EXPECT_EQ(map.fileSystems.size(), c.packs.size());
        EXPECT_EQ(map.database.textures.size(), c.editable ? 1u : 0u);
    }
}

TEST_F(ReplacementPacks, PacksThatCannotBeOpenedEndTheLoadWithNothingActive) {
    const Ulvo::ReplacementDatabase entries = database({{0xAB, "a.png"}});
    const fs::path good = writePack("good", &entries, {{"a.png", solidPng(4, 4)}});
    const fs::path notAnArchive = folder_.path() / "not-a-zip.uvz";
    writeFile(notAnArchive, Bytes(64, 'x'));
    struct Case {
        fs::path second;
        const char* message;
    };
    const Case cases[] = {
        {folder_.path() / "missing", "Failed to identify what type of filesystem the path is.\n"},
        {notAnArchive, "Failed to load file system as a pack for replacements.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(load({good}));
        ASSERT_TRUE(cache_->hasReplacement(0xAB));
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(load({good, c.second}));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_FALSE(cache_->hasReplacement(0xAB));
        std::lock_guard lock(cache_->textureMapMutex);
        const Ulvo::ReplacementMap& map = cache_->textureMap.replacementMap;
        EXPECT_TRUE(map.fileSystems.empty());
        EXPECT_TRUE(map.resolverMaps.empty());
        EXPECT_FALSE(map.editable);
        ASSERT_EQ(map.replacementDirectories.size(), 2u);  // the list asked for stays
        EXPECT_EQ(map.replacementDirectories[1].path, c.second);
    }
}

TEST_F(ReplacementPacks, ABrokenDatabaseOrLowMipCacheIsReportedAndTheLoadGoesOn) {
    const Ulvo::ReplacementDatabase entries = database({{0xAB, "a.png"}});
    Bytes badMagic = lowMipCache({"a.png"});
    badMagic[0] = 'X';
    const fs::path brokenJson = writePack(
        "json", nullptr, {{"ulvo.json", Bytes{'{', ','}}, {"ulvo-low-mip-cache.bin", lowMipCache({"a.png"})}});
    const fs::path wrongShape = writePack("shape", nullptr, {{"ulvo.json", Bytes{'[', '1', ']'}}});
    const fs::path brokenCache =
        writePack("cache", &entries, {{"a.png", solidPng(4, 4)}, {"ulvo-low-mip-cache.bin", badMagic}});
    const fs::path comments = writePack("comments", nullptr, {{"ulvo.json", Bytes{'/', '/', '\n', '{', '}'}}});
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(load({brokenJson, wrongShape, brokenCache, comments}));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Packs are read from the last to the first.
    const std::vector<std::string> lines = {"JSON parsing error: ", "Failed to load low mip cache.\n",
                                            "JSON parsing error: ", "JSON parsing error: "};
    size_t at = 0;
    for (const std::string& line : lines) {
        at = printed.find(line, at);
        ASSERT_NE(at, std::string::npos) << printed;
        at += line.size();
    }
    EXPECT_TRUE(cache_->hasReplacement(0xAB));
    std::lock_guard lock(cache_->textureMapMutex);
    EXPECT_EQ(cache_->textureMap.replacementMap.lowMipTextures.size(), 1u);  // the broken database's pack
}

// A folder pack with a link that loops still offers the rest of its entries; an error of the
// pack's own files is labelled as the pack's, not as one of its database.
TEST_F(ReplacementPacks, ABadEntryOfAFolderPackIsSkippedAndThePackStillOffersTheRest) {
    const Ulvo::ReplacementDatabase entries = database({{0xAB, "a.png"}, {0xCD, "sub/c.png"}});
    const fs::path pack = writePack("pack", &entries, {{"a.png", solidPng(4, 4)}, {"sub/c.png", solidPng(8, 8)}});
    fs::create_symlink(pack / "loop.png", pack / "loop.png");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(load({pack}));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Skipped loop.png of texture pack " + pack.string() + ": Too many levels of symbolic links\n");
    EXPECT_TRUE(cache_->hasReplacement(0xAB));
    EXPECT_TRUE(cache_->hasReplacement(0xCD));
}

// A pack of hash version 4 lists the texture under its version-4 hash; the cache keeps it under
// its version-5 hash, and the replacement attaches there.
TEST_F(ReplacementPacks, APackOfAnOlderHashVersionAttachesToTheTextureItsHashMatches) {
    std::array<uint8_t, Ulvo::tmemBytes> tmem{};
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    Ulvo::LoadTile tile;
    tile.fmt = 2;
    tile.siz = 1;
    tile.line = 2;
    tile.tmem = 64;
    const uint32_t tlut = 0x8000;
    const uint64_t current = Ulvo::hashTMEM(tmem, tile, 16, 5, tlut, 5);
    const uint64_t version4 = Ulvo::hashTMEM(tmem, tile, 16, 5, tlut, 4);
    ASSERT_NE(current, version4);
    const Ulvo::ReplacementDatabase old = database({{version4, "old.png"}}, 4);
    const fs::path pack = writePack("old", &old, {{"old.png", solidPng(64, 20)}});

    // Cached before the load (matched by the refresh) and after it (matched in its batch).
    cache_->queueGPUUpload(current, 0, tmem.data(), Ulvo::tmemBytes, 16, 5, tlut, tile, true);
    cache_->waitForUploadQueue();
    ASSERT_TRUE(load({pack}));
    ASSERT_TRUE(eventually([&] {
        return slotLocked(current).replacement != nullptr;
    }));
    EXPECT_EQ(slot(current).replacement->width, 64u);

    // The same TMEM under another cache hash: the replacement attaches to that hash's slot, from
    // the file already loaded.
    const uint64_t other = current ^ 1;
    cache_->queueGPUUpload(other, 0, tmem.data(), Ulvo::tmemBytes, 16, 5, tlut, tile, true);
    cache_->waitForUploadQueue();
    EXPECT_EQ(slot(other).replacement, slot(current).replacement);
    // Uploaded without its decode, a texture is known by its own hash alone in every version.
    const uint64_t undecoded = current ^ 2;
    cache_->queueGPUUpload(undecoded, 0, tmem.data(), Ulvo::tmemBytes, 16, 5, tlut, tile, false);
    cache_->waitForUploadQueue();
    EXPECT_EQ(slot(undecoded).replacement, nullptr);
}

// With a budget of 0 an evictable replacement goes in the texture thread's first pass after no
// slot uses it any more; one still in use stays, and so do the low-mip placeholders.
TEST_F(ReplacementPacks, ABudgetOf0EvictsEveryReplacementNoSlotUses) {
    const Ulvo::ReplacementDatabase entries = database({{0xA1, "a.png"}, {0xB2, "b.png"}});
    const fs::path pack = writePack(
        "pack", &entries,
        {{"a.png", solidPng(16, 16)}, {"b.png", solidPng(8, 8)}, {"ulvo-low-mip-cache.bin", lowMipCache({"c.png"})}});
    cache_->setReplacementMemoryBudget(0);
    ASSERT_TRUE(load({pack}));
    cache_->queueGPUUpload(0xA1, 100, nullptr, 0, 8, 8, 0, Ulvo::LoadTile{}, false);
    cache_->queueGPUUpload(0xB2, 100, nullptr, 0, 8, 8, 0, Ulvo::LoadTile{}, false);
    cache_->waitForUploadQueue();
    const Ulvo::Texture* a = slot(0xA1).replacement;
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(slot(0xA1).managed);
    uint64_t used = 0;
    uint64_t cached = 0;
    uint64_t limit = 1;
    cache_->getMemoryStats(used, cached, limit);
    const uint64_t lowMip = 4 * 256;
    EXPECT_EQ(used, lowMip + a->memory + slot(0xB2).replacement->memory);
    EXPECT_EQ(cached, used);
    EXPECT_EQ(limit, 0u);

    // 0xA1 stays in use; 0xB2 is evicted from the cache, which releases its replacement.
    uint32_t index = 0;
    ASSERT_TRUE(cache_->useTexture(0xA1, 110, index));
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(cache_->evictTextures(110, evicted));
    ASSERT_EQ(evicted, std::vector<uint64_t>{0xB2});
    cache_->getMemoryStats(used, cached, limit);
    EXPECT_EQ(used, lowMip + a->memory);
    EXPECT_GT(cached, used);

    cacheTextures({0xC3});  // the texture thread's next pass
    cache_->getMemoryStats(used, cached, limit);
    EXPECT_EQ(used, lowMip + a->memory);
    EXPECT_EQ(cached, used);
    std::lock_guard lock(cache_->textureMapMutex);
    const Ulvo::ReplacementMap& map = cache_->textureMap.replacementMap;
    EXPECT_EQ(map.findLoadedTexture(0, "b.png"), nullptr);
    EXPECT_EQ(map.findLoadedTexture(0, "a.png"), a);
    EXPECT_FALSE(map.requestedPaths[0].contains("b.png"));  // it may be loaded again
    EXPECT_EQ(map.lowMipTextures.size(), 1u);
}

TEST_F(ReplacementPacks, ClearingLeavesNoReplacementAndEmptyPools) {
    const Ulvo::ReplacementDatabase entries =
        database({{0xA1, "a.png"}, {0xB2, "b.png", ReplacementOperation::Preload}});
    const fs::path pack = writePack(
        "pack", &entries,
        {{"a.png", solidPng(16, 16)}, {"b.png", solidPng(8, 8)}, {"ulvo-low-mip-cache.bin", lowMipCache({"c.png"})}});
    cache_->setReplacementMemoryBudget(12345);
    cacheTextures({0xA1, 0xB2});
    ASSERT_TRUE(load({pack}));
    ASSERT_TRUE(eventually([&] {
        return slotLocked(0xA1).replacement && slotLocked(0xB2).replacement;
    }));
    const uint32_t versionBefore = slot(0xA1).version;

    cache_->clearReplacements();
    uint64_t used = 1;
    uint64_t cached = 1;
    uint64_t limit = 0;
    cache_->getMemoryStats(used, cached, limit);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(cached, 0u);
    EXPECT_EQ(limit, 12345u);
    EXPECT_EQ(slot(0xA1).replacement, nullptr);
    EXPECT_EQ(slot(0xB2).replacement, nullptr);
    EXPECT_GT(slot(0xA1).version, versionBefore);
    EXPECT_FALSE(cache_->hasReplacement(0xA1));
    std::lock_guard lock(cache_->textureMapMutex);
    const Ulvo::ReplacementMap& map = cache_->textureMap.replacementMap;
    EXPECT_TRUE(map.loadedTextures.empty());
    EXPECT_TRUE(map.lowMipTextures.empty());
    EXPECT_TRUE(map.fileSystems.empty());
    EXPECT_TRUE(map.hashVersions.empty());
    // Two loaded textures and the placeholder wait for the end of the last lock.
    EXPECT_EQ(cache_->textureMap.evictedTextures.size(), 3u);
}

}  // namespace

}  // namespace replacement_packs_test
