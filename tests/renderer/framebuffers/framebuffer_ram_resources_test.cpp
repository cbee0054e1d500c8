// A framebuffer's RAM transfer resources on the recording backend: the exact GPU work of
// uploads and write-backs, the buffers they reuse and grow, the order in which read-backs are
// consumed, the hand-over between workloads and what a failed buffer stops.
//
// The recorded pass library's pipelines are pipeline#1 to pipeline#6 with layouts
// pipelineLayout#1 to #6, in FramebufferPassKind order: clear, compare, full, write colour,
// write depth, write depth multisampled.
#include "ulvo/framebuffer_ram_resources.h"

#include <gtest/gtest.h>

#include <numeric>

#include "recording_transfer_fixture.h"

namespace framebuffer_tests {
namespace framebuffer_ram_resources_test {
namespace {

using Ulvo::FramebufferRAMResources;
using Ulvo::RAMUploadEntry;

// The values wrap after 255, so a 400-byte sequence starting at 1 reaches 255, then 0, and begins
// again. Different first values keep the buffers of one test apart.
std::vector<uint8_t> sequence(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Gives every test one 20 by 10 pool entry to upload into and a resources object that has made
// nothing yet. Object numbers in the expected calls follow from this set-up: the next texture is
// texture#3, the next descriptor set descriptorSet#3 and the first buffer buffer#1.
class RAMResourcesTest : public RecordingTransferTest {
protected:
    explicit RAMResourcesTest(test_support::RecordingBackendSettings settings = {}, bool hdr = false)
        : RecordingTransferTest(std::move(settings), hdr) {
        entry_ = pool_.use(*device_, 0, 20, 10, false, library_);  // texture#1, texture#2, descriptorSet#1, #2
        // Clearing drops the recorded calls but doesn't restart the numbering, which is why the
        // first set a test makes is descriptorSet#3.
        log_->clear();
    }

    // Stages exactly the bytes the image needs and uploads them into the fixture's entry,
    // returning the changed pixel count. The staged bytes start at 1 each time, so two uploads of
    // one size carry equal data; a count of changes therefore has to come from the count read-back
    // buffer, not from the contents.
    uint32_t upload(uint32_t width, uint32_t rows, uint32_t siz, bool noCompare, uint32_t fmt = 0) {
        // Kept in a member so that a test can still compare the staged bytes with the upload
        // buffer after the call.
        staging_ = sequence(Ulvo::ramImageBytes(width, rows, siz), 1);
        return resources_.uploadChanges(worker_, *entry_, width, rows, siz, fmt, staging_, noCompare, library_);
    }

    Ulvo::FramebufferChangePool pool_;
    // Points at what pool_ returned in the constructor; the tests only ever upload into this one
    // entry.
    Ulvo::FramebufferChanges* entry_ = nullptr;
    FramebufferRAMResources resources_;
    std::vector<uint8_t> staging_;
};

// With nothing to compare with, the full pass (pipeline#3) runs and the result is simply 20 * 10 =
// 200, so the command list is neither submitted nor waited for.
TEST_F(RAMResourcesTest, AWorkloadsFirstUploadDecodesEveryPixelOfTheStagedRows) {
    // Without noCompare too: there is no earlier upload in the workload to compare with.
    EXPECT_EQ(upload(20, 10, 2, false), 200u);
    // The 4-byte pair, buffer#1 and buffer#2, holds the change count and its read-back; buffer#3
    // and buffer#4 are the RAM image and its upload buffer, 20 * 10 * 2 = 400 bytes each. Groups
    // cover 8 by 8 pixels, rounded up, so 20 by 10 becomes dispatch(3, 2, 1). The 36 bytes of
    // constants are nine words, with the width, rows, fmt and siz in the third to sixth.
    EXPECT_EQ(log_->calls(),
              (Strings{
                  "device#1.createBuffer({size=4, heapType=1, flags=0x204, committed=false}, buffer#1)",
                  "device#1.createBuffer({size=4, heapType=3, flags=0x0, committed=false}, buffer#2)",
                  "device#1.createDescriptorSet({ranges=[{type=8, count=16, binding=0, immutableSampler=null}], "
                  "lastRangeIsBoundless=false, boundlessRangeSize=0}, descriptorSet#3)",
                  "descriptorSet#3.setBuffer(3, buffer#1, 0, {structureByteStride=4, firstElement=0}, null)",
                  "device#1.createBuffer({size=400, heapType=1, flags=0x214, committed=false}, buffer#3)",
                  "device#1.createBuffer({size=400, heapType=2, flags=0x0, committed=false}, buffer#4)",
                  "device#1.createDescriptorSet({ranges=[{type=4, count=16, binding=0, immutableSampler=null}], "
                  "lastRangeIsBoundless=false, boundlessRangeSize=0}, descriptorSet#4)",
                  "buffer#3.createBufferFormattedView(46, bufferFormattedView#1)",
                  "descriptorSet#4.setBuffer(4, buffer#3, 0, null, bufferFormattedView#1)",
                  "descriptorSet#4.setBuffer(6, buffer#1, 0, {structureByteStride=4, firstElement=0}, null)",
                  "buffer#4.map(0, null)",
                  "buffer#4.unmap(0, {begin=0, end=400})",
                  "commandList#1.barriers(4, [{buffer=buffer#3, access=2}], null)",
                  "commandList#1.copyBufferRegion({buffer=buffer#3, offset=0}, {buffer=buffer#4, offset=0}, 400)",
                  "commandList#1.barriers(2, [{buffer=buffer#3, access=1}], "
                  "[{texture=texture#1, layout=1}, {texture=texture#2, layout=1}])",
                  "commandList#1.setPipeline(pipeline#3)",
                  "commandList#1.setComputePipelineLayout(pipelineLayout#3)",
                  "commandList#1.setComputePushConstants(0, [0, 0, 20, 10, 0, 2, 0, 0, 0], 0, 36)",
                  "commandList#1.setComputeDescriptorSet(descriptorSet#4, 0)",
                  "commandList#1.setComputeDescriptorSet(descriptorSet#2, 1)",
                  "commandList#1.dispatch(3, 2, 1)",
                  "commandList#1.barriers(1, null, [{texture=texture#1, layout=2}, {texture=texture#2, layout=2}])",
              }));
    // The log shows only that the upload buffer was mapped and unmapped; this checks that the
    // staged bytes really were written into it.
    EXPECT_EQ(bufferBytes(*resources_.uploads[0].uploadBuffer, 400), staging_);
    EXPECT_EQ(resources_.uploadCount, 1u);
}

// The second upload of a workload has an earlier image to compare with, so it runs the compare
// pass and must wait for the GPU before it can return a count.
TEST_F(RAMResourcesTest, AComparingUploadCountsTheChangedPixelsWithOneSynchronousReadBack) {
    upload(20, 10, 2, true);
    // The four bytes are the little-endian 32-bit value 17. It differs from the 200 pixels of the
    // image, so a full upload's result can't be mistaken for it.
    fillBuffer(*resources_.countReadback, {17, 0, 0, 0});  // what the compare pass would leave
    log_->clear();
    EXPECT_EQ(upload(20, 10, 2, false), 17u);
    // Order matters here. The count is cleared and a barrier follows before the compare pass adds
    // to it; the count is copied only after that pass, behind another barrier. The list is then
    // ended, executed and waited for before buffer#2 is mapped, and begun again so that the caller
    // can go on recording. The empty range on unmap says that the CPU wrote nothing. The count
    // buffers of the first upload are used again, so only buffer#5 and buffer#6 are new.
    EXPECT_EQ(log_->calls(),
              (Strings{
                  "device#1.createBuffer({size=400, heapType=1, flags=0x214, committed=false}, buffer#5)",
                  "device#1.createBuffer({size=400, heapType=2, flags=0x0, committed=false}, buffer#6)",
                  "device#1.createDescriptorSet({ranges=[{type=4, count=16, binding=0, immutableSampler=null}], "
                  "lastRangeIsBoundless=false, boundlessRangeSize=0}, descriptorSet#5)",
                  "buffer#5.createBufferFormattedView(46, bufferFormattedView#2)",
                  "descriptorSet#5.setBuffer(4, buffer#5, 0, null, bufferFormattedView#2)",
                  "descriptorSet#5.setBuffer(6, buffer#1, 0, {structureByteStride=4, firstElement=0}, null)",
                  // The previous upload's RAM image, through the view it was read with itself.
                  "descriptorSet#5.setBuffer(5, buffer#3, 0, null, bufferFormattedView#1)",
                  "buffer#6.map(0, null)",
                  "buffer#6.unmap(0, {begin=0, end=400})",
                  "commandList#1.barriers(2, [{buffer=buffer#1, access=2}], null)",
                  "commandList#1.setPipeline(pipeline#1)",
                  "commandList#1.setComputePipelineLayout(pipelineLayout#1)",
                  "commandList#1.setComputeDescriptorSet(descriptorSet#3, 0)",
                  "commandList#1.dispatch(1, 1, 1)",
                  "commandList#1.barriers(2, [{buffer=buffer#1, access=2}], null)",
                  "commandList#1.barriers(4, [{buffer=buffer#5, access=2}], null)",
                  "commandList#1.copyBufferRegion({buffer=buffer#5, offset=0}, {buffer=buffer#6, offset=0}, 400)",
                  "commandList#1.barriers(2, [{buffer=buffer#5, access=1}, {buffer=buffer#3, access=1}], "
                  "[{texture=texture#1, layout=1}, {texture=texture#2, layout=1}])",
                  "commandList#1.setPipeline(pipeline#2)",
                  "commandList#1.setComputePipelineLayout(pipelineLayout#2)",
                  "commandList#1.setComputePushConstants(0, [0, 0, 20, 10, 0, 2, 0, 0, 0], 0, 36)",
                  "commandList#1.setComputeDescriptorSet(descriptorSet#5, 0)",
                  "commandList#1.setComputeDescriptorSet(descriptorSet#2, 1)",
                  "commandList#1.dispatch(3, 2, 1)",
                  "commandList#1.barriers(1, null, [{texture=texture#1, layout=2}, {texture=texture#2, layout=2}])",
                  "commandList#1.barriers(4, [{buffer=buffer#1, access=1}, {buffer=buffer#2, access=2}], null)",
                  "commandList#1.copyBufferRegion({buffer=buffer#2, offset=0}, {buffer=buffer#1, offset=0}, 4)",
                  "commandList#1.end()",
                  "commandQueue#1.executeCommandLists([commandList#1], null, null, commandFence#1)",
                  "commandQueue#1.waitForCommandFence(commandFence#1)",
                  "commandList#1.begin()",
                  "buffer#2.map(0, {begin=0, end=4})",
                  "buffer#2.unmap(0, {begin=0, end=0})",
              }));
}

// Changes only the extent and pixel size and checks what is derived from them: the capacity, the
// view's format, the group count and the constants.
TEST_F(RAMResourcesTest, UploadsReadRAMWordsWithTheFormatOfTheirPixelSize) {
    struct Case {
        uint32_t width;
        uint32_t rows;
        uint32_t siz;
        uint32_t bytes;
        const char* view;
        const char* dispatch;
    };
    // A pixel takes 4 bits at siz 0, and each step up doubles that. Twenty pixels at siz 0 are 10
    // bytes a row, so three rows need 30 bytes; 33 pixels in one row need 33 / 8 rounded up, which
    // is 5 groups. Sizes 0 and 1 share one view format.
    const Case cases[] = {
        {20, 10, 2, 400, "46", "dispatch(3, 2, 1)"},
        {8, 8, 3, 256, "35", "dispatch(1, 1, 1)"},
        {33, 1, 1, 33, "51", "dispatch(5, 1, 1)"},
        {20, 3, 0, 30, "51", "dispatch(3, 1, 1)"},
    };
    for (const Case& c : cases) {
        // Each case needs fresh resources: buffers never shrink, so the 400 bytes of the first
        // case would otherwise still be the capacity in the later, smaller ones.
        FramebufferRAMResources resources;
        staging_ = sequence(c.bytes, 0);
        log_->clear();
        EXPECT_EQ(resources.uploadChanges(worker_, *entry_, c.width, c.rows, c.siz, 0, staging_, true, library_),
                  c.width * c.rows);
        EXPECT_EQ(resources.uploads[0].capacity, c.bytes);
        // Creating a buffer is logged as a call on the device, so the first call on a buffer
        // itself is the creation of the RAM image's view.
        Strings views = log_->callsStartingWith("buffer#");
        ASSERT_GE(views.size(), 1u);
        EXPECT_NE(views[0].find("createBufferFormattedView(" + std::string(c.view)), std::string::npos) << views[0];
        EXPECT_EQ(log_->callsStartingWith("commandList#1.dispatch"),
                  Strings{std::string("commandList#1.") + c.dispatch});
        const std::string constants = "[0, 0, " + std::to_string(c.width) + ", " + std::to_string(c.rows) + ", 0, " +
                                      std::to_string(c.siz) + ", 0, 0, 0]";
        EXPECT_EQ(log_->callsStartingWith("commandList#1.setComputePushConstants"),
                  Strings{"commandList#1.setComputePushConstants(0, " + constants + ", 0, 36)"});
    }
}

// An upload of zero bytes returns before anything is made, even the count buffers that a first
// upload normally creates. It also leaves uploadCount alone, so a later upload won't compare with
// an empty image.
TEST_F(RAMResourcesTest, NothingToUploadRecordsNothing) {
    EXPECT_EQ(upload(0, 10, 2, true), 0u);
    EXPECT_EQ(upload(20, 0, 2, true), 0u);
    EXPECT_EQ(upload(1, 5, 0, true), 0u);  // half a byte per row rounds down to none
    EXPECT_TRUE(log_->calls().empty());
    EXPECT_EQ(resources_.uploadCount, 0u);
}

// Runs the same fixture with the base class's hdr argument set, which shows up in the ninth push
// constant.
class HighPrecisionRAMResourcesTest : public RAMResourcesTest {
protected:
    HighPrecisionRAMResourcesTest() : RAMResourcesTest({}, true) {}
};

TEST_F(HighPrecisionRAMResourcesTest, PassesTellTheShadersThatTargetsHoldSixteenBitsPerChannel) {
    // fmt is 4 here and lands in the fifth constant, while the last one turns from 0 to 1.
    upload(20, 10, 2, true, 4);
    EXPECT_EQ(log_->callsStartingWith("commandList#1.setComputePushConstants"),
              Strings{"commandList#1.setComputePushConstants(0, [0, 0, 20, 10, 4, 2, 0, 0, 1], 0, 36)"});
}

// With two entries in use, each swap exchanges them and leaves uploadCount at 1, so the next
// upload always writes to entry 1 while entry 0 keeps the image to compare with. The three rounds
// below use that to reach each buffer pair in turn.
TEST_F(RAMResourcesTest, RAMBuffersAreReusedAcrossWorkloadsAndOnlyGrow) {
    upload(20, 10, 2, true);
    upload(20, 10, 2, true);
    resources_.swap();  // entry 1 now holds the first workload's older buffers
    // Names are taken before the upload, since the upload may replace the buffer they belong to.
    const std::string older = test_support::objectName(resources_.uploads[1].ramBuffer.get());
    log_->clear();
    // This needs 10 * 10 * 2 = 200 bytes and finds 400, so the capacity stays at 400 rather than
    // following the smaller image down.
    upload(10, 10, 2, true);  // smaller, same pixel size: the same buffers and view
    EXPECT_EQ(test_support::objectName(resources_.uploads[1].ramBuffer.get()), older);
    EXPECT_EQ(resources_.uploads[1].capacity, 400u);
    EXPECT_TRUE(log_->callsStartingWith("device#1.createBuffer").empty());
    EXPECT_TRUE(log_->callsStartingWith(older + ".createBufferFormattedView").empty());

    resources_.swap();
    const std::string other = test_support::objectName(resources_.uploads[1].ramBuffer.get());
    log_->clear();
    // This entry has held only 16-bit pixels, so its buffer has no view of format 35 yet; the
    // size, 10 * 10 * 4 = 400, still fits.
    upload(10, 10, 3, true);  // the same 400 bytes as 32-bit pixels: only a view for them
    EXPECT_TRUE(log_->callsStartingWith("device#1.createBuffer").empty());
    EXPECT_EQ(log_->callsStartingWith(other + ".createBufferFormattedView").size(), 1u);
    EXPECT_NE(log_->callsStartingWith(other + ".createBufferFormattedView")[0].find("(35,"), std::string::npos);

    resources_.swap();
    const std::string outgrown = test_support::objectName(resources_.uploads[1].ramBuffer.get());
    log_->clear();
    // Twice the capacity is needed, 20 * 10 * 4 = 800, so both the RAM buffer and its upload
    // buffer are made anew and the old RAM buffer is destroyed exactly once.
    upload(20, 10, 3, true);  // 800 bytes: larger buffers replace the entry's
    EXPECT_EQ(resources_.uploads[1].capacity, 800u);
    const Strings created = log_->callsStartingWith("device#1.createBuffer");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_NE(created[0].find("{size=800, heapType=1, flags=0x214,"), std::string::npos);
    EXPECT_NE(created[1].find("{size=800, heapType=2, flags=0x0,"), std::string::npos);
    EXPECT_EQ(log_->callsStartingWith(outgrown + ".destroy").size(), 1u);
}

// Both images are 400 bytes, but a formatted view fixes how the words are read. The compare pass
// reads both with the current pixel size, so the older buffer needs a second view.
TEST_F(RAMResourcesTest, AComparisonWithAnUploadOfAnotherPixelSizeReadsItThroughAViewForThisOne) {
    upload(10, 10, 3, true);  // 400 bytes as 32-bit pixels: view #1 (35)
    log_->clear();
    // The new upload's own view takes number 2, which leaves number 3 for the extra view on
    // buffer#3. The comparison binds that one at binding 5 instead of view #1.
    upload(20, 10, 2, false);
    EXPECT_EQ(log_->callsStartingWith("buffer#3.createBufferFormattedView"),
              Strings{"buffer#3.createBufferFormattedView(46, bufferFormattedView#3)"});
    EXPECT_EQ(log_->callsStartingWith("descriptorSet#5.setBuffer(5"),
              Strings{"descriptorSet#5.setBuffer(5, buffer#3, 0, null, bufferFormattedView#3)"});
    // A third comparison made for 16-bit pixels again reuses that view.
    log_->clear();
    upload(20, 10, 2, false);
    EXPECT_TRUE(log_->callsStartingWith("buffer#3.createBufferFormattedView").empty());
}

// The newest image is entry uploadCount - 1, and swap exchanges it with entry 0. Entry 0 then
// counts as the next workload's first upload, so uploadCount becomes 1; when there was no upload
// at all it stays 0 and there is nothing to compare with.
TEST_F(RAMResourcesTest, SwapCarriesTheWorkloadsNewestRAMImageIntoEntryZero) {
    struct Case {
        size_t entries;
        uint32_t uploadCount;
        size_t newestEntry;  // the entry that ends at index 0
        uint32_t countAfter;
    };
    // In the {5, 3} row the newest entry is 2, not the last of the five: going by the size of the
    // list would carry a stale image over.
    const Case cases[] = {
        {3, 3, 2, 1},
        {2, 2, 1, 1},
        // Entries beyond this workload's uploads hold older images: the newest is the last used.
        {5, 3, 2, 1},
        {3, 1, 0, 1},
        {3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FramebufferRAMResources resources;
        resources.uploads.resize(c.entries);
        // The capacity serves as a name tag: entry i holds 100 + i, so its place after the swap
        // can be read off without making any buffers.
        for (size_t i = 0; i < c.entries; ++i) {
            resources.uploads[i].capacity = static_cast<uint32_t>(100 + i);
        }
        resources.uploadCount = c.uploadCount;
        resources.readbacks.resize(2);
        resources.readbackCount = 2;
        // One of the two read-backs is still unread here; swap drops it with the other, so the
        // next workload starts at the beginning of the order.
        resources.readCursor = 1;
        resources.swap();
        EXPECT_EQ(resources.uploads[0].capacity, 100 + c.newestEntry) << c.entries << " " << c.uploadCount;
        if (c.newestEntry != 0) {
            // The former entry 0 must sit where the newest one was. That shows an exchange, with
            // no entry lost or moved along.
            EXPECT_EQ(resources.uploads[c.newestEntry].capacity, 100u);
        }
        EXPECT_EQ(resources.uploadCount, c.countAfter);
        EXPECT_EQ(resources.readbackCount, 0u);
        EXPECT_EQ(resources.readCursor, 0u);
        // Entries are kept even when they are no longer counted, so that their buffers can be used
        // again.
        EXPECT_EQ(resources.uploads.size(), c.entries);
    }
}

// Follows a carried image through a real upload, where the test above checks only the positions of
// the entries.
TEST_F(RAMResourcesTest, TheNextWorkloadsFirstComparisonIsWithTheCarriedImage) {
    upload(20, 10, 2, true);
    upload(20, 10, 2, false);
    upload(20, 10, 2, false);
    // The swap moves ownership between entries without making the buffer again, so this address
    // stays valid and still identifies it.
    vantle::RenderBuffer* newest = resources_.uploads[2].ramBuffer.get();
    resources_.swap();
    log_->clear();
    upload(20, 10, 2, false);
    EXPECT_EQ(resources_.uploads[0].ramBuffer.get(), newest);
    Strings current = log_->callsStartingWith("descriptorSet#");
    const std::string newestName = test_support::objectName(newest);
    // Binding 5 holds the image compared with. All descriptor set calls are searched, because the
    // number of the set isn't what this test is about.
    bool comparedWithNewest = false;
    for (const std::string& call : current) {
        comparedWithNewest |= call.find("setBuffer(5, " + newestName + ",") != std::string::npos;
    }
    EXPECT_TRUE(comparedWithNewest) << newestName;
}

// The write-back covers rows 2 up to but not including 6 of a 20-pixel-wide 16-bit target, so four
// rows of 40 bytes.
TEST_F(RAMResourcesTest, AWriteBackRecordsTheWritePassAndTheCopyOfItsRows) {
    RecordedReadbackTarget target(*device_);  // texture#3
    log_->clear();
    resources_.recordReadback(worker_, target, 20, 2, 6, 2, 0, 1, 7, library_);
    // Row offsets stay those of the whole image: 6 * 40 = 240 bytes are allocated, and the copy
    // starts at 2 * 40 = 80 and takes 4 * 40 = 160. The constants carry the first row 2 and the
    // row count 4, then the last two arguments, 1 and 7. The target is resolved before the pass
    // reads it. No count or upload buffer appears, since nothing is compared or staged.
    EXPECT_EQ(log_->calls(),
              (Strings{
                  "commandList#1.resolveTexture(texture#3, texture#3)",
                  "device#1.createDescriptorSet({ranges=[{type=4, count=16, binding=0, immutableSampler=null}], "
                  "lastRangeIsBoundless=false, boundlessRangeSize=0}, descriptorSet#3)",
                  "descriptorSet#3.setTexture(14, texture#3, 2, null)",
                  // Rows 0 to 6 have room in the RAM buffer; only rows 2 to 6 are written and copied.
                  "device#1.createBuffer({size=240, heapType=1, flags=0x214, committed=false}, buffer#1)",
                  "buffer#1.createBufferFormattedView(46, bufferFormattedView#1)",
                  "device#1.createBuffer({size=240, heapType=3, flags=0x0, committed=false}, buffer#2)",
                  "device#1.createDescriptorSet({ranges=[{type=4, count=16, binding=0, immutableSampler=null}], "
                  "lastRangeIsBoundless=false, boundlessRangeSize=0}, descriptorSet#4)",
                  "descriptorSet#4.setBuffer(13, buffer#1, 0, null, bufferFormattedView#1)",
                  "commandList#1.barriers(2, [{buffer=buffer#1, access=2}], [{texture=texture#3, layout=2}])",
                  "commandList#1.setPipeline(pipeline#4)",
                  "commandList#1.setComputePipelineLayout(pipelineLayout#4)",
                  "commandList#1.setComputePushConstants(0, [0, 2, 20, 4, 0, 2, 1, 7, 0], 0, 36)",
                  "commandList#1.setComputeDescriptorSet(descriptorSet#4, 0)",
                  "commandList#1.setComputeDescriptorSet(descriptorSet#3, 1)",
                  "commandList#1.dispatch(3, 1, 1)",
                  "commandList#1.barriers(4, [{buffer=buffer#1, access=1}, {buffer=buffer#2, access=2}], null)",
                  "commandList#1.copyBufferRegion({buffer=buffer#2, offset=80}, {buffer=buffer#1, offset=80}, 160)",
              }));
    // A write-back with no RAM image to write into takes an upload entry of its own.
    EXPECT_EQ(resources_.uploadCount, 1u);
    EXPECT_EQ(resources_.readbackCount, 1u);
    // The descriptor set for reading the texture is kept on the target, not in the resources.
    EXPECT_NE(target.set, nullptr);
}

// Rows 10 and 11 end at 12 * 40 = 480 bytes, beyond the 400 of entry 0. The write-back moves on to
// a new entry, and the earlier 400 bytes are copied in first so that the image stays whole.
TEST_F(RAMResourcesTest, AWriteBackTooLargeForTheCurrentRAMBufferCarriesItsRowsIntoALargerOne) {
    upload(20, 10, 2, true);  // entry 0: 400 bytes, buffer#3
    RecordedReadbackTarget target(*device_);
    log_->clear();
    resources_.recordReadback(worker_, target, 20, 10, 12, 2, 0, 0, 0, library_);
    ASSERT_EQ(resources_.uploadCount, 2u);
    EXPECT_EQ(resources_.uploads[1].capacity, 480u);
    const std::string larger = test_support::objectName(resources_.uploads[1].ramBuffer.get());
    const std::string readback = test_support::objectName(resources_.readbacks[0].readbackBuffer.get());
    // The first copy carries the old rows over; the second reads back only the two written rows,
    // 80 bytes from offset 400.
    EXPECT_EQ(
        log_->callsStartingWith("commandList#1.copyBufferRegion"),
        (Strings{"commandList#1.copyBufferRegion({buffer=" + larger + ", offset=0}, {buffer=buffer#3, offset=0}, 400)",
                 "commandList#1.copyBufferRegion({buffer=" + readback + ", offset=400}, {buffer=" + larger +
                     ", offset=400}, 80)"}));
    // The first upload's buffer is kept: recorded work still reads it.
    EXPECT_NE(resources_.uploads[0].ramBuffer, nullptr);
    EXPECT_TRUE(log_->callsStartingWith("buffer#3.destroy").empty());
}

// In these cases fmt 5 selects a depth pass and fmt 0 the colour pass; the sample count changes
// the pass for depth only.
TEST_F(RAMResourcesTest, DepthWriteBacksUseTheDepthPassOfTheTargetsSampleCount) {
    struct Case {
        uint32_t fmt;
        uint32_t samples;
        Ulvo::FramebufferPassKind pass;
    };
    const Case cases[] = {
        {0, 1, Ulvo::FramebufferPassKind::WriteColor},
        {0, 4, Ulvo::FramebufferPassKind::WriteColor},
        {5, 1, Ulvo::FramebufferPassKind::WriteDepth},
        {5, 4, Ulvo::FramebufferPassKind::WriteDepthMS},
    };
    for (const Case& c : cases) {
        RecordedReadbackTarget target(*device_, c.samples);
        FramebufferRAMResources resources;
        log_->clear();
        resources.recordReadback(worker_, target, 16, 0, 8, 2, c.fmt, 0, 0, library_);
        EXPECT_EQ(log_->callsStartingWith("commandList#1.setPipeline"),
                  Strings{"commandList#1.setPipeline(" + pipeline(c.pass) + ")"});
        // The resolve is requested exactly once in every case, including the multisampled depth
        // one.
        EXPECT_EQ(target.resolves, 1);
    }
}

// Rows are 4 * 2 = 8 bytes. Each write-back has its own read-back buffer, so the first result
// survives the recording of the second until readNext reaches it.
TEST_F(RAMResourcesTest, ReadBacksAreConsumedInTheOrderTheyWereRecorded) {
    RecordedReadbackTarget target(*device_);
    resources_.recordReadback(worker_, target, 4, 0, 2, 2, 0, 0, 0, library_);  // 16 bytes
    resources_.recordReadback(worker_, target, 4, 1, 3, 2, 0, 0, 0, library_);  // rows 1-3 of 24 bytes
    ASSERT_EQ(resources_.readbacks.size(), 2u);
    // The recorded copies move no data, so the tests put the bytes into the read-back buffers
    // themselves.
    fillBuffer(*resources_.readbacks[0].readbackBuffer, sequence(16, 0));
    fillBuffer(*resources_.readbacks[1].readbackBuffer, sequence(24, 100));

    std::vector<uint8_t> first(16, 0xEE);
    ASSERT_TRUE(resources_.readNext(0, 2, 4, 2, first.data()));
    EXPECT_EQ(first, sequence(16, 0));
    std::vector<uint8_t> second(16, 0xEE);
    // The source is read at the row's offset in the image, but the destination is filled from its
    // beginning: row 1 lands at second[0]. Only bytes 8 to 24 are mapped.
    ASSERT_TRUE(resources_.readNext(1, 3, 4, 2, second.data()));
    EXPECT_EQ(second, sequence(16, 108));  // from byte 8: row 1 on
    EXPECT_EQ(log_->callsStartingWith("buffer#4.map").back(), "buffer#4.map(0, {begin=8, end=24})");

    std::vector<uint8_t> none(8, 0xEE);
    // The 0xEE filling shows that a refused read leaves the caller's memory untouched.
    EXPECT_FALSE(resources_.readNext(0, 1, 4, 2, none.data()));  // nothing left to read
    EXPECT_EQ(none, std::vector<uint8_t>(8, 0xEE));
}

// Callers pair each readNext with one recordReadback. If the empty write-back took no place, the
// first read would consume the second one's result and every later pair would be shifted.
TEST_F(RAMResourcesTest, AWriteBackWithoutRowsStillTakesItsPlaceInTheReadBackOrder) {
    RecordedReadbackTarget target(*device_);
    log_->clear();
    resources_.recordReadback(worker_, target, 4, 3, 3, 2, 0, 0, 0, library_);
    EXPECT_TRUE(log_->callsStartingWith("commandList#1.dispatch").empty());
    resources_.recordReadback(worker_, target, 4, 0, 1, 2, 0, 0, 0, library_);
    fillBuffer(*resources_.readbacks[1].readbackBuffer, sequence(8, 50));

    std::vector<uint8_t> bytes(8, 0xEE);
    // An empty read succeeds and writes nothing, yet moves the cursor on, so the next call finds
    // the bytes starting at 50.
    EXPECT_TRUE(resources_.readNext(3, 3, 4, 2, bytes.data()));
    EXPECT_EQ(bytes, std::vector<uint8_t>(8, 0xEE));
    EXPECT_TRUE(resources_.readNext(0, 1, 4, 2, bytes.data()));
    EXPECT_EQ(bytes, sequence(8, 50));
}

// Two rows, 16 bytes, were written back and four are asked for. The read fails as a whole; it
// doesn't deliver the two rows it has.
TEST_F(RAMResourcesTest, ReadingMoreRowsThanWereWrittenBackCopiesNothing) {
    RecordedReadbackTarget target(*device_);
    resources_.recordReadback(worker_, target, 4, 0, 2, 2, 0, 0, 0, library_);
    std::vector<uint8_t> bytes(32, 0xEE);
    EXPECT_FALSE(resources_.readNext(0, 4, 4, 2, bytes.data()));
    EXPECT_EQ(bytes, std::vector<uint8_t>(32, 0xEE));
}

// Makes buffers above 100 bytes fail, while the 4-byte count buffers and small images still work.
class FailingBufferRAMResourcesTest : public RAMResourcesTest {
protected:
    // Static because it is called to build the base class's argument, before this object's own
    // part exists.
    static test_support::RecordingBackendSettings smallBuffersOnly() {
        test_support::RecordingBackendSettings settings;
        settings.largestBufferSize = 100;
        return settings;
    }
    FailingBufferRAMResourcesTest() : RAMResourcesTest(smallBuffersOnly()) {}
};

// Both uploads need 400 bytes and fail, but the message is expected once for the two together. A
// failed upload returns 0, records no commands and isn't counted.
TEST_F(FailingBufferRAMResourcesTest, AnUploadBufferThatCannotBeWrittenSkipsTheTransferWithOneMessage) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(upload(20, 10, 2, true), 0u);
    EXPECT_EQ(upload(20, 10, 2, false), 0u);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages, "Framebuffer RAM transfer skipped: a GPU buffer could not be created or mapped.\n");
    EXPECT_TRUE(log_->callsStartingWith("commandList#1").empty());
    EXPECT_EQ(resources_.uploadCount, 0u);

    // A transfer that fits still works, and compares with nothing that failed.
    log_->clear();
    // 5 * 10 * 2 is exactly 100 bytes, the largest size allowed. Although comparing is permitted,
    // uploadCount is still 0, so the full pass runs and all 50 pixels count as changed.
    EXPECT_EQ(upload(5, 10, 2, false), 50u);
    EXPECT_EQ(log_->callsStartingWith("commandList#1.setPipeline"), Strings{"commandList#1.setPipeline(pipeline#3)"});
}

TEST_F(FailingBufferRAMResourcesTest, AReadBackBufferThatCannotBeMappedWritesNothing) {
    RecordedReadbackTarget target(*device_);
    resources_.recordReadback(worker_, target, 40, 0, 2, 2, 0, 0, 0, library_);  // 160 bytes
    std::vector<uint8_t> bytes(160, 0xEE);
    // Capturing starts after the write-back was recorded, so the expected message has to come from
    // the read.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(resources_.readNext(0, 2, 40, 2, bytes.data()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Framebuffer RAM transfer skipped: a GPU buffer could not be created or mapped.\n");
    EXPECT_EQ(bytes, std::vector<uint8_t>(160, 0xEE));

    // The next workload's write-back that fits makes its read-back buffer again.
    resources_.swap();
    resources_.recordReadback(worker_, target, 20, 0, 2, 2, 0, 0, 0, library_);  // 80 bytes
    fillBuffer(*resources_.readbacks[0].readbackBuffer, sequence(80, 1));
    EXPECT_TRUE(resources_.readNext(0, 2, 20, 2, bytes.data()));
    // Only 80 of the 160 bytes belong to this smaller read, so the comparison stops there.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 80), sequence(80, 1));
}

}  // namespace
}  // namespace framebuffer_ram_resources_test
}  // namespace framebuffer_tests
