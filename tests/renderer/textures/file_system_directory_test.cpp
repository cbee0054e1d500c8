/*
 * Checks a texture pack backed by a plain folder: the fixture's tests write real files, folders
 * and links under a temporary folder and compare what the pack lists, finds, sizes, loads and
 * canonicalises. The pack folder lies one level below the temporary root, so a test can put files
 * beside it that count as outside. The pack object exists before a test writes its files, so its
 * answers must come from the disk at the time of the call. The last test checks the slash
 * conversion alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "support/temporary_folder.h"
#include "ulvo/file_system_directory.h"
#include "ulvo/pack_paths.h"

namespace file_system_directory_test {

namespace {

namespace fs = std::filesystem;

class FolderPackTest : public ::testing::Test {
protected:
    // pack is constructed before the body creates the folder, so constructing a
    // FileSystemDirectory must not need the folder to exist.
    FolderPackTest() : base(folder.path() / "pack"), pack(base) {
        fs::create_directories(base);
    }

    // Parent folders come first because std::ofstream creates files but not folders. The temporary
    // stream closes at the end of its statement, so the content is written out when the method
    // returns.
    void writeFile(const fs::path& relative, const std::string& content) {
        fs::create_directories((base / relative).parent_path());
        std::ofstream(base / relative, std::ios::binary) << content;
    }

    // Every path the walk yields, sorted.
    std::vector<std::string> listed() {
        std::vector<std::string> paths;
        Ulvo::FileSystemIterator end = pack.end();
        for (Ulvo::FileSystemIterator it = pack.begin(); !it->equals(*end); it->increment()) {
            paths.push_back(it->dereference());
        }
        // Directory iteration has no specified order, so tests can compare against a fixed list
        // only after sorting.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Declaration order matters: base is built from folder and pack from base, and destruction
    // runs the other way round.
    test_support::TemporaryFolder folder;
    fs::path base;
    Ulvo::FileSystemDirectory pack;
};

TEST_F(FolderPackTest, AnEmptyFolderHasNoFiles) {
    fs::create_directories(base / "only" / "folders");
    EXPECT_TRUE(pack.begin()->equals(*pack.end()));
    EXPECT_EQ(pack.end(), pack.end());
}

TEST_F(FolderPackTest, TheWalkYieldsEveryRegularFileWithItsFolders) {
    writeFile("a.png", "a");
    writeFile("textures/b.dds", "b");
    writeFile("textures/deep/er/c.png", "c");
    writeFile("\xc3\xa9t\xc3\xa9.png", "utf-8 name");
    fs::create_directories(base / "empty" / "folder");
    fs::create_directories(folder.path() / "outside");
    std::ofstream(folder.path() / "outside" / "x.png") << "x";
    fs::create_directory_symlink(folder.path() / "outside", base / "linked-folder");  // not followed into
    fs::create_symlink(base / "textures" / "b.dds", base / "linked.dds");             // listed as the file it names
    fs::create_symlink(base / "gone.png", base / "dangling.png");                     // no file at all

    // b.dds appears twice, once for itself and once for linked.dds. The accented name comes last
    // because std::string compares bytes as unsigned: 0xC3 is 195, above 't' at 116.
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.png", "textures/b.dds", "textures/b.dds", "textures/deep/er/c.png",
                                                  "\xc3\xa9t\xc3\xa9.png"}));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pack.loadToVector("\xc3\xa9t\xc3\xa9.png", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "utf-8 name");
}

TEST_F(FolderPackTest, DereferenceIsStableUntilTheIteratorMoves) {
    writeFile("one.png", "1");
    writeFile("two.png", "2");
    Ulvo::FileSystemIterator it = pack.begin();
    std::string first = it->dereference();
    EXPECT_EQ(it->dereference(), first);
    Ulvo::FileSystemIterator copy = it;  // a handle to the same walk
    EXPECT_TRUE(copy->equals(*it));
    it->increment();
    std::string second = it->dereference();
    EXPECT_NE(second, first);
    EXPECT_EQ(std::set<std::string>({first, second}), (std::set<std::string>{"one.png", "two.png"}));
    it->increment();
    EXPECT_TRUE(it->equals(*pack.end()));
    EXPECT_FALSE(pack.begin()->equals(*pack.begin()));  // two walks, neither finished
}

TEST_F(FolderPackTest, MissingFilesAreOrdinaryResults) {
    writeFile("sub/a.png", "a");
    EXPECT_FALSE(pack.exists(""));
    EXPECT_FALSE(pack.exists("missing.png"));
    EXPECT_TRUE(pack.exists("sub"));  // any kind of entry
    EXPECT_TRUE(pack.exists("sub/a.png"));
    EXPECT_EQ(pack.getSize("missing.png"), 0u);
    EXPECT_EQ(pack.getSize("sub"), 0u);
    EXPECT_EQ(pack.getSize("sub/a.png"), 1u);
    uint8_t byte = 0;
    EXPECT_FALSE(pack.load("missing.png", &byte, 1));
    // The 7 is a marker: a failed load has to leave the caller's vector as it was, not cleared or
    // resized.
    std::vector<uint8_t> bytes = {7};
    EXPECT_FALSE(pack.loadToVector("missing.png", bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>{7});
}

TEST_F(FolderPackTest, LoadingMoreThanTheFileFillsOnlyItsBytes) {
    writeFile("a.png", "abc");
    // Seven marker characters for a file of three: the load succeeds, writes abc and leaves the
    // last four.
    std::string buffer = "#######";
    EXPECT_TRUE(pack.load("a.png", reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()));
    EXPECT_EQ(buffer, "abc####");
    writeFile("empty.png", "");
    std::vector<uint8_t> bytes = {7};
    EXPECT_FALSE(pack.loadToVector("empty.png", bytes));  // size 0: nothing to read
    EXPECT_EQ(bytes, std::vector<uint8_t>{7});
}

TEST_F(FolderPackTest, CanonicalPathsStayInsideThePack) {
    writeFile("a.png", "a");
    writeFile("sub/b.png", "b");
    std::ofstream(folder.path() / "secret.txt") << "outside the pack";
    // alias.png stays inside and resolves to its target's path, while escape.png lies in the pack
    // but leads out of it.
    fs::create_symlink(base / "sub" / "b.png", base / "alias.png");
    fs::create_symlink(folder.path() / "secret.txt", base / "escape.png");

    struct Case {
        std::string path;
        std::string canonical;
    };
    // sub/../../secret.txt goes down one folder and up two, which lands beside the pack. The
    // absolute path is a case of its own because joining it to a base with std::filesystem
    // discards the base.
    const std::vector<Case> cases = {
        {"sub/../a.png", "a.png"},
        {"./sub//b.png", "sub/b.png"},
        {"alias.png", "sub/b.png"},
        {"missing.png", ""},
        {"sub/../missing.png", ""},
        // Paths that name files outside the pack give nothing, so a pack's database cannot
        // make the pack read any file of the machine.
        {"../secret.txt", ""},
        {"sub/../../secret.txt", ""},
        {(folder.path() / "secret.txt").string(), ""},
        {"escape.png", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack.makeCanonical(c.path), c.canonical) << c.path;
    }
}

// One bad entry does not end the walk: a link that loops, a link to a file outside the pack
// and a folder that cannot be opened are each skipped with one line, and the rest is listed.
TEST_F(FolderPackTest, EntriesThatLoopLeaveThePackOrCannotBeOpenedAreSkippedWithOneLineEach) {
    writeFile("a.png", "a");
    writeFile("sub/b.png", "b");
    writeFile("locked/c.png", "c");
    std::ofstream(folder.path() / "secret.png") << "s";
    // loop.png points at itself, and round and trip point at each other, so resolving any of the
    // three ends in the system's limit on links.
    fs::create_symlink(base / "loop.png", base / "loop.png");
    fs::create_symlink(base / "sub" / "round", base / "sub" / "trip");
    fs::create_symlink(base / "sub" / "trip", base / "sub" / "round");
    fs::create_symlink(folder.path() / "secret.png", base / "escape.png");
    const bool permissionsHold = geteuid() != 0;  // the superuser opens any folder
    fs::permissions(base / "locked", fs::perms::none);
    ::testing::internal::CaptureStderr();
    const std::vector<std::string> paths = listed();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Access is given back before the first check, so the folder can be read and removed again
    // whatever the checks say.
    fs::permissions(base / "locked", fs::perms::owner_all);

    std::vector<std::string> expected = {"a.png", "sub/b.png"};
    std::vector<std::string> lines = {
        "Skipped loop.png of texture pack " + base.string() + ": Too many levels of symbolic links\n",
        "Skipped sub/round of texture pack " + base.string() + ": Too many levels of symbolic links\n",
        "Skipped sub/trip of texture pack " + base.string() + ": Too many levels of symbolic links\n",
        "Skipped escape.png of texture pack " + base.string() + ": it leads outside the pack\n"};
    if (permissionsHold) {
        lines.push_back("Skipped locked of texture pack " + base.string() + ": Permission denied\n");
    } else {
        expected.insert(expected.begin() + 1, "locked/c.png");
    }
    EXPECT_EQ(paths, expected);
    // Lines are searched one by one since their order follows the walk; the count below then rules
    // out extra ones.
    for (const std::string& line : lines) {
        EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
    }
    std::size_t lineCount = std::count(printed.begin(), printed.end(), '\n');
    EXPECT_EQ(lineCount, lines.size()) << printed;
}

TEST_F(FolderPackTest, AWalkOfAMissingFolderRaisesAnError) {
    // Construction over a missing folder succeeds; the error comes with begin, while end needs no
    // folder.
    Ulvo::FileSystemDirectory missing(folder.path() / "no-such-pack");
    EXPECT_THROW(missing.begin(), fs::filesystem_error);
    EXPECT_TRUE(missing.end()->equals(*missing.end()));
}

TEST(PackPaths, BackslashesBecomeForwardSlashesInTheGivenBytesOnly) {
    std::string text = "a\\b\\\\c\\d";
    // The text has eight characters: the first five, a\b\\, are converted, and the backslash
    // before d is left for the second call.
    Ulvo::toForwardSlashes(std::span<char>(text).first(5));
    EXPECT_EQ(text, "a/b//c\\d");
    Ulvo::toForwardSlashes(text);
    EXPECT_EQ(text, "a/b//c/d");
}

}  // namespace

}  // namespace file_system_directory_test
