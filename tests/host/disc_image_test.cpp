// The disc image reader on images the project's ISO9660 writer makes: the size bounds, the four
// sector layouts (and images without their leading sectors or with bytes inserted), the file
// table and reads of files and raw sectors, the read limits and a replaced image, hostile trees,
// and the fuzz target's seeds and their damaged forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "disc_image.h"
#include "fuzz/fuzz_seeds.h"
#include "support/disc_image_builder.h"
#include "support/temporary_folder.h"

// Declared at global scope because the fuzz target defines it there. The seed tests at the end run
// it on whole buffers.
int fuzz_disc_image(const uint8_t* data, std::size_t size);

namespace disc_image_test {

namespace {

namespace fs = std::filesystem;
namespace builder = test_support::disc;
using host::disc_media::DiscEntry;
using host::disc_media::DiscImage;
using host::disc_media::ImageReader;
using host::disc_media::open_disc_image;
using host::disc_media::SectorLayout;

// The 64-bit type matters for products such as 2048 * mib, which is 2^31 and does not fit in a
// signed 32-bit integer.
constexpr uint64_t mib = 1ull << 20;
// Opening ends with this general error when no candidate layout passes, whatever the reason was
// for each one.
const std::string no_layout = "no self-consistent supported ISO9660 layout found";

// Each test gets its own temporary folder, but images within a test share one default path. An
// opened DiscImage goes back to that file for later reads, so a test has to finish with one image
// before it opens the next.
class DiscImageReader : public testing::Test {
protected:
    fs::path image_path(const std::string& name = "disc.img") const {
        return folder_.path() / name;
    }

    // Writes the tree as an image and opens it.
    std::optional<DiscImage> open(const builder::DiscNode& tree, const builder::ImageOptions& options,
                                  std::string& error, builder::LaidOutDisc* laid_out = nullptr) {
        // The volume name given here is the one the tests expect to read back. The layout returned
        // through laid_out is the reference for sector numbers, sizes and stored bytes.
        builder::LaidOutDisc disc = builder::lay_out("KORVEL TEST", tree);
        builder::write_image(image_path(), disc, options);
        if (laid_out != nullptr) {
            *laid_out = disc;
        }
        return open_disc_image(image_path(), error);
    }

    // One byte is written and the file is then extended, which fills the rest with zeros. Images
    // of up to 2 GiB can be made this way without writing their contents.
    void write_sparse(const fs::path& path, uint64_t size) {
        std::ofstream(path, std::ios::binary).put('\0');
        fs::resize_file(path, size);
    }

