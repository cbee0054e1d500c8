// Mods made to cost memory or to escape, scanned in a child whose writable memory may grow by a
// few MiB only: each refused mod is named on one line with the reason, the mods that only carry
// a hostile thumbnail open and show none, and nothing of the claimed hundreds of MiB is ever
// allocated (an allocation of it would fail in the child and end it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mod_archives.h"
#include "recomp/game.h"
#include "recomp/mods/mod_context.h"
#include "support/child_process.h"
#include "support/hostile_mods.h"
#include "support/memory_limit.h"
#include "support/temporary_folder.h"

namespace hostile_mods_test {

namespace {

namespace fs = std::filesystem;
using recomp::mods::ModContext;
using recomp::mods::ModOpenFailure;

constexpr uint64_t headroom = uint64_t{48} << 20;

// The lines of `text` that hold `part`.
std::vector<std::string> lines_holding(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : test_support::lines_of(text)) {
        if (line.find(part) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

TEST(HostileMods, EachIsRefusedByNameWithinAFewMiBAndTheRestOpenWithoutTheirThumbnails) {
    if (test_support::under_sanitizer) {
        GTEST_SKIP() << "a sanitizer's shadow memory cannot live under a memory limit";
    }
    test_support::TemporaryFolder folder;
    const fs::path mods = folder.path() / "mods";
    const std::vector<test_support::HostileMod> hostile = test_support::write_hostile_mods(mods);
    test_support::write_text(mods / "good" / "mod.json", test_support::hostile_manifest("good"));
    test_support::write_text(mods / "good" / "thumb.png", "a small thumbnail");

    test_support::ChildOutcome outcome = test_support::run_in_child(
        [&] {
            recomp::set_config_path(folder.path() / "config");
            ModContext manager;
            manager.register_game("korvel");
            test_support::limit_private_data(headroom);
            for (const ModOpenFailure& failure : manager.scan_mod_folder(mods)) {
                std::printf("Error opening mod %s: %s (%s)\n", failure.mod_path.c_str(),
                            recomp::mods::mod_open_error_to_string(failure.error).c_str(), failure.detail.c_str());
            }
            for (std::size_t index = 0; index < manager.num_opened_mods(); ++index) {
                std::string id = manager.get_mod_id(index);
                std::printf("opened %s, thumbnail of %zu bytes\n", id.c_str(), manager.get_mod_thumbnail(id).size());
            }
            std::fflush(stdout);
            _exit(0);
        },
        120);
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.out << outcome.err;
    ASSERT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;

    std::set<std::string> opened;
    for (const std::string& line : lines_holding(outcome.out, "opened ")) {
        opened.insert(line.substr(7, line.find(',') - 7));
    }
    std::set<std::string> expected_opened = {"good"};
    for (const test_support::HostileMod& mod : hostile) {
        const std::string path = (mods / mod.name).string();
        if (mod.refusal.empty()) {
            expected_opened.insert(fs::path(mod.name).stem().string());
            std::vector<std::string> skipped = lines_holding(outcome.out, "Skipped thumb.png of mod " + path + ": ");
            ASSERT_EQ(skipped.size(), 1u) << mod.name << "\n" << outcome.out;
            EXPECT_NE(skipped[0].find(" bytes, more than the 8388608 bytes of a mod thumbnail"), std::string::npos)
                << skipped[0];
            continue;
        }
        std::vector<std::string> refused = lines_holding(outcome.out, "Error opening mod " + path + ": ");
        ASSERT_EQ(refused.size(), 1u) << mod.name << "\n" << outcome.out;
        EXPECT_NE(refused[0].find(mod.refusal), std::string::npos) << refused[0];
    }
    EXPECT_EQ(opened, expected_opened) << outcome.out;
    EXPECT_NE(outcome.out.find("opened good, thumbnail of 17 bytes\n"), std::string::npos) << outcome.out;
    // The manifests refused for their size, by the reader's error and both sizes.
    for (const char* name : {"manifest_deflate.ztk", "manifest_zstd.ztk", "sparse_manifest"}) {
        std::vector<std::string> refused =
            lines_holding(outcome.out, "Error opening mod " + (mods / name).string() + ": Error reading mod file(s) (");
        ASSERT_EQ(refused.size(), 1u) << name << "\n" << outcome.out;
        EXPECT_TRUE(refused[0].ends_with(" bytes, more than the 262144 bytes of a mod manifest)")) << refused[0];
    }
    EXPECT_FALSE(fs::exists("/tmp/korvel-escape.json"));
}

}  // namespace

}  // namespace hostile_mods_test
