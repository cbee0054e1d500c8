// The cartridge file directory once loaded: relocation, the lookup of paths by hashed
// components, the component parse, the name hash and the "rom:" prefix.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "support/cartridge_files.h"
#include "support/console_fixture.h"
#include "support/synthetic_cartridge.h"

namespace rom_directory_test {

namespace {

using recomp::load_u32;
using recomp::store_u32;

// These two words bound the loaded directory: its first address and the address just past it. A
// zero in the first means nothing is mounted, and lookups then find nothing.
constexpr uint32_t directory_root = 0x8016B280;
constexpr uint32_t directory_end = 0x8016B284;
// The hash routine takes its weights from here, one 32-bit word after another, so they must be in
// place before a path is looked up.
constexpr uint32_t hash_table = 0x800B30C0;
constexpr uint32_t loaded_directory = 0x80200000;
constexpr uint32_t text = 0x80100000;
constexpr uint32_t out_words = 0x80100400;  // address, size, flag

const std::string long_base = "averyverylongbasenamethatgoesonandonpast";  // 40 characters
// The part of the base name that counts. A file stored under these 32 characters is also found by
// the 40-character name, because both give the same hash.
const std::string kept_base = long_base.substr(0, 32);

// Built on the first call and then kept, so the cartridge image behind the weights is not made
// again for each test.
const test_support::NameHashTable& table() {
    static const test_support::NameHashTable weights =
        test_support::name_hash_table(test_support::make_cartridge_image("Korvel Tamsk", 26));
    return weights;
}

// Path, cartridge address, size and an optional flag, set here for top.bin alone. The list must
// stay below kept_base, since globals in one source file are initialised in the order they appear.
const std::vector<test_support::DirectoryFile> files = {
    {"data/file.bin", 0xB0140000, 20},    {"data/" + kept_base + ".dat", 0xB0140100, 77},
    {"data/sub/deep.txt", 0xB0140200, 5}, {"top.bin", 0xB0140300, 9, true},
    {"odd//inner.bin", 0xB0140400, 3},  // "odd" has a child directory named ""
    {"Mixed.Case", 0xB0140500, 11},       {"dots/a.b.c", 0xB0140600, 12},
    {"dots/.hidden", 0xB0140700, 13},
};

// Gives each test a small directory already relocated in console memory, with the weights its
// names were hashed with. The routines run directly on that memory, without threads or a
// cartridge.
class RomDirectory : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        for (uint32_t i = 0; i < table().size(); ++i) {
            store_u32(rdram, hash_table + 4 * i, table()[i]);
        }
        std::vector<uint8_t> image = test_support::build_file_directory(table(), files);
        recomp::copy_to_console(rdram, loaded_directory, image.data(), static_cast<uint32_t>(image.size()));
        store_u32(rdram, directory_root, loaded_directory);
        store_u32(rdram, directory_end, loaded_directory + test_support::file_directory_size);
        // Takes no arguments: the two words just stored tell it where the directory lies, so they
        // have to be written before this call.
        call(func_8007A430);
    }

    // Copies the terminating NUL too. The address is the same each time, so a new text replaces
    // the one before it.
    uint32_t place_text(const std::string& value) {
        recomp::copy_to_console(rdram, text, value.c_str(), static_cast<uint32_t>(value.size() + 1));
        return text;
    }

    struct Found {
        uint32_t result;
        uint32_t address;
        uint32_t size;
        uint32_t flag;
    };
    // The three words are filled with 0xCC first, so a word the routine leaves alone reads back as
    // 0xCCCCCCCC and cannot pass for a written zero.
    Found look_up(const std::string& path) {
        recomp::fill_console(rdram, out_words, 0xCC, 12);
        uint32_t result = call(func_8007A97C, {place_text(path), out_words, out_words + 4, out_words + 8});
        return {result, load_u32(rdram, out_words), load_u32(rdram, out_words + 4), load_u32(rdram, out_words + 8)};
    }
};

TEST_F(RomDirectory, RelocationTurnsDirectoryOffsetsIntoAddresses) {
    // The root's first word held the offset 12 and now holds 0x8020000C. The second is a size, not
    // an offset, and gets no base added: five entries of 12 bytes make 0x3C, with the top bit set.
    EXPECT_EQ(load_u32(rdram, loaded_directory), loaded_directory + 12);
    EXPECT_EQ(load_u32(rdram, loaded_directory + 4), 0x80000000u + 12 * 5);  // data, top, odd, Mixed, dots
}

