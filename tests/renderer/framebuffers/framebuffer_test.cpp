// The framebuffer record: its small helpers, and its transfers with console memory on the
// recording backend (what is uploaded from where, what a read-back stores where, and what the
// console-memory window refuses).
#include "ulvo/framebuffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "recording_transfer_fixture.h"

namespace framebuffer_tests {
namespace framebuffer_test {
namespace {

using Ulvo::Framebuffer;
using Ulvo::RDRAMWindow;

// The size code doubles the bytes per pixel at each step, starting from half a byte: 320 pixels
// take 160 bytes at size 0 and 1280 at size 3.
TEST(FramebufferHelpers, RowBytesFollowThePixelSize) {
    const uint32_t expected[] = {160, 320, 640, 1280};
    for (uint8_t siz = 0; siz < 4; ++siz) {
        Framebuffer framebuffer;
        framebuffer.siz = siz;
        EXPECT_EQ(framebuffer.imageRowBytes(320), expected[siz]);
    }
    Framebuffer fourBit;
    EXPECT_EQ(fourBit.imageRowBytes(3), 1u);  // half pixels round down
    EXPECT_EQ(Ulvo::ramImageBytes(320, 240, 2), 153600u);
    // Rounding happens per row, not over the image: three half-byte pixels give 1 byte, times 5
    // rows is 5, whereas 15 pixels taken together would give 7.
    EXPECT_EQ(Ulvo::ramImageBytes(3, 5, 0), 5u);
}

TEST(FramebufferHelpers, RAMViewFormatsByPixelSize) {
    EXPECT_EQ(Ulvo::ramViewFormat(2), vantle::RenderFormat::R16_UINT);
    EXPECT_EQ(Ulvo::ramViewFormat(3), vantle::RenderFormat::R32_UINT);
    EXPECT_EQ(Ulvo::ramViewFormat(1), vantle::RenderFormat::R8_UINT);
    EXPECT_EQ(Ulvo::ramViewFormat(0), vantle::RenderFormat::R8_UINT);
    EXPECT_EQ(Ulvo::ramViewFormat(4), vantle::RenderFormat::UNKNOWN);
    // Pins the numeric values as well as the names, so renumbering the enum fails here even though
    // the checks above would still pass.
    EXPECT_EQ(static_cast<int>(Ulvo::ramViewFormat(2)), 46);
    EXPECT_EQ(static_cast<int>(Ulvo::ramViewFormat(3)), 35);
    EXPECT_EQ(static_cast<int>(Ulvo::ramViewFormat(1)), 51);
}

// The end address is the first byte outside. With 0x1000 to 0x2000, a range starting at 0x1FFF
// shares one byte, while one starting at 0x2000 or ending at 0x1000 merely touches.
TEST(FramebufferHelpers, OverlapsIsAHalfOpenRangeTest) {
    Framebuffer framebuffer;
    framebuffer.addressStart = 0x1000;
    framebuffer.addressEnd = 0x2000;
    EXPECT_TRUE(framebuffer.overlaps(0x1FFF, 0x3000));
    EXPECT_TRUE(framebuffer.overlaps(0x0, 0x1001));
    EXPECT_TRUE(framebuffer.overlaps(0x1800, 0x1900));
    EXPECT_FALSE(framebuffer.overlaps(0x2000, 0x3000));
    EXPECT_FALSE(framebuffer.overlaps(0x0, 0x1000));
}

TEST(FramebufferHelpers, LastWriteDiffersOnlyFromAnotherRealWrite) {
    Framebuffer framebuffer;
    // A new record has no write yet, so nothing counts as different from it. Once a colour write
    // is recorded, the comparison is plain inequality, and even writeNone differs.
    EXPECT_FALSE(framebuffer.isLastWriteDifferent(Framebuffer::writeColor));
    framebuffer.lastWriteKind = Framebuffer::writeColor;
    EXPECT_FALSE(framebuffer.isLastWriteDifferent(Framebuffer::writeColor));
    EXPECT_TRUE(framebuffer.isLastWriteDifferent(Framebuffer::writeDepth));
    EXPECT_TRUE(framebuffer.isLastWriteDifferent(Framebuffer::writeNone));
    framebuffer.modifiedArea = Ulvo::FixedRect(0, 0, 8, 8);
    // Resetting the area also forgets the last write kind, which puts the record back in the state
    // where no kind differs.
    framebuffer.resetModifiedArea();
    EXPECT_EQ(framebuffer.lastWriteKind, Framebuffer::writeNone);
    EXPECT_TRUE(framebuffer.modifiedArea.isNull());
}

TEST(FramebufferHelpers, TheDitherModeDrawnMostIsTheFirstLargestCounter) {
    struct Case {
        std::array<int32_t, 4> counts;
        uint32_t index;
    };
    // Ties go to the lowest index, as in {5, 9, 9, 1}, which gives 1. The all-negative row guards
    // the starting value of the search: a maximum that began at zero would never be beaten and
    // would give 0 instead of 1.
    const Case cases[] = {
        {{5, 9, 9, 1}, 1},
        {{4, 4, 4, 4}, 0},
        {{0, 0, 0, 3}, 3},
        {{-2, -1, -5, -1}, 1},
    };
    for (const Case& c : cases) {
        Framebuffer framebuffer;
        framebuffer.addDitherCounts(c.counts);
        EXPECT_EQ(framebuffer.largestCounterIndex(), c.index);
    }
    Framebuffer framebuffer;
    // Counts add up over calls: 1 + 2 = 3 for the first mode and 2 + 0 = 2 for the second, so the
    // first overtakes the one that led after the first call.
    framebuffer.addDitherCounts({1, 2, 0, 0});
    framebuffer.addDitherCounts({2, 0, 0, 0});
    EXPECT_EQ(framebuffer.ditherCounters, (std::array<int32_t, 4>{3, 2, 0, 0}));
    EXPECT_EQ(framebuffer.largestCounterIndex(), 0u);
}

TEST(FramebufferHelpers, ANewRecordIsEmptyAndChangeFlagsClearTogether) {
    Framebuffer framebuffer;
    EXPECT_EQ(framebuffer.addressStart, 0u);
    EXPECT_EQ(framebuffer.height, 0u);
    EXPECT_TRUE(framebuffer.modifiedArea.isNull());
    EXPECT_TRUE(framebuffer.staging.empty());
    EXPECT_TRUE(framebuffer.ramResources.uploads.empty());
    framebuffer.widthChanged = framebuffer.sizChanged = framebuffer.changeFlag = true;
    framebuffer.clearChangeFlags();
    EXPECT_FALSE(framebuffer.widthChanged || framebuffer.sizChanged || framebuffer.changeFlag);
}

// Console memory of 64 KiB, words in host order.
class FramebufferTransferTest : public RecordingTransferTest {
protected:
    // 0x4000 words of four bytes make the window's 0x10000 bytes. Each word holds its own index on
    // top of 0xA0000000, so data taken from or stored at a wrong address shows up as a wrong
    // value.
    FramebufferTransferTest() : memory_(0x4000), rdram_(reinterpret_cast<uint8_t*>(memory_.data()), 0x10000) {
        for (size_t i = 0; i < memory_.size(); ++i) {
            memory_[i] = static_cast<uint32_t>(0xA0000000u + i);
        }
    }

