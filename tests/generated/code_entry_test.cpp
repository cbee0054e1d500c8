// The code-entry screen: the keyboard cursor's wrapping, typing up to ten characters, delete
// and enter on an empty text, the look-up's match (its routine through the function lookup, its
// message and a random success sound) and miss, the first of two equal codes, B, the routines
// of the code table and the screen's drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "menu_fixture.h"
#include "recomp/indirect_calls.h"

namespace code_entry_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;

// Rows 0 and 1 hold ten characters each. Row 2 has two buttons: delete in column 0 and enter in
// column 1.
constexpr uint32_t entry_row = 0x80164040;
constexpr uint32_t entry_column = 0x80163ED8;
// The length is kept apart from the text, so a test that changes one must keep the other in step,
// as set_text does.
constexpr uint32_t entry_length = 0x801640A0;
constexpr uint32_t entry_text = 0x80163EE0;
// Twenty characters in reading order: the one at row r and column c has index 10 r + c.
constexpr uint32_t keyboard_characters = 0x800A7CAC;
// Seven entries of 4 bytes with the sound number in the low halfword. They end at 0x80098B38,
// where the four failure entries begin, and those end where the failure message begins.
constexpr uint32_t success_sounds = 0x80098B1C;
constexpr uint32_t failure_sounds = 0x80098B38;
constexpr uint32_t failure_message = 0x80098B48;
// The random integer generator's state and scale (game data).
constexpr uint32_t random_state = 0x800A865C;
constexpr uint32_t random_scale = 0x80098FF8;

// Code table entries the tests place: entry i at `entries` + 16 i, its code and message texts
// after the entries.
constexpr uint32_t entries = 0x80298000;
// Each entry's code gets 32 bytes here, which holds the longest text the screen accepts, ten
// characters and a zero.
constexpr uint32_t texts = 0x80299000;

class CodeEntry : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        place_text(keyboard_characters, "ABCDEFGHIJKLMNOPQRST");
        for (uint32_t i = 0; i < 7; ++i) {
            // The numbers 200 to 206 and, below, 300 to 303 differ between the tables, so a sound
            // tells both which table was used and which entry was drawn.
            store_u16(rdram, success_sounds + 4 * i + 2, static_cast<uint16_t>(200 + i));
        }
        for (uint32_t i = 0; i < 4; ++i) {
            store_u16(rdram, failure_sounds + 4 * i + 2, static_cast<uint16_t>(300 + i));
        }
        recomp::store_f32(rdram, random_scale, 1.0f / 1073741824.0f);  // the 30-bit state to [0, 1)
        // A fixed state makes the drawn sounds the same in every run.
        store_u32(rdram, random_state, 0x12345678);
        // Every entry's code is "ZZZ" unless a test gives it one; the routines choose levels.
        for (uint32_t i = 0; i < 28; ++i) {
            set_code(i, "ZZZ", 0x800388D8);
        }
        // Any screen other than 0 would do here, so that the B test can see the change to 0.
        store_u32(rdram, front_end::main_menu_screen, 2);
        // This differs from the failure message and from the address of every entry's message, so
        // an untouched message can be recognised.
        store_u32(rdram, menu::code_message, 0x80098204);
    }
    // Entry i of the code table: its code, a message of its own and its routine.
    void set_code(uint32_t i, const std::string& code, uint32_t routine) {
        // The table holds pointers to the entries, not the entries themselves. Within an entry the
        // code pointer is at 0, the message pointer at 4 and the routine at 8.
        uint32_t entry = entries + 16 * i;
        store_u32(rdram, menu::code_table + 4 * i, entry);
        store_u32(rdram, entry, place_text(texts + 32 * i, code));
        store_u32(rdram, entry + 4, message_of(i));
        store_u32(rdram, entry + 8, routine);
    }
    // Only the address is compared, so no text is placed there; 4 bytes between them are enough to
    // tell the entries apart.
    static uint32_t message_of(uint32_t i) {
        return 0x8029A000 + 4 * i;
    }
    void set_cursor(uint32_t row, uint32_t column) {
        store_u32(rdram, entry_row, row);
        store_u32(rdram, entry_column, column);
    }
    void set_text(const std::string& text) {
        // Clears ten characters and the terminator, so that a shorter text does not leave the end
        // of a longer one behind it.
        recomp::fill_console(rdram, entry_text, 0, 11);
        place_text(entry_text, text);
        store_u32(rdram, entry_length, static_cast<uint32_t>(text.size()));
    }
    // Reads up to the first zero byte and does not look at the length word, which the tests check
    // separately.
    std::string text() const {
        std::string value;
        for (uint32_t at = entry_text; load_u8(rdram, at) != 0; ++at) {
            value += static_cast<char>(load_u8(rdram, at));
        }
        return value;
    }
    // The random integer below `limit` the game's generator gives next, the state left as it was.
    uint32_t next_random(uint32_t limit) {
        // Draws with the game's own generator and puts the state back, so the next draw by the
        // game gives the same number. Call it just before the press: any draw in between would use
        // that number up.
        uint32_t state = load_u32(rdram, random_state);
        uint32_t r = call(func_800417D4, {limit});
        store_u32(rdram, random_state, state);
        return r;
    }
};

