// The framebuffer manager: records and their geometry, the most recent framebuffer over a range,
// overlap marks, tile ids, the hashes and copies of console memory (reserved the product's way),
// uploads of what the CPU changed, and lookups while another thread inserts and discards.
#include "ulvo/framebuffer_manager.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "recomp/console_memory.h"
#include "recording_transfer_fixture.h"
#include "support/console_fixture.h"

namespace framebuffer_tests {
namespace framebuffer_manager_test {
namespace {

using Ulvo::Framebuffer;
using Ulvo::FramebufferManager;
using Ulvo::RDRAMWindow;

constexpr uint32_t consoleEnd = static_cast<uint32_t>(recomp::console_writable_size);

TEST(FramebufferManagerRecords, GetKeepsTheLargestHeightUntilTheGeometryChanges) {
    FramebufferManager manager;
    Framebuffer& framebuffer = manager.get(0x100000, 2, 320, 240);
    EXPECT_EQ(framebuffer.addressStart, 0x100000u);
    EXPECT_EQ(framebuffer.addressEnd, 0x100000u + 240 * 640);
    EXPECT_TRUE(framebuffer.widthChanged);  // from the new record's 0
    framebuffer.clearChangeFlags();
    framebuffer.loadedRows = 100;

    // Same width and siz, smaller height: the larger one stays.
    EXPECT_EQ(&manager.get(0x100000, 2, 320, 100), &framebuffer);
    EXPECT_EQ(framebuffer.height, 240u);
    EXPECT_EQ(framebuffer.maxHeight, 240u);
    EXPECT_EQ(framebuffer.addressEnd, 0x100000u + 240 * 640);
    EXPECT_FALSE(framebuffer.widthChanged || framebuffer.sizChanged);
    EXPECT_EQ(framebuffer.loadedRows, 100u);

    // Another width: its height, no rows loaded, and the flag set until the caller clears it.
    manager.get(0x100000, 2, 640, 100);
    EXPECT_EQ(framebuffer.height, 100u);
    EXPECT_EQ(framebuffer.addressEnd, 0x100000u + 100 * 1280);
    EXPECT_EQ(framebuffer.loadedRows, 0u);
    framebuffer.loadedRows = 50;
    manager.get(0x100000, 2, 640, 60);
    EXPECT_TRUE(framebuffer.widthChanged);
    EXPECT_FALSE(framebuffer.sizChanged);
    EXPECT_EQ(framebuffer.height, 100u);
    EXPECT_EQ(framebuffer.loadedRows, 50u);
    framebuffer.clearChangeFlags();

    // Another siz: the same, through sizChanged; row bytes follow the new siz.
    manager.get(0x100000, 3, 640, 80);
    EXPECT_TRUE(framebuffer.sizChanged);
    EXPECT_FALSE(framebuffer.widthChanged);
    EXPECT_EQ(framebuffer.height, 80u);
    EXPECT_EQ(framebuffer.addressEnd, 0x100000u + 80 * 2560);
    EXPECT_EQ(framebuffer.loadedRows, 0u);

    // After clearModifiedFlags the height asked for next is taken as it is.
    framebuffer.addDitherCounts({1, 2, 3, 4});
    manager.clearModifiedFlags();
    EXPECT_EQ(framebuffer.maxHeight, 0u);
    EXPECT_EQ(framebuffer.ditherCounters, (std::array<int32_t, 4>{}));
    manager.get(0x100000, 3, 640, 10);
    EXPECT_EQ(framebuffer.height, 10u);
}

TEST(FramebufferManagerRecords, AnImageReachingPastTheAddressSpaceEndsAtItsLastAddress) {
    FramebufferManager manager;
    Framebuffer& framebuffer = manager.get(0xFFFFF000, 2, 320, 240);
    EXPECT_EQ(framebuffer.addressEnd, 0xFFFFFFFFu);  // 0xFFFFF000 + 153600 would wrap below the start
    EXPECT_EQ(manager.findMostRecent(0xFFFFF800, 0xFFFFF900), &framebuffer);
    EXPECT_EQ(manager.findMostRecent(0x1000, 0x2000), nullptr);
}

TEST(FramebufferManagerRecords, FindAndDiscardByAddress) {
    FramebufferManager manager;
    Framebuffer& kept = manager.get(0x100000, 2, 320, 240);
    manager.get(0x200000, 2, 320, 240);
    EXPECT_EQ(manager.find(0x100000), &kept);
    EXPECT_EQ(manager.find(0x100002), nullptr);

    const uint32_t discarded[] = {0x200000, 0x300000};  // the second was never tracked
    manager.discardHashes(discarded);
    EXPECT_EQ(manager.find(0x200000), nullptr);
    EXPECT_EQ(manager.find(0x100000), &kept);
    // A discarded address comes back as a new record.
    Framebuffer& again = manager.get(0x200000, 2, 320, 10);
    EXPECT_TRUE(again.widthChanged);
    EXPECT_EQ(again.modifiedTimestamp, 0u);
}

// Two framebuffers over one range with equal stamps (a pair's colour and depth images): the one
// at the higher address, whatever order they were made in.
TEST(FramebufferManagerRecords, TheMostRecentFramebufferOverARange) {
    struct Case {
        const char* what;
        uint32_t firstAddress;
        uint64_t firstStamp;
        uint32_t secondAddress;
        uint64_t secondStamp;
        uint32_t winner;
    };
    const Case cases[] = {
        {"equal stamps, lower made first", 0x100000, 5, 0x120000, 5, 0x120000},
        {"equal stamps, higher made first", 0x120000, 5, 0x100000, 5, 0x120000},
        {"both never drawn", 0x100000, 0, 0x120000, 0, 0x120000},
        {"the later stamp at the lower address", 0x100000, 9, 0x120000, 5, 0x100000},
        {"the later stamp at the higher address", 0x120000, 9, 0x100000, 5, 0x120000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferManager manager;
        manager.get(c.firstAddress, 2, 320, 240).modifiedTimestamp = c.firstStamp;
        manager.get(c.secondAddress, 2, 320, 240).modifiedTimestamp = c.secondStamp;
        Framebuffer* found = manager.findMostRecent(0x110000, 0x121000);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->addressStart, c.winner);
    }
    FramebufferManager manager;
    manager.get(0x100000, 2, 320, 240).modifiedTimestamp = 7;
    EXPECT_EQ(manager.findMostRecent(0x100000 + 240 * 640, 0x200000), nullptr);  // ranges are half open
    EXPECT_EQ(manager.findMostRecent(0x0, 0x100000), nullptr);
    EXPECT_EQ(manager.findMostRecent(0x0, 0x100001)->addressStart, 0x100000u);
}

TEST(FramebufferManagerRecords, MarkOverlappingFlagsEveryOtherFramebufferInTheRange) {
    FramebufferManager manager;
    Framebuffer& drawn = manager.get(0x100000, 2, 320, 240);
    Framebuffer& below = manager.get(0xF0000, 2, 320, 240);  // reaches into 0x100000
    Framebuffer& inside = manager.get(0x110000, 2, 16, 16);
    Framebuffer& after = manager.get(0x100000 + 240 * 640, 2, 320, 240);
    manager.markOverlapping(drawn, drawn.addressStart, drawn.addressEnd);
    EXPECT_FALSE(drawn.changeFlag);
    EXPECT_TRUE(below.changeFlag);
    EXPECT_TRUE(inside.changeFlag);
    EXPECT_FALSE(after.changeFlag);
}

TEST(FramebufferManagerRecords, CountersOnlyGrow) {
    FramebufferManager manager;
    EXPECT_EQ(manager.nextModificationTimestamp(), 1u);
    EXPECT_EQ(manager.nextModificationTimestamp(), 2u);
    EXPECT_EQ(manager.getWorkloadId(), 0u);
    manager.reinterpretationIds()[0xABCD] = 4;
    manager.resetTracking();
    EXPECT_EQ(manager.getWorkloadId(), 1u);
    EXPECT_TRUE(manager.reinterpretationIds().empty());
    EXPECT_EQ(manager.nextModificationTimestamp(), 3u);
}

// What the tile-copy preparation does once a copy has its texture: allocated sizes rounded to 32.
void giveTexture(FramebufferManager& manager, uint64_t id, uint32_t width, uint32_t height) {
    Ulvo::TileCopy& copy = manager.tileCopies().at(id);
    copy.allocatedWidth = (width + 31) / 32 * 32;
    copy.allocatedHeight = (height + 31) / 32 * 32;
}

TEST(FramebufferManagerTileIds, AnIdIsHandedOutOncePerWorkloadAndRecycledBySizeClass) {
    FramebufferManager manager;
    const uint64_t first = manager.nextCopyTargetId(1, 1);
    const uint64_t second = manager.nextCopyTargetId(32, 32);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);  // both round to 32 x 32, but the first is taken in this workload
    const Ulvo::TileCopy& made = manager.tileCopies().at(second);
    EXPECT_EQ(made.id, 2u);
    EXPECT_EQ(made.width, 32u);
    EXPECT_EQ(made.lastWorkload, 0u);
    EXPECT_EQ(made.texture, nullptr);
    EXPECT_EQ(made.ulScaleS, 1);
    EXPECT_EQ(made.sampleScale, 1.0f);