    test_support::TemporaryFolder folder_;
};

// The text has the form size/offset at start: "2352/24 at 0" means 2352-byte sectors whose user
// data begins at byte 24, with sector 0 at the start of the file.
std::string layout_text(const SectorLayout& layout) {
    return std::to_string(layout.sector_size) + "/" + std::to_string(layout.user_data_offset) + " at " +
           std::to_string(layout.image_start);
}

TEST_F(DiscImageReader, ImageSizesOutsideTheBoundsAreRefusedBeforeAnythingIsRead) {
    struct Case {
        uint64_t size;
        bool within;
    };
    // Both bounds are inclusive: exactly 32 MiB and exactly 2048 MiB are searched, while one byte
    // less or more is refused by size.
    const Case cases[] = {{32 * mib - 1, false}, {32 * mib, true}, {2048 * mib, true}, {2048 * mib + 1, false}};
    for (const Case& test : cases) {
        write_sparse(image_path(), test.size);
        std::string error;
        EXPECT_FALSE(open_disc_image(image_path(), error).has_value());
        // An image of zeros within the bounds is searched and has no descriptor.
        EXPECT_EQ(error, test.within ? no_layout : "image size is outside bounded disc limits") << test.size;
    }
    // A file that cannot be opened has its own error, so it is not confused with an image of a
    // wrong size.
    std::string error;
    EXPECT_FALSE(open_disc_image(folder_.path() / "absent.img", error).has_value());
    EXPECT_EQ(error, "could not open image");
}

TEST_F(DiscImageReader, EachSectorFormatOpensWithItsLayoutAndListsEveryFile) {
    struct Case {
        builder::SectorFormat format;
        std::string layout;
    };
    // A user-data image is tried as raw Mode 2 and Mode 1 first; their sync test fails.
    const Case cases[] = {{builder::SectorFormat::raw_mode_2, "2352/24 at 0"},
                          {builder::SectorFormat::raw_mode_1, "2352/16 at 0"},
                          {builder::SectorFormat::user_data, "2048/0 at 0"},
                          {builder::SectorFormat::mode_2_without_sync, "2336/8 at 0"}};
    for (const Case& test : cases) {
        std::string error;
        builder::LaidOutDisc disc;
        std::optional<DiscImage> image = open(builder::sample_tree(), {.format = test.format}, error, &disc);
        ASSERT_TRUE(image.has_value()) << test.layout << ": " << error;
        // The offset is what precedes the user data: 12 sync, 4 header and 8 subheader bytes make
        // 24 for Mode 2, and 12 + 4 make 16 for Mode 1. Without sync and header the 8 subheader
        // bytes remain.
        EXPECT_EQ(layout_text(image->layout), test.layout);
        EXPECT_EQ(image->volume_identifier, "KORVEL TEST");
        // The small sample tree is padded to 32 MiB, the least size the reader accepts.
        EXPECT_EQ(image->image_size, 32 * mib);
        ASSERT_EQ(image->files.size(), disc.files.size());
        // Comparing by index also fixes the order: the reader must list files in the order in
        // which the writer laid them out.
        for (std::size_t i = 0; i < disc.files.size(); ++i) {
            EXPECT_EQ(image->files[i].path, disc.files[i].path);
            EXPECT_EQ(image->files[i].first_sector, disc.files[i].first_sector);
            EXPECT_EQ(image->files[i].size, disc.files[i].size);
        }
    }
}

// A start found from the root directory's record fits any sector size to the root sector alone:
// an image of 2336-byte sectors whose root holds only files would walk as user data there.
TEST_F(DiscImageReader, AnImageOf2336ByteSectorsIsNotTakenForUserDataAtItsRootRecord) {
    // The root holds no subdirectories, so a walk would need just the root sector and could not
    // notice a wrong sector size. BIG.BIN has 5000 bytes and covers three sectors, so reading it
    // does depend on that size.
    builder::DiscNode flat = builder::directory(
        "", {builder::file("README.TXT;1", {'h', 'i'}), builder::file("BIG.BIN;1", builder::pattern_bytes(5000, 2))});
    std::string error;
    std::optional<DiscImage> image = open(flat, {.format = builder::SectorFormat::mode_2_without_sync}, error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(layout_text(image->layout), "2336/8 at 0");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image->read_file(*image->find_file("/BIG.BIN"), 1 * mib, bytes, error)) << error;
    EXPECT_EQ(bytes, builder::pattern_bytes(5000, 2));
}

TEST_F(DiscImageReader, AnImageWithoutItsLeadingSectorsOpensWithANegativeStart) {
    std::string error;
    builder::LaidOutDisc disc;
    std::optional<DiscImage> image =
        open(builder::sample_tree(), {.format = builder::SectorFormat::raw_mode_2, .dropped_leading_sectors = 16},
             error, &disc);
    ASSERT_TRUE(image.has_value()) << error;
    // The file begins with sector 16, so sector 0 would lie 16 x 2352 = 37632 bytes before it. The
    // negative start lets the sector numbers in the directory records be used unchanged.
    EXPECT_EQ(image->layout.image_start, -16 * 2352);
    ImageReader reader(image_path());
    std::array<uint8_t, 2048> sector;
    // Sector 15 would begin at -2352, before the file, and the read must fail instead of returning
    // other bytes.
    EXPECT_FALSE(reader.read_sector(image->layout, 15, sector));
    // Every sector that is left is compared under its original number, up to the last one the
    // writer laid out.
    for (uint32_t n = 16; n < disc.sectors.size(); ++n) {
        ASSERT_TRUE(reader.read_sector(image->layout, n, sector)) << n;
        EXPECT_TRUE(std::equal(sector.begin(), sector.end(), disc.sectors[n].begin())) << n;
    }
}

TEST_F(DiscImageReader, ARootDirectoryAwayFromWhereTheDescriptorPutsItIsFoundByItsOwnRecord) {
    for (builder::SectorFormat format :
         {builder::SectorFormat::raw_mode_2, builder::SectorFormat::raw_mode_1, builder::SectorFormat::user_data,
          builder::SectorFormat::mode_2_without_sync}) {
        std::string error;
        builder::LaidOutDisc disc;
        // 100 bytes inserted before the root directory's sector shift it and every sector after.
        std::optional<DiscImage> image =
            open(builder::sample_tree(), {.format = format, .insert_after_sectors = 18, .inserted_bytes = 100}, error,
                 &disc);
        ASSERT_TRUE(image.has_value()) << static_cast<int>(format) << ": " << error;
        EXPECT_EQ(image->layout.sector_size, builder::stored_sector_size(format));
        // The volume descriptor in sector 16 stays where it was, because the bytes go in after the
        // first 18 sectors. The start must follow the shifted root and files, so it is 100 and not
        // the 0 that the descriptor's own position suggests.
        EXPECT_EQ(image->layout.image_start, 100);
        std::vector<uint8_t> bytes;
        const DiscEntry* music = image->find_file("/AXA/MUSIC1.XA");
        ASSERT_NE(music, nullptr);
        // The file has 3 x 2048 + 100 bytes and thus ends in its fourth sector. Reading it
        // correctly shows that both the start and the sector size fit beyond the root directory.
        ASSERT_TRUE(image->read_file(*music, 1 * mib, bytes, error)) << error;
        EXPECT_EQ(bytes, builder::pattern_bytes(3 * 2048 + 100, 1));
    }
}

TEST_F(DiscImageReader, ADescriptorBeyondTheFirst64MiBIsNotFound) {
    std::string error;
    // The padding puts the whole disc behind the searched part. The file is extended to 96 MiB,
    // which is within the size bounds, so the search and not the size check refuses it.
    EXPECT_FALSE(open(builder::sample_tree(), {.leading_padding = 64 * mib, .padded_size = 96 * mib}, error));
    EXPECT_EQ(error, no_layout);
}

TEST_F(DiscImageReader, FilesAreFoundByTheirExactPathsAndReadWholeOrAsRawSectors) {
    std::string error;
    builder::LaidOutDisc disc;
    std::optional<DiscImage> image =
        open(builder::sample_tree(), {.format = builder::SectorFormat::raw_mode_2}, error, &disc);
    ASSERT_TRUE(image.has_value()) << error;
    // A path starts with a slash, keeps its letter case and has no version suffix. The three
    // lookups after this one each break one of these rules and find nothing.
    EXPECT_NE(image->find_file("/AXA/MUSIC1.XA"), nullptr);
    EXPECT_EQ(image->find_file("/axa/music1.xa"), nullptr);
    EXPECT_EQ(image->find_file("/AXA/MUSIC1.XA;1"), nullptr);
    EXPECT_EQ(image->find_file("AXA/MUSIC1.XA"), nullptr);

    std::vector<uint8_t> bytes;
    const DiscEntry* readme = image->find_file("/README.TXT");
    ASSERT_NE(readme, nullptr);
    ASSERT_TRUE(image->read_file(*readme, 1 * mib, bytes, error));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Project test disc: no game data.\n");
    // An entry keeps the first 24 bytes of its file as read at opening. A shorter file has a
    // shorter head, and an empty one has none.
    EXPECT_EQ(readme->head, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24));

