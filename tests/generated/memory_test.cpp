/*
 * Checks the console's memory routines: two copies, a compare and a fill. Each test lays out
 * patterns in console memory, calls a routine by its console arguments, then reads the bytes back
 * to compare them with a host-side expectation. Between the two copies, the tests show that one
 * handles overlapping areas and the other runs forward whatever the overlap. Return values are
 * checked along with the bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"

namespace memory_test {

namespace {

using MemoryRoutines = test_support::ConsoleTest;

constexpr uint32_t area = 0x80100000;

std::vector<uint8_t> bytes_at(const uint8_t* rdram, uint32_t address, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    recomp::copy_from_console(bytes.data(), rdram, address, count);
    return bytes;
}

// Byte i holds i + 1, so a shifted, skipped or repeated byte shows up, and for the counts used
// here no value is 0 or the 0xEE filler.
void put_counting_bytes(uint8_t* rdram, uint32_t address, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        recomp::store_u8(rdram, address + i, static_cast<uint8_t>(i + 1));
    }
}

// The host-side copy of the same pattern, for comparison; the two must stay in step.
std::vector<uint8_t> counting_bytes(uint32_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    return bytes;
}

// Every alignment of destination and source, short and long counts: the copy is exact and
// touches nothing around the destination.
TEST_F(MemoryRoutines, CopiesAreExactForEveryAlignmentAndCount) {
    for (recomp_func_t* copy : {func_8007C680, func_8007C748}) {
        for (uint32_t count : {1u, 7u, 8u, 9u, 31u}) {
            for (uint32_t destination_offset = 0; destination_offset < 4; ++destination_offset) {
                for (uint32_t source_offset = 0; source_offset < 4; ++source_offset) {
                    uint32_t source = area + 0x100 + source_offset;
                    uint32_t destination = area + 0x200 + destination_offset;
                    put_counting_bytes(rdram, source, count);
                    // Four filler bytes lie on either side of the destination, so a stray write
                    // just before or after it replaces 0xEE.
                    recomp::fill_console(rdram, destination - 4, 0xEE, count + 8);
                    EXPECT_EQ(call(copy, {destination, source, count}), destination);
                    EXPECT_EQ(bytes_at(rdram, destination, count), counting_bytes(count));
                    EXPECT_EQ(recomp::load_u8(rdram, destination - 1), 0xEE);
                    EXPECT_EQ(recomp::load_u8(rdram, destination + count), 0xEE);
                }
            }
        }
    }
}

TEST_F(MemoryRoutines, MoveHandlesOverlapInBothDirections) {
    // Up by one place, nine bytes: the move copies from the end.
    put_counting_bytes(rdram, area, 9);
    // A forward byte copy would read back what it had just written and spread the first 1 over all
    // nine places.
    call(func_8007C748, {area + 1, area, 9});
    EXPECT_EQ(bytes_at(rdram, area + 1, 9), counting_bytes(9));

    // Down by three places, twenty bytes: the forward copy is right.
    put_counting_bytes(rdram, area + 0x43, 20);
    // Seventeen bytes overlap here, but the destination is lower, so each source byte is read
    // before it is overwritten.
    call(func_8007C748, {area + 0x40, area + 0x43, 20});
    EXPECT_EQ(bytes_at(rdram, area + 0x40, 20), counting_bytes(20));
}

// The forward copy moves whole words once the destination is aligned, so an overlapping
// copy one place upwards smears per word, not per byte as a byte copy would.
TEST_F(MemoryRoutines, ForwardCopyOverlappingUpwardsMovesWholeWords) {
    put_counting_bytes(rdram, area, 13);
    call(func_8007C680, {area + 4, area + 3, 8});
    // The first word, 4 5 6 7, lands at offsets 4 to 7. The second is read from offsets 7 to 10,
    // where offset 7 now holds 7, giving 7 9 10 11. A byte copy would have left 4 in all eight
    // places.
    EXPECT_EQ(bytes_at(rdram, area, 13), (std::vector<uint8_t>{1, 2, 3, 4, 4, 5, 6, 7, 7, 9, 10, 11, 13}));

    put_counting_bytes(rdram, area + 0x20, 4);  // short counts go byte by byte
    call(func_8007C680, {area + 0x21, area + 0x20, 3});
    EXPECT_EQ(bytes_at(rdram, area + 0x20, 4), (std::vector<uint8_t>{1, 1, 1, 1}));
}

TEST_F(MemoryRoutines, NothingIsCopiedForAddressZeroOrACountOfZeroOrLess) {
    put_counting_bytes(rdram, area, 16);
    recomp::fill_console(rdram, area + 0x40, 0xEE, 16);
    for (recomp_func_t* copy : {func_8007C680, func_8007C748}) {
        EXPECT_EQ(call(copy, {area + 0x40, area, 0}), area + 0x40);
        // As a signed count this is -16; taken as unsigned it would be a copy of nearly 4 GB.
        EXPECT_EQ(call(copy, {area + 0x40, area, 0xFFFFFFF0}), area + 0x40);
        // A zero source still returns the destination, so the result does not tell a skipped copy
        // from a finished one.
        EXPECT_EQ(call(copy, {area + 0x40, 0, 16}), area + 0x40);
        EXPECT_EQ(call(copy, {0, area, 16}), 0u);
        EXPECT_EQ(bytes_at(rdram, area + 0x40, 16), std::vector<uint8_t>(16, 0xEE));
    }
}

TEST_F(MemoryRoutines, CompareGivesTheDifferenceOfTheFirstUnsignedBytesThatDiffer) {
    recomp::copy_to_console(rdram, area, "abc", 3);
    recomp::copy_to_console(rdram, area + 0x11, "abd", 3);
    // 'c' - 'd' is 99 - 100 = -1; the result is a signed difference in an unsigned register, hence
    // the cast.
    EXPECT_EQ(static_cast<int32_t>(call(func_8007C838, {area, area + 0x11, 3})), -1);
    // With a count of 2 the compare ends before the differing third byte.
    EXPECT_EQ(call(func_8007C838, {area, area + 0x11, 2}), 0u);
    // A zero address on either side compares as equal.
    EXPECT_EQ(call(func_8007C838, {0, area + 0x11, 3}), 0u);
    EXPECT_EQ(call(func_8007C838, {area, 0, 3}), 0u);

    // Long areas: a difference deep inside a word, after an unaligned start.
    put_counting_bytes(rdram, area + 0x101, 40);
    put_counting_bytes(rdram, area + 0x202, 40);
    EXPECT_EQ(call(func_8007C838, {area + 0x101, area + 0x202, 40}), 0u);
    // Offset 22 held 23. Read as unsigned bytes the difference is 23 - 240 = -217; a signed read
    // of 0xF0 as -16 would give 39, so the sign of the result settles which is used.
    recomp::store_u8(rdram, area + 0x202 + 22, 0xF0);
    EXPECT_EQ(static_cast<int32_t>(call(func_8007C838, {area + 0x101, area + 0x202, 40})), 23 - 0xF0);
    EXPECT_EQ(static_cast<int32_t>(call(func_8007C838, {area + 0x202, area + 0x101, 40})), 0xF0 - 23);
}

TEST_F(MemoryRoutines, FillUsesTheLowByteAndStaysInsideTheArea) {
    for (uint32_t count : {0u, 5u, 8u, 29u}) {
        recomp::fill_console(rdram, area, 0xEE, 40);
        // Of 0x1A5 only 0xA5 may be stored. The start at offset 3 is unaligned, and even the
        // longest fill, 29 bytes, ends at offset 32, leaving eight filler bytes to expose an
        // overrun.
        EXPECT_EQ(call(func_8007CA1C, {area + 3, 0x1A5, count}), area + 3);
        std::vector<uint8_t> expected(40, 0xEE);
        std::fill_n(expected.begin() + 3, count, 0xA5);
        EXPECT_EQ(bytes_at(rdram, area, 40), expected) << count;
    }
    EXPECT_EQ(call(func_8007CA1C, {0, 0, 16}), 0u);
}

}  // namespace

}  // namespace memory_test
