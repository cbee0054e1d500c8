// Resolving a pack: explicit paths (DDS before PNG, canonical and inside the pack), the two
// auto-path conventions, the first entry of a hash winning, filters applied per record and the
// preload paths collected, on folder packs, a zip pack and a listing in a chosen order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "support/temporary_folder.h"
#include "ulvo/file_system_directory.h"
#include "ulvo/replacement_database_json.h"
#include "ulvo/replacement_resolver.h"
#include "zip_pack_fixture.h"

namespace replacement_resolver_test {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Ulvo::ReplacementDatabase;
using Ulvo::ReplacementOperation;
using Ulvo::ReplacementResolver;
using Ulvo::ReplacementShift;
using Ulvo::ResolvedReplacementMap;

// A pack whose walk lists exactly the given files in the given order; asking whether
// `failingPath` exists fails as a broken disk would.
class ListedFileSystem final : public Ulvo::FileSystem {
public:
    // By default no path fails. A test that passes `failingPath` makes a query about that one path
    // throw, whether or not the path is in `files`.
    explicit ListedFileSystem(std::vector<std::string> files, std::string failingPath = "")
        : files_(std::move(files)), failingPath_(std::move(failingPath)) {}

    Ulvo::FileSystemIterator begin() const override {
        // Both ends of the walk refer to this object's own list, so an iterator must not outlive
        // the file system it came from.
        return std::make_shared<Position>(files_, 0);
    }
    Ulvo::FileSystemIterator end() const override {
        return std::make_shared<Position>(files_, files_.size());
    }
    // No contents are served: resolving works on names alone, so records come out of this pack
    // although every load fails.
    bool load(const std::string&, uint8_t*, uint64_t) const override {
        return false;
    }
    uint64_t getSize(const std::string&) const override {
        return 0;
    }
    // The failing path is tested before the list, so it throws even when listed. Other paths must
    // match a listed one byte for byte, including letter case.
    bool exists(const std::string& path) const override {
        if (!failingPath_.empty() && path == failingPath_) {
            throw std::runtime_error("cannot query " + path);
        }
        return std::find(files_.begin(), files_.end(), path) != files_.end();
    }
    // Goes through `exists`, so it throws for the failing path too. Separators and dot segments
    // are not normalised: a listed path comes back unchanged, and one not listed gives an empty
    // string.
    std::string makeCanonical(const std::string& path) const override {
        return exists(path) ? path : "";
    }

private:
    struct Position final : Ulvo::FileSystemIteratorImplementation {
        Position(const std::vector<std::string>& files, std::size_t index) : files(files), index(index) {}
        const std::string& dereference() override {
            return files[index];
        }
        void increment() override {
            index++;
        }
        // Compares the index only, after an unchecked cast, so both iterators must come from the
        // same ListedFileSystem. The walk ends when the index reaches the number of files.
        bool equals(const Ulvo::FileSystemIteratorImplementation& other) const override {
            return index == static_cast<const Position&>(other).index;
        }
        // Held by reference, so that `dereference` can return a reference to the listed string
        // itself without copying the list for each iterator.
        const std::vector<std::string>& files;
        std::size_t index;
    };

    std::vector<std::string> files_;
    std::string failingPath_;
};

// Reduces a map to what most tests compare, the path found for each hash, and checks on the way
// that each record carries the same hash as the key it is stored under.
std::map<uint64_t, std::string> pathsByHash(const ResolvedReplacementMap& map) {
    std::map<uint64_t, std::string> paths;
    for (const auto& [hash, record] : map) {
        EXPECT_EQ(record.textureHash, hash);
        paths[hash] = record.relativePath;
    }
    return paths;
}

// Parses the database text and resolves it into an empty map, so the records returned come from
// this call alone. A test that needs records in the map beforehand calls the resolver itself.
ResolvedReplacementMap resolve(const std::string& database, const Ulvo::FileSystem& pack,
                               std::unordered_set<std::string>* preloadPaths = nullptr) {
    ResolvedReplacementMap map;
    // The pack index 4 is arbitrary but not 0, so a test can tell that the index was really
    // written into the record.
    ReplacementResolver::resolve(json::parse(database).get<ReplacementDatabase>(), pack, 4, map, preloadPaths);
    return map;
}

class FolderPackResolution : public ::testing::Test {
protected:
    // The pack object is made from the path before the directory exists; the body creates it, and
    // the tests add their files after that.
    FolderPackResolution() : base(folder.path() / "pack"), pack(base) {
        fs::create_directories(base);
    }