    const DiscEntry* empty = image->find_file("/AXA/EMPTY.DAT");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->head.empty());
    // The buffer holds old bytes on purpose: a successful read of an empty file must clear it.
    bytes = {1, 2, 3};
    EXPECT_TRUE(image->read_file(*empty, 1 * mib, bytes, error));
    EXPECT_TRUE(bytes.empty());
    // An empty file occupies no sectors, so there is no raw extent to return. This is an error
    // here, although the ordinary read just above succeeds.
    EXPECT_FALSE(image->read_raw_extent(*empty, 1 * mib, bytes, error));
    EXPECT_EQ(error, "disc asset has no raw-sector extent");

    // The raw extent is the stored sectors as they are in the file, sync and headers included.
    const DiscEntry* big = image->find_file("/BIG.BIN");
    ASSERT_NE(big, nullptr);
    ASSERT_TRUE(image->read_raw_extent(*big, 1 * mib, bytes, error)) << error;
    // The 5000 bytes need three sectors, and 3 x 2352 = 7056. The unused end of the last sector is
    // part of the raw extent.
    ASSERT_EQ(bytes.size(), 7056u);
    std::vector<uint8_t> whole = builder::image_bytes(disc, {.format = builder::SectorFormat::raw_mode_2});
    // The position is the sector number times 2352 with nothing added, because this image starts
    // at byte 0 of the file.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), whole.begin() + 2352 * big->first_sector));
}