    // A 16-bit framebuffer of `width` x `height` at `address`.
    static Framebuffer framebuffer16(uint32_t address, uint32_t width, uint32_t height) {
        Framebuffer framebuffer;
        framebuffer.addressStart = address;
        // The size must be set before imageRowBytes is called below, because the row length and so
        // addressEnd depend on it. A 16 by 8 image at 0x2000 has rows of 32 bytes and ends at
        // 0x2100.
        framebuffer.siz = 2;
        framebuffer.width = width;
        framebuffer.height = height;
        framebuffer.addressEnd = address + height * framebuffer.imageRowBytes(width);
        return framebuffer;
    }

    // Console bytes [offset, offset + count) as the console sees them.
    std::vector<uint8_t> consoleBytes(uint32_t offset, uint32_t count) const {
        std::vector<uint8_t> bytes(count);
        const auto* base = reinterpret_cast<const uint8_t*>(memory_.data());
        for (uint32_t i = 0; i < count; ++i) {
            // The console puts the high byte of a word first, while a little-endian host stores it
            // last; flipping the two low address bits converts between them. Console offset 0x2000
            // reads host byte 0x2003, the 0xA0 of that word.
            bytes[i] = base[(offset + i) ^ 3];
        }
        return bytes;
    }

    // Entries are numbered in the order the uploads were made on this framebuffer, and the first
    // count bytes of that upload buffer are returned.
    std::vector<uint8_t> uploadedBytes(Framebuffer& framebuffer, size_t entry, size_t count) {
        return bufferBytes(*framebuffer.ramResources.uploads[entry].uploadBuffer, count);
    }