    // The text written is no valid image, which is enough because these tests compare paths and
    // operations and never decode a file.
    void writeFiles(std::initializer_list<const char*> paths) {
        for (const char* path : paths) {
            fs::create_directories((base / path).parent_path());
            std::ofstream(base / path) << "image";
        }
    }

    // The order of these members matters: `base` is built from `folder`, and `pack` from `base`.
    // On destruction the pack goes first and the temporary folder last.
    test_support::TemporaryFolder folder;
    fs::path base;
    Ulvo::FileSystemDirectory pack;
};

TEST_F(FolderPackResolution, ExplicitPathsPreferDDSAndTryBothExtensions) {
    writeFiles({"tex/a.dds", "tex/a.png", "tex/b.png", "tex/c.bmp.png", "tex/d.dds", "e.png"});
    // A known extension is dropped in any letter case, then .dds and .png are tried: "tex/b.PNG"
    // finds tex/b.png. An unknown one stays part of the name, so "tex/c.bmp" finds tex/c.bmp.png.
    // Backslashes count as separators and ".." is folded, which turns "tex\..\e.DDS" into e.png at
    // the root.
    ResolvedReplacementMap map = resolve(R"({"textures": [
        {"path": "tex/a.png", "hashes": {"ulvo": "a"}},
        {"path": "tex/b.PNG", "hashes": {"ulvo": "b"}},
        {"path": "tex/c.bmp", "hashes": {"ulvo": "c"}},
        {"path": "tex/d", "hashes": {"ulvo": "d"}},
        {"path": "tex\\..\\e.DDS", "hashes": {"ulvo": "e"}},
        {"path": "tex/missing.png", "hashes": {"ulvo": "f"}}
    ]})",
                                         pack);
    EXPECT_EQ(pathsByHash(map),
              (std::map<uint64_t, std::string>{
                  {0xA, "tex/a.dds"}, {0xB, "tex/b.png"}, {0xC, "tex/c.bmp.png"}, {0xD, "tex/d.dds"}, {0xE, "e.png"}}));
    // The index that the `resolve` helper passes.
    EXPECT_EQ(map[0xA].packIndex, 4u);
}

TEST_F(FolderPackResolution, PathsOutsideThePackGiveNoRecord) {
    std::ofstream(folder.path() / "outside.png") << "not the pack's";
    writeFiles({"inside.png"});
    // The walk lists a link to a file elsewhere by the path of that file.
    std::ofstream(folder.path() / "00000000000000ee.png") << "not the pack's";
    fs::create_symlink(folder.path() / "00000000000000ee.png", base / "00000000000000ee.png");
    // The same file named by its absolute path.
    json absolute = (folder.path() / "outside.png").string();
    // `dump` writes the absolute path as a quoted and escaped JSON string, so it can be spliced
    // into the text whatever characters the temporary folder's path holds.
    std::string database = R"({"textures": [
        {"path": "../outside.png", "hashes": {"ulvo": "1"}},
        {"path": )" + absolute.dump() +
                           R"(, "hashes": {"ulvo": "2"}},
        {"path": "../pack/inside.png", "hashes": {"ulvo": "3"}},
        {"hashes": {"ulvo": "00000000000000ee"}}
    ]})";
    ResolvedReplacementMap map = resolve(database, pack);
    // Only the path that comes back into the pack is kept, in its canonical form.
    EXPECT_EQ(pathsByHash(map), (std::map<uint64_t, std::string>{{3, "inside.png"}}));
}

