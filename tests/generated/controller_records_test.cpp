/*
 * Runs four of the generated controller routines on emulated console memory and checks the exact
 * bytes they leave. The fixture floods the four 124-byte records with 0xEE first, so a test can
 * compare the fields a routine sets and then use untouched() to show that the bytes on either side
 * kept the fill.
 */
#include <gtest/gtest.h>

#include "generated/routines.h"
#include "support/console_fixture.h"

namespace controller_records_test {

namespace {

using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;

constexpr uint32_t records = 0x8016B078;
constexpr uint32_t record_size = 124;

class ControllerRecords : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        recomp::fill_console(rdram, records, 0xEE, 4 * record_size);
    }
    static uint32_t record(uint32_t controller) {
        return records + record_size * controller;
    }
    // True when the bytes [from, to) of the four records still hold the fill.
    bool untouched(uint32_t from, uint32_t to) const {
        for (uint32_t address = from; address < to; ++address) {
            if (load_u8(rdram, address) != 0xEE) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(ControllerRecords, PresentMaskIsTheByteOfTheControllerModule) {
    recomp::store_u32(rdram, 0x8016AE60, 0x8BFFFFFF);
    EXPECT_EQ(call(func_80079E2C, {}), 0x8Bu);
    EXPECT_EQ(ctx.r2, 0x8Bu);  // not sign-extended
}

TEST_F(ControllerRecords, AutoRepeatIsSetForEveryButtonOfTheMaskOnly) {
    // Mask 0x8011 has bits 0, 4 and 15, so both end buttons are covered. The delay 0x10014 doesn't
    // fit in 16 bits; its low half, 0x14 or 20, is what must be stored.
    call(func_80079E4C, {2, 0x8011, 0x10014, 5});
    for (uint32_t k = 0; k < 16; ++k) {
        bool chosen = k == 0 || k == 4 || k == 15;
        uint32_t base = record(2);
        EXPECT_EQ(load_u16(rdram, base + 0x1A + 2 * k), chosen ? 20 : 0xEEEE) << k;  // countdown
        EXPECT_EQ(load_u16(rdram, base + 0x3A + 2 * k), chosen ? 20 : 0xEEEE) << k;  // first delay
        EXPECT_EQ(load_u16(rdram, base + 0x5A + 2 * k), chosen ? 5 : 0xEEEE) << k;   // interval
    }
    // The three arrays of 16 halfwords fill 0x1A to 0x79, so these two ranges cover the rest,
    // including record 2's last two bytes.
    EXPECT_TRUE(untouched(records, record(2) + 0x1A));
    EXPECT_TRUE(untouched(record(2) + 0x7A, records + 4 * record_size));
}

TEST_F(ControllerRecords, RemapTableAddressGoesIntoTheControllersSlot) {
    recomp::fill_console(rdram, 0x8016B058, 0xEE, 16);
    call(func_80079EB8, {3, 0x80123450});
    EXPECT_EQ(load_u32(rdram, 0x8016B058 + 12), 0x80123450u);
    // Address 0 is stored like any other, and the slot below must keep its fill.
    call(func_80079EB8, {3, 0});
    EXPECT_EQ(load_u32(rdram, 0x8016B058 + 12), 0u);
    EXPECT_EQ(load_u32(rdram, 0x8016B058 + 8), 0xEEEEEEEEu);
}

TEST_F(ControllerRecords, StickCalibrationResetsCentreRangeAndDeadZone) {
    call(func_80079F9C, {1});
    const uint8_t expected[] = {0, 0, 0x80, 0x80, 0x7F, 0x7F, 10};
    for (uint32_t i = 0; i < sizeof(expected); ++i) {
        EXPECT_EQ(load_u8(rdram, record(1) + 0x12 + i), expected[i]) << i;
    }
    EXPECT_TRUE(untouched(records, record(1) + 0x12));
    EXPECT_TRUE(untouched(record(1) + 0x19, records + 4 * record_size));
}

}  // namespace

}  // namespace controller_records_test
