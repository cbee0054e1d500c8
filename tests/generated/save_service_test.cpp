// The controller-pak save service over the pak file system and a pak image: its registration, the pak
// status check with its cache, the directory listing, file sizes, free space, re-validation,
// open, create and delete, and the conversions between ASCII and pak character codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "save_service_fixture.h"

namespace save_service_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;
using test_support::PakHook;

// Calls the save service's routines on console memory and checks the result, the fields of the
// service's record, and the pak image with the log of calls that reached it. Many operations go
// through driver, whose first argument selects one: 2 status, 3 free space, 5 open, 6 create, 8
// delete, 14 and 15 the two find steps. The service answers from a cached port, status and
// directory, so a test that needs a fresh check releases the port with func_800047D8 or stores 5
// as the cached port. After a direct change to the image's page table, forget_cached_table must
// run too.
uint32_t table_code(char character) {
    // The code is the character's place in the table plus 15, so the first character has code 15
    // and B, twelve places on, has 27. The character must be in the table: strchr gives null
    // otherwise and the difference means nothing.
    return static_cast<uint32_t>(std::strchr(pak_character_table, character) - pak_character_table + 15);
}

TEST_F(SaveServiceTest, RegistrationPreparesTheRecordAndTheStackRequestSetsNoServiceThread) {
    // 5 stands for no port: the ports are 0 to 3, so a query for one of them cannot match it.
    EXPECT_EQ(load_u32(rdram, cached_port), 5u);
    EXPECT_EQ(load_u32(rdram, save_service + 0x03C), 0x8016B4F0u);  // the serial event queue
    // The stack size until another is requested; the allocator in the next test is asked for the
    // same 1024.
    EXPECT_EQ(load_u32(rdram, save_service + 0x044), 1024u);
    EXPECT_EQ(load_u32(rdram, save_service + 0x048), 140u);
    // The address of the controller status records that set_accessory writes, four bytes for each
    // port.
    EXPECT_EQ(load_u32(rdram, save_service + 0x3FC), 0x8016B520u);
    EXPECT_EQ(flags(), 0x80u);  // checksums on
    // The queue lies inside the service's record: 24 bytes of queue at 0x200, then its buffer for
    // four messages at 0x218.
    EXPECT_EQ(load_u32(rdram, save_service + 0x200 + osrt::queue_record::capacity), 4u);
    EXPECT_EQ(load_u32(rdram, save_service + 0x200 + osrt::queue_record::buffer), save_service + 0x218);

    // The size is rounded down to a multiple of 8, so 0x40F becomes 0x408; the address is kept as
    // given.
    call(func_800042C0, {0x80400000, 0x40F});
    EXPECT_EQ(load_u32(rdram, save_service + 0x040), 0x80400000u);
    EXPECT_EQ(load_u32(rdram, save_service + 0x044), 0x408u);

    // As the main thread asks: no stack, no thread; initialisation then does nothing.
    call(func_800042C0, {0, 0});
    // Having no thread to start counts as success, 0, and leaves the flags as registration set
    // them.
    EXPECT_EQ(call(func_800041FC, {0x8007C214, 0}), 0u);
    EXPECT_EQ(flags(), 0x80u);
}

TEST_F(SaveServiceTest, AServiceThreadWhoseStackCannotBeAllocatedFailsTheInitialisation) {
    constexpr uint32_t refusing_allocator = test_routine_base + 0x10;
    static std::vector<uint32_t> asked;
    asked.clear();
    install_function_map({{refusing_allocator, [](uint8_t* rdram, recomp_context* ctx) {
                               for (unsigned n = 0; n < 4; ++n) {
                                   asked.push_back(recomp::argument(rdram, ctx, n));
                               }
                               // A null result is the refusal under test.
                               recomp::set_result(ctx, 0);
                           }}});
    EXPECT_EQ(call(func_800041FC, {refusing_allocator, 0x77}), 0xFFFFFFFFu);
    // The caller's 0x77 and the registered stack size are passed on to the allocator. Four logged
    // values mean one call, so a refusal is not retried.
    EXPECT_EQ(asked, (std::vector<uint32_t>{4, 0x77, 1024, 8}));
    EXPECT_EQ(flags() & 1, 0u);
}