    // Must stay ahead of rdram_, which is built from this vector's data pointer. For the same
    // reason tests change elements in place and do not resize it.
    std::vector<uint32_t> memory_;
    RDRAMWindow rdram_;
    Ulvo::FramebufferChangePool pool_;
};

TEST_F(FramebufferTransferTest, ChangesFromRAMUploadTheRequestedRowsInTheConsolesByteOrder) {
    // Rows are 32 bytes, so asking for 3 rows from row 2 should read 96 bytes starting at 0x2040.
    Framebuffer framebuffer = framebuffer16(0x2000, 16, 8);
    Ulvo::FramebufferChanges* entry =
        framebuffer.makeChangesFromRAM(worker_, pool_, Framebuffer::writeColor, 0, rdram_, 2, 3, library_);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, 0u);
    // The entry is 32 by 32 although 16 by 3 pixels were asked for, so its size does not tell how
    // much of it was filled.
    EXPECT_EQ(entry->width, 32u);
    EXPECT_EQ(entry->height, 32u);
    EXPECT_EQ(uploadedBytes(framebuffer, 0, 96), consoleBytes(0x2000 + 2 * 32, 96));
    EXPECT_EQ(framebuffer.staging.size(), 96u);
    // Every pixel counts as changed: the full pass, no comparison, no wait.
    EXPECT_EQ(log_->callsStartingWith("commandList#1.setPipeline"),
              Strings{"commandList#1.setPipeline(" + pipeline(Ulvo::FramebufferPassKind::ChangesFull) + ")"});
    EXPECT_TRUE(log_->callsStartingWith("commandQueue#1").empty());