TEST_F(FolderPackResolution, TheFirstEntryOfAHashThatFindsItsFileWins) {
    writeFiles({"second.png", "third.png"});
    // The three texts all parse to 0xAA, whatever their padding and letter case. The first entry
    // finds no file and so does not claim the hash; the second does, and the third comes too late
    // although its file exists.
    ResolvedReplacementMap map = resolve(R"({"textures": [
        {"path": "first.png", "hashes": {"ulvo": "00000000000000aa"}},
        {"path": "second.png", "hashes": {"ulvo": "AA"}, "operation": "stall"},
        {"path": "third.png", "hashes": {"ulvo": "aa"}}
    ]})",
                                         pack);
    EXPECT_EQ(pathsByHash(map), (std::map<uint64_t, std::string>{{0xAA, "second.png"}}));
    // Only the second entry asks for a stall, so the whole record is taken from it and not just
    // the path.
    EXPECT_EQ(map[0xAA].operation, ReplacementOperation::Stall);
}

TEST_F(FolderPackResolution, RecordsAlreadyThereAreKeptAndOperationsResolvedPerPath) {
    writeFiles({"ui/icon.png", "world/grass.png", "world/rock.dds", "ui/kept.png"});
    // ui/icon.png matches both operation filters and the later one, preload, decides. Filters see
    // the path of the file found: world/rock.png resolves to world/rock.dds, so "*.png" does not
    // match and the default, stream, stays. An entry's own setting beats a filter, as the "none"
    // shift of that texture does against "half".
    const char* database = R"({
        "configuration": {"defaultOperation": "stream", "defaultShift": "none"},
        "operationFilters": [{"wildcard": "*.png", "operation": "stall"}, {"wildcard": "ui/*", "operation": "preload"}],
        "shiftFilters": [{"wildcard": "world/*", "shift": "half"}],
        "textures": [
            {"path": "ui/icon.png", "hashes": {"ulvo": "1"}},
            {"path": "world/grass.png", "hashes": {"ulvo": "2"}},
            {"path": "world/rock.png", "hashes": {"ulvo": "3"}, "shift": "none"},
            {"path": "ui/kept.png", "hashes": {"ulvo": "4"}, "operation": "preload"},
            {"path": "ui/kept.png", "hashes": {"ulvo": "5"}}
        ]})";
    ResolvedReplacementMap map;
    // Hash 5 already has a record from pack 0. The last database entry names the same hash and an
    // existing file, yet must not replace it.
    map[5] = Ulvo::ResolvedReplacement{.packIndex = 0, .textureHash = 5, .relativePath = "earlier.png"};
    std::unordered_set<std::string> preloadPaths;
    ReplacementResolver::resolve(json::parse(database).get<ReplacementDatabase>(), pack, 1, map, &preloadPaths);
    using O = ReplacementOperation;
    using S = ReplacementShift;
    // In each record the resolved operation comes before the one the entry asked for, and the
    // resolved shift before the requested one. Auto in the second place of a pair means that the
    // entry gave none.
    const Ulvo::ResolvedReplacement expected[] = {
        {1, 1, "ui/icon.png", O::Preload, O::Auto, S::None, S::Auto},
        {1, 2, "world/grass.png", O::Stall, O::Auto, S::Half, S::Auto},
        {1, 3, "world/rock.dds", O::Stream, O::Auto, S::None, S::None},
        {1, 4, "ui/kept.png", O::Preload, O::Preload, S::None, S::Auto},
        {0, 5, "earlier.png"},
    };
    for (const Ulvo::ResolvedReplacement& record : expected) {
        // Indexing inserts a default record for a missing hash, which then differs from the
        // expected one, so an absent record fails here too.
        EXPECT_EQ(map[record.textureHash], record) << record.relativePath;
    }
    // Collected by resolved operation: ui/icon.png is preloaded through a filter, ui/kept.png by
    // its own entry.
    EXPECT_EQ(preloadPaths, (std::unordered_set<std::string>{"ui/icon.png", "ui/kept.png"}));
}