TEST_F(SaveServiceTest, TheStatusFlagsFollowTheMountsResultCode) {
    struct Case {
        uint32_t code;
        uint32_t status;
    };
    // Codes 0 and 2 both leave a usable pak, status 3, with 4 added when the pak is a new one.
    // Codes 3 and 4 share 16, while 10 and 11 have a flag each. The remaining codes tried set no
    // flag at all.
    for (Case c : {Case{0, 3}, Case{2, 7}, Case{3, 16}, Case{4, 16}, Case{10, 1}, Case{11, 32}, Case{1, 0}, Case{5, 0},
                   Case{9, 0}, Case{12, 0}, Case{200, 0}}) {
        store_u32(rdram, save_service + 0x3EC, 0);  // port 0 not mounted
        // Without this the status cached by the previous case would answer and the planted code
        // would not be reached.
        store_u32(rdram, cached_port, 5);
        store_u32(rdram, pak_changed, 0);
        // Code 0 needs no planting, because the blank pak in port 0 mounts by itself.
        if (c.code != 0) {
            paks.hooks.answer_next(PakHook::probe, c.code);  // the mount answers its probe's code
        }
        EXPECT_EQ(status(0), c.status) << c.code;
        EXPECT_EQ(load_u32(rdram, last_code), c.code);
        // A failure is cached like a success: the port counts as checked whatever the code was.
        EXPECT_EQ(load_u32(rdram, cached_port), 0u);
        // Only codes 0 and 2 leave the port marked as mounted.
        EXPECT_EQ(load_u32(rdram, save_service + 0x3EC), c.code == 0 || c.code == 2 ? 1u : 0u) << c.code;
        EXPECT_EQ(load_u32(rdram, pak_changed), c.code == 2 ? 1u : 0u) << c.code;
    }
    EXPECT_TRUE(paks.every_call_held_the_serial_interface);
    EXPECT_EQ(load_u32(rdram, 0x8016B538 + osrt::queue_record::valid_count), 1u);  // the token is back
}

TEST_F(SaveServiceTest, APortWithoutAnAccessoryReportsNothingWithoutTouchingThePak) {
    set_accessory(1, false);
    EXPECT_EQ(status(1), 0u);
    // Code 1 is recorded although the pak was not asked; it comes from the controller status
    // record alone.
    EXPECT_EQ(load_u32(rdram, last_code), 1u);
    // Only the type halfword changes. The byte that reports an accessory is still 1 from SetUp, so
    // the type by itself must rule the port out.
    recomp::store_u16(rdram, 0x8016B520 + 8, 0x0001);  // port 2: a controller that takes no accessory
    EXPECT_EQ(status(2), 0u);
    EXPECT_TRUE(paks.hooks.calls.empty());
}

TEST_F(SaveServiceTest, TheCachedPortsStatusStandsUntilItIsReleased) {
    EXPECT_EQ(status(0), 3u);
    EXPECT_EQ(paks.mounts(), 1u);
    std::size_t calls = paks.hooks.calls.size();
    // Both the pak and the controller's report of it go away, so a status of 3 from here on can
    // only come from the cache.
    paks.remove(0);
    set_accessory(0, false);
    EXPECT_EQ(status(0), 3u);
    // This routine answers with the result code where status gives flags: 0 here, and 2 after a
    // swap in the next test.
    EXPECT_EQ(call(func_8000478C, {0}), 0u);
    EXPECT_EQ(paks.hooks.calls.size(), calls);

    call(func_800047D8, {1});  // not the cached port: nothing changes
    EXPECT_EQ(status(0), 3u);
    call(func_800047D8, {0});
    EXPECT_EQ(load_u32(rdram, cached_port), 5u);
    // With the port released the accessory is looked at again, and the removal shows at last.
    EXPECT_EQ(status(0), 0u);
}

TEST_F(SaveServiceTest, SwappingThePakReportsANewPakOnceAndThenAUsableOne) {
    EXPECT_EQ(status(0), 3u);
    call(func_800047D8, {0});
    // The label now differs from the one seen at the mount, which is how a swap is noticed.
    paks.change_identity(0, 2);
    EXPECT_EQ(status(0), 7u);
    EXPECT_EQ(paks.mounts(), 2u);  // the label found another pak, which was mounted
    EXPECT_EQ(load_u32(rdram, pak_changed), 1u);
    EXPECT_EQ(call(func_8000478C, {0}), 2u);  // cached
    // Releasing the port is what ends the 7: the cached status would otherwise be returned again.
    call(func_800047D8, {0});
    // Clears the counts so that the mounts and label reads below belong to the next query alone.
    paks.forget_calls();
    EXPECT_EQ(status(0), 3u);
    EXPECT_EQ(paks.mounts(), 0u);  // the label: the same pak
    EXPECT_EQ(paks.hooks.reads_of(0, 1), 1u);
    EXPECT_TRUE(paks.every_call_held_the_serial_interface);
}

