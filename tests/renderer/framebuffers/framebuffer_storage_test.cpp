// Framebuffer storage on the recording backend: the framebuffers made for a pair of targets,
// reuse by key, and removal of every pair a target belongs to.
#include "ulvo/framebuffer_storage.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "recording_transfer_fixture.h"

namespace framebuffer_tests {
namespace framebuffer_storage_test {
namespace {

using Ulvo::RenderFramebufferEntry;
using Ulvo::RenderFramebufferKey;
using Ulvo::RenderFramebufferStorage;
using Ulvo::RenderTarget;
using Ulvo::RenderTargetKey;

// Builds the log line expected for one createFramebuffer call. Only the attachments, the read-only
// flag and the resulting name vary; both view fields are expected to be null. A missing attachment
// is passed as the text "null", and a colour one carries its own brackets because it is logged as
// a list, as in "[texture#1]".
std::string framebufferCall(const std::string& colour, const std::string& depth, bool readOnly,
                            const std::string& name) {
    return "device#1.createFramebuffer({colorAttachments=" + colour +
           ", colorAttachmentViews=null, depthAttachment=" + depth +
           ", depthAttachmentView=null, depthAttachmentReadOnly=" + (readOnly ? "true" : "false") + "}, " + name + ")";
}

class FramebufferStorageTest : public RecordingTransferTest {
protected:
    FramebufferStorageTest() : storage_(device_.get()) {}

    // A sized target with the next texture name; the log is cleared.
    RenderTarget& target(uint32_t usage) {
        // The address comes from the count before the push, so the first target sits at 0x100000
        // and the second at 0x101000. Holding the targets through unique_ptr keeps the returned
        // references valid when the vector grows.
        targets_.push_back(std::make_unique<RenderTarget>(0x100000 + 0x1000 * targets_.size(), usage,
                                                          vantle::RenderMultisampling(), false));
        targets_.back()->resize(worker_, 64, 64);
        // Drops what the resize logged, so a test that compares the whole log sees just the calls
        // made after its last target.
        log_->clear();
        return *targets_.back();
    }

    // Builds a key from addresses alone; width 320 and size 2 are fixed and need not match the 64
    // by 64 targets. Address 0 leaves that half of the key at its default, which stands for an
    // absent attachment.
    static RenderFramebufferKey pairKey(uint32_t colour, uint32_t depth, uint32_t discriminator = 0) {
        RenderFramebufferKey key;
        if (colour != 0) {
            key.colorKey = RenderTargetKey(colour, 320, 2, RenderTarget::usageColor);
        }
        if (depth != 0) {
            key.depthKey = RenderTargetKey(depth, 320, 2, RenderTarget::usageDepth);
        }
        key.discriminator = discriminator;
        return key;
    }