TEST_F(FolderPackResolution, UlvoFileNamesGiveTheirLowerCaseStemAsKey) {
    writeFiles({"a/0123456789abcdef.v2.dds", "FEDCBA9876543210.PNG", "1111111111111111.bmp", ".png",
                "b/2222222222222222.png"});
    // The key ends at the first dot, so "0123456789abcdef.v2.dds" gives 0123456789abcdef. Folders
    // do not count, and a .bmp file gives no key.
    ResolvedReplacementMap map = resolve(R"({"textures": [
        {"hashes": {"ulvo": "0123456789abcdef"}, "operation": "preload"},
        {"hashes": {"ulvo": "0123456789ABCDEF"}},
        {"hashes": {"ulvo": "fedcba9876543210"}},
        {"hashes": {"ulvo": "1111111111111111"}},
        {"hashes": {"ulvo": ""}},
        {"hashes": {"ulvo": "2222222222222222"}}
    ]})",
                                         pack);
    // The upper-case text parses to the first entry's hash but finds no file by itself.
    EXPECT_EQ(pathsByHash(map), (std::map<uint64_t, std::string>{{0x0123456789ABCDEF, "a/0123456789abcdef.v2.dds"},
                                                                 {0xFEDCBA9876543210, "FEDCBA9876543210.PNG"},
                                                                 {0x2222222222222222, "b/2222222222222222.png"}}));
    EXPECT_EQ(map[0x0123456789ABCDEF].operation, ReplacementOperation::Preload);
}

TEST_F(FolderPackResolution, RiceFileNamesGiveTheBytesBetweenTheFirstHashMarkAndTheLastUnderscore) {
    writeFiles({"NAME#8ABC1234#0#2_all.png", "sub/x#11_y_ciByRGBA.dds", "plain_name.png", "no#underscore.png",
                "under_score#first.png"});
    // In "NAME#8ABC1234#0#2_all.png" the key runs from the first "#" to the last "_" and is
    // lower-cased: 8abc1234#0#2. Entry 3 spells it in upper case and finds nothing, and the last
    // entry has no rice text to search with.
    ResolvedReplacementMap map = resolve(R"({"configuration": {"autoPath": "rice"}, "textures": [
        {"hashes": {"ulvo": "1", "rice": "8abc1234#0#2"}},
        {"hashes": {"ulvo": "2", "rice": "11_y"}},
        {"hashes": {"ulvo": "3", "rice": "8ABC1234#0#2"}},
        {"hashes": {"ulvo": "4", "rice": ""}},
        {"hashes": {"ulvo": "8abc1234"}}
    ]})",
                                         pack);
    // The record's key is always the "ulvo" text; the rice text only finds the file.
    EXPECT_EQ(pathsByHash(map),
              (std::map<uint64_t, std::string>{{1, "NAME#8ABC1234#0#2_all.png"}, {2, "sub/x#11_y_ciByRGBA.dds"}}));
}

using ZipPackResolution = test_zip::ZipPackTest;

TEST_F(ZipPackResolution, MembersNamedOutsideThePackAreNotUsed) {
    // The first two members lead out of the pack and give no record, by hash or by explicit path.
    // The backslash in the third is read as a separator, so its record holds
    // tex/0000000000000002.dds.
    std::unique_ptr<Ulvo::FileSystemZip> pack =
        open(test_zip::buildZip({
                                    {.name = "../0000000000000001.png", .content = "x"},
                                    {.name = "../escape.png", .content = "x"},
                                    {.name = "tex\\0000000000000002.dds", .content = "x"},
                                    {.name = "tex/c.png", .content = "x"},
                                })
                 .bytes);
    ASSERT_NE(pack, nullptr);
    ResolvedReplacementMap map = resolve(R"({"textures": [
        {"hashes": {"ulvo": "0000000000000001"}},
        {"path": "../escape.png", "hashes": {"ulvo": "3"}},
        {"hashes": {"ulvo": "0000000000000002"}},
        {"path": "tex\\c.png", "hashes": {"ulvo": "4"}}
    ]})",
                                         *pack);
    EXPECT_EQ(pathsByHash(map), (std::map<uint64_t, std::string>{{2, "tex/0000000000000002.dds"}, {4, "tex/c.png"}}));
}