TEST_F(RomDirectory, PathsFindTheirFilesWhateverTheCaseSeparatorsAndPrefix) {
    struct Case {
        std::string path;
        uint32_t address;  // 0: not found
        uint32_t size;
        uint32_t flag;
    };
    // Empty components are hashed like others and not collapsed, which is why "odd//inner.bin" is
    // found and "data//file.bin" is not. The last case has a base of 31 characters: nothing is cut
    // from it, so its hash differs from that of the 32 stored ones.
    const Case cases[] = {
        {"rom:/data/file.bin", 0xB0140000, 20, 0},
        {"data\\file.bin", 0xB0140000, 20, 0},
        {"DATA/FILE.BIN", 0xB0140000, 20, 0},
        {"RoM:data/file.bin", 0xB0140000, 20, 0},
        {"/data/file.bin", 0xB0140000, 20, 0},
        {"data/sub/deep.txt", 0xB0140200, 5, 0},
        {"top.bin", 0xB0140300, 9, 1},
        {"mixed.case", 0xB0140500, 11, 0},
        {"dots/a.b.c", 0xB0140600, 12, 0},
        {"dots/.HIDDEN", 0xB0140700, 13, 0},
        {"data/" + long_base + ".dat", 0xB0140100, 77, 0},  // the first 32 characters and the extension count
        {"data/" + long_base + "XYZ.DAT", 0xB0140100, 77, 0},
        {"odd//inner.bin", 0xB0140400, 3, 0},
        {"data//file.bin", 0, 0, 0},  // "data" has no child with the empty name's hash
        {"data", 0, 0, 0},            // a directory
        {"data/sub", 0, 0, 0},
        {"", 0, 0, 0},  // the root
        {"rom:", 0, 0, 0},
        {"data/missing.bin", 0, 0, 0},
        {"data/file.bin/more", 0, 0, 0},  // a file has no children
        {"rom/data/file.bin", 0, 0, 0},
        {"data/" + long_base.substr(0, 31) + ".dat", 0, 0, 0},
    };
    for (const Case& c : cases) {
        Found found = look_up(c.path);
        EXPECT_EQ(found.result, c.address != 0 ? 1u : 0u) << c.path;
        // After a miss the address and size words are left unchecked; the result and the flag are
        // what a caller can rely on.
        if (c.address != 0) {
            EXPECT_EQ(found.address, c.address) << c.path;
            EXPECT_EQ(found.size, c.size) << c.path;
        }
        EXPECT_EQ(found.flag, c.flag) << c.path;  // cleared first in every case
    }
}

TEST_F(RomDirectory, TheFlagWordIsOptionalAndAnUnmountedDirectoryFindsNothing) {
    recomp::fill_console(rdram, out_words, 0xCC, 12);
    EXPECT_EQ(call(func_8007A97C, {place_text("top.bin"), out_words, out_words + 4, 0}), 1u);
    EXPECT_EQ(load_u32(rdram, out_words), 0xB0140300u);
    EXPECT_EQ(load_u32(rdram, out_words + 8), 0xCCCCCCCCu);

    // Clearing the root word is enough to unmount, although the end word and the directory itself
    // are still in memory.
    store_u32(rdram, directory_root, 0);
    EXPECT_EQ(look_up("data/file.bin").result, 0u);
}

TEST_F(RomDirectory, AComponentKeepsThirtyTwoBaseCharactersAndItsExtensionUpToSixtyFive) {
    struct Case {
        std::string text;
        std::string hashed_name;
        uint32_t end;  // offset of the separator or NUL that ends the component
    };
    // The end offset counts the characters passed over, not those hashed. For long_base + ".ext"
    // it is 40 + 4 = 44 while 36 characters are hashed; for "a." and 70 x it is 72 while 65 are.
    // One leading separator is skipped, so "//x" is an empty component ending at offset 1.
    const Case cases[] = {
        {"data\\file.bin", "data", 4},
        {"\\data/x", "data", 5},
        {"file.tar.gz/x", "file.tar.gz", 11},
        {long_base + ".ext", kept_base + ".ext", 44},
        {"..", "..", 2},
        {"/", "", 1},
        {"//x", "", 1},
        {"a." + std::string(70, 'x'), "a." + std::string(63, 'x'), 72},
    };
    for (const Case& c : cases) {
        uint32_t end = call(func_8007A764, {place_text(c.text), out_words});
        EXPECT_EQ(end, text + c.end) << c.text;
        EXPECT_EQ(load_u32(rdram, out_words), test_support::name_hash(table(), c.hashed_name)) << c.text;
    }
}

TEST_F(RomDirectory, TheNameHashWeighsEachByteByTheGamesTableAndFoldsCaseOnlyWhenAsked) {
    const std::string name = "Some.File-NAME_" + long_base;  // longer than the 31 weights
    place_text(name);
    EXPECT_EQ(call(func_8007AA70, {text, 1}), test_support::name_hash(table(), name));
    uint32_t unfolded = 0;
    // The name has 15 + 40 = 55 bytes, so byte 31 uses weight 0 again and the last 24 bytes go
    // through the table a second time. The sum wraps at 32 bits.
    for (std::size_t i = 0; i < name.size(); ++i) {
        unfolded += static_cast<uint8_t>(name[i]) * table()[i % 31];
    }
    EXPECT_EQ(call(func_8007AA70, {text, 0}), unfolded);
    // Shows that the name has letters which folding changes; without them the two calls above
    // could not be told apart.
    EXPECT_NE(unfolded, test_support::name_hash(table(), name));
}

TEST_F(RomDirectory, TheRomPrefixIsSkippedInAnyCase) {
    struct Case {
        std::string path;
        uint32_t skipped;
    };
    // The result is a pointer into the same text, 4 bytes on when the prefix is there and unmoved
    // otherwise. "rOm:" therefore gives the address of its NUL, an empty path.
    for (const Case& c : {Case{"rom:x", 4}, Case{"ROM:x", 4}, Case{"rOm:", 4}, Case{"rom/x", 0}, Case{"ro", 0},
                          Case{"ms:x", 0}, Case{"roms:x", 0}}) {
        EXPECT_EQ(call(func_8007A6E4, {place_text(c.path)}), text + c.skipped) << c.path;
    }
}

}  // namespace

}  // namespace rom_directory_test