TEST_F(SaveServiceTest, AListingYieldsEachFileWithItsSlotAndEndsWith0) {
    add_game_file(0, 3, "SAVE1", 512);
    // Another company's file, to show that a listing is not limited to the game's own files.
    paks.add_file(0, 9,
                  PakFile{0x0102,
                          test_game,
                          pak_name("KEY"),
                          {static_cast<uint8_t>(table_code('B')), 0, 0, 0},
                          std::vector<uint8_t>(256)});
    EXPECT_EQ(status(0), 3u);  // mounted
    paks.forget_calls();

    ASSERT_EQ(driver({14, 0, text, entry}), 1u);  // find first
    // The record holds the company in two bytes, the game code in four, the extension's code and
    // the slot. The file's zero extension is listed as 15, the blank. The slot is 0x20 plus the
    // file number plus 1: file 3 gives 0x24, and file 9 below gives 0x2A.
    EXPECT_EQ(bytes_at(entry, 8), (std::vector<uint8_t>{0x34, 0x59, 0x4E, 0x4B, 0x44, 0x45, 15, 0x24}));
    EXPECT_EQ(text_at(entry + 8), "SAVE1");
    for (uint32_t number = 0; number < 16; ++number) {
        EXPECT_EQ(paks.directory_reads(0, number), 1u) << number;  // each entry's state read once
    }

    ASSERT_EQ(driver({15, entry}), 1u);  // find next
    EXPECT_EQ(bytes_at(entry, 8),
              (std::vector<uint8_t>{0x01, 0x02, 0x4E, 0x4B, 0x44, 0x45, static_cast<uint8_t>(table_code('B')), 0x2A}));
    EXPECT_EQ(text_at(entry + 8), "KEY");
    // The size is found through the slot in the record, so this must come before the next call,
    // which overwrites the record with text.
    EXPECT_EQ(call(func_80004E60, {0, entry}), 256u);
    call(func_80004AF0, {entry});
    EXPECT_EQ(text_at(entry), "KEY.B");

    // The filler shows that the end of the listing clears the first byte itself and does not just
    // leave an old zero there.
    recomp::fill_console(rdram, entry, 0x55, 25);
    EXPECT_EQ(driver({15, entry}), 0u);
    EXPECT_EQ(load_u8(rdram, entry), 0u);

    // Listing again runs from the cache.
    std::size_t calls = paks.hooks.calls.size();
    EXPECT_EQ(call(func_8000641C, {0, 0, entry}), 1u);
    EXPECT_EQ(load_u8(rdram, entry + 7), 0x24u);
    EXPECT_EQ(paks.hooks.calls.size(), calls);
}

TEST_F(SaveServiceTest, APakThatIsNotUsableListsNothingInsteadOfAnotherPaksFiles) {
    add_game_file(0, 3, "SAVE1", 512);
    // Fills the directory cache from port 0, so that there is a file which port 1 could wrongly
    // list.
    ASSERT_EQ(call(func_8000641C, {0, 0, entry}), 1u);
    set_accessory(1, false);
    EXPECT_EQ(call(func_8000641C, {1, 0, entry}), 0u);
    EXPECT_EQ(load_u8(rdram, entry), 0u);
    EXPECT_EQ(call(func_800062A8, {entry}), 0u);

    // A scan that fails part of the way lists nothing either.
    add_game_file(0, 12, "SAVE2", 256);
    // A release acts only on the cached port, so both ports are released whichever of them is
    // cached.
    call(func_800047D8, {1});
    call(func_800047D8, {0});
    store_u32(rdram, cached_port, 5);
    std::size_t mounts = paks.mounts();
    EXPECT_EQ(status(0), 3u);
    EXPECT_EQ(paks.mounts(), mounts);                       // mounted already: the label
    paks.hooks.fail_calls_of(PakHook::read, 0, 24 + 4, 4);  // the pak fails at entry 4
    // SAVE1 is entry 3 and has been read before entry 4 fails, yet a partial directory is not
    // listed.
    EXPECT_EQ(call(func_8000641C, {0, 0, entry}), 0u);
    // The failed read replaces the 3 seen just before: code 4 becomes status 16, as a failed mount
    // does.
    EXPECT_EQ(load_u32(rdram, cached_status), 16u);
    EXPECT_EQ(load_u32(rdram, last_code), 4u);
}