TEST(ListedPackResolution, TheFileOfAKeyDoesNotDependOnTheListingOrder) {
    const char* database = R"({"textures": [{"hashes": {"ulvo": "00000000000000a1"}},
                                            {"hashes": {"ulvo": "00000000000000b2"}}]})";
    // DDS wins over PNG of the same key; otherwise the later path in byte order wins.
    std::vector<std::string> files = {"x/00000000000000a1.png", "00000000000000a1.dds",      "z/00000000000000a1.png",
                                      "b/00000000000000b2.png", "a/00000000000000B2.v1.png", "notes.txt"};
    const std::map<uint64_t, std::string> expected = {{0xA1, "00000000000000a1.dds"}, {0xB2, "b/00000000000000b2.png"}};
    // `next_permutation` returns false once it wraps round to sorted order, so the loop must start
    // sorted to go through all 720 orders of the six names.
    std::sort(files.begin(), files.end());
    do {
        EXPECT_EQ(pathsByHash(resolve(database, ListedFileSystem(files))), expected);
    } while (std::next_permutation(files.begin(), files.end()));
}

TEST(ListedPackResolution, AutoOperationsFollowTheDefaultWhenNoFilterMatches) {
    ListedFileSystem pack({"00000000000000a1.png", "00000000000000b2.png"});
    ResolvedReplacementMap map = resolve(R"({
        "configuration": {"defaultOperation": "auto", "defaultShift": "half"},
        "textures": [{"hashes": {"ulvo": "00000000000000a1"}},
                     {"hashes": {"ulvo": "00000000000000b2"}, "operation": "stream"}]})",
                                         pack);
    // Auto can be a final result: with no filter and an automatic default there is nothing more
    // definite to resolve it to.
    EXPECT_EQ(map[0xA1].resolvedOperation, ReplacementOperation::Auto);
    EXPECT_EQ(map[0xA1].resolvedShift, ReplacementShift::Half);
    EXPECT_EQ(map[0xB2].resolvedOperation, ReplacementOperation::Stream);
}

}  // namespace

namespace {

TEST(ListedPackResolution, AFileSystemErrorLeavesTheMapAndPathsAsTheyWere) {
    // The entry for b.png tries the DDS name first, so the query for b.dds throws although b.png
    // is listed.
    ListedFileSystem pack({"00000000000000a1.png", "b.png"}, "b.dds");
    // The first entry resolves without error and is to be preloaded, so it would add both a record
    // and a path if results were written before the whole database had been gone through.
    const ReplacementDatabase database = json::parse(R"({"textures": [
        {"hashes": {"ulvo": "00000000000000a1"}, "operation": "preload"},
        {"path": "b.png", "hashes": {"ulvo": "b"}}]})")
                                             .get<ReplacementDatabase>();
    ResolvedReplacementMap map = {{7, Ulvo::ResolvedReplacement{.textureHash = 7, .relativePath = "kept.png"}}};
    const ResolvedReplacementMap before = map;
    std::unordered_set<std::string> preloadPaths = {"kept.png"};
    EXPECT_THROW(ReplacementResolver::resolve(database, pack, 0, map, &preloadPaths), std::runtime_error);
    EXPECT_EQ(map, before);
    EXPECT_EQ(preloadPaths, std::unordered_set<std::string>{"kept.png"});
}

}  // namespace

}  // namespace replacement_resolver_test