    giveTexture(manager, second, 32, 32);  // copy 1 never gets a texture
    manager.resetTracking();
    // A later workload: the 32 x 32 texture serves any size that rounds to it, once.
    EXPECT_EQ(manager.nextCopyTargetId(20, 30), second);
    EXPECT_EQ(manager.tileCopies().at(second).width, 20u);
    EXPECT_EQ(manager.tileCopies().at(second).height, 30u);
    EXPECT_EQ(manager.tileCopies().at(second).lastWorkload, 1u);
    EXPECT_EQ(manager.nextCopyTargetId(32, 32), 3u);
    // Copy 1 has no texture (allocated 0 x 0) and is never taken, not even for a 0 x 0 region;
    // another size class makes a new copy too.
    EXPECT_EQ(manager.nextCopyTargetId(0, 0), 4u);
    EXPECT_EQ(manager.nextCopyTargetId(33, 32), 5u);

    manager.clearTileCopies();
    EXPECT_TRUE(manager.tileCopies().empty());
    EXPECT_EQ(manager.nextCopyTargetId(32, 32), 1u);
}

// Console memory reserved as the product reserves it; the window is its writable part, so a read
// past the window's end would fault.
class FramebufferManagerMemoryTest : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        rdram_ = RDRAMWindow(rdram, recomp::console_writable_size);
    }