TEST_F(SaveServiceTest, FileSizeNeedsASlotAndAUsablePak) {
    add_game_file(0, 0, "SAVE1", 768);
    // The record is blank except for its slot byte, so the size cannot come from a name or codes.
    recomp::fill_console(rdram, entry, 0, 25);
    recomp::store_u8(rdram, entry + 7, 0x21);
    EXPECT_EQ(call(func_80004E60, {0, entry}), 768u);  // scans the directory first
    // 0x20 is the slot byte of a record without a file, since file 0 already uses 0x21.
    recomp::store_u8(rdram, entry + 7, 0x20);
    EXPECT_EQ(call(func_80004E60, {0, entry}), 0u);
    recomp::store_u8(rdram, entry + 7, 0x21);
    set_accessory(1, false);
    // The slot is valid again and the cache holds a file 0, but from port 0; the unusable port
    // decides.
    EXPECT_EQ(call(func_80004E60, {1, entry}), 0u);
}

TEST_F(SaveServiceTest, CreatingAllocatesThePayloadWithItsTrailerInWholePages) {
    // The payload of 262 bytes and a trailer of 4 make 266, which takes two pages of 256, so the
    // file has 512 bytes and 508 are reported as usable. The handle is the file number plus 1,
    // leaving 0 for failure. The name is stored in capitals.
    uint32_t handle = driver({6, 0, place_text("save1"), words});
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(load_u32(rdram, words), 508u);
    ASSERT_EQ(files().count(0), 1u);
    EXPECT_EQ(files().at(0).data.size(), 512u);
    EXPECT_EQ(files().at(0).name, pak_name("SAVE1"));
    EXPECT_EQ(files().at(0).company, test_company);
    EXPECT_EQ(files().at(0).game, test_game);
    EXPECT_EQ(flags() & 0x60, 0x20u);  // open, for writing

    // Again with the same rounded size: the file is kept (its pages and no page-table change;
    // closing the file opened before writes its trailer and marks its entry written).
    auto page_table_commits = [this] {
        std::vector<uint32_t> blocks = paks.hooks.committed_blocks(0);
        // Directory entries begin at block 24, so the upper bound keeps the entry rewritten by the
        // close out of the count.
        return std::count_if(blocks.begin(), blocks.end(), [](uint32_t block) {
            return block >= 8 && block < 24;
        });
    };
    uint16_t start_page = test_support::pak_directory_entry(paks.image(0), 0).start_page;
    // Drops the page-table writes of the first creation, which would otherwise be counted below.
    paks.hooks.commits.clear();
    EXPECT_EQ(driver({6, 0, place_text("SAVE1"), words}), 1u);
    EXPECT_EQ(load_u32(rdram, words), 508u);
    EXPECT_EQ(page_table_commits(), 0);
    // The same start page shows that the file was not deleted and allocated anew.
    EXPECT_EQ(test_support::pak_directory_entry(paks.image(0), 0).start_page, start_page);

    // Another size: deleted and allocated again.
    call(func_80004A60, {600});
    EXPECT_EQ(driver({6, 0, place_text("SAVE1"), words}), 1u);
    // 600 + 4 = 604 bytes take three pages, 768 bytes, of which 764 are usable.
    EXPECT_EQ(load_u32(rdram, words), 764u);
    EXPECT_EQ(files().size(), 1u);
    EXPECT_EQ(files().at(0).data.size(), 768u);
    EXPECT_EQ(test_support::pak_free_pages(paks.image(0)), 120u);  // the first file's pages freed
    EXPECT_TRUE(test_support::pak_image_problems(paks.image(0)).empty());
    EXPECT_TRUE(paks.every_call_held_the_serial_interface);
}

