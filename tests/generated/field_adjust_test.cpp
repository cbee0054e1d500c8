// The field adjust steps, called as the level flow's value steps call them: a0 = the variable,
// a1 = the amount's float bits. Every variable sits between guard bytes, so a store of the
// wrong width shows.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "conversion_constants.h"
#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace field_adjust_test {

namespace {

using recomp::load_u32;
using recomp::store_u32;

constexpr uint32_t area = 0x80200000;  // guard words, then the variable at +8, then guards
// Eight guard bytes lie in front, and the address 0x80200008 is a multiple of 8, so a doubleword
// here is naturally aligned.
constexpr uint32_t variable = area + 8;
// 8 guard bytes, 8 bytes for the widest variable, then 8 more guard bytes. A narrower variable
// leaves the rest of its 8 bytes as guards too.
constexpr uint32_t area_size = 24;
// Sign or zero extension fills the extra bytes with 0xFF or 0x00, never 0xA5, so a store that is
// too wide cannot pass for an intact guard.
constexpr uint8_t guard = 0xA5;

enum class Width {
    byte,
    halfword,
    word,
    doubleword
};

uint32_t bytes_of(Width width) {
    switch (width) {
        case Width::byte:
            return 1;
        case Width::halfword:
            return 2;
        case Width::word:
            return 4;
        case Width::doubleword:
            return 8;
    }
    return 0;
}

class FieldAdjust : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        generated_test::plant_conversion_constants(rdram);
    }
    void plant_guards() {
        for (uint32_t i = 0; i < area_size; ++i) {
            recomp::store_u8(rdram, area + i, guard);
        }
    }
    // Casts keep the low bits, so -3 becomes the byte 0xFD. A doubleword is laid out high word
    // first: 0x100000000 puts 1 at the variable and 0 four bytes on.
    void store(Width width, int64_t value) {
        switch (width) {
            case Width::byte:
                recomp::store_u8(rdram, variable, static_cast<uint8_t>(value));
                break;
            case Width::halfword:
                recomp::store_u16(rdram, variable, static_cast<uint16_t>(value));
                break;
            case Width::word:
                store_u32(rdram, variable, static_cast<uint32_t>(value));
                break;
            case Width::doubleword:
                store_u32(rdram, variable, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
                store_u32(rdram, variable + 4, static_cast<uint32_t>(value));
                break;
        }
    }
    // The narrow loads sign-extend, so a stored 0x80 reads back as -128 and compares directly with
    // the 64-bit expectation.
    int64_t load(Width width) const {
        switch (width) {
            case Width::byte:
                return recomp::load_s8(rdram, variable);
            case Width::halfword:
                return recomp::load_s16(rdram, variable);
            case Width::word:
                return recomp::load_s32(rdram, variable);
            case Width::doubleword:
                // The high word is shifted as an unsigned value, and the low word must stay
                // unsigned as well, or its sign bits would spill into the upper half.
                return static_cast<int64_t>(static_cast<uint64_t>(load_u32(rdram, variable)) << 32 |
                                            load_u32(rdram, variable + 4));
        }
        return 0;
    }
    // The area's bytes outside the variable's `width` bytes that lost their guard.
    std::vector<uint32_t> overwritten_guards(uint32_t width) const {
        std::vector<uint32_t> offsets;
        for (uint32_t i = 0; i < area_size; ++i) {
            // With a width of 0 no byte counts as inside, so the whole area is checked, the
            // variable's place included.
            bool inside = i >= 8 && i < 8 + width;
            if (!inside && recomp::load_u8(rdram, area + i) != guard) {
                offsets.push_back(i);
            }
        }
        return offsets;
    }
};

