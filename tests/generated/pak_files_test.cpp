// The controller-pak file operations over pak images: creating files (pages taken, zeroed and
// chained, the entry written), reading and writing along the chain, the file state, deletion,
// find, free space and the label; the checks that open each operation; chains across two banks;
// and hostile page tables (loops, links to no data page), which end with 3 and write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "pak_fixture.h"

// The replay test at the end calls this directly with raw pak bytes, so hostile paks run as
// ordinary test cases. Its return value is ignored there.
int fuzz_pak_files(const uint8_t* data, std::size_t size);  // the fuzz target

namespace pak_files_test {

namespace {

using namespace generated_test;
using test_support::PakDirectoryEntry;
using test_support::PakHook;
using test_support::PakImage;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t game = 0x4E4B4445;

// Fixture that keeps the arguments of the console functions at fixed console addresses and wraps
// each function in a short helper returning its status. The statuses expected here are 0 for
// success, 2 for a different pak in the port, 3 for a bad page table or link, 4 for a failing pak
// access, 5 for a bad argument, no match or the end of a chain, 6 for a file never written, 7 for
// too few free pages, 8 for a full directory and 9 for a duplicate. A test mounts the pak before
// it uses the helpers.
class PakFilesTest : public PakTest {
protected:
    static constexpr uint32_t name = 0x80300300;  // 16 bytes
    static constexpr uint32_t extension = 0x80300320;
    // Output word shared by three operations: create and find store an entry index here, and the
    // label call stores the label's length. Read it before the next such call replaces it.
    static constexpr uint32_t index_word = 0x80300330;
    static constexpr uint32_t state = 0x80300340;  // PakFileState
    static constexpr uint32_t free_word = 0x80300360;
    static constexpr uint32_t data = 0x80310000;

    // Each test starts with the name SAVE and the extension EXT in console memory, and create and
    // remove use whatever is there at the time of the call. The extension's length of 4 includes
    // its zero byte.
    void SetUp() override {
        PakTest::SetUp();
        set_name("SAVE");
        recomp::copy_to_console(rdram, extension, "EXT", 4);
    }

    // Zeroes all 16 bytes first, so that a short name set after a longer one keeps none of its
    // tail. The length is not checked: text over 16 characters would run on towards the extension
    // at 0x80300320.
    void set_name(const std::string& text) {
        recomp::fill_console(rdram, name, 0, 16);
        recomp::copy_to_console(rdram, name, text.data(), static_cast<uint32_t>(text.size()));
    }
    // Creates a file under the current name and extension. The size is in bytes and is rounded up
    // to whole 256-byte pages, so 600 takes 3 pages. On success the new entry's index is in
    // index_word.
    uint32_t create(uint32_t size, uint32_t company_code = company, uint32_t game_code = game) {
        return call(func_8008E800, {record, company_code, game_code, name, extension, size, index_word});
    }
    // Flag 1 writes from the console buffer to the file, and flag 0 reads the file into the
    // buffer. Offset and count are in bytes and must be multiples of 32, the size of a pak block;
    // other values give 5.
    uint32_t transfer(uint32_t index, uint32_t flag, uint32_t offset, uint32_t count, uint32_t buffer = data) {
        return call(func_80090230, {record, index, flag, offset, count, buffer});
    }
    uint32_t file_state(uint32_t index) {
        return call(func_80090660, {record, index, state});
    }
    uint32_t remove(uint32_t company_code = company, uint32_t game_code = game) {
        return call(func_8008FD90, {record, company_code, game_code, name, extension});
    }
    // An address of 0 for the name or the extension leaves that part out of the comparison, so
    // find(company, game, 0, 0) matches on the codes alone.
    uint32_t find(uint32_t company_code, uint32_t game_code, uint32_t name_address, uint32_t extension_address) {
        return call(func_800907F0, {record, company_code, game_code, name_address, extension_address, index_word});
    }
    // Checks the status itself and hands back only the count, in bytes. The count is signed so
    // that it compares cleanly with int products such as 122 * 256.
    int32_t free_bytes() {
        EXPECT_EQ(call(func_80090CF0, {record, free_word}), 0u);
        return static_cast<int32_t>(recomp::load_u32(rdram, free_word));
    }
    // Signed, because a find without a match stores -1.
    int32_t index() const {
        return static_cast<int32_t>(recomp::load_u32(rdram, index_word));
    }

    // The pak image changed behind the file system's back: the page-table cache no longer holds it.
    void forget_cached_table() {
        // The stored value matches no channel, so the next operation has to load the table from
        // the pak again. Without this a test that edits links after a mount could still be running
        // on the table cached before the edit.
        recomp::store_u32(rdram, cache_channel, 0xFFFFFFFF);
    }

