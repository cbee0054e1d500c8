// The parameter editor's handlers, reached as the game reaches them: through synthetic page
// tables, menu descriptors and per-type tables whose entries are the test's own routines in the
// function lookup. Printing is checked on the text the real text routines draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formatter_data.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "text_fixture.h"

namespace parameter_editor_test {

namespace {

using recomp::load_u32;
using recomp::store_u32;
using Lines = std::vector<std::string>;
using generated_test::test_routine_base;
using generated_test::TestRoutine;

// Console words that the routines under test share. The handler, name, printer and step tables
// hold 4-byte words indexed by page or by field type.
constexpr uint32_t current_menu = 0x8009EF1C;
constexpr uint32_t menu_title = 0x8014D8E0;
constexpr uint32_t cursor = 0x8014D8E4;
constexpr uint32_t value_base = 0x8014D8E8;
constexpr uint32_t selected_page = 0x8009EA88;
constexpr uint32_t page_handlers = 0x8009EA50;
constexpr uint32_t page_names = 0x8009EA6C;
constexpr uint32_t printers = 0x8009EEB0;
constexpr uint32_t increases = 0x8009EED4;
constexpr uint32_t decreases = 0x8009EEF8;
constexpr uint32_t display_list_head = 0x801013E8;

// Memory the tests lay out themselves, spaced apart so that fonts, display list, menu descriptor,
// record and texts do not overlap.
constexpr uint32_t fonts = 0x802A0000;
constexpr uint32_t sprites = 0x802B0000;
constexpr uint32_t list = 0x80300000;
// Holds a display list pointer that is passed by address; the drawing routine moves it on, and
// drawn() reads up to where it got.
constexpr uint32_t caller_pointer = 0x80140000;
constexpr uint32_t descriptor = 0x80260000;
constexpr uint32_t record = 0x80270000;
constexpr uint32_t texts = 0x80280000;

// The test's routines: a page handler, two value steps and two hooks, each noting its call.
struct Call {
    uint32_t routine;
    uint32_t a0;
    uint32_t a1;
    // Lets a test compare the whole call list at once, including the order of the calls.
    bool operator==(const Call&) const = default;
};
// Global because the routines are plain functions without access to the fixture; SetUp empties it
// for each test.
std::vector<Call> calls;
void note(uint32_t routine, recomp_context* ctx) {
    // Keeps the low 32 bits of the first two argument registers, r4 and r5.
    calls.push_back({routine, static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5)});
}
// Addresses planted into the game's tables; SetUp registers each one with the host function that
// notes it.
constexpr uint32_t page_handler = test_routine_base + 0x10;
constexpr uint32_t increase = test_routine_base + 0x20;
constexpr uint32_t decrease = test_routine_base + 0x30;
constexpr uint32_t hook = test_routine_base + 0x40;
void run_page_handler(uint8_t*, recomp_context* ctx) {
    note(page_handler, ctx);
}
void run_increase(uint8_t*, recomp_context* ctx) {
    note(increase, ctx);
}
void run_decrease(uint8_t*, recomp_context* ctx) {
    note(decrease, ctx);
}
void run_hook(uint8_t*, recomp_context* ctx) {
    note(hook, ctx);
}

// Prepares the tables that the editor's routines read. make_menu opens a menu over the record, and
// drawn turns the commands written through caller_pointer into lines of text.
class ParameterEditor : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        calls.clear();
        generated_test::install_function_map(
            {{page_handler, run_page_handler}, {increase, run_increase}, {decrease, run_decrease}, {hook, run_hook}});
        generated_test::text::install_text(rdram, fonts, 1, sprites);
        // Both pointers start at the same list, one for routines that draw through the global
        // head, the other for those given a pointer by address.
        store_u32(rdram, display_list_head, list);
        store_u32(rdram, caller_pointer, list);
        generated_test::plant_formatter_data(rdram);
        // The length 3 includes the terminating zero, so each text fits in the four bytes before
        // the next.
        recomp::copy_to_console(rdram, 0x800972A0, "%d", 3);  // the two format texts
        recomp::copy_to_console(rdram, 0x800972A4, "%u", 3);
        const uint32_t printer_routines[] = {0x8001A998, 0x8001A9D0, 0x8001AA08, 0x8001AA40,
                                             0x8001AA7C, 0x8001AAB4, 0x8001AAEC, 0x8001AB24};
        for (uint32_t type = 0; type < 8; ++type) {
            store_u32(rdram, printers + 4 * type, printer_routines[type]);
            // All types share one step routine, so a test that must tell types apart has to
            // replace a table entry.
            store_u32(rdram, increases + 4 * type, increase);
            store_u32(rdram, decreases + 4 * type, decrease);
        }
    }

    uint32_t text(uint32_t n, const std::string& value) {
        // Texts have slots of 32 bytes, so a value may have at most 31 characters. Texts in use
        // together need different numbers: make_menu takes 0 for the title and 10 upwards for the
        // fields.
        uint32_t at = texts + 0x20 * n;
        recomp::copy_to_console(rdram, at, value.c_str(), static_cast<uint32_t>(value.size() + 1));
        return at;
    }
    // A menu of `fields` fields over the record: field i at offset 4i, of type `types[i]`,
    // parameter 0x100 + i, named "Fi".
    void make_menu(uint32_t fields, std::vector<uint32_t> types = {}) {
        store_u32(rdram, descriptor + 0x0C, fields);
        for (uint32_t i = 0; i < fields; ++i) {
            // The field count is at 0x0C and 16-byte fields follow from 0x10: offset, type,
            // parameter, name. Field 1 therefore starts at 0x20.
            uint32_t f = descriptor + 0x10 + 16 * i;
            store_u32(rdram, f, 4 * i);
            // Fields without a given type get type 2, the signed word.
            store_u32(rdram, f + 4, i < types.size() ? types[i] : 2);
            store_u32(rdram, f + 8, 0x100 + i);
            store_u32(rdram, f + 12, text(10 + i, "F" + std::to_string(i)));
        }
        // The game's own open routine sets the current menu, its title and its value base, so the
        // descriptor must be complete by now.
        call(func_8001A640, {descriptor, text(0, "MENU"), record});
    }
    Lines drawn() const {
        // The list is read from its start each time; a test that draws twice must set
        // caller_pointer back to the list, or the first drawing shows up again.
        return generated_test::text::describe(
            test_support::commands_between(rdram, list, load_u32(rdram, caller_pointer)), fonts, sprites);
    }
};