TEST_F(SaveServiceTest, ACreateWithoutRoomFailsAndLeavesTheStatus) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        // The code that stops the creation. Lack of room, 7 or 8, says nothing against the pak, so
        // status and last code stay; 3 means a damaged pak and is recorded.
        uint32_t code;
    };
    const Case cases[] = {
        {"one free page for the two the file needs",
         [this] {
             paks.leave_free_pages(0, 1);
         },
         7},
        {"sixteen files of another game",
         [this] {
             // One page each, so the sixteen directory entries run out while many pages are still
             // free.
             for (uint32_t number = 0; number < 16; ++number) {
                 paks.add_file(0, number, PakFile{0x0102, 1, pak_name("OTHER"), {}, std::vector<uint8_t>(256)});
             }
         },
         8},
        {"both copies of the page table damaged",
         [this] {
             // Both copies get the same bad link, so neither can stand in for the other.
             for (auto copy : {test_support::TableCopy::main, test_support::TableCopy::backup}) {
                 test_support::set_pak_page_entry(paks.image(0), 0, 9, 0x0707, copy);
             }
         },
         3},
    };
    for (const Case& c : cases) {
        // A blank pak for each case, or the files and damage of the one before would remain.
        paks.insert(0);
        c.prepare();
        // Must follow the preparation, which changes the image directly; a page table cached
        // earlier would hide the change.
        forget_cached_table();
        call(func_800047D8, {0});
        // Even the damaged pak passes the status check, so the failure below arises in the
        // creation.
        EXPECT_EQ(status(0), 3u) << c.name;
        EXPECT_EQ(driver({6, 0, place_text("SAVE1"), words}), 0u) << c.name;
        EXPECT_EQ(load_u32(rdram, cached_status), c.code == 3 ? 16u : 3u) << c.name;
        EXPECT_EQ(load_u32(rdram, last_code), c.code == 3 ? 3u : 0u) << c.name;
        // In the full directory the numbers 0 to 15 belong to the other game, so there the check
        // looks for a seventeenth file.
        EXPECT_EQ(files().count(c.code == 8 ? 16 : 0), 0u) << c.name;
    }
}

TEST_F(SaveServiceTest, OpeningFindsTheGamesFileAndAMissingFileKeepsTheCachedStatus) {
    add_game_file(0, 4, "SAVE1", 512);
    EXPECT_EQ(status(0), 3u);
    // A missing file is an ordinary answer and no fault of the pak: handle and size are 0, and
    // nothing about it is recorded.
    EXPECT_EQ(driver({5, 0, place_text("NOPE"), 2, words}), 0u);
    EXPECT_EQ(load_u32(rdram, words), 0u);
    EXPECT_EQ(load_u32(rdram, cached_port), 0u);
    EXPECT_EQ(load_u32(rdram, cached_status), 3u);
    EXPECT_EQ(load_u32(rdram, last_code), 0u);

    // The search ignores case: Save1 finds SAVE1.
    EXPECT_EQ(driver({5, 0, place_text("Save1"), 2, words}), 5u);  // file 4: handle 5
    EXPECT_EQ(load_u32(rdram, words), 508u);
    EXPECT_EQ(flags() & 0x60, 0x60u);                            // open, for reading
    EXPECT_EQ(load_u32(rdram, directory_cache + 32 * 4), 512u);  // its state read into the cache

    // Another file of the same name but another game is not the game's.
    test_support::PakDirectoryEntry other = test_support::pak_directory_entry(paks.image(0), 4);
    other.game_code = 0x12345678;
    // Only the directory entry changes, not the page table, so there is no cached table to forget.
    test_support::set_pak_directory_entry(paks.image(0), 4, other);
    EXPECT_EQ(driver({5, 0, place_text("SAVE1"), 2, words}), 0u);
}

TEST_F(SaveServiceTest, DeletingByAListedEntryOrByItsIdentityUpdatesTheCache) {
    add_game_file(0, 2, "SAVE1", 256);
    add_game_file(0, 5, "SAVE2", 256);
    ASSERT_EQ(driver({14, 0, text, entry}), 1u);  // SAVE1, slot 0x23
    EXPECT_EQ(driver({8, 0, entry}), 1u);
    EXPECT_EQ(files().count(2), 0u);
    // The first word of a cached entry is the file's size, and 0 there marks the entry as empty.
    // The rest of the cache stays valid.
    EXPECT_EQ(load_u32(rdram, directory_cache + 32 * 2), 0u);
    EXPECT_NE(flags() & cache_valid, 0u);

    // An entry without a slot names the file by its codes and name.
    std::vector<uint8_t> record = {0x34, 0x59, 0x4E, 0x4B, 0x44, 0x45, 15, 0x20};
    // The codes are those of the game and 15 is the blank extension; slot 0x20 gives no file
    // number, so the file must be searched for.
    recomp::copy_to_console(rdram, entry, record.data(), 8);
    place_text("SAVE2", entry + 8);
    EXPECT_EQ(driver({8, 0, entry}), 1u);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(load_u32(rdram, directory_cache + 32 * 5 + 4), 0u);
    EXPECT_NE(flags() & cache_valid, 0u);

    // Not there: 0, and the status stays.
    EXPECT_EQ(driver({8, 0, entry}), 0u);
    EXPECT_EQ(load_u32(rdram, last_code), 0u);
    EXPECT_EQ(load_u32(rdram, cached_status), 3u);

    // A file the cache does not hold: deleted, and the cache dropped.
    add_game_file(0, 7, "SAVE2", 256);
    EXPECT_EQ(driver({8, 0, entry}), 1u);
    EXPECT_EQ(flags() & cache_valid, 0u);
}