TEST_F(DiscImageReader, ARawExtentHoldsWholeStoredSectorsOfTheLayout) {
    // The same three sectors are 3 x 2352 = 7056 bytes in a raw image and 3 x 2048 = 6144 in one
    // that stores user data alone.
    for (auto [format, raw_size] :
         {std::pair{builder::SectorFormat::raw_mode_2, 7056u}, std::pair{builder::SectorFormat::user_data, 6144u}}) {
        std::string error;
        std::optional<DiscImage> image = open(builder::sample_tree(), {.format = format}, error);
        ASSERT_TRUE(image.has_value()) << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(image->read_raw_extent(*image->find_file("/BIG.BIN"), 1 * mib, bytes, error)) << error;
        EXPECT_EQ(bytes.size(), raw_size);
    }
}

TEST_F(DiscImageReader, ReadsStopAtTheCallersLimitAndAtAnImageThatChanged) {
    std::string error;
    std::optional<DiscImage> image = open(builder::sample_tree(), {.format = builder::SectorFormat::raw_mode_2}, error);
    ASSERT_TRUE(image.has_value()) << error;
    const DiscEntry& big = *image->find_file("/BIG.BIN");
    std::vector<uint8_t> bytes;
    // The limit is inclusive: the 5000-byte file is refused at 4999 and read at 5000.
    EXPECT_FALSE(image->read_file(big, 4999, bytes, error));
    EXPECT_EQ(error, "disc asset exceeds the configured size limit");
    EXPECT_TRUE(image->read_file(big, 5000, bytes, error));
    // For a raw read the limit applies to the stored size of 7056 bytes, not to the file's 5000.
    EXPECT_FALSE(image->read_raw_extent(big, 7055, bytes, error));
    EXPECT_EQ(error, "raw disc asset exceeds the configured size limit");
    // The previous read filled this buffer, so it is empty now because the refused read cleared
    // it.
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(image->read_raw_extent(big, 7056, bytes, error));

    // The same disc in another file size: every later read refuses.
    builder::write_image(image_path(), builder::lay_out("KORVEL TEST", builder::sample_tree()),
                         {.format = builder::SectorFormat::raw_mode_2, .padded_size = 33 * mib});
    // The limit is ample and the disc content is the same, so the new size of 33 MiB instead of 32
    // is what makes the image count as changed.
    EXPECT_FALSE(image->read_file(big, 1 * mib, bytes, error));
    EXPECT_EQ(error, "disc image is missing or changed since indexing");
    EXPECT_FALSE(image->read_raw_extent(big, 1 * mib, bytes, error));
    EXPECT_EQ(error, "disc image is missing or changed since indexing");
    fs::remove(image_path());
    // The missing file gives the same message as the changed one. The old text is cleared so that
    // the check proves it was set again.
    error.clear();
    EXPECT_FALSE(image->read_file(*image->find_file("/README.TXT"), 1 * mib, bytes, error));
    EXPECT_EQ(error, "disc image is missing or changed since indexing");
}

