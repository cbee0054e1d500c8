// The RAM copy list's lookups and its shared byte buffer, and the address-range tests.
#include "ulvo/ram_copy_list.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ulvo/address_range.h"

namespace ram_copy_list_test {

namespace {

using Ulvo::AddressRange;
using Ulvo::RAMCopyList;

std::vector<uint8_t> bytesFrom(uint8_t first, size_t count) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<uint8_t> copyBytes(const RAMCopyList& list, const RAMCopyList::Entry& entry) {
    return std::vector<uint8_t>(list.data(entry), list.data(entry) + entry.size);
}

TEST(RAMCopyList, FindsTheLastCopyOfAnAddressTakenAtOrBeforeAPair) {
    constexpr uint32_t A = 0x100000;
    const std::vector<uint8_t> early = bytesFrom(0, 100);
    const std::vector<uint8_t> late = bytesFrom(100, 100);
    RAMCopyList list;
    list.add(3, A, early.data(), 100);
    list.add(4, A + 100, late.data(), 100);  // another address
    list.add(5, A, late.data(), 100);

    struct Case {
        uint32_t pair;
        uint32_t address;
        const std::vector<uint8_t>* expected;  // null: no copy
    };
    const Case cases[] = {
        {4, A, &early}, {5, A, &late}, {9, A, &late}, {2, A, nullptr}, {3, A + 1, nullptr}, {4, A + 100, &late},
    };
    for (const Case& c : cases) {
        const RAMCopyList::Entry* found = list.find(c.pair, c.address);
        if (c.expected == nullptr) {
            EXPECT_EQ(found, nullptr) << c.pair;
        } else {
            ASSERT_NE(found, nullptr) << c.pair;
            EXPECT_EQ(found->address, c.address);
            EXPECT_EQ(copyBytes(list, *found), *c.expected) << c.pair;
        }
    }
}

TEST(RAMCopyList, CopiesShareOneBufferThatGrowsToHalfAgainItsNeed) {
    const std::vector<uint8_t> source = bytesFrom(1, 250);
    RAMCopyList list;
    list.add(0, 0x10, source.data(), 100);
    EXPECT_EQ(list.bytes().size(), 150u);        // (0 x 3 + 100 x 3) / 2
    list.add(0, 0x20, source.data() + 100, 40);  // fits in what is there
    EXPECT_EQ(list.bytes().size(), 150u);
    list.add(1, 0x30, source.data() + 140, 11);  // needs 151: (140 x 3 + 11 x 3) / 2 = 226
    EXPECT_EQ(list.bytes().size(), 226u);
    EXPECT_EQ(list.totalBytes(), 151u);

    ASSERT_EQ(list.entries().size(), 3u);
    EXPECT_EQ(list.entries()[1].offset, 100u);
    EXPECT_EQ(list.entries()[2].offset, 140u);
    EXPECT_EQ(copyBytes(list, list.entries()[0]), bytesFrom(1, 100));
    EXPECT_EQ(copyBytes(list, list.entries()[1]), bytesFrom(101, 40));
    EXPECT_EQ(copyBytes(list, list.entries()[2]), bytesFrom(141, 11));
}

TEST(RAMCopyList, AfterClearAddsWriteFromTheStartOfTheKeptBuffer) {
    const std::vector<uint8_t> first = bytesFrom(1, 100);
    const std::vector<uint8_t> second = bytesFrom(200, 30);
    RAMCopyList list;
    list.add(3, 0x40, first.data(), 100);
    list.clear();
    EXPECT_EQ(list.find(3, 0x40), nullptr);
    EXPECT_EQ(list.totalBytes(), 0u);
    EXPECT_EQ(list.bytes().size(), 150u);
    list.add(0, 0x80, second.data(), 30);
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(list.entries()[0].offset, 0u);
    EXPECT_EQ(copyBytes(list, list.entries()[0]), second);
    EXPECT_EQ(list.bytes().size(), 150u);
}

TEST(AddressRange, PrecedesAndContains) {
    const AddressRange range{0x100, 0x200};
    EXPECT_TRUE(AddressRange::precedes({0x10, 0x20}, range));
    EXPECT_FALSE(AddressRange::precedes({0x10, 0x200}, range));   // the same end
    EXPECT_FALSE(AddressRange::precedes({0x100, 0x180}, range));  // the same start
    EXPECT_FALSE(AddressRange::precedes(range, {0x10, 0x20}));
    EXPECT_TRUE(AddressRange::contains(range, 0x100, 0x200));
    EXPECT_TRUE(AddressRange::contains(range, 0x150, 0x160));
    EXPECT_FALSE(AddressRange::contains(range, 0xFF, 0x160));
    EXPECT_FALSE(AddressRange::contains(range, 0x150, 0x201));
}

}  // namespace

}  // namespace ram_copy_list_test