TEST_F(SaveServiceTest, FreeSpaceLeavesRoomForTheTrailerAndNeedsAStatusThatStays) {
    add_game_file(0, 0, "SAVE1", 512);
    // A blank pak has 123 free pages. The file takes two, and the trailer's 4 bytes come off the
    // remaining 121.
    EXPECT_EQ(driver({3, 0}), 121u * 256 - 4);

    // A freshly swapped pak: the status changes from 7 to 3 with the query, so 0.
    call(func_800047D8, {0});
    paks.change_identity(0, 2);
    EXPECT_EQ(driver({3, 0}), 0u);
    // The query before has settled the status at 3, so the same question now gets its answer.
    EXPECT_EQ(driver({3, 0}), 121u * 256 - 4);

    paks.remove_file(0, 0);
    paks.leave_free_pages(0, 1);
    forget_cached_table();
    EXPECT_EQ(driver({3, 0}), 252u);
    paks.leave_free_pages(0, 0);
    forget_cached_table();
    // With no page left the result is 0, not the trailer's 4 bytes below zero.
    EXPECT_EQ(driver({3, 0}), 0u);
    set_accessory(1, false);
    EXPECT_EQ(driver({3, 1}), 0u);
    EXPECT_EQ(driver({2, 1}), 0u);  // the status operation
    EXPECT_EQ(driver({2, 0}), 3u);
}

TEST_F(SaveServiceTest, ReValidationAndDirectoryScanRecordTheirFailures) {
    EXPECT_EQ(call(func_80004D70, {0}), 1u);  // mounted first
    std::size_t identity_reads = paks.hooks.reads_of(0, 1);
    EXPECT_EQ(call(func_80004D70, {0}), 1u);
    // Re-validation of a mounted pak costs one more read of block 1 and does not trust the cached
    // status alone.
    EXPECT_EQ(paks.hooks.reads_of(0, 1), identity_reads + 1);  // the identity read again
    paks.hooks.answer_next(PakHook::read, 4);                  // the pak fails
    EXPECT_EQ(call(func_80004D70, {0}), 0u);
    EXPECT_EQ(load_u32(rdram, cached_status), 16u);

    // Another pak in the port: every state answers 2, its entry stays empty and the scan goes
    // on through all sixteen (each state's same-pak check reads block 1), recording nothing.
    call(func_800047D8, {0});
    add_game_file(0, 1, "SAVE1", 256);
    paks.change_identity(0, 2);
    // A marker that is none of the codes used here, so that a write by the scan would show.
    store_u32(rdram, last_code, 0x55);
    paks.forget_calls();
    call(func_80004484, {0});
    EXPECT_EQ(paks.hooks.reads_of(0, 1), 16u);
    EXPECT_EQ(load_u32(rdram, directory_cache + 32 * 1), 0u);
    EXPECT_EQ(load_u32(rdram, last_code), 0x55u);
    EXPECT_NE(flags() & cache_valid, 0u);

    // The mounted pak again: a failed read of entry 2 ends the scan there and is recorded.
    paks.change_identity(0, 1);
    paks.hooks.fail_calls_of(PakHook::read, 0, 24 + 2, 4);
    paks.forget_calls();
    call(func_80004484, {0});
    EXPECT_EQ(paks.directory_reads(0, 1), 1u);
    EXPECT_EQ(paks.directory_reads(0, 2), 1u);
    EXPECT_EQ(paks.directory_reads(0, 3), 0u);
    // Entry 1 was read before the failure and stays in memory; the cleared valid flag is what
    // marks the cache as unusable.
    EXPECT_EQ(load_u32(rdram, directory_cache + 32 * 1), 256u);
    EXPECT_EQ(load_u32(rdram, last_code), 4u);
    EXPECT_EQ(flags() & cache_valid, 0u);
    EXPECT_TRUE(paks.every_call_held_the_serial_interface);
}

