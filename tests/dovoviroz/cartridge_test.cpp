/*
 * Follows a cartridge dump from a file on disk to the image held in memory, and checks every
 * refusal on the way. validate_and_store_rom reads a dump and writes a big-endian copy into the
 * configuration folder, check_stored_rom tests that copy again, and load_stored_rom makes it
 * readable through get_rom_span. The fixture points the library at a temporary folder and
 * registers a game before each test, so stored() names the file a successful store must produce.
 * Dumps go to a subfolder, apart from stored files. The configuration path, the registry and the
 * loaded image outlive a single test, so a test must not count on finding them empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"

namespace cartridge_test {

namespace {

using namespace recomp;
using test_support::CartridgeByteOrder;
using Result = RomValidationResult;

// A configuration folder and a registered game whose expected digest is that of a synthetic
// image named "Korvel Tamsk". Each test registers its own game id (the registry lives for
// the whole process).
class CartridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Needed before each test, because every fixture object has its own folder while the
        // configured path is shared by the process.
        set_config_path(folder.path());
        // Test names are unique within the fixture, so using them as ids keeps registrations and
        // stored file names apart.
        game_id = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        GameEntry entry;
        entry.game_id = game_id;
        entry.display_name = "Korvel";
        entry.internal_name = "Korvel Tamsk";
        // The digest is taken here from the untouched image. A test that edits a copy of the image
        // therefore gets bytes that no longer match the registration.
        entry.cartridge_digest = test_support::expected_cartridge_digest(image);
        register_game(entry);
    }

    // Builds the path without creating anything, which is what lets a test name a dump that does
    // not exist.
    std::filesystem::path dump(const std::string& name) const {
        return folder.path() / "dumps" / name;
    }

    // Takes the bytes in big-endian order whatever the wanted layout; write_cartridge does the
    // reordering, so tests can compare stored files with the same input.
    std::filesystem::path write_dump(const std::string& name, std::span<const uint8_t> big_endian,
                                     CartridgeByteOrder order = CartridgeByteOrder::z64) const {
        std::filesystem::create_directories(folder.path() / "dumps");
        test_support::write_cartridge(dump(name), big_endian, order);
        return dump(name);
    }

    // Writes the bytes exactly as given, for inputs too short or too broken to be a cartridge. The
    // stream is a temporary that closes at the end of the statement, so the file is complete
    // before its path is returned.
    std::filesystem::path write_raw_dump(const std::string& name, std::span<const uint8_t> bytes) const {
        std::filesystem::create_directories(folder.path() / "dumps");
        std::ofstream(dump(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return dump(name);
    }

    std::filesystem::path stored() const {
        return folder.path() / (game_id + ".z64");
    }

    test_support::TemporaryFolder folder;
    // Tests rely on the size being a multiple of four and greater than 0x1000, since one trims
    // three bytes from it and another edits the byte at 0x1000.
    std::vector<uint8_t> image = test_support::make_cartridge_image("Korvel Tamsk", 1);
    std::string game_id;
};

TEST_F(CartridgeTest, EveryByteOrderIsAcceptedAndStoredBigEndian) {
    for (CartridgeByteOrder order : {CartridgeByteOrder::z64, CartridgeByteOrder::v64, CartridgeByteOrder::n64}) {
        // Without this, a file left by the previous byte order would satisfy the comparison below
        // even if this pass stored nothing.
        std::filesystem::remove(stored());
        EXPECT_EQ(validate_and_store_rom(write_dump("dump.any", image, order), game_id), Result::good)
            << static_cast<int>(order);
        EXPECT_EQ(read_whole_file(stored(), recomp::largest_cartridge_file), image) << static_cast<int>(order);
        // The store writes a ".temp" neighbour and then moves it to the final name, so success
        // must leave no such file behind.
        EXPECT_FALSE(std::filesystem::exists(stored().string() + ".temp"));

        ASSERT_TRUE(load_stored_rom(game_id));
        std::span<const uint8_t> rom = get_rom_span();
        // The sizes must agree before the comparison below, because std::equal reads as many bytes
        // from the image as the loaded span holds.
        ASSERT_EQ(rom.size(), image.size());
        EXPECT_TRUE(std::equal(rom.begin(), rom.end(), image.begin()));
    }
}

TEST_F(CartridgeTest, ALengthNotAMultipleOfFourIsPaddedBeforeHashingAndStored) {
    // The full size is a multiple of four, so three bytes less leaves a remainder of one and calls
    // for three bytes of padding.
    std::vector<uint8_t> short_image = test_support::make_cartridge_image("Korvel Tamsk", 2, image.size() - 3);
    GameEntry entry;
    // A second id is needed because the fixture's entry carries the digest of the full image.
    entry.game_id = game_id + "-short";
    entry.display_name = "Korvel";
    entry.internal_name = "Korvel Tamsk";
    entry.cartridge_digest = test_support::expected_cartridge_digest(short_image);
    register_game(entry);

    EXPECT_EQ(validate_and_store_rom(write_dump("short.z64", short_image), entry.game_id), Result::good);
    std::vector<uint8_t> padded = short_image;
    // Restores the full length with three zero bytes, the content the stored file must have.
    padded.resize(image.size(), 0);
    EXPECT_EQ(read_whole_file(folder.path() / (entry.game_id + ".z64"), recomp::largest_cartridge_file), padded);
    EXPECT_TRUE(load_stored_rom(entry.game_id));
}

TEST_F(CartridgeTest, RefusedDumpsGiveTheirResultAndStoreNothing) {
    std::vector<uint8_t> other_game = test_support::make_cartridge_image("Another Game", 3);
    std::vector<uint8_t> other_version = test_support::make_cartridge_image("Korvel Tamsk (Rev 1)", 4);
    // Only the first byte changes, so the name and the rest of the image still match and the
    // refusal can come only from the byte-order mark.
    std::vector<uint8_t> no_mark = image;
    no_mark[0] = 0x00;
    // Byte-order mark and the start of the internal name, cut before the name ends.
    std::vector<uint8_t> tiny(image.begin(), image.begin() + 0x24);

    // The expected results separate the stages of validation. A file that yields no bytes fails to
    // open, and one without a known byte-order mark is not a cartridge. A different internal name
    // means another game, while a name that begins with the registered one but comes with other
    // contents means another version.
    struct Case {
        const char* what;
        std::filesystem::path path;
        Result expected;
    };
    // The whole list is built before the first pass, so all the dumps are already on disk when
    // validation starts.
    for (const Case& c : {
             Case{"missing file", dump("missing.z64"), Result::failed_to_open},
             Case{"empty file", write_raw_dump("empty.z64", {}), Result::failed_to_open},
             Case{"folder", folder.path(), Result::failed_to_open},
             Case{"unknown byte order", write_dump("no-mark.z64", no_mark), Result::not_a_rom},
             Case{"three bytes", write_raw_dump("three.z64", std::vector<uint8_t>{0x80, 0x37, 0x12}),
                  Result::not_a_rom},
             Case{"another cartridge", write_dump("other.z64", other_game), Result::incorrect_rom},
             Case{"another version", write_dump("rev1.v64", other_version, CartridgeByteOrder::v64),
                  Result::incorrect_version},
             Case{"header cut inside the name", write_raw_dump("tiny.z64", tiny), Result::incorrect_rom},
         }) {
        EXPECT_EQ(validate_and_store_rom(c.path, game_id), c.expected) << c.what;
        // Checked after each case, so a file stored by mistake is reported against the dump that
        // caused it.
        EXPECT_FALSE(std::filesystem::exists(stored())) << c.what;
    }
}

TEST_F(CartridgeTest, UnregisteredGameIsAnOtherErrorWithoutTouchingTheFile) {
    // The dump itself is valid, which leaves the unknown id as the only reason to refuse it.
    std::filesystem::path path = write_dump("good.z64", image);
    // Taken after the dump is written, so that rewriting the file with identical bytes could also
    // be noticed.
    auto written = std::filesystem::last_write_time(path);
    EXPECT_EQ(validate_and_store_rom(path, "not-registered"), Result::other_error);
    EXPECT_EQ(read_whole_file(path, recomp::largest_cartridge_file), image);
    EXPECT_EQ(std::filesystem::last_write_time(path), written);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "not-registered.z64"));
    EXPECT_FALSE(load_stored_rom("not-registered"));
}

TEST_F(CartridgeTest, AStoreThatCannotBeWrittenIsAnOtherError) {
    std::filesystem::path path = write_dump("good.z64", image);

    // The stored name is taken by a folder with content: the final move fails.
    std::filesystem::create_directories(stored() / "in-the-way");
    EXPECT_EQ(validate_and_store_rom(path, game_id), Result::other_error);
    // The temporary file had been written by the time the move failed, so the failure path has to
    // remove it.
    EXPECT_FALSE(std::filesystem::exists(stored().string() + ".temp"));
    std::filesystem::remove_all(stored());

    // The configuration folder does not exist: the temporary file cannot be written.
    set_config_path(folder.path() / "missing");
    // The dump still lies in the old folder and stays readable, so validation passes and only the
    // write fails.
    EXPECT_EQ(validate_and_store_rom(path, game_id), Result::other_error);
    // A store does not create a missing configuration folder.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

TEST_F(CartridgeTest, AStoreReplacesAnEarlierStoredFile) {
    std::filesystem::path path = write_dump("good.z64", image);
    // This content would fail any check, yet it must not block the store or survive in part.
    std::ofstream(stored(), std::ios::binary) << "an older stored cartridge";
    EXPECT_EQ(validate_and_store_rom(path, game_id), Result::good);
    EXPECT_EQ(read_whole_file(stored(), recomp::largest_cartridge_file), image);
}

TEST_F(CartridgeTest, AStoredFileThatNoLongerMatchesIsDeleted) {
    ASSERT_EQ(validate_and_store_rom(write_dump("good.n64", image, CartridgeByteOrder::n64), game_id), Result::good);
    const GameEntry& game = *find_registered_game(game_id);
    EXPECT_TRUE(check_stored_rom(game));
    EXPECT_TRUE(std::filesystem::exists(stored()));

    std::vector<uint8_t> edited = image;
    // One flipped bit far beyond the header keeps the size and the name intact, so only the digest
    // can reveal the change.
    edited[0x1000] ^= 0x01;
    std::ofstream(stored(), std::ios::binary)
        .write(reinterpret_cast<const char*>(edited.data()), static_cast<std::streamsize>(edited.size()));
    EXPECT_FALSE(check_stored_rom(game));
    EXPECT_FALSE(std::filesystem::exists(stored()));

    // The failed check deleted the stored file, so a new one is needed; the dump is still there to
    // make it from.
    ASSERT_EQ(validate_and_store_rom(dump("good.n64"), game_id), Result::good);
    // The extra byte is zero, like padding, but the file must still be refused. This time the
    // load, not the check, has to delete it.
    std::ofstream(stored(), std::ios::binary | std::ios::app) << '\0';  // one byte longer
    EXPECT_FALSE(load_stored_rom(game_id));
    EXPECT_FALSE(std::filesystem::exists(stored()));
}

TEST_F(CartridgeTest, AMissingStoredFileIsNotValid) {
    EXPECT_FALSE(load_stored_rom(game_id));
    EXPECT_FALSE(check_stored_rom(*find_registered_game(game_id)));
}

TEST_F(CartridgeTest, AFailedLoadKeepsTheEarlierCartridgeImage) {
    ASSERT_EQ(validate_and_store_rom(write_dump("good.z64", image), game_id), Result::good);
    ASSERT_TRUE(load_stored_rom(game_id));
    // The second load now has no file to read, while the image from the first is still in memory.
    std::filesystem::remove(stored());
    EXPECT_FALSE(load_stored_rom(game_id));
    EXPECT_EQ(get_rom_span().size(), image.size());
}

// A dump far larger than any cartridge (a sparse 64 GiB file, as a disk image given by mistake
// would be) is refused as unreadable before anything is allocated for it, and so is a stored
// image that grew past the cartridge's size; neither is stored nor kept.
TEST_F(CartridgeTest, AFileLargerThanACartridgeIsRefusedWithoutReadingIt) {
    // Begins as a valid image and grows with zeros at its end, so the header would pass and only
    // the length is wrong.
    std::filesystem::path huge = write_raw_dump("huge.z64", image);
    // The shift needs a 64-bit type: 64 << 30 does not fit in a 32-bit int.
    std::filesystem::resize_file(huge, std::uintmax_t{64} << 30);
    EXPECT_EQ(validate_and_store_rom(huge, game_id), Result::failed_to_open);
    EXPECT_FALSE(std::filesystem::exists(stored()));

    ASSERT_EQ(validate_and_store_rom(write_dump("good.z64", image), game_id), Result::good);
    std::filesystem::resize_file(stored(), std::uintmax_t{64} << 30);
    EXPECT_FALSE(check_stored_rom(*find_registered_game(game_id)));
    EXPECT_FALSE(std::filesystem::exists(stored()));
}

TEST(WholeFile, ReadsUpToTheLimitAndRefusesLargerOrMissingFiles) {
    test_support::TemporaryFolder folder;
    std::filesystem::path file = folder.path() / "bytes.bin";
    std::ofstream(file, std::ios::binary) << "12345678";
    // The limit is inclusive: eight bytes pass with a limit of 8. With 7 the result is empty, not
    // the first seven bytes.
    EXPECT_EQ(recomp::read_whole_file(file, 8).size(), 8u);
    EXPECT_TRUE(recomp::read_whole_file(file, 7).empty());
    // A missing file also gives an empty result, so callers cannot tell it from an empty file;
    // validation reports both as failed_to_open.
    EXPECT_TRUE(recomp::read_whole_file("/nonexistent/file.bin", recomp::largest_cartridge_file).empty());
}

}  // namespace

}  // namespace cartridge_test
