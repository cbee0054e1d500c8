/*
 * Checks the texture pack that reads a ZIP archive. A test describes members with Member records,
 * buildZip turns them into archive bytes, the fixture's open gives a pack, and the test compares
 * what that pack lists, sizes and loads. Broken input comes from Member fields that contradict the
 * content, such as recordedSize, or from patching the built bytes at the offsets in
 * archive.layout. The last tests cover archives that cannot be opened, where no pack results, and
 * several threads loading from one pack.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "zip_pack_fixture.h"

namespace file_system_zip_test {

namespace {

using test_zip::buildZip;
using test_zip::listedPaths;
using test_zip::loadedText;
using test_zip::Member;
using test_zip::ZipPackTest;

const std::string grass(300, 'g');
const std::string stone = "stone texture bytes";
const std::string sky(5000, 's');

// The method numbers are those of the ZIP format: 0 stored, 8 deflate, 12 bzip2, 93 Zstandard. Of
// the six members four are visible in a pack; the folder entry and the bzip2 member are left out.
std::vector<Member> mixedMembers() {
    return {
        {.name = "grass.png", .content = grass, .method = 8},
        {.name = "textures/", .content = ""},              // a folder entry
        {.name = "textures/stone.dds", .content = stone},  // stored
        {.name = "textures/sky/sky.dds", .content = sky, .method = 93},
        {.name = "textures/old.dds", .content = "bzip2 data", .method = 12},  // unsupported method
        {.name = "empty.png", .content = ""},
    };
}

TEST_F(ZipPackTest, ListsAndLoadsStoredDeflatedAndZstdMembers) {
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "ZIP64 layout" : "plain layout");
        auto pack = open(buildZip(mixedMembers(), zip64).bytes);
        ASSERT_NE(pack, nullptr);
        EXPECT_EQ(listedPaths(*pack),
                  (std::set<std::string>{"grass.png", "textures/stone.dds", "textures/sky/sky.dds", "empty.png"}));
        EXPECT_EQ(loadedText(*pack, "grass.png"), grass);
        EXPECT_EQ(loadedText(*pack, "textures/stone.dds"), stone);
        EXPECT_EQ(loadedText(*pack, "textures/sky/sky.dds"), sky);
        EXPECT_EQ(pack->getSize("textures/sky/sky.dds"), sky.size());

        // Folder entries and other compression methods are simply not there.
        for (const char* absent : {"textures/", "textures", "textures/old.dds", "missing.png"}) {
            EXPECT_FALSE(pack->exists(absent)) << absent;
            EXPECT_EQ(pack->getSize(absent), 0u) << absent;
            uint8_t byte = 0;
            EXPECT_FALSE(pack->load(absent, &byte, 1)) << absent;
        }

        // An empty member has the size of a missing one, but exists and loads.
        EXPECT_TRUE(pack->exists("empty.png"));
        EXPECT_EQ(pack->getSize("empty.png"), 0u);
        EXPECT_TRUE(pack->load("empty.png", nullptr, 0));
        EXPECT_EQ(loadedText(*pack, "empty.png"), std::nullopt);  // a whole-file read of 0 bytes fails
    }
}

TEST_F(ZipPackTest, IterationAndCanonicalPaths) {
    auto pack = open(buildZip({{.name = "a.png", .content = "a"}, {.name = "b.png", .content = "b"}}).bytes);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->end(), pack->end());  // one shared end iterator
    Ulvo::FileSystemIterator it = pack->begin();
    std::string first = it->dereference();
    EXPECT_EQ(&it->dereference(), &it->dereference());
    EXPECT_EQ(it->dereference(), first);
    it->increment();
    EXPECT_NE(it->dereference(), first);
    it->increment();
    EXPECT_TRUE(it->equals(*pack->end()));
    EXPECT_FALSE(pack->begin()->equals(*pack->end()));
    // Unlike two walks of a folder pack, two iterators at the same position in one archive are
    // equal.
    EXPECT_TRUE(pack->begin()->equals(*pack->begin()));

    // Canonicalising leaves a path as it is, with no dots resolved and no check that the member
    // exists.
    EXPECT_EQ(pack->makeCanonical("x/../a.png"), "x/../a.png");
    EXPECT_EQ(pack->makeCanonical("missing"), "missing");

    auto empty = open(buildZip({}).bytes);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->begin()->equals(*empty->end()));
}

TEST_F(ZipPackTest, BackslashesInMemberNamesBecomeForwardSlashes) {
    auto pack = open(buildZip({{.name = "textures\\grass.dds", .content = grass, .method = 8}}).bytes);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(listedPaths(*pack), std::set<std::string>{"textures/grass.dds"});
    EXPECT_EQ(loadedText(*pack, "textures/grass.dds"), grass);
    // Only member names are converted; a path passed in with a backslash finds nothing, and
    // makeCanonical does not convert it either.
    EXPECT_FALSE(pack->exists("textures\\grass.dds"));
    EXPECT_FALSE(pack->exists(pack->makeCanonical("textures\\grass.dds")));

    // Names equal after the conversion: the member later in the central directory is kept.
    auto later =
        open(buildZip({{.name = "a\\b.png", .content = "first"}, {.name = "a/b.png", .content = "second"}}).bytes);
    auto earlier =
        open(buildZip({{.name = "a/b.png", .content = "first"}, {.name = "a\\b.png", .content = "second"}}).bytes);
    ASSERT_NE(later, nullptr);
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(listedPaths(*later), std::set<std::string>{"a/b.png"});
    EXPECT_EQ(loadedText(*later, "a/b.png"), "second");
    EXPECT_EQ(loadedText(*earlier, "a/b.png"), "second");
}

TEST_F(ZipPackTest, BaseDirectorySelectsMembersRelativeToIt) {
    // packed/b.png begins with the letters of pack but is not below it, and the member named pack
    // has nothing after the name, so base pack must leave both out.
    std::vector<Member> members = {
        {.name = "pack/a.png", .content = "a"},      {.name = "pack/sub/d.png", .content = "d"},
        {.name = "packed/b.png", .content = "b"},    {.name = "other/c.png", .content = "c"},
        {.name = "pack\\e.png", .content = "e"},     {.name = "pack//f.png", .content = "f"},
        {.name = "pack", .content = "not a folder"},
    };
    struct Case {
        std::string base;
        std::set<std::string> listed;
    };
    // A slash is appended to a non-empty base and the result is cut off the names: base pack
    // removes pack/, so pack//f.png becomes /f.png. An empty base removes nothing, and a base that
    // matches no member still opens, with an empty list.
    const std::vector<Case> cases = {
        {"pack", {"a.png", "sub/d.png", "e.png", "/f.png"}},
        {"pack/", {"f.png"}},  // the prefix becomes "pack//"
        {"pack/sub", {"d.png"}},
        {"", {"pack/a.png", "pack/sub/d.png", "packed/b.png", "other/c.png", "pack/e.png", "pack//f.png", "pack"}},
        {"missing", {}},
    };
    std::vector<uint8_t> archive = buildZip(members).bytes;
    for (const Case& c : cases) {
        auto pack = open(archive, c.base);
        ASSERT_NE(pack, nullptr) << c.base;
        EXPECT_EQ(listedPaths(*pack), c.listed) << "base " << c.base;
    }
    auto pack = open(archive, "pack");
    EXPECT_EQ(loadedText(*pack, "sub/d.png"), "d");
    EXPECT_FALSE(pack->exists("pack/a.png"));
}

TEST_F(ZipPackTest, LoadWritesExactlyTheMemberIntoALargeEnoughBuffer) {
    std::string content = "0123456789abcdef";
    for (uint16_t method : {0, 8, 93}) {
        SCOPED_TRACE(method);
        auto pack = open(buildZip({{.name = "m", .content = content, .method = method}}).bytes);
        ASSERT_NE(pack, nullptr);
        std::string buffer(content.size() + 4, '#');
        auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
        // The stated size is 15 for a member of 16 bytes, though the buffer really holds 20, so a
        // partial write would show up in the next check.
        EXPECT_FALSE(pack->load("m", bytes, content.size() - 1));
        EXPECT_EQ(buffer, std::string(content.size() + 4, '#'));  // nothing written
        EXPECT_TRUE(pack->load("m", bytes, buffer.size()));
        EXPECT_EQ(buffer, content + "####");
    }
}

// A member whose data decodes to another size than the directory records does not load:
// a short result would reach the image decoder as if it were the whole file.
TEST_F(ZipPackTest, MembersDecodingToAnotherSizeFail) {
    const std::string content = "twelve bytes";
    struct Case {
        const char* what;
        Member member;
    };
    // The content has 12 bytes, so a recorded size of 13 or 11 is one off in either direction. The
    // last case keeps only the first 8 bytes of a valid frame.
    const std::vector<Case> cases = {
        {"zstd frame shorter than recorded", {.name = "m", .content = content, .method = 93, .recordedSize = 13}},
        {"zstd frame longer than recorded", {.name = "m", .content = content, .method = 93, .recordedSize = 11}},
        {"deflate stream ending early", {.name = "m", .content = content, .method = 8, .recordedSize = 13}},
        {"deflate stream longer than recorded", {.name = "m", .content = content, .method = 8, .recordedSize = 11}},
        {"stored data shorter than recorded", {.name = "m", .content = content, .method = 0, .recordedSize = 13}},
        {"damaged deflate stream", {.name = "m", .content = content, .method = 8, .data = std::string("\xff\xff\xff")}},
        {"damaged zstd frame", {.name = "m", .content = content, .method = 93, .data = std::string("not zstd")}},
        {"truncated zstd frame",
         {.name = "m", .content = content, .method = 93, .data = test_zip::zstdCompress(content).substr(0, 8)}},
    };
    for (const Case& c : cases) {
        auto pack = open(buildZip({c.member}).bytes);
        ASSERT_NE(pack, nullptr) << c.what;
        // 32 bytes exceed 13, the largest recorded size, so a refusal cannot come from a buffer
        // that is too small.
        std::string buffer(32, '#');
        EXPECT_FALSE(pack->load("m", reinterpret_cast<uint8_t*>(buffer.data()), buffer.size())) << c.what;
    }
}

TEST_F(ZipPackTest, LocalHeaderMustCarryItsSignature) {
    test_zip::Archive archive = buildZip({{.name = "a.png", .content = "a"}, {.name = "b.png", .content = "b"}});
    // A ZIP local header starts with 0x04034B50; the value written is one higher and goes into the
    // header of the second member, b.png.
    test_zip::put32(archive.bytes, archive.layout.localHeaders[1], 0x04034B51);
    auto pack = open(archive.bytes);
    ASSERT_NE(pack, nullptr);
    // Existence does not depend on the damaged local header; only loading runs into it.
    EXPECT_TRUE(pack->exists("b.png"));
    EXPECT_EQ(loadedText(*pack, "b.png"), std::nullopt);
    EXPECT_EQ(loadedText(*pack, "a.png"), "a");
}

TEST_F(ZipPackTest, CrcValuesAreNotChecked) {
    test_zip::Archive archive =
        buildZip({{.name = "s", .content = stone}, {.name = "d", .content = grass, .method = 8}});
    for (std::size_t record : archive.layout.centralRecords) {
        // Offset 16 of a central directory record is its CRC-32 field. The loads below must
        // succeed with a wrong value in it.
        test_zip::put32(archive.bytes, record + 16, 0x12345678);
    }
    auto pack = open(archive.bytes);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(loadedText(*pack, "s"), stone);
    EXPECT_EQ(loadedText(*pack, "d"), grass);
}

TEST_F(ZipPackTest, EncryptedMembersAreListedButDoNotLoad) {
    // Bit 0 of a member's flags marks it as encrypted in the ZIP format; there is one member for
    // each readable method.
    auto pack = open(buildZip({{.name = "s", .content = stone, .flags = 1},
                               {.name = "d", .content = grass, .method = 8, .flags = 1},
                               {.name = "z", .content = sky, .method = 93, .flags = 1}})
                         .bytes);
    ASSERT_NE(pack, nullptr);
    for (const char* path : {"s", "d", "z"}) {
        EXPECT_TRUE(pack->exists(path)) << path;
        EXPECT_EQ(loadedText(*pack, path), std::nullopt) << path;
    }
}

// A few bytes of archive can claim a member of any size; such a claim must not become an
// allocation of that size in loadToVector or in a stream worker that sizes its buffer first.
TEST_F(ZipPackTest, MembersClaimingMoreThanTheBoundAreUnreadable) {
    // 4 << 30 is 4294967296, one more than a 32-bit size field can hold, hence the ZIP64 layout
    // requested by true. The uint64_t keeps the shift from overflowing int.
    auto pack =
        open(buildZip({{.name = "huge.dds", .content = "tiny", .recordedSize = uint64_t{4} << 30},
                       {.name = "largest.dds", .content = "tiny", .recordedSize = Ulvo::FileSystemZip::maxMemberSize}},
                      true)
                 .bytes);
    ASSERT_NE(pack, nullptr);
    EXPECT_TRUE(pack->exists("huge.dds"));
    EXPECT_EQ(pack->getSize("huge.dds"), 0u);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(pack->loadToVector("huge.dds", bytes));
    EXPECT_TRUE(bytes.empty());
    std::array<uint8_t, 8> small{};
    // UINT64_MAX as the buffer size rules out a lack of room as the reason, so the refusal must
    // come from the bound. small really holds 8 bytes, so nothing may be written past them.
    EXPECT_FALSE(pack->load("huge.dds", small.data(), UINT64_MAX));
    // At the bound the size is reported (and this member's data is too short to load).
    EXPECT_EQ(pack->getSize("largest.dds"), Ulvo::FileSystemZip::maxMemberSize);
}

TEST_F(ZipPackTest, ArchivesThatCannotBeOpenedGiveNoFileSystem) {
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> bytes;  // nothing: no file at all
        // The exact text on stderr: a missing and an empty file are reported, the other failures
        // print nothing.
        std::string message;
    };
    std::vector<uint8_t> whole = buildZip(mixedMembers()).bytes;
    std::vector<uint8_t> truncated(whole.begin(), whole.end() - 1);
    const std::string text = "this is no zip archive at all";
    // A ZIP archive closes with an end record of at least 22 bytes. The four-byte case is that
    // record's signature alone, and the truncated archive has lost the record's last byte.
    const std::vector<Case> cases = {
        {"missing", std::nullopt,
         "CreateFileW for " + (folder.path() / "pack.uvz").string() + " failed with error 2.\n"},
        {"empty", std::vector<uint8_t>{}, "Texture pack " + (folder.path() / "pack.uvz").string() + " is empty.\n"},
        {"not a zip archive", std::vector<uint8_t>(text.begin(), text.end()), ""},
        {"shorter than an end record", std::vector<uint8_t>{0x50, 0x4B, 0x05, 0x06}, ""},
        {"truncated by one byte", truncated, ""},
    };
    for (const Case& c : cases) {
        // Removes the archive of the preceding case, so that the case without bytes finds no file.
        // remove does not fail when there is nothing to remove.
        std::filesystem::remove(folder.path() / "pack.uvz");
        if (c.bytes) {
            write(*c.bytes);
        }
        ::testing::internal::CaptureStderr();
        auto pack = Ulvo::FileSystemZip::create(folder.path() / "pack.uvz", "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(pack, nullptr) << c.what;
    }
}

TEST_F(ZipPackTest, SeveralThreadsLoadFromOnePackAtOnce) {
    std::vector<Member> members;
    for (int index = 0; index < 24; ++index) {
        // Cycles through stored, deflate and Zstandard, eight members of each. Lengths run from
        // 2000 to 2023 and letters from a to x, so data from a wrong member differs in both length
        // and letter.
        uint16_t method = std::array<uint16_t, 3>{0, 8, 93}[index % 3];
        members.push_back({.name = "t" + std::to_string(index),
                           .content = std::string(2000 + index, char('a' + index)),
                           .method = method});
    }
    auto pack = open(buildZip(members).bytes);
    ASSERT_NE(pack, nullptr);
    // One counter per thread, so no two threads write the same data and no lock is needed; the
    // counters are read after the joins.
    std::array<int, 4> mismatches{};
    std::vector<std::thread> threads;
    for (std::size_t thread = 0; thread < mismatches.size(); ++thread) {
        // thread is captured by value because the loop changes it while threads run; what is
        // captured by reference outlives the threads, which are joined below.
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 50; ++round) {
                for (const Member& member : members) {
                    // A failed load gives nullopt, which differs from the content and so counts as
                    // a mismatch too.
                    if (loadedText(*pack, member.name) != member.content) {
                        ++mismatches[thread];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, (std::array<int, 4>{}));
}

}  // namespace

}  // namespace file_system_zip_test
