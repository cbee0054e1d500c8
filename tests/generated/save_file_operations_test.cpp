// The save flow's file operations: the directory read into the PakDirectory (sixteen rows at
// most, the cursor word after them untouched), the search for the save file by the first 14
// bytes of its name, the write with its failures and the save entry's game mode, the creation
// and the deletion of a file, and a pak that is gone before an operation.
#include <gtest/gtest.h>

#include <string>

#include "save_flow_fixture.h"

namespace save_file_operations_test {

namespace {

using namespace generated_test;
using SaveFileOperations = SaveFlowTest;

constexpr uint8_t extension_a = 26;  // the pak code of "A"

TEST_F(SaveFileOperations, TheDirectoryReadListsEachFileWithItsDisplayNameAndSize) {
    add_game_file(0, 0, "TAMSK", 256, {extension_a, 0, 0, 0});
    put_save_file(save_block_bytes({1, 5, 5, 0, 0, 0}), 2);
    add_game_file(0, 5, "PASS 2", 768);
    for (uint32_t row = 0; row < 16; ++row) {
        set_word(listed_size(row), 0xEEEEEEEE);
        recomp::fill_console(rdram, display_name(row), 'x', 8);
    }
    EXPECT_EQ(call(func_80018E20, {1}), 0u);
    EXPECT_EQ(recomp::load_u8(rdram, directory_count), 3u);
    const std::string names[] = {"TAMSK.A", save_file_name, "PASS 2"};
    const uint32_t sizes[] = {256, 512, 768};
    const uint8_t slots[] = {0x21, 0x23, 0x26};
    for (uint32_t row = 0; row < 3; ++row) {
        EXPECT_EQ(listed_name(row), names[row]) << row;
        EXPECT_EQ(word(listed_size(row)), sizes[row]) << row;
        EXPECT_EQ(recomp::load_u8(rdram, raw_record(row) + 7), slots[row]) << row;
    }
    for (uint32_t row = 3; row < 16; ++row) {
        EXPECT_EQ(word(listed_size(row)), 0u) << row;
        EXPECT_EQ(listed_name(row), "") << row;
    }
}

TEST_F(SaveFileOperations, AFullPakListsSixteenRowsAndLeavesTheCursorAfterThemAlone) {
    for (uint32_t number = 0; number < 16; ++number) {
        add_game_file(0, number, "FILE " + std::string(1, static_cast<char>('A' + number)), 256);
    }
    set_word(cursor, 0x12345678);
    EXPECT_EQ(call(func_80018E20, {1}), 0u);
    EXPECT_EQ(recomp::load_u8(rdram, directory_count), 16u);
    EXPECT_EQ(listed_name(15), "FILE P");
    EXPECT_EQ(word(cursor), 0x12345678u);
}

TEST_F(SaveFileOperations, TheSaveFileIsFoundByTheFirst14BytesOfItsNameZerosIncluded) {
    struct Case {
        const char* descriptor_name;
        const char* listed;
        uint8_t extension;
        bool found;
    };
    const Case cases[] = {
        {"KORVELDUNMERE", "KORVELDUNMERE", 0, true},
        {"KORVELDUNMERE", "KORVELDUNMEREX", 0, false},           // the 14th byte: "X" against the name's 0
        {"KORVELDUNMERE", "KORVELDUNMERE", extension_a, false},  // shown as "KORVELDUNMERE.A"
        {"KORVELDUNMERE", "KORVELDUNMER", 0, false},
        {"KORVELDUNMERE1", "KORVELDUNMERE1XY", 0, true},  // whatever follows the 14 bytes
        {"KORVELDUNMERE1", "KORVELDUNMERE2", 0, false},
    };
    for (const Case& c : cases) {
        recomp::fill_console(rdram, save_descriptor + 0x0C, 0, 15);
        place_text(c.descriptor_name, save_descriptor + 0x0C);
        paks.insert(0);
        add_game_file(0, 0, "TAMSK", 256);
        add_game_file(0, 1, c.listed, 256, {c.extension, 0, 0, 0});
        call(func_800047D8, {0});  // the save service's directory cache of the previous files goes
        call(func_80018E20, {1});
        EXPECT_EQ(call(func_80018678, {}), c.found ? 1u : 0xFFFFFFFFu) << c.descriptor_name << " / " << c.listed;
    }
}

TEST_F(SaveFileOperations, ASaveWritesTheBlockOrSendsTheLevelToTheSaveFlow) {
    struct Case {
        const char* name;
        bool pak;
        uint32_t save_file_size;  // 0: none on the pak
        bool different_pak;
        bool file_vanishes;  // gone from a full pak between the pak's check and its opening
        uint32_t mode;
    };
    const Case cases[] = {
        {"saved", true, 512, false, false, 5},
        {"no pak", false, 0, false, false, 11},
        {"no save file on the pak", true, 0, false, false, 11},
        {"a different pak not yet confirmed", true, 512, true, false, 11},
        // The pak's check after the write passes; the write itself failed.
        {"the file does not open", true, 512, false, true, 11},
    };
    const Bytes old_block = save_block_bytes({1, 5, 5, 0, 0, 0});
    const Bytes new_block = save_block_bytes({7, 2, 9, 1, 0, 1});
    for (const Case& c : cases) {
        if (c.pak) {
            paks.insert(0);
            forget_cached_table();
        } else {
            paks.remove(0);
        }
        if (c.save_file_size != 0) {
            put_save_file(old_block);
        }
        if (c.file_vanishes) {
            // The directory's listing ends with the state of entry 15; right after it the file
            // goes and a file of another game fills the pak.
            call(func_800047D8, {0});
            ASSERT_EQ(status(0), 3u) << c.name;
            paks.after_read_of(0, 24 + 15, [this] {
                paks.remove_file(0, 0);
                paks.leave_free_pages(0, 0);
                forget_cached_table();
            });
        }
        set_word(new_pak_flag, c.different_pak ? 1 : 0);
        set_live_header({7, 2, 9, 1, 0, 1});
        set_live_maps({button_map(0x11), button_map(0x22), button_map(0x33), button_map(0x44)});
        set_word(game_mode, 5);
        refill_rescan_replies();
        EXPECT_EQ(call(func_800182F0, {}), 0u) << c.name;
        EXPECT_EQ(word(game_mode), c.mode) << c.name;
        EXPECT_EQ(block(), new_block) << c.name;  // packed in every case
        if (c.file_vanishes) {
            EXPECT_EQ(word(save_file_index), 0u) << c.name;  // found in the listing, then opened
        }
        if (c.mode == 5) {
            EXPECT_EQ(file_block(), new_block) << c.name;
            EXPECT_EQ(word(pak_status), 0u) << c.name;
        }
        if (c.pak && c.save_file_size == 0) {
            EXPECT_TRUE(files().empty()) << c.name;  // nothing created
        }
    }
}

TEST_F(SaveFileOperations, TheWriteReportsTheSaveFilesRow) {
    add_game_file(0, 0, "TAMSK", 256);
    put_save_file(save_block_bytes({1, 5, 5, 0, 0, 0}), 4);
    set_block(save_block_bytes({2, 6, 6, 2, 1, 0}));
    EXPECT_EQ(call(func_8001898C, {}), 0u);
    EXPECT_EQ(word(save_file_index), 1u);
    EXPECT_EQ(file_block(4), save_block_bytes({2, 6, 6, 2, 1, 0}));
}

TEST_F(SaveFileOperations, CreatingTheSaveFileWritesTheBlockAndListsIt) {
    set_block(save_block_bytes({1, 5, 5, 0, 0, 0}));
    EXPECT_EQ(call(func_80018F84, {1}), 0u);
    ASSERT_EQ(files().size(), 1u);
    EXPECT_EQ(files().at(0).data.size(), 512u);  // the block and its trailer in whole pages
    EXPECT_EQ(file_block(), save_block_bytes({1, 5, 5, 0, 0, 0}));
    EXPECT_EQ(recomp::load_u8(rdram, directory_count), 1u);
    EXPECT_EQ(listed_name(0), save_file_name);
    EXPECT_EQ(word(listed_size(0)), 512u);
}

TEST_F(SaveFileOperations, ACreateThatFindsNoRoomFailsThoughThePakCheckPasses) {
    add_game_file(0, 0, "TAMSK", 256);
    paks.leave_free_pages(0, 1);  // not enough free space: the save service records nothing
    forget_cached_table();
    EXPECT_EQ(call(func_80018F84, {1}), 0xFFFFFFFFu);
    EXPECT_EQ(files().size(), 2u);
    EXPECT_EQ(recomp::load_u8(rdram, directory_count), 2u);  // read again all the same
}

TEST_F(SaveFileOperations, DeletingARowRemovesItsFileAndReadsTheDirectoryAgain) {
    add_game_file(0, 0, "TAMSK", 256);
    put_save_file(save_block_bytes({1, 5, 5, 0, 0, 0}), 1);
    call(func_80018434, {});
    EXPECT_EQ(call(func_80019014, {1, 0}), 0u);
    EXPECT_EQ(files().count(0), 0u);
    EXPECT_EQ(files().count(1), 1u);
    EXPECT_EQ(recomp::load_u8(rdram, directory_count), 1u);
    EXPECT_EQ(listed_name(0), save_file_name);

    set_word(new_pak_flag, 1);  // a pak that is not ready: nothing is deleted
    EXPECT_EQ(call(func_80019014, {1, 0}), 0u);
    EXPECT_EQ(files().count(1), 1u);
}

TEST_F(SaveFileOperations, CreateAndDeleteOnAPakThatIsGoneLeaveTheSaveServiceAlone) {
    add_game_file(0, 0, "TAMSK", 256);
    call(func_80018434, {});
    // Pulled out while a page waited (no controller holds an accessory any more): the check
    // finds no port, and the flow then passes port word 0.
    for (uint32_t port = 0; port < 4; ++port) {
        set_accessory(port, false);
    }
    call(func_80018434, {});
    ASSERT_EQ(word(pak_port), 0u);
    const Bytes service = bytes_at(save_service, 0x640);
    paks.forget_calls();
    EXPECT_EQ(call(func_80018F84, {0}), 1u);  // no controller
    EXPECT_EQ(bytes_at(save_service, 0x640), service);
    EXPECT_EQ(call(func_80019014, {0, 0}), 1u);
    EXPECT_EQ(bytes_at(save_service, 0x640), service);  // its check of all paks changed nothing more
    EXPECT_TRUE(paks.hooks.calls.empty());
    EXPECT_EQ(files().count(0), 1u);  // nothing deleted
}

TEST_F(SaveFileOperations, SavedThenLoadedListedAndDeletedOverThePakFileSystem) {
    const std::array<Bytes, 4> maps = {button_map(0x31, 15), button_map(0x32), button_map(0x33, 0), button_map(0x34)};
    call(func_80018214, {});
    ASSERT_EQ(call(func_80018434, {}), 0u);
    ASSERT_EQ(word(save_file_index), 0xFFFFFFFFu);
    ASSERT_EQ(call(func_80018F84, {word(pak_port)}), 0u);

    set_live_header({12, 8, 4, 2, 1, 1});
    set_live_maps(maps);
    set_word(game_mode, 5);
    call(func_800182F0, {});
    EXPECT_EQ(word(game_mode), 5u);
    const Bytes saved = block();

    set_block(Bytes(save_block_size, 0));
    set_live_header({1, 1, 1, 0, 0, 0});
    EXPECT_EQ(call(func_80018AA4, {}), 0u);
    EXPECT_EQ(block(), saved);
    EXPECT_EQ(live_header(), (Header{12, 8, 4, 2, 1, 1}));

    expect_save_file_listed_then_deleted();
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(test_support::pak_image_problems(paks.image(0)).empty());
    EXPECT_EQ(test_support::pak_free_pages(paks.image(0)), 123u);
}

}  // namespace

}  // namespace save_file_operations_test