TEST_F(FieldAdjust, IntegerVariablesAreCombinedAsFloatsTruncatedTowardZeroAndStoredWithTheirWidth) {
    struct Case {
        const char* name;
        recomp_func_t* routine;
        Width width;
        int64_t before;
        float amount;
        int64_t after;
    };
    // Truncation drops the fraction toward zero: -3 - 0.5 is -3.5 and stores -3, while 3 - 0.5 is
    // 2.5 and stores 2. Only the width's low bits are kept, so 127 + 1 stores 0x80, which reads as
    // -128. Floats between 2^25 and 2^26 lie 4 apart, so 2^25 + 1 becomes 2^25 even with an amount
    // of 0.
    const Case cases[] = {
        {"byte 3 + 0.5", func_8001AB60, Width::byte, 3, 0.5f, 3},
        {"byte 3 - 0.5", func_8001AC1C, Width::byte, 3, 0.5f, 2},
        {"byte 127 + 1.0 wraps", func_8001AB60, Width::byte, 127, 1.0f, -128},
        {"byte -3 - 0.5", func_8001AC1C, Width::byte, -3, 0.5f, -3},
        {"halfword -100 + 0.75", func_8001AB84, Width::halfword, -100, 0.75f, -99},
        {"halfword 5 - 10.5", func_8001AC40, Width::halfword, 5, 10.5f, -5},
        {"halfword 32767 + 1.0 wraps", func_8001AB84, Width::halfword, 32767, 1.0f, -32768},
        {"word -7 + 2.9", func_8001ABA8, Width::word, -7, 2.9f, -4},
        {"word 1000 - 0.25", func_8001AC64, Width::word, 1000, 0.25f, 999},
        {"word 70000 + 0.5", func_8001ABA8, Width::word, 70000, 0.5f, 70000},
        {"64-bit -5 + 2.5", func_8001ABC8, Width::doubleword, -5, 2.5f, -2},
        {"64-bit 10 - 0.5", func_8001AC84, Width::doubleword, 10, 0.5f, 9},
        {"64-bit 2^32 - 1 + 1.0 reaches the high word", func_8001ABC8, Width::doubleword, 0xFFFFFFFF, 1.0f,
         0x100000000},
        // Beyond 2^24 the float keeps the top 24 bits: 2^40 + 3 becomes 2^40 before the step.
        {"64-bit 2^40 + 3, + 1.0", func_8001ABC8, Width::doubleword, (int64_t{1} << 40) + 3, 1.0f, int64_t{1} << 40},
        {"64-bit -(2^25 + 1) - 0.0", func_8001AC84, Width::doubleword, -((int64_t{1} << 25) + 1), 0.0f,
         -(int64_t{1} << 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Planting covers the variable's bytes as well, so it has to come before the store.
        plant_guards();
        store(c.width, c.before);
        call(c.routine, {variable, std::bit_cast<uint32_t>(c.amount)});
        EXPECT_EQ(load(c.width), c.after);
        EXPECT_EQ(overwritten_guards(bytes_of(c.width)), std::vector<uint32_t>{});
    }
}

TEST_F(FieldAdjust, ByteAndHalfwordStepsLeaveTheOldValueSignExtendedInV0) {
    struct Case {
        recomp_func_t* routine;
        Width width;
        int64_t before;
    };
    for (Case c : {Case{func_8001AB60, Width::byte, -3}, Case{func_8001AC1C, Width::byte, 100},
                   Case{func_8001AB84, Width::halfword, -300}, Case{func_8001AC40, Width::halfword, 1234}}) {
        store(c.width, c.before);
        // The old value is compared as a 32-bit register: -3 must come back as 0xFFFFFFFD, not as
        // 0xFD.
        EXPECT_EQ(call(c.routine, {variable, std::bit_cast<uint32_t>(1.0f)}), static_cast<uint32_t>(c.before));
    }
}

TEST_F(FieldAdjust, FloatVariablesAreAddedToAndSubtractedFrom) {
    struct Case {
        recomp_func_t* routine;
        float before;
        float amount;
        float after;
    };
    // Neighbouring floats near 1.0e8 are 8 apart, so adding 1 rounds back to the same value. The
    // other sums are exact in binary, which is why plain equality works.
    for (Case c : {Case{func_8001ACE8, 1.5f, 0.25f, 1.75f}, Case{func_8001ACFC, 1.5f, 2.0f, -0.5f},
                   Case{func_8001ACE8, 1.0e8f, 1.0f, 1.0e8f}}) {
        plant_guards();
        recomp::store_f32(rdram, variable, c.before);
        call(c.routine, {variable, std::bit_cast<uint32_t>(c.amount)});
        EXPECT_EQ(recomp::load_f32(rdram, variable), c.after) << c.before << " and " << c.amount;
        EXPECT_EQ(overwritten_guards(4), std::vector<uint32_t>{});
    }
}

TEST_F(FieldAdjust, TheStepOfTheTypeWithoutAVariableChangesNothing) {
    plant_guards();
    call(func_8001ACD8, {variable, std::bit_cast<uint32_t>(1.0f)});
    // Nothing was stored after the guards were planted, so all 24 bytes must still hold the guard
    // value.
    EXPECT_EQ(overwritten_guards(0), std::vector<uint32_t>{});
}

}  // namespace

}  // namespace field_adjust_test