TEST_F(ParameterEditor, PagesWrapAndRunTheirOpenHandlerThroughTheLookup) {
    for (uint32_t page = 0; page < 7; ++page) {
        // Every page has the same handler, so the test proves that one ran, not which table entry
        // was taken.
        store_u32(rdram, page_handlers + 4 * page, page_handler);
    }
    struct Case {
        recomp_func_t* routine;
        uint32_t from;
        uint32_t to;
    };
    // The first routine steps forward and wraps 6 to 0, the second steps back and wraps 0 to 6,
    // and the third runs the handler of the page without moving.
    for (Case c : {Case{func_800190E8, 6, 0}, Case{func_800190E8, 2, 3}, Case{func_80019134, 0, 6},
                   Case{func_80019134, 4, 3}, Case{func_800190AC, 5, 5}}) {
        calls.clear();
        store_u32(rdram, selected_page, c.from);
        call(c.routine);
        EXPECT_EQ(load_u32(rdram, selected_page), c.to) << c.from;
        // Must be an ASSERT, because the next lines index the first call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].routine, page_handler);
        EXPECT_EQ(calls[0].a0, page_handlers);
    }
}

TEST_F(ParameterEditor, TheCursorStaysOnTheFieldsAndStepsReachTheFieldsTypeRoutine) {
    // Only field 1 has type 5, so the steps below show that the type of the field under the cursor
    // picks the routine.
    make_menu(3, {2, 5, 2});
    call(func_8001A84C);
    EXPECT_EQ(load_u32(rdram, cursor), 0u) << "up at field 0";
    // Three moves down from field 0 give 1, 2 and again 2; the move up that follows leaves the
    // cursor on field 1.
    call(func_8001A818);
    call(func_8001A818);
    call(func_8001A818);
    EXPECT_EQ(load_u32(rdram, cursor), 2u) << "down at the last field";
    call(func_8001A84C);
    store_u32(rdram, decreases + 4 * 5, hook);  // type 5 decreases through another routine
    // Field 1 lies at offset 4 with parameter 0x101, so both steps must receive record + 4 and
    // 0x101.
    call(func_8001A870);
    call(func_8001A8D0);
    EXPECT_EQ(calls, (std::vector<Call>{{increase, record + 4, 0x101}, {hook, record + 4, 0x101}}));
}

