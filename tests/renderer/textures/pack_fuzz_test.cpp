// Whole packs through their fuzz targets: zip packs (the seed, archives built byte by byte with
// every compression and the ZIP64 layout, members claiming more than their kind may hold, and
// every cut and many altered bytes of an archive) and path lists in a folder pack with links
// that leave it or loop. Each target ends the run when a pack breaks one of its properties
// (a member it lists but cannot find, a claim read past its bound, a load into a buffer too
// small, a resolved file outside the pack); the tests also check which inputs open or resolve,
// so that the targets' checks are reached.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_seeds.h"
#include "ulvo/pack_members.h"
#include "zip_builder.h"

int fuzz_zip_pack(const uint8_t* data, std::size_t size);  // the fuzz targets
int fuzz_folder_pack_paths(const uint8_t* data, std::size_t size);

namespace pack_fuzz_test {

namespace {

using namespace std::string_literals;

int runZipPack(const std::vector<uint8_t>& archive) {
    return fuzz_zip_pack(archive.data(), archive.size());
}

int runPaths(const std::string& lines) {
    return fuzz_folder_pack_paths(reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
}

const char* const database = R"({"textures": [
    {"hashes": {"ulvo": "00000000000000ab"}, "path": "a.png"},
    {"hashes": {"ulvo": "00000000000000cd"}, "path": "../x.png"},
    {"hashes": {"ulvo": "0123456789abcdef"}}]})";

std::vector<test_zip::Member> packMembers(uint16_t method) {
    return {
        {.name = "ulvo.json", .content = database, .method = method},
        {.name = "a.png", .content = "alpha", .method = method},
        {.name = "sub\\0123456789abcdef.png", .content = std::string(300, 'g'), .method = method},
        {.name = "../x.png", .content = "outside", .method = method},
        {.name = "textures/c.png", .content = "c", .method = method},
    };
}

TEST(ZipPackFuzz, SeedsAndBuiltPacksOpen) {
    for (const fuzz_support::Input& seed : fuzz_support::seed_inputs("zip_pack")) {
        EXPECT_EQ(runZipPack(seed), 0);
    }
    for (uint16_t method : {0, 8, 93}) {
        for (bool zip64 : {false, true}) {
            EXPECT_EQ(runZipPack(test_zip::buildZip(packMembers(method), zip64).bytes), 0)
                << "method " << method << (zip64 ? ", ZIP64" : "");
        }
    }
}

TEST(ZipPackFuzz, MembersClaimingMoreThanTheirKindMayHoldAreRefusedBeforeAnyRead) {
    std::vector<test_zip::Member> members = packMembers(0);
    members[0].recordedSize = Ulvo::packDatabaseSizeLimit + 1;
    members[1].recordedSize = Ulvo::replacementImageSizeLimit + 1;
    members.push_back(
        {.name = "ulvo-low-mip-cache.bin", .content = "m", .recordedSize = Ulvo::lowMipCacheSizeLimit + 1});
    members.push_back({.name = "huge.dds", .content = "h", .recordedSize = uint64_t{1} << 40});
    for (bool zip64 : {false, true}) {
        if (!zip64) {
            members.pop_back();  // only the ZIP64 layout records claims of 4 GiB and more
        }
        EXPECT_EQ(runZipPack(test_zip::buildZip(members, zip64).bytes), 0) << zip64;
    }
}

TEST(ZipPackFuzz, CutAndAlteredArchivesNeverEndTheRun) {
    const std::vector<uint8_t> archive = test_zip::buildZip(packMembers(8)).bytes;
    int opened = 0;
    int refused = 0;
    auto run = [&](const std::vector<uint8_t>& bytes) {
        (runZipPack(bytes) == 0 ? opened : refused)++;
    };
    for (std::size_t length = 0; length < archive.size(); length++) {
        run(std::vector<uint8_t>(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length)));
    }
    for (std::size_t position = 0; position < archive.size(); position++) {
        for (uint8_t value : {0x00, 0xFF, 0x7F}) {
            std::vector<uint8_t> damaged = archive;
            damaged[position] = damaged[position] != value ? value : static_cast<uint8_t>(value ^ 1);
            run(damaged);
        }
    }
    // Both outcomes occur: the damages reach the reader's refusals and also pass them.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

TEST(FolderPackPathsFuzz, PathsResolveOnlyToFilesInsideThePack) {
    struct Case {
        std::string lines;
        int result;  // 0: some path resolved, -1: none did
    };
    const Case cases[] = {
        {"a.png", 0},
        {"sub\\deeper\\0123456789abcdef.png", 0},
        {"inside.png", 0},    // a link to a file inside
        {"sub/up/a.png", 0},  // through a link to the pack's own folder
        {"./sub/./b.dds\nsub//b.dds", 0},
        {"outside.png", -1},  // a link that leads out of the pack
        {"../outside/secret.png", -1},
        {"../pack-sibling/x.png", -1},  // a sibling whose name starts with the pack's
        {"sub/up/../outside/secret.png", -1},
        {"/etc/passwd", -1},
        {"loop", -1},
        {"a.png\0/../../outside/secret.png"s, 0},  // the system reads the name up to the NUL: a.png
        {"../outside/secret.png\0"s, -1},
        {std::string(5000, 'n') + ".png", -1},  // longer than a name may be
        {"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runPaths(c.lines), c.result) << c.lines;
    }
    for (const fuzz_support::Input& seed : fuzz_support::seed_inputs("folder_pack_paths")) {
        EXPECT_EQ(fuzz_folder_pack_paths(seed.data(), seed.size()), 0);
    }
}

}  // namespace

}  // namespace pack_fuzz_test
