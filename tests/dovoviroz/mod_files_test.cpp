// Reading a mod's files from a zip archive (file or memory) and from a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "mod_archives.h"
#include "recomp/mods/mod_file_handles.h"
#include "support/hostile_mods.h"
#include "support/temporary_folder.h"
#include "zip_reader/zip_reader.h"

namespace mod_files_test {

namespace {

using recomp::mods::LooseModFileHandle;
using recomp::mods::ModOpenError;
using recomp::mods::ZipModFileHandle;
using test_support::ArchiveMember;
namespace fs = std::filesystem;

// Keeps every byte, zeros included, so the comparison covers the full length and a failure prints
// readable text.
std::string as_text(const std::vector<char>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// One member for each way of being kept: stored as it is, deflated, inside a folder, and with no
// content at all.
const std::vector<ArchiveMember> sample_members = {
    {.name = "mod.json", .content = "{\"stored\": true}"},
    {.name = "thumb.png", .content = std::string(5000, 'p'), .deflated = true},
    {.name = "MyMod/mod_syms.bin", .content = "nested"},
    {.name = "empty.bin", .content = ""},
};

// A path that cannot be opened gives FileError, while a file that opens but is no archive, an
// empty one included, gives InvalidZip.
TEST(ZipModFileHandle, OpenResultsByInput) {
    test_support::TemporaryFolder folder;
    test_support::write_zip(folder.path() / "good.ztk", sample_members);
    test_support::write_text(folder.path() / "text.ztk", "this is not a zip archive at all, only text");
    test_support::write_text(folder.path() / "empty.ztk", "");
    // Only the signature of the zip format's end record, without the fields that have to follow
    // it.
    test_support::write_text(folder.path() / "short.ztk", "PK\x05\x06");
    struct Case {
        const char* file;
        ModOpenError expected;
    };
    const Case cases[] = {
        {"good.ztk", ModOpenError::Good},        {"missing.ztk", ModOpenError::FileError},
        {"text.ztk", ModOpenError::InvalidZip},  {"empty.ztk", ModOpenError::InvalidZip},
        {"short.ztk", ModOpenError::InvalidZip},
    };
    for (const Case& c : cases) {
        // Starts as a result that no case expects, so the constructor has to write its own, Good
        // included.
        ModOpenError error = ModOpenError::DuplicateMod;
        ZipModFileHandle handle(folder.path() / c.file, error);
        EXPECT_EQ(error, c.expected) << c.file;
    }

    std::vector<uint8_t> archive = test_support::zip_bytes(folder.path(), sample_members);
    ModOpenError error = ModOpenError::DuplicateMod;
    ZipModFileHandle from_memory(archive, error);
    EXPECT_EQ(error, ModOpenError::Good);
    std::vector<uint8_t> text = test_support::read_bytes(folder.path() / "text.ztk");
    // `error` still holds Good from the archive above, so InvalidZip here must come from this
    // constructor.
    ZipModFileHandle from_text(text, error);
    EXPECT_EQ(error, ModOpenError::InvalidZip);
}

// Names are matched whole and by case; a folder part must be given to match.
TEST(ZipModFileHandle, FindsMembersByExactName) {
    test_support::TemporaryFolder folder;
    test_support::write_zip(folder.path() / "a.ztk", sample_members);
    std::vector<uint8_t> archive = test_support::zip_bytes(folder.path(), sample_members);
    ModOpenError file_error = ModOpenError::Good;
    ModOpenError memory_error = ModOpenError::Good;
    ZipModFileHandle from_file(folder.path() / "a.ztk", file_error);
    ZipModFileHandle from_memory(archive, memory_error);
    ASSERT_EQ(file_error, ModOpenError::Good);
    ASSERT_EQ(memory_error, ModOpenError::Good);

    struct Case {
        const char* name;
        bool exists;
        std::string content;
    };
    // The absent names are near misses: other case, folder left out, last letter cut, leading
    // slash, and empty.
    const Case cases[] = {
        {"mod.json", true, "{\"stored\": true}"},
        {"thumb.png", true, std::string(5000, 'p')},
        {"MyMod/mod_syms.bin", true, "nested"},
        {"empty.bin", true, ""},
        {"Mod.json", false, ""},
        {"mod_syms.bin", false, ""},
        {"mod.jso", false, ""},
        {"/mod.json", false, ""},
        {"", false, ""},
    };
    // The same table runs over both handles, so an archive in memory has to answer exactly like
    // one on disk.
    for (ZipModFileHandle* handle : {&from_file, &from_memory}) {
        for (const Case& c : cases) {
            // Starts as the opposite of the expected answer, so read_file has to set it in both
            // directions. This is also what tells the empty member from an absent one, since both
            // give no bytes.
            bool exists = !c.exists;
            std::vector<char> content = handle->read_file(c.name, exists);
            EXPECT_EQ(exists, c.exists) << c.name;
            EXPECT_EQ(as_text(content), c.content) << c.name;
            EXPECT_EQ(handle->file_exists(c.name), c.exists) << c.name;
        }
    }
}

// A member whose directory entry lies about its size reads as absent: a 4 GiB claim is refused
// before anything is allocated, and a member that inflates to another length than declared is
// refused whole.
TEST(ZipModFileHandle, MembersWithWrongSizesReadAsAbsent) {
    test_support::TemporaryFolder folder;
    const std::vector<ArchiveMember> members = {
        {.name = "mod.json", .content = std::string(300, 'm'), .deflated = true}};
    const std::vector<ArchiveMember> stored = {{.name = "mod.json", .content = std::string(300, 'm')}};
    struct Case {
        const char* what;
        const std::vector<ArchiveMember>* members;
        uint32_t declared_size;
    };
    // Both members really hold 300 bytes. 0xFFFFFFFE is the largest size the 32-bit field can
    // state itself, as the zip format uses 0xFFFFFFFF to point to a 64-bit size kept elsewhere.
    const Case cases[] = {
        {"deflated, 4 GiB declared", &members, 0xFFFFFFFEu},
        {"stored, 4 GiB declared", &stored, 0xFFFFFFFEu},
        {"deflated, one byte more", &members, 301},
        {"deflated, one byte less", &members, 299},
        {"stored, one byte more", &stored, 301},
    };
    for (const Case& c : cases) {
        // Built anew for each case because the next line changes it in place.
        std::vector<uint8_t> archive = test_support::zip_bytes(folder.path(), *c.members);
        // Offset 24 of a central directory record is the uncompressed size. Only that field
        // changes; the member's data stays intact, so the claim alone causes the refusal.
        test_support::write32(archive, test_support::first_central_record(archive) + 24, c.declared_size);
        ModOpenError error = ModOpenError::DuplicateMod;
        ZipModFileHandle handle(archive, error);
        // The archive as a whole still opens; the wrong size matters only when the member is read.
        ASSERT_EQ(error, ModOpenError::Good) << c.what;
        bool exists = true;
        EXPECT_TRUE(handle.read_file("mod.json", exists).empty()) << c.what;
        EXPECT_FALSE(exists) << c.what;
    }
}

// The reader's own ceiling: a member above it is refused, one at it is read.
TEST(ZipReader, RefusesMembersAboveTheCallersCeiling) {
    test_support::TemporaryFolder folder;
    std::vector<uint8_t> archive = test_support::zip_bytes(
        folder.path(),
        {{.name = "a", .content = "four"}, {.name = "b", .content = std::string(64, 'b'), .deflated = true}});
    zip_reader::ZipReader reader;
    ASSERT_EQ(reader.open_memory(archive), zip_reader::ZipOpenResult::Opened);
    const zip_reader::ZipEntry* a = reader.find("a");
    const zip_reader::ZipEntry* b = reader.find("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(reader.read(*a, 3).has_value());
    EXPECT_EQ(reader.read(*a, 4), std::vector<uint8_t>({'f', 'o', 'u', 'r'}));
    // The ceiling counts bytes after inflating: 64 equal letters deflate to far fewer than 63
    // bytes, yet the member is refused at 63 and read at 64.
    EXPECT_FALSE(reader.read(*b, 63).has_value());
    EXPECT_EQ(reader.read(*b, 64), std::vector<uint8_t>(64, 'b'));
    EXPECT_EQ(reader.find("A"), nullptr);
}

// Each kind of file has its ceiling, checked on the size the archive's directory or the folder
// file declares before anything is read: a claim one byte above it reads as absent with one line
// naming the file, the mod and both sizes, whatever the member's compression; the manifest and
// the thumbnail are read at their ceilings. The compressed members are valid streams of what
// they claim.
TEST(ModFileCeilings, EachKindIsRefusedOneByteAboveItsCeilingWithALine) {
    test_support::TemporaryFolder folder;
    struct Case {
        std::string file;
        uint64_t ceiling;
        std::string kind;
    };
    const Case cases[] = {
        {"mod.json", recomp::mods::mod_manifest_ceiling, "a mod manifest"},
        {"thumb.png", recomp::mods::mod_thumbnail_ceiling, "a mod thumbnail"},
        {"thumb.dds", recomp::mods::mod_thumbnail_ceiling, "a mod thumbnail"},
        {"patch.bps", recomp::mods::mod_patch_ceiling, "a cartridge patch"},
        {"mod_binary.bin", recomp::mods::mod_code_ceiling, "mod code"},
        {"mod_syms.bin", recomp::mods::mod_code_ceiling, "mod code"},
    };
    EXPECT_EQ(recomp::mods::mod_code_ceiling, 0x1F000000u);  // console 0x81000000 to 0xA0000000
    EXPECT_EQ(recomp::mods::mod_patch_ceiling, uint64_t{256} << 20);
    for (const Case& c : cases) {
        // The smallest size that must be refused; for mod code that is 0x1F000001 bytes.
        const uint64_t above = c.ceiling + 1;
        const fs::path deflated = folder.path() / ("deflated " + c.file + ".ztk");
        const fs::path zstd = folder.path() / ("zstd " + c.file + ".ztk");
        const fs::path loose = folder.path() / ("loose " + c.file);
        // In the zip format 8 is the method number for deflate and 93 the one for zstd. A long run
        // of one letter keeps both archives small although they unpack to more than the ceiling.
        test_support::write_hostile_archive(deflated, "", c.file, 8, test_support::deflate_run("", 'x', above, ""),
                                            above);
        test_support::write_hostile_archive(zstd, "", c.file, 93, test_support::zstd_run("", 'x', above, ""), above);
        // A sparse file reports its full size while taking up hardly any disk space, which matters
        // with ceilings of hundreds of megabytes.
        test_support::write_sparse_file(loose / c.file, "", above);
        ModOpenError error = ModOpenError::DuplicateMod;
        ZipModFileHandle deflated_handle(deflated, error);
        ASSERT_EQ(error, ModOpenError::Good);
        ZipModFileHandle zstd_handle(zstd, error);
        ASSERT_EQ(error, ModOpenError::Good);
        LooseModFileHandle loose_handle(loose, error);
        const std::vector<std::pair<recomp::mods::ModFileHandle*, fs::path>> handles = {
            {&deflated_handle, deflated}, {&zstd_handle, zstd}, {&loose_handle, loose}};
        // The three sources must behave alike; the printed lines differ just in the location,
        // which is the archive's path or the loose folder.
        for (const auto& [handle, location] : handles) {
            bool exists = true;
            ::testing::internal::CaptureStdout();
            EXPECT_TRUE(handle->read_file(c.file, exists).empty()) << location;
            EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                      "Skipped " + c.file + " of mod " + location.string() + ": " + std::to_string(above) +
                          " bytes, more than the " + std::to_string(c.ceiling) + " bytes of " + c.kind + "\n");
            EXPECT_FALSE(exists) << location;
            // The ceiling applies to reading alone: file_exists still says true for a file that
            // read_file reports as absent.
            EXPECT_TRUE(handle->file_exists(c.file)) << location;
        }
    }
    for (const char* file : {"mod.json", "thumb.png"}) {
        const uint64_t ceiling = recomp::mods::mod_file_ceiling(file).bytes;
        const fs::path path = folder.path() / (std::string("at ") + file + ".ztk");
        // The run's length counts the opening and closing brace too, so the member unpacks to
        // exactly the ceiling.
        test_support::write_hostile_archive(path, "", file, 93, test_support::zstd_run("{", ' ', ceiling, "}"),
                                            ceiling);
        test_support::write_sparse_file(folder.path() / "at" / file, "", ceiling);
        ModOpenError error = ModOpenError::DuplicateMod;
        ZipModFileHandle zipped(path, error);
        LooseModFileHandle loose(folder.path() / "at", error);
        // The casts give both pointers the base type, since the braces need elements of a single
        // type.
        for (recomp::mods::ModFileHandle* handle :
             {static_cast<recomp::mods::ModFileHandle*>(&zipped), static_cast<recomp::mods::ModFileHandle*>(&loose)}) {
            // Starts false here, the reverse of the refusal loop above, because this read has to
            // succeed and set it.
            bool exists = false;
            EXPECT_EQ(handle->read_file(file, exists).size(), ceiling) << file;
            EXPECT_TRUE(exists) << file;
        }
    }
}

// A zstd member claims no more than its frame can yield: every block yields at most 128 KiB and
// takes at least 4 bytes. A claim beyond that is refused before anything is allocated; the
// longest that such a frame really holds is read.
TEST(ZipReader, RefusesZstdMembersThatClaimMoreThanTheirFrameCanYield) {
    const uint64_t size = uint64_t{16} << 20;
    const std::string frame = test_support::zstd_run("", 'z', size, "");
    // 128 KiB for every 4 bytes is 32768 bytes yielded per byte of frame. The honest claim fits:
    // 16 MiB takes at least 128 blocks, or 512 bytes, and 512 times 32768 is already 16 MiB.
    const uint64_t most = frame.size() * 32768;
    test_support::TemporaryFolder folder;
    // Both archives carry the same frame and differ only in the size they claim, so the claim
    // alone decides.
    for (const auto& [name, claim, readable] :
         std::vector<std::tuple<std::string, uint64_t, bool>>{{"honest", size, true}, {"beyond", most + 1, false}}) {
        const fs::path path = folder.path() / (name + ".ztk");
        test_support::write_hostile_archive(path, "", "data.bin", 93, frame, claim);
        zip_reader::ZipReader reader;
        ASSERT_EQ(reader.open_file(path), zip_reader::ZipOpenResult::Opened);
        const zip_reader::ZipEntry* entry = reader.find("data.bin");
        ASSERT_NE(entry, nullptr);
        // With the caller's ceiling at its maximum, only the bound taken from the frame can refuse
        // the member.
        std::optional<std::vector<uint8_t>> content = reader.read(*entry, UINT64_MAX);
        ASSERT_EQ(content.has_value(), readable) << name;
        if (readable) {
            EXPECT_EQ(content->size(), size);
            // The length alone would also fit a buffer that was never filled; counting the letters
            // shows that every byte came out of the frame.
            EXPECT_EQ(std::count(content->begin(), content->end(), 'z'), static_cast<std::ptrdiff_t>(size));
        }
    }
}

TEST(LooseModFileHandle, ReadsRegularFilesUnderItsFolder) {
    test_support::TemporaryFolder folder;
    std::filesystem::path root = folder.path() / "MyMod";
    test_support::write_text(root / "mod.json", "{}");
    test_support::write_text(root / "empty.bin", "");
    test_support::write_text(root / "sub" / "inner.bin", "inner");
    test_support::write_text(folder.path() / "outside.bin", "outside");
    // A folder bearing a file's name: the name is there, but it is no regular file and so counts
    // as absent.
    std::filesystem::create_directories(root / "thumb.png");
    // Links are followed, so this one reads as its target although that lies beside the mod's
    // folder; the one below leads nowhere and counts as absent.
    std::filesystem::create_symlink(folder.path() / "outside.bin", root / "linked.bin");
    std::filesystem::create_symlink(root / "gone.bin", root / "broken.bin");
    ModOpenError error = ModOpenError::DuplicateMod;
    LooseModFileHandle handle(root, error);
    EXPECT_EQ(error, ModOpenError::Good);

    struct Case {
        const char* name;
        bool exists;
        std::string content;
    };
    const Case cases[] = {
        {"mod.json", true, "{}"},        {"empty.bin", true, ""},    {"sub/inner.bin", true, "inner"},
        {"linked.bin", true, "outside"}, {"Mod.json", false, ""},    {"thumb.png", false, ""},
        {"broken.bin", false, ""},       {"missing.bin", false, ""}, {"sub", false, ""},
    };
    for (const Case& c : cases) {
        bool exists = !c.exists;
        std::vector<char> content = handle.read_file(c.name, exists);
        EXPECT_EQ(exists, c.exists) << c.name;
        EXPECT_EQ(as_text(content), c.content) << c.name;
        EXPECT_EQ(handle.file_exists(c.name), c.exists) << c.name;
    }

    ModOpenError missing_error = ModOpenError::DuplicateMod;
    // Unlike a missing archive, a missing folder still opens as Good; its absence shows when a
    // file is looked up.
    LooseModFileHandle missing(folder.path() / "nowhere", missing_error);
    EXPECT_EQ(missing_error, ModOpenError::Good);
    EXPECT_FALSE(missing.file_exists("mod.json"));
}

// A file whose size says more than it yields (kernel attribute files report a whole page) is
// unreadable, not padded with zeros.
TEST(LooseModFileHandle, FileThatReadsShortIsAbsent) {
    const std::filesystem::path attribute = "/sys/kernel/uevent_seqnum";
    std::error_code status_error;
    // Needs a system where the reported size exceeds the bytes read; elsewhere the test is
    // skipped. Passing an error_code keeps a missing path from throwing, and the size is asked for
    // only once the path is known to be a regular file.
    if (!std::filesystem::is_regular_file(attribute, status_error) ||
        std::filesystem::file_size(attribute, status_error) <= test_support::read_bytes(attribute).size()) {
        GTEST_SKIP() << "no file here whose size exceeds what it yields";
    }
    test_support::TemporaryFolder folder;
    // The link puts the attribute under a name inside the handle's folder, and its size is taken
    // from the target.
    std::filesystem::create_symlink(attribute, folder.path() / "mod.json");
    ModOpenError error = ModOpenError::DuplicateMod;
    LooseModFileHandle handle(folder.path(), error);
    // Starts true, so the handle has to withdraw it once the read comes up short.
    bool exists = true;
    EXPECT_TRUE(handle.read_file("mod.json", exists).empty());
    EXPECT_FALSE(exists);
}

}  // namespace

}  // namespace mod_files_test
