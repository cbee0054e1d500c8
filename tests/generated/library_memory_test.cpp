// The console library's memory routines against byte-wise references: every alignment of both
// ranges, lengths 0 to 40, and copies whose ranges overlap in either direction.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"

namespace library_memory_test {

namespace {

using recomp::load_u8;
using recomp::store_u8;

// Each test fills this region with a known pattern, runs a routine on ranges inside it and
// compares the result with a host copy changed by the standard library, or with the expected
// return value. Reading back the whole region, not just the range, also exposes writes before or
// after it.
constexpr uint32_t region = 0x80100000;  // word-aligned
constexpr uint32_t region_size = 0x100;
constexpr int32_t longest = 40;

class LibraryMemory : public test_support::ConsoleTest {
protected:
    // Fills the region with a pattern that differs at every byte of a range.
    void fill_pattern() {
        // Since 7 is odd, i * 7 + 1 takes 256 different values modulo 256, so no two bytes of the
        // region are equal and a byte copied from the wrong place shows.
        for (uint32_t i = 0; i < region_size; ++i) {
            store_u8(rdram, region + i, static_cast<uint8_t>(i * 7 + 1));
        }
    }
    std::vector<uint8_t> region_bytes() {
        std::vector<uint8_t> bytes(region_size);
        recomp::copy_from_console(bytes.data(), rdram, region, region_size);
        return bytes;
    }
};

TEST_F(LibraryMemory, TheCopyMatchesAByteWiseMoveForEveryAlignmentAndOverlap) {
    // Destination offsets from the source's word: below it, overlapping from below and above,
    // in place, and apart.
    const int32_t destination_words[] = {-48, -8, -4, 0, 4, 8, 48};
    // From here the lowest destination starts at +0x30 and the highest ends before +0xBB, so every
    // copy leaves untouched bytes on both sides within the region.
    constexpr uint32_t source_word = region + 0x60;
    for (uint32_t source_alignment = 0; source_alignment < 4; ++source_alignment) {
        for (uint32_t destination_alignment = 0; destination_alignment < 4; ++destination_alignment) {
            for (int32_t offset : destination_words) {
                for (int32_t length = 0; length <= longest; ++length) {
                    uint32_t source = source_word + source_alignment;
                    // A negative offset works through unsigned wrap-around: -48 becomes 0xFFFFFFD0
                    // and the sum is region + 0x30.
                    uint32_t destination = source_word + static_cast<uint32_t>(offset) + destination_alignment;
                    fill_pattern();
                    std::vector<uint8_t> expected = region_bytes();
                    std::memmove(&expected[destination - region], &expected[source - region],
                                 static_cast<size_t>(length));
                    // The source comes first and the destination second, the reverse of memmove.
                    // The destination is returned even for length 0.
                    EXPECT_EQ(call(func_80093100, {source, destination, static_cast<uint32_t>(length)}), destination);
                    ASSERT_EQ(region_bytes(), expected) << "source +" << source_alignment << ", destination " << offset
                                                        << " +" << destination_alignment << ", length " << length;
                }
            }
        }
    }
}

TEST_F(LibraryMemory, TheComparisonFindsADifferenceAtAnyPositionAndIgnoresBytesPastTheLength) {
    constexpr uint32_t first_word = region;
    constexpr uint32_t second_word = region + 0x80;
    for (uint32_t first_alignment = 0; first_alignment < 4; ++first_alignment) {
        for (uint32_t second_alignment = 0; second_alignment < 4; ++second_alignment) {
            for (int32_t length = 0; length <= longest; ++length) {
                uint32_t first = first_word + first_alignment;
                uint32_t second = second_word + second_alignment;
                fill_pattern();
                recomp::copy_within_console(rdram, second, first, static_cast<uint32_t>(length));
                // The byte just past the range is made different, so a comparison that read one
                // byte too far would report a difference. With length 0 this is the very first
                // byte.
                store_u8(rdram, second + length, static_cast<uint8_t>(load_u8(rdram, first + length) + 1));
                EXPECT_EQ(call(func_80092FF0, {first, second, static_cast<uint32_t>(length)}), 0u)
                    << first_alignment << " " << second_alignment << " " << length;
                for (int32_t at = 0; at < length; ++at) {
                    // Flipping the top bit makes exactly one byte differ. The result must be 1
                    // whichever byte is larger, so it is no ordering.
                    store_u8(rdram, second + at, static_cast<uint8_t>(load_u8(rdram, first + at) ^ 0x80));
                    EXPECT_EQ(call(func_80092FF0, {first, second, static_cast<uint32_t>(length)}), 1u)
                        << first_alignment << " " << second_alignment << " " << length << " at " << at;
                    // Restoring the byte leaves the ranges equal again, so the next position is
                    // tested alone.
                    store_u8(rdram, second + at, load_u8(rdram, first + at));
                }
            }
        }
    }
}

TEST_F(LibraryMemory, TheZeroFillClearsExactlyTheRange) {
    for (uint32_t alignment = 0; alignment < 4; ++alignment) {
        for (int32_t length = 0; length <= longest; ++length) {
            uint32_t destination = region + 0x40 + alignment;
            fill_pattern();
            std::vector<uint8_t> expected = region_bytes();
            // The expected copy is cleared over the same range only, so the pattern bytes on
            // either side must survive.
            std::memset(&expected[destination - region], 0, static_cast<size_t>(length));
            call(func_80093420, {destination, static_cast<uint32_t>(length)});
            ASSERT_EQ(region_bytes(), expected) << alignment << " " << length;
        }
    }
}

// A negative length would run the processor's byte loops around the whole address space: it
// does nothing, as a length of 0.
TEST_F(LibraryMemory, ANegativeLengthDoesNothing) {
    fill_pattern();
    std::vector<uint8_t> before = region_bytes();
    // 0xFFFFFFFF is -1 as a signed length; the copy still returns its destination.
    EXPECT_EQ(call(func_80093100, {region, region + 0x80, 0xFFFFFFFF}), region + 0x80);
    call(func_80093420, {region, 0xFFFFFFF0});
    EXPECT_EQ(region_bytes(), before);
    // The two ranges already differ in their first byte, 0x01 against 0x81, so a result of 0 shows
    // that nothing was compared.
    EXPECT_EQ(call(func_80092FF0, {region, region + 0x80, 0xFFFFFFFF}), 0u);
}

}  // namespace

}  // namespace library_memory_test