    // Depth images take a depth entry; staging grows but never shrinks.
    Ulvo::FramebufferChanges* depth =
        framebuffer.makeChangesFromRAM(worker_, pool_, Framebuffer::writeDepth, 5, rdram_, 0, 1, library_);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->type, 1u);
    // One row needs 32 bytes, yet the staging buffer still has the 96 of the first call. Its size
    // is a high-water mark and must not be taken as the length of the latest upload.
    EXPECT_EQ(framebuffer.staging.size(), 96u);
    EXPECT_EQ(uploadedBytes(framebuffer, 1, 32), consoleBytes(0x2000, 32));
}

TEST_F(FramebufferTransferTest, ChangesFromRAMOutsideConsoleMemoryAreRefusedWithOneMessage) {
    Framebuffer framebuffer = framebuffer16(0xFF40, 16, 8);  // rows 0-7 end 0x40 bytes past the window
    testing::internal::CaptureStderr();
    EXPECT_EQ(framebuffer.makeChangesFromRAM(worker_, pool_, 1, 0, rdram_, 0, 8, library_), nullptr);
    // Rows 4 to 7 run from 0xFFC0 to 0x10040 and are refused as well, but silently: the expected
    // text holds just the range of the first refusal.
    EXPECT_EQ(framebuffer.makeChangesFromRAM(worker_, pool_, 1, 0, rdram_, 4, 4, library_), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Framebuffer at 0x0000FF40: bytes 0xFF40 to 0x10040 lie outside console memory; they are neither "
              "read nor written.\n");
    // The range is checked before anything is taken from the pool or recorded, so a refusal leaves
    // no half-made entry. Six rows, by contrast, end at exactly 0x10000 and are accepted.
    EXPECT_EQ(pool_.size(), 0u);
    EXPECT_TRUE(log_->calls().empty());
    // The rows that do lie inside are still served, up to the window's last byte.
    EXPECT_NE(framebuffer.makeChangesFromRAM(worker_, pool_, 1, 0, rdram_, 0, 6, library_), nullptr);
}

TEST_F(FramebufferTransferTest, ChangesFromARAMCopyUseTheCopyOfTheFirstRowForThatPair) {
    Framebuffer framebuffer = framebuffer16(0x3000, 16, 8);
    Ulvo::RAMCopyList copies;
    std::vector<uint8_t> early(64, 0x11);
    std::vector<uint8_t> late(64);
    for (size_t i = 0; i < late.size(); ++i) {
        late[i] = static_cast<uint8_t>(i);
    }
    // Two copies of the same address, 0x3040, taken at pairs 1 and 4, with different contents so
    // that the upload tells which one was used.
    copies.add(1, 0x3000 + 2 * 32, early.data(), 64);
    copies.add(4, 0x3000 + 2 * 32, late.data(), 64);

    // Pair 0 comes before both copies, so there is nothing to use yet.
    EXPECT_EQ(framebuffer.makeChangesFromRAMCopy(worker_, copies, pool_, 1, 0, 0, 2, 2, library_), nullptr);
    // Row 3 starts at 0x3060. That lies inside both copies, but a copy is found by its start
    // address, so the call returns null.
    EXPECT_EQ(framebuffer.makeChangesFromRAMCopy(worker_, copies, pool_, 1, 0, 5, 3, 2, library_), nullptr);
    EXPECT_EQ(pool_.size(), 0u);

    // For pair 5 both copies qualify and the later one, from pair 4, wins.
    ASSERT_NE(framebuffer.makeChangesFromRAMCopy(worker_, copies, pool_, 1, 0, 5, 2, 2, library_), nullptr);
    std::vector<uint8_t> expected(64);
    for (size_t i = 0; i < 64; ++i) {
        // The copy holds bytes 0, 1, 2, 3 in host order, and the upload must hold 3, 2, 1, 0.
        expected[i] = late[i ^ 3];  // host words to the console's byte order
    }
    EXPECT_EQ(uploadedBytes(framebuffer, 0, 64), expected);
}

TEST_F(FramebufferTransferTest, ChangesFromARAMCopyNeverReadPastTheCopy) {
    Framebuffer framebuffer = framebuffer16(0x3000, 16, 8);
    Ulvo::RAMCopyList copies;
    std::vector<uint8_t> rowsAndAHalf(48, 0x22);
    // 48 bytes are one and a half rows of 32, while eight rows are requested below. The count is
    // cut to the whole rows available, here one, and the half row is dropped rather than padded.
    // The copy is from pair 0 and so is the request, so a copy serves its own pair too.
    copies.add(0, 0x3000, rowsAndAHalf.data(), 48);
    Ulvo::FramebufferChanges* entry =
        framebuffer.makeChangesFromRAMCopy(worker_, copies, pool_, 1, 0, 0, 0, 8, library_);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(framebuffer.ramResources.uploads[0].capacity, 32u);  // the one whole row it holds
    EXPECT_EQ(log_->callsStartingWith("commandList#1.dispatch"), Strings{"commandList#1.dispatch(2, 1, 1)"});
}

TEST_F(FramebufferTransferTest, AWriteBackUsesTheDitherModeDrawnMostAndTheGivenRows) {
    Framebuffer framebuffer = framebuffer16(0x2000, 16, 8);
    // The largest counter is the one at index 3, so mode 3 should reach the shader.
    framebuffer.addDitherCounts({0, 1, 0, 4});
    RecordedReadbackTarget target(*device_);
    log_->clear();
    // The end row is exclusive: 3 to 7 gives the 4 rows in the constants, and 0xBEEF appears there
    // as 48879. Nine values of four bytes make the 36 bytes pushed.
    framebuffer.copyTargetToRAM(worker_, target, 16, 3, 7, 0, 0xBEEF, library_);
    EXPECT_EQ(log_->callsStartingWith("commandList#1.setComputePushConstants"),
              Strings{"commandList#1.setComputePushConstants(0, [0, 3, 16, 4, 0, 2, 3, 48879, 0], 0, 36)"});
}

// A write-back of rows [firstRow, endRow) whose read-back buffer holds `bytes` from firstRow on,
// as the GPU would have left it.
void recordReadbackOf(Framebuffer& framebuffer, Ulvo::RenderWorker& worker, RecordedReadbackTarget& target,
                      const RecordedPassLibrary& library, uint32_t width, uint32_t firstRow, uint32_t endRow,
                      const std::vector<uint8_t>& bytes) {
    framebuffer.copyTargetToRAM(worker, target, width, firstRow, endRow, 0, 0, library);
    // The newest read-back is found through readbackCount, so this must directly follow the
    // copyTargetToRAM call that added it.
    Ulvo::RAMReadbackEntry& readback = framebuffer.ramResources.readbacks[framebuffer.ramResources.readbackCount - 1];
    auto* mapped = static_cast<uint8_t*>(readback.readbackBuffer->map(0, nullptr));
    // The buffer is laid out from row 0 of the image, not from the first row copied. With 6-byte
    // rows and firstRow 1 the data starts at byte 6, and copyReadbackToRAM has to look for it
    // there.
    std::memcpy(mapped + firstRow * framebuffer.imageRowBytes(width), bytes.data(), bytes.size());
}

TEST_F(FramebufferTransferTest, AReadBackStoresEachByteAtItsConsoleAddress) {
    struct Case {
        const char* what;
        uint32_t address;
        uint32_t width;
        uint32_t firstRow;
        uint32_t endRow;
    };
    // Words are stored swapped, so a partial word at either end needs care. The cases cover an
    // aligned run, a short tail, a start in mid-word, and rows whose length is not a multiple of
    // four; the last runs from 0x2006 to 0x2018.
    const Case cases[] = {
        {"whole words", 0x2000, 4, 1, 3},        // 16 bytes from 0x2008
        {"half a word", 0x2000, 1, 0, 1},        // 2 bytes: the word's other two bytes stay
        {"a word and a half", 0x2000, 3, 0, 1},  // 6 bytes: the tail lands in its own word's bytes
        {"starting mid-word", 0x2002, 3, 0, 1},  // 6 bytes from 0x2002
        {"rows of 6 bytes", 0x2000, 3, 1, 4},    // 18 bytes from 0x2006
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Refills memory because the cases write to overlapping addresses, and a leftover from an
        // earlier case could hide a missing store.
        for (size_t i = 0; i < memory_.size(); ++i) {
            memory_[i] = static_cast<uint32_t>(0xA0000000u + i);
        }
        Framebuffer framebuffer = framebuffer16(c.address, c.width, 8);
        RecordedReadbackTarget target(*device_);
        const uint32_t rowBytes = framebuffer.imageRowBytes(c.width);
        const uint32_t count = (c.endRow - c.firstRow) * rowBytes;
        std::vector<uint8_t> written(count);
        for (uint32_t i = 0; i < count; ++i) {
            // Consecutive values from 0x40 identify each byte's position, so two swapped bytes
            // fail the comparison.
            written[i] = static_cast<uint8_t>(0x40 + i);
        }
        const uint32_t start = c.address + c.firstRow * rowBytes;
        // Keeps 8 bytes on each side of the target range, which is why count + 16 bytes are read.
        // The last two checks compare them to show that the store did not spill over.
        const std::vector<uint8_t> before = consoleBytes(start - 8, count + 16);
        recordReadbackOf(framebuffer, worker_, target, library_, c.width, c.firstRow, c.endRow, written);

        framebuffer.copyReadbackToRAM(rdram_, c.width, c.firstRow, c.endRow);
        EXPECT_EQ(consoleBytes(start, count), written);
        EXPECT_EQ(consoleBytes(start - 8, 8), std::vector<uint8_t>(before.begin(), before.begin() + 8));
        EXPECT_EQ(consoleBytes(start + count, 8), std::vector<uint8_t>(before.end() - 8, before.end()));
    }
}

TEST_F(FramebufferTransferTest, AWholeWordReadBackEndsInHostOrder) {
    Framebuffer framebuffer = framebuffer16(0x2000, 4, 2);
    RecordedReadbackTarget target(*device_);
    // The bytes are given in console order, so the first of each four ends as the high byte of the
    // host word: 0x12, 0x34, 0x56, 0x78 becomes 0x12345678.
    recordReadbackOf(framebuffer, worker_, target, library_, 4, 0, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    framebuffer.copyReadbackToRAM(rdram_, 4, 0, 1);
    EXPECT_EQ(memory_[0x2000 / 4], 0x12345678u);
    EXPECT_EQ(memory_[0x2000 / 4 + 1], 0x9ABCDEF0u);
}

TEST_F(FramebufferTransferTest, AReadBackIntoAHalfWordKeepsTheOtherHalf) {
    Framebuffer framebuffer = framebuffer16(0x2000, 1, 2);
    RecordedReadbackTarget target(*device_);
    memory_[0x2000 / 4] = 0x11223344;
    recordReadbackOf(framebuffer, worker_, target, library_, 1, 0, 1, {0xAB, 0xCD});
    framebuffer.copyReadbackToRAM(rdram_, 1, 0, 1);
    // The console's first two bytes are the upper half of the host word, so 0xAB and 0xCD replace
    // 0x1122 and the lower 0x3344 stays.
    EXPECT_EQ(memory_[0x2000 / 4], 0xABCD3344u);
}

TEST_F(FramebufferTransferTest, AReadBackOutsideConsoleMemoryIsConsumedButNotStored) {
    // One row of 32 bytes from 0xFFF0 ends at 0x10010, 16 bytes past the window. The whole
    // read-back is refused, including the 16 bytes that would fit.
    Framebuffer outside = framebuffer16(0xFFF0, 16, 8);
    Framebuffer inside = framebuffer16(0x1000, 2, 1);
    RecordedReadbackTarget target(*device_);
    const std::vector<uint32_t> before = memory_;
    recordReadbackOf(outside, worker_, target, library_, 16, 0, 1, std::vector<uint8_t>(32, 0x77));
    testing::internal::CaptureStderr();
    outside.copyReadbackToRAM(rdram_, 16, 0, 1);
    outside.copyReadbackToRAM(rdram_, 16, 0, 1);  // no read-back left: nothing at all
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Framebuffer at 0x0000FFF0: bytes 0xFFF0 to 0x10010 lie outside console memory; they are neither "
              "read nor written.\n");
    EXPECT_EQ(memory_, before);
    // The cursor moves on although nothing was stored. If it stayed, the next call would take this
    // stale read-back instead of the one meant for it.
    EXPECT_EQ(outside.ramResources.readCursor, 1u);

    // A refusal on one framebuffer does not affect another: this one lies inside the window and is
    // stored as usual.
    recordReadbackOf(inside, worker_, target, library_, 2, 0, 1, {1, 2, 3, 4});
    inside.copyReadbackToRAM(rdram_, 2, 0, 1);
    EXPECT_EQ(memory_[0x1000 / 4], 0x01020304u);
}

}  // namespace
}  // namespace framebuffer_test
}  // namespace framebuffer_tests
