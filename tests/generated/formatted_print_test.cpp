// The library's formatted printing: flags, width, precision and length modifiers of the integer,
// character, string and pointer conversions, the floating-point texts, the output callback and
// formats that end inside a conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "formatter_data.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "support/console_fixture.h"

namespace formatted_print_test {

namespace {

using namespace generated_test;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u64;
using recomp::load_u8;
using recomp::store_f64;
using recomp::store_u32;
using recomp::Word64;

// These tests run the formatted printing routines inside emulated console memory and compare what
// they leave there with expected texts. Most go through print, which places a format, calls
// func_800934C0 on a freshly filled buffer and reads the text back; the last ones call
// func_80093550 with a recording callback, or the buffer callback func_80093518, directly. The
// constants below keep format, output and string argument in separate regions. The printer's
// tables must be planted before any call, which SetUp does for each test, and it also clears the
// shared callback log.
constexpr uint32_t format_address = 0x80200000;
constexpr uint32_t buffer = 0x80210000;
constexpr uint32_t buffer_size = 0x800;
// Differs from the terminator 0, so a byte written beyond the end of the text shows up.
constexpr uint8_t untouched = 0xEE;
constexpr uint32_t text_argument = 0x80220000;

// The output pieces a test callback received, and after how many calls it answers 0.
struct CallbackLog {
    std::vector<std::string> pieces;
    std::vector<uint32_t> arguments;
    size_t stop_at_call = 0;  // 0: never
};
CallbackLog callback_log;

// Copies exactly length bytes, so a piece needs no terminator of its own. The refused piece is
// logged too, because the push comes before the answer is chosen.
void recording_callback(uint8_t* rdram, recomp_context* ctx) {
    uint32_t argument = recomp::argument(rdram, ctx, 0);
    uint32_t text = recomp::argument(rdram, ctx, 1);
    uint32_t length = recomp::argument(rdram, ctx, 2);
    std::string piece(length, '\0');
    recomp::copy_from_console(piece.data(), rdram, text, length);
    callback_log.pieces.push_back(piece);
    callback_log.arguments.push_back(argument);
    // The size is at least 1 after the push, so a stop_at_call of 0 can't match.
    bool stop = callback_log.pieces.size() == callback_log.stop_at_call;
    // Adding 1 makes every answer distinct, so a test can see it come back as the next call's
    // argument. A start value of 0xFFFFFFFF would wrap to 0 and count as a stop.
    recomp::set_result(ctx, stop ? 0 : argument + 1);
}
constexpr uint32_t recording_callback_address = test_routine_base;

class FormattedPrint : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // Ties the console address to the host function, so the formatter can reach
        // recording_callback through the address it is given.
        install_function_map({{recording_callback_address, recording_callback}});
        plant_formatter_data(rdram);
        callback_log = {};
    }

    // Formats into the buffer with the given arguments (words, doubles, Word64) and returns the
    // text; checks the count against it and that nothing was written past the terminator.
    template <typename... Arguments>
    std::string print(const std::string& format, Arguments... arguments) {
        put_text(rdram, format_address, format);
        return print_placed_format(arguments...);
    }

    // Separate from print so that a test can place raw format bytes itself, such as ones with text
    // after the terminator.
    template <typename... Arguments>
    std::string print_placed_format(Arguments... arguments) {
        // Refilled for every call, so a terminator or text left by an earlier call can't satisfy
        // the checks.
        recomp::fill_console(rdram, buffer, untouched, buffer_size);
        uint32_t count = call_with(func_800934C0, buffer, format_address, arguments...);
        std::string text;
        // The address limit ends the scan if no terminator was written.
        for (uint32_t a = buffer; load_u8(rdram, a) != 0 && a < buffer + buffer_size; ++a) {
            text.push_back(static_cast<char>(load_u8(rdram, a)));
        }
        // The text ends at the first zero byte, so output that holds a zero character would fail
        // here.
        EXPECT_EQ(count, text.size()) << format_text();
        EXPECT_EQ(load_u8(rdram, buffer + count), 0u) << format_text();
        // For "abc" the count is 3: the terminator is at offset 3 and offset 4 must still be 0xEE.
        // Only this one byte after the terminator is checked.
        EXPECT_EQ(load_u8(rdram, buffer + count + 1), untouched) << format_text();
        return text;
    }

    // Reads the format back from console memory for failure messages, since print_placed_format
    // isn't given it.
    std::string format_text() {
        std::string text;
        for (uint32_t a = format_address; load_u8(rdram, a) != 0; ++a) {
            text.push_back(static_cast<char>(load_u8(rdram, a)));
        }
        return text;
    }