TEST_F(CodeEntry, TheCursorWrapsAroundTheCharacterRowsAndTheButtonRow) {
    struct Case {
        uint32_t row;
        uint32_t column;
        uint16_t pressed;
        uint32_t row_after;
        uint32_t column_after;
    };
    // Down from row 1 reaches button 0 from column 6 and button 1 from column 7, while up from row
    // 0 reaches button 1 already from column 3, so the two directions do not share one split.
    // Leaving the button row keeps the column. Up and down together cancel out.
    const Case cases[] = {
        {0, 9, buttons::right, 0, 0},   {0, 0, buttons::left, 0, 9},
        {1, 7, buttons::down, 2, 1},    {1, 6, buttons::down, 2, 0},
        {0, 3, buttons::up, 2, 1},      {2, 1, buttons::down, 0, 1},
        {2, 1, buttons::right, 2, 0},   {2, 0, buttons::left, 2, 1},
        {1, 9, buttons::c_right, 1, 0}, {0, 5, buttons::up | buttons::down, 0, 5},
        {2, 0, buttons::up, 1, 0},
    };
    for (const Case& c : cases) {
        // The cursor is set for each case, so the cases do not depend on one another or on their
        // order.
        set_cursor(c.row, c.column);
        press(func_8003A194, c.pressed);
        EXPECT_EQ(load_u32(rdram, entry_row), c.row_after) << c.row << "," << c.column << " " << std::hex << c.pressed;
        EXPECT_EQ(load_u32(rdram, entry_column), c.column_after)
            << c.row << "," << c.column << " " << std::hex << c.pressed;
    }
}

TEST_F(CodeEntry, ACharacterIsAddedToATextOfFewerThanTenAndDeleteTakesTheLastOff) {
    set_text("AB");
    // Row 1, column 2 is index 10 + 2 = 12, the letter M.
    set_cursor(1, 2);
    press(func_8003A194, buttons::a);
    EXPECT_EQ(text(), "ABM");
    EXPECT_EQ(load_u32(rdram, entry_length), 3u);

    set_text("ABCDEFGHIJ");
    set_cursor(0, 0);
    Lines lines = press(func_8003A194, buttons::a);
    EXPECT_EQ(text(), "ABCDEFGHIJ");  // the eleventh is refused
    EXPECT_EQ(load_u32(rdram, entry_length), 10u);
    // Byte 10 is the terminator of a full text; an eleventh character would have overwritten it.
    EXPECT_EQ(load_u8(rdram, entry_text + 10), 0u);
    // The refusal is silent apart from the menu sound, number 21, which the button press plays in
    // any case.
    EXPECT_EQ(effects(lines), std::vector<uint32_t>{21});

    set_text("ABC");
    set_cursor(2, 0);
    press(func_8003A194, buttons::a);
    EXPECT_EQ(text(), "AB");
    EXPECT_EQ(load_u32(rdram, entry_length), 2u);
}