    // A framebuffer drawn in this frame over `ramSize` bytes, with a byte pattern in memory.
    Framebuffer& drawn(uint32_t address, uint32_t ramSize, uint8_t seed) {
        Framebuffer& framebuffer = manager_.get(address, 2, 64, ramSize / 128);
        framebuffer.ramSize = ramSize;
        fill(address, ramSize, seed);
        return framebuffer;
    }
    void fill(uint32_t address, uint32_t size, uint8_t seed) {
        for (uint32_t i = 0; i < size; ++i) {
            rdram[address + i] = static_cast<uint8_t>(seed + i * 7);
        }
    }
    uint64_t hashOf(uint32_t address, uint32_t size) const {
        return XXH3_64bits(rdram + address, size);
    }

    RDRAMWindow rdram_;
    FramebufferManager manager_;
};

TEST_F(FramebufferManagerMemoryTest, OnlyFramebuffersDrawnThisFrameAreHashed) {
    Framebuffer& first = drawn(0x100000, 0x1000, 1);
    Framebuffer& second = drawn(0x200000, 0x800, 2);
    Framebuffer& notDrawn = drawn(0x300000, 0x800, 3);
    notDrawn.maxHeight = 0;
    Framebuffer& noSize = drawn(0x400000, 0x800, 4);
    noSize.ramSize = 0;
    manager_.hashTrackedRam(rdram_);
    EXPECT_EQ(first.ramHash, hashOf(0x100000, 0x1000));
    EXPECT_EQ(second.ramHash, hashOf(0x200000, 0x800));
    EXPECT_EQ(notDrawn.ramHash, 0u);
    EXPECT_EQ(noSize.ramHash, 0u);
    EXPECT_EQ(FramebufferManager::hashRam(rdram_, noSize), XXH3_64bits(nullptr, 0));
}

