/*
 * Checks how dump files are recognised and how folders are searched for them. One fixture gives a
 * test its own temporary folder and a synthetic cartridge image, which is written whole, cut,
 * doubled or altered. The probe tests take single files; the scan tests build small folder trees
 * and compare the returned paths and errors, order included. The last test needs no files and
 * checks the names of the validation results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/rom_candidates.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"

namespace rom_candidates_test {

namespace {

namespace fs = std::filesystem;
using host::probe_rom_header;
using host::RomHeaderKind;
using host::scan_rom_candidates;
using test_support::CartridgeByteOrder;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before a test probes it.
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class RomCandidatesTest : public ::testing::Test {
protected:
    fs::path write_dump(const fs::path& path, CartridgeByteOrder order = CartridgeByteOrder::z64) {
        fs::create_directories(path.parent_path());
        test_support::write_cartridge(path, image, order);
        return path;
    }

    test_support::TemporaryFolder temporary;
    std::vector<uint8_t> image = test_support::make_cartridge_image("Korvel Tamsk", 5);
};

TEST_F(RomCandidatesTest, ProbeAcceptsOnly8MiBFilesWithAByteOrderMark) {
    const fs::path& dir = temporary.path();
    EXPECT_EQ(probe_rom_header(write_dump(dir / "a.z64", CartridgeByteOrder::z64)), RomHeaderKind::big_endian);
    EXPECT_EQ(probe_rom_header(write_dump(dir / "a.v64", CartridgeByteOrder::v64)), RomHeaderKind::halfword_swapped);
    EXPECT_EQ(probe_rom_header(write_dump(dir / "a.n64", CartridgeByteOrder::n64)), RomHeaderKind::word_swapped);

    // One byte short but with the byte order mark intact, so only the size can rule it out. The
    // doubled image tests the size from the other side.
    std::vector<uint8_t> trimmed(image.begin(), image.end() - 1);
    write_bytes(dir / "trimmed.z64", trimmed);
    std::vector<uint8_t> doubled = image;
    doubled.insert(doubled.end(), image.begin(), image.end());
    write_bytes(dir / "doubled.z64", doubled);
    // The size is right here and only the first two bytes differ, so the refusal must come from
    // the mark.
    std::vector<uint8_t> unmarked = image;
    unmarked[0] = 0x50;  // "PK", as a zip archive starts
    unmarked[1] = 0x4B;
    write_bytes(dir / "archive.zip", unmarked);
    fs::create_directories(dir / "folder.z64");
    for (const char* name : {"trimmed.z64", "doubled.z64", "archive.zip", "folder.z64", "missing.z64"}) {
        EXPECT_EQ(probe_rom_header(dir / name), RomHeaderKind::not_a_candidate) << name;
    }
}

TEST_F(RomCandidatesTest, ScanSortsByNameWithinAFolderAndIgnoresTheExtension) {
    fs::path roms = temporary.path() / "roms";
    write_dump(roms / "b.z64");
    write_dump(roms / "a.bin", CartridgeByteOrder::v64);
    write_dump(roms / "c.txt");
    // The leading 0 would sort this file first, so accepting it by mistake would show at the head
    // of the list.
    write_bytes(roms / "0-trimmed.z64", std::vector<uint8_t>(image.begin(), image.end() - 1));
    std::ofstream(roms / "notes.txt") << "not a dump\n";
    fs::create_directories(roms / "sub");
    write_dump(roms / "sub" / "nested.z64");  // not recursive

    host::RomScan scan = scan_rom_candidates({roms});
    // The files were written as b, a, c, so the expected order can't simply be that of creation.
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(scan.candidates, (std::vector<fs::path>{roms / "a.bin", roms / "b.z64", roms / "c.txt"}));
    EXPECT_TRUE(scan.errors.empty());
}

TEST_F(RomCandidatesTest, ScanKeepsTheFolderOrderAndListsAFolderReachedTwiceOnce) {
    fs::path data_roms = temporary.path() / "data" / "roms";
    fs::path exe_dir = temporary.path() / "exe";
    write_dump(data_roms / "z.z64");
    write_dump(exe_dir / "roms" / "m.z64");
    write_dump(exe_dir / "a.z64");
    fs::create_symlink(data_roms, temporary.path() / "link");

    // Six paths name only three existing folders: the link leads to data_roms, and the path with
    // ".." is exe/roms again. Path comparison is lexical, so m.z64 must be reported without the
    // "..". Last comes a.z64, although it sorts before the others, because folder order outranks
    // name order.
    host::RomScan scan = scan_rom_candidates({data_roms, temporary.path() / "link", exe_dir / "roms" / ".." / "roms",
                                              exe_dir / "roms", exe_dir, temporary.path() / "missing"});
    EXPECT_EQ(scan.candidates,
              (std::vector<fs::path>{data_roms / "z.z64", exe_dir / "roms" / "m.z64", exe_dir / "a.z64"}));
    // The macro evaluates front() only when the expectation fails, which means there is an error
    // to print. The missing folder must not count as one.
    EXPECT_TRUE(scan.errors.empty()) << scan.errors.front();
}

TEST_F(RomCandidatesTest, AFolderThatCannotBeListedIsReportedAndTheScanGoesOn) {
    fs::path file = temporary.path() / "file-not-folder";
    std::ofstream(file) << "x";
    fs::path roms = temporary.path() / "roms";
    write_dump(roms / "a.z64");

    host::RomScan scan = scan_rom_candidates({file, roms});
    EXPECT_EQ(scan.candidates, std::vector<fs::path>{roms / "a.z64"});
    // An assertion rather than an expectation, since the lines below index the first error.
    ASSERT_EQ(scan.errors.size(), 1u);
    EXPECT_TRUE(scan.errors[0].starts_with(file.string() + ": ")) << scan.errors[0];
    // The 2 is the length of ": ", so some reason must follow the path.
    EXPECT_GT(scan.errors[0].size(), file.string().size() + 2);
}

TEST(RomStatusName, NamesEveryValidationResult) {
    const char* expected[] = {
        "good", "failed-to-open", "not-a-rom", "incorrect-rom", "not-yet-enabled", "incorrect-version", "other-error"};
    // The array index is the result code, so the order of the names matters. The values 7 and -1
    // lie just outside the range on either side.
    for (int32_t result = 0; result < 7; ++result) {
        EXPECT_STREQ(host::rom_status_name(result), expected[result]);
    }
    EXPECT_STREQ(host::rom_status_name(7), "unknown");
    EXPECT_STREQ(host::rom_status_name(-1), "unknown");
}

}  // namespace

}  // namespace rom_candidates_test
