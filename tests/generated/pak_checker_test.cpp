// The page tables of a controller pak (backup copy, checksum, the one-entry cache) and the
// file-system checker: unsound and half-empty files cleared, pages of no surviving file freed,
// chains across banks, the reference map and link count; and hostile images, which end with a
// result code without writing outside the checker's buffers.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/game_entry.h"
#include "pak_fixture.h"

int fuzz_pak_mount(const uint8_t* data, std::size_t size);  // the fuzz target

namespace pak_checker_test {

namespace {

using namespace generated_test;
using test_support::PakDirectoryEntry;
using test_support::PakHook;
using test_support::PakImage;
using test_support::TableCopy;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t read_table = 0;
constexpr uint32_t write_table = 1;
constexpr uint8_t guard = 0x5A;
constexpr uint32_t guard_size = 0x40;

PakDirectoryEntry game_file(uint32_t game, const std::string& name = "FILE") {
    return test_support::pak_file_entry(game, company, name);
}

class PakTables : public PakTest {
protected:
    void SetUp() override {
        PakTest::SetUp();
        ASSERT_EQ(mount(), 0u);
        generated::init_game_data(rdram, &ctx);  // nothing cached
        hooks.calls.clear();
    }
    uint32_t table_call(uint32_t flag, uint32_t bank = 0) {
        return call(func_8008FA4C, {record, buffer, flag, bank});
    }
    Bytes table_bytes(TableCopy copy) const {
        uint32_t offset = (copy == TableCopy::main ? 8 : 16) * 32;
        return Bytes(hooks.paks[0]->begin() + offset, hooks.paks[0]->begin() + offset + 256);
    }
    std::size_t pak_reads() const {
        std::size_t reads = 0;
        for (const test_support::PakHookCall& call : hooks.calls) {
            reads += call.hook == PakHook::read;
        }
        return reads;
    }
};

TEST_F(PakTables, AMainTableThatFailsItsChecksumIsReadFromTheBackupAndRewritten) {
    test_support::set_pak_page_entry(pak(), 0, 10, 0x0001, TableCopy::main);  // checksum now wrong
    Bytes backup = table_bytes(TableCopy::backup);

    EXPECT_EQ(table_call(read_table), 0u);
    EXPECT_EQ(bytes_at(buffer, 256), backup);
    EXPECT_EQ(table_bytes(TableCopy::main), backup);
    EXPECT_EQ(hooks.committed_blocks(0), (std::vector<uint32_t>{8}));  // the block of entry 10
    EXPECT_EQ(bytes_at(cache_table, 256), backup);

    // Both copies failing: 3, and nothing cached.
    generated::init_game_data(rdram, &ctx);
    test_support::set_pak_page_entry(pak(), 0, 10, 0x0001, TableCopy::main);
    test_support::set_pak_page_entry(pak(), 0, 11, 0x0001, TableCopy::backup);
    EXPECT_EQ(table_call(read_table), 3u);
    EXPECT_EQ(recomp::load_u32(rdram, cache_channel), 0xFFFFFFFFu);
}

TEST_F(PakTables, ATableReadTwiceOnOneChannelIsReadFromThePakOnce) {
    EXPECT_EQ(table_call(read_table), 0u);
    EXPECT_EQ(pak_reads(), 8u);
    recomp::fill_console(rdram, buffer, 0, 256);
    EXPECT_EQ(table_call(read_table), 0u);
    EXPECT_EQ(pak_reads(), 8u);
    EXPECT_EQ(bytes_at(buffer, 256), table_bytes(TableCopy::main));

    // Another channel (the same pak behind it) is read again.
    hooks.paks[1] = pak();
    recomp::store_u32(rdram, record + record_at::channel, 1);
    EXPECT_EQ(table_call(read_table), 0u);
    EXPECT_EQ(pak_reads(), 16u);
    EXPECT_EQ(recomp::load_u32(rdram, cache_channel), 1u);
}

TEST_F(PakTables, AWriteSealsTheTableAndWritesEachBlockToTheMainAndThenTheBackupCopy) {
    ASSERT_EQ(table_call(read_table), 0u);
    recomp::store_u16(rdram, buffer + 2 * 5, 0x0006);
    recomp::store_u16(rdram, buffer + 2 * 6, 0x0001);
    recomp::store_u8(rdram, buffer + 1, 0);
    hooks.calls.clear();

    EXPECT_EQ(table_call(write_table), 0u);
    EXPECT_EQ(recomp::load_u8(rdram, buffer + 1), static_cast<uint8_t>(0x71 - 3 - 3 + 6 + 1));
    std::vector<uint32_t> written;
    for (const test_support::PakHookCall& call : hooks.calls) {
        written.push_back(call.block);
    }
    EXPECT_EQ(written, (std::vector<uint32_t>{8, 16, 9, 17, 10, 18, 11, 19, 12, 20, 13, 21, 14, 22, 15, 23}));
    EXPECT_EQ(test_support::pak_chain(pak(), 5), (std::vector<uint16_t>{5, 6}));
    EXPECT_TRUE(test_support::pak_page_table_sealed(pak(), 0, TableCopy::main));
    EXPECT_EQ(table_bytes(TableCopy::main), table_bytes(TableCopy::backup));

    // The backup write's result decides; the main copy's is not looked at.
    hooks.answer_next(PakHook::write, 4);
    EXPECT_EQ(table_call(write_table), 0u);
    hooks.answer_next(PakHook::write, 0);
    hooks.answer_next(PakHook::write, 4);
    hooks.calls.clear();
    EXPECT_EQ(table_call(write_table), 4u);
    EXPECT_EQ(hooks.calls.size(), 2u);
}

TEST_F(PakTables, TheGamesStartKeysTheCacheToAChannelNoPortUses) {
    // A cache keyed to channel 0 and bank 0 answers port 0's first read without the pak.
    recomp::store_u32(rdram, cache_channel, 0);
    recomp::store_u8(rdram, cache_bank, 0);
    recomp::fill_console(rdram, cache_table, 0, 256);
    EXPECT_EQ(table_call(read_table), 0u);
    EXPECT_EQ(pak_reads(), 0u);
    EXPECT_EQ(bytes_at(buffer, 256), Bytes(256, 0));

    // The game-init hook of the product's game entry keys it to no channel.
    recomp::GameEntry entry = host::make_game_entry(0);
    ASSERT_NE(entry.game_init_hook, nullptr);
    entry.game_init_hook(rdram, &ctx);
    EXPECT_EQ(table_call(read_table), 0u);
    EXPECT_EQ(pak_reads(), 8u);
    EXPECT_EQ(bytes_at(buffer, 256), table_bytes(TableCopy::main));
}

class PakChecker : public PakTest {
protected:
    // Mounts the pak in port 0 as it is; the checker runs as part of the mount.
    uint32_t mount_and_check() {
        return mount();
    }
    PakDirectoryEntry entry(uint32_t index) const {
        return test_support::pak_directory_entry(*hooks.paks[0], index);
    }
};

TEST_F(PakChecker, FilesSharingAPageAreBothClearedAndTheirPagesFreed) {
    test_support::add_pak_file(pak(), 0, game_file(1), {5, 6, 7});
    test_support::add_pak_file(pak(), 3, game_file(2), {8});
    test_support::link_pak_page(pak(), 0, 8, 6);  // file 3 runs on into file 0's pages
    test_support::add_pak_file(pak(), 5, game_file(3), {9, 10});

    EXPECT_EQ(mount_and_check(), 0u);

    EXPECT_EQ(entry(0), PakDirectoryEntry{});
    EXPECT_EQ(entry(3), PakDirectoryEntry{});
    EXPECT_EQ(test_support::pak_chain(pak(), entry(5).start_page), (std::vector<uint16_t>{9, 10}));
    EXPECT_EQ(test_support::pak_free_pages(pak()), 121u);
    EXPECT_EQ(word(record_at::status), 0x1u | 0x2u);
    EXPECT_EQ(test_support::pak_image_problems(pak()), std::vector<std::string>{});
}

TEST_F(PakChecker, HalfEmptyEntriesAreClearedAndEmptyOnesLeftAsTheyAre) {
    PakDirectoryEntry no_company = game_file(0x1234);
    no_company.company_code = 0;
    test_support::add_pak_file(pak(), 0, no_company, {5});
    test_support::add_pak_file(pak(), 1, game_file(0), {6});
    PakDirectoryEntry empty;
    empty.start_page = 9;
    empty.status = 2;
    empty.reserved = 0x44;
    empty.name[0] = 'Z';
    test_support::set_pak_directory_entry(pak(), 2, empty);

    EXPECT_EQ(mount_and_check(), 0u);

    EXPECT_EQ(entry(0), PakDirectoryEntry{});
    EXPECT_EQ(entry(1), PakDirectoryEntry{});
    EXPECT_EQ(entry(2), empty);
    EXPECT_EQ(test_support::pak_free_pages(pak()), 123u);
    EXPECT_EQ(word(record_at::status), 0x3u);
}

TEST_F(PakChecker, TheRebuiltTablesKeepSoundFilesAndFreeEveryOtherPage) {
    test_support::add_pak_file(pak(), 2, game_file(7), {5, 40, 6});
    test_support::add_pak_file(pak(), 4, game_file(8), {});  // start page 1: no pages, sound
    test_support::link_pak_page(pak(), 0, 11, 12);           // pages of no file
    test_support::link_pak_page(pak(), 0, 12, 1);
    test_support::link_pak_page(pak(), 0, 127, 0x0042);
    test_support::link_pak_page(pak(), 0, 2, 0x1234);  // below the data pages: kept
    recomp::store_u32(rdram, record + record_at::status, 0x2);

    EXPECT_EQ(mount_and_check(), 0u);

    EXPECT_EQ(test_support::pak_chain(pak(), entry(2).start_page), (std::vector<uint16_t>{5, 40, 6}));
    EXPECT_EQ(entry(4).start_page, 1u);
    EXPECT_EQ(test_support::pak_free_pages(pak()), 120u);
    EXPECT_EQ(test_support::pak_page_entry(pak(), 0, 2), 0x1234u);
    EXPECT_EQ(word(record_at::status), 0x1u);  // nothing cleared
    EXPECT_EQ(test_support::pak_image_problems(pak()), std::vector<std::string>{});
}

TEST_F(PakChecker, ChainsCrossBanksAndLinksFromAnotherBankCount) {
    hooks.paks[0] = test_support::blank_pak_image(0, 2);  // page tables at 8 and 16, directory at 40
    test_support::add_pak_file(pak(), 0, game_file(1), {7, 0x0103, 0x0105, 9});
    test_support::add_pak_file(pak(), 1, game_file(2), {0x0110});
    test_support::add_pak_file(pak(), 2, game_file(3), {12});
    test_support::link_pak_page(pak(), 0, 12, 0x0110);  // into file 1's first page, from bank 0

    EXPECT_EQ(mount_and_check(), 0u);

    EXPECT_EQ(word(record_at::directory_block), 40u);
    // File 0 comes back to bank 0: its last page stays linked when the tables are rebuilt.
    EXPECT_EQ(test_support::pak_chain(pak(), entry(0).start_page), (std::vector<uint16_t>{7, 0x0103, 0x0105, 9}));
    EXPECT_EQ(entry(1), PakDirectoryEntry{});  // its first page has a link, from bank 0
    EXPECT_EQ(test_support::pak_chain(pak(), entry(2).start_page), (std::vector<uint16_t>{12, 0x0110}));
    EXPECT_EQ(word(record_at::status), 0x3u);
    EXPECT_EQ(test_support::pak_image_problems(pak()), std::vector<std::string>{});
}

// A check cache of the test's own, with guard bytes on both sides.
class PakReferenceMap : public PakTest {
protected:
    static constexpr uint32_t cache = 0x80310000;
    void SetUp() override {
        PakTest::SetUp();
        recomp::fill_console(rdram, cache - guard_size, guard, 513 + 2 * guard_size);
    }
    bool guards_intact() const {
        return bytes_at(cache - guard_size, guard_size) == Bytes(guard_size, guard) &&
               bytes_at(cache + 513, guard_size) == Bytes(guard_size, guard);
    }
    uint8_t map_byte(uint32_t bank, uint32_t page) const {
        return recomp::load_u8(rdram, cache + 257 + 32 * (bank & 7) + (page >> 2));
    }
};

TEST_F(PakReferenceMap, OnlyLinksThatNameADataPageAreMappedAndCounted) {
    hooks.paks[0] = test_support::blank_pak_image(0, 2);
    ASSERT_EQ(mount(), 0u);
    // Bank 0 links into bank 1 page 0x10 twice; the others name no data page: bank bytes 5 and
    // 7 of a two-bank pak, page bytes 0 and 200 (0x07FF's map byte would lie 31 bytes past the
    // cache).
    const uint16_t links[] = {0x0110, 0x0110, 0x0540, 0x07FF, 0x0100, 0x01C8};
    for (uint32_t i = 0; i < std::size(links); ++i) {
        test_support::link_pak_page(pak(), 0, 20 + i, links[i]);
    }
    test_support::link_pak_page(pak(), 1, 3, 0x0014);  // bank 1 into bank 0 page 20
    generated::init_game_data(rdram, &ctx);

    EXPECT_EQ(call(func_80091450, {record, cache}), 0u);
    EXPECT_TRUE(guards_intact());
    EXPECT_EQ(recomp::load_u8(rdram, cache + 256), 255u);  // no table loaded
    uint32_t set_bytes = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        set_bytes += recomp::load_u8(rdram, cache + 257 + i) != 0;
    }
    EXPECT_EQ(set_bytes, 2u);
    EXPECT_EQ(map_byte(1, 0x10), 0x01u);  // from bank 0
    EXPECT_EQ(map_byte(0, 20), 0x02u);    // from bank 1

