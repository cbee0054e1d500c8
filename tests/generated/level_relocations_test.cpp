// The level-data overlay's routines that need no cartridge: the word fill, the name-size
// look-up, the chunk search, the two index fix-ups and the relocators of the second section's
// chunks, on synthetic data in console memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/level_file.h"

namespace level_relocations_test {

namespace {

using recomp::load_u32;
using recomp::store_u32;

constexpr uint32_t data = 0x80200000;
constexpr uint32_t table = 0x80210000;
constexpr uint32_t cursor_word = 0x80100000;
constexpr uint32_t text = 0x80100100;
constexpr uint32_t index_block = 0x80500000;
constexpr uint32_t index_block_word = 0x8020EF60;

class LevelOverlayRoutines : public test_support::ConsoleTest {
protected:
    void words(uint32_t address, const std::vector<uint32_t>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            store_u32(rdram, address + 4 * static_cast<uint32_t>(i), values[i]);
        }
    }
    std::vector<uint32_t> words_at(uint32_t address, std::size_t count) const {
        std::vector<uint32_t> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = load_u32(rdram, address + 4 * static_cast<uint32_t>(i));
        }
        return values;
    }
    uint32_t place(uint32_t address, const std::string& value) {
        recomp::copy_to_console(rdram, address, value.c_str(), static_cast<uint32_t>(value.size() + 1));
        return address;
    }
};

TEST_F(LevelOverlayRoutines, TheWordFillWritesWholeWordsUpToTheCount) {
    for (uint32_t length : {0u, 4u, 12u}) {
        recomp::fill_console(rdram, data, 0x55, 32);
        call(func_801FBD2C, {data, length, 0x01020304});
        for (uint32_t offset = 0; offset < 32; offset += 4) {
            EXPECT_EQ(load_u32(rdram, data + offset), offset < length ? 0x01020304u : 0x55555555u)
                << length << " at " << offset;
        }
    }
}

TEST_F(LevelOverlayRoutines, TheNameSizeIsTheTablesWordPlusTheAddendAndZeroForAnUnknownName) {
    test_support::LevelOverlayData overlay;
    overlay.end_marker = "END";
    overlay.level_names = {{"Marsh Gate", 0x1000}, {"Tamsk Pass", 0x2400}};
    std::vector<uint8_t> image = test_support::build_level_overlay(overlay);
    recomp::copy_to_console(rdram, test_support::level_overlay_address, image.data(),
                            static_cast<uint32_t>(image.size()));
    // An entry past the end marker is never reached.
    uint32_t past_end = 0x801FC034 + 3 * 44;
    place(past_end, "Hidden Vale");
    store_u32(rdram, past_end + 0x28, 0x777);
    struct Case {
        const char* name;
        uint32_t added;
        uint32_t size;
    };
    for (Case c : {Case{"Tamsk Pass", 0x80, 0x2480}, Case{"Marsh Gate", 0, 0x1000}, Case{"Marsh", 0x80, 0},
                   Case{"Hidden Vale", 0x80, 0}, Case{"END", 0x80, 0}}) {
        EXPECT_EQ(call(func_801FA744, {place(text, c.name), c.added}), c.size) << c.name;
    }
}

TEST_F(LevelOverlayRoutines, TheChunkSearchStepsByWordsToTheTagAndLeavesTheCursorPastIt) {
    place(0x80100200, "TRG");
    // Not at word positions: "TRG" inside a word, and "TR" alone.
    words(data, {0x00000010, 0x00545247, 0x54520000, 0x54524700, 0x11111111});
    store_u32(rdram, cursor_word, data);
    EXPECT_EQ(call(func_801FA7D0, {cursor_word, 0x80100200, 0x20}), data + 16 + 0x20);
    EXPECT_EQ(load_u32(rdram, cursor_word), data + 16);
}

TEST_F(LevelOverlayRoutines, TheNodeIndexFixUpReplacesIndicesUntilTheEndWordIsZero) {
    words(table, {0x80500000, 0x80500100, 0x80500200, 0x80500300});
    // 28-byte records (given as 30: the stride is rounded down to 28): word 0 ends the list,
    // word 1 is the index.
    std::vector<uint32_t> records = {1, 2, 0xA, 0xB, 0xC, 0xD, 0xE, 9, 0, 0, 0, 0, 0, 0, 5, 3, 0, 0, 0, 0, 0, 0, 1, 0};
    words(data, records);
    call_with(func_801FA838, data, 30u, 1u, 0u, table, 0u);
    std::vector<uint32_t> expected = records;
    expected[1] = 0x80500200;
    expected[8] = 0x80500000;
    expected[15] = 0x80500300;
    EXPECT_EQ(words_at(data, records.size()), expected);

    // The second stack word moves the start back.
    words(data, records);
    call_with(func_801FA838, data + 28, 28u, 1u, 0u, table, 28u);
    EXPECT_EQ(words_at(data, records.size()), expected);
}

