// The object kinds' data files, loaded through the file layer (an in-memory device) into the
// game heap and relocated in place, and the loader's refusal of files it cannot load.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "heap_fixture.h"
#include "memory_file_device.h"
#include "model_file_builder.h"
#include "support/child_process.h"

namespace kind_data_files_test {

namespace {

using generated_test::put_word;
using recomp::load_u32;

constexpr uint32_t path = 0x80340000;
constexpr uint32_t segment_14 = 0x0E000000;

// A data file of KindDataEntry records as the game stores it; the words behind the entries
// are given as they are.
struct FileEntry {
    uint16_t items;
    uint32_t first_array, second_array, pose_template;  // file offsets (low 24 bits)
    uint16_t pose_count;
};

std::vector<uint8_t> data_file(const std::vector<FileEntry>& entries, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (const FileEntry& e : entries) {
        put_word(bytes, static_cast<uint32_t>(e.items) << 16 | 0xBEEF);
        put_word(bytes, e.first_array);
        put_word(bytes, e.second_array);
        put_word(bytes, static_cast<uint32_t>(e.pose_count) << 16 | 0xCAFE);
        put_word(bytes, e.pose_template);
    }
    for (uint32_t word : words) {
        put_word(bytes, word);
    }
    return bytes;
}

class KindDataFiles : public heap_testing::HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        device.install(rdram, &ctx);
        ASSERT_EQ(create(0x10000), 1u);
        recomp::copy_to_console(rdram, path, "kind14.bin", 11);
    }
    uint32_t load(uint32_t count) {
        return call(func_80068C40, {path, count});
    }
    uint32_t word(uint32_t block, uint32_t offset) const {
        return load_u32(rdram, block + offset);
    }

    generated_test::MemoryFileDevice device;
};

TEST_F(KindDataFiles, AnEntryWithoutItemsHasOnlyItsThreeOffsetsRelocated) {
    // Offsets with a top byte of their own: only the low 24 bits count. The words behind the
    // entry look like references but belong to no array.
    device.add_file("kind14.bin", data_file({{0, 0xAB000014, 0x00000018, 0x0E00001C, 2}},
                                            {segment_14 | 4, segment_14 | 8, segment_14 | 12, 0x12345678}));
    const uint32_t block = load(0x10001);  // the count's low 16 bits
    ASSERT_NE(block, 0u);
    EXPECT_EQ(block % 16, 0u) << "16-byte aligned";
    EXPECT_EQ(word(block, 0x04), block + 0x14);
    EXPECT_EQ(word(block, 0x08), block + 0x18);
    EXPECT_EQ(word(block, 0x10), block + 0x1C);
    EXPECT_EQ(word(block, 0x00), 0x0000BEEFu);
    EXPECT_EQ(word(block, 0x0C), 0x0002CAFEu) << "the pose count word is never changed";
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(word(block, 0x14 + 4 * k), segment_14 | (4 + 4 * k));
    }
    EXPECT_EQ(device.open_files(), 0u);
    EXPECT_EQ(device.reads().size(), 1u);
    EXPECT_EQ(device.reads()[0].length, 0x24u);
}

TEST_F(KindDataFiles, ArrayItemsAreRelocatedOnlyWhenTheyAreSegmentReferences) {
    // Two entries; the second has three items in each array:
    //   A[0] a reference to a record whose +0x04 is a reference too,
    //   A[1] a reference to a record whose +0x04 is an absolute address (kept),
    //   A[2] 0 (kept, and nothing is read through it),
    //   B[0] a reference, B[1] an absolute address, B[2] 0.
    constexpr uint32_t a = 0x28, b = 0x34, r0 = 0x40, r1 = 0x48, poses = 0x50;
    const std::vector<uint32_t> words = {segment_14 | r0, segment_14 | r1,    0,  // A
                                         segment_14 | r0, 0x80123456,         0,  // B
                                         0x11111111,      segment_14 | poses,     // record 0: +0x04 a reference
                                         0x22222222,      0x80654321,             // record 1: +0x04 absolute
                                         0x33333333};                             // the poses
    device.add_file("kind14.bin", data_file({{0, a, b, poses, 1}, {3, a, b, poses, 1}}, words));
    const uint32_t block = load(2);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(word(block, a + 0), block + r0);
    EXPECT_EQ(word(block, a + 4), block + r1);
    EXPECT_EQ(word(block, a + 8), 0u);
    EXPECT_EQ(word(block, b + 0), block + r0);
    EXPECT_EQ(word(block, b + 4), 0x80123456u);
    EXPECT_EQ(word(block, b + 8), 0u);
    EXPECT_EQ(word(block, r0 + 4), block + poses) << "the record's +0x04 of a relocated first-array item";
    EXPECT_EQ(word(block, r1 + 4), 0x80654321u);
    EXPECT_EQ(word(block, r0), 0x11111111u);
    for (uint32_t entry : {0u, 20u}) {
        EXPECT_EQ(word(block, entry + 0x04), block + a);
        EXPECT_EQ(word(block, entry + 0x08), block + b);
        EXPECT_EQ(word(block, entry + 0x10), block + poses);
    }
}

TEST_F(KindDataFiles, RelocatingNoEntriesChangesNothing) {
    device.add_file("kind14.bin", data_file({{0, 4, 8, 12, 0}}, {}));
    const uint32_t block = load(0);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(word(block, 0x04), 4u);
    EXPECT_EQ(word(block, 0x10), 12u);
}

TEST_F(KindDataFiles, AFileThatCannotBeLoadedEndsTheProgramNamingIt) {
    struct Case {
        const char* name;
        bool present;
        std::vector<uint8_t> content;
        uint32_t count;
        uint32_t heap_bytes;
        const char* message;
    };
    const std::vector<uint8_t> one_entry = data_file({{0, 20, 20, 20, 0}}, {});
    const std::vector<uint8_t> large(0x2000, 0);
    for (const Case& c :
         {Case{"missing", false, {}, 1, 0x10000, "\"kind14.bin\" cannot be opened"},
          Case{"too short for its entries", true, one_entry, 2, 0x10000, "holds 20 bytes, fewer than its 2 entries"},
          Case{"empty", true, {}, 1, 0x10000, "holds 0 bytes, fewer than its 1 entries"},
          Case{"no room in the heap", true, large, 1, 0x1000, "does not fit in the game heap (8192 bytes)"}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.present) {
            device.add_file("kind14.bin", c.content);
        }
        ASSERT_EQ(create(c.heap_bytes), 1u);
        auto outcome = test_support::run_in_child([&] {
            load(c.count);
        });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_NE((outcome.err + outcome.out).find(c.message), std::string::npos) << outcome.err << outcome.out;
        EXPECT_NE((outcome.err + outcome.out).find("kind14.bin"), std::string::npos);
    }
}

}  // namespace

}  // namespace kind_data_files_test