    // There is one slot, so a second call overwrites the first string. Several string arguments of
    // one print must therefore hold the same text.
    uint32_t text(const std::string& value) {
        put_text(rdram, text_argument, value);
        return text_argument;
    }
};

TEST_F(FormattedPrint, IntegerConversionsHonourFlagsWidthAndPrecision) {
    EXPECT_EQ(print("%5d|%-5d|", 42, 42), "   42|42   |");
    EXPECT_EQ(print("%05d", -42), "-0042");
    // With both flags given, plus wins over space.
    EXPECT_EQ(print("%+d % d %+ d", 5, 5, 5), "+5  5 +5");
    EXPECT_EQ(print("%+d % d", -5, -5), "-5 -5");
    EXPECT_EQ(print("%.3d", 7), "007");
    EXPECT_EQ(print("[%.0d]", 0), "[]");
    EXPECT_EQ(print("%d %i %u", 0, -2147483647 - 1, 4294967295u), "0 -2147483648 4294967295");
    // Zero keeps its 0x prefix here, whereas standard C prints a plain 0 for it.
    EXPECT_EQ(print("%#x %#X %#o", 0, 255, 8), "0x0 0XFF 010");
    EXPECT_EQ(print("%o %x %X", 8, 0xBEEF, 0xBEEF), "10 beef BEEF");
    // A precision turns zero padding off: 005 is padded with five spaces. Without one, the 0x
    // prefix counts towards the width, leaving six digits of the eight columns.
    EXPECT_EQ(print("%08.3d|%08x|%#08x|%-08d|", 5, 0x1F, 0x1F, 5), "     005|0000001f|0x00001f|5       |");
    // A negative width argument means left-justified: -4 gives width 4.
    EXPECT_EQ(print("%*d|%-*d|", -4, 7, 3, 7), "7   |7  |");
    EXPECT_EQ(print("%.*d", 3, 7), "007");
    EXPECT_EQ(print("%.*d", -3, 7), "7");  // a negative precision counts as none
}

TEST_F(FormattedPrint, LengthModifiersSetTheArgumentsSizeAndExtension) {
    EXPECT_EQ(print("%x", -1), "ffffffff");
    // The argument is still one 32-bit word, but it is sign-extended to 64 bits before printing,
    // hence 16 digits.
    EXPECT_EQ(print("%lx", -1), std::string(16, 'f'));
    EXPECT_EQ(print("%hd", 65535), "-1");
    EXPECT_EQ(print("%hu", -1), "65535");
    // Only the low 16 bits of the argument are printed.
    EXPECT_EQ(print("%hx", 0x12345678), "5678");
    EXPECT_EQ(print("%ld", -3), "-3");
    EXPECT_EQ(print("%lld", Word64{0x8000000000000000}), "-9223372036854775808");
    EXPECT_EQ(print("%llu", Word64{0xFFFFFFFFFFFFFFFF}), "18446744073709551615");
    EXPECT_EQ(print("%llo", Word64{0xFFFFFFFFFFFFFFFF}), "1777777777777777777777");
    // A 64-bit argument after a word is taken from the next 8-byte boundary.
    EXPECT_EQ(print("%d %llx %d", 1, Word64{0x123456789A}, 2), "1 123456789a 2");
    // Pointers are sign-extended too: bit 31 of 0x80001234 is set, so eight f digits precede it,
    // while 0x1234 gains nothing.
    EXPECT_EQ(print("%p", 0x80001234), "ffffffff80001234");
    EXPECT_EQ(print("%p", 0x1234), "1234");
}

TEST_F(FormattedPrint, WidthDigitsStopCountingAt999) {
    // The width grows through 1, 12, 123 and 1234. As 123 is not above 999 the fourth digit still
    // counts, but the 5 is consumed without effect and does not reach the output.
    std::string padded = print("%12345d", 7);
    EXPECT_EQ(padded.size(), 1234u);
    EXPECT_EQ(padded, std::string(1233, ' ') + "7");
    EXPECT_EQ(print("%999d", 7).size(), 999u);
    EXPECT_EQ(print("%1000d", 7).size(), 1000u);
}

TEST_F(FormattedPrint, CharactersStringsPercentAndUnknownConversions) {
    EXPECT_EQ(print("%c%3c%-3c|", 65, 66, 67), "A  BC  |");
    EXPECT_EQ(print("%s|%.2s|%5s|%-5s|", text("abc"), text("abc"), text("abc"), text("abc")), "abc|ab|  abc|abc  |");
    EXPECT_EQ(print("[%s][%3s]", 0, 0), "[][   ]");  // address 0 prints nothing
    // The percent conversion honours a width: four spaces of padding and the sign, after the
    // literal space.
    EXPECT_EQ(print("100%% %5%"), "100%     %");
    // An unknown conversion prints its own letter, padded to the width.
    EXPECT_EQ(print("%y%5y"), "y    y");
    EXPECT_EQ(print("%d%s", 12, text("")), "12");
}