    RenderFramebufferStorage storage_;
    std::vector<std::unique_ptr<RenderTarget>> targets_;
};

// Fixes the byte layout the digest is taken over: four words of the colour key, four of the depth
// key, then the discriminator, 9 * 4 = 36 bytes. The depth key left at its default has to
// contribute four zero words.
TEST(RenderFramebufferKey, TheDigestIsXXH3OfTheThirtySixBytes) {
    RenderFramebufferKey key;
    key.colorKey = RenderTargetKey(0x100000, 320, 2, 1);
    key.discriminator = 3;
    const uint32_t words[9] = {0x100000, 320, 2, 1, 0, 0, 0, 0, 3};
    uint8_t bytes[36];
    std::memcpy(bytes, words, sizeof(bytes));
    EXPECT_EQ(key.hash(), XXH3_64bits(bytes, sizeof(bytes)));
    // Two keys that differ in the discriminator alone must not share a digest.
    RenderFramebufferKey other = key;
    other.discriminator = 0;
    EXPECT_NE(other.hash(), key.hash());
}

TEST_F(FramebufferStorageTest, AColourOnlyPairGetsOneFramebufferWithoutADepthTwin) {
    RenderTarget& colour = target(RenderTarget::usageColor);  // texture#1
    RenderFramebufferEntry* entry = storage_.get(pairKey(0x100000, 0), &colour, nullptr);
    EXPECT_EQ(log_->calls(), (Strings{framebufferCall("[texture#1]", "null", false, "framebuffer#1")}));
    EXPECT_EQ(entry->colorTarget, &colour);
    EXPECT_EQ(entry->depthTarget, nullptr);
    EXPECT_NE(entry->framebuffer, nullptr);
    EXPECT_EQ(entry->readOnlyDepthFramebuffer, nullptr);
    EXPECT_EQ(entry->key.hash(), pairKey(0x100000, 0).hash());
}

TEST_F(FramebufferStorageTest, APairWithDepthGetsAWritableAndAReadOnlyDepthFramebuffer) {
    RenderTarget& colour = target(RenderTarget::usageColor);  // texture#1
    RenderTarget& depth = target(RenderTarget::usageDepth);   // texture#2
    // The depth key says 0x200000 although the target was made at 0x101000: the entry is filed
    // under the key it is given, whatever the target's own address.
    RenderFramebufferEntry* entry = storage_.get(pairKey(0x100000, 0x200000), &colour, &depth);
    EXPECT_EQ(log_->calls(), (Strings{
                                 framebufferCall("[texture#1]", "texture#2", false, "framebuffer#1"),
                                 framebufferCall("[texture#1]", "texture#2", true, "framebuffer#2"),
                             }));
    EXPECT_EQ(entry->depthTarget, &depth);

    // Clearing the log does not restart the names, so the next framebuffers are #3 and #4. The
    // same depth target under a key without colour gets an entry and a pair of framebuffers of its
    // own.
    log_->clear();
    RenderFramebufferEntry* depthOnly = storage_.get(pairKey(0, 0x200000), nullptr, &depth);
    EXPECT_EQ(log_->calls(), (Strings{
                                 framebufferCall("null", "texture#2", false, "framebuffer#3"),
                                 framebufferCall("null", "texture#2", true, "framebuffer#4"),
                             }));
    EXPECT_NE(depthOnly, entry);
}

TEST_F(FramebufferStorageTest, AKnownKeyReturnsItsEntryUnchangedWhateverTargetsAreGiven) {
    RenderTarget& colour = target(RenderTarget::usageColor);
    RenderTarget& otherColour = target(RenderTarget::usageColor);
    RenderTarget& depth = target(RenderTarget::usageDepth);
    RenderFramebufferEntry* entry = storage_.get(pairKey(0x100000, 0), &colour, nullptr);
    log_->clear();
    // On a hit the target arguments are ignored: nothing is created, and the entry keeps the
    // colour target and the missing depth of the first call. A caller whose targets have changed
    // must therefore remove the old ones first.
    EXPECT_EQ(storage_.get(pairKey(0x100000, 0), &otherColour, &depth), entry);
    EXPECT_TRUE(log_->calls().empty());
    EXPECT_EQ(entry->colorTarget, &colour);
    EXPECT_EQ(entry->depthTarget, nullptr);
    // The discriminator makes another entry for the same pair.
    EXPECT_NE(storage_.get(pairKey(0x100000, 0, 1), &colour, nullptr), entry);
    EXPECT_EQ(storage_.size(), 2u);
}

TEST_F(FramebufferStorageTest, RemovingATargetRemovesExactlyThePairsItBelongsTo) {
    RenderTarget& depth = target(RenderTarget::usageDepth);          // texture#1
    RenderTarget& colourA = target(RenderTarget::usageColor);        // texture#2
    RenderTarget& colourB = target(RenderTarget::usageColor);        // texture#3
    RenderTarget& colourC = target(RenderTarget::usageColor);        // texture#4
    RenderTarget& otherDepth = target(RenderTarget::usageDepth);     // texture#5
    storage_.get(pairKey(0x101000, 0x100000), &colourA, &depth);     // framebuffer#1, #2
    storage_.get(pairKey(0x102000, 0x100000), &colourB, &depth);     // framebuffer#3, #4
    // Here the target to be removed sits in the colour slot, so a removal that looked at depth
    // slots alone would leave this entry behind.
    storage_.get(pairKey(0x100000, 0x104000), &depth, &otherDepth);  // depth as colour: #5, #6
    // Shares otherDepth with the entry before it, which shows that an entry stays when just its
    // neighbour contains the removed target.
    RenderFramebufferEntry* kept = storage_.get(pairKey(0x103000, 0x104000), &colourC, &otherDepth);  // #7, #8
    log_->clear();

    storage_.removeTarget(&depth);
    EXPECT_EQ(storage_.size(), 1u);
    Strings destroyed = log_->calls();
    // Stops the test on a wrong count, because the loop below reads the calls in twos and would
    // run past the end of an odd list.
    ASSERT_EQ(destroyed.size(), 6u);
    // Each entry's read-only twin goes before its framebuffer.
    for (size_t i = 0; i < destroyed.size(); i += 2) {
        // For "framebuffer#2.destroy()" the text after the prefix is "2.destroy()", and stoi stops
        // at the dot and gives 2. Each get above created the writable framebuffer first, so
        // read-only twins have even numbers and their partners the number below.
        const int twin = std::stoi(destroyed[i].substr(std::string("framebuffer#").size()));
        EXPECT_EQ(twin % 2, 0) << destroyed[i];
        EXPECT_EQ(destroyed[i + 1], "framebuffer#" + std::to_string(twin - 1) + ".destroy()");
    }
    // The order in which entries are removed is left open, so the calls are sorted before
    // comparing. Sorting as text works while the numbers have one digit.
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (Strings{"framebuffer#1.destroy()", "framebuffer#2.destroy()", "framebuffer#3.destroy()",
                                  "framebuffer#4.destroy()", "framebuffer#5.destroy()", "framebuffer#6.destroy()"}));
    // Null targets are enough here because the key is still known; getting the same pointer back
    // shows that removing other entries did not move this one.
    EXPECT_EQ(storage_.get(pairKey(0x103000, 0x104000), nullptr, nullptr), kept);

    log_->clear();
    storage_.removeTarget(&depth);  // nothing left of it
    EXPECT_TRUE(log_->calls().empty());
    storage_.clear();
    EXPECT_EQ(storage_.size(), 0u);
    Strings cleared = log_->calls();
    std::sort(cleared.begin(), cleared.end());
    EXPECT_EQ(cleared, (Strings{"framebuffer#7.destroy()", "framebuffer#8.destroy()"}));
}

}  // namespace
}  // namespace framebuffer_storage_test
}  // namespace framebuffer_tests