TEST_F(FramebufferManagerMemoryTest, CollectingChangesListsWhatTheCPUWroteSinceTheLastHash) {
    Framebuffer& first = drawn(0x100000, 0x1000, 1);
    Framebuffer& second = drawn(0x200000, 0x800, 2);
    Framebuffer& third = drawn(0x300000, 0x800, 3);
    manager_.hashTrackedRam(rdram_);
    rdram[0x200000 + 0x7FF] ^= 0xFF;  // its last byte
    rdram[0x100000] ^= 0x01;
    rdram[0x300000 + 0x800] ^= 0x01;  // just past the third's RAM size

    std::vector<Framebuffer*> changed = {&third};  // emptied first
    manager_.collectRamChanges(rdram_, changed, false);
    EXPECT_EQ(changed, (std::vector<Framebuffer*>{&first, &second}));  // ascending address
    manager_.collectRamChanges(rdram_, changed, false);                // nothing stored: the same again
    EXPECT_EQ(changed.size(), 2u);

    manager_.collectRamChanges(rdram_, changed, true);
    EXPECT_EQ(first.ramHash, hashOf(0x100000, 0x1000));
    EXPECT_EQ(second.ramHash, hashOf(0x200000, 0x800));
    manager_.collectRamChanges(rdram_, changed, true);
    EXPECT_TRUE(changed.empty());
}

TEST_F(FramebufferManagerMemoryTest, RAMCopiesHoldEachFramebuffersBytesTaggedWithThePair) {
    drawn(0x100000, 0x1000, 1);
    drawn(0x200000, 0x800, 2);
    Ulvo::RAMCopyList copies;
    manager_.storeRamCopies(copies, rdram_, 3);
    ASSERT_EQ(copies.entries().size(), 2u);
    for (uint32_t address : {0x100000u, 0x200000u}) {
        const Ulvo::RAMCopyList::Entry* entry = copies.find(3, address);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->pairIndex, 3u);
        ASSERT_EQ(entry->size, manager_.find(address)->ramSize);
        EXPECT_EQ(std::vector<uint8_t>(copies.data(*entry), copies.data(*entry) + entry->size),
                  std::vector<uint8_t>(rdram + address, rdram + address + entry->size));
    }
    EXPECT_EQ(copies.find(2, 0x100000), nullptr);
}

// Framebuffers whose extent leaves console memory, or whose end wraps in 32 bits: only the bytes
// inside are read, and the first such framebuffer says so once.
TEST_F(FramebufferManagerMemoryTest, HashesAndCopiesStopAtTheEndOfConsoleMemory) {
    struct Case {
        const char* what;
        uint32_t address;
        uint32_t ramSize;
        uint32_t inside;
    };
    const Case cases[] = {
        {"crossing the end", consoleEnd - 0x1000, 0x2000, 0x1000},
        {"wholly past the end", consoleEnd + 0x100, 0x800, 0},
        {"wrapping in 32 bits", 0xFFFFFF00, 0x1000, 0},
        {"inside", 0x100000, 0x800, 0x800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferManager manager;
        Framebuffer& framebuffer = manager.get(c.address, 2, 64, c.ramSize / 128);
        framebuffer.ramSize = c.ramSize;
        if (c.inside > 0) {
            fill(c.address, c.inside, 9);
        }
        testing::internal::CaptureStderr();
        manager.hashTrackedRam(rdram_);
        Ulvo::RAMCopyList copies;
        manager.storeRamCopies(copies, rdram_, 0);
        std::vector<Framebuffer*> changed;
        manager.collectRamChanges(rdram_, changed, true);
        const std::string messages = testing::internal::GetCapturedStderr();

        const uint64_t expectedHash = c.inside > 0 ? hashOf(c.address, c.inside) : XXH3_64bits(nullptr, 0);
        EXPECT_EQ(framebuffer.ramHash, expectedHash);
        EXPECT_TRUE(changed.empty());  // the stored hash was already the fresh one
        ASSERT_EQ(copies.entries().size(), 1u);
        EXPECT_EQ(copies.entries()[0].size, c.inside);
        const size_t lines = std::count(messages.begin(), messages.end(), '\n');
        EXPECT_EQ(lines, c.inside < c.ramSize ? 1u : 0u) << messages;
    }
}

// The lookups the present thread makes while the workload thread inserts and discards records:
// every lookup finds the record of its own address or none, and none is lost.
TEST(FramebufferManagerThreads, LookupsWhileAnotherThreadInsertsAndDiscardsFindTheirRecords) {
    FramebufferManager manager;
    constexpr uint32_t known = 8;
    std::vector<Framebuffer*> expected;
    for (uint32_t i = 0; i < known; ++i) {
        expected.push_back(&manager.get(0x100000 + i * 0x40000, 2, 320, 240));
        expected.back()->modifiedTimestamp = 1000 + i;
    }
    constexpr uint32_t rounds = 4000;
    std::atomic<bool> working{true};
    std::thread workload([&] {
        std::vector<uint32_t> discarded;
        for (uint32_t i = 0; i < rounds; ++i) {
            const uint32_t address = 0x800000 + (i % 64) * 0x1000;
            manager.get(address, 2, 16, 16);
            discarded.push_back(address);
            if (discarded.size() == 16) {
                manager.discardHashes(discarded);
                discarded.clear();
            }
        }
        working = false;
    });
    uint64_t lookups = 0;
    uint64_t transientsSeen = 0;
    uint32_t mismatches = 0;
    do {
        for (uint32_t i = 0; i < known; ++i) {
            mismatches += manager.find(0x100000 + i * 0x40000) != expected[i] ? 1 : 0;
            // A record the other thread may discard at any moment: only looked up, never read.
            transientsSeen += manager.find(0x800000 + i * 0x1000) != nullptr ? 1 : 0;
            lookups += 1;
        }
        mismatches += manager.findMostRecent(0x100000, 0x800000) != expected[known - 1] ? 1 : 0;
    } while (working);
    workload.join();
    EXPECT_EQ(mismatches, 0u) << "after " << lookups << " lookups, " << transientsSeen << " transient records seen";
    for (uint32_t i = 0; i < known; ++i) {
        EXPECT_EQ(manager.find(0x100000 + i * 0x40000), expected[i]);
    }
    // Every inserted record was discarded again (the rounds come in whole batches of 16).
    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(manager.find(0x800000 + i * 0x1000), nullptr);
    }
}

