// Pack members claiming more than their kind can hold: a few bytes of zip archive can claim a
// database, low-mip cache or image of gigabytes, and such a claim must be refused before
// anything is allocated for it. The packs are loaded in a child process whose writable private
// memory may grow by a few MiB only, so an allocation of the claimed size fails there at once
// instead of taking the machine's memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "replacement_pack_fixture.h"
#include "support/child_process.h"
#include "support/memory_limit.h"
#include "support/temporary_folder.h"
#include "ulvo/file_system_directory.h"
#include "ulvo/pack_members.h"
#include "zip_builder.h"

namespace pack_member_limits_test {

namespace {

using namespace replacement_packs;
using Ulvo::ReplacementOperation;
namespace fs = std::filesystem;

constexpr uint64_t gibibyteLessOne = (uint64_t{2} << 30) - 1;
constexpr uint64_t headroom = uint64_t{32} << 20;

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The packs and their cache, made inside the child.
class PackBench final : public PackTest {
public:
    void TestBody() override {}

    fs::path writeZip(const std::string& name, const std::vector<test_zip::Member>& members) {
        const fs::path path = folder_.path() / name;
        writeFile(path, test_zip::buildZip(members).bytes);
        return path;
    }

    // 0: every claim refused and the sound members read; else the step that went wrong.
    int run() {
        const Ulvo::ReplacementDatabase entries = database({{0xA1, "a.png", ReplacementOperation::Stall},
                                                            {0xB2, "b.png", ReplacementOperation::Stream},
                                                            {0xC3, "c.png", ReplacementOperation::Stall}});
        const fs::path claims = writeZip(
            "claims.uvz",
            {{.name = "ulvo.json", .content = std::string(64, ' '), .method = 8, .recordedSize = gibibyteLessOne},
             {.name = "ulvo-low-mip-cache.bin",
              .content = text(lowMipCache({"x.png"})),
              .method = 8,
              .recordedSize = gibibyteLessOne}});
        const std::string png = text(solidPng(4, 4));
        const fs::path images =
            writeZip("images.uvz", {{.name = "ulvo.json", .content = nlohmann::json(entries).dump()},
                                    {.name = "a.png", .content = png, .method = 8, .recordedSize = gibibyteLessOne},
                                    {.name = "b.png", .content = png, .method = 8, .recordedSize = gibibyteLessOne},
                                    {.name = "c.png", .content = png, .method = 8}});
        test_support::limit_private_data(headroom);
        if (!load({claims, images})) {
            return 1;
        }
        // The three match in one batch of the texture thread, which loads the two stalled
        // files there (a.png refused, c.png read) and hands b.png to a stream worker.
        cacheTextures({0xA1, 0xB2, 0xC3});
        if (!eventually([&] {
                return streamLoadCount() >= 1 && slotLocked(0xC3).replacement != nullptr;
            })) {
            return 2;
        }
        if (slot(0xA1).replacement != nullptr || slot(0xB2).replacement != nullptr) {
            return 3;
        }
        return 0;
    }
};

TEST(PackMemberLimits, ClaimsOfGigabytesInAZipPackAreRefusedWithinAFewMiBAndTheRestIsRead) {
    if (test_support::under_sanitizer) {
        GTEST_SKIP() << "a sanitizer's shadow memory cannot live under a memory limit";
    }
    const test_support::ChildOutcome outcome = test_support::run_in_child(
        [] {
            _exit(PackBench().run());
        },
        120);
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    for (const char* member : {"ulvo.json", "ulvo-low-mip-cache.bin", "a.png", "b.png"}) {
        const std::string archive = std::string(member[0] == 'u' ? "claims" : "images") + ".uvz";
        EXPECT_NE(outcome.err.find(std::string("Skipped ") + member + " of texture pack "), std::string::npos)
            << member << "\n"
            << outcome.err;
        EXPECT_NE(outcome.err.find(archive + ": 2147483647 bytes, more than the "), std::string::npos) << member << "\n"
                                                                                                       << outcome.err;
    }
    EXPECT_EQ(outcome.err.find("c.png"), std::string::npos) << outcome.err;
}

// At the bound a member is read; one byte above it, refused with the message, the bytes untouched.
TEST(PackMemberLimits, AFolderPackFileOneByteAboveTheBoundIsRefused) {
    test_support::TemporaryFolder folder;
    {
        std::ofstream(folder.path() / "ulvo.json", std::ios::binary).write("", 0);
        fs::resize_file(folder.path() / "ulvo.json", Ulvo::packDatabaseSizeLimit);
        std::ofstream(folder.path() / "big.json", std::ios::binary).write("", 0);
        fs::resize_file(folder.path() / "big.json", Ulvo::packDatabaseSizeLimit + 1);
    }
    const Ulvo::FileSystemDirectory pack(folder.path());
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(Ulvo::readPackMember(pack, folder.path(), "ulvo.json", Ulvo::PackMemberKind::Database, bytes));
    EXPECT_EQ(bytes.size(), Ulvo::packDatabaseSizeLimit);
    std::vector<uint8_t> untouched{1, 2, 3};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Ulvo::readPackMember(pack, folder.path(), "big.json", Ulvo::PackMemberKind::Database, untouched));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Skipped big.json of texture pack " + folder.path().string() +
                  ": 8388609 bytes, more than the 8388608 bytes of a pack database.\n");
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace

}  // namespace pack_member_limits_test