// Trees whose walk must fail: with every layout rejected, the open ends without a layout.
builder::DiscNode nested(int depth) {
    // The innermost directory holds the file, and the loop wraps it depth - 1 times. The root
    // added at the end is not counted: nested(1) is a root with one directory D in it.
    builder::DiscNode node = builder::directory("D", {builder::file("LEAF.BIN;1", {1, 2, 3})});
    for (int level = 1; level < depth; ++level) {
        node = builder::directory("D", {node});
    }
    return builder::directory("", {node});
}

builder::DiscNode with_directories(std::size_t count) {
    // One file is needed because a tree without files is refused, which would hide the directory
    // limit. The limit includes the root, so 2047 directories reach 2048.
    std::vector<builder::DiscNode> children{builder::file("A.BIN;1", {1})};
    for (std::size_t i = 0; i < count; ++i) {
        children.push_back(builder::directory("D" + std::to_string(i), {}));
    }
    return builder::directory("", std::move(children));
}

builder::DiscNode with_files(std::size_t count) {
    std::vector<builder::DiscNode> children;
    for (std::size_t i = 0; i < count; ++i) {
        // The files are empty and need no data sectors, so even 100,001 of them add little more
        // than directory records.
        children.push_back(builder::file("F" + std::to_string(i) + ";1", {}));
    }
    return builder::directory("", std::move(children));
}

TEST_F(DiscImageReader, HostileTreesAreRejectedAtTheirBoundsAndAcceptedJustWithin) {
    builder::DiscNode aliased = builder::directory(
        "", {builder::directory("ONE", {builder::file("X.BIN;1", {7})}), builder::directory("TWO", {})});
    // The record of TWO is made to point at the extent of ONE, so a walk would enter the same
    // directory twice under different names.
    aliased.children[1].same_extent_as_sibling = 0;
    struct Case {
        const char* name;
        builder::DiscNode tree;
        bool opens;
    };
    // The limits come in pairs, the largest tree that opens and the same tree with one more level,
    // directory or file. The trees with a bad identifier also hold a good A.BIN, so they cannot be
    // refused merely for having no files.
    const Case cases[] = {
        {"two records naming one directory", aliased, false},
        {"a directory 64 deep", nested(64), true},
        {"a directory 65 deep", nested(65), false},
        {"2,048 directories with the root", with_directories(2047), true},
        {"a 2,049th directory", with_directories(2048), false},
        {"100,000 files", with_files(100000), true},
        {"a 100,001st file", with_files(100001), false},
        {"an identifier of only a version suffix",
         builder::directory("", {builder::file("A.BIN;1", {1}), builder::file(";1", {2})}), false},
        {"an identifier holding byte 0x80",
         builder::directory("", {builder::file("A.BIN;1", {1}), builder::file("\x80"
                                                                              "B.BIN;1",
                                                                              {2})}),
         false},
        {"a tree without files", builder::directory("", {builder::directory("EMPTY", {})}), false},
    };
    for (const Case& test : cases) {
        std::string error;
        std::optional<DiscImage> image = open(test.tree, {}, error);
        EXPECT_EQ(image.has_value(), test.opens) << test.name << ": " << error;
        if (!test.opens) {
            // The message does not tell which limit was passed, because opening tries further
            // layouts after a failed walk and reports the overall result.
            EXPECT_EQ(error, no_layout) << test.name;
        }
    }
}