TEST_F(FormattedPrint, TheNConversionStoresTheCountSoFarBySize) {
    constexpr uint32_t target = 0x80230000;
    // The 0xAB filling around the target reveals a store wider than the length modifier asks for:
    // 4 bytes by default, 2 for h and 8 for ll.
    recomp::fill_console(rdram, target, 0xAB, 16);
    EXPECT_EQ(print("abc%n", target), "abc");
    EXPECT_EQ(load_u32(rdram, target), 3u);
    EXPECT_EQ(load_u32(rdram, target + 4), 0xABABABABu);

    recomp::fill_console(rdram, target, 0xAB, 16);
    EXPECT_EQ(print("%5d%hn", 1, target), "    1");
    EXPECT_EQ(load_u16(rdram, target), 5u);
    EXPECT_EQ(load_u16(rdram, target + 2), 0xABABu);

    recomp::fill_console(rdram, target, 0xAB, 16);
    EXPECT_EQ(print("ab%lln", target), "ab");
    EXPECT_EQ(load_u64(rdram, target), 2u);
    EXPECT_EQ(load_u32(rdram, target + 8), 0xABABABABu);
}

TEST_F(FormattedPrint, FixedNotationRoundsHalfUpAtTheLastDigit) {
    EXPECT_EQ(print("%f", 1.5), "1.500000");
    // 2.5 gives 3, where rounding half to even would give 2; 0.5 nevertheless gives 0.
    EXPECT_EQ(print("%.0f %.0f %.0f", 1.5, 2.5, 0.5), "2 3 0");
    EXPECT_EQ(print("%.0f %.0e", 9.5, 9.5), "10 1e+01");  // the carry makes a new first digit
    // 0.125 is exact in binary, so this is a true tie and shows the direction of rounding.
    EXPECT_EQ(print("%.2f", 0.125), "0.13");
    EXPECT_EQ(print("%f", -0.0), "-0.000000");
    EXPECT_EQ(print("%f", 4.9406564584124654e-324), "0.000000");  // subnormal: zero
    EXPECT_EQ(print("%f", 1e20), "100000000000000000000.000000");
    EXPECT_EQ(print("%f", 123456789.125), "123456789.125000");
    EXPECT_EQ(print("%.10f", 1.0 / 3.0), "0.3333333333");
    EXPECT_EQ(print("%5.1f|%-7.2f|", 3.14159, 2.0), "  3.1|2.00   |");
    // Zero padding goes between the sign and the digits, and the sign counts towards the width of
    // 10.
    EXPECT_EQ(print("%010.2f|%+.1f|% .1f", -1.5, 2.25, 2.25), "-000001.50|+2.3| 2.3");
    EXPECT_EQ(print("%#.0f|%.0f", 3.0, 3.0), "3.|3");
    EXPECT_EQ(print("%f", 0.000001), "0.000001");
    EXPECT_EQ(print("%f", 1e-20), "0.000000");
}

TEST_F(FormattedPrint, ExponentAndGeneralNotation) {
    EXPECT_EQ(print("%e", 1234.5), "1.234500e+03");
    EXPECT_EQ(print("%E", 0.00012), "1.200000E-04");
    EXPECT_EQ(print("%e", 0.0), "0.000000e+00");
    EXPECT_EQ(print("%e|%e", 1e300, 1e-300), "1.000000e+300|1.000000e-300");
    EXPECT_EQ(print("%.2e|%#.0e|%.0e", 31415.9, 2.0, 2.0), "3.14e+04|2.e+00|2e+00");
    // With the default precision of 6, exponents from -4 to 5 use fixed notation: 0.0001 and
    // 100000 stay fixed, while 0.00001 and 1000000 switch.
    EXPECT_EQ(print("%g %g %g %g", 0.0001, 0.00001, 100000.0, 1000000.0), "0.0001 1e-05 100000 1e+06");
    EXPECT_EQ(print("%#g", 1.0), "1.00000");
    EXPECT_EQ(print("%g|%g|%g|%G", 0.0, 1.5, 123456789.0, 1e-10), "0|1.5|1.23457e+08|1E-10");
    // A precision of 0 counts as one significant digit, so 25 rounds up to 3e+01. The alternate
    // flag keeps the trailing zeros of 1.00.
    EXPECT_EQ(print("%.0g|%#.3g|%.3g", 25.0, 1.0, 1234.0), "3e+01|1.00|1.23e+03");
    EXPECT_EQ(print("%010.3g|%-10g|", -0.5, 0.25), "-0000000.5|0.25      |");
}