TEST_F(CodeEntry, EnterAndDeleteOnAnEmptyTextOnlyPlayTheMenuSound) {
    // Column 0 is delete and column 1 is enter; with no text neither may change the length, the
    // message or the generator.
    for (uint32_t column : {0u, 1u}) {
        set_text("");
        set_cursor(2, column);
        uint32_t state = load_u32(rdram, random_state);
        Lines lines = press(func_8003A194, buttons::a);
        EXPECT_EQ(effects(lines), std::vector<uint32_t>{21}) << column;
        EXPECT_EQ(load_u32(rdram, entry_length), 0u) << column;
        EXPECT_EQ(load_u32(rdram, menu::code_message), 0x80098204u) << column;
        EXPECT_EQ(load_u32(rdram, random_state), state) << column;  // no sound was chosen
    }
}

TEST_F(CodeEntry, AMissKeepsTheTextAndShowsTheFailureMessageWithAFailureSound) {
    // "ZZ" is the beginning of the code of every entry, so this also shows that a part of a code
    // is not a match.
    set_text("ZZ");
    set_cursor(2, 1);
    // Four failure sounds, so the draw is below 4. The effects are then the menu sound followed by
    // 300 plus that number.
    uint32_t r = next_random(4);
    Lines lines = press(func_8003A194, buttons::a);
    EXPECT_EQ(effects(lines), (std::vector<uint32_t>{21, 300 + r}));
    EXPECT_EQ(text(), "ZZ");
    EXPECT_EQ(load_u32(rdram, entry_length), 2u);
    EXPECT_EQ(load_u32(rdram, menu::code_message), failure_message);
    // A miss leaves the cursor on the enter button, whereas a match moves it back to row 0, column
    // 0.
    EXPECT_EQ(load_u32(rdram, entry_row), 2u);
    EXPECT_EQ(load_u32(rdram, entry_column), 1u);

    // The look-up itself answers 0.
    EXPECT_EQ(call(func_80038BC4, {}), 0u);
}

TEST_F(CodeEntry, AMatchRunsTheFirstEqualEntrysRoutineShowsItsMessageAndClearsTheEntry) {
    // Entries 3 and 7 share a code but choose different levels, so the level shows which one ran.
    // Entry 27 is the last of the table's 28.
    set_code(3, "KEY", 0x80038944);    // level 5
    set_code(7, "KEY", 0x800389B4);    // level 9: never reached
    set_code(27, "KEYS", 0x80038A78);  // level 16
    // Both words start with values that the routine of entry 3 must change: 1 becomes 5, and 0
    // becomes 1.
    store_u32(rdram, menu::chosen_level, 1);
    store_u32(rdram, menu::chosen_level_set, 0);
    set_text("KEY");
    set_cursor(2, 1);
    uint32_t r = next_random(7);
    Lines lines = press(func_8003A194, buttons::a);
    EXPECT_EQ(effects(lines), (std::vector<uint32_t>{21, 200 + r}));
    EXPECT_EQ(load_u32(rdram, menu::chosen_level), 5u);
    EXPECT_EQ(load_u32(rdram, menu::chosen_level_set), 1u);
    EXPECT_EQ(load_u32(rdram, menu::code_message), message_of(3));
    // After a match the text, its length and both cursor words are cleared.
    EXPECT_EQ(text(), "");
    EXPECT_EQ(load_u32(rdram, entry_length), 0u);
    EXPECT_EQ(load_u32(rdram, entry_row), 0u);
    EXPECT_EQ(load_u32(rdram, entry_column), 0u);

    // The last entry of the table is looked at too.
    set_text("KEYS");
    // "KEYS" begins with the code of entry 3, which comes earlier in the table. Reaching entry 27
    // shows that the comparison runs to the end of both texts.
    EXPECT_EQ(call(func_80038BC4, {}), 1u);
    EXPECT_EQ(load_u32(rdram, menu::chosen_level), 16u);
    EXPECT_EQ(load_u32(rdram, menu::code_message), message_of(27));
}