    struct Case {
        uint32_t value;
        uint32_t links;
    };
    for (Case c : {Case{0x0110, 2}, Case{0x0014, 1}, Case{0x0015, 0}, Case{0x0103, 0}}) {
        EXPECT_EQ(call(func_800915A8, {record, c.value << 16, cache}), c.links) << std::hex << c.value;
    }
    EXPECT_TRUE(guards_intact());
}

// Hostile images: each mount ends with a result code, and the checker, run again over the same
// image, neither writes above its frame nor hands the hooks a buffer outside the routines'
// stack or the label.
TEST_F(PakChecker, HostileImagesEndWithAResultCodeAndStayInsideTheirBuffers) {
    struct Case {
        const char* name;
        std::function<void(PakImage&)> damage;
        uint32_t result;
        bool sound_afterwards;
    };
    auto file_then = [](std::vector<uint16_t> links) {
        return [links](PakImage& image) {
            test_support::add_pak_file(image, 0, game_file(1), {5});
            uint32_t page = 5;
            for (uint16_t link : links) {
                test_support::link_pak_page(image, 0, page, link);
                page = link & 0xFF;
            }
        };
    };
    auto start_page = [](uint16_t start) {
        return [start](PakImage& image) {
            PakDirectoryEntry entry = game_file(1);
            entry.start_page = start;
            test_support::set_pak_directory_entry(image, 0, entry);
        };
    };
    const Case cases[] = {
        {"chain looping on itself", file_then({5}), 0, true},
        {"two-page cycle", file_then({6, 5}), 0, true},
        {"bank byte 5 on one bank", file_then({0x0506}), 0, true},
        {"page byte 0", file_then({0x0000}), 0, true},
        {"page byte 200", file_then({0x00C8}), 0, true},
        {"bank 7 page 255", file_then({0x07FF}), 0, true},
        {"start page 200", start_page(0x00C8), 0, true},
        {"start page 1", start_page(1), 0, true},
        {"start page 0xFFFF", start_page(0xFFFF), 0, true},
        {"both table copies bad",
         [](PakImage& image) {
             test_support::set_pak_page_entry(image, 0, 30, 0x0777, TableCopy::main);
             test_support::set_pak_page_entry(image, 0, 31, 0x0777, TableCopy::backup);
         },
         0, true},
        {"block 1 claiming 200 banks",
         [](PakImage& image) {
             test_support::PakIdentity identity;
             identity.bank_count = 200;
             test_support::set_pak_identity(image, 1, identity);
         },
         5, false},
        {"bank count 0",
         [](PakImage& image) {
             test_support::PakIdentity identity;
             identity.bank_count = 0;
             for (uint32_t copy : test_support::pak_identity_blocks) {
                 test_support::set_pak_identity(image, copy, identity);
             }
         },
         0, false},
    };
    for (const Case& c : cases) {
        PakImage hostile = test_support::blank_pak_image();
        c.damage(hostile);
        hooks.paks[0] = hostile;
        hooks.calls.clear();
        generated::init_game_data(rdram, &ctx);
        EXPECT_EQ(mount(), c.result) << c.name;
        if (c.sound_afterwards) {
            EXPECT_EQ(test_support::pak_image_problems(pak()), std::vector<std::string>{}) << c.name;
        }

        hooks.paks[0] = hostile;
        hooks.calls.clear();
        generated::init_game_data(rdram, &ctx);
        recomp::fill_console(rdram, stack_top, guard, guard_size);
        EXPECT_EQ(call(func_80090FF0, {record}), c.result) << c.name;
        EXPECT_EQ(bytes_at(stack_top, guard_size), Bytes(guard_size, guard)) << c.name;
        expect_buffers_inside_stack_or_label();
        for (const test_support::PakHookCall& call : hooks.calls) {
            EXPECT_TRUE(call.block < 2048 || call.result == 5) << c.name << " block " << call.block;
        }
    }
}

// Damaged images made from a pak full of files by changing bytes of its tables and directory,
// run through the fuzz target of the mount and checker.
TEST(PakMountFuzzReplay, DamagedTablesAndDirectoriesMountAndCheckSafely) {
    PakImage image = test_support::blank_pak_image(3);
    uint16_t page = 5;
    for (uint32_t index = 0; index < 16 && page + 7 < 128; ++index) {
        std::vector<uint16_t> pages;
        for (int i = 0; i < 7; ++i) {
            pages.push_back(page++);
        }
        test_support::add_pak_file(image, index, game_file(0x100 + index), pages);
    }
    std::mt19937 random(44);
    std::uniform_int_distribution<uint32_t> offset(8 * 32, 40 * 32 - 1);  // tables, backups, directory
    std::uniform_int_distribution<uint32_t> value(0, 255);
    for (int run = 0; run < 300; ++run) {
        PakImage damaged = image;
        for (int changes = 1 + run % 8; changes > 0; --changes) {
            damaged[offset(random)] = static_cast<uint8_t>(value(random));
        }
        // The fuzz target keeps the identity when the input is shorter than a pak.
        fuzz_pak_mount(damaged.data() + 8 * 32, damaged.size() - 8 * 32);
        fuzz_pak_mount(damaged.data(), damaged.size());
    }
}

}  // namespace

}  // namespace pak_checker_test