TEST_F(ParameterEditor, AMenuWithoutFieldsIgnoresCursorMovesAndSteps) {
    // With a count of 0 there is no last field to stop at, and no type to look a step routine up
    // with.
    make_menu(0);
    call(func_8001A818);
    EXPECT_EQ(load_u32(rdram, cursor), 0u);
    call(func_8001A84C);
    call(func_8001A870);
    call(func_8001A8D0);
    EXPECT_EQ(load_u32(rdram, cursor), 0u);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ParameterEditor, HooksRunOnlyWhenAMenuIsOpenAndHasThem) {
    call(func_8001A930);
    call(func_8001A964);
    EXPECT_TRUE(calls.empty()) << "no menu";
    make_menu(1);
    // make_menu does not write the hook words, so this hook is still 0 and must be skipped rather
    // than looked up.
    call(func_8001A930);
    // Only the word at 0x08 is set, so the single call noted must come from the second hook
    // routine.
    store_u32(rdram, descriptor + 0x08, hook);
    call(func_8001A964);
    ASSERT_EQ(calls.size(), 1u) << "the first hook is 0";
    EXPECT_EQ(calls[0].routine, hook);
}

TEST_F(ParameterEditor, TheMenuShowsItsTitleAndEachFieldWithItsValue) {
    call(func_8001A670, {caller_pointer, 20, 30});
    EXPECT_EQ(load_u32(rdram, caller_pointer), list) << "no menu: nothing";

    // Type 2 prints a signed word and type 6 an unsigned one, so 0x1234 appears as 4660.
    make_menu(2, {2, 6});
    store_u32(rdram, record, static_cast<uint32_t>(-5));
    store_u32(rdram, record + 4, 0x1234);  // printed as an unsigned word
    // The cursor on field 1 is what turns that row red in the expected lines.
    store_u32(rdram, cursor, 1);
    store_u32(rdram, value_base, 0);
    call(func_8001A670, {caller_pointer, 20, 30});
    EXPECT_EQ(drawn(), (Lines{"font 0 FFFF00FF (20,30) 'MENU'"})) << "no record: the title only";

    // Rewinds the list so that the title drawn above is not counted again.
    store_u32(rdram, caller_pointer, list);
    store_u32(rdram, value_base, record);
    call(func_8001A670, {caller_pointer, 20, 30});
    // Each value on its field's row (a gap shows as one space), starting at x + 100.
    EXPECT_EQ(drawn(), (Lines{"font 0 FFFF00FF (20,30) 'MENU'", "font 0 FFFFFFFF (20,42) 'F0 -5'",
                              "font 0 FF0000FF (20,53) 'F1 4660'"}));
    // The line view joins name and value, so only the single glyphs show that values start in a
    // column of their own, at 20 + 100 = 120.
    const Lines glyphs = generated_test::text::describe_glyphs(
        test_support::commands_between(rdram, list, load_u32(rdram, caller_pointer)), fonts, sprites);
    EXPECT_NE(std::find(glyphs.begin(), glyphs.end(), "font 0 FFFFFFFF (120,42) '-'"), glyphs.end());
    EXPECT_NE(std::find(glyphs.begin(), glyphs.end(), "font 0 FF0000FF (120,53) '4'"), glyphs.end());
}