TEST_F(CodeEntry, BReturnsToTheFirstScreenKeepingTheTextAndMessage) {
    set_text("AB");
    set_cursor(1, 3);
    store_u32(rdram, menu::code_message, failure_message);
    // B is handled by a different routine from the one that moves the cursor and types, so this
    // one is called directly.
    press(func_8003A6B8, buttons::b);
    EXPECT_EQ(load_u32(rdram, front_end::main_menu_screen), 0u);
    EXPECT_EQ(text(), "AB");
    EXPECT_EQ(load_u32(rdram, menu::code_message), failure_message);
}

TEST_F(CodeEntry, EachCodeRoutineSetsItsLevelOrWords) {
    using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
    constexpr uint32_t level_set = menu::chosen_level_set;
    // A level routine writes two words: the level and the mark that a level was chosen.
    auto level = [](uint32_t k) {
        return Writes{{menu::chosen_level, k}, {menu::chosen_level_set, 1}};
    };
    // The expected writes of each routine, by address. Several routines write the same word
    // 0x801609A0 with different values, so the last one run decides. The final two are opposites:
    // each sets the word that the other clears.
    const std::vector<std::pair<uint32_t, Writes>> cases = {
        {0x800388D8, level(1)},
        {0x800388F0, level(2)},
        {0x8003890C, level(3)},
        {0x80038928, level(4)},
        {0x80038944, level(5)},
        {0x80038960, level(6)},
        {0x8003897C, level(7)},
        {0x80038998, level(8)},
        {0x800389B4, level(9)},
        {0x800389D0, level(10)},
        {0x800389EC, level(11)},
        {0x80038A08, level(12)},
        {0x80038A24, level(13)},
        {0x80038A40, level(14)},
        {0x80038A5C, level(15)},
        {0x80038A78, level(16)},
        {0x80038A94, {{menu::chosen_level, 16}, {level_set, 1}, {0x8016099C, 1}}},
        {0x80038AB8, {{0x8015969C, 1}}},
        {0x80038AC8, {{0x8015FCEC, 1}}},
        {0x80038AD8, {{0x8015FCBC, 1}}},
        {0x80038AE8, {{0x80159690, 1}}},
        {0x80038AF8, {{0x80159680, 1}}},
        {0x80038B08, {{0x801596A0, 1}}},
        {0x80038B18, {{0x801609A0, 5}}},
        {0x80038B28, {{0x801609A0, 8}}},
        {0x80038B38, {{0x801609A0, 9}}},
        {0x80038B48, {{0x801609A0, 2}}},
        {0x80038B58, {{0x801599E4, 1}, {0x8015FCE0, 1}}},
        {0x80038B70, {{0x8015FCDC, 1}, {0x80159698, 0}}},
        {0x80038B88, {{0x80159698, 1}, {0x8015FCDC, 0}}},
    };
    // Every word that a case may write. All of them are checked after each routine, so a new case
    // that writes elsewhere must add its word here, or that write goes unchecked.
    const uint32_t words[] = {menu::chosen_level, level_set,  0x8016099C, 0x8015969C, 0x8015FCEC,
                              0x8015FCBC,         0x80159690, 0x80159680, 0x801596A0, 0x801609A0,
                              0x801599E4,         0x8015FCE0, 0x8015FCDC, 0x80159698};
    for (const auto& [routine, writes] : cases) {
        for (uint32_t word : words) {
            // No case writes 0xEEEE, so a word left alone can be told from one set to 0.
            store_u32(rdram, word, 0xEEEE);
        }
        // Reached as the look-up reaches them: through the function lookup.
        recomp::call_indirect(rdram, &ctx, routine);
        for (uint32_t word : words) {
            uint32_t expected = 0xEEEE;
            for (const auto& [address, value] : writes) {
                // Takes the value listed for this word, or keeps the fill value if the routine
                // should not touch it.
                expected = address == word ? value : expected;
            }
            EXPECT_EQ(load_u32(rdram, word), expected) << hex(routine) << " at " << hex(word);
        }
    }
}

