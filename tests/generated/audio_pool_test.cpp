// The game's audio pool at 0x8016BB10 and the audio code's byte fill and overlap-safe move.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"

namespace audio_pool_test {

namespace {

using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u8;

// The layout test reads two words of the pool's header directly: the aligned base at +0x00 and the
// length at +0x08.
constexpr uint32_t pool = 0x8016BB10;
constexpr uint32_t area = 0x80300000;

class AudioPool : public test_support::ConsoleTest {
protected:
    std::vector<uint8_t> bytes(uint32_t address, uint32_t count) const {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < count; ++i) {
            out.push_back(load_u8(rdram, address + i));
        }
        return out;
    }
    void put(uint32_t address, const std::vector<uint8_t>& values) {
        for (uint32_t i = 0; i < values.size(); ++i) {
            store_u8(rdram, address + i, values[i]);
        }
    }
};

// The start 0x80300004 is rounded up to 0x80300010. Sizes 1 and 0x11 take 0x10 and 0x20 bytes, so
// 0x30 are in use; a second 0x11 would bring that to 0x50, more than the 0x40 given.
TEST_F(AudioPool, LayingOutClearsTheAreaAndAllocationsTakeWhole16ByteStepsUntilItIsFull) {
    // The fill starts below the area and runs past its end, so a clear that strays on either side
    // shows up as a lost 0xEE.
    recomp::fill_console(rdram, area - 0x10, 0xEE, 0x100);
    call(func_800815C0, {area + 4, 0x40});
    EXPECT_EQ(bytes(area + 4, 0x40), std::vector<uint8_t>(0x40, 0));
    EXPECT_EQ(load_u8(rdram, area + 3), 0xEE);     // the byte before is kept
    EXPECT_EQ(load_u8(rdram, area + 0x44), 0xEE);  // and the one after
    EXPECT_EQ(load_u32(rdram, pool + 0x00), area + 0x10);
    EXPECT_EQ(load_u32(rdram, pool + 0x08), 0x40u);  // the length as given, not reduced by the rounding

    EXPECT_EQ(call(func_80081654, {}), pool);
    EXPECT_EQ(call(func_8008163C, {}), 0u);
    EXPECT_EQ(call(func_8008160C, {1}), area + 0x10);
    EXPECT_EQ(call(func_8008163C, {}), 0x10u);
    EXPECT_EQ(call(func_8008160C, {0x11}), area + 0x20);
    EXPECT_EQ(call(func_8008163C, {}), 0x30u);
    EXPECT_EQ(call(func_8008160C, {0x11}), 0u);  // 0x20 more would pass base + length
    // A refused allocation must leave the used count alone, or the 0x10 bytes still free could not
    // be handed out next.
    EXPECT_EQ(call(func_8008163C, {}), 0x30u);
    EXPECT_EQ(call(func_8008160C, {0x10}), area + 0x40);  // exactly to the end
    EXPECT_EQ(call(func_8008160C, {1}), 0u);
}

TEST_F(AudioPool, TheFillStoresTheLowByteCountTimes) {
    struct Case {
        uint32_t value, count;
        std::vector<uint8_t> after;
    };
    // 0x1A5 shows that only the low byte 0xA5 is stored. The bytes still at 0xEE show where the
    // fill stopped, and with count 0 that is at once.
    for (const Case& c : {Case{0x1A5, 3, {0xA5, 0xA5, 0xA5, 0xEE}}, Case{0x00, 1, {0x00, 0xEE, 0xEE, 0xEE}},
                          Case{0x77, 0, {0xEE, 0xEE, 0xEE, 0xEE}}}) {
        recomp::fill_console(rdram, area, 0xEE, 4);
        call(func_80081660, {area, c.value, c.count});
        EXPECT_EQ(bytes(area, 4), c.after) << c.count;
    }
}

// The move keeps the source's bytes whichever way the ranges overlap.
TEST_F(AudioPool, TheMoveCopiesOverlappingRangesWhole) {
    const std::vector<uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        uint32_t destination_offset;
        uint32_t source_offset;
    };
    // With the destination 3 above, an ascending byte copy would read its own output and give 1,
    // 2, 3, 1, 2, 3, 1, 2. With the destination 3 below, a descending copy would spoil the source
    // in the same way.
    for (Case c : {Case{"destination above, overlapping", 3, 0}, Case{"destination below, overlapping", 0, 3},
                   Case{"apart", 0x40, 0}, Case{"onto itself", 0, 0}}) {
        recomp::fill_console(rdram, area, 0, 0x80);
        put(area + c.source_offset, source);
        call(func_8008168C, {area + c.destination_offset, area + c.source_offset, 8});
        EXPECT_EQ(bytes(area + c.destination_offset, 8), source) << c.name;
    }
    recomp::fill_console(rdram, area, 0x33, 4);
    // The source bytes at +0x40 are 0 here, so a single byte moved by mistake would replace a
    // 0x33.
    call(func_8008168C, {area, area + 0x40, 0});
    EXPECT_EQ(bytes(area, 4), std::vector<uint8_t>(4, 0x33));
}

}  // namespace

}  // namespace audio_pool_test