TEST_F(SaveServiceTest, AsciiBecomesPakCodesWithOrWithoutPunctuation) {
    struct Case {
        const char* text;
        // Limits the characters read, not the bytes written. Text shorter than this is padded with
        // a zero for each missing character: A~B with 4 drops the ~, writes two codes and adds one
        // zero.
        uint32_t count;
        // 1 keeps spaces and punctuation that the table has; 0 keeps only letters and digits.
        uint32_t punctuation;
        std::vector<uint8_t> written;  // then 0xEE up to 18 bytes
    };
    auto written_codes = [](std::vector<uint32_t> values, std::size_t zeros) {
        std::vector<uint8_t> bytes(values.begin(), values.end());
        bytes.insert(bytes.end(), zeros, 0);
        return bytes;
    };
    const Case cases[] = {
        {"AB-1?", 16, 1, written_codes({26, 27, table_code('-'), 17, table_code('?')}, 11)},
        {"AB-1?", 16, 0, written_codes({26, 27, 17}, 11)},  // dropped characters still count as read
        {"a z", 16, 1, written_codes({26, 15, 51}, 13)},
        {"a z", 16, 0, written_codes({26, 51}, 13)},
        {"ABCDEFG", 3, 1, written_codes({26, 27, 28}, 0)},
        {"A~B", 4, 1, written_codes({26, 27}, 1)},
        {"", 2, 1, written_codes({}, 2)},
    };
    for (const Case& c : cases) {
        // 18 bytes are two more than the largest count, so a write past the field would show.
        recomp::fill_console(rdram, data, 0xEE, 18);
        call(func_80004808, {data, place_text(c.text), c.count, c.punctuation});
        std::vector<uint8_t> expected = c.written;
        expected.resize(18, 0xEE);
        EXPECT_EQ(bytes_at(data, 18), expected) << c.text << " " << c.punctuation;
    }
}

// Codes 15 to 65 are looked up. Codes below 15 become a space, as 5 does; 66 to 149 become a star,
// and from 150 on a space again. The 0 ends the text, so the 27 behind it is not converted.
TEST_F(SaveServiceTest, PakCodesBecomeAsciiWithSpacesAndStarsForCodesOutsideTheTable) {
    std::vector<uint8_t> codes = {26, 5, 15, 65, 66, 149, 150, 255, 16, 0, 27};
    recomp::copy_to_console(rdram, data, codes.data(), static_cast<uint32_t>(codes.size()));
    struct Case {
        uint32_t count;
        std::string text;
    };
    for (const Case& c : {Case{16, std::string("A  @**  0")}, Case{2, "A "}, Case{0, ""}}) {
        recomp::fill_console(rdram, text, 0xEE, 20);
        call(func_80004950, {text, data, c.count});
        EXPECT_EQ(text_at(text), c.text) << c.count;
        // The byte after the terminator is untouched, so the output needs the text's length plus
        // one byte and no more.
        EXPECT_EQ(load_u8(rdram, text + static_cast<uint32_t>(c.text.size()) + 1), 0xEEu);
    }
}

TEST_F(SaveServiceTest, AnEntryBecomesItsNameWithItsExtension) {
    struct Case {
        std::string name;
        uint8_t extension;
        std::string text;
    };
    // Code 15 means no extension and adds no dot. The longest name has 16 characters, which with
    // the 8 bytes before it and its terminator fill the 25 bytes of a record.
    for (const Case& c : {Case{"SAVE1", 15, "SAVE1"}, Case{"KEY", static_cast<uint8_t>(table_code('B')), "KEY.B"},
                          Case{"ABCDEFGHIJKLMNOP", 26, "ABCDEFGHIJKLMNOP.A"}}) {
        recomp::fill_console(rdram, entry, 0x55, 25);
        recomp::store_u8(rdram, entry + 6, c.extension);
        place_text(c.name, entry + 8);
        // The record is converted in place: the text starts at byte 0 and overwrites the codes and
        // the slot.
        call(func_80004AF0, {entry});
        EXPECT_EQ(text_at(entry), c.text);
    }
}

}  // namespace

}  // namespace save_service_test
