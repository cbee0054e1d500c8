/*
 * Runs the generated string routines on text placed in emulated console memory and checks the
 * returned values and the bytes left behind. put_string and read_string carry text between host
 * strings and that memory. The tests share two text addresses, so each writes its own input before
 * it calls a routine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "generated/routines.h"
#include "support/console_fixture.h"

namespace strings_test {

namespace {

using StringRoutines = test_support::ConsoleTest;

constexpr uint32_t text_a = 0x80100001;  // odd addresses: strings are byte arrays
constexpr uint32_t text_b = 0x80100103;

void put_string(uint8_t* rdram, uint32_t address, const char* text) {
    // The extra byte is the terminator: "abc" is copied as four bytes, so a routine scanning for
    // zero has a place to stop.
    recomp::copy_to_console(rdram, address, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

std::string read_string(const uint8_t* rdram, uint32_t address) {
    std::string text;
    for (uint8_t byte; (byte = recomp::load_u8(rdram, address)) != 0; ++address) {
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

TEST_F(StringRoutines, LengthStopsAtTheTerminatorAndTreatsAddressZeroAsEmpty) {
    struct Case {
        const char* text;
        uint32_t address;
        uint32_t length;
    };
    for (Case c : {Case{"abc", text_a, 3}, Case{"", text_b, 0}, Case{nullptr, 0, 0}}) {
        if (c.text) {
            put_string(rdram, c.address, c.text);
        }
        EXPECT_EQ(call(func_8007B790, {c.address}), c.length);
    }
}

TEST_F(StringRoutines, CopyTakesTheTerminatorAndReturnsTheDestination) {
    put_string(rdram, text_a, "level 3");
    // "level 3" and its terminator fill offsets 0 to 7, so the 'x' at offset 8 must survive.
    recomp::fill_console(rdram, text_b, 'x', 12);
    EXPECT_EQ(call(func_8007B7BC, {text_b, text_a}), text_b);
    EXPECT_EQ(read_string(rdram, text_b), "level 3");
    EXPECT_EQ(recomp::load_u8(rdram, text_b + 8), 'x');  // nothing past the terminator
}

TEST_F(StringRoutines, CompareGivesTheDifferenceOfTheFirstUnsignedBytesThatDiffer) {
    struct Case {
        const char* a;
        const char* b;
        int32_t result;
    };
    // "ab" ends where "abc" has 'c', giving 0 - 99. 0xFF against 0x01 gives 254; signed bytes
    // would give -2.
    for (Case c : {Case{"abc", "abc", 0}, Case{"abc", "abd", -1}, Case{"abd", "abc", 1}, Case{"ab", "abc", -'c'},
                   Case{"", "", 0}, Case{"\xFF", "\x01", 0xFE}}) {
        put_string(rdram, text_a, c.a);
        put_string(rdram, text_b, c.b);
        EXPECT_EQ(static_cast<int32_t>(call(func_8007B82C, {text_a, text_b})), c.result) << c.a << " / " << c.b;
    }
}

TEST_F(StringRoutines, FindUsesTheLowByteAndFindsTheTerminatorForZero) {
    put_string(rdram, text_a, "banana");
    struct Case {
        uint32_t string;
        uint32_t character;
        uint32_t found;
    };
    // 0x161 has the low byte 0x61, which is 'a', first found at index 1.
    for (Case c : {Case{text_a, 'n', text_a + 2}, Case{text_a, 0x161, text_a + 1}, Case{text_a, 0, text_a + 6},
                   Case{text_a, 'z', 0}, Case{0, 'a', 0}}) {
        EXPECT_EQ(call(func_8007B8E0, {c.string, c.character}), c.found) << c.character;
    }
}

TEST_F(StringRoutines, CaseChangesOnlyLetters) {
    struct Case {
        uint32_t character;
        uint32_t lower;
        uint32_t upper;
    };
    // The punctuation rows are the direct neighbours of the letter ranges. 0x141 has the low byte
    // of 'A' but must come back whole.
    for (Case c :
         {Case{'A', 'a', 'A'}, Case{'Z', 'z', 'Z'}, Case{'a', 'a', 'A'}, Case{'z', 'z', 'Z'}, Case{'@', '@', '@'},
          Case{'[', '[', '['}, Case{'`', '`', '`'}, Case{'{', '{', '{'}, Case{0x141, 0x141, 0x141}}) {
        EXPECT_EQ(call(func_8007B930, {c.character}), c.lower) << c.character;
        EXPECT_EQ(call(func_8007B948, {c.character}), c.upper) << c.character;
    }
}

}  // namespace

}  // namespace strings_test
