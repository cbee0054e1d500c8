// The change-texture pool on the recording backend: rounded sizes, formats, reuse of free
// entries and what each entry's descriptor sets hold.
#include "ulvo/framebuffer_change_pool.h"

#include <gtest/gtest.h>

#include "recording_transfer_fixture.h"

namespace framebuffer_tests {
namespace framebuffer_change_pool_test {
namespace {

using Ulvo::FramebufferChangePool;
using Ulvo::FramebufferChanges;

// gtest constructs a new fixture for each test, so each one starts with an empty pool and the
// first entry gets id 1. The pool, as a member of the derived class, is destroyed before the base
// fixture's members.
class ChangePoolTest : public RecordingTransferTest {
protected:
    FramebufferChanges* use(uint32_t type, uint32_t width, uint32_t height, bool highPrecision = false) {
        return pool_.use(*device_, type, width, height, highPrecision, library_);
    }

    FramebufferChangePool pool_;
};

// Builds the exact log line expected for a texture creation. Only size, format and object name
// vary; the other fields are fixed text, so a change to any of them fails the comparison.
std::string changeTexture(uint32_t width, uint32_t height, int format, const std::string& name) {
    return "device#1.createTexture({dimension=2, width=" + std::to_string(width) +
           ", height=" + std::to_string(height) +
           ", depth=1, mipLevels=1, arraySize=1, sampleCount=1, format=" + std::to_string(format) +
           ", arrangement=0, flags=0xC, committed=false}, " + name + ")";
}

// 300 rounds up to 320 (10 * 32) and 241 to 256 (8 * 32).
TEST_F(ChangePoolTest, ANewEntryIsRoundedUpTo32WithItsTexturesAndBothSets) {
    FramebufferChanges* entry = use(0, 300, 241);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->id, 1u);
    EXPECT_EQ(entry->width, 320u);
    EXPECT_EQ(entry->height, 256u);
    EXPECT_TRUE(entry->inUse);
    const std::string set =
        "device#1.createDescriptorSet({ranges=[{type=4, count=16, binding=0, "
        "immutableSampler=null}], lastRangeIsBoundless=false, boundlessRangeSize=0}, ";
    // The whole log is compared, so the order counts as well: both textures first, then each set
    // followed by its bindings. In both sets the first texture fills two neighbouring slots and
    // the second texture the third.
    EXPECT_EQ(log_->calls(), (Strings{
                                 changeTexture(320, 256, 20, "texture#1"),
                                 changeTexture(320, 256, 51, "texture#2"),
                                 set + "descriptorSet#1)",
                                 "descriptorSet#1.setTexture(10, texture#1, 2, null)",
                                 "descriptorSet#1.setTexture(11, texture#1, 2, null)",
                                 "descriptorSet#1.setTexture(12, texture#2, 2, null)",
                                 set + "descriptorSet#2)",
                                 "descriptorSet#2.setTexture(7, texture#1, 1, null)",
                                 "descriptorSet#2.setTexture(8, texture#1, 1, null)",
                                 "descriptorSet#2.setTexture(9, texture#2, 1, null)",
                             }));
}

TEST_F(ChangePoolTest, ValueTexturesTakeTheFormatOfTheirType) {
    struct Case {
        uint32_t type;
        bool highPrecision;
        int format;
    };
    // Type 0 changes format with high precision, from 20 to 11, while type 1 keeps 34 either way.
    // The second texture is 51 in all four cases.
    const Case cases[] = {{0, false, 20}, {0, true, 11}, {1, false, 34}, {1, true, 34}};
    for (const Case& c : cases) {
        // A new pool and a cleared log for each case leave no entry to reuse and only this case's
        // creations to count.
        FramebufferChangePool pool;
        log_->clear();
        ASSERT_NE(pool.use(*device_, c.type, 64, 64, c.highPrecision, library_), nullptr);
        const Strings textures = log_->callsStartingWith("device#1.createTexture");
        ASSERT_EQ(textures.size(), 2u);
        // The trailing comma makes the whole number match, so that 20 would not be found in 201.
        EXPECT_NE(textures[0].find("format=" + std::to_string(c.format) + ","), std::string::npos) << textures[0];
        EXPECT_NE(textures[1].find("format=51,"), std::string::npos);
    }
}

TEST_F(ChangePoolTest, AFreeEntryOfTheSameTypeAndRoundedSizeIsHandedOutAgain) {
    FramebufferChanges* first = use(0, 300, 241);
    pool_.release(first->id);
    log_->clear();
    // The request is for 320 x 256 although the entry was made for 300 x 241: entries are matched
    // by rounded size. The empty log shows that neither textures nor sets were made again.
    EXPECT_EQ(use(0, 320, 256), first);
    EXPECT_TRUE(first->inUse);
    EXPECT_TRUE(log_->calls().empty());
    // Another type or size class makes a new entry.
    pool_.release(first->id);
    EXPECT_NE(use(1, 320, 256), first);
    // 321 rounds up to 352, so the free 320 x 256 entry does not fit.
    EXPECT_NE(use(0, 321, 256), first);
    EXPECT_EQ(pool_.size(), 3u);
}

TEST_F(ChangePoolTest, EntriesInUseAreNotSharedUntilReleasedOrReset) {
    FramebufferChanges* first = use(0, 100, 100);
    FramebufferChanges* second = use(0, 100, 100);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->id, 2u);
    // Reset frees the entries without destroying them: the old pointers remain usable, and the
    // next two requests get the same entries back.
    pool_.reset();
    EXPECT_FALSE(first->inUse);
    EXPECT_FALSE(second->inUse);
    EXPECT_EQ(use(0, 100, 100), first);  // the lowest id first
    EXPECT_EQ(use(0, 100, 100), second);

    pool_.release(99);  // unknown: nothing changes
    EXPECT_TRUE(first->inUse);
    EXPECT_TRUE(second->inUse);
    EXPECT_EQ(pool_.get(2), second);
    EXPECT_EQ(pool_.get(99), nullptr);
    EXPECT_EQ(pool_.size(), 2u);
}

TEST_F(ChangePoolTest, AnEmptySizeMakesNoTextureAndNoEntry) {
    EXPECT_EQ(use(0, 0, 240), nullptr);
    EXPECT_EQ(use(1, 320, 0), nullptr);
    // 0xFFFFFFF0 + 31 wraps to 0xF in 32 bits, and clearing the low five bits leaves 0.
    EXPECT_EQ(use(0, 0xFFFFFFF0u, 240), nullptr);  // rounding up would wrap to 0
    EXPECT_TRUE(log_->calls().empty());
    EXPECT_EQ(pool_.size(), 0u);
    EXPECT_EQ(use(0, 1, 1)->id, 1u);  // ids are not used up by refused requests
}

}  // namespace
}  // namespace framebuffer_change_pool_test
}  // namespace framebuffer_tests