TEST_F(LevelOverlayRoutines, ThePartIndexFixUpTakesPartTableEntriesPlusTheFirstStackWord) {
    store_u32(rdram, index_block_word, index_block);
    store_u32(rdram, index_block + 0x204 + 4 * 0, 0x80600000);
    store_u32(rdram, index_block + 0x204 + 4 * 7, 0x80600700);
    store_u32(rdram, index_block + 0x204 + 4 * 6343, 0x00001234);  // not loaded: the stored offset
    // 36-byte records ending at a record whose word 0 is 0.
    std::vector<uint32_t> records(4 * 9, 0);
    records[0] = 1, records[1] = 7;
    records[9] = 1, records[10] = 6343;
    records[18] = 1, records[19] = 0;
    records[28] = 7;  // the end record keeps its index
    words(data, records);
    call_with(func_801FA894, data, 36u, 1u, 0u, 0u, 0u);
    EXPECT_EQ(words_at(data + 4, 1)[0], 0x80600700u);
    EXPECT_EQ(words_at(data + 40, 1)[0], 0x00001234u);
    EXPECT_EQ(words_at(data + 76, 1)[0], 0x80600000u);
    EXPECT_EQ(words_at(data + 112, 1)[0], 7u);

    words(data, records);
    call_with(func_801FA894, data, 36u, 1u, 0u, 0x10u, 0u);
    EXPECT_EQ(words_at(data + 4, 1)[0], 0x80600710u);
}

TEST_F(LevelOverlayRoutines, GroupRelocationLaysTheGroupsBackToBackAndReturnsTheEntryTable) {
    // Three groups of 2, 0 and 3 twelve-byte elements from D + 4; the entry table at D + 0x40 + 4.
    recomp::fill_console(rdram, data, 0x77, 0x100);
    store_u32(rdram, data, 0x40);
    uint32_t entries = data + 0x44;
    words(entries, {1, 2, 0xE0, 0xE1, 1, 0, 0xE2, 0xE3, 1, 3, 0xE4, 0xE5, 0, 9, 0xE6, 0xE7});
    EXPECT_EQ(call(func_801FA8FC, {data, 0}), entries);
    EXPECT_EQ(words_at(entries, 16), (std::vector<uint32_t>{data + 4, 2, 0xE0, 0xE1, data + 28, 0, 0xE2, 0xE3,
                                                            data + 28, 3, 0xE4, 0xE5, 0, 9, 0xE6, 0xE7}));
    EXPECT_EQ(load_u32(rdram, data + 4), 0x77777777u);  // the groups themselves stay

    // A first entry of 0 relocates nothing.
    words(entries, {0, 2, 0, 0, 1, 1, 0, 0});
    EXPECT_EQ(call(func_801FA8FC, {data, 0}), entries);
    EXPECT_EQ(words_at(entries, 8), (std::vector<uint32_t>{0, 2, 0, 0, 1, 1, 0, 0}));
}

TEST_F(LevelOverlayRoutines, TriggerRelocationTurnsItsOffsetWordsAndNonZeroTableWordsIntoAddresses) {
    // Header words 0..0x2C, the first table at +0x40 (3 words), the second at +0x60 (2 words).
    std::vector<uint32_t> header = {0x100, 0x11, 0x40, 3, 0x120, 0x60, 2, 0x1C1, 0x130, 0x99, 0x88, 0x140};
    words(data, header);
    words(data + 0x40, {0x10, 0, 0x30});
    words(data + 0x60, {0, 0x44});
    words(data + 0x6C, {0x55});  // past the second table's count
    call(func_801FA954, {data, 0});
    EXPECT_EQ(words_at(data, header.size()),
              (std::vector<uint32_t>{data + 0x100, 0x11, data + 0x40, 3, data + 0x120, data + 0x60, 2, data + 0x1C1,
                                     0x130, 0x99, data + 0x88, 0x140}));
    EXPECT_EQ(words_at(data + 0x40, 3), (std::vector<uint32_t>{data + 0x10, 0, data + 0x30}));
    EXPECT_EQ(words_at(data + 0x60, 2), (std::vector<uint32_t>{0, data + 0x44}));
    EXPECT_EQ(load_u32(rdram, data + 0x6C), 0x55u);
}