TEST_F(DiscImageReader, AFailedWalkOfOneLayoutSaysTheTreeIsInvalid) {
    // The tree is one level too deep, but its descriptor and root record are correct. The layout
    // thus gets as far as the directory walk before it fails.
    builder::LaidOutDisc disc = builder::lay_out("KORVEL TEST", nested(65));
    builder::write_image(image_path(), disc, {});
    ImageReader reader(image_path());
    std::array<uint8_t, 2048> descriptor;
    // The volume descriptor is in sector 16, which for 2048-byte sectors starts at byte 32768.
    ASSERT_TRUE(reader.read_at(16 * 2048, descriptor));
    std::string error;
    EXPECT_FALSE(host::disc_media::try_layout(image_path(), reader, descriptor, {2048, 0, 0}, error));
    EXPECT_EQ(error, "invalid or empty ISO9660 directory tree");
    // A layout whose root sector does not repeat the descriptor's record is passed over silently.
    error.clear();
    // A start of 2048 moves every sector number one sector on, so the read gets the sector after
    // the root directory and the records cannot match.
    EXPECT_FALSE(host::disc_media::try_layout(image_path(), reader, descriptor, {2048, 0, 2048}, error));
    EXPECT_EQ(error, "");
}

TEST(DiscFileNames, IdentifiersBecomePathComponentsUpToTheirVersionSuffix) {
    struct Case {
        std::string identifier;
        std::string name;
    };
    // An empty result means the identifier is refused. Path separators are refused so that a name
    // stays a single path component, and the bytes after the semicolon are not checked, so
    // "OK;\x80" gives "OK". The name with a zero byte needs its explicit length, or the string
    // would end at that byte.
    const Case cases[] = {{"MUSIC1.XA;1", "MUSIC1.XA"},
                          {"MOVIE.STR", "MOVIE.STR"},
                          {"A.B.;1", "A.B."},
                          {"Mixed Case;7", "Mixed Case"},
                          {";1", ""},
                          {"\x80"
                           "A;1",
                           ""},
                          {"A/B;1", ""},
                          {"A\\B;1", ""},
                          {std::string("A\0B", 3), ""},
                          {"OK;\x80", "OK"},
                          {"\x7F", ""}};
    for (const Case& test : cases) {
        std::vector<uint8_t> bytes(test.identifier.begin(), test.identifier.end());
        EXPECT_EQ(host::disc_media::iso_file_name(bytes), test.name) << test.identifier;
    }
}

TEST_F(DiscImageReader, PatternSearchFindsEveryOccurrenceOnceInFileOrderWithinItsWindow) {
    // The placement at 4 MiB - 2 leaves two bytes of the pattern in the first buffer and three in
    // the next, so a search that treats buffers separately would miss it.
    const std::vector<uint8_t> pattern = {'C', 'D', '0', '0', '1'};
    // Occurrences: at the start, across the first 4 MiB buffer's end, overlapping ones of a
    // repeating pattern, and one just past the 64 MiB window.
    const std::vector<int64_t> placed = {0, int64_t(4 * mib) - 2, int64_t(10 * mib), int64_t(64 * mib) + 10};
    {
        std::ofstream stream(image_path(), std::ios::binary);
        for (int64_t at : placed) {
            stream.seekp(at);
            stream.write(reinterpret_cast<const char*>(pattern.data()), static_cast<std::streamsize>(pattern.size()));
        }
        // Four equal letters hold the two-letter pattern at offsets 0, 1 and 2. The search must
        // therefore advance by one byte after a match, not by the length of the pattern.
        stream.seekp(20 * mib);
        stream.write("AAAA", 4);
    }
    fs::resize_file(image_path(), 80 * mib);
    ImageReader reader(image_path());
    // The window spans 64 MiB from the start position. From 0 it ends before the last occurrence
    // at 64 MiB + 10.
    EXPECT_EQ(reader.find_pattern(pattern, 0, 32), (std::vector<int64_t>{0, int64_t(4 * mib) - 2, int64_t(10 * mib)}));
    // Starting at 1 leaves out the occurrence at 0 but moves the window by a single byte, so the
    // last one is still outside.
    EXPECT_EQ(reader.find_pattern(pattern, 1, 32), (std::vector<int64_t>{int64_t(4 * mib) - 2, int64_t(10 * mib)}));
    // Starting at 1 MiB moves the end of the window to 65 MiB, which brings in the last
    // occurrence.
    EXPECT_EQ(reader.find_pattern(pattern, int64_t(1 * mib), 32),
              (std::vector<int64_t>{int64_t(4 * mib) - 2, int64_t(10 * mib), int64_t(64 * mib) + 10}));
    // The last argument limits the number of results, and the matches with the lowest positions
    // are the ones returned.
    EXPECT_EQ(reader.find_pattern(pattern, 0, 2), (std::vector<int64_t>{0, int64_t(4 * mib) - 2}));
    const std::vector<uint8_t> pair = {'A', 'A'};
    EXPECT_EQ(reader.find_pattern(pair, 0, 32),
              (std::vector<int64_t>{int64_t(20 * mib), int64_t(20 * mib) + 1, int64_t(20 * mib) + 2}));
    EXPECT_TRUE(reader.find_pattern(pattern, int64_t(80 * mib), 32).empty());
    // An empty pattern would match at every position, so it is defined to find nothing.
    EXPECT_TRUE(reader.find_pattern({}, 0, 32).empty());

    std::array<uint8_t, 8> bytes;
    EXPECT_FALSE(reader.read_at(-1, bytes));
    // Eight bytes from 80 MiB - 7 would end one byte past the file, and a partial read counts as a
    // failure. The next line reads the last eight bytes.
    EXPECT_FALSE(reader.read_at(int64_t(80 * mib) - 7, bytes));
    EXPECT_TRUE(reader.read_at(int64_t(80 * mib) - 8, bytes));
}

