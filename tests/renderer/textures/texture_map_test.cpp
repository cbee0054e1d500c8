// The texture map: slots and their reuse, the use list and eviction by age, replacements
// attached to slots (with the replacement map's use counts), and the versions the workload
// side compares.
#include "ulvo/texture_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace texture_map_test {

namespace {

using Ulvo::Texture;
using Ulvo::TextureMap;

std::unique_ptr<Texture> texture(uint32_t width, uint32_t height) {
    auto made = std::make_unique<Texture>();
    made->width = width;
    made->height = height;
    return made;
}

struct UseResult {
    bool found = false;
    uint32_t slot = 0xFFFFFFFF;
    Ulvo::float2 scale;
    Ulvo::uint3 size;
    bool replaced = false;
    bool hasMipmaps = true;
    bool shiftedByHalf = true;
};

UseResult use(TextureMap& map, uint64_t hash, uint64_t submission) {
    UseResult r;
    r.found = map.use(hash, submission, r.slot, r.scale, r.size, r.replaced, r.hasMipmaps, r.shiftedByHalf);
    return r;
}

// The slots of the use list, most recently used first.
std::vector<uint32_t> useOrder(const TextureMap& map) {
    std::vector<uint32_t> slots;
    for (const TextureMap::UseNode& node : map.useList) {
        slots.push_back(node.slot);
    }
    return slots;
}

struct EvictionCase {
    const char* name;
    uint64_t created;
    uint64_t lastUsed;  // equal to created: never used after its creation
    uint64_t keptAt;
    uint64_t evictedAt;
};

class TextureMapEviction : public ::testing::TestWithParam<EvictionCase> {};

// A slot idles for as long as it had been in use, at least 8 and at most 128 submissions.
TEST_P(TextureMapEviction, ASlotGoesOnceItHasIdledForItsAgeWithin8To128Submissions) {
    const EvictionCase& c = GetParam();
    TextureMap map;
    map.add(0xAB, c.created, texture(16, 16));
    if (c.lastUsed != c.created) {
        ASSERT_TRUE(use(map, 0xAB, c.lastUsed).found);
    }
    std::vector<uint64_t> evicted{99};
    EXPECT_FALSE(map.evict(c.keptAt, evicted));
    EXPECT_TRUE(evicted.empty());
    EXPECT_TRUE(use(map, 0xAB, c.lastUsed).found);  // still there (and its last use unchanged)
    EXPECT_EQ(map.versions[0], 1u);

    EXPECT_TRUE(map.evict(c.evictedAt, evicted));
    // The renderers' texture sets still name the evicted texture: the slot's version counts up.
    EXPECT_EQ(map.versions[0], 2u);
    EXPECT_EQ(map.globalVersion, 2u);
    EXPECT_EQ(evicted, std::vector<uint64_t>{0xAB});
    EXPECT_FALSE(use(map, 0xAB, c.evictedAt).found);
    EXPECT_EQ(map.textures[0], nullptr);
    EXPECT_EQ(map.hashes[0], 0u);
    EXPECT_EQ(map.usePositions[0], map.useList.end());
    EXPECT_EQ(map.freeSlots, std::vector<uint32_t>{0});
    ASSERT_EQ(map.evictedTextures.size(), 1u);
    EXPECT_EQ(map.evictedTextures[0]->width, 16u);
}

INSTANTIATE_TEST_SUITE_P(Ages, TextureMapEviction,
                         ::testing::Values(EvictionCase{"NeverUsedAgain", 100, 100, 107, 108},
                                           EvictionCase{"UsedFor50", 100, 150, 199, 200},
                                           EvictionCase{"UsedFor1000", 0, 1000, 1127, 1128}),
                         [](const auto& info) {
                             return std::string(info.param.name);
                         });

TEST(TextureMap, EvictionOfAnEmptyMapReportsNothing) {
    TextureMap map;
    std::vector<uint64_t> evicted{1, 2};
    EXPECT_FALSE(map.evict(1000, evicted));
    EXPECT_TRUE(evicted.empty());
}

// The walk from the cold end ends at the first slot used in this submission, even when a slot
// in front of it would qualify; a slot kept for another reason is passed over.
TEST(TextureMap, EvictionStopsAtTheFirstSlotUsedInTheCurrentSubmission) {
    TextureMap map;
    map.add(1, 0, texture(8, 8));  // slot 0
    map.add(2, 0, texture(8, 8));  // slot 1
    map.add(3, 0, texture(8, 8));  // slot 2, never used again
    use(map, 2, 50);
    use(map, 1, 10);  // in front, yet idle for 40 of its 10: it qualifies at 50
    // From the back: slot 2 goes, slot 1 was used in 50 and ends the walk before slot 0.
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(map.evict(50, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{3});
    EXPECT_EQ(useOrder(map), (std::vector<uint32_t>{0, 1}));
}

TEST(TextureMap, EvictionPassesOverSlotsKeptForTheirAge) {
    TextureMap map;
    map.add(1, 40, texture(8, 8));  // slot 0: created at 40, used at 45
    use(map, 1, 45);
    map.add(2, 30, texture(8, 8));  // slot 1, in front: created at 30, never used again
    std::vector<uint64_t> evicted;
    // At 50 slot 0 has idled 5 of its 8 and stays; slot 1 has idled 20 and goes.
    EXPECT_TRUE(map.evict(50, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{2});
    EXPECT_EQ(useOrder(map), std::vector<uint32_t>{0});
}

TEST(TextureMap, FreedSlotsAreReusedLastFreedFirstAndTheirVersionsKeepCounting) {
    TextureMap map;
    for (uint64_t hash = 1; hash <= 10; hash++) {
        map.add(hash, 0, texture(4, 4));  // slots 0..9
    }
    ASSERT_EQ(map.versions[5], 1u);
    ASSERT_EQ(map.versions[9], 1u);
    // Slot 5 goes at 8, slot 9 at 9 (the others stay in use).
    for (uint64_t hash = 1; hash <= 10; hash++) {
        if (hash != 6) {
            use(map, hash, 8);
        }
    }
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(map.evict(8, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{6});
    for (uint64_t hash = 1; hash <= 9; hash++) {
        use(map, hash, 17);
    }
    EXPECT_TRUE(map.evict(17, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{10});
    EXPECT_EQ(map.freeSlots, (std::vector<uint32_t>{5, 9}));
    EXPECT_EQ(map.versions[9], 2u);  // each eviction counts its slot's version
    EXPECT_EQ(map.versions[5], 2u);

    const uint32_t globalBefore = map.globalVersion;
    map.add(100, 20, texture(4, 4));
    map.add(101, 20, texture(4, 4));
    EXPECT_EQ(use(map, 100, 20).slot, 9u);
    EXPECT_EQ(use(map, 101, 20).slot, 5u);
    EXPECT_EQ(map.versions[9], 3u);
    EXPECT_EQ(map.versions[5], 3u);
    EXPECT_EQ(map.globalVersion, globalBefore + 2);
    EXPECT_EQ(map.textures.size(), 10u);  // no slot was added
    EXPECT_TRUE(map.freeSlots.empty());
}

TEST(TextureMap, UseOfAnUnknownHashAnswersSlot0AndLeavesTheUseListAlone) {
    TextureMap map;
    map.add(1, 0, texture(8, 8));
    map.add(2, 0, texture(8, 8));
    const std::vector<uint32_t> before = useOrder(map);
    UseResult r = use(map, 77, 5);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.slot, 0u);
    EXPECT_EQ(r.scale, (Ulvo::float2{1.0f, 1.0f}));
    EXPECT_FALSE(r.hasMipmaps);
    EXPECT_FALSE(r.shiftedByHalf);
    EXPECT_EQ(useOrder(map), before);
    EXPECT_EQ(map.useList.front().lastUse, 0u);
}

TEST(TextureMap, UseMovesTheSlotToTheFrontWithTheSubmission) {
    TextureMap map;
    map.add(1, 3, texture(8, 8));
    map.add(2, 3, texture(8, 8));
    EXPECT_EQ(useOrder(map), (std::vector<uint32_t>{1, 0}));
    UseResult r = use(map, 1, 9);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.slot, 0u);
    EXPECT_FALSE(r.replaced);
    EXPECT_EQ(r.size, (Ulvo::uint3{8, 8, 1}));
    EXPECT_EQ(useOrder(map), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(map.useList.front().lastUse, 9u);
    EXPECT_EQ(map.useList.size(), 2u);
}

// A replacement texture as a pack would give it.
std::unique_ptr<Texture> replacementTexture(uint32_t width, uint32_t height, uint32_t mipmaps, uint64_t memory) {
    auto made = texture(width, height);
    made->mipmaps = mipmaps;
    made->memory = memory;
    return made;
}

TEST(TextureMap, ReplacementsAreReportedOnlyWhileEnabled) {
    TextureMap map;
    map.add(1, 0, texture(32, 16));
    auto replacement = replacementTexture(128, 32, 3, 0);
    map.setReplacement(1, replacement.get(), true, false);

    UseResult r = use(map, 1, 1);
    EXPECT_TRUE(r.replaced);
    EXPECT_EQ(r.scale, (Ulvo::float2{4.0f, 2.0f}));
    EXPECT_EQ(r.size, (Ulvo::uint3{128, 32, 3}));
    EXPECT_TRUE(r.hasMipmaps);
    EXPECT_TRUE(r.shiftedByHalf);

    const std::vector<uint32_t> versions = map.versions;
    const uint32_t globalVersion = map.globalVersion;
    map.replacementsEnabled = false;
    r = use(map, 1, 2);
    EXPECT_FALSE(r.replaced);
    EXPECT_EQ(r.scale, (Ulvo::float2{1.0f, 1.0f}));
    EXPECT_EQ(r.size, (Ulvo::uint3{32, 16, 1}));
    EXPECT_FALSE(r.hasMipmaps);
    EXPECT_FALSE(r.shiftedByHalf);

    map.replacementsEnabled = true;
    r = use(map, 1, 3);
    EXPECT_TRUE(r.replaced);
    EXPECT_EQ(r.size, (Ulvo::uint3{128, 32, 3}));
    EXPECT_EQ(map.versions, versions);
    EXPECT_EQ(map.globalVersion, globalVersion);
}

TEST(TextureMap, TheSameReplacementAgainChangesOnlyTheHalfShiftFlag) {
    TextureMap map;
    map.add(1, 0, texture(32, 32));
    auto replacement = replacementTexture(64, 64, 1, 0);
    map.setReplacement(1, replacement.get(), false, false);
    ASSERT_EQ(map.versions[0], 2u);
    ASSERT_EQ(map.globalVersion, 2u);

    map.setReplacement(1, replacement.get(), true, false);
    EXPECT_EQ(map.versions[0], 2u);
    EXPECT_EQ(map.globalVersion, 2u);
    EXPECT_TRUE(map.halfShiftFlags[0]);
    UseResult r = use(map, 1, 1);
    EXPECT_TRUE(r.shiftedByHalf);
    EXPECT_FALSE(r.hasMipmaps);  // one mip level
    EXPECT_EQ(r.scale, (Ulvo::float2{2.0f, 2.0f}));

    auto other = replacementTexture(96, 32, 1, 0);
    map.setReplacement(1, other.get(), false, false);
    EXPECT_EQ(map.versions[0], 3u);
    EXPECT_EQ(map.globalVersion, 3u);
    EXPECT_EQ(use(map, 1, 2).scale, (Ulvo::float2{3.0f, 1.0f}));
}

TEST(TextureMap, AReplacementForAnUnknownHashChangesNothing) {
    TextureMap map;
    map.add(1, 0, texture(32, 32));
    auto replacement = replacementTexture(64, 64, 1, 0);
    map.setReplacement(2, replacement.get(), true, true);
    EXPECT_EQ(map.replacements[0], nullptr);
    EXPECT_EQ(map.globalVersion, 1u);
}

TEST(TextureMap, RemovingAllReplacementsCountsEachSlotOnceAndTheGlobalVersionOnce) {
    TextureMap map;
    map.add(1, 0, texture(8, 8));
    map.add(2, 0, texture(8, 8));
    map.add(3, 0, texture(8, 8));
    auto a = replacementTexture(16, 16, 1, 0);
    auto b = replacementTexture(32, 32, 1, 0);
    map.setReplacement(1, a.get(), true, false);
    map.setReplacement(3, b.get(), false, false);
    const uint32_t globalVersion = map.globalVersion;

    map.removeAllReplacements();
    EXPECT_EQ(map.globalVersion, globalVersion + 1);
    EXPECT_EQ(map.versions, (std::vector<uint32_t>{3, 1, 3}));
    for (uint64_t hash = 1; hash <= 3; hash++) {
        UseResult r = use(map, hash, 1);
        EXPECT_FALSE(r.replaced) << hash;
        EXPECT_EQ(r.size, (Ulvo::uint3{8, 8, 1})) << hash;
        EXPECT_FALSE(r.shiftedByHalf) << hash;
    }
}

// Managed replacements are the evictable ones a slot holds in the replacement map: attaching
// one counts its memory as used, and the slot's eviction or another replacement gives it back.
TEST(TextureMap, ManagedReplacementsAreAcquiredAndReleasedInTheReplacementMap) {
    TextureMap map;
    Ulvo::ReplacementMap& replacements = map.replacementMap;
    replacements.addLoadedTexture(replacementTexture(64, 64, 1, 1000), 0, "a.dds", true);
    replacements.addLoadedTexture(replacementTexture(64, 64, 1, 300), 0, "b.dds", true);
    Texture* a = replacements.findLoadedTexture(0, "a.dds");
    Texture* b = replacements.findLoadedTexture(0, "b.dds");
    ASSERT_EQ(replacements.poolCachedBytes, 1300u);
    ASSERT_EQ(replacements.poolUsedBytes, 0u);

    map.add(1, 0, texture(32, 32));
    map.add(2, 0, texture(32, 32));
    map.setReplacement(1, a, false, true);
    map.setReplacement(2, a, false, true);
    EXPECT_EQ(replacements.poolUsedBytes, 1000u);  // counted once, however many slots use it
    EXPECT_EQ(replacements.textureIndex.at(a)->useCount, 2);
    EXPECT_EQ(replacements.unusedReplacements, std::list<Texture*>{b});

    // Slot 0 switches to b: a loses one user, b gains its first.
    map.setReplacement(1, b, false, true);
    EXPECT_EQ(replacements.textureIndex.at(a)->useCount, 1);
    EXPECT_EQ(replacements.poolUsedBytes, 1300u);
    EXPECT_TRUE(replacements.unusedReplacements.empty());

    // Slot 1 (hash 2) is evicted: a is unused again, at the front of the list.
    use(map, 1, 20);
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(map.evict(20, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{2});
    EXPECT_EQ(replacements.textureIndex.at(a)->useCount, 0);
    EXPECT_EQ(replacements.poolUsedBytes, 300u);
    EXPECT_EQ(replacements.unusedReplacements, std::list<Texture*>{a});
    EXPECT_EQ(map.replacements[1], nullptr);
    EXPECT_FALSE(map.managedFlags[1]);
    EXPECT_EQ(map.scales[1], (Ulvo::float2{1.0f, 1.0f}));
}

// An unmanaged replacement (a preloaded texture or a low-mip placeholder) is never counted.
TEST(TextureMap, UnmanagedReplacementsAreNotCountedAsUsed) {
    TextureMap map;
    map.replacementMap.addLoadedTexture(replacementTexture(64, 64, 1, 500), 0, "a.dds", true);
    Texture* a = map.replacementMap.findLoadedTexture(0, "a.dds");
    map.add(1, 0, texture(32, 32));
    map.setReplacement(1, a, false, false);
    EXPECT_EQ(map.replacementMap.poolUsedBytes, 0u);
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(map.evict(8, evicted));
    EXPECT_EQ(map.replacementMap.textureIndex.at(a)->useCount, 0);
    EXPECT_EQ(map.replacementMap.poolUsedBytes, 0u);
}

}  // namespace

}  // namespace texture_map_test