    PakDirectoryEntry entry(uint32_t index) const {
        return test_support::pak_directory_entry(*hooks.paks[0], index);
    }
    void place(const Bytes& bytes, uint32_t address = data) {
        recomp::copy_to_console(rdram, address, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};

// Bytes that count up from first and wrap after 255. Neighbouring bytes differ, so a block copied
// to the wrong place shows up in a comparison.
Bytes counting(uint32_t count, uint8_t first = 1) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST_F(PakFilesTest, CreatingOneByteTakesTheFirstDataPageZeroedAndWritesANewUnwrittenEntry) {
    // Junk where the new file goes: the page's bytes, and an empty entry whose status and
    // reserved bytes are set (the entry buffer holds them when the entry is built).
    test_support::PakBlock junk;
    junk.fill(0xA5);
    // Pages are 8 blocks of 32 bytes, so blocks 40 to 47 are page 5, the first data page of a
    // one-bank pak.
    for (uint32_t block = 40; block < 48; ++block) {
        test_support::set_pak_block(pak(), block, junk);
    }
    PakDirectoryEntry stale;
    stale.status = 0x02;
    stale.reserved = 0x77;
    test_support::set_pak_directory_entry(pak(), 0, stale);
    ASSERT_EQ(mount(), 0u);

    ASSERT_EQ(create(1), 0u);
    EXPECT_EQ(index(), 0);
    PakDirectoryEntry expected = test_support::pak_file_entry(game, company, "SAVE");
    expected.status = 0;
    expected.start_page = 5;
    expected.extension = {'E', 'X', 'T', 0};
    // Comparing the whole entry covers the status and reserved bytes too, where the stale entry
    // held 0x02 and 0x77.
    EXPECT_EQ(entry(0), expected);
    // The value 1 ends a chain. A one-byte file needs a single page, so page 5 is both its start
    // and its end, and the backup table has to say the same.
    EXPECT_EQ(test_support::pak_page_entry(pak(), 0, 5), 1u);
    EXPECT_EQ(test_support::pak_page_entry(pak(), 0, 5, test_support::TableCopy::backup), 1u);
    for (uint32_t block = 40; block < 48; ++block) {
        EXPECT_EQ(test_support::pak_block(pak(), block), test_support::PakBlock{}) << block;
    }
    // A blank one-bank pak has data pages 5 to 127, which is 123 pages; one is now taken.
    EXPECT_EQ(free_bytes(), 122 * 256);
    EXPECT_TRUE(test_support::pak_image_problems(pak()).empty());
    EXPECT_EQ(transfer(0, 0, 0, 32), 6u);  // never written
    EXPECT_TRUE(std::all_of(hooks.calls.begin(), hooks.calls.end(), [](const test_support::PakHookCall& call) {
        return call.force == 0;
    }));
}

TEST_F(PakFilesTest, CreateRefusesWhatCannotBeCreated) {
    struct Case {
        const char* name;
        std::function<void()> before;
        uint32_t size;
        uint32_t company_code;
        uint32_t game_code;
        uint32_t result;
    };
    // The size limit is 123 pages * 256 = 31488 bytes, so one byte more is refused with 7 while
    // the exact amount succeeds. Each case runs on a fresh pak, and its before step sets up the
    // condition after the mount.
    const Case cases[] = {
        {"more than the pak holds", nullptr, 31489, company, game, 7},
        {"all the pak holds", nullptr, 31488, company, game, 0},
        {"0 bytes", nullptr, 0, company, game, 5},
        {"company code 0", nullptr, 1, 0, game, 5},
        {"company code 0 in its low 16 bits", nullptr, 1, 0x10000, game, 5},
        {"game code 0", nullptr, 1, company, 0, 5},
        {"the same file twice",
         [this] {
             create(1);
         },
         1, company, game, 9},
        {"a seventeenth file",
         [this] {
             // Sixteen one-byte files, FILEA to FILEP, fill the directory while most pages stay
             // free, so the refusal comes from the entries and not from space. The name must go
             // back to SAVE afterwards, or the last create would name an existing file, which is
             // the duplicate case.
             for (char c = 'A'; c < 'A' + 16; ++c) {
                 set_name(std::string("FILE") + c);
                 create(1);
             }
             set_name("SAVE");
         },
         1, company, game, 8},
        {"not mounted",
         [this] {
             recomp::store_u32(rdram, record, 0);
         },
         1, company, game, 5},
        {"a different pak in the port",
         [this] {
             hooks.paks[0] = test_support::blank_pak_image(9);
         },
         1, company, game, 2},
    };
    for (const Case& c : cases) {
        hooks.paks[0] = test_support::blank_pak_image();
        ASSERT_EQ(mount(), 0u) << c.name;
        if (c.before) {
            c.before();
        }
        // Taken after the before step, so that only what the refused create itself writes can make
        // the images differ.
        PakImage before = pak();
        EXPECT_EQ(create(c.size, c.company_code, c.game_code), c.result) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(pak(), before) << c.name;
        }
    }
}

TEST_F(PakFilesTest, ACreateWhoseFreeSpaceCountFailsReturnsThatFailureAndWritesNothing) {
    ASSERT_EQ(mount(), 0u);
    // Both copies of the page table fail their checksums.
    for (auto copy : {test_support::TableCopy::main, test_support::TableCopy::backup}) {
        test_support::set_pak_page_entry(pak(), 0, 9, 0x0707, copy);
    }
    forget_cached_table();
    // Drops the commits recorded during the mount, so the list below shows the create alone.
    hooks.commits.clear();
    EXPECT_EQ(create(1), 3u);
    EXPECT_TRUE(hooks.commits.empty());
}

TEST_F(PakFilesTest, ACreateThatFailsAfterTakingPagesLeavesThemForTheNextMountsChecker) {
    ASSERT_EQ(mount(), 0u);
    // Makes writes to block 24, where directory entry 0 lies, fail with 4. The pages are taken
    // before the entry is written: 600 bytes take 3 of the 123 pages, which leaves 120 free and no
    // entry that owns the missing ones. The next mount gives them back.
    hooks.fail_calls_of(PakHook::write, 0, 24, 4);  // directory entry 0
    EXPECT_EQ(create(600), 4u);
    EXPECT_EQ(test_support::pak_free_pages(pak()), 120u);
    EXPECT_EQ(entry(0), PakDirectoryEntry{});
    hooks.stop_failing();
    ASSERT_EQ(mount(), 0u);
    EXPECT_EQ(free_bytes(), 123 * 256);
    EXPECT_TRUE(test_support::pak_image_problems(pak()).empty());
}

TEST_F(PakFilesTest, AWrittenFileReadsBackWithItsUnwrittenBlocksAsZeros) {
    ASSERT_EQ(mount(), 0u);
    ASSERT_EQ(create(600), 0u);  // 3 pages
    EXPECT_EQ(test_support::pak_chain(pak(), entry(0).start_page), (std::vector<uint16_t>{5, 6, 7}));
    place(counting(32));
    ASSERT_EQ(transfer(0, 1, 0, 32), 0u);
    EXPECT_EQ(entry(0).status, 0x02u);
    // Offset 480 is block 7 of the file's second page, so the 64 bytes fill the last block of page
    // 6 and the first block of page 7. The transfer has to follow the link between them.
    place(counting(64, 100), data + 0x1000);
    ASSERT_EQ(transfer(0, 1, 256 + 224, 64, data + 0x1000), 0u);  // across a page's end

    // Fills the buffer with a value the file does not hold, so the zeros expected between the two
    // written parts must come from the pak.
    recomp::fill_console(rdram, data, 0xEE, 768);
    ASSERT_EQ(transfer(0, 0, 0, 768), 0u);
    Bytes expected(768, 0);
    Bytes first = counting(32);
    Bytes second = counting(64, 100);
    std::copy(first.begin(), first.end(), expected.begin());
    std::copy(second.begin(), second.end(), expected.begin() + 480);
    EXPECT_EQ(bytes_at(data, 768), expected);
    EXPECT_EQ(test_support::pak_block(pak(), 8 * 6 + 7)[0], 100u);  // page 6, block 7

    struct Case {
        uint32_t offset;
        uint32_t count;
        uint32_t result;
    };
    // The file ends at 768, its 3 whole pages, and not at the 600 bytes asked for. Offset 736 is
    // the last block: 32 bytes from there succeed, while 64 bytes run past the end and give 5.
    for (Case c : {Case{768, 32, 5}, Case{736, 32, 0}, Case{512, 256, 0}, Case{736, 64, 5}, Case{1024, 32, 5}}) {
        EXPECT_EQ(transfer(0, 0, c.offset, c.count), c.result) << c.offset << " " << c.count;
    }
}

TEST_F(PakFilesTest, TransfersOpenWithTheirChecksInOrder) {
    struct Case {
        const char* name;
        uint32_t index;
        uint32_t offset;
        uint32_t count;
        std::function<void()> before;
        uint32_t result;
    };
    // The last case shows the order of the checks: with both a bad index and a different pak in
    // the port the result is 5, so the index is looked at before the pak's identity. The negative
    // values are 32-bit wraps, such as 0xFFFFFFE0 for -32.
    const Case cases[] = {
        {"a good request", 0, 0, 32, nullptr, 0},
        {"index 16", 16, 0, 32, nullptr, 5},
        {"index -1", 0xFFFFFFFF, 0, 32, nullptr, 5},
        {"count 0", 0, 0, 0, nullptr, 5},
        {"count 33", 0, 0, 33, nullptr, 5},
        {"count -32", 0, 0, 0xFFFFFFE0, nullptr, 5},
        {"offset -32", 0, 0xFFFFFFE0, 32, nullptr, 5},
        {"offset 16", 0, 16, 32, nullptr, 5},
        {"an empty entry", 1, 0, 32, nullptr, 5},
        {"not mounted", 0, 0, 32,
         [this] {
             recomp::store_u32(rdram, record, 0);
         },
         5},
        {"a different pak in the port", 0, 0, 32,
         [this] {
             hooks.paks[0] = test_support::blank_pak_image(9);
         },
         2},
        {"a bad index in another pak", 16, 0, 32,
         [this] {
             hooks.paks[0] = test_support::blank_pak_image(9);
         },
         5},
    };
    for (const Case& c : cases) {
        hooks.paks[0] = test_support::blank_pak_image();
        ASSERT_EQ(mount(), 0u);
        ASSERT_EQ(create(256), 0u);
        // One write marks the file as written. Without it the good request would return 6, the
        // result for reading a file that has never been written.
        ASSERT_EQ(transfer(0, 1, 0, 32), 0u);
        if (c.before) {
            c.before();
        }
        EXPECT_EQ(transfer(c.index, 0, c.offset, c.count), c.result) << c.name;
    }
}

TEST_F(PakFilesTest, TheOtherOperationsOpenWithTheirOwnChecks) {
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<uint32_t()> operation;
        uint32_t result;
    };
    auto unmount = [this] {
        recomp::store_u32(rdram, record, 0);
    };
    auto swap = [this] {
        hooks.paks[0] = test_support::blank_pak_image(9);
    };
    // Reads of block 1 fail with 4 from here on. State passes that failure on, while find and the
    // label still return 0 in the cases below.
    auto lose_block_1 = [this] {
        hooks.fail_calls_of(PakHook::read, 0, 1, 4);
    };
    // Returns a callable that holds its own copy of the index, because it runs later from the
    // table, after this outer call has ended.
    auto state_of = [this](uint32_t index) {
        return [this, index] {
            return file_state(index);
        };
    };
    auto label = [this](uint32_t buffer) {
        return [this, buffer] {
            return call(func_80090980, {record, buffer, index_word});
        };
    };
    auto free_space = [this] {
        return call(func_80090CF0, {record, free_word});
    };
    auto find_any = [this] {
        return find(company, game, 0, 0);
    };
    // The operations differ in what they demand of the record: on an unmounted record state,
    // delete and free space return 5, but the label returns 0. A different pak gives 2 in each
    // operation tried here.
    const Case cases[] = {
        {"state of index 16", nullptr, state_of(16), 5},
        {"state of index -1", nullptr, state_of(0xFFFFFFFF), 5},
        {"state of an empty entry", nullptr, state_of(1), 5},
        {"state when not mounted", unmount, state_of(0), 5},
        {"state of another pak", swap, state_of(0), 2},
        {"state when block 1 cannot be read", lose_block_1, state_of(0), 4},
        {"delete with company code 0", nullptr,
         [this] {
             return remove(0, game);
         },
         5},
        {"delete with game code 0", nullptr,
         [this] {
             return remove(company, 0);
         },
         5},
        {"delete when not mounted", unmount,
         [this] {
             return remove();
         },
         5},
        {"delete on another pak", swap,
         [this] {
             return remove();
         },
         2},
        {"free space when not mounted", unmount, free_space, 5},
        {"free space of another pak", swap, free_space, 2},
        {"find on another pak", swap, find_any, 2},
        {"find when block 1 cannot be read", lose_block_1, find_any, 0},
        {"label into address 0", nullptr, label(0), 5},
        {"label of another pak", swap, label(data), 2},
        {"label when not mounted", unmount, label(data), 0},
        {"label when block 1 cannot be read", lose_block_1, label(data), 0},
    };
    for (const Case& c : cases) {
        // A read failure set by an earlier case stays in force until it is stopped, and would
        // otherwise reach this case's mount.
        hooks.stop_failing();
        hooks.paks[0] = test_support::blank_pak_image();
        ASSERT_EQ(mount(), 0u);
        ASSERT_EQ(create(256), 0u);
        if (c.before) {
            c.before();
        }
        EXPECT_EQ(c.operation(), c.result) << c.name;
    }
}

TEST_F(PakFilesTest, DeleteFreesTheFilesPagesAndClearsItsEntryButTheReservedByte) {
    ASSERT_EQ(mount(), 0u);
    set_name("OTHER");
    ASSERT_EQ(create(256), 0u);
    set_name("SAVE");
    // 700 bytes round up to 3 pages. OTHER already holds page 5 and entry 0, so a delete that
    // freed the wrong chain or cleared the wrong entry would be seen in the checks on that file
    // below.
    ASSERT_EQ(create(700), 0u);  // 3 pages, entry 1
    int32_t before = free_bytes();
    PakDirectoryEntry with_reserved = entry(1);
    with_reserved.reserved = 0x5A;
    test_support::set_pak_directory_entry(pak(), 1, with_reserved);

    EXPECT_EQ(remove(), 0u);
    EXPECT_EQ(free_bytes(), before + 3 * 256);
    PakDirectoryEntry cleared;
    cleared.reserved = 0x5A;
    EXPECT_EQ(entry(1), cleared);
    EXPECT_EQ(entry(0).start_page, 5u);  // the other file stays
    EXPECT_EQ(test_support::pak_chain(pak(), 5), (std::vector<uint16_t>{5}));
    EXPECT_TRUE(test_support::pak_image_problems(pak()).empty());
    // The entry no longer matches the codes and name, so a second delete finds no file.
    EXPECT_EQ(remove(), 5u);
}

TEST_F(PakFilesTest, FindMatchesCodesAndWhatNameAndExtensionItIsGiven) {
    ASSERT_EQ(mount(), 0u);
    set_name("FIRST");
    ASSERT_EQ(create(1), 0u);
    set_name("SECOND");
    ASSERT_EQ(create(1), 0u);
    constexpr uint32_t other_extension = 0x80300400;
    recomp::copy_to_console(rdram, other_extension, "XYZ", 4);
    struct Case {
        const char* name;
        uint32_t company_code;
        uint32_t game_code;
        uint32_t name_address;
        uint32_t extension_address;
        uint32_t result;
        int32_t index;
    };
    // Both files share their codes, so the codes alone give entry 0 and only the name leads to
    // entry 1. Codes of 0 match a cleared entry, and the first one after the two files is entry 2.
    const Case cases[] = {
        {"codes only: the first entry with them", company, game, 0, 0, 0, 0},
        {"company code in the low 16 bits", 0xFFFF0000 | company, game, 0, 0, 0, 0},
        {"by name", company, game, name, 0, 0, 1},
        {"by name and extension", company, game, name, extension, 0, 1},
        {"another extension", company, game, name, other_extension, 5, -1},
        {"another game", company, game + 1, 0, 0, 5, -1},
        {"codes 0: the first empty entry", 0, 0, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        // A value that no case expects, which shows that find stores the index each time,
        // including the -1 of a failed search.
        recomp::store_u32(rdram, index_word, 0x77);
        EXPECT_EQ(find(c.company_code, c.game_code, c.name_address, c.extension_address), c.result) << c.name;
        EXPECT_EQ(index(), c.index) << c.name;
    }
    // The search is bounded by the directory size kept in the mounted record. With 0 there no
    // entry is examined, so even an existing file gives 5 and -1.
    recomp::store_u32(rdram, record + record_at::directory_size, 0);
    EXPECT_EQ(find(company, game, 0, 0), 5u);
    EXPECT_EQ(index(), -1);
}

TEST_F(PakFilesTest, StateDescribesAFileByItsChain) {
    ASSERT_EQ(mount(), 0u);
    // The longest sound chain, 123 pages. The walk's limit against loops must still let it
    // through.
    ASSERT_EQ(create(31488), 0u);  // every data page
    recomp::fill_console(rdram, state, 0xEE, 32);
    ASSERT_EQ(file_state(0), 0u);
    // The state holds the size at byte 0, the game code at 4, the company code at 8, the extension
    // at 10 and the name at 14. That makes 30 bytes, and the last 2 of the 32 keep their 0xEE. The
    // size is counted in whole pages, 123 * 256 here.
    EXPECT_EQ(recomp::load_u32(rdram, state), 123u * 256);
    EXPECT_EQ(recomp::load_u32(rdram, state + 4), game);
    EXPECT_EQ(recomp::load_u16(rdram, state + 8), company);
    EXPECT_EQ(bytes_at(state + 10, 4), (Bytes{'E', 'X', 'T', 0}));
    EXPECT_EQ(bytes_at(state + 14, 16), bytes_at(name, 16));
    EXPECT_EQ(bytes_at(state + 30, 2), (Bytes{0xEE, 0xEE}));
    EXPECT_EQ(free_bytes(), 0);
}

TEST_F(PakFilesTest, TheLabelIsCopiedUpToItsFirstZeroByte) {
    struct Case {
        std::string label;
        uint32_t length;
    };
    // The 32-character label fills its block and has no zero byte, so the copy must stop at 32 by
    // itself. The 0xEE bytes after each label show that no terminator is added.
    for (const Case& c : {Case{std::string(32, 'L'), 32}, Case{"NAME", 4}, Case{"", 0}}) {
        test_support::PakBlock block{};
        std::copy(c.label.begin(), c.label.end(), block.begin());
        test_support::set_pak_block(pak(), 7, block);
        ASSERT_EQ(mount(), 0u);
        recomp::fill_console(rdram, data, 0xEE, 40);
        // The mount reads the pak too, so its calls are dropped before counting the label's reads
        // of block 7. The label has to be in place before the mount, since the call takes it from
        // the record.
        hooks.calls.clear();
        ASSERT_EQ(call(func_80090980, {record, data, index_word}), 0u);
        EXPECT_EQ(recomp::load_u32(rdram, index_word), c.length);
        Bytes expected(c.label.begin(), c.label.end());
        expected.resize(40, 0xEE);
        EXPECT_EQ(bytes_at(data, 40), expected);
        EXPECT_EQ(hooks.reads_of(0, 7), 0u);  // from the record
    }
}

TEST_F(PakFilesTest, APageByteSumAddsEveryBlockToA16BitTotalAndReturnsToBank0) {
    constexpr uint32_t sum = 0x80300500;
    test_support::PakBlock block;
    block.fill(0xFF);
    for (uint32_t i = 0; i < 8; ++i) {
        test_support::set_pak_block(pak(), 8 * 9 + i, block);
    }
    ASSERT_EQ(mount(), 0u);
    // The sum is added to what the word already holds and wraps at 16 bits: 0x1000 + 256 * 0xFF =
    // 0x10F00, which is stored as 0x0F00.
    recomp::store_u16(rdram, sum, 0x1000);
    EXPECT_EQ(call(func_8009015C, {record, 9, sum, 0}), 0u);
    EXPECT_EQ(recomp::load_u16(rdram, sum), static_cast<uint16_t>(0x1000 + 8 * 32 * 0xFF));
    EXPECT_EQ(byte(record_at::active_bank), 0u);
    recomp::copy_to_console(rdram, data, "\xFF\x01\x02", 3);
    // This sum is wider than a byte and takes the bytes as unsigned: 0xFF + 1 + 2 = 0x102.
    EXPECT_EQ(call(func_8008F300, {data, 3}), 0x102u);
}

// Two banks: bank 0 holds data pages 7..127 and bank 1 pages 1..127; a filler file leaves bank 0
// two free pages, so a file of four pages runs from bank 0 into bank 1.
class TwoBankPakFiles : public PakFilesTest {
protected:
    void SetUp() override {
        PakFilesTest::SetUp();
        hooks.paks[0] = test_support::blank_pak_image(0, 2);
        hooks.upper_banks[0] = {PakImage{}};
        // 119 pages from 7 are pages 7 to 125, which leaves 126 and 127 (0x7E and 0x7F) free in
        // bank 0. The filler sits in directory entry 1, so a file created by a test gets entry 0.
        std::vector<uint16_t> filler(119);
        std::iota(filler.begin(), filler.end(), 7);
        test_support::add_pak_file(pak(), 1, test_support::pak_file_entry(game, 0x0102, "FILLER"), filler);
        ASSERT_TRUE(test_support::pak_image_problems(pak()).empty());
        ASSERT_EQ(mount(), 0u);
    }
    PakImage& bank_1() {
        return hooks.upper_banks[0][0];
    }
};

TEST_F(TwoBankPakFiles, AChainFromBank0IntoBank1IsCreatedWrittenReadBackAndDeleted) {
    EXPECT_EQ(free_bytes(), (2 + 127) * 256);
    ASSERT_EQ(create(1024), 0u);
    EXPECT_EQ(index(), 0);
    // A link holds the bank in its high byte and the page in its low byte, so 0x101 is page 1 of
    // bank 1. Pages there start at 1, not 7.
    EXPECT_EQ(test_support::pak_chain(pak(), entry(0).start_page), (std::vector<uint16_t>{0x7E, 0x7F, 0x101, 0x102}));
    EXPECT_EQ(test_support::pak_page_entry(pak(), 1, 0) >> 8, 1u);  // the bank where the chain ended
    EXPECT_EQ(test_support::pak_page_entry(pak(), 0, 0) >> 8, 0u);
    EXPECT_TRUE(test_support::pak_image_problems(pak()).empty());

    Bytes content = counting(255);
    content.resize(1024, 0x3C);
    place(content);
    ASSERT_EQ(transfer(0, 1, 0, 1024), 0u);
    // The file's third page starts at offset 512, beyond the 255 counting bytes, so its first byte
    // is the 0x3C filling.
    EXPECT_EQ(test_support::pak_block(bank_1(), 8)[0], 0x3Cu);  // bank 1, page 1
    recomp::fill_console(rdram, data, 0, 1024);
    ASSERT_EQ(transfer(0, 0, 0, 1024), 0u);
    EXPECT_EQ(bytes_at(data, 1024), content);
    recomp::fill_console(rdram, data, 0, 64);
    // Offset 992 is the file's last block. It is copied before the walk meets the end of the
    // chain, so a transfer that returns 5 can still have filled part of the buffer.
    ASSERT_EQ(transfer(0, 0, 992, 64), 5u);  // past the end, after the last block
    EXPECT_EQ(bytes_at(data, 32), Bytes(32, 0x3C));
    ASSERT_EQ(file_state(0), 0u);
    EXPECT_EQ(recomp::load_u32(rdram, state), 1024u);

    EXPECT_EQ(remove(), 0u);
    EXPECT_EQ(entry(0), PakDirectoryEntry{});
    EXPECT_EQ(free_bytes(), (2 + 127) * 256);
    EXPECT_TRUE(test_support::pak_image_problems(pak()).empty());
    EXPECT_EQ(hooks.selected_bank(0), 0u);
}

// A chain that loops between the banks: each step of the state's walk loads the other bank's
// table from the pak, so the reads show the walk ends after the pak's 248 data pages.
TEST_F(TwoBankPakFiles, StateOfAChainLoopingBetweenBanksEndsAfterThePaksDataPages) {
    ASSERT_EQ(create(512), 0u);  // pages 0x7E and 0x7F
    test_support::link_pak_page(pak(), 0, 0x7E, 0x0101);
    // Page 0x7E of bank 0 now leads to page 1 of bank 1, which leads back. Neither link is bad by
    // itself, so only a limit on the number of steps can end the walk.
    test_support::link_pak_page(pak(), 1, 1, 0x007E);
    forget_cached_table();
    hooks.calls.clear();
    EXPECT_EQ(file_state(0), 3u);
    std::size_t table_reads = 0;
    // Blocks 8 to 15 hold bank 0's table and blocks 16 to 23 bank 1's. Each step loads one table
    // of 8 blocks, and the limit is 121 + 127 = 248 steps, so 1984 block reads are expected.
    for (uint32_t block = 8; block < 24; ++block) {
        table_reads += hooks.reads_of(0, block);
    }
    EXPECT_EQ(table_reads, 8u * (121 + 127));
}

TEST_F(TwoBankPakFiles, ACreateThatNeedsMorePagesThanTheBanksHoldFailsWith7) {
    EXPECT_EQ(create((2 + 127) * 256 + 1), 7u);
    EXPECT_EQ(create((2 + 127) * 256), 0u);
    EXPECT_EQ(free_bytes(), 0);
}

// Hostile page values, set after the mount (whose checker would clear such files): reads and
// writes through them return 5 at a chain's end and 3 for a link to no data page; state and
// delete return 3, and a delete that meets a bad link writes nothing.
TEST_F(PakFilesTest, BadLinksEndReadsStateAndDeleteWithoutIndexingPastATable) {
    struct Case {
        const char* name;
        uint16_t start;
        std::vector<std::pair<uint32_t, uint16_t>> links;  // (page, value) in bank 0
        uint32_t offset;
        uint32_t transfer;
        uint32_t state;
        uint32_t remove;
    };
    // Values are checked both as a start page and as a link. In the one-bank pak 0x0105 names a
    // bank that does not exist, and 0x00C8 is page 200, beyond the table's 128 entries. Start page
    // 1 is an end mark at once: state accepts it as an empty chain, while delete refuses it with
    // 3.
    const Case cases[] = {
        {"a sound one-page file", 5, {{5, 1}}, 256, 5, 0, 0},
        {"start page 1", 1, {}, 0, 5, 0, 3},
        {"start page below the data pages", 2, {}, 0, 3, 3, 3},
        {"start in bank 1 of one", 0x0105, {}, 0, 3, 3, 3},
        {"start page 133", 0x0085, {}, 0, 3, 3, 3},
        {"a link to page 200", 5, {{5, 0x00C8}}, 256, 3, 3, 3},
        {"a link to page 200 after a good one", 5, {{5, 6}, {6, 0x00C8}}, 512, 3, 3, 3},
        {"a link to bank 7", 5, {{5, 0x0706}}, 256, 3, 3, 3},
        {"a link to page 0", 5, {{5, 0}}, 256, 3, 3, 3},
    };
    for (const Case& c : cases) {
        hooks.paks[0] = test_support::blank_pak_image();
        ASSERT_EQ(mount(), 0u);
        PakDirectoryEntry file = test_support::pak_file_entry(game, company, "SAVE");
        file.extension = {'E', 'X', 'T', 0};
        file.start_page = c.start;
        test_support::set_pak_directory_entry(pak(), 0, file);
        for (auto [page, value] : c.links) {
            test_support::link_pak_page(pak(), 0, page, value);
        }
        forget_cached_table();
        // The offset is chosen so that the transfer has to follow the link under test: 256 needs
        // one step and 512 two. Delete comes last because in the sound case it removes the file.
        EXPECT_EQ(transfer(0, 0, c.offset, 32), c.transfer) << c.name;
        EXPECT_EQ(transfer(0, 1, c.offset, 32), c.transfer) << c.name;
        EXPECT_EQ(file_state(0), c.state) << c.name;
        hooks.commits.clear();
        EXPECT_EQ(remove(), c.remove) << c.name;
        if (c.remove != 0) {
            EXPECT_TRUE(hooks.commits.empty()) << c.name;
        }
    }
}

TEST_F(PakFilesTest, AChainThatLoopsEndsStateWith3AndDeleteAfterFreeingItsPages) {
    ASSERT_EQ(mount(), 0u);
    ASSERT_EQ(create(512), 0u);  // pages 5 and 6
    // Page 6 should end the chain but now leads back to page 5, so the chain has no end mark.
    test_support::link_pak_page(pak(), 0, 6, 5);
    forget_cached_table();
    EXPECT_EQ(file_state(0), 3u);
    place(counting(32));
    // Offset 256 * 200 takes 200 steps along the loop of two pages and lands on page 5 again.
    // Transfers follow only as many links as the offset needs, so the loop does not stop them, and
    // the read finds the same block.
    EXPECT_EQ(transfer(0, 1, 256 * 200, 32), 0u);  // as far as the offset asks
    EXPECT_EQ(transfer(0, 0, 256 * 200, 32), 0u);
    EXPECT_EQ(bytes_at(data, 32), counting(32));
    EXPECT_EQ(remove(), 3u);
    // Both pages are free again although delete returned 3, and the entry stays behind.
    EXPECT_EQ(test_support::pak_free_pages(pak()), 123u);
    EXPECT_EQ(entry(0).game_code, game);  // left for the next mount's checker
}

// Hostile paks made from a pak full of files (one of them running through every remaining page)
// by changing bytes of its tables and directory, run through the fuzz target of the file
// operations, which runs every operation on every entry after a mount whose checker's repairs
// are undone.
TEST(PakFilesFuzzReplay, HostileTablesAndDirectoriesEndEveryOperationSafely) {
    // Fourteen files of 4 pages take pages 5 to 60, and the fifteenth takes the remaining 67, up
    // to page 127. The full table gives a changed byte a good chance of hitting a live link. The
    // game codes differ by index because the names are all the same.
    PakImage image = test_support::blank_pak_image(3);
    uint16_t page = 5;
    for (uint32_t index = 0; index < 15; ++index) {
        std::vector<uint16_t> pages(index == 14 ? 128 - page : 4);
        std::iota(pages.begin(), pages.end(), page);
        page = static_cast<uint16_t>(page + pages.size());
        PakDirectoryEntry file = test_support::pak_file_entry(game + index, company, "FILE");
        test_support::add_pak_file(image, index, file, pages);
    }
    ASSERT_TRUE(test_support::pak_image_problems(image).empty());
    // A fixed seed, so a failing run can be repeated with the same damage.
    std::mt19937 random(45);
    std::uniform_int_distribution<uint32_t> offset(8 * 32, 40 * 32 - 1);  // tables, backups, directory
    std::uniform_int_distribution<uint32_t> value(0, 255);
    for (int run = 0; run < 150; ++run) {
        PakImage damaged = image;
        // Runs change from 1 to 8 bytes in turn, so both slight and heavier damage is tried. The
        // same offset may be drawn twice.
        for (int changes = 1 + run % 8; changes > 0; --changes) {
            damaged[offset(random)] = static_cast<uint8_t>(value(random));
        }
        // The fuzz target keeps the identity when the input is shorter than a pak.
        fuzz_pak_files(damaged.data() + 8 * 32, damaged.size() - 8 * 32);
    }
    // Loops and links past the table in a sealed table, and a whole pak of one byte value.
    PakImage looping = image;
    // Page 8 ends file 0 (pages 5 to 8) and now loops to its start. Page 12 ends file 1 (pages 9
    // to 12) and now points to page 255, past the table's 128 entries.
    test_support::link_pak_page(looping, 0, 8, 5);
    test_support::link_pak_page(looping, 0, 12, 0x00FF);
    fuzz_pak_files(looping.data() + 8 * 32, looping.size() - 8 * 32);
    for (uint8_t fill : {0x00, 0x03, 0x7F, 0xFF}) {
        PakImage uniform;
        uniform.fill(fill);
        // Here the whole image is passed, page 0 included, so the identity blocks are overwritten
        // as well. Nothing is compared after the fuzz calls: the test relies on them returning.
        fuzz_pak_files(uniform.data(), uniform.size());
    }
}

}  // namespace

}  // namespace pak_files_test