TEST_F(ParameterEditor, PrintersReadTheirValueAtItsWidthAndSign) {
    constexpr uint32_t value = 0x80270100;
    // high and low are the two words planted at the value. The console is big-endian, so a byte or
    // halfword sits at the top of the first word: 0xFF000000 reads as the byte -1 or 255,
    // 0x80000000 as the halfword -32768 or 32768.
    struct Case {
        recomp_func_t* printer;
        uint32_t high;
        uint32_t low;
        const char* text;
    };
    const Case cases[] = {
        {func_8001A998, 0xFF000000, 0, "-1"},
        {func_8001AA7C, 0xFF000000, 0, "255"},
        {func_8001A9D0, 0x80000000, 0, "-32768"},
        {func_8001AAB4, 0x80000000, 0, "32768"},
        {func_8001AA08, 0xFFFFFFFE, 0, "-2"},
        {func_8001AAEC, 0xFFFFFFFE, 0, "4294967294"},
        // A pair goes as one 64-bit argument; the 32-bit conversions print its high word.
        {func_8001AA40, 0xFFFFFFFF, 7, "-1"},
        {func_8001AB24, 0x00000003, 7, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        store_u32(rdram, caller_pointer, list);
        store_u32(rdram, value, c.high);
        store_u32(rdram, value + 4, c.low);
        // The printers draw through this word instead of a pointer argument, so it has to point at
        // the list before each print.
        store_u32(rdram, 0x8014D8EC, list);
        // Sets the text position that the expected lines show as (10,10).
        call(func_8005E2CC, {10, 10});
        call(c.printer, {value});
        // drawn() measures up to caller_pointer, so the end the printer reached is copied there
        // first.
        store_u32(rdram, caller_pointer, load_u32(rdram, 0x8014D8EC));
        EXPECT_EQ(drawn(), Lines{std::string("font 0 FFFFFFFF (10,10) '") + c.text + "'"});
    }
    // With a 64-bit conversion planted, the pair prints in full.
    recomp::copy_to_console(rdram, 0x800972A0, "%lld", 5);
    // The longer format's terminating zero falls on the first byte of the "%u" text at 0x800972A4,
    // so unsigned printing must come before this point. The pair 1, 0 is 1 * 2^32 = 4294967296.
    store_u32(rdram, value, 1);
    store_u32(rdram, value + 4, 0);
    store_u32(rdram, 0x8014D8EC, list);
    call(func_8005E2CC, {10, 10});
    call(func_8001AA40, {value});
    store_u32(rdram, caller_pointer, load_u32(rdram, 0x8014D8EC));
    EXPECT_EQ(drawn(), Lines{"font 0 FFFFFFFF (10,10) '4294967296'"});
}

TEST_F(ParameterEditor, ThePageListShowsTheSelectedPageInRed) {
    recomp::copy_to_console(rdram, 0x80096C4C, "PAGES", 6);
    for (uint32_t page = 0; page < 7; ++page) {
        store_u32(rdram, page_names + 4 * page, text(page, "P" + std::to_string(page)));
    }
    store_u32(rdram, selected_page, 2);
    call(func_80019178, {8, 16});
    // This routine draws through the global head and not through caller_pointer, so drawn() would
    // find nothing.
    const Lines lines = generated_test::text::describe(
        test_support::commands_between(rdram, list, load_u32(rdram, display_list_head)), fonts, sprites);
    Lines expected = {"text state", "font 0 FFFF00FF (8,16) 'PAGES'"};
    for (uint32_t page = 0; page < 7; ++page) {
        // The first name is 12 below the title at 16 and the rows are 11 apart, so the selected
        // page 2 is at 28 + 22 = 50.
        expected.push_back(std::string("font 0 ") + (page == 2 ? "FF0000FF" : "FFFFFFFF") + " (8," +
                           std::to_string(28 + 11 * page) + ") 'P" + std::to_string(page) + "'");
    }
    EXPECT_EQ(lines, expected);
}

TEST_F(ParameterEditor, OpenHandlersWriteTheirOffsetsAndOpenTheirMenu) {
    // Record tables: index 3 everywhere; the titles follow the index, the value base of the
    // first, second, fourth and fifth is always their table's second entry.
    const uint32_t index_words[] = {0x8009EA8C, 0x8009EAEC, 0x8009EB74, 0x8009EBCC, 0x8009EC4C, 0x8009EAF0};
    const uint32_t title_tables[] = {0x8009EA90, 0x8009EAF4, 0x8009EB78, 0x8009EBD0, 0x8009EC50, 0x8009ED34};
    for (uint32_t t = 0; t < 6; ++t) {
        store_u32(rdram, index_words[t], 3);
        for (uint32_t i = 0; i < 5; ++i) {
            // The title encodes its table and index: table 1 at index 3 gives 0x80500103, so a
            // title taken from a wrong place can be recognised.
            store_u32(rdram, title_tables[t] + 4 * i, 0x80500000 + 0x100 * t + i);
        }
    }
    for (uint32_t bases : {0x800AFF24u, 0x800B0BC4u, 0x800AA994u, 0x800AC3C0u}) {
        for (uint32_t i = 0; i < 5; ++i) {
            // Entries differ by 0x1000, so a base taken with the index 3 would not pass for the
            // second entry.
            store_u32(rdram, bases + 4 * i, bases + 0x1000 * i);
        }
    }
    // Three menus take their title from a single word and have no index; the last one also finds
    // its value base through a pointer.
    store_u32(rdram, 0x8009ECCC, 0x80600000);
    store_u32(rdram, 0x8009ED10, 0x80600100);
    store_u32(rdram, 0x8009EE14, 0x80600200);
    store_u32(rdram, 0x80163DC0, 0x80700000);
    struct Case {
        recomp_func_t* handler;
        uint32_t descriptor;
        std::vector<uint32_t> offsets;
        uint32_t title;
        uint32_t base;
    };
    // Each case gives the handler, its descriptor, the offset expected in each field, the title
    // and the value base. For the sixth table the base is the address of entry 3, 0x800AC2A0 + 4 *
    // 3, not a word loaded from it.
    const Case cases[] = {
        {func_80019274, 0x8009EAAC, {0x2C, 0x30, 0x32}, 0x80500003, 0x800AFF24 + 0x1000},
        {func_80019374, 0x8009EB34, {0x20, 0x4E, 0x4C}, 0x80500103, 0x800B0BC4 + 0x1000},
        {func_80019474, 0x8009EB7C, {0, 4, 8, 12}, 0x80500203, 0x800B04C4},
        {func_800194E4, 0x8009EC0C, {0x18, 0x1C, 0x2A}, 0x80500303, 0x800AA994 + 0x1000},
        {func_800195E4, 0x8009EC7C, {0x0C, 0x0E, 0x10, 0x12}, 0x80500403, 0x800AC3C0 + 0x1000},
        {func_800196EC, 0x8009ECD0, {0, 1, 2}, 0x80600000, 0x80141E1C},
        {func_80019740, 0x8009ED14, {0}, 0x80600100, 0x80141E10},
        {func_80019784, 0x8009ED44, {0, 1, 2, 16, 17, 18, 32, 33, 34, 48, 49, 50}, 0x80500503, 0x800AC2A0 + 12},
        {func_800198DC, 0x8009EE18, {6, 7, 8, 12, 16, 20}, 0x80600200, 0x80700000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.descriptor));
        // Fills the fields with a pattern first, so that a write to the word after an offset
        // shows.
        recomp::fill_console(rdram, c.descriptor + 0x10, 0xEE, 16 * static_cast<uint32_t>(c.offsets.size()));
        call(c.handler);
        for (uint32_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(load_u32(rdram, c.descriptor + 0x10 + 16 * i), c.offsets[i]) << i;
            EXPECT_EQ(load_u32(rdram, c.descriptor + 0x14 + 16 * i), 0xEEEEEEEEu) << "only the offsets";
        }
        EXPECT_EQ(load_u32(rdram, current_menu), c.descriptor);
        EXPECT_EQ(load_u32(rdram, menu_title), c.title);
        EXPECT_EQ(load_u32(rdram, value_base), c.base);
    }
}

