// The render-target manager: keys and their digests, finding and creating targets, overrides,
// destroying every target, the settings new targets take, and lookups while another thread
// inserts.
#include "ulvo/render_target_manager.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "recording_transfer_fixture.h"

namespace framebuffer_tests {
namespace render_target_manager_test {
namespace {

using Ulvo::RenderTarget;
using Ulvo::RenderTargetKey;
using Ulvo::RenderTargetManager;

// Keys from this helper differ in their address alone, so a test that needs another width or usage
// spells the whole key out.
RenderTargetKey colorKey(uint32_t address) {
    return {address, 320, 2, RenderTarget::usageColor};
}

TEST(RenderTargetKey, TheDigestIsXXH3OfTheFourWordsInOrder) {
    const RenderTargetKey key(0x100000, 320, 2, RenderTarget::usageDepth);
    // The usage appears here as the plain number 2, so the test fixes the numeric value of
    // usageDepth as well as the order of the words.
    const uint32_t words[4] = {0x100000, 320, 2, 2};
    uint8_t bytes[16];
    // The digest covers the words as they lie in memory, four times 4 bytes with nothing between
    // them, so a reordered or widened key field would change it.
    std::memcpy(bytes, words, sizeof(bytes));
    EXPECT_EQ(key.hash(), XXH3_64bits(bytes, sizeof(bytes)));
    // Usage alone must change the digest: colour and depth targets can share an address and still
    // be separate targets.
    EXPECT_NE(key.hash(), RenderTargetKey(0x100000, 320, 2, RenderTarget::usageColor).hash());
}

TEST(RenderTargetKey, AKeyWithoutWidthOrUsageIsEmpty) {
    EXPECT_TRUE(RenderTargetKey().isEmpty());
    EXPECT_TRUE(RenderTargetKey(0x100000, 0, 2, 1).isEmpty());
    EXPECT_TRUE(RenderTargetKey(0x100000, 320, 2, 0).isEmpty());
    // Zero is a valid address and a valid third word; neither makes a key empty.
    EXPECT_FALSE(RenderTargetKey(0, 320, 0, 1).isEmpty());
}

TEST(RenderTargetManager, ANewKeyGetsAnEmptyTargetAndTheSameKeyTheSameTarget) {
    RenderTargetManager manager;
    RenderTarget* target = manager.get(colorKey(0x100000), false);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->isEmpty());
    EXPECT_EQ(target->address, 0x100000u);
    EXPECT_EQ(target->usage, RenderTarget::usageColor);
    // The 320 in the key is not copied to the target. The target's own width is that of its
    // texture, which does not exist until a resize.
    EXPECT_EQ(target->width, 0u);
    EXPECT_EQ(manager.get(colorKey(0x100000), false), target);
    // The second argument asks to skip overrides; with none set, both forms of the lookup give the
    // same target.
    EXPECT_EQ(manager.get(colorKey(0x100000), true), target);