TEST_F(FormattedPrint, NotANumberAndInfinityPrintTheirTexts) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(print("%f|%e|%g", nan, infinity, -infinity), "nan|inf|-inf");
    EXPECT_EQ(print("%f|%+f", -nan, infinity), "-nan|+inf");
    // The zero flag pads infinity with spaces, not zeros.
    EXPECT_EQ(print("%6f|%06f|%-5e|", nan, infinity, infinity), "   nan|   inf|inf  |");
}

TEST_F(FormattedPrint, AnEmptyFormatGivesACountOfZeroAndATerminatedBuffer) {
    EXPECT_EQ(print(""), "");
    EXPECT_EQ(load_u8(rdram, buffer), 0u);
    EXPECT_EQ(print("plain text"), "plain text");
}

// The formatter must not read past the terminator of a format that ends inside a conversion:
// "zzz" follows the terminator in memory and must never reach the output.
TEST_F(FormattedPrint, AFormatEndingInsideAConversionEndsAtItsTerminator) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc%", "abc"}, {"%-", ""},  {"%5.", ""}, {"%l", ""}, {"x%ll", "x"},
        {"%#0", ""},     {"%12", ""}, {"%.*", ""}, {"%h", ""}, {"%d%", "5"},
    };
    for (const auto& [format, expected] : cases) {
        // The terminators are added as counted strings, because appending the literal "\0" would
        // add nothing.
        std::string bytes = format + std::string(1, '\0') + "zzz%s%d" + std::string(1, '\0');
        recomp::copy_to_console(rdram, format_address, bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The arguments serve cases that consume some, such as "%d%", which prints 5 before the
        // format ends.
        std::string text = print_placed_format(5, 6);
        EXPECT_EQ(text, expected) << format;
        EXPECT_EQ(text.find('z'), std::string::npos) << format;
    }
}

TEST_F(FormattedPrint, TheCoreHandsPiecesToTheCallbackWithPaddingInRunsOf32) {
    put_text(rdram, format_address, "ab%-40dcd%%");
    constexpr uint32_t first_argument = 0x80240000;
    store_u32(rdram, first_argument, 12);
    // The arguments are passed as the address of a list in memory, which is why 12 is stored
    // first. The count is 2 + 40 + 2 + 1 = 45; the 38 padding spaces arrive as 32 and 6.
    EXPECT_EQ(call(func_80093550, {recording_callback_address, 100, format_address, first_argument}), 45u);
    const std::vector<std::string> pieces = {"ab", "12", std::string(32, ' '), std::string(6, ' '), "cd", "%"};
    EXPECT_EQ(callback_log.pieces, pieces);
    // Each call receives what the previous one returned.
    EXPECT_EQ(callback_log.arguments, (std::vector<uint32_t>{100, 101, 102, 103, 104, 105}));
}

TEST_F(FormattedPrint, ACallbackAnsweringZeroStopsTheOutputAndTheCountSoFarIsReturned) {
    put_text(rdram, format_address, "ab%5dcd");
    constexpr uint32_t first_argument = 0x80240000;
    store_u32(rdram, first_argument, 12);
    for (size_t stop_at : {1u, 2u, 3u, 4u}) {
        // The stop is found by the number of logged pieces, so each round must start with an empty
        // log.
        callback_log = {};
        callback_log.stop_at_call = stop_at;
        const uint32_t counts[] = {0, 2, 5, 7};  // the pieces before the refused one: "ab", "   ", "12"
        EXPECT_EQ(call(func_80093550, {recording_callback_address, 1, format_address, first_argument}),
                  counts[stop_at - 1])
            << stop_at;
        // The refused call must be the last one: no further piece may arrive after the answer 0.
        EXPECT_EQ(callback_log.pieces.size(), stop_at);
    }
}

TEST_F(FormattedPrint, TheBufferCallbackCopiesAndReturnsWhereTheNextPieceGoes) {
    put_text(rdram, text_argument, "hello");
    recomp::fill_console(rdram, buffer, untouched, 8);
    // Four of the five letters are copied from buffer + 1, so the next piece goes to buffer + 5.
    // The filling on both sides must survive, which also shows that no terminator is added.
    EXPECT_EQ(call(func_80093518, {buffer + 1, text_argument, 4}), buffer + 5);
    EXPECT_EQ(load_u8(rdram, buffer), untouched);
    std::string copied(4, '\0');
    recomp::copy_from_console(copied.data(), rdram, buffer + 1, 4);
    EXPECT_EQ(copied, "hell");
    EXPECT_EQ(load_u8(rdram, buffer + 5), untouched);
}

}  // namespace

}  // namespace formatted_print_test