// Uploads of what the CPU changed, on the recording backend, from console memory reserved the
// product's way.
class FramebufferManagerUploadTest : public RecordingTransferTest {
protected:
    FramebufferManagerUploadTest() : memory_(recomp::ConsoleMemory::reserve()) {}

    void SetUp() override {
        ASSERT_NE(memory_, nullptr) << "console memory could not be reserved";
        rdram_ = RDRAMWindow(memory_->base(), recomp::console_writable_size);
    }

    // An 8-bit framebuffer of 64 x 64 pixels, 4096 bytes, drawn over all of them, its RAM image
    // already uploaded once (so the next upload compares with it).
    Framebuffer& uploadedOnce(uint32_t address, uint8_t fmt) {
        Framebuffer& framebuffer = manager_.get(address, 1, 64, 64);
        framebuffer.ramSize = 4096;
        framebuffer.fmt = fmt;
        upload({&framebuffer}, false);
        framebuffer.changedBytes = 0;
        return framebuffer;
    }
    // The count of changed pixels the next comparing upload of the framebuffer reads back, as the
    // compare pass would leave it.
    static void setChangedPixelCount(Framebuffer& framebuffer, uint32_t count) {
        fillBuffer(*framebuffer.ramResources.countReadback,
                   {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), 0, 0});
    }
    void upload(std::vector<Framebuffer*> framebuffers, bool collectDiscards) {
        manager_.uploadRamChanges(worker_, framebuffers, pool_, rdram_, collectDiscards, operations_, discarded_,
                                  library_);
    }

    std::unique_ptr<recomp::ConsoleMemory> memory_;
    RDRAMWindow rdram_;
    FramebufferManager manager_;
    Ulvo::FramebufferChangePool pool_;
    std::vector<Ulvo::FramebufferOperation> operations_;
    std::vector<uint32_t> discarded_;
};

// RAM size 4096: a quarter is 1024 bytes. 8-bit pixels count one byte each.
TEST_F(FramebufferManagerUploadTest, AFramebufferChangedByAQuarterIsSetAsideWhenCollectingDiscards) {
    struct Case {
        uint32_t changedBefore;
        uint32_t changedPixels;
        bool collectDiscards;
        bool setAside;
    };
    const Case cases[] = {
        {0, 1024, true, true},   {0, 1023, true, false}, {1, 1023, true, true},
        {0, 1024, false, false}, {0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.changedBefore << " + " << c.changedPixels << " collecting "
                                        << c.collectDiscards);
        manager_.discardHashes(std::vector<uint32_t>{0x100000});
        Framebuffer& framebuffer = uploadedOnce(0x100000, 0);
        framebuffer.changedBytes = c.changedBefore;
        setChangedPixelCount(framebuffer, c.changedPixels);
        discarded_ = {0x42};    // appended to, not emptied
        operations_.resize(3);  // emptied
        upload({&framebuffer}, c.collectDiscards);

        EXPECT_EQ(framebuffer.changedBytes, c.changedBefore + c.changedPixels);
        if (c.setAside) {
            EXPECT_EQ(discarded_, (std::vector<uint32_t>{0x42, 0x100000}));
            EXPECT_TRUE(operations_.empty());
        } else {
            EXPECT_EQ(discarded_, std::vector<uint32_t>{0x42});
            ASSERT_EQ(operations_.size(), 1u);
            EXPECT_EQ(operations_[0].kind, Ulvo::FramebufferOperationKind::WriteChanges);
            EXPECT_EQ(operations_[0].writeChanges.address, 0x100000u);
            const Ulvo::FramebufferChanges* entry = pool_.get(operations_[0].writeChanges.changeId);
            ASSERT_NE(entry, nullptr);
            EXPECT_TRUE(entry->inUse);
            EXPECT_EQ(entry->type, 0u);
            EXPECT_EQ(entry->width, 64u);
            EXPECT_EQ(entry->height, 64u);
        }
    }
}