    RenderTarget* depth = manager.get({0x100000, 320, 2, RenderTarget::usageDepth}, false);
    EXPECT_NE(depth, target);
    EXPECT_EQ(depth->usage, RenderTarget::usageDepth);
    EXPECT_NE(manager.get({0x100000, 640, 2, RenderTarget::usageColor}, false), target);  // another width
}

TEST(RenderTargetManager, AnOverrideRedirectsLookupsThatDoNotSkipIt) {
    RenderTargetManager manager;
    RenderTarget* managed = manager.get(colorKey(0x100000), false);
    // The test owns this target. The manager returns this object's own address below, so an
    // override is held as a pointer and not as a copy.
    RenderTarget interpolation(0x100000, RenderTarget::usageColor, {}, false);

    manager.setOverride(colorKey(0x100000), &interpolation);
    EXPECT_EQ(manager.get(colorKey(0x100000), false), &interpolation);
    // The managed target stays in place underneath the override and can still be reached by
    // skipping it.
    EXPECT_EQ(manager.get(colorKey(0x100000), true), managed);
    // Whichever of the two lookups runs first creates the target and the other finds it, so the
    // unspecified order of argument evaluation does not matter.
    EXPECT_EQ(manager.get(colorKey(0x200000), false), manager.get(colorKey(0x200000), true));  // other keys

    RenderTarget other(0x100000, RenderTarget::usageColor, {}, false);
    manager.setOverride(colorKey(0x100000), &other);  // replaces
    EXPECT_EQ(manager.get(colorKey(0x100000), false), &other);

    manager.removeOverride(colorKey(0x100000));
    // Removing the override uncovers the very target that was there before, not a fresh one.
    EXPECT_EQ(manager.get(colorKey(0x100000), false), managed);
    EXPECT_EQ(manager.get(colorKey(0x100000), true), managed);
    manager.removeOverride(colorKey(0x300000));  // no override: nothing changes
    EXPECT_EQ(manager.get(colorKey(0x100000), false), managed);
}

// An override of a key never looked up creates no managed target until one is asked for.
TEST(RenderTargetManager, AnOverrideCanPrecedeTheManagedTarget) {
    RenderTargetManager manager;
    RenderTarget interpolation(0x100000, RenderTarget::usageColor, {}, false);
    manager.setOverride(colorKey(0x100000), &interpolation);
    EXPECT_EQ(manager.get(colorKey(0x100000), false), &interpolation);
    // This lookup is the first to go past the override, so the managed target is made here; the
    // next one must find it again.
    RenderTarget* managed = manager.get(colorKey(0x100000), true);
    EXPECT_NE(managed, &interpolation);
    EXPECT_EQ(manager.get(colorKey(0x100000), true), managed);
}

// These tests resize targets, which needs the worker and the call log of the recording fixture.
class RenderTargetManagerGpuObjects : public RecordingTransferTest {};

TEST_F(RenderTargetManagerGpuObjects, DestroyAllDestroysEveryTargetAndKeepsTheOverrides) {
    RenderTargetManager manager;
    // Without a resize the targets would hold no textures and destroying them would leave nothing
    // to find in the log.
    manager.get(colorKey(0x100000), false)->resize(worker_, 64, 64);                            // texture#1
    manager.get({0x100000, 320, 2, RenderTarget::usageDepth}, false)->resize(worker_, 64, 64);  // texture#2
    RenderTarget interpolation(0x100000, RenderTarget::usageColor, {}, false);
    manager.setOverride(colorKey(0x100000), &interpolation);
    log_->clear();

    manager.destroyAll();
    // The prefix leaves out the views, whose names begin with textureView#.
    Strings destroyed = log_->callsStartingWith("texture#");
    // The test does not depend on the order in which the manager destroys its targets.
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (Strings{"texture#1.destroy()", "texture#2.destroy()"}));
    EXPECT_EQ(manager.get(colorKey(0x100000), false), &interpolation);
    // Emptiness is what shows that this target is new; its address would prove little, since a new
    // object can land where the old one was.
    RenderTarget* remade = manager.get(colorKey(0x100000), true);
    EXPECT_TRUE(remade->isEmpty());  // a new target for the same key
}

TEST_F(RenderTargetManagerGpuObjects, TargetsKeepTheSettingsTheyWereMadeWith) {
    RenderTargetManager manager;
    EXPECT_EQ(manager.multisampling().sampleCount, 1u);
    EXPECT_FALSE(manager.usesHDR());
    RenderTarget* before = manager.get(colorKey(0x100000), false);

    vantle::RenderMultisampling four;
    four.sampleCount = 4;
    four.sampleLocations[0] = {-2, 6};
    four.sampleLocationsEnabled = true;
    manager.setMultisampling(four);
    manager.setUsesHDR(true);
    // A second key is needed because the setters affect only targets made after them; the first
    // key would return its existing target.
    RenderTarget* after = manager.get(colorKey(0x200000), false);

    EXPECT_EQ(before->sampleCount(), 1u);
    EXPECT_FALSE(before->usesHDR);
    EXPECT_EQ(after->sampleCount(), 4u);
    EXPECT_TRUE(after->usesHDR);
    EXPECT_TRUE(after->multisampling.sampleLocationsEnabled);
    EXPECT_EQ(after->multisampling.sampleLocations[0].x, -2);
    EXPECT_EQ(after->multisampling.sampleLocations[0].y, 6);
    EXPECT_EQ(manager.get(colorKey(0x100000), false), before);  // an old target is not remade

    // Its textures follow: the older target stays single-sample, the newer has a resolved copy.
    before->resize(worker_, 32, 32);
    after->resize(worker_, 32, 32);
    EXPECT_EQ(before->resolvedTexture, nullptr);
    EXPECT_NE(after->resolvedTexture, nullptr);
    EXPECT_EQ(after->format, vantle::RenderFormat::R16G16B16A16_UNORM);

    manager.destroyAll();
    // With the old target gone, the same key now gets 4 samples where it had 1 before.
    EXPECT_EQ(manager.get(colorKey(0x100000), false)->sampleCount(), 4u);  // made again with the new count
}

// The present thread looks targets up while the workload thread inserts new ones: every lookup
// finds the target the key had before and no insert is lost.
TEST(RenderTargetManager, LookupsWhileAnotherThreadInsertsFindTheirTargets) {
    RenderTargetManager manager;
    constexpr uint32_t known = 16;
    std::vector<RenderTarget*> expected;
    // The known addresses run from 0x100000 to 0x10F000 and the inserted ones start at 0x400000,
    // so the two threads never ask for the same key.
    for (uint32_t i = 0; i < known; ++i) {
        expected.push_back(manager.get(colorKey(0x100000 + i * 0x1000), false));
    }
    constexpr uint32_t inserts = 20000;
    // The flag is true before the thread starts, so the loop below cannot mistake a thread that
    // has not begun for one that is done.
    std::atomic<bool> inserting{true};
    std::thread inserter([&] {
        for (uint32_t i = 0; i < inserts; ++i) {
            manager.get(colorKey(0x400000 + i * 0x100), false);
        }
        inserting = false;
    });
    uint64_t lookups = 0;
    uint32_t mismatches = 0;
    // Testing the flag at the end gives at least one full round of lookups even if the inserter
    // finishes first.
    do {
        for (uint32_t i = 0; i < known; ++i) {
            // Mismatches are counted and checked once after the loop, so a failure gives one
            // message and not one per lookup.
            mismatches += manager.get(colorKey(0x100000 + i * 0x1000), true) != expected[i] ? 1 : 0;
            lookups += 1;
        }
    } while (inserting);
    // The thread uses the manager and the flag by reference, so it must end before either goes out
    // of scope.
    inserter.join();
    EXPECT_EQ(mismatches, 0u) << "after " << lookups << " lookups";
    // The stride of 997 samples 21 of the 20000 inserts, from 0 to 19940.
    for (uint32_t i = 0; i < inserts; i += 997) {
        RenderTarget* inserted = manager.get(colorKey(0x400000 + i * 0x100), true);
        EXPECT_EQ(inserted->address, 0x400000 + i * 0x100);
    }
}

}  // namespace
}  // namespace render_target_manager_test
}  // namespace framebuffer_tests