TEST_F(ParameterEditor, RecordSteppingMovesWithinItsLimitAndSwitchesTitleAndRecord) {
    constexpr uint32_t index_word = 0x8009EBCC;  // the fourth page's table, limit 16
    // The limit itself is a valid index, so 17 entries are needed.
    for (uint32_t i = 0; i <= 16; ++i) {
        store_u32(rdram, 0x8009EBD0 + 4 * i, 0x80500000 + i);
        store_u32(rdram, 0x800AA994 + 4 * i, 0x80600000 + i);
    }
    // No table holds the value 99, so a title that still ends in 99 proves that a refused step
    // rewrote nothing.
    call(func_8001A640, {descriptor, 0x80500000 + 99, 0x80600000 + 99});
    store_u32(rdram, index_word, 16);
    call(func_80019540);
    EXPECT_EQ(load_u32(rdram, index_word), 16u) << "at the limit";
    EXPECT_EQ(load_u32(rdram, menu_title), 0x80500000u + 99);
    // Stepping back from 16 gives 15, and title and value base are both taken from entry 15.
    call(func_80019594);
    EXPECT_EQ(load_u32(rdram, index_word), 15u);
    EXPECT_EQ(load_u32(rdram, menu_title), 0x80500000u + 15);
    EXPECT_EQ(load_u32(rdram, value_base), 0x80600000u + 15);
    EXPECT_EQ(load_u32(rdram, current_menu), descriptor) << "the menu stays";
    // The lower end: the index is a word, and stepping below 0 would wrap it to a huge value.
    store_u32(rdram, index_word, 0);
    call(func_80019594);
    EXPECT_EQ(load_u32(rdram, index_word), 0u) << "previous at 0";
    // The last page's records are addresses, not words.
    store_u32(rdram, 0x8009EAF0, 1);
    // From index 1 the step leads to 2, so the base is 0x800AC2A0 + 4 * 2.
    call(func_80019840);
    EXPECT_EQ(load_u32(rdram, 0x8009EAF0), 2u);
    EXPECT_EQ(load_u32(rdram, value_base), 0x800AC2A0u + 8);
}

}  // namespace

}  // namespace parameter_editor_test