TEST_F(CodeEntry, TheScreenDrawsTheKeyboardTheCursorTheTextAndTheMessage) {
    const std::vector<uint8_t> bundle = bundle_content(4, 0x41);
    uint32_t block = allocate(static_cast<uint32_t>(bundle.size()));
    recomp::copy_to_console(rdram, block, bundle.data(), static_cast<uint32_t>(bundle.size()));
    store_u32(rdram, menu::code_bundle, block);
    recomp::store_f32(rdram, 0x80098200, 1.0f);
    const std::vector<uint8_t> front = bundle_content(15, 0x51);  // the help routine's hint picture
    uint32_t front_block = allocate(static_cast<uint32_t>(front.size()));
    recomp::copy_to_console(rdram, front_block, front.data(), static_cast<uint32_t>(front.size()));
    store_u32(rdram, front_end::bundle, front_block);
    store_u32(rdram, menu::code_message, failure_message);
    place_text(failure_message, "WRONG CODE");
    set_text("ABC");
    auto picture = [&](uint32_t n, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        // The bundle starts with a table of offsets. Word n leads from the start of the block to
        // picture n, whose palette comes first.
        uint32_t palette = block + load_u32(rdram, block + 4 * n);
        // Drawing a picture means loading its palette and then its tiles, so the expected commands
        // are joined in that order.
        return joined({palette_load_commands(palette), tiled_image(palette, x, y, w, h, 1.0f)});
    };
    struct Case {
        uint32_t row;
        uint32_t column;
        uint32_t image;
        uint32_t x;
        uint32_t y;
        uint32_t w;
        uint32_t h;
    };
    // The character marker moves 13 in x per column and 17 in y per row: column 4 of row 1 is at
    // 149 + 52 = 201 and 57 + 17 = 74. The button row uses a different, wider picture.
    for (Case c : {Case{1, 4, 1, 201, 74, 13, 13}, Case{0, 0, 1, 149, 57, 13, 13}, Case{2, 1, 2, 231, 91, 34, 12}}) {
        set_cursor(c.row, c.column);
        // Earlier text left another font and colour: the screen chooses its own.
        call(func_8005E284, {0});
        call(func_8005E348, {1, 2, 3, 4});
        // Remembers where the list ends now, so that only the commands of this drawing are
        // compared.
        uint32_t start = load_u32(rdram, front_end::display_list_head);
        EXPECT_EQ(press(func_80039830, 0), Lines{});
        // The keyboard comes first and the cursor after it, so the cursor is drawn on top.
        Commands pictures = joined({picture(3, 135, 18, 159, 164), picture(c.image, c.x, c.y, c.w, c.h)});
        Commands written = written_since(start);
        // Must hold before the next comparison, which would otherwise step past the end of the
        // written commands.
        ASSERT_GE(written.size(), pictures.size());
        EXPECT_EQ(Commands(written.begin(), written.begin() + static_cast<long>(pictures.size())), pictures)
            << c.row << "," << c.column;
        // The text and the message in white, each centred between x 152 and 289.
        EXPECT_EQ(text_after(written, pictures.size()),
                  (Lines{"text state", centred_line(2, "FFFFFFFF", 116, "ABC", 152, 289),
                         centred_line(2, "FFFFFFFF", 148, "WRONG CODE", 152, 289)}))
            << c.row << "," << c.column;
    }
}

}  // namespace

}  // namespace code_entry_test