// The fuzz target's seeds are the leading sectors of the builder's images; replayed with their
// damaged forms, every input opens or fails without breaking what an indexed image says.
TEST(DiscImageFuzzSeeds, TheEditionSeedsReachTheRecognitionOfEachEdition) {
    const struct {
        const char* seed;
        // The beginning of the recognition line is compared, up to the edition's platform. What
        // follows it may change without breaking the test.
        const char* line_start;
    } cases[] = {{"4-playstation-edition.img", "[enhancement-disc] PlayStation "},
                 {"5-dreamcast-edition.img", "[enhancement-disc] Dreamcast "}};
    for (const auto& c : cases) {
        for (const builder::SeedImage& seed : builder::fuzz_seeds()) {
            if (seed.file_name != c.seed) {
                continue;
            }
            // The fuzz target returns 0 whether or not it recognises an edition, so the captured
            // error output is the evidence that the seed got that far.
            testing::internal::CaptureStderr();
            EXPECT_EQ(fuzz_disc_image(seed.bytes.data(), seed.bytes.size()), 0);
            std::string printed = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(printed.starts_with(c.line_start)) << c.seed << ": " << printed;
        }
    }
}

TEST(DiscImageFuzzSeeds, AreTheBuildersImagesAndReplayWithTheirDamagedForms) {
    std::vector<fuzz_support::Input> seeds = fuzz_support::seed_inputs("disc_image");
    std::vector<fuzz_support::Input> expected;
    for (const builder::SeedImage& seed : builder::fuzz_seeds()) {
        expected.push_back(seed.bytes);
    }
    // The stored seeds must equal what the builder makes now, in the same order. If the builder
    // changes they have to be written again, and the replay does not start until they match.
    ASSERT_EQ(seeds, expected) << "tests/fuzz/seeds/disc_image/ no longer holds what make_disc_fuzz_seeds writes";
    for (const fuzz_support::Input& seed : seeds) {
        // Each 2048-byte stretch cut and one byte in each flipped: enough to reach the descriptor,
        // the root record and every directory record.
        for (const fuzz_support::Input& damaged : fuzz_support::with_damaged_forms(seed, 2048)) {
            EXPECT_EQ(fuzz_disc_image(damaged.data(), damaged.size()), 0);
        }
    }
}

}  // namespace

}  // namespace disc_image_test