TEST_F(LevelOverlayRoutines, SceneDirectoryRelocationReachesEveryListOfEveryScene) {
    recomp::fill_console(rdram, data, 0, 0x1000);
    // Two scenes at D + 0x44 + 0x000 and + 0x200.
    words(data, {2, 0x000, 0x200});
    store_u32(rdram, data + 0x10, 0x999);  // an offset slot past the count
    for (uint32_t scene : {0x000u, 0x200u}) {
        uint32_t p = data + 0x44 + scene;
        // Offsets relocated as a whole, and the three element lists {count, offset}.
        words(p, {0x1000, 0x2000, 1, 0x60, 2, 0x70, 1, 0xB0});
        for (uint32_t word : {0x24u, 0x2Cu, 0x34u, 0x40u, 0x48u, 0x50u}) {
            store_u32(rdram, p + word, word * 2);
        }
        store_u32(rdram, p + 0x20, 0x33);  // a count: unchanged
        words(p + 0x60, {5, 0x100});       // one camera track: word +4
        // Two actors of 32 bytes: word +0x14 count, +0x18 offset of their 8-byte keys.
        words(p + 0x70 + 0x14, {1, 0x110});
        words(p + 0x90 + 0x14, {2, 0x118});
        words(p + 0x110, {0, 0x150});
        words(p + 0x118, {0, 0x154, 0, 0x158});
        // One unit track of 12 bytes: +4 count, +8 offset of its 20-byte keys.
        words(p + 0xB0, {0, 2, 0x130});
        store_u32(rdram, p + 0x130 + 0x10, 0x160);
        store_u32(rdram, p + 0x144 + 0x10, 0x164);
    }
    call(func_801FAA08, {data, 0});

    EXPECT_EQ(words_at(data, 5), (std::vector<uint32_t>{2, data + 0x44, data + 0x244, 0, 0x999}));
    for (uint32_t scene : {0x000u, 0x200u}) {
        uint32_t p = data + 0x44 + scene;
        SCOPED_TRACE(scene);
        EXPECT_EQ(words_at(p, 8), (std::vector<uint32_t>{0x1000, 0x2000, 1, p + 0x60, 2, p + 0x70, 1, p + 0xB0}));
        for (uint32_t word : {0x24u, 0x2Cu, 0x34u, 0x40u, 0x48u, 0x50u}) {
            EXPECT_EQ(load_u32(rdram, p + word), p + word * 2) << word;
        }
        EXPECT_EQ(load_u32(rdram, p + 0x20), 0x33u);
        EXPECT_EQ(words_at(p + 0x60, 2), (std::vector<uint32_t>{5, p + 0x100}));
        EXPECT_EQ(load_u32(rdram, p + 0x70 + 0x18), p + 0x110);
        EXPECT_EQ(load_u32(rdram, p + 0x90 + 0x18), p + 0x118);
        EXPECT_EQ(words_at(p + 0x110, 2), (std::vector<uint32_t>{0, p + 0x150}));
        EXPECT_EQ(words_at(p + 0x118, 4), (std::vector<uint32_t>{0, p + 0x154, 0, p + 0x158}));
        EXPECT_EQ(load_u32(rdram, p + 0xB0 + 8), p + 0x130);
        EXPECT_EQ(load_u32(rdram, p + 0x130 + 0x10), p + 0x160);
        EXPECT_EQ(load_u32(rdram, p + 0x144 + 0x10), p + 0x164);
    }
}

TEST_F(LevelOverlayRoutines, RelocationCountsBelowOneRelocateNothing) {
    words(data, {0x10, 0x20});
    for (uint32_t count : {0u, 0xFFFFFFFFu}) {
        for (recomp_func_t* routine : {func_801FAB64, func_801FAC24, func_801FACE4, func_801FAD18}) {
            call(routine, {data, count, 0x80000000});
        }
        call(func_801FAB98, {data, count, 0x80000000});
        call(func_801FAC58, {data, count, 0x80000000});
        EXPECT_EQ(words_at(data, 2), (std::vector<uint32_t>{0x10, 0x20}));
    }
}

}  // namespace

}  // namespace level_relocations_test