TEST_F(FramebufferManagerUploadTest, ChangedBytesFollowThePixelSizeAndDepthImagesTakeDepthChanges) {
    Framebuffer& depth = manager_.get(0x200000, 2, 32, 16);  // 16-bit, 1024 bytes
    depth.ramSize = 1024;
    for (uint32_t i = 0; i < 1024; ++i) {
        memory_->base()[0x200000 + i] = static_cast<uint8_t>(i * 5 + 1);
    }
    depth.fmt = FramebufferManager::depthFormat;
    upload({&depth}, false);  // the first upload counts every pixel: 512 pixels of 2 bytes
    EXPECT_EQ(depth.changedBytes, 1024u);
    setChangedPixelCount(depth, 10);
    upload({&depth}, false);
    EXPECT_EQ(depth.changedBytes, 1044u);
    ASSERT_EQ(operations_.size(), 1u);
    EXPECT_EQ(pool_.get(operations_[0].writeChanges.changeId)->type, 1u);
    // The upload read the image in the console's byte order.
    const std::vector<uint8_t> staged(depth.staging.begin(), depth.staging.begin() + 8);
    std::vector<uint8_t> console(8);
    for (uint32_t i = 0; i < 8; ++i) {
        console[i] = memory_->base()[(0x200000 + i) ^ 3];
    }
    EXPECT_EQ(staged, console);
}

TEST_F(FramebufferManagerUploadTest, UploadsTakeOnlyTheRowsInsideConsoleMemory) {
    // 16-bit rows of 128 bytes: 32 of the 128 rows lie inside.
    Framebuffer& crossing = manager_.get(consoleEnd - 32 * 128, 2, 64, 128);
    crossing.ramSize = 128 * 128;
    Framebuffer& outside = manager_.get(consoleEnd + 0x1000, 2, 64, 8);
    outside.ramSize = 8 * 128;
    Framebuffer& wrapping = manager_.get(0xFFFFFF80, 2, 64, 8);
    wrapping.ramSize = 8 * 128;
    testing::internal::CaptureStderr();
    upload({&outside, &crossing, &wrapping}, true);
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(crossing.ramResources.uploads.at(0).capacity, 32u * 128);
    EXPECT_EQ(crossing.changedBytes, 32u * 128);
    EXPECT_EQ(outside.changedBytes, 0u);
    EXPECT_TRUE(outside.ramResources.uploads.empty());
    EXPECT_TRUE(wrapping.ramResources.uploads.empty());
    EXPECT_EQ(discarded_, std::vector<uint32_t>{crossing.addressStart});  // 4096 of 16384 bytes changed
    EXPECT_TRUE(operations_.empty());
    EXPECT_EQ(pool_.size(), 1u);
    EXPECT_EQ(pool_.get(1)->height, 32u);
}

TEST_F(FramebufferManagerUploadTest, ResetTrackingFreesTheChangePool) {
    Ulvo::FramebufferChanges* entry = manager_.changePool().use(*device_, 0, 32, 32, false, library_);
    ASSERT_NE(entry, nullptr);
    manager_.resetTracking();
    EXPECT_FALSE(entry->inUse);
    EXPECT_EQ(manager_.changePool().use(*device_, 0, 32, 32, false, library_), entry);
}

}  // namespace
}  // namespace framebuffer_manager_test
}  // namespace framebuffer_tests
